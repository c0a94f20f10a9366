// Stored records of recording (holidays, record schedules, per-channel record settings)
// and the fixed layouts of its daemon requests and answers. The daemon simulator reads them too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/zudb_family.h"

constexpr int kHolidayMax = 32;
constexpr int kRecordDays = 8;   // seven weekdays and the holiday row
constexpr int kRecordPlans = 48;
constexpr int kRecordChannels = 64;

// One holiday; the daemon applies it in place of the weekday it falls on.
struct HolidayRecord {
    int32_t id;     // slot 0..31
    char name[256];
    int32_t enable;
    int32_t type;   // how the dates are given (the daemon's codes)
    int32_t startYear;
    int32_t startMon;
    int32_t startMDay;
    int32_t startMWeek;
    int32_t startWDay;
    int32_t endYear;
    int32_t endMon;
    int32_t endMDay;
    int32_t endMWeek;
    int32_t endWDay;
} __attribute__((packed));
static_assert(sizeof(HolidayRecord) == 308);
static_assert(offsetof(HolidayRecord, name) == 4);
static_assert(offsetof(HolidayRecord, enable) == 260);
static_assert(offsetof(HolidayRecord, type) == 264);
static_assert(offsetof(HolidayRecord, startYear) == 268);
static_assert(offsetof(HolidayRecord, startWDay) == 284);
static_assert(offsetof(HolidayRecord, endYear) == 288);
static_assert(offsetof(HolidayRecord, endWDay) == 304);

// One time plan of a record schedule day; the texts are the browser's "HH:MM" times.
struct RecordPlan {
    char start[32];
    char end[32];
    int32_t action;
} __attribute__((packed));
static_assert(sizeof(RecordPlan) == 68);
static_assert(offsetof(RecordPlan, action) == 64);

struct RecordDay {
    RecordPlan plan[kRecordPlans];
    int32_t wholeday_enable;
    int32_t wholeday_action;
} __attribute__((packed));
static_assert(sizeof(RecordDay) == 3272);
static_assert(offsetof(RecordDay, wholeday_enable) == 3264);
static_assert(offsetof(RecordDay, wholeday_action) == 3268);

// A channel's weekly record schedule (its own layout, not the event schedule's).
struct RecordSchedule {
    RecordDay day[kRecordDays];
    uint8_t unused[4];
} __attribute__((packed));
static_assert(sizeof(RecordSchedule) == 26180);
static_assert(offsetof(RecordSchedule, unused) == 26176);

// A channel's record settings; the bytes between the fields belong to the daemon.
struct RecordRecord {
    int32_t id;     // channel
    int32_t mode;   // 0..2
    uint8_t reserved0[28];
    int32_t audioEnable;
    uint8_t reserved1[8];
    int32_t prevRecordOn;
    int32_t prevRecordDuration;
    int32_t postRecordOn;
    int32_t postRecordDuration;
    int32_t recordExpDate;
    uint8_t reserved2[4];
} __attribute__((packed));
static_assert(sizeof(RecordRecord) == 72);
static_assert(offsetof(RecordRecord, mode) == 4);
static_assert(offsetof(RecordRecord, audioEnable) == 36);
static_assert(offsetof(RecordRecord, prevRecordOn) == 48);
static_assert(offsetof(RecordRecord, prevRecordDuration) == 52);
static_assert(offsetof(RecordRecord, postRecordOn) == 56);
static_assert(offsetof(RecordRecord, postRecordDuration) == 60);
static_assert(offsetof(RecordRecord, recordExpDate) == 64);

// Request 1310: the channels whose record settings changed.
struct RecordSettingsNotice {
    int32_t channels[kRecordChannels];
    int32_t count;
} __attribute__((packed));
static_assert(sizeof(RecordSettingsNotice) == 260);
static_assert(offsetof(RecordSettingsNotice, count) == 256);

// Request 2285: switch ANR on the listed cameras.
struct AnrRequest {
    int32_t channels[kRecordChannels];
    int32_t count;
    int32_t anr;
} __attribute__((packed));
static_assert(sizeof(AnrRequest) == 264);
static_assert(offsetof(AnrRequest, anr) == 260);

// Answer 7285: one result per listed camera.
struct AnrAnswer {
    uint8_t unread[256];
    int32_t results[kRecordChannels];
    int32_t count;
    int32_t flag;
} __attribute__((packed));
static_assert(sizeof(AnrAnswer) == 520);
static_assert(offsetof(AnrAnswer, results) == 256);
static_assert(offsetof(AnrAnswer, count) == 512);
static_assert(offsetof(AnrAnswer, flag) == 516);

// Answer 7286.
struct RecordSupportAnswer {
    int32_t chnid;
    int32_t support;
} __attribute__((packed));
static_assert(sizeof(RecordSupportAnswer) == 8);

// Answer 8218: the primary and secondary stream lists.
struct StreamListAnswer {
    int32_t primary[kRecordChannels];
    int32_t secondary[kRecordChannels];
    int32_t count;
} __attribute__((packed));
static_assert(sizeof(StreamListAnswer) == 516);
static_assert(offsetof(StreamListAnswer, secondary) == 256);
static_assert(offsetof(StreamListAnswer, count) == 512);

// read_holiday(file, rec, id) / write_holiday(file, rec, id) for 0..31.
ZUDB_INDEXED_RECORD(holiday, HolidayRecord, "holiday", kHolidayMax)
// read_record_schedule(file, rec, chn), copy_record_schedules(file, rec, mask).
ZUDB_CHANNEL_RECORD(record_schedule, RecordSchedule, "record_schedule")
// read_record(file, rec, chn), write_record(file, rec), read_records(file, recs[64], count).
ZUDB_CHANNEL_RECORD_KEYED(record, RecordRecord, "record", id)

// The stored holidays in slot order into recs[32]; *count = how many. 0 or -1.
inline int read_holidays(const char *file, HolidayRecord *recs, int *count)
{
    int n = 0;
    if (!recs)
        return -1;
    int rc = zudb_record_each(file, zudb_kind_holiday, -1, [&](int64_t id, int64_t, const void *rec) {
        if (id >= 0 && id < kHolidayMax && n < kHolidayMax) {
            memcpy(&recs[n], rec, sizeof(HolidayRecord));
            recs[n].id = static_cast<int32_t>(id);
            ++n;
        }
        return n < kHolidayMax;
    });
    if (count)
        *count = n;
    return rc < 0 ? -1 : 0;
}
