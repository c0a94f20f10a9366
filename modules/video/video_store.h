// Stored settings of the video module: record families over the settings database and the
// names of the week schedule tables of motion, video loss and the PTZ linkage schedules.
#pragma once
#include <cstdint>

#include "core/event_store.h"
#include "modules/video/video_records.h"
#include "platform/zudb_family.h"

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

// A column of the records of `table` set to `value` for every channel in `mask` (the key column
// names the channel). Only the columns listed in video_store.cpp exist; others are -1.
int copy_table_column_int(const char *file, const char *table, const char *column, int32_t value,
                          uint64_t mask, const char *key_column);

// Writes the records of the channels in `mask` (records indexed by channel, count entries).
int write_video_losts(const char *file, const VideoLossRecord *recs, int count, uint64_t mask);

// Writes slot c of `recs` (64 slots) for every channel c named in the list.
int write_snapshot_schedules(const char *file, const SnapshotScheduleRecord *recs, const ChannelList *list);

// PTZ actions, one entry at a time; an entry is named by its source and PTZ channel. Kind 20 uses
// the people-counting table. Each returns 0, or -1 (bad channel, no free entry, store failure).
int write_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind);
int update_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind, int32_t old_ptz_chn);
int delete_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind);
