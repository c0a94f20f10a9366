// Records of the retail features: people counting groups with their actions and report backup,
// point-of-sale sources, and the face capture settings sent to a camera. The POS and face actions
// use the analytics event action record (SmartEventRecord). Packed and little-endian; the asserts
// pin every offset the store or the daemon relies on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records/analytics.h"
#include "platform/zudb_family.h"

// Settings are laid out as raw byte blocks shared with the store and the daemon, so a field is
// found by its offset alone. The family macros near the end tie five record types to six tables,
// with SmartEventRecord serving both the POS and the face actions. FaceCaptureRecord has no table
// here and is the payload of a request. The request codes announce changes and resets, naming the
// group, POS or channel where one applies.
constexpr int kPcntGroups = 9;
// Part of a layout: PcntBackupRecord holds this many entries, so another value changes its 608
// bytes and fails the assert. kPcntGroups and kPosSources only count table rows and leave the
// record sizes alone.
constexpr int kPcntBackupEntries = 4;
constexpr int kPosSources = 16;

enum RetailRequestCode : int32_t {
    // The payload is a constant 0, so it does not tell which group changed, unlike the reset and
    // action requests below.
    kReqPcntSettingsChanged = 2290, // int32 0
    kReqPcntDbReset = 2291,         // int32 group
    kReqPcntLiveviewReset = 2292,   // int32 group
    kReqPcntActionChanged = 2293,   // {int32 group, int32 -1}
    kReqPosChanged = 1421,          // int32 POS id
    kReqPcntBackupChanged = 1423,   // empty
    kReqFaceActionsChanged = 3383,  // int32 channel, nowait
    kReqFaceCapture = 3381,         // FaceCaptureRecord
};

// One people counting group: the channels whose counting lines it adds up and its live view.
struct PcntGroupRecord {
    int32_t groupid;
    int32_t enable;
    int32_t stays;
    int32_t liveview_auto_reset;
    int32_t auto_day;
    int32_t liveview_font_size;
    char name[64];
    char auto_day_time[64];
    // Room for 64 characters and the closing zero. The odd length puts the next text at 152 + 65 =
    // 217, which is fine for char arrays but would misalign an int32.
    char tri_channels[65];
    char liveview_green_tips[128];
    char liveview_red_tips[128];
    char reserved[7];
} __attribute__((packed));
static_assert(sizeof(PcntGroupRecord) == 480);
static_assert(offsetof(PcntGroupRecord, name) == 24);
static_assert(offsetof(PcntGroupRecord, auto_day_time) == 88);
static_assert(offsetof(PcntGroupRecord, tri_channels) == 152);
static_assert(offsetof(PcntGroupRecord, liveview_green_tips) == 217);
static_assert(offsetof(PcntGroupRecord, liveview_red_tips) == 345);

// Actions of one counting group.
struct PcntActionRecord {
    int32_t groupid;
    int32_t tri_alarms;
    char tri_chn_alarms[2][65];
    // The two texts above end at 8 + 2 * 65 = 138, and these 2 bytes move interval to 140. Packing
    // turns off the compiler's own padding, so such gaps have to be written out.
    char reserved0[2];
    int32_t interval;
    int32_t email_interval;
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[65];
    char reserved1[3];
    int32_t audio_id;
    int32_t http_notification_interval;
} __attribute__((packed));
static_assert(sizeof(PcntActionRecord) == 240);
static_assert(offsetof(PcntActionRecord, tri_chn_alarms) == 8);
static_assert(offsetof(PcntActionRecord, interval) == 140);
static_assert(offsetof(PcntActionRecord, white_interval) == 156);
static_assert(offsetof(PcntActionRecord, tri_channels_pic) == 164);
static_assert(offsetof(PcntActionRecord, audio_id) == 232);
static_assert(offsetof(PcntActionRecord, http_notification_interval) == 236);

// One automatic backup of counting reports.
struct PcntBackupEntry {
    int32_t report_type;
    int32_t enable;
    char tri_channels[65];
    // Room for 16 characters and the closing zero, more than one for each of the nine groups.
    char tri_groups[17];
    char reserved[2];
    int32_t stay_length_type;
    int32_t stay_length_value;
    int32_t backup_day;
    char backup_time[32];
    int32_t file_format;
    int32_t time_range;
    int32_t backup_to;
    int32_t line_mask;
} __attribute__((packed));
static_assert(sizeof(PcntBackupEntry) == 152);
static_assert(offsetof(PcntBackupEntry, tri_groups) == 73);
static_assert(offsetof(PcntBackupEntry, stay_length_type) == 92);
static_assert(offsetof(PcntBackupEntry, backup_time) == 104);
static_assert(offsetof(PcntBackupEntry, file_format) == 136);
static_assert(offsetof(PcntBackupEntry, line_mask) == 148);

// The four entries are stored as one record, so changing one means reading the record, editing
// that entry and writing all 608 bytes back. Writing a zeroed record with one entry filled in
// would wipe the other three.
struct PcntBackupRecord {
    PcntBackupEntry entry[kPcntBackupEntries];
} __attribute__((packed));
static_assert(sizeof(PcntBackupRecord) == 608);

