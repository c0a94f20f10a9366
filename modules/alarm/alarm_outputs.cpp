// Alarm outputs: the recorder's relay outputs (records, schedules, copy to other outputs, the
// change log with its output mask) and the cameras' two outputs (live state, names, delays and
// schedules, and the command that drives one).
#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/event_store.h"
#include "core/json.h"
#include "core/request_codes.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "modules/alarm/alarm_handlers.h"
#include "core/records/alarm_store.h"
#include "core/records/alarm_wire.h"
#include "modules/module.h"
#include "platform/zudb.h"

namespace {

// The channel /6028 asked for (see camera_alarm_inputs.cpp).
int32_t g_asked_channel = -1;

// Guards array indexes and mask shifts for the recorder's outputs. /6023 tests against
// alarm_out_count() instead, the number of outputs the device has.
bool valid_output(int32_t id) { return id >= 0 && id < kAlarmOutMax; }

// Keeps a count from the request within the two outputs of a camera, which also bounds the index
// into the summary entries: -1 becomes 0 and 5 becomes 2.
int clamp_outputs(int32_t n) { return n < 0 ? 0 : (n > kCamAlarmOuts ? kCamAlarmOuts : n); }

// The id is passed in and not taken from rec: the list uses the position in the array, the single
// answer the requested id.
json_object *output_json(const AlarmOutRecord &rec, int32_t id)
{
    json_object *o = json_object_new_object();
    event_add_int(o, "id", id);
    event_add_text(o, "name", rec.name, sizeof rec.name);
    event_add_int(o, "type", rec.type);
    event_add_int(o, "enable", rec.enable);
    event_add_int(o, "durationTime", rec.duration_time);
    return o;
}

// The output change log (3509): the operation log record of the output and the changed outputs.
void log_outputs(int32_t id, uint64_t mask)
{
    OperationLogCopyRecord rec;
    cgi_init_log_info(&rec.log);
    rec.log.subType = kAlarmLogSub;
    rec.log.parameter = kAlarmLogOutputs;
    // chnNo counts from 1 while the mask counts bits from 0. For output 0 copied to 2 and 3 the
    // caller passes 0xD, and the record says chnNo 1 with chnMask 0xD.
    rec.log.chnNo = id + 1;
    rec.chnMask = mask;
    nvr_notify(kReqCopyLog, &rec, sizeof rec);
}

json_object *text_json(const char *field, size_t size)
{
    // Fixed name fields may be full without a terminator; the bounded copy ends the text before
    // json-c reads it.
    std::string s(field, strnlen(field, size));
    return json_object_new_string(s.c_str());
}

} // namespace

void on_get_nvr_alarm_outputs(char *)
{
    AlarmOutRecord recs[kAlarmOutMax];
    // Stays 0 when the read reports no count, which gives an empty array.
    int count = 0;
    read_alarm_outs(SQLITE_FILE_NAME, recs, &count);
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i)
        json_object_array_add(list, output_json(recs[i], i));
    nvr_answer_json(list);
}

void on_get_nvr_alarm_output(char *request)
{
    int32_t id = -1;
    JsonPtr req = json_parse_text(request);
    if (!req || event_json_int(req.get(), "alarmId", &id) < 0 || !valid_output(id)) {
        cgi_error_to_webserver(1);
        return;
    }
    AlarmOutRecord rec;
    // The read result is not checked, so anything the read does not fill is answered as zero or
    // empty text.
    memset(&rec, 0, sizeof rec);
    read_alarm_out(SQLITE_FILE_NAME, &rec, id);
    json_object *o = output_json(rec, id);
    json_object_object_add(o, "effective", event_schedule_json(kAlarmOutSche, id));
    nvr_answer_json(o);
}

