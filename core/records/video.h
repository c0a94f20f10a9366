// Records of the video and event settings that cross a boundary: stored per-channel settings and
// the fixed payloads exchanged with the core daemon. The video module edits them; the alarm,
// camera and system modules read the motion record and the schedule tables. Every layout is little-endian and packed; the asserts
// pin each offset the daemon or the store relies on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/web_utils.h"
#include "platform/zudb_family.h"

constexpr int kVideoMaxChannels = 64;

// Request codes of the video module (sent to the core daemon).
enum VideoRequestCode : int32_t {
    kReqVideoLossChanged = 1402,     // {channel}
    kReqMotionChanged = 1403,        // {channel}
    kReqMotionCopied = 1410,         // {uint64 mask}
    kReqSnapshotSettings = 1311,     // channel list
    kReqSnapshotSchedules = 1312,    // channel list
    kReqSnapshotSwitch = 1313,       // SnapshotSwitch
    kReqVideoLossMaskChanged = 1414, // {uint64 mask}
    kReqAlarmInPtzChanged = 1415,    // {uint64 mask}
    kReqExceptionChanged = 2104,     // no payload
    kReqMotionMap = 3206,            // {channel}, answered by 8206
    kReqCameraMotionArea = 3207,     // CameraMotionArea
    kReqCameraMotionSchedule = 3209, // CameraMotionSchedule, one channel
    kReqCameraMotionSwitch = 3212,   // CameraMotionSwitch
    kReqCameraMotionCopy = 3251,     // CameraMotionCopy
    kReqCameraMotionScheduleCopy = 3252,
    kReqExceptionHttpChanged = 3394, // no payload
};
constexpr int32_t kAnsMotionMap = 8206;

// ---- stored records ----

// One channel's motion settings as stored; texts are NUL-terminated and cut to size.
struct MotionRecord {
    int32_t chnid;
    int32_t enable;            // 0..2
    int32_t sensitivity;
    int32_t tri_channels_bits; // bit n for '1' at position n < 32 of tri_channels
    int32_t tri_alarms;        // recorder alarm outputs
    char motion_table[368];    // detection grid as the browser encodes it
    int32_t interval;
    int32_t enable_zu;         // camera-side detection
    char tri_channels[65];     // '0'/'1' per channel: the complete record selection
    char reserved0[3];
    int32_t email_enable;
    int32_t email_interval;
    char tri_chn_alarms[2][65]; // camera alarm outputs 0 and 1
    char reserved1[2];
    int32_t db_reserved;       // the store's own field; never touched here
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[65];
    char reserved2[3];
    int32_t audio_id;
    int32_t http_notification_interval;
} __attribute__((packed));
static_assert(sizeof(MotionRecord) == 700);
static_assert(offsetof(MotionRecord, tri_channels_bits) == 12);
static_assert(offsetof(MotionRecord, motion_table) == 20);
static_assert(offsetof(MotionRecord, interval) == 388);
static_assert(offsetof(MotionRecord, enable_zu) == 392);
static_assert(offsetof(MotionRecord, tri_channels) == 396);
static_assert(offsetof(MotionRecord, email_enable) == 464);
static_assert(offsetof(MotionRecord, email_interval) == 468);
static_assert(offsetof(MotionRecord, tri_chn_alarms) == 472);
static_assert(offsetof(MotionRecord, db_reserved) == 604);
static_assert(offsetof(MotionRecord, ptz_interval) == 608);
static_assert(offsetof(MotionRecord, alarmout_interval) == 612);
static_assert(offsetof(MotionRecord, white_interval) == 616);
static_assert(offsetof(MotionRecord, email_pic_enable) == 620);
static_assert(offsetof(MotionRecord, tri_channels_pic) == 624);
static_assert(offsetof(MotionRecord, audio_id) == 692);
static_assert(offsetof(MotionRecord, http_notification_interval) == 696);