// One point-of-sale source.
struct PosRecord {
    int32_t id;
    int32_t enable;
    char name[36];
    int32_t protocol;
    int32_t connection_mode;
    char ip[64];
    int32_t liveview_display;
    int32_t display_channel;
    int32_t start_x;
    int32_t start_y;
    int32_t area_width;
    int32_t area_height;
    int32_t character_encoding;
    int32_t font_size;
    int32_t font_color;
    int32_t overlay_mode;
    int32_t display_time;
    int32_t timeout;
    char privacy1[64];
    char privacy2[64];
    char privacy3[64];
    // The three 64-byte texts starting at 164 end at 356, already a multiple of 4, so this record
    // needs no filler.
    int32_t port;
    int32_t clear_time;
    int32_t nvr_port;
} __attribute__((packed));
static_assert(sizeof(PosRecord) == 368);
static_assert(offsetof(PosRecord, protocol) == 44);
static_assert(offsetof(PosRecord, ip) == 52);
static_assert(offsetof(PosRecord, liveview_display) == 116);
static_assert(offsetof(PosRecord, timeout) == 160);
static_assert(offsetof(PosRecord, privacy1) == 164);
static_assert(offsetof(PosRecord, port) == 356);
static_assert(offsetof(PosRecord, nvr_port) == 364);

constexpr int kFaceShields = 4;
constexpr int kFaceCaptureModes = 3;

struct FaceShield {
    int32_t enable;
    char reserved[64];
    // The x and y values sit in separate texts, so both have to be changed together to stay one
    // matching set of points.
    char polygon_x[64];
    char polygon_y[64];
} __attribute__((packed));
static_assert(sizeof(FaceShield) == 196);

// Face capture settings of a camera (request 3381).
struct FaceCaptureRecord {
    int32_t reserved0;
    // The channel sits at offset 4 behind a reserved word, unlike PosRecord, whose id comes first.
    int32_t chn_id;
    // Reserved stretches hold later fields in place: 8 + 132 = 140 for enable. Resizing one shifts
    // everything behind it, which the asserts catch.
    char reserved1[132];
    int32_t enable;
    int32_t width;
    int32_t height;
    int32_t min_pixel;
    int32_t capture_mode;
    // One value for each capture mode, 12 bytes from 160 to 172. The snapshot array below has the
    // same length, so another mode would shift the layout in two places.
    int32_t capture_quality[kFaceCaptureModes];
    int32_t snapshot_type;
    int32_t snapshot_interval;
    int32_t snapshot_background;
    int32_t pose_yaw;
    int32_t pose_roll;
    int32_t pose_pitch;
    int32_t blur_limit;
    char reserved2[80];
    char detection_polygon_x[64];
    char detection_polygon_y[64];
    int32_t upload_enable;
    int32_t upload_file_type;
    int32_t nas_enable;
    int32_t nas_file_type;
    int32_t email_enable;
    int32_t email_file_type;
    int32_t http_enable;
    int32_t http_notify_interval;
    char http_url[128];
    char http_user[64];
    char http_password[64];
    int32_t snapshot[kFaceCaptureModes];
    int32_t record_seconds;
    int32_t prerecord_seconds;
    int32_t post_enable;
    int32_t post_type;
    char reserved3[80];
    // Four shields of 196 bytes take 784 bytes, from 804 to 1588, where attribute_enable starts.
    FaceShield shield[kFaceShields];
    int32_t attribute_enable;
    int32_t attribute_type;
    int32_t mosaic_enable;
    int32_t mosaic_mode_status;
    int32_t mutually_exclusive;
    char reserved4[12];
} __attribute__((packed));
static_assert(sizeof(FaceCaptureRecord) == 1620);
static_assert(offsetof(FaceCaptureRecord, enable) == 140);
static_assert(offsetof(FaceCaptureRecord, capture_quality) == 160);
static_assert(offsetof(FaceCaptureRecord, snapshot_type) == 172);
static_assert(offsetof(FaceCaptureRecord, blur_limit) == 196);
static_assert(offsetof(FaceCaptureRecord, detection_polygon_x) == 280);
static_assert(offsetof(FaceCaptureRecord, upload_enable) == 408);
static_assert(offsetof(FaceCaptureRecord, http_url) == 440);
static_assert(offsetof(FaceCaptureRecord, http_user) == 568);
static_assert(offsetof(FaceCaptureRecord, http_password) == 632);
static_assert(offsetof(FaceCaptureRecord, snapshot) == 696);
static_assert(offsetof(FaceCaptureRecord, post_type) == 720);
static_assert(offsetof(FaceCaptureRecord, shield) == 804);
static_assert(offsetof(FaceCaptureRecord, attribute_enable) == 1588);
static_assert(offsetof(FaceCaptureRecord, mutually_exclusive) == 1604);

// ---- stored families ----
ZUDB_INDEXED_RECORD(peoplecnt_group, PcntGroupRecord, "peoplecnt_settings", kPcntGroups)
ZUDB_INDEXED_RECORD(peoplecnt_event, PcntActionRecord, "peoplecnt_event", kPcntGroups)
ZUDB_SINGLE_RECORD(peoplecnt_auto_backup, PcntBackupRecord, "peoplecnt_auto_backup")
ZUDB_INDEXED_RECORD(pos_setting, PosRecord, "pos_setting", kPosSources)
ZUDB_INDEXED_RECORD(pos_event, SmartEventRecord, "pos_event", kPosSources)
ZUDB_CHANNEL_RECORD(face_event, SmartEventRecord, "face_event")

// The 9 group records, each stamped with its position. 0 or -1.
int read_peoplecnt_settings(const char *file, PcntGroupRecord recs[kPcntGroups]);
// The bound in the parameter is not enforced: an array parameter is a plain pointer, so a shorter
// array compiles too. Callers have to pass all nine records.
int write_peoplecnt_settings(const char *file, const PcntGroupRecord recs[kPcntGroups]);
// The 16 POS records, each stamped with its id. 0 or -1.
int read_pos_settings(const char *file, PosRecord recs[kPosSources]);