void on_set_nvr_alarm_output(char *request)
{
    int32_t id = -1;
    JsonPtr req = json_parse_text(request);
    if (!req || event_json_int(req.get(), "alarmId", &id) < 0 || !valid_output(id)) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    // The schedule is stored on its own, apart from the changed flag below, so a request with only
    // a schedule does not rewrite the output's record.
    if (json_object *dialog = json_member(r, "dialog"))
        event_save_schedule(dialog, "effective", kAlarmOutSche, id);

    AlarmOutRecord rec;
    memset(&rec, 0, sizeof rec);
    // The stored record is the base because each key below is optional; one that is missing keeps
    // its stored value.
    read_alarm_out(SQLITE_FILE_NAME, &rec, id);
    rec.id = id;
    bool changed = false;
    if (json_member(r, "name")) {
        memset(rec.name, 0, sizeof rec.name);
        event_json_text(r, "name", rec.name, sizeof rec.name);
        changed = true;
    }
    // Shared by the three reads below, and used only after a read that succeeded, so a value from
    // an earlier key cannot slip into the next field.
    int32_t v = 0;
    if (event_json_int(r, "enable", &v) == 0) {
        rec.enable = v;
        changed = true;
    }
    if (event_json_int(r, "type", &v) == 0) {
        rec.type = v;
        changed = true;
    }
    if (event_json_int(r, "durationTime", &v) == 0) {
        rec.duration_time = v;
        changed = true;
    }
    if (changed)
        write_alarm_out(SQLITE_FILE_NAME, &rec, id);
    // Sent even when changed is false, since the schedule may have been the only change.
    nvr_notify_channel(kReqAlarmOutChanged, id);

    // Collects the targets only; the source is added for the log at the end. A target listed twice
    // sets the same bit, so it is written and announced once.
    uint64_t mask = 0;
    int32_t list[kMaxChannels];
    int n = event_channel_list(r, "copyChn", "copyCnt", list);
    for (int i = 0; i < n; ++i)
        if (valid_output(list[i]) && list[i] != id)
            mask |= 1ULL << list[i];
    if (mask) {
        AlarmOutRecord recs[kAlarmOutMax];
        // The whole array is read and written back with the mask as selection. Only three fields
        // are replaced, so each target keeps its own name.
        read_alarm_outs(SQLITE_FILE_NAME, recs, nullptr);
        for (int to = 0; to < kAlarmOutMax; ++to) {
            if (!(mask & (1ULL << to)))
                continue;
            recs[to].type = rec.type;
            recs[to].enable = rec.enable;
            recs[to].duration_time = rec.duration_time;
        }
        write_alarm_outs(SQLITE_FILE_NAME, recs, kAlarmOutMax, mask);
        // The stored schedule of this output, whether or not this request wrote it.
        auto sched = std::make_unique<WeekSchedule>();
        memset(sched.get(), 0, sizeof *sched);
        // When the source's schedule cannot be read, nothing is copied and the targets keep
        // theirs, instead of receiving the empty one prepared above.
        if (read_event_schedule(SQLITE_FILE_NAME, kAlarmOutSche, id, sched.get()) >= 0)
            copy_event_schedules(SQLITE_FILE_NAME, kAlarmOutSche, sched.get(), mask);
        // One notice for each target; the source had its own before the copy.
        for (int to = 0; to < kAlarmOutMax; ++to)
            if (mask & (1ULL << to))
                nvr_notify_channel(kReqAlarmOutChanged, to);
    }
    log_outputs(id, mask | (1ULL << id));
    cgi_writeback_webserver(0, "OK");
}

void on_set_nvr_alarm_output_enable(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    AlarmOutEnable e;
    e.id = nvr_int(req.get(), "id");
    e.enable = nvr_int(req.get(), "enable");
    // Only an output the device has; the log names it as id + 1.
    if (e.id < 0 || e.id >= alarm_out_count())
        return;
    // The handler writes no record of its own: the id and the new state go out with this notice.
    nvr_notify(kReqAlarmOutEnable, &e, sizeof e);
    nvr_log(kAlarmLogSub, kAlarmLogOutputs, e.id + 1);
    cgi_writeback_webserver(0, "OK");
}

