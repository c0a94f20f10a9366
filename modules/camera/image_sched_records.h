// Records of a camera's image templates, schedule tables, areas and exposure steps. Templates,
// schedules and areas travel through the core daemon to the camera; the exposure steps are kept
// in the settings database. Packed and little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

constexpr int kImageTemplates = 7;
constexpr int kImagePeriods = 10;
constexpr int kCamAreas = 16;
constexpr int kExposureSteps = 140;
constexpr int kCamSchedDays = 7;      // days read and written of a camera schedule table
constexpr int kCamSchedSlots = 8;     // day slots of a table
constexpr int kCamSchedSegments = 48; // segments of a day slot

enum ImageSchedCode : int32_t {
    kReqCamAreasGet = 3271,
    kReqCamSchedule1Get = 3273,
    kReqCamExposureSchedGet = 3275,
    kReqCamSchedule2Get = 3277,
    kReqCamImageSchedGet = 3278,
    kReqCamImageTemplateSet = 3279,
    kReqCamSchedule1Set = 3281,
    kReqCamExposureSchedSet = 3282,
    kReqCamSchedule2Set = 3283,
    kReqCamAreaDelete = 3284,
    kReqCamAreasSet = 3288,
};

struct ImageTemplate {
    int32_t present; // 1: set by this request
    int32_t enable;
    int32_t start_hour;
    int32_t start_minute;
    int32_t end_hour;
    int32_t end_minute;
    int32_t exposure_level;
    int32_t min_shutter;
    int32_t max_shutter;
    int32_t gain_level;
    int32_t ir_cut_latency;
    int32_t ir_cut_state;
    int32_t ir_led_state;
    int32_t color_mode;
} __attribute__((packed));
static_assert(sizeof(ImageTemplate) == 56);

struct ImagePeriod {
    char start_time[32];
    char end_time[32];
    int32_t template_id;
} __attribute__((packed));
static_assert(sizeof(ImagePeriod) == 68);

// Image templates of a camera: answer 8278 and request 3279.
struct ImageTemplateRecord {
    int32_t channel;
    ImageTemplate tmpl[kImageTemplates];
    int32_t has_sche;
    ImagePeriod period[kImagePeriods];
    int32_t reserved;
} __attribute__((packed));
static_assert(sizeof(ImageTemplateRecord) == 1084);
static_assert(offsetof(ImageTemplateRecord, has_sche) == 396);
static_assert(offsetof(ImageTemplateRecord, period) == 400);

// A schedule table of the camera: its segment and day-slot sizes, answer and request lengths.
struct CamSchedTable {
    int32_t get_code;
    int32_t set_code;
    size_t segment;   // bytes of one segment
    size_t day_slot;  // bytes of one day slot
    int read_segments;
    size_t length;    // answer and set request length
    bool exposure;    // segments also carry exposure time and gain
};
constexpr int kCamSchedWriteSegments = 10;
constexpr size_t kCamSchedAnswerHead = 4;
constexpr size_t kCamSchedRequestHead = 256; // 64 target channel ids
inline constexpr CamSchedTable kCamSchedFirst = {kReqCamSchedule1Get, kReqCamSchedule1Set, 68, 3272, 10, 26180, false};
inline constexpr CamSchedTable kCamSchedExposure = {kReqCamExposureSchedGet, kReqCamExposureSchedSet, 76, 3648, 12, 29188,
                                                    true};
inline constexpr CamSchedTable kCamSchedSecond = {kReqCamSchedule2Get, kReqCamSchedule2Set, 68, 3272, 12, 26180, false};
static_assert(kCamSchedAnswerHead + kCamSchedSlots * 3272 == 26180);
static_assert(kCamSchedAnswerHead + kCamSchedSlots * 3648 == 29188);
// A set request is as long as the answer, which covers every segment written.
static_assert(kCamSchedRequestHead + 6 * 3648 + 10 * 76 <= 29188);
static_assert(kCamSchedRequestHead + 6 * 3272 + 10 * 68 <= 26180);

struct CamArea {
    int32_t enable;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} __attribute__((packed));
static_assert(sizeof(CamArea) == 20);

// Answer 8271.
struct CamAreaAnswer {
    int32_t reserved0;
    int32_t enable;
    int32_t reserved1;
    char sdkversion[32];
    CamArea area[kCamAreas];
} __attribute__((packed));
static_assert(sizeof(CamAreaAnswer) == 364);
static_assert(offsetof(CamAreaAnswer, sdkversion) == 12);
static_assert(offsetof(CamAreaAnswer, area) == 44);

// Request 3288.
struct CamAreaSet {
    int32_t channel[64]; // in request order, zero where not in use
    int32_t enable;
    int32_t count;
    CamArea area[kCamAreas];
} __attribute__((packed));
static_assert(sizeof(CamAreaSet) == 584);
static_assert(offsetof(CamAreaSet, enable) == 256);
static_assert(offsetof(CamAreaSet, area) == 264);

// Request 3284.
struct CamAreaDelete {
    int32_t chan_id;
    int32_t area_id;
} __attribute__((packed));
static_assert(sizeof(CamAreaDelete) == 8);

struct ExposureStep {
    int32_t exposure_time;
    int32_t gain_level;
} __attribute__((packed));
static_assert(sizeof(ExposureStep) == 8);

// A channel's exposure table as stored: the steps in use and room for all of them.
struct ExposureTable {
    int32_t count;
    ExposureStep step[kExposureSteps];
} __attribute__((packed));
static_assert(sizeof(ExposureTable) == 1124);

ZUDB_CHANNEL_RECORD(exposure_table, ExposureTable, "exposure")

// *count: the stored steps, at most 140 (0 when none). 0 or -1 (bad channel, store error).
int read_exposure(const char *file, ExposureStep *steps, int32_t chn, int *count);
// Stores the first `count` steps (at most 140). 0 or -1.
int write_exposure(const char *file, const ExposureStep *steps, int32_t chn, int count);
