// The recorder's own alarm inputs: the list, the basic form with its schedule, names, the action
// form with its copy to other inputs, and the names of every input. Records are stored before
// the daemon is told which inputs changed.
#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/event_store.h"
#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "modules/alarm/alarm_handlers.h"
#include "core/records/alarm_store.h"
#include "core/records/alarm_wire.h"
#include "modules/module.h"
#include "platform/zudb.h"

namespace {

// One row per JSON key of an input. event_emit answers /6026 from these rows, event_apply takes
// the dialog of /6027 through them, and event_copy_actions copies by them; the subset lists below
// pick the rows for each use by key, so a key renamed here must be renamed there too. Rows with an
// offset point straight into AlarmInRecord, so the record passed along with this table must be of
// that type.
const EventKey kAlarmInKeys[] = {
    event_key("alarmId", EventKeyKind::Channel),
    event_text("name", offsetof(AlarmInRecord, name), sizeof(AlarmInRecord::name)),
    event_int("alarmType", offsetof(AlarmInRecord, type)),
    event_int("enable", offsetof(AlarmInRecord, enable)),
    event_int("triAlarms", offsetof(AlarmInRecord, tri_alarms)),
    event_int("interval", offsetof(AlarmInRecord, interval)),
    event_int("email_interval", offsetof(AlarmInRecord, email_interval)),
    event_int("email_pic_enable", offsetof(AlarmInRecord, email_pic_enable)),
    event_text("tri_channels_pic", offsetof(AlarmInRecord, tri_channels_pic), sizeof(AlarmInRecord::tri_channels_pic)),
    event_int("ptz_interval", offsetof(AlarmInRecord, ptz_interval)),
    event_int("alarmout_interval", offsetof(AlarmInRecord, alarmout_interval)),
    event_key("triChannels", EventKeyKind::TriChannels, offsetof(AlarmInRecord, tri_channels),
              offsetof(AlarmInRecord, tri_channels_bits)),
    event_text("triSnapshot", offsetof(AlarmInRecord, tri_snapshot), sizeof(AlarmInRecord::tri_snapshot)),
    event_sched("effective", kSlotEffective),
    event_sched("audible", kSlotAudible),
    event_sched("email", kSlotEmail),
    event_sched("ptz", kSlotPtz),
    event_key("triChnAlarms", EventKeyKind::AlarmPair, offsetof(AlarmInRecord, tri_chn_alarms)),
    event_sched("white", kSlotWhiteSche),
    event_key("whiteInfo", EventKeyKind::WhiteInfo),
    event_int("white_interval", offsetof(AlarmInRecord, white_interval)),
    event_int("audioId", offsetof(AlarmInRecord, audio_id)),
    event_key("audioIdMask", EventKeyKind::AudioMask),
    event_key("ptzParams", EventKeyKind::Ptz),
    event_sched("httpSche", kSlotHttpSche),
    event_key("httpParams", EventKeyKind::HttpParams),
    event_int("http_notification_interval", offsetof(AlarmInRecord, http_notification_interval)),
};
// The keys /6026 answers. "httpSche", "httpParams" and "http_notification_interval" can be set
// through the dialog but are not in this answer.
const char *const kAnswerKeys[] = {
    "alarmId", "name", "alarmType", "enable", "triAlarms", "interval", "email_interval", "email_pic_enable",
    "tri_channels_pic", "ptz_interval", "alarmout_interval", "triChannels", "triSnapshot", "effective",
    "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo", "white_interval", "audioId", "audioIdMask",
    "ptzParams",
};
// The keys /6027 accepts inside "dialog". "name" and "alarmType" are read from the request itself
// instead, and "enable" is not accepted here: the handler sets it when "interval" is sent.
const char *const kDialogKeys[] = {
    "effective", "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo", "httpSche", "httpParams",
    "triAlarms", "audioId", "email_pic_enable", "tri_channels_pic", "ptz_interval", "alarmout_interval",
    "white_interval", "http_notification_interval", "triSnapshot", "interval", "email_interval", "triChannels",
    "ptzParams",
};
// The half of a copy that has no offset in AlarmInRecord: schedules and the PTZ, white and HTTP
// parameters. copy_input_settings does the other half, the plain record fields, so a new action
// setting belongs in one of the two.
const char *const kCopiedKeys[] = {
    "effective", "audible", "email", "ptz", "ptzParams", "white", "whiteInfo", "httpSche", "httpParams",
};

// Has to hold before an id from a request is used as an array index or as a shift count in a mask.
// The ids run from 0, so kAlarmInMax itself is already refused.
bool valid_input(int32_t id) { return id >= 0 && id < kAlarmInMax; }

// Tells the table-driven event functions which input and which tables they work on. The id goes in
// unchecked, so callers test it with valid_input first.
EventPlace input_place(int32_t id) { return {id, 0, kAlarmInTables, kPtzEventAlarmIn}; }

// The stored record of one input, the starting point for every change that must keep the fields a
// request does not mention.
AlarmInRecord input_of(int32_t id)
{
    // The result of the read is not looked at: zeroing first means that whatever the read does not
    // fill is zero and not stack content.
    AlarmInRecord rec;
    memset(&rec, 0, sizeof rec);
    read_alarm_in(SQLITE_FILE_NAME, &rec, id);
    // Set after the read, so the record carries the requested id whatever the read left in that
    // field.
    rec.id = id;
    return rec;
}

// For handlers that change exactly one input. /6027 can change several and sends one mask instead.
void notify_input(int32_t id) { nvr_notify_channel(kReqAlarmInChanged, id); }

// Takes the number as the log shows it, counted from 1: callers pass id + 1, so input 0 is logged
// as 1.
void log_input(int32_t chn_no)
{
    nvr_log(kAlarmLogSub, kAlarmLogInputs, chn_no);
}

// "id", "enable", "name", "type", "triChannels", "triAlarms" of a record.
json_object *basic_json(const AlarmInRecord &rec)
{
    // The new object belongs to the caller until it is added to an array or a parent object, which
    // then owns it.
    json_object *o = json_object_new_object();
    event_add_int(o, "id", rec.id);
    event_add_int(o, "enable", rec.enable);
    event_add_text(o, "name", rec.name, sizeof rec.name);
    event_add_int(o, "type", rec.type);
    event_add_text(o, "triChannels", rec.tri_channels, sizeof rec.tri_channels);
    event_add_int(o, "triAlarms", rec.tri_alarms);
    return o;
}

// The "alarm" object of the basic form, validated: "id" 0..15, "enable" 0..2, "type" 0 or 1,
// "triChannels" present, "triAlarms" and "interval" not negative. Null when anything fails.
json_object *valid_basic_form(json_object *req, int32_t *id)
{
    // The result points into the tree of req and must not be used after that is released. *id is
    // written only once every check has passed, so a refused form leaves the caller's value alone.
    json_object *a = json_member(req, "alarm");
    int32_t v = -1, enable = -1, type = -1, alarms = -1, interval = -1;
    if (!a || event_json_int(a, "id", &v) < 0 || !valid_input(v))
        return nullptr;
    // 2 is a valid value besides off and on: /6027 stores the same 2 when its dialog carries
    // "interval".
    if (event_json_int(a, "enable", &enable) < 0 || enable < 0 || enable > 2)
        return nullptr;
    if (event_json_int(a, "type", &type) < 0 || (type != 0 && type != 1))
        return nullptr;
    // Only the presence of the key is tested here; apply_basic copies its text and derives the
    // channel bits.
    if (!json_member(a, "triChannels"))
        return nullptr;
    if (event_json_int(a, "triAlarms", &alarms) < 0 || alarms < 0)
        return nullptr;
    if (event_json_int(a, "interval", &interval) < 0 || interval < 0)
        return nullptr;
    *id = v;
    return a;
}

// The fields the basic form sets besides enable.
void apply_basic(json_object *a, AlarmInRecord *rec)
{
    // Cleared first so that the end of a longer old name does not stay in the field behind a
    // shorter new one.
    memset(rec->name, 0, sizeof rec->name);
    event_json_text(a, "name", rec->name, sizeof rec->name);
    rec->type = nvr_int(a, "type");
    memset(rec->tri_channels, 0, sizeof rec->tri_channels);
    json_copy_string(json_member(a, "triChannels"), rec->tri_channels, sizeof rec->tri_channels);
    // The bits are derived from the text as it was stored, after any cut to the field size, so the
    // two forms of the channel list agree. Whoever changes tri_channels has to renew the bits as
    // well.
    rec->tri_channels_bits = event_record_channel_bits(rec->tri_channels);
    rec->tri_alarms = nvr_int(a, "triAlarms");
    rec->interval = nvr_int(a, "interval");
}

// The input schedule of the basic form: start and end of 8 x 12 segments, action type 6 in all.
void basic_schedule(json_object *sched, WeekSchedule *out)
{
    // Clears the fields of each segment that the loop below does not set.
    memset(out, 0, sizeof *out);
    for (int d = 0; d < kSchedJsonDays; ++d) {
        json_object *row = json_array_at(sched, static_cast<size_t>(d));
        for (int s = 0; s < kSchedJsonSegments; ++s) {
            ScheduleSegment &seg = out->day[d].segment[s];
            // The form is sched[day][segment] = [start, end]. With "08:00" and "18:00" as the
            // first pair of the first row, day[0].segment[0] gets these as startTime and endTime.
            json_object *pair = json_array_at(row, static_cast<size_t>(s));
            json_copy_string(json_array_at(pair, 0), seg.startTime, sizeof seg.startTime);
            json_copy_string(json_array_at(pair, 1), seg.endTime, sizeof seg.endTime);
            // Set for every segment, whether or not the form gave times for it.
            seg.actionType = 6;
        }
    }
}

// What /6027 copies from the source input to another.
void copy_input_settings(const AlarmInRecord &src, AlarmInRecord *dst)
{
    // The target keeps its own id, name, tri_channels with its bits, and tri_channels_pic, as none
    // of them is assigned here. Schedules and action parameters are copied separately through
    // kCopiedKeys.
    dst->type = src.type;
    dst->enable = src.enable;
    dst->interval = src.interval;
    dst->audio_id = src.audio_id;
    dst->email_pic_enable = src.email_pic_enable;
    // Mode and interval go together: /6027 sets the mode whenever it receives an email interval.
    dst->email_interval_mode = src.email_interval_mode;
    dst->email_interval = src.email_interval;
    memcpy(dst->tri_snapshot, src.tri_snapshot, sizeof dst->tri_snapshot);
    dst->tri_alarms = src.tri_alarms;
    dst->ptz_interval = src.ptz_interval;
    dst->alarmout_interval = src.alarmout_interval;
    dst->white_interval = src.white_interval;
    dst->http_notification_interval = src.http_notification_interval;
    memcpy(dst->tri_chn_alarms, src.tri_chn_alarms, sizeof dst->tri_chn_alarms);
}

// Input 0's disarming fields. Result: whether the request carried any.
bool apply_disarming(json_object *r, DisarmingRecord *d)
{
    // A field the request leaves out keeps its value, so the caller must have read the stored
    // record into d beforehand.
    bool changed = false;
    int32_t v = 0;
    if (event_json_int(r, "linkageAction", &v) == 0) {
        d->linkage_action = v;
        changed = true;
    }
    if (event_json_int(r, "disarmActionMask", &v) == 0) {
        d->disarm_action_mask = v;
        changed = true;
    }
    return changed;
}

// The input id given as the whole request text; 0 for a text that is not a number.
bool input_from_text(const char *text, int32_t *id)
{
    if (!text)
        return false;
    char *end = nullptr;
    // strtol stops at the first character that does not fit: "12" gives 12, "3x" gives 3 and "abc"
    // gives 0, which is input 0.
    long v = strtol(text, &end, 10);
    // Compared as long, before the cast, so a huge number cannot wrap into the valid range. A text
    // beyond the range of long yields its limit and is refused here too.
    if (v < 0 || v >= kAlarmInMax)
        return false;
    *id = static_cast<int32_t>(v);
    return true;
}

} // namespace