// One channel's video-loss settings as stored (table "video_loss").
struct VideoLossRecord {
    int32_t chnid;
    int32_t enable;            // 0..2
    int32_t tri_alarms;
    int32_t interval;
    int32_t email_enable;
    int32_t email_interval;
    char tri_chn_alarms[2][65];
    char reserved[6];
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t audio_id;
    int32_t http_notification_interval;
} __attribute__((packed));
static_assert(sizeof(VideoLossRecord) == 180);
static_assert(offsetof(VideoLossRecord, tri_alarms) == 8);
static_assert(offsetof(VideoLossRecord, email_enable) == 16);
static_assert(offsetof(VideoLossRecord, tri_chn_alarms) == 24);
static_assert(offsetof(VideoLossRecord, ptz_interval) == 160);
static_assert(offsetof(VideoLossRecord, audio_id) == 172);
static_assert(offsetof(VideoLossRecord, http_notification_interval) == 176);

constexpr int kExceptionTriggers = 8;
constexpr int kExceptionKinds = 10;

// The short name of exception kind 0..9, as the browser keys its HTTP target. 0, or -1 (buffer
// "") for another index or a missing buffer.
int get_exception_name(int index, char *buf, int size);

// Device-wide exception triggers: one value per exception kind 0..7.
struct ExceptionTriggerRecord {
    int32_t trigger[kExceptionTriggers];
    int32_t record_failed_mail_interval;
} __attribute__((packed));
static_assert(sizeof(ExceptionTriggerRecord) == 36);

// Snapshot settings of one channel; the unnamed fields belong to the store and are written zero.
struct SnapshotRecord {
    int32_t unused0[2];
    int32_t quality;
    int32_t interval;
    int32_t interval_unit;
    int32_t unused1[2];
    int32_t expiration_date;
    int32_t resolution;
} __attribute__((packed));
static_assert(sizeof(SnapshotRecord) == 36);
static_assert(offsetof(SnapshotRecord, quality) == 8);
static_assert(offsetof(SnapshotRecord, interval_unit) == 16);
static_assert(offsetof(SnapshotRecord, expiration_date) == 28);
static_assert(offsetof(SnapshotRecord, resolution) == 32);

// Snapshot week schedule: the shared week schedule and 4 bytes the store keeps for itself.
struct SnapshotScheduleRecord {
    WeekSchedule schedule;
    int32_t unused;
} __attribute__((packed));
static_assert(sizeof(SnapshotScheduleRecord) == 26180);

// ---- daemon payloads ----

// Channels a request acts on: up to 64 entries and their count.
struct ChannelList {
    int32_t chn[kVideoMaxChannels];
    int32_t count;
} __attribute__((packed));
static_assert(sizeof(ChannelList) == 260);

// Request 1313: start (1) or stop (0) snapshots on the flagged channels.
struct SnapshotSwitch {
    int32_t action;
    int32_t flag[kVideoMaxChannels];
} __attribute__((packed));
static_assert(sizeof(SnapshotSwitch) == 260);

// Answer 8206: the live motion map of a camera; only the first record is used.
struct MotionMapRecord {
    int32_t enable;
    char map[300];
    int32_t sensitivity;
    int32_t unused;
    int32_t result;
    int32_t model_type;
    int32_t fish_display;
    int32_t fish_transfer;
    int32_t fish_install;
} __attribute__((packed));
static_assert(sizeof(MotionMapRecord) == 332);
static_assert(offsetof(MotionMapRecord, sensitivity) == 304);
static_assert(offsetof(MotionMapRecord, result) == 312);
static_assert(offsetof(MotionMapRecord, fish_install) == 328);

// Request 3207: detection area and sensitivity for the camera.
struct CameraMotionArea {
    int32_t zero;
    char area[300];
    int32_t sensitivity;
    int32_t chnid;
    int32_t reserved[5];
} __attribute__((packed));
static_assert(sizeof(CameraMotionArea) == 332);
static_assert(offsetof(CameraMotionArea, area) == 4);
static_assert(offsetof(CameraMotionArea, sensitivity) == 304);
static_assert(offsetof(CameraMotionArea, chnid) == 308);

// Request 3212: camera-side detection on or off, for one channel or a copy list.
struct CameraMotionSwitch {
    int32_t chnid;
    int32_t enable;
    int32_t list[kVideoMaxChannels];
    int32_t count;
} __attribute__((packed));
static_assert(sizeof(CameraMotionSwitch) == 268);
static_assert(offsetof(CameraMotionSwitch, list) == 8);
static_assert(offsetof(CameraMotionSwitch, count) == 264);

