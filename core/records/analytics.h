// Records of video analytics: the per-channel, per-event action record kept in the settings
// database and the rule records exchanged with the camera through the core daemon. Packed and
// little-endian; the asserts pin every offset the store or the daemon relies on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/web_utils.h"

constexpr int kVcaEvents = 9;     // analytics events 0..8
constexpr int kVcaPeopleEvent = 7; // people counting: no armed schedule of its own
constexpr int kVcaRegionBlocks = 4;
constexpr int kVcaPolygons = 5;

enum VcaRequestCode : int32_t {
    kReqVcaActionsChanged = 1412, // {uint64 mask}, nowait
    kReqVcaEntranceRead = 3237,
    kReqVcaExitingRead = 3238,
    kReqVcaMotionRead = 3239,
    kReqVcaTamperRead = 3240,
    kReqVcaLoiteringRead = 3242,
    kReqVcaHumanRead = 3243,
    kReqVcaEntranceWrite = 3244,
    kReqVcaExitingWrite = 3245,
    kReqVcaMotionWrite = 3246,
    kReqVcaTamperWrite = 3247,
    kReqVcaLoiteringWrite = 3249,
    kReqVcaHumanWrite = 3250,
    kReqVcaSupport = 3257,
    kReqVcaClearPeople = 3261,
};
constexpr int32_t kVcaAnswerOffset = 5000;

// Linked actions of one analytics event of one channel (table "smart_event").
struct SmartEventRecord {
    int32_t chnid;
    int32_t enable;
    int32_t tri_channels_bits;
    char tri_channels[65];
    char reserved0[3];
    int32_t tri_alarms;
    int32_t interval;
    int32_t email_interval;
    char tri_chn_alarms[2][65];
    char db_reserved0[6]; // the store's own
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[65];
    char reserved1[3];
    int32_t audio_id;
    int32_t http_notification_interval;
    char db_reserved1[8]; // the store's own
} __attribute__((packed));
static_assert(sizeof(SmartEventRecord) == 328);
static_assert(offsetof(SmartEventRecord, tri_channels) == 12);
static_assert(offsetof(SmartEventRecord, tri_alarms) == 80);
static_assert(offsetof(SmartEventRecord, email_interval) == 88);
static_assert(offsetof(SmartEventRecord, tri_chn_alarms) == 92);
static_assert(offsetof(SmartEventRecord, ptz_interval) == 228);
static_assert(offsetof(SmartEventRecord, email_pic_enable) == 240);
static_assert(offsetof(SmartEventRecord, tri_channels_pic) == 244);
static_assert(offsetof(SmartEventRecord, audio_id) == 312);
static_assert(offsetof(SmartEventRecord, http_notification_interval) == 316);

// One polygon of a region block: x and y texts, then 64 bytes the camera does not use.
struct VcaPolygon {
    char x[64];
    char y[64];
    char unused[64];
} __attribute__((packed));

// One of the four region blocks of a rule; the fifth polygon holds only its texts.
struct VcaRegionBlock {
    int32_t enable;
    int32_t reserved0;
    int32_t time;
    int32_t objtype;
    char reserved1[64];
    VcaPolygon polygon[kVcaPolygons - 1];
    char last_x[64];
    char last_y[64];
} __attribute__((packed));
static_assert(sizeof(VcaRegionBlock) == 976);
static_assert(offsetof(VcaRegionBlock, polygon) == 80);
static_assert(offsetof(VcaRegionBlock, last_x) == 80 + 4 * 192);

