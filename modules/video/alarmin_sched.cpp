// Schedules and shared actions of several recorder alarm inputs at once: the audible and e-mail
// schedules with their switches, the alarm outputs or record channels of a list of inputs, and
// one input's armed schedule. Records are stored before the daemon is told.
#include <json-c/json.h>

#include <cstring>
#include <memory>

#include "core/event_store.h"
#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "core/records/alarm_store.h"
#include "core/records/alarm_wire.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"
#include "core/records/video.h"
#include "platform/zudb.h"

namespace {

constexpr int32_t kLogSubSettings = 204;
constexpr int32_t kLogParamCopy = 909;

bool valid_input(int32_t id) { return id >= 0 && id < kAlarmInMax; }

// The inputs listed under "chnid" (first "cnt" elements); ids no input has are skipped.
uint64_t listed_inputs(json_object *r)
{
    int32_t list[kMaxChannels];
    int n = event_channel_list(r, "chnid", "cnt", list);
    uint64_t mask = 0;
    for (int i = 0; i < n; ++i)
        if (valid_input(list[i]))
            mask |= 1ULL << list[i];
    return mask;
}

// The audible (6125) or e-mail (6126) schedule of several inputs with their settings. An absent
// schedule stores the empty schedule.
void set_schedule_for_inputs(const char *request, const char *table, bool email)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    auto sched = event_schedule_or_empty(r, "schedule");
    const int32_t enable = nvr_int(r, "enable");
    const int32_t interval = nvr_int(r, "interval");

    AlarmInRecord recs[kAlarmInMax];
    read_alarm_ins(SQLITE_FILE_NAME, recs, nullptr);
    const uint64_t mask = listed_inputs(r);
    uint64_t changed = 0;
    for (int id = 0; id < kAlarmInMax; ++id) {
        if (!(mask & (1ULL << id)))
            continue;
        AlarmInRecord &rec = recs[id];
        if (email) {
            // Rewritten even when nothing differs.
            rec.email_interval_mode = enable;
            rec.email_interval = interval;
            memset(rec.tri_snapshot, 0, sizeof rec.tri_snapshot);
            event_json_text(r, "triSnapshot", rec.tri_snapshot, sizeof rec.tri_snapshot);
        } else {
            if (rec.enable == enable && rec.interval == interval)
                continue;
            rec.enable = enable;
            rec.interval = interval;
        }
        changed |= 1ULL << id;
    }
    if (changed)
        write_alarm_ins(SQLITE_FILE_NAME, recs, kAlarmInMax, changed);
    copy_event_schedules(SQLITE_FILE_NAME, table, sched.get(), mask);
    nvr_notify_mask(kReqAlarmInsChanged, mask);
    cgi_writeback_webserver(0, "OK");
}

} // namespace

void on_set_alarmin_audible_sche(char *request) { set_schedule_for_inputs(request, kAlarmInAudibleSche, false); }

void on_set_alarmin_email_sche(char *request) { set_schedule_for_inputs(request, kAlarmInEmailSche, true); }

void on_set_alarm_others(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    const int32_t type = nvr_int(r, "type");
    AlarmInRecord recs[kAlarmInMax];
    read_alarm_ins(SQLITE_FILE_NAME, recs, nullptr);
    const uint64_t mask = listed_inputs(r);
    for (int id = 0; id < kAlarmInMax; ++id) {
        if (!(mask & (1ULL << id)))
            continue;
        AlarmInRecord &rec = recs[id];
        if (type != 0) {
            rec.tri_alarms = nvr_int(r, "triAlarms");
        } else {
            memset(rec.tri_channels, 0, sizeof rec.tri_channels);
            json_copy_string(json_member(r, "triChannels"), rec.tri_channels, sizeof rec.tri_channels);
            rec.tri_channels_bits = event_record_channel_bits(rec.tri_channels);
        }
    }
    // The armed schedule of the source input as stored; a source that is no input copies nothing.
    int32_t src = -1;
    if (event_json_int(r, "camId", &src) == 0 && valid_input(src) && mask) {
        auto sched = std::make_unique<WeekSchedule>();
        memset(sched.get(), 0, sizeof *sched);
        if (read_event_schedule(SQLITE_FILE_NAME, kAlarmInEffectiveSche, src, sched.get()) >= 0)
            copy_event_schedules(SQLITE_FILE_NAME, kAlarmInEffectiveSche, sched.get(), mask);
    }
    if (mask)
        write_alarm_ins(SQLITE_FILE_NAME, recs, kAlarmInMax, mask);
    nvr_notify_mask(kReqAlarmInsChanged, mask);
    nvr_copy_log(kLogMainOperation, kLogSubSettings, kLogParamCopy, mask);
    cgi_writeback_webserver(0, "OK");
}

void on_get_alarmin_email_sche(char *request) { event_answer_schedule(request, kAlarmInEmailSche); }

void on_get_alarmin_audible_sche(char *request) { event_answer_schedule(request, kAlarmInAudibleSche, true); }

void on_get_alarmin_effective_sche(char *request) { event_answer_schedule(request, kAlarmInEffectiveSche); }

void on_set_alarmin_effective_sche(char *request)
{
    int32_t id = -1;
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    // A negative id is refused as the form says; ids above the inputs name no input either.
    if (event_json_int(req.get(), "camId", &id) < 0 || !valid_input(id)) {
        cgi_error_to_webserver(0);
        return;
    }
    event_save_schedule(req.get(), "schedule", kAlarmInEffectiveSche, id);
    nvr_notify_channel(kReqAlarmInChanged, id);
    cgi_writeback_webserver(0, "OK");
}