void on_get_camera_alarm_output(char *request)
{
    int32_t chn = -1;
    if (!event_parse_channel_request(request, "chnid", &chn, EventRefusal::Json))
        return;
    // The callback takes the channel from here, not from the answer. It is set before the question
    // goes out, so that the callback cannot see an old channel.
    g_asked_channel = chn;
    // No answer is written here: on_get_camera_alarm_output_cb builds it when the camera's state
    // arrives.
    nvr_ask(kReqCamAlarmOutRead, &chn, sizeof chn, kNvrFormJson);
}

void on_get_camera_alarm_output_cb(const NvrAnswer &answer)
{
    const int32_t chn = g_asked_channel;
    // -1 means that no question was asked, and the channel is about to select names and schedules.
    // Both ways out of this callback mark it as done.
    if (!event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        cgi_set_callback_done(1);
        return;
    }
    CamAlarmOutState st;
    // The length needs no test here: the answer table in alarm_cmds.cpp demands at least one whole
    // CamAlarmOutState before this callback is called.
    memcpy(&st, answer.data, sizeof st);
    json_object *alarms = json_object_new_array();
    // Both outputs, whatever count the camera reports.
    for (int i = 0; i < kCamAlarmOuts; ++i) {
        AlarmChnOutNameRecord name;
        memset(&name, 0, sizeof name);
        // The answer joins two sources: type and status come from the camera, name, delay and
        // schedule from the store.
        read_alarm_chnOut_event_name(SQLITE_FILE_NAME, &name, chn, i);
        json_object *a = json_object_new_object();
        event_add_int(a, "alarmType", st.type[i]);
        event_add_int(a, "alarmStatus", st.status[i]);
        event_add_text(a, "alarmName", name.name, sizeof name.name);
        event_add_int(a, "delayTime", name.delay_time);
        json_object_object_add(a, "effective", event_schedule_json(alarm_chnout_sche_table(i), chn));
        json_object_array_add(alarms, a);
    }
    json_object *o = json_object_new_object();
    event_add_int(o, "chnid", chn);
    // The camera's own count is passed on unchanged, so it can differ from the array: a camera
    // reporting 1 still gets two elements.
    event_add_int(o, "alarmCnt", st.alarm_cnt);
    json_object_object_add(o, "alarm", alarms);
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

void on_set_camera_alarm_output(char *request)
{
    int32_t chn = -1, n = 0;
    JsonPtr req = event_parse_channel_request(request, "chnid", &chn, EventRefusal::Json);
    if (!req)
        return;
    json_object *r = req.get();
    if (event_json_int(r, "alarmCnt", &n) < 0) {
        cgi_error_to_webserver(1);
        return;
    }
    // Bounds both loops below. The count as sent, n, still goes into the summary.
    const int outputs = clamp_outputs(n);
    // The channel itself is taken out because it is written directly, and put back for the
    // notices. For channel 3 and copy flags 0x0A, copy is 0x02 and sum.mask is 0x0A again.
    const uint64_t copy = get_copy_flag_by_json(r, "copyChn", "copyCnt") & ~(1ULL << chn);

    json_object *dialog = json_member(r, "dialog");
    for (int i = 0; i < outputs && dialog; ++i) {
        json_object *form = json_array_at(dialog, static_cast<size_t>(i));
        int32_t index = -1;
        if (!form || !json_object_is_type(form, json_type_object) || event_json_int(form, "alarmId", &index) < 0)
            continue;
        // The form's "alarmId" selects the output here, not its position in the array; in the
        // "alarm" array further down the position does.
        const char *table = alarm_chnout_sche_table(index);
        if (!table)
            continue;
        auto sched = std::make_unique<WeekSchedule>();
        memset(sched.get(), 0, sizeof *sched);
        // Without a usable schedule this form is skipped before any write, so the stored schedules
        // of this channel and of the copy targets stay.
        if (get_schedule_by_json(form, "effective", sched.get()) != 0)
            continue;
        write_event_schedule(SQLITE_FILE_NAME, table, chn, sched.get());
        if (copy)
            copy_event_schedules(SQLITE_FILE_NAME, table, sched.get(), copy);
    }

    CamAlarmOutSummary sum;
    // With fewer outputs than entries, the remaining entries go to the daemon as zeros.
    memset(&sum, 0, sizeof sum);
    json_object *alarms = json_member(r, "alarm");
    for (int i = 0; i < outputs; ++i) {
        json_object *a = json_array_at(alarms, static_cast<size_t>(i));
        // Index and type are set before the test for a missing element, so each output within the
        // count has its entry in the summary.
        sum.entry[i].index = i;
        sum.entry[i].type = nvr_int(a, "alarmType");
        if (!a || !json_object_is_type(a, json_type_object))
            continue; // a missing element names nothing: the stored name and delay stay
        AlarmChnOutNameRecord name;
        memset(&name, 0, sizeof name);
        name.chnid = chn;
        name.alarm_id = i;
        name.delay_time = nvr_int(a, "delayTime");
        event_json_text(a, "alarmName", name.name, sizeof name.name);
        write_alarm_chnOut_event_name(SQLITE_FILE_NAME, &name, chn, i);
        if (copy) {
            AlarmChnOutNameRecord all[kMaxChannels];
            // The names of all channels for output i are read, and only the delay is replaced in
            // the selected ones: a copy does not carry the name to other cameras.
            read_alarm_chnOut_event_names(SQLITE_FILE_NAME, all, i);
            for (int c = 0; c < kMaxChannels; ++c)
                if (copy & (1ULL << c))
                    all[c].delay_time = name.delay_time;
            write_alarm_chnOut_event_names(SQLITE_FILE_NAME, all, i, copy);
        }
    }
    sum.alarm_cnt = n;
    // Source and targets together, used for both notices, so the summary and the change notice
    // speak of the same channels.
    sum.mask = copy | (1ULL << chn);
    nvr_notify(kReqCamAlarmOutSummary, &sum, sizeof sum);
    nvr_notify_mask(kReqCamAlarmOutsChanged, sum.mask);
    cgi_writeback_webserver(0, "OK");
}

void on_get_all_alarmout_names(char *)
{
    AlarmOutRecord recs[kAlarmOutMax];
    int count = 0;
    read_alarm_outs(SQLITE_FILE_NAME, recs, &count);
    json_object *nvr = json_object_new_array();
    for (int i = 0; i < count; ++i)
        json_object_array_add(nvr, text_json(recs[i].name, sizeof recs[i].name));
    json_object *camera = json_object_new_array();
    // camera[c][j] is output j of channel c. Every pair gets an entry, so a missing name cannot
    // shift the ones after it.
    for (int c = 0; c < kMaxChannels; ++c) {
        json_object *names = json_object_new_array();
        for (int j = 0; j < kCamAlarmOuts; ++j) {
            AlarmChnOutNameRecord n;
            // A fresh, cleared record for each output, so one without a stored name gives an empty
            // text.
            memset(&n, 0, sizeof n);
            read_alarm_chnOut_event_name(SQLITE_FILE_NAME, &n, c, j);
            json_object_array_add(names, text_json(n.name, sizeof n.name));
        }
        json_object_array_add(camera, names);
    }
    json_object *o = json_object_new_object();
    json_object_object_add(o, "nvr", nvr);
    json_object_object_add(o, "camera", camera);
    nvr_answer_json(o);
}

void on_set_camera_alarm_state(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    CamAlarmStateRequest s;
    s.chnid = nvr_int(req.get(), "chnid");
    s.alarm_id = nvr_int(req.get(), "alarmId");
    s.state = nvr_int(req.get(), "state");
    // Checked here because the struct goes to the daemon as it is. Both numbers count from 0, so
    // with two outputs "alarmId" may be 0 or 1.
    if (s.chnid < 0 || s.chnid >= kMaxChannels || s.alarm_id < 0 || s.alarm_id >= kCamAlarmOuts) {
        cgi_error_to_webserver(0);
        return;
    }
    // Nothing is stored by this handler: names, delays and schedules stay as they are, and only
    // the notice carries the state.
    nvr_notify(kReqCamAlarmState, &s, sizeof s);
    cgi_writeback_webserver(0, "OK");
}