void on_get_nvr_alarm_inputs(char *)
{
    AlarmInRecord recs[kAlarmInMax];
    // Starts at 0 so that a read which reports no count gives an empty array. Only the first count
    // records are used, which is why recs needs no clearing.
    int count = 0;
    read_alarm_ins(SQLITE_FILE_NAME, recs, &count);
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i)
        json_object_array_add(list, basic_json(recs[i]));
    nvr_answer_json(list);
}

void on_get_nvr_alarm_input_schedule(char *request)
{
    // An empty request ends without an answer from this handler, while a number out of range gets
    // the error below.
    if (!request || !request[0])
        return;
    int32_t id = 0;
    if (!input_from_text(request, &id)) {
        cgi_error_to_webserver(1);
        return;
    }
    const AlarmInRecord rec = input_of(id);
    json_object *alarm = basic_json(rec);
    // These two fields are in the single answer only; the list of /6060 is built from basic_json
    // alone.
    event_add_int(alarm, "interval", rec.interval);
    event_add_text(alarm, "triSnapshot", rec.tri_snapshot, sizeof rec.tri_snapshot);
    json_object *o = json_object_new_object();
    // From here on o owns alarm, so only o is handed on.
    json_object_object_add(o, "alarm", alarm);
    json_object_object_add(o, "schedule", event_schedule_json(kAlarmInSche, id));
    nvr_answer_json(o);
}

