// Plate recognition settings held by the camera (request 3290, answer of 3289), the support
// query (3293) and the zoom state query (1215).
#pragma once
#include <cstddef>
#include <cstdint>

// Reading and writing settings share one record type, so a change to AnprSettingsRecord alters
// both messages.
enum AnprSettingsRequestCode : int32_t {
    kReqAnprSettingsRead = 3289,  // {channel}, waits: AnprSettingsRecord
    kReqAnprSettingsWrite = 3290, // AnprSettingsRecord, waits: int32 status
    kReqAnprSupport = 3293,       // {channel}, waits: AnprSupportRecord
    kReqAnprZoomState = 1215,     // {channel}, waits: AnprZoomStateRecord
};

// These counts size the record's arrays and also bound the loops that fill them from JSON.
// Changing one moves the members behind the array, and the size and offset assertions then fail.
constexpr int kAnprRegions = 32;
constexpr int kAnprRois = 4;
constexpr int kAnprPresets = 4;
constexpr int kAnprPolygons = 4;

// An area is held as two corners, unlike area_x to area_height in the settings record, which hold
// a width and a height. Its size is 64 + 4 * 4 = 80 bytes.
struct AnprRoi {
    char name[64];
    int32_t start_x;
    int32_t start_y;
    int32_t end_x;
    int32_t end_y;
} __attribute__((packed));
static_assert(sizeof(AnprRoi) == 80);

// The coordinates are text, one string for x and one for y, and plate_settings.cpp passes them
// through without parsing them.
struct AnprPolygon {
    char name[64];
    char polygon_x[64];
    char polygon_y[64];
} __attribute__((packed));
static_assert(sizeof(AnprPolygon) == 192);

// This layout is the message itself, copied byte for byte in both directions, so no member can be
// moved or resized alone. The 19 leading integers take 76 bytes, which puts post_http_user at 76,
// the password at 76 + 64 = 140 and the address at 140 + 64 = 204.
struct AnprSettingsRecord {
    int32_t chnid;
    int32_t enable;
    int32_t resolution_width;
    int32_t resolution_height;
    int32_t area_x;
    int32_t area_y;
    int32_t area_width;
    int32_t area_height;
    int32_t day_night_mode_enable;
    int32_t scene;
    int32_t direction_enable;
    int32_t region_enable;
    int32_t roiid_enable;
    int32_t process_mode;
    int32_t repeat_check_time_value;
    int32_t repeat_check_time_unit;
    int32_t post_enable;
    int32_t post_type;
    int32_t post_tcp_port;
    char post_http_user[64];
    char post_http_password[64];
    char post_http_url[512];
    int32_t confidence;
    char region[kAnprRegions][32];
    char cur_area[32];
    // Answered to clients but never taken from them, like ir_led_external_support.
    int32_t in_night_mode;
    int32_t platecolor_enable;
    int32_t vehicletype_enable;
    int32_t vehiclecolor_enable;
    AnprRoi roi[kAnprRois];
    // The first index is the preset and the second one of its four areas. The 16 areas of 80 bytes
    // take 1280 bytes, from 2112 to 3392.
    AnprRoi preset[kAnprPresets][4];
    // No settings key maps to these bytes, so a write sends them as zeros and an answer leaves
    // them out.
    uint8_t reserved[264];
    int32_t night_mode_enable;
    int32_t night_mode_level;
    int32_t night_mode_starthour;
    int32_t night_mode_startminute;
    int32_t night_mode_stophour;
    int32_t night_mode_stopminute;
    int32_t night_mode_effective_mode;
    // Must be nonzero, together with a matching aitype, for normal_polygons to be used in either
    // direction.
    int32_t json_support;
    int32_t ir_led_external_support;
    int32_t vehicle_enhancement;
    int32_t vehicle_brand_enable;
    AnprPolygon normal_polygons[kAnprPolygons];
    int32_t aitype;
} __attribute__((packed));
static_assert(sizeof(AnprSettingsRecord) == 4472);
static_assert(offsetof(AnprSettingsRecord, post_tcp_port) == 72);
static_assert(offsetof(AnprSettingsRecord, post_http_user) == 76);
static_assert(offsetof(AnprSettingsRecord, post_http_password) == 140);
static_assert(offsetof(AnprSettingsRecord, post_http_url) == 204);
static_assert(offsetof(AnprSettingsRecord, confidence) == 716);
static_assert(offsetof(AnprSettingsRecord, region) == 720);
static_assert(offsetof(AnprSettingsRecord, cur_area) == 1744);
static_assert(offsetof(AnprSettingsRecord, in_night_mode) == 1776);
static_assert(offsetof(AnprSettingsRecord, vehiclecolor_enable) == 1788);
static_assert(offsetof(AnprSettingsRecord, roi) == 1792);
static_assert(offsetof(AnprSettingsRecord, preset) == 2112);
static_assert(offsetof(AnprSettingsRecord, reserved) == 3392);
static_assert(offsetof(AnprSettingsRecord, night_mode_enable) == 3656);
static_assert(offsetof(AnprSettingsRecord, night_mode_effective_mode) == 3680);
static_assert(offsetof(AnprSettingsRecord, json_support) == 3684);
static_assert(offsetof(AnprSettingsRecord, ir_led_external_support) == 3688);
static_assert(offsetof(AnprSettingsRecord, vehicle_brand_enable) == 3696);
static_assert(offsetof(AnprSettingsRecord, normal_polygons) == 3700);
static_assert(offsetof(AnprSettingsRecord, aitype) == 4468);

// Answer of 3293: whether the camera recognises plates, and its recognition version.
struct AnprSupportRecord {
    int32_t chnid;
    int32_t vca_support;
    char vca_version[64];
} __attribute__((packed));
static_assert(sizeof(AnprSupportRecord) == 72);
static_assert(offsetof(AnprSupportRecord, vca_version) == 8);

// Answer of 1215: the camera's zoom lens state and zoom step.
struct AnprZoomStateRecord {
    int32_t chnid;
    int32_t state;
    int32_t zoom_number;
} __attribute__((packed));
static_assert(sizeof(AnprZoomStateRecord) == 12);
