// The alarm inputs of the cameras: their live state from the camera (through the daemon), their
// names, and the actions an alarm on each of the four inputs of a channel triggers, with the copy
// of those actions to the same input of other channels.
#include <json-c/json.h>

#include <cstring>
#include <string>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/alarm/alarm_handlers.h"
#include "core/records/alarm_store.h"
#include "core/records/alarm_wire.h"
#include "modules/module.h"
#include "platform/zudb.h"

namespace {

// Ties each JSON key to where its value lives: a schedule key names a slot in the place's table
// list, while keys with an offset point into AlarmChnInEvent. Offsets come from offsetof, so they
// follow the record's layout. A key used in one of the lists below needs its row here.
const EventKey kChnInKeys[] = {
    event_sched("effective", kSlotEffective),
    event_sched("audible", kSlotAudible),
    event_int("interval", offsetof(AlarmChnInEvent, interval)),
    event_int("audioId", offsetof(AlarmChnInEvent, audio_id)),
    event_key("audioIdMask", EventKeyKind::AudioMask),
    event_sched("email", kSlotEmail),
    event_int("email_interval", offsetof(AlarmChnInEvent, email_interval)),
    event_int("email_pic_enable", offsetof(AlarmChnInEvent, email_pic_enable)),
    event_text("tri_channels_pic", offsetof(AlarmChnInEvent, tri_channels_pic),
               sizeof(AlarmChnInEvent::tri_channels_pic)),
    event_sched("ptz", kSlotPtz),
    event_int("ptz_interval", offsetof(AlarmChnInEvent, ptz_interval)),
    event_key("ptzParams", EventKeyKind::Ptz),
    event_int("alarmout_interval", offsetof(AlarmChnInEvent, alarmout_interval)),
    event_int("triAlarms", offsetof(AlarmChnInEvent, tri_alarms)),
    event_key("triChannels", EventKeyKind::TriChannels, offsetof(AlarmChnInEvent, tri_channels),
              offsetof(AlarmChnInEvent, tri_channels_bits)),
    event_key("triChnAlarms", EventKeyKind::AlarmPair, offsetof(AlarmChnInEvent, tri_chn_alarms)),
    event_sched("white", kSlotWhiteSche),
    event_key("whiteInfo", EventKeyKind::WhiteInfo),
    event_int("white_interval", offsetof(AlarmChnInEvent, white_interval)),
    event_int("http_notification_interval", offsetof(AlarmChnInEvent, http_notification_interval)),
    event_sched("httpSche", kSlotHttpSche),
    event_key("httpParams", EventKeyKind::HttpParams),
};
// Every key above, in answer order.
const char *const kAnswerKeys[] = {
    "effective", "audible", "interval", "audioId", "audioIdMask", "email", "email_interval", "email_pic_enable",
    "tri_channels_pic", "ptz", "ptz_interval", "ptzParams", "alarmout_interval", "triAlarms", "triChannels",
    "triChnAlarms", "white", "whiteInfo", "white_interval", "http_notification_interval", "httpSche", "httpParams",
};
// The keys accepted when saving. They are those of kAnswerKeys except audioIdMask, which is
// reported but not taken from the form.
const char *const kDialogKeys[] = {
    "effective", "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo", "httpSche", "httpParams",
    "triAlarms", "audioId", "email_pic_enable", "tri_channels_pic", "ptz_interval", "alarmout_interval",
    "white_interval", "http_notification_interval", "interval", "email_interval", "triChannels", "ptzParams",
};
// The keys whose rows give no record offset, so copying the record alone would miss their values.
// The remaining dialog keys live in AlarmChnInEvent and travel with copy_alarm_chnIn_events.
const char *const kCopiedKeys[] = {
    "effective", "audible", "email", "ptz", "ptzParams", "white", "whiteInfo", "httpSche", "httpParams",
};

// The channel /6024 asked for: the answer is shown for it (the daemon's channel field is not
// trusted to index anything).
int32_t g_asked_channel = -1;

EventPlace input_place(int32_t chn, int32_t index)
{
    return {chn, index, alarm_chnin_tables(index), converse_chn_alarmid_to_event_in(index)};
}

// The number comes from a request or from the daemon, and it limits loops over arrays of four: 7
// becomes 4, -1 becomes 0.
int clamp_inputs(int32_t n) { return n < 0 ? 0 : (n > kCamAlarmIns ? kCamAlarmIns : n); }

// Applies one element of "dialog" to the input it names and copies the result to the same input
// of the channels in `copy`.
void apply_dialog(json_object *form, int32_t chn, uint64_t copy)
{
    // alarmId chooses the input, not the element's position, so a dialog may list inputs in any
    // order. An element that is absent, is not an object or has an id outside 0..3 is skipped
    // without an error.
    int32_t index = -1;
    if (!form || !json_object_is_type(form, json_type_object) || event_json_int(form, "alarmId", &index) < 0 ||
        index < 0 || index >= kCamAlarmIns)
        return;
    // Starts from the stored record, so fields that the form leaves alone keep their values when
    // the whole record is written back. The zeroing covers an input with nothing stored.
    AlarmChnInEvent rec;
    memset(&rec, 0, sizeof rec);
    read_alarm_chnIn_event(SQLITE_FILE_NAME, &rec, chn, index);
    rec.chnid = chn;
    const EventPlace place = input_place(chn, index);
    // The record is written back only when event_apply reports a positive result.
    if (event_apply(form, EVENT_KEYS(kChnInKeys), EVENT_SUBSET(kDialogKeys), place, &rec) > 0) {
        // Set only when the key is present; otherwise the mode loaded from the database stays.
        if (json_member(form, "interval"))
            rec.enable = 2; // the interval mode
        write_alarm_chnIn_event(SQLITE_FILE_NAME, &rec, chn, index);
    }
    // Runs after the form is applied so the copies carry the new settings, and also when the form
    // changed nothing. Both calls are needed: the first copies the schedules and parameter tables,
    // the second the record itself.
    if (copy) {
        event_copy_actions(EVENT_KEYS(kChnInKeys), EVENT_SUBSET(kCopiedKeys), place, copy);
        copy_alarm_chnIn_events(SQLITE_FILE_NAME, &rec, index, copy);
    }
}

} // namespace

