// Rows a fresh device holds for its alarm inputs and outputs: 16 recorder inputs, 4 outputs, and
// for each of the 64 channels the names and actions of the camera's 4 inputs and the names of its
// 2 outputs. Each row carries its own keys; everything else is zero. Used inside the default
// record table (one entry: NVR_ALARM_DEFAULT_ROWS).
#pragma once
#include "core/records/alarm_store.h"
#include "platform/zudb_defaults.h"

namespace alarm_defaults {

template <int Id> void fill_in(void *rec) { static_cast<AlarmInRecord *>(rec)->id = Id; }
template <int Id> void fill_out(void *rec) { static_cast<AlarmOutRecord *>(rec)->id = Id; }
template <int Chn, int Index> void fill_chn_in_name(void *rec)
{
    auto *r = static_cast<AlarmChnInNameRecord *>(rec);
    r->chnid = Chn;
    r->alarm_id = Index;
}
template <int Chn, int Index> void fill_chn_out_name(void *rec)
{
    auto *r = static_cast<AlarmChnOutNameRecord *>(rec);
    r->chnid = Chn;
    r->alarm_id = Index;
}
template <int Chn> void fill_chn_in_event(void *rec) { static_cast<AlarmChnInEvent *>(rec)->chnid = Chn; }

} // namespace alarm_defaults

#define NVR_ALARM_ROW_(kind, id1, id2, fill) {SQLITE_FILE_NAME, &ZUDB_KIND_OF(kind), id1, id2, fill}
#define NVR_ALARM_IN_(i) NVR_ALARM_ROW_(alarm_in, i, 0, alarm_defaults::fill_in<i>)
#define NVR_ALARM_IN4_(i) NVR_ALARM_IN_(i), NVR_ALARM_IN_(i + 1), NVR_ALARM_IN_(i + 2), NVR_ALARM_IN_(i + 3)
#define NVR_ALARM_OUT_(i) NVR_ALARM_ROW_(alarm_out, i, 0, alarm_defaults::fill_out<i>)
// One channel: 4 input names, 4 input action records, 2 output names.
#define NVR_ALARM_CHN_(c)                                                                          \
    NVR_ALARM_ROW_(alarm_chnIn_event_name, c, 0, (alarm_defaults::fill_chn_in_name<c, 0>)),         \
        NVR_ALARM_ROW_(alarm_chnIn_event_name, c, 1, (alarm_defaults::fill_chn_in_name<c, 1>)),     \
        NVR_ALARM_ROW_(alarm_chnIn_event_name, c, 2, (alarm_defaults::fill_chn_in_name<c, 2>)),     \
        NVR_ALARM_ROW_(alarm_chnIn_event_name, c, 3, (alarm_defaults::fill_chn_in_name<c, 3>)),     \
        NVR_ALARM_ROW_(alarm_chnIn_event, c, 0, alarm_defaults::fill_chn_in_event<c>),              \
        NVR_ALARM_ROW_(alarm_chnIn_event, c, 1, alarm_defaults::fill_chn_in_event<c>),              \
        NVR_ALARM_ROW_(alarm_chnIn_event, c, 2, alarm_defaults::fill_chn_in_event<c>),              \
        NVR_ALARM_ROW_(alarm_chnIn_event, c, 3, alarm_defaults::fill_chn_in_event<c>),              \
        NVR_ALARM_ROW_(alarm_chnOut_event_name, c, 0, (alarm_defaults::fill_chn_out_name<c, 0>)),   \
        NVR_ALARM_ROW_(alarm_chnOut_event_name, c, 1, (alarm_defaults::fill_chn_out_name<c, 1>))
#define NVR_ALARM_CHN8_(c)                                                                         \
    NVR_ALARM_CHN_(c), NVR_ALARM_CHN_(c + 1), NVR_ALARM_CHN_(c + 2), NVR_ALARM_CHN_(c + 3),         \
        NVR_ALARM_CHN_(c + 4), NVR_ALARM_CHN_(c + 5), NVR_ALARM_CHN_(c + 6), NVR_ALARM_CHN_(c + 7)

#define NVR_ALARM_DEFAULT_ROWS                                                                     \
    NVR_ALARM_IN4_(0), NVR_ALARM_IN4_(4), NVR_ALARM_IN4_(8), NVR_ALARM_IN4_(12), NVR_ALARM_OUT_(0), \
        NVR_ALARM_OUT_(1), NVR_ALARM_OUT_(2), NVR_ALARM_OUT_(3), NVR_ALARM_CHN8_(0), NVR_ALARM_CHN8_(8), \
        NVR_ALARM_CHN8_(16), NVR_ALARM_CHN8_(24), NVR_ALARM_CHN8_(32), NVR_ALARM_CHN8_(40),          \
        NVR_ALARM_CHN8_(48), NVR_ALARM_CHN8_(56)