// An analytics rule as the camera keeps it: writes 3244-3247, 3249, 3250 and the answers of the
// reads 3237-3240, 3242, 3243.
struct VcaRuleRecord {
    int32_t chnid;
    int32_t enable;
    char reserved0[16];
    int32_t sensitivity;
    int32_t time;
    int32_t size;
    int32_t tracks;
    char region[300];
    int32_t ignore_time;
    int32_t objtype;
    char polygon_x[64];
    char polygon_y[64];
    char copy_chn[65];
    char reserved1[23];
    int32_t region_type;
    int32_t region_scene;
    VcaRegionBlock block[kVcaRegionBlocks];
    char reserved2[4];
} __attribute__((packed));
static_assert(sizeof(VcaRuleRecord) == 4480);
static_assert(offsetof(VcaRuleRecord, sensitivity) == 24);
static_assert(offsetof(VcaRuleRecord, tracks) == 36);
static_assert(offsetof(VcaRuleRecord, region) == 40);
static_assert(offsetof(VcaRuleRecord, ignore_time) == 340);
static_assert(offsetof(VcaRuleRecord, polygon_x) == 348);
static_assert(offsetof(VcaRuleRecord, polygon_y) == 412);
static_assert(offsetof(VcaRuleRecord, copy_chn) == 476);
static_assert(offsetof(VcaRuleRecord, region_type) == 564);
static_assert(offsetof(VcaRuleRecord, block) == 572);

// Request 3261: reset a people-counting line and, optionally, its stored totals.
struct VcaClearPeople {
    int32_t chnid;
    int32_t reserved[2];
    int32_t line;
    int32_t resetdb;
} __attribute__((packed));
static_assert(sizeof(VcaClearPeople) == 20);
static_assert(offsetof(VcaClearPeople, line) == 12);

// Answer of 3257: whether the camera analyses video, and how.
struct VcaSupport {
    int32_t chnid;
    int32_t support;
    int32_t type;
    int32_t reserved[8];
} __attribute__((packed));
static_assert(sizeof(VcaSupport) == 44);
static_assert(offsetof(VcaSupport, type) == 8);

constexpr int kVcaLines = 4;
enum VcaLineRequestCode : int32_t {
    kReqVcaLineRead = 3241,
    kReqVcaLineWrite = 3248,
    kReqVcaSettingsRead = 3259,
    kReqVcaSettingsWrite = 3260,
};

// One crossing line in pixels of the analysis image.
struct VcaLine {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t direction;
    char unused[104];
} __attribute__((packed));
static_assert(sizeof(VcaLine) == 124);

// Line crossing rule: request 3248 and the answer of 3241.
struct VcaLineRecord {
    int32_t chnid;
    int32_t enable;
    int32_t width;  // analysis image, filled by the camera
    int32_t height;
    VcaLine line[kVcaLines];
    int32_t objtype;
    char copy_chn[65];
    char reserved[31];
} __attribute__((packed));
static_assert(sizeof(VcaLineRecord) == 612);
static_assert(offsetof(VcaLineRecord, line) == 16);
static_assert(offsetof(VcaLineRecord, objtype) == 512);
static_assert(offsetof(VcaLineRecord, copy_chn) == 516);

// Analytics settings of a camera: request 3260 and the answer of 3259. The object bounds are
// pixels of the analysis image.
struct VcaSettingsRecord {
    int32_t chnid;
    int32_t vca_type;
    int32_t fps;
    int32_t mode;
    int32_t installation;
    int32_t analysis;
    int32_t width;
    int32_t height;
    int32_t min_start_x;
    int32_t min_start_y;
    int32_t min_width;
    int32_t min_height;
    int32_t max_start_x;
    int32_t max_start_y;
    int32_t max_width;
    int32_t max_height;
} __attribute__((packed));
static_assert(sizeof(VcaSettingsRecord) == 64);
static_assert(offsetof(VcaSettingsRecord, min_start_x) == 32);
static_assert(offsetof(VcaSettingsRecord, max_start_x) == 48);

enum VcaLeftRemoveCode : int32_t {
    kReqVcaLeftRemoveRead = 3268,
    kReqVcaLeftRemoveWrite = 3269,
};

// A region block of the left-or-removed rule: the polygons sit where a rule block has them.
struct VcaLeftRemoveBlock {
    int32_t left_enable;
    int32_t remove_enable;
    char reserved[72];
    VcaPolygon polygon[kVcaPolygons - 1];
    char last_x[64];
    char last_y[64];
} __attribute__((packed));
static_assert(sizeof(VcaLeftRemoveBlock) == 976);
static_assert(offsetof(VcaLeftRemoveBlock, polygon) == 80);