void on_set_nvr_alarm_input_schedule(char *request)
{
    // req owns the parsed tree and a below points into it, so req has to live until the schedule
    // has been read as well.
    JsonPtr req = json_parse_text(request);
    int32_t id = -1;
    json_object *a = req ? valid_basic_form(req.get(), &id) : nullptr;
    if (!a)
        return;
    // The basic form replaces the whole record: every action setting not in it is cleared.
    AlarmInRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.id = id;
    // apply_basic leaves "enable" out because /6064 must not store it, so this handler sets it
    // itself.
    rec.enable = nvr_int(a, "enable");
    apply_basic(a, &rec);
    write_alarm_in(SQLITE_FILE_NAME, &rec, id);
    auto sched = std::make_unique<WeekSchedule>();
    basic_schedule(json_member(req.get(), "schedule"), sched.get());
    // Written under the same id as the record, and before the notice, so that the notice stands
    // for both.
    write_event_schedule(SQLITE_FILE_NAME, kAlarmInSche, id, sched.get());
    notify_input(id);
    // This form's log entry names no user, address or channel.
    OperationLogRecord log;
    memset(&log, 0, sizeof log);
    log.mainType = kLogMainOperation;
    log.subType = kAlarmLogSub;
    log.parameter = kAlarmLogInputs;
    nvr_log_record(&log);
    // The answer comes after all writes: the response door commits them first, and a store failure
    // then goes out as a 503 in place of this OK.
    cgi_writeback_webserver(0, "OK");
}

