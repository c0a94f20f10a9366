// Stored records of the recorder's alarm inputs and outputs and of the cameras' alarm names. The
// alarm module edits them; the status reports read them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

constexpr int kAlarmInMax = 16;  // recorder alarm inputs a record array holds
constexpr int kAlarmOutMax = 4;  // recorder alarm outputs a record array holds
constexpr int kCamAlarmIns = 4;  // alarm inputs per camera
constexpr int kCamAlarmOuts = 2; // alarm outputs per camera

struct AlarmInRecord {
    int32_t id;
    int32_t enable; // 0..2; 2 once "interval" was written by the action form
    char name[256];
    int32_t type;
    int32_t tri_channels_bits;
    int32_t tri_alarms;
    int32_t interval;
    char tri_channels[65];
    char reserved0[23];
    int32_t email_interval_mode;
    int32_t email_interval;
    char tri_snapshot[65];
    char reserved1[7];
    char tri_chn_alarms[2][65];
    char reserved2[6];
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t http_notification_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[65];
    char reserved3[263];
    int32_t audio_id;
} __attribute__((packed));
static_assert(sizeof(AlarmInRecord) == 936);
static_assert(offsetof(AlarmInRecord, name) == 8);
static_assert(offsetof(AlarmInRecord, type) == 264);
static_assert(offsetof(AlarmInRecord, tri_channels_bits) == 268);
static_assert(offsetof(AlarmInRecord, tri_alarms) == 272);
static_assert(offsetof(AlarmInRecord, interval) == 276);
static_assert(offsetof(AlarmInRecord, tri_channels) == 280);
static_assert(offsetof(AlarmInRecord, email_interval_mode) == 368);
static_assert(offsetof(AlarmInRecord, email_interval) == 372);
static_assert(offsetof(AlarmInRecord, tri_snapshot) == 376);
static_assert(offsetof(AlarmInRecord, tri_chn_alarms) == 448);
static_assert(offsetof(AlarmInRecord, tri_chn_alarms) + 65 == 513);
static_assert(offsetof(AlarmInRecord, ptz_interval) == 584);
static_assert(offsetof(AlarmInRecord, alarmout_interval) == 588);
static_assert(offsetof(AlarmInRecord, white_interval) == 592);
static_assert(offsetof(AlarmInRecord, http_notification_interval) == 596);
static_assert(offsetof(AlarmInRecord, email_pic_enable) == 600);
static_assert(offsetof(AlarmInRecord, tri_channels_pic) == 604);
static_assert(offsetof(AlarmInRecord, audio_id) == 932);

struct AlarmOutRecord {
    int32_t id;
    char name[256];
    int32_t type;
    int32_t enable;
    int32_t duration_time;
} __attribute__((packed));
static_assert(sizeof(AlarmOutRecord) == 272);
static_assert(offsetof(AlarmOutRecord, type) == 260);
static_assert(offsetof(AlarmOutRecord, enable) == 264);
static_assert(offsetof(AlarmOutRecord, duration_time) == 268);

// Name of one camera alarm input, keyed {channel, alarm index 0..3}.
struct AlarmChnInNameRecord {
    int32_t chnid;
    int32_t alarm_id;
    char name[64];
} __attribute__((packed));
static_assert(sizeof(AlarmChnInNameRecord) == 72);
static_assert(offsetof(AlarmChnInNameRecord, name) == 8);

// Name and delay of one camera alarm output, keyed {channel, output index 0..1}.
struct AlarmChnOutNameRecord {
    int32_t chnid;
    int32_t alarm_id;
    int32_t delay_time;
    char name[64];
} __attribute__((packed));
static_assert(sizeof(AlarmChnOutNameRecord) == 76);
static_assert(offsetof(AlarmChnOutNameRecord, delay_time) == 8);
static_assert(offsetof(AlarmChnOutNameRecord, name) == 12);

// read_alarm_in(file, rec, id) / write_alarm_in(file, rec, id) for 0..15; outputs 0..3.
ZUDB_INDEXED_RECORD(alarm_in, AlarmInRecord, "alarm_in", kAlarmInMax)
ZUDB_INDEXED_RECORD(alarm_out, AlarmOutRecord, "alarm_out", kAlarmOutMax)
// read_alarm_chnIn_event_name(file, rec, chn, index) ... and the output twin.
ZUDB_CHANNEL_ITEM_RECORD(alarm_chnIn_event_name, AlarmChnInNameRecord, "alarm_chnin_event_name", kCamAlarmIns)
ZUDB_CHANNEL_ITEM_RECORD(alarm_chnOut_event_name, AlarmChnOutNameRecord, "alarm_chnout_event_name",
                         kCamAlarmOuts)