void on_get_camera_alarm_input(char *request)
{
    int32_t chn = -1;
    if (!event_parse_channel_request(request, "chnid", &chn, EventRefusal::Json))
        return;
    g_asked_channel = chn;
    CamAlarmInState ask;
    memset(&ask, 0, sizeof ask);
    ask.chnid = chn;
    ask.alarm_cnt = kCamAlarmIns;
    nvr_ask(kReqCamAlarmInRead, &ask, sizeof ask, kNvrFormJson);
}

void on_get_camera_alarm_input_cb(const NvrAnswer &answer)
{
    const int32_t chn = g_asked_channel;
    if (!event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        cgi_set_callback_done(1);
        return;
    }
    CamAlarmInState st;
    memcpy(&st, answer.data, sizeof st);
    json_object *alarms = json_object_new_array();
    for (int i = 0; i < clamp_inputs(st.alarm_cnt); ++i) {
        json_object *a = json_object_new_object();
        event_add_int(a, "alarmEnable", st.enable[i]);
        event_add_int(a, "alarmType", st.type[i]);
        event_add_int(a, "alarmStatus", st.status[i]);
        AlarmChnInNameRecord name;
        memset(&name, 0, sizeof name);
        read_alarm_chnIn_event_name(SQLITE_FILE_NAME, &name, chn, i);
        event_add_text(a, "alarmName", name.name, sizeof name.name);
        AlarmChnInEvent rec;
        memset(&rec, 0, sizeof rec);
        read_alarm_chnIn_event(SQLITE_FILE_NAME, &rec, chn, i);
        event_emit(a, EVENT_KEYS(kChnInKeys), EVENT_SUBSET(kAnswerKeys), input_place(chn, i), &rec);
        json_object_array_add(alarms, a);
    }
    json_object *o = json_object_new_object();
    event_add_int(o, "chnid", chn);
    event_add_int(o, "alarmCnt", st.alarm_cnt);
    json_object_object_add(o, "alarm", alarms);
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

void on_set_camera_alarm_input(char *request)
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
    const int inputs = clamp_inputs(n);
    // Copying onto the own channel would copy a record onto itself.
    const uint64_t copy = get_copy_flag_by_json(r, "copyChn", "copyCnt") & ~(1ULL << chn);

    json_object *dialog = json_member(r, "dialog");
    for (int i = 0; i < inputs && dialog; ++i)
        apply_dialog(json_array_at(dialog, static_cast<size_t>(i)), chn, copy);

    CamAlarmInSummary sum;
    memset(&sum, 0, sizeof sum);
    json_object *alarms = json_member(r, "alarm");
    for (int i = 0; i < inputs; ++i) {
        json_object *a = json_array_at(alarms, static_cast<size_t>(i));
        sum.entry[i].index = i;
        sum.entry[i].enable = nvr_int(a, "alarmEnable");
        sum.entry[i].type = nvr_int(a, "alarmType");
        // A missing element names nothing: the stored name stays.
        if (!a || !json_object_is_type(a, json_type_object))
            continue;
        AlarmChnInNameRecord name;
        memset(&name, 0, sizeof name);
        name.chnid = chn;
        name.alarm_id = i;
        event_json_text(a, "alarmName", name.name, sizeof name.name);
        write_alarm_chnIn_event_name(SQLITE_FILE_NAME, &name, chn, i);
    }
    sum.alarm_cnt = n;
    sum.mask = copy | (1ULL << chn);
    nvr_notify(kReqCamAlarmInSummary, &sum, sizeof sum);
    nvr_notify_mask(kReqCamAlarmInsChanged, sum.mask);
    cgi_writeback_webserver(0, "OK");
}
