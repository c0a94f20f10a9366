// What the cameras draw or hide themselves, read and written through the daemon: the text and
// date overlay of the main and sub stream, and the camera's privacy masks.
#pragma once
#include <cstddef>
#include <cstdint>

enum OverlayRequestCode : int32_t {
    kReqOsdChanged = 1007,        // {channel, 1, 0}, nowait
    kReqCameraOverlayWrite = 3210, // CameraOverlayRecord, waits: int32 0 / -1 / other
    kReqCameraOverlayRead = 3211,  // {channel}, waits: CameraOverlayRecord
    kReqCameraMaskRead = 2502,     // {channel}, waits: CameraMaskAnswer records (answer 7502)
    kReqCameraModelType = 2503,    // {channel}, waits: int32 result (answer 7503)
    kReqCameraMaskDelete = 2508,   // {channel, area}, nowait
    kReqCameraMaskWrite = 2509,    // CameraMaskWrite, nowait
    kReqCameraMaskEdit = 3353,     // {channel, mask id}, waits: int32 result
};
constexpr int32_t kAnsCameraMaskRead = 7502;
constexpr int32_t kAnsCameraModelType = 7503;

struct CameraOverlayRecord {
    int32_t ch; // in an answer: negative when the camera cannot be reached
    int32_t enable_text;
    char text_name[256];
    int32_t textpos;
    int32_t enable_date;
    int32_t datepos;
    int32_t dateformat;
    int32_t font_size;
    int32_t enable_text_sub;
    char text_name_sub[256];
    int32_t textpos_sub;
    int32_t enable_date_sub;
    int32_t datepos_sub;
    int32_t dateformat_sub;
    int32_t font_size_sub;
    uint8_t reserved[280];
    int32_t type;
} __attribute__((packed));
static_assert(sizeof(CameraOverlayRecord) == 848);
static_assert(offsetof(CameraOverlayRecord, textpos) == 264);
static_assert(offsetof(CameraOverlayRecord, font_size) == 280);
static_assert(offsetof(CameraOverlayRecord, text_name_sub) == 288);
static_assert(offsetof(CameraOverlayRecord, textpos_sub) == 544);
static_assert(offsetof(CameraOverlayRecord, font_size_sub) == 560);
static_assert(offsetof(CameraOverlayRecord, reserved) == 564);
static_assert(offsetof(CameraOverlayRecord, type) == 844);

constexpr int kCameraMaskAreas = 28;

struct CameraMaskArea {
    int32_t area_id;
    int32_t enable;
    int32_t start_x;
    int32_t start_y;
    int32_t area_width;
    int32_t area_height;
    int32_t fill_color;
    int32_t ratio;
    char name[64];
} __attribute__((packed));
static_assert(sizeof(CameraMaskArea) == 96);
static_assert(offsetof(CameraMaskArea, ratio) == 28);

struct CameraMaskWrite {
    char channels[64]; // '1' for each target channel, '0' otherwise (no terminator)
    uint8_t zero0[12];
    int32_t enable;
    int32_t num;
    int32_t cgi_sdk_flag;
    uint8_t zero1[36];
    int32_t area_mask_enable;
    uint8_t zero2[64];
    CameraMaskArea areas[kCameraMaskAreas];
    int32_t mosaic_support;
    int32_t mosaic_num;
    int64_t del_mask;
    uint8_t zero3[8];
} __attribute__((packed));
static_assert(sizeof(CameraMaskWrite) == 2904);
static_assert(offsetof(CameraMaskWrite, enable) == 76);
static_assert(offsetof(CameraMaskWrite, cgi_sdk_flag) == 84);
static_assert(offsetof(CameraMaskWrite, area_mask_enable) == 124);
static_assert(offsetof(CameraMaskWrite, areas) == 192);
static_assert(offsetof(CameraMaskWrite, mosaic_support) == 2880);
static_assert(offsetof(CameraMaskWrite, del_mask) == 2888);

struct CameraMaskAnswer {
    int32_t id;
    int32_t enable;
    int32_t num;
    int32_t cgi_sdk_flag;
    char sdkversion[32];
    int32_t max_ptz_zoom_ratio;
    int32_t area_enable;
    char color_list[64];
    CameraMaskArea areas[kCameraMaskAreas];
    int32_t mosaic_support;
    int32_t mosaic_num;
    uint8_t reserved[8];
    int32_t color_support;
    int32_t max_mask_sum;
} __attribute__((packed));
static_assert(sizeof(CameraMaskAnswer) == 2832);
static_assert(offsetof(CameraMaskAnswer, sdkversion) == 16);
static_assert(offsetof(CameraMaskAnswer, max_ptz_zoom_ratio) == 48);
static_assert(offsetof(CameraMaskAnswer, color_list) == 56);
static_assert(offsetof(CameraMaskAnswer, areas) == 120);
static_assert(offsetof(CameraMaskAnswer, mosaic_support) == 2808);
static_assert(offsetof(CameraMaskAnswer, color_support) == 2824);
static_assert(offsetof(CameraMaskAnswer, max_mask_sum) == 2828);