void on_set_alarm_input_name(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *a = req ? json_member(req.get(), "alarm") : nullptr;
    int32_t id = -1;
    // Without an input named there is no record to change (input 0 is not a default).
    if (!a || event_json_int(a, "camId", &id) < 0 || !valid_input(id))
        return;
    // Read first because this form carries only name, type and enable; the action settings of the
    // record have to survive the write.
    AlarmInRecord rec = input_of(id);
    memset(rec.name, 0, sizeof rec.name);
    event_json_text(a, "name", rec.name, sizeof rec.name);
    rec.type = nvr_int(a, "type");
    rec.enable = nvr_int(a, "enable");
    write_alarm_in(SQLITE_FILE_NAME, &rec, id);
    notify_input(id);
    log_input(id + 1);
    cgi_writeback_webserver(0, "OK");
}

void on_set_nvr_alarm_input_basic(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t id = -1;
    json_object *a = req ? valid_basic_form(req.get(), &id) : nullptr;
    if (!a)
        return;
    // Unlike /6062, which starts from an empty record, this form changes the stored one, so
    // actions it does not mention stay as they are. It writes no schedule either.
    AlarmInRecord rec = input_of(id);
    apply_basic(a, &rec); // "enable" is checked but not stored
    write_alarm_in(SQLITE_FILE_NAME, &rec, id);
    notify_input(id);
    log_input(id + 1);
    cgi_writeback_webserver(0, "OK");
}

void on_get_nvr_alarm_input(char *request)
{
    int32_t id = -1;
    JsonPtr req = json_parse_text(request);
    // Text that does not parse, a missing "alarmId" and an id out of range all get the same error,
    // before the store is read.
    if (!req || event_json_int(req.get(), "alarmId", &id) < 0 || !valid_input(id)) {
        cgi_error_to_webserver(1);
        return;
    }
    const AlarmInRecord rec = input_of(id);
    json_object *o = json_object_new_object();
    // Rows with an offset describe fields of rec. Schedules and action parameters have none, and
    // for those the place gives the input and its tables.
    event_emit(o, EVENT_KEYS(kAlarmInKeys), EVENT_SUBSET(kAnswerKeys), input_place(id), &rec);
    nvr_answer_json(o);
}

