// Stored settings of the alarm inputs and outputs (see alarm_store.h). Every identifier is
// checked against its array before anything is read or written.
#include "core/records/alarm_store.h"

#include <cstring>

#include "core/event_store.h"
#include "core/records/video.h"
#include "platform/zudb.h"

namespace {

#define NVR_CHNIN_TABLES(n)                                                                        \
    {                                                                                              \
        "alarm_chnIn" #n "_effective_sche", "alarm_chnIn" #n "_audible_sche",                      \
            "alarm_chnIn" #n "_mail_sche", "alarm_chnIn" #n "_ptz_sche",                           \
            "alarm_chnIn" #n "_whiteled_esche", "alarm_chnIn" #n "_white_led_params",              \
            "alarm_chnIn" #n "_http_notification_sche", "alarm_chnIn" #n "_http_notification_params" \
    }
const char *const kChnInTables[kCamAlarmIns][kEventSlots] = {
    NVR_CHNIN_TABLES(0), NVR_CHNIN_TABLES(1), NVR_CHNIN_TABLES(2), NVR_CHNIN_TABLES(3),
};
#undef NVR_CHNIN_TABLES

const char *const kChnOutSche[kCamAlarmOuts] = {"alarm_chnOut0_effective_sche", "alarm_chnOut1_effective_sche"};

// The PTZ schedule table is the event PTZ module's (registered there); the camera inputs' white-light
// and HTTP tables are known to the event store by their indexed names.
NVR_EVENT_TABLES(Schedule, kAlarmInSche, kAlarmInEffectiveSche, kAlarmInAudibleSche, kAlarmInEmailSche,
                 kAlarmOutSche, "alarm_chnOut0_effective_sche", "alarm_chnOut1_effective_sche");

struct RegisterTables {
    RegisterTables()
    {
        for (const auto &index : kChnInTables)
            for (size_t slot = kSlotEffective; slot <= kSlotPtz; ++slot)
                event_table_add(EventTable::Schedule, index[slot]);
    }
} register_tables;

constexpr int kPtzEventChnInBase = 27; // after the face event (26)

int clamp_count(int n, int max) { return n < 0 ? 0 : (n > max ? max : n); }

} // namespace

const char *const kAlarmInTables[kEventSlots] = {
    kAlarmInEffectiveSche, kAlarmInAudibleSche, kAlarmInEmailSche, kAlarmInPtzSche,
    kAlarmInWhiteSche,     kAlarmInWhiteParams, kAlarmInHttpSche,  kAlarmInHttpParams,
};

int alarm_in_count(void) { return clamp_count(get_param_int(SQLITE_FILE_NAME, "alarm_in", kAlarmInMax), kAlarmInMax); }

int alarm_out_count(void)
{
    return clamp_count(get_param_int(SQLITE_FILE_NAME, "alarm_out", kAlarmOutMax), kAlarmOutMax);
}

int read_alarm_ins(const char *file, AlarmInRecord *recs, int *count)
{
    if (!recs)
        return -1;
    int result = 0;
    for (int i = 0; i < kAlarmInMax; ++i) {
        memset(&recs[i], 0, sizeof recs[i]);
        if (read_alarm_in(file, &recs[i], i) < 0)
            result = -1;
        recs[i].id = i;
    }
    if (count)
        *count = alarm_in_count();
    return result;
}

int write_alarm_ins(const char *file, const AlarmInRecord *recs, int count, uint64_t mask)
{
    if (!recs)
        return -1;
    for (int i = 0; i < count && i < kAlarmInMax; ++i) {
        if (!(mask & (1ULL << i)))
            continue;
        AlarmInRecord rec = recs[i];
        rec.id = i;
        if (write_alarm_in(file, &rec, i) < 0)
            return -1;
    }
    return 0;
}

int read_alarm_outs(const char *file, AlarmOutRecord *recs, int *count)
{
    if (!recs)
        return -1;
    int result = 0;
    for (int i = 0; i < kAlarmOutMax; ++i) {
        memset(&recs[i], 0, sizeof recs[i]);
        if (read_alarm_out(file, &recs[i], i) < 0)
            result = -1;
        recs[i].id = i;
    }
    if (count)
        *count = alarm_out_count();
    return result;
}

int write_alarm_outs(const char *file, const AlarmOutRecord *recs, int count, uint64_t mask)
{
    if (!recs)
        return -1;
    for (int i = 0; i < count && i < kAlarmOutMax; ++i) {
        if (!(mask & (1ULL << i)))
            continue;
        AlarmOutRecord rec = recs[i];
        rec.id = i;
        if (write_alarm_out(file, &rec, i) < 0)
            return -1;
    }
    return 0;
}

const char *const *alarm_chnin_tables(int32_t index)
{
    return index >= 0 && index < kCamAlarmIns ? kChnInTables[index] : nullptr;
}

int converse_chn_alarmid_to_event_in(int32_t index)
{
    return index >= 0 && index < kCamAlarmIns ? kPtzEventChnInBase + index : -1;
}

int copy_alarm_chnIn_events(const char *file, const AlarmChnInEvent *rec, int32_t index, uint64_t mask)
{
    if (!rec || index < 0 || index >= kCamAlarmIns)
        return -1;
    for (int c = 0; c < kMaxChannels; ++c) {
        if (!(mask & (1ULL << c)))
            continue;
        AlarmChnInEvent copy = *rec;
        copy.chnid = c;
        if (write_alarm_chnIn_event(file, &copy, c, index) < 0)
            return -1;
    }
    return 0;
}

const char *alarm_chnout_sche_table(int32_t index)
{
    return index >= 0 && index < kCamAlarmOuts ? kChnOutSche[index] : nullptr;
}

int read_alarm_chnOut_event_names(const char *file, AlarmChnOutNameRecord *recs, int32_t index)
{
    if (!recs || index < 0 || index >= kCamAlarmOuts)
        return -1;
    int result = 0;
    for (int c = 0; c < kMaxChannels; ++c) {
        memset(&recs[c], 0, sizeof recs[c]);
        if (read_alarm_chnOut_event_name(file, &recs[c], c, index) < 0)
            result = -1;
        recs[c].chnid = c;
        recs[c].alarm_id = index;
    }
    return result;
}

int write_alarm_chnOut_event_names(const char *file, const AlarmChnOutNameRecord *recs, int32_t index,
                                   uint64_t mask)
{
    if (!recs || index < 0 || index >= kCamAlarmOuts)
        return -1;
    for (int c = 0; c < kMaxChannels; ++c) {
        if (!(mask & (1ULL << c)))
            continue;
        AlarmChnOutNameRecord rec = recs[c];
        rec.chnid = c;
        rec.alarm_id = index;
        if (write_alarm_chnOut_event_name(file, &rec, c, index) < 0)
            return -1;
    }
    return 0;
}