// One time segment of the camera's detection schedule.
struct CameraTimeSegment {
    int32_t start_hour;
    int32_t start_minute;
    int32_t end_hour;
    int32_t end_minute;
} __attribute__((packed));
static_assert(sizeof(CameraTimeSegment) == 16);

struct CameraScheduleDay {
    char reserved[64];
    int32_t day;
    int32_t enable;
    CameraTimeSegment seg[4];
} __attribute__((packed));
static_assert(sizeof(CameraScheduleDay) == 136);

// Requests 3209 (one channel) and 3252 (copy list): the camera's all-day detection schedule.
struct CameraMotionSchedule {
    int32_t chnid;
    CameraScheduleDay day[7];
    int32_t list[kVideoMaxChannels];
    int32_t count;
} __attribute__((packed));
static_assert(sizeof(CameraMotionSchedule) == 1216);
static_assert(offsetof(CameraMotionSchedule, day) == 4);
static_assert(offsetof(CameraMotionSchedule, list) == 956);
static_assert(offsetof(CameraMotionSchedule, count) == 1212);

// Request 3251: a channel's camera settings for a copy to the listed channels.
struct CameraMotionCopy {
    char area[300];
    int32_t sensitivity;
    int32_t chnid;
    int32_t enable_zu;
    int32_t list[kVideoMaxChannels];
    int32_t count;
} __attribute__((packed));
static_assert(sizeof(CameraMotionCopy) == 572);
static_assert(offsetof(CameraMotionCopy, sensitivity) == 300);
static_assert(offsetof(CameraMotionCopy, chnid) == 304);
static_assert(offsetof(CameraMotionCopy, enable_zu) == 308);
static_assert(offsetof(CameraMotionCopy, list) == 312);
static_assert(offsetof(CameraMotionCopy, count) == 568);

// ---- record families and the week schedule tables of motion, video loss and PTZ linkage ----

ZUDB_CHANNEL_RECORD_KEYED(motion, MotionRecord, "motion", chnid)
ZUDB_CHANNEL_RECORD_KEYED(video_lost, VideoLossRecord, "video_loss", chnid)
ZUDB_SINGLE_RECORD(trigger_alarms, ExceptionTriggerRecord, "trigger_alarms")
// Exception targets keep their own channel field (i, or -1 without a target), so slot = index.
ZUDB_INDEXED_RECORD(except_http_params, HttpNotificationRecord, "except_http_notification_params",
                    kExceptionKinds)
ZUDB_CHANNEL_RECORD(snapshot, SnapshotRecord, "snapshot")
ZUDB_CHANNEL_RECORD(snapshot_schedule, SnapshotScheduleRecord, "snapshot_schedule")

// Week schedule tables.
inline constexpr const char kMotionEffectiveSche[] = "motion_effective_sche";
inline constexpr const char kMotionAudibleSche[] = "motion_audible_sche";
inline constexpr const char kMotionEmailSche[] = "motion_email_sche";
inline constexpr const char kMotionPtzSche[] = "motion_ptz_sche";
inline constexpr const char kMotionSche[] = "motion_sche"; // written, never read back
inline constexpr const char kMotionWhiteSche[] = "motion_whiteled_esche";
inline constexpr const char kMotionHttpSche[] = "motion_http_notification_sche";
inline constexpr const char kMotionWhiteParams[] = "motion_white_led_params";
inline constexpr const char kMotionHttpParams[] = "motion_http_notification_params";

inline constexpr const char kVideoLossAudibleSche[] = "videoloss_audible_sche";
inline constexpr const char kVideoLossEmailSche[] = "videoloss_email_sche";
inline constexpr const char kVideoLossPtzSche[] = "videoloss_ptz_sche";
inline constexpr const char kVideoLossSche[] = "video_loss_sche"; // written, never read back
inline constexpr const char kVideoLossWhiteSche[] = "videoloss_whiteled_esche";
inline constexpr const char kVideoLossHttpSche[] = "videoloss_http_notification_sche";
inline constexpr const char kVideoLossWhiteParams[] = "video_loss_white_led_params";
inline constexpr const char kVideoLossHttpParams[] = "videoloss_http_notification_params";

inline constexpr const char kAlarmInPtzSche[] = "alarmin_ptz_sche";
