// Stored settings of the alarm inputs and outputs beyond their main records: whole-array reads
// and masked writes, the week schedule tables, the camera alarm input action records, the
// disarming record and the names of the cameras' outputs. Used by the alarm module and by the
// video module's multi-input schedule commands.
#pragma once
#include <cstdint>

#include "core/event_store.h"
#include "core/web_utils.h"
#include "core/records/alarm.h"
#include "core/records/analytics.h"
#include "platform/zudb_family.h"

// ---- recorder inputs and outputs ----

// How many inputs/outputs the device has ("alarm_in", "alarm_out"), clamped to the arrays.
int alarm_in_count(void);
int alarm_out_count(void);

// Reads every input (recs[kAlarmInMax]); *count = the device's inputs. Each record's id is its
// slot. 0 or -1.
int read_alarm_ins(const char *file, AlarmInRecord *recs, int *count);
// Writes the records whose bit is set; bits of ids the array does not hold are ignored and
// each written record carries its slot as id. 0 or -1.
int write_alarm_ins(const char *file, const AlarmInRecord *recs, int count, uint64_t mask);
int read_alarm_outs(const char *file, AlarmOutRecord *recs, int *count);
int write_alarm_outs(const char *file, const AlarmOutRecord *recs, int count, uint64_t mask);

// Schedules of a recorder input, by input id; the PTZ schedule is the event PTZ linkage table
// (kAlarmInPtzSche), the same one the event PTZ commands write.
inline constexpr const char kAlarmInSche[] = "alarm_in_sche"; // the basic form's own schedule
inline constexpr const char kAlarmInEffectiveSche[] = "alarmin_effective_sche";
inline constexpr const char kAlarmInAudibleSche[] = "alarmin_audible_sche";
inline constexpr const char kAlarmInEmailSche[] = "alarmin_email_sche";
inline constexpr const char kAlarmInWhiteSche[] = "alarmin_whiteled_esche";
inline constexpr const char kAlarmInWhiteParams[] = "alarm_in_white_led_params";
inline constexpr const char kAlarmInHttpSche[] = "alarmin_http_notification_sche";
inline constexpr const char kAlarmInHttpParams[] = "alarmin_http_notification_params";
// An output's schedule, by output id.
inline constexpr const char kAlarmOutSche[] = "alarm_out_sche";

// The action tables of a recorder input, by the event slots of the shared action form.
extern const char *const kAlarmInTables[];

// ---- disarming (input 0 only) ----
struct DisarmingRecord {
    int32_t reserved0;
    int32_t linkage_action;     // "linkageAction"
    int32_t disarm_action_mask; // "disarmActionMask"
    int32_t reserved1;
} __attribute__((packed));
static_assert(sizeof(DisarmingRecord) == 16);
static_assert(offsetof(DisarmingRecord, linkage_action) == 4);
static_assert(offsetof(DisarmingRecord, disarm_action_mask) == 8);
ZUDB_SINGLE_RECORD(disarming, DisarmingRecord, "disarming")

// ---- camera alarm inputs ----

// The actions of one camera alarm input share the analytics event layout; offset 4 holds the
// interval mode (2 once "interval" was written) instead of an enable flag.
using AlarmChnInEvent = SmartEventRecord;
ZUDB_CHANNEL_ITEM_RECORD(alarm_chnIn_event, AlarmChnInEvent, "alarm_chnin_event", kCamAlarmIns)

// The action tables of alarm index 0..3 (schedules, white light, HTTP notification); null for
// any other index.
const char *const *alarm_chnin_tables(int32_t index);
// PTZ action event kind of a camera alarm index: 27..30 (after every other event kind); -1 for
// an index outside 0..3.
int converse_chn_alarmid_to_event_in(int32_t index);

// Copies the action record of {chn, index} to the same index of every channel in the mask, each
// copy carrying its own channel. 0 or -1.
int copy_alarm_chnIn_events(const char *file, const AlarmChnInEvent *rec, int32_t index, uint64_t mask);

// ---- camera alarm outputs ----

// The effective schedule table of output index 0 or 1; null otherwise.
const char *alarm_chnout_sche_table(int32_t index);
// The 64 name records of one output index (each stamped with its channel and index). 0 or -1.
int read_alarm_chnOut_event_names(const char *file, AlarmChnOutNameRecord *recs, int32_t index);
// Writes recs[c] for every channel c of the mask. 0 or -1.
int write_alarm_chnOut_event_names(const char *file, const AlarmChnOutNameRecord *recs, int32_t index,
                                   uint64_t mask);