void on_set_nvr_alarm_input(char *request)
{
    int32_t id = -1;
    JsonPtr req = json_parse_text(request);
    if (!req || event_json_int(req.get(), "alarmId", &id) < 0 || !valid_input(id)) {
        cgi_error_to_webserver(1);
        return;
    }
    json_object *r = req.get();
    // Every key of this request is optional, so the stored record is the base and changed collects
    // whether anything has to be written back.
    AlarmInRecord rec = input_of(id);
    bool changed = false;
    int32_t type = 0;
    if (event_json_int(r, "alarmType", &type) == 0) {
        rec.type = type;
        changed = true;
    }
    if (json_member(r, "name")) {
        memset(rec.name, 0, sizeof rec.name);
        event_json_text(r, "name", rec.name, sizeof rec.name);
        changed = true;
    }
    // Only input 0 has the disarming record; for other inputs these keys are not looked at.
    if (id == 0) {
        DisarmingRecord d;
        memset(&d, 0, sizeof d);
        read_disarming(SQLITE_FILE_NAME, &d);
        // The call stands left of || on purpose: with changed first, a request that also carries a
        // name would short-circuit and its disarming fields would be dropped.
        changed = apply_disarming(r, &d) || changed;
        if (changed)
            write_disarming(SQLITE_FILE_NAME, &d);
    }
    if (json_object *dialog = json_member(r, "dialog")) {
        // Fields go into rec, which is written further down. The place goes along for the keys
        // that have no field in the record.
        if (event_apply(dialog, EVENT_KEYS(kAlarmInKeys), EVENT_SUBSET(kDialogKeys), input_place(id), &rec) > 0)
            changed = true;
        // The presence of the key decides, not its value. "enable" is not in kDialogKeys, so
        // event_apply has not set it, and the same holds for the email interval mode below.
        if (json_member(dialog, "interval"))
            rec.enable = 2;
        if (json_member(dialog, "email_interval"))
            rec.email_interval_mode = 2;
    }
    if (changed)
        write_alarm_in(SQLITE_FILE_NAME, &rec, id);

    // Bit n stands for input n. A copy from input 0 to 2 and 5 gives 0x24, and the notice at the
    // end adds the source: 0x25.
    uint64_t mask = 0;
    int32_t list[kMaxChannels];
    int n = event_channel_list(r, "copyChn", "copyCnt", list);
    if (n > 0) {
        AlarmInRecord recs[kAlarmInMax];
        // The current records of all inputs are needed because each target keeps part of its own,
        // such as its name, and write_alarm_ins takes the whole array.
        read_alarm_ins(SQLITE_FILE_NAME, recs, nullptr);
        for (int i = 0; i < n; ++i) {
            int32_t to = list[i];
            // The list may name channels beyond the inputs, or the source itself; both are
            // skipped. An id listed twice copies the same values and sets the same bit again.
            if (!valid_input(to) || to == id)
                continue;
            // rec already holds the changes of this request, so the targets get the new settings.
            copy_input_settings(rec, &recs[to]);
            mask |= 1ULL << to;
        }
        if (mask) {
            write_alarm_ins(SQLITE_FILE_NAME, recs, kAlarmInMax, mask);
            // Has to follow event_apply above, so that the source's actions include what this
            // request changed.
            event_copy_actions(EVENT_KEYS(kAlarmInKeys), EVENT_SUBSET(kCopiedKeys), input_place(id), mask);
        }
    }
    // The source's bit is set even when nothing was changed or copied, so the mask is never zero.
    nvr_notify_mask(kReqAlarmInsChanged, mask | (1ULL << id));
    cgi_writeback_webserver(0, "OK");
}

void on_get_all_alarmin_names(char *)
{
    AlarmInRecord recs[kAlarmInMax];
    int count = 0;
    read_alarm_ins(SQLITE_FILE_NAME, recs, &count);
    json_object *nvr = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        // strnlen stops at the field size, so a name that fills the field without a terminator is
        // not read past its end.
        json_object_array_add(nvr, json_object_new_string_len(recs[i].name, static_cast<int>(strnlen(recs[i].name, sizeof recs[i].name))));
    }
    json_object *camera = json_object_new_array();
    // The position is the meaning: camera[c][j] is input j of channel c. Every slot gets an entry,
    // even for a name that is empty.
    for (int c = 0; c < kMaxChannels; ++c) {
        json_object *names = json_object_new_array();
        for (int j = 0; j < kCamAlarmIns; ++j) {
            AlarmChnInNameRecord n;
            // Cleared in each round, so that an input without a stored name gives an empty text.
            memset(&n, 0, sizeof n);
            read_alarm_chnIn_event_name(SQLITE_FILE_NAME, &n, c, j);
            // json_object_new_string needs a terminated text; the bounded copy provides the
            // terminator when the field has none.
            std::string s(n.name, strnlen(n.name, sizeof n.name));
            json_object_array_add(names, json_object_new_string(s.c_str()));
        }
        json_object_array_add(camera, names);
    }
    json_object *o = json_object_new_object();
    json_object_object_add(o, "nvr", nvr);
    json_object_object_add(o, "camera", camera);
    nvr_answer_json(o);
}