// Object left or removed: request 3269 and the answer of 3268.
struct VcaLeftRemoveRecord {
    int32_t chnid;
    int32_t sensitivity;
    int32_t left_enable;
    int32_t remove_enable;
    int32_t min_time;
    char reserved0[16];
    char region[300];
    char polygon_x[64];
    char polygon_y[64];
    char copy_chn[65];
    char reserved1[23];
    int32_t region_type;
    int32_t region_scene;
    VcaLeftRemoveBlock block[kVcaRegionBlocks];
    char reserved2[4];
} __attribute__((packed));
static_assert(sizeof(VcaLeftRemoveRecord) == 4468);
static_assert(offsetof(VcaLeftRemoveRecord, region) == 36);
static_assert(offsetof(VcaLeftRemoveRecord, polygon_x) == 336);
static_assert(offsetof(VcaLeftRemoveRecord, copy_chn) == 464);
static_assert(offsetof(VcaLeftRemoveRecord, region_type) == 552);
static_assert(offsetof(VcaLeftRemoveRecord, block) == 560);

enum VcaPeopleCode : int32_t {
    kReqVcaPeopleRead = 3253,
    kReqVcaPeopleWrite = 3254,
};

// One counting line; its points are pixels of the analysis image.
struct VcaPeopleLine {
    uint8_t line_enable;
    uint8_t auto_reset_enable;
    uint8_t direction;
    uint8_t show_cnt_enable;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t auto_reset_weekday;
    int32_t auto_reset_hour;
    int32_t auto_reset_min;
    int32_t auto_reset_sec;
    int32_t alarm_enable;
    int32_t alarm_threshold[4];
} __attribute__((packed));
static_assert(sizeof(VcaPeopleLine) == 56);
static_assert(offsetof(VcaPeopleLine, auto_reset_weekday) == 20);
static_assert(offsetof(VcaPeopleLine, alarm_threshold) == 40);

// People counting: request 3254 and the answer of 3253. The armed schedule is in camera form.
struct VcaPeopleRecord {
    int32_t chnid;
    int32_t width;
    int32_t height;
    int32_t osd_enable;
    int32_t osd_font_size;
    int32_t osd_text_pos;
    int32_t sensitivity;
    uint8_t osd_type;
    char reserved0[3];
    int32_t line_num;
    int32_t trigger_type;
    int32_t trigger_enable;
    int32_t total_alarm_enable;
    int32_t total_alarm_threshold[4];
    VcaPeopleLine line[kVcaLines];
    char copy_chn[65];
    char reserved1[3];
    WeekSchedule effective;
    char reserved2[4];
} __attribute__((packed));
static_assert(sizeof(VcaPeopleRecord) == 26536);
static_assert(offsetof(VcaPeopleRecord, osd_type) == 28);
static_assert(offsetof(VcaPeopleRecord, line_num) == 32);
static_assert(offsetof(VcaPeopleRecord, total_alarm_threshold) == 48);
static_assert(offsetof(VcaPeopleRecord, line) == 64);
static_assert(offsetof(VcaPeopleRecord, copy_chn) == 288);
static_assert(offsetof(VcaPeopleRecord, effective) == 356);

enum VcaRegionalCode : int32_t {
    kReqRegionalRead = 1220,  // {channel}, answered by 8220
    kReqRegionalWrite = 1221, // answered by 6221
};
constexpr int32_t kAnsRegionalRead = 8220;
constexpr int kRegionalRegions = 4;

// One counting region of a camera.
struct RegionalBlock {
    int32_t enable;
    char polygon_x[64];
    char polygon_y[64];
    int32_t max_stay_enable;
    int32_t max_stay_value;
    int32_t min_stay_enable;
    int32_t min_stay_value;
    int32_t max_stay_time_enable;
    int32_t max_stay_time_value;
} __attribute__((packed));
static_assert(sizeof(RegionalBlock) == 156);
static_assert(offsetof(RegionalBlock, max_stay_enable) == 132);

// Regional people counting of a camera: request 1221 and the answer of 1220.
struct RegionalRecord {
    int32_t result; // answer only
    int32_t chnid;
    int32_t sensitivity;
    int32_t min_obj[4]; // x, y, width, height
    int32_t max_obj[4];
    RegionalBlock region[kRegionalRegions];
    char reserved[68];
    WeekSchedule effective; // camera form
} __attribute__((packed));
static_assert(sizeof(RegionalRecord) == 26912);
static_assert(offsetof(RegionalRecord, min_obj) == 12);
static_assert(offsetof(RegionalRecord, max_obj) == 28);
static_assert(offsetof(RegionalRecord, region) == 44);
static_assert(offsetof(RegionalRecord, effective) == 736);

enum FisheyeCode : int32_t {
    kReqFisheyeSet = 3231,
    kReqFisheyeGet = 3232,
    kReqFisheyeProbe = 3373,
    kReqFisheyeConfigure = 3374,
};

// Answer of 3232 and request 3231 (where the last field is zero).
struct FisheyeMode {
    int32_t chnid;
    int32_t fishmount;
    int32_t fishdisplay;
    int32_t fishcorrect;
    int32_t result;
} __attribute__((packed));
static_assert(sizeof(FisheyeMode) == 20);

// Request 3373 (the address of a fisheye camera) and, with the three modes, 3374.
struct FisheyeAddress {
    char ddns[64];
    char ipaddr[64];
    char username[64];
    char password[64];
    int32_t port;
} __attribute__((packed));
static_assert(sizeof(FisheyeAddress) == 260);
struct FisheyeConfigure {
    FisheyeAddress address;
    int32_t transfer;
    int32_t install;
    int32_t display;
} __attribute__((packed));
static_assert(sizeof(FisheyeConfigure) == 272);

// Answer of 3373.
struct FisheyeProbe {
    int32_t support;
    int32_t transfer;
    int32_t install;
    int32_t display;
    int32_t stream_cnt;
} __attribute__((packed));
static_assert(sizeof(FisheyeProbe) == 20);

enum VcaSecondFormCode : int32_t {
    kReqVcaLine2Read = 1209,
    kReqVcaLine2Write = 1210,
    kReqVcaSettings2Read = 1211,
    kReqVcaSettings2Write = 1212,
};
constexpr int kVcaSubLines = 5;

struct VcaSubLine {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t direction;
} __attribute__((packed));
static_assert(sizeof(VcaSubLine) == 20);

struct VcaLine2 {
    int32_t enable;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t direction;
    int32_t objtype;
    VcaSubLine sub[kVcaSubLines];
} __attribute__((packed));
static_assert(sizeof(VcaLine2) == 128);

// Second-form crossing lines: request 1210 and the answer of 1209.
struct VcaLine2Record {
    int32_t chnid;
    int32_t sensitivity;
    int32_t width; // answer only
    int32_t height;
    VcaLine2 line[kVcaLines];
    char reserved0[4];
    char copy_chn[65];
    char reserved1[3];
    int32_t line_type;
    int32_t line_scene;
    char reserved2[20];
} __attribute__((packed));
static_assert(sizeof(VcaLine2Record) == 628);
static_assert(offsetof(VcaLine2Record, copy_chn) == 532);
static_assert(offsetof(VcaLine2Record, line_type) == 600);

// Second-form analytics settings: request 1212 and the answer of 1211; bounds of 8 objects.
struct VcaSettings2Record {
    int32_t chnid;
    int32_t reserved0;
    int32_t fps;
    int32_t mode;
    int32_t installation;
    int32_t analysis;
    int32_t width;
    int32_t height;
    int32_t bound[8][8]; // minStartX .. maxHeight, one value per object
    char copy_chn[65];
    char reserved1[3];
} __attribute__((packed));
static_assert(sizeof(VcaSettings2Record) == 356);
static_assert(offsetof(VcaSettings2Record, bound) == 32);
static_assert(offsetof(VcaSettings2Record, copy_chn) == 288);
