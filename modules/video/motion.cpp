// Motion detection of one channel: its settings, linked actions and schedules, the copy of a
// channel's whole configuration to other channels, the camera-side requests, and the live motion
// map. Settings are stored first, then the daemon is told; nothing is written from a request
// that failed its checks.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"
#include "modules/video/video_store.h"

namespace {

constexpr int32_t kLogSubSettings = 204;
constexpr int32_t kLogParamMotion = 909;

// The kSlot constants in kMotionKeys select entries of this array, so its order must follow
// theirs; swapping two entries would store one action's schedule in another's table. kMotionSche
// is not a slot and is written by table name instead.
const char *const kMotionTables[kEventSlots] = {
    kMotionEffectiveSche, kMotionAudibleSche, kMotionEmailSche, kMotionPtzSche,
    kMotionWhiteSche,     kMotionWhiteParams, kMotionHttpSche,  kMotionHttpParams,
};

// One table serves reading, saving and copying: event_emit, event_apply and event_copy_actions
// each get it with a list of key names that picks the entries to use. An entry ties a JSON key to
// a record field by its offset, or to a slot of kMotionTables. The names in the lists below must
// match the spelling here exactly.
const EventKey kMotionKeys[] = {
    event_key("chnid", EventKeyKind::Channel),
    event_int("enable", offsetof(MotionRecord, enable)),
    event_int("sensitivity", offsetof(MotionRecord, sensitivity)),
    event_key("triChannels", EventKeyKind::TriChannels, offsetof(MotionRecord, tri_channels),
              offsetof(MotionRecord, tri_channels_bits)),
    event_int("triAlarms", offsetof(MotionRecord, tri_alarms)),
    event_int("interval", offsetof(MotionRecord, interval)),
    event_int("enableZU", offsetof(MotionRecord, enable_zu)),
    event_text("motionTable", offsetof(MotionRecord, motion_table), sizeof(MotionRecord::motion_table)),
    event_int("email_enable", offsetof(MotionRecord, email_enable)),
    event_int("email_interval", offsetof(MotionRecord, email_interval)),
    event_int("email_pic_enable", offsetof(MotionRecord, email_pic_enable)),
    event_text("tri_channels_pic", offsetof(MotionRecord, tri_channels_pic), sizeof(MotionRecord::tri_channels_pic)),
    event_int("ptz_interval", offsetof(MotionRecord, ptz_interval)),
    event_int("alarmout_interval", offsetof(MotionRecord, alarmout_interval)),
    event_int("http_notification_interval", offsetof(MotionRecord, http_notification_interval)),
    event_sched("effective", kSlotEffective),
    event_sched("audible", kSlotAudible),
    event_sched("email", kSlotEmail),
    event_sched("ptz", kSlotPtz),
    event_key("triChnAlarms", EventKeyKind::AlarmPair, offsetof(MotionRecord, tri_chn_alarms)),
    event_sched("white", kSlotWhiteSche),
    event_key("whiteInfo", EventKeyKind::WhiteInfo),
    event_int("white_interval", offsetof(MotionRecord, white_interval)),
    event_sched("httpSche", kSlotHttpSche),
    event_key("httpParams", EventKeyKind::HttpParams),
    event_int("audioId", offsetof(MotionRecord, audio_id)),
    event_key("audioIdMask", EventKeyKind::AudioMask),
    event_key("ptzParams", EventKeyKind::Ptz),
};

// The action command's form: everything but HTTP notification and PTZ actions.
const char *const kMotionForm[] = {
    "effective", "audible", "email", "ptz", "white", "whiteInfo", "triChnAlarms", "enable", "triAlarms",
    "interval", "audioId", "email_interval", "email_pic_enable", "ptz_interval", "alarmout_interval",
    "white_interval", "tri_channels_pic", "triChannels",
};
// The copy command's dialog: the form and the HTTP notification and PTZ actions.
const char *const kMotionDialog[] = {
    "effective", "audible", "email", "ptz", "white", "httpSche", "whiteInfo", "httpParams", "triChnAlarms",
    "enable", "triAlarms", "interval", "audioId", "email_interval", "email_pic_enable", "ptz_interval",
    "alarmout_interval", "white_interval", "http_notification_interval", "tri_channels_pic", "triChannels",
    "ptzParams",
};
// Names every key of kMotionKeys, in the same order. A key added to that table has to be added
// here as well before the read answers it.
const char *const kMotionAnswer[] = {
    "chnid", "enable", "sensitivity", "triChannels", "triAlarms", "interval", "enableZU", "motionTable",
    "email_enable", "email_interval", "email_pic_enable", "tri_channels_pic", "ptz_interval",
    "alarmout_interval", "http_notification_interval", "effective", "audible", "email", "ptz",
    "triChnAlarms", "white", "whiteInfo", "white_interval", "httpSche", "httpParams", "audioId",
    "audioIdMask", "ptzParams",
};
// What a copy to channels carries along beside the record.
const char *const kMotionCopied[] = {
    "effective", "audible", "email", "ptz", "white", "httpSche", "whiteInfo", "httpParams", "ptzParams",
};

// Gives the event helpers what they need to find a channel's data outside the motion record: the
// channel, the slot tables and the PTZ event kind.
EventPlace motion_place(int32_t chn) { return {chn, 0, kMotionTables, kPtzEventMotion}; }

void notify(int32_t code, const void *payload, int len)
{
    nvr_notify(code, payload, len);
}

void send_motion_log(int32_t chn)
{
    nvr_log(kLogSubSettings, kLogParamMotion, chn + 1);
}

// The camera's all-day detection schedule for the copy list (channel field as given).
void fill_all_day_schedule(CameraMotionSchedule *p, int32_t chn)
{
    // This also leaves count at 0 and the channel list empty. send_camera_switch sends the
    // schedule that way, while on_set_motion_copy appends its target channels after this call.
    memset(p, 0, sizeof *p);
    p->chnid = chn;
    for (int d = 0; d < 7; ++d) {
        p->day[d].day = d;
        p->day[d].enable = 1;
        // Each segment of the day gets the full span, not just the first. The end is hour 24,
        // minute 0, so the last minute of the day is included.
        for (CameraTimeSegment &s : p->day[d].seg) {
            s.start_hour = 0;
            s.start_minute = 0;
            s.end_hour = 24;
            s.end_minute = 0;
        }
    }
}

// Camera-side detection switch for one channel; when on, the camera also gets an all-day schedule.
void send_camera_switch(int32_t chn, int32_t enable_zu)
{
    CameraMotionSwitch sw;
    memset(&sw, 0, sizeof sw);
    sw.chnid = chn;
    // Only the value 1 means on. With 0, 2 or a negative number the camera is sent 0 and no
    // schedule follows.
    sw.enable = enable_zu == 1 ? 1 : 0;
    notify(kReqCameraMotionSwitch, &sw, sizeof sw);
    if (enable_zu == 1) {
        CameraMotionSchedule sched;
        fill_all_day_schedule(&sched, chn);
        notify(kReqCameraMotionSchedule, &sched, sizeof sched);
    }
}

// The stored motion record of chn; a never-written one is all zero but its channel.
MotionRecord motion_of(int32_t chn)
{
    // The handlers change their own fields in this copy and then write the whole record back.
    // Starting from the stored record is what keeps the settings that a request does not mention.
    MotionRecord rec;
    memset(&rec, 0, sizeof rec);
    read_motion(SQLITE_FILE_NAME, &rec, chn);
    // Set after the read, so that a channel without a stored record is still written back under
    // its own number rather than under 0.
    rec.chnid = chn;
    return rec;
}

// The motion settings the basic command validates: every key present, values in range.
int check_movedetect_info(json_object *req)
{
    // Reused for one test after another and then discarded; on_set_movedetect_info reads the
    // values again once the check has passed.
    int32_t v = 0;
    if (event_json_int(req, "camId", &v) < 0 || !event_valid_channel(v))
        return -1;
    // Three values are allowed, 0, 1 and 2. The numbers below only have to be non-negative, so a
    // sensitivity of 0 passes and -1 does not.
    if (event_json_int(req, "enable", &v) < 0 || v < 0 || v > 2)
        return -1;
    if (event_json_int(req, "sensitivity", &v) < 0 || v < 0)
        return -1;
    if (event_json_int(req, "triAlarms", &v) < 0 || v < 0)
        return -1;
    if (event_json_int(req, "interval", &v) < 0 || v < 0)
        return -1;
    // Tested for presence only. Their content is not looked at here.
    for (const char *key : {"triChannels", "motionTable", "enableZU"})
        if (!json_member(req, key))
            return -1;
    return 0;
}

// Returns 0 when id is present and not negative, so channel 0 passes. The -1 start makes a missing
// id differ from channel 0.
int check_motion_map_info(json_object *req)
{
    int32_t id = -1;
    return event_json_int(req, "id", &id) == 0 && id >= 0 ? 0 : -1;
}

// Applies an action form to channel "chnid" and tells the daemon; returns non-zero when the
// record was written. A form without a valid channel does nothing at all.
int save_motion_action_form(json_object *form, const EventSubset &keys)
{
    int32_t chn = -1;
    if (event_json_int(form, "chnid", &chn) < 0 || !event_valid_channel(chn))
        return 0;
    MotionRecord rec = motion_of(chn);
    int written = 0;
    if (event_apply(form, EVENT_KEYS(kMotionKeys), keys, motion_place(chn), &rec) > 0 &&
        write_motion(SQLITE_FILE_NAME, &rec) == 0)
        written = 1;
    nvr_notify_channel(kReqMotionChanged, chn);
    return written;
}

// Sets the record channels from "triChannels" (absent: none), the bits recomputed from zero.
void set_tri_channels(json_object *req, MotionRecord *rec)
{
    // Clearing first makes an absent key mean an empty list and leaves no tail of a longer old
    // one. The bits are derived from the new text, so the two fields must be changed together, as
    // they are here.
    memset(rec->tri_channels, 0, sizeof rec->tri_channels);
    json_copy_string(json_member(req, "triChannels"), rec->tri_channels, sizeof rec->tri_channels);
    rec->tri_channels_bits = event_record_channel_bits(rec->tri_channels);
}

// Stores the "schedule" of "camId" in one table and tells the daemon.
void set_schedule(const char *request, const char *table)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &chn, EventRefusal::Plain);
    if (!req)
        return;
    event_save_schedule(req.get(), "schedule", table, chn);
    nvr_notify_channel(kReqMotionChanged, chn);
    cgi_writeback_webserver(0, "OK");
}

} // namespace

void on_get_movedetect_info(char *request)
{
    int32_t chn = -1;
    if (!event_parse_channel_request(request, "chnid", &chn, EventRefusal::Json))
        return;
    const MotionRecord rec = motion_of(chn);

    json_object *o = json_object_new_object();
    // The requested channel: a never-written record carries no channel of its own.
    event_emit(o, EVENT_KEYS(kMotionKeys), EVENT_SUBSET(kMotionAnswer), motion_place(chn), &rec);
    nvr_answer_json(o);
}

void OnGetMotionSchedule(char *request) { event_answer_schedule(request, kMotionAudibleSche); }

void on_set_movedetect_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_movedetect_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    int32_t chn = nvr_int(r, "camId");

    MotionRecord rec = motion_of(chn);
    rec.enable = nvr_int(r, "enable");
    rec.sensitivity = nvr_int(r, "sensitivity");
    rec.tri_alarms = nvr_int(r, "triAlarms");
    rec.interval = nvr_int(r, "interval");
    rec.enable_zu = nvr_int(r, "enableZU");
    json_copy_string(json_member(r, "motionTable"), rec.motion_table, sizeof rec.motion_table);
    set_tri_channels(r, &rec);
    write_motion(SQLITE_FILE_NAME, &rec);

    nvr_notify_channel(kReqMotionChanged, chn);
    CameraMotionArea area;
    memset(&area, 0, sizeof area);
    json_copy_string(json_member(r, "motionTable"), area.area, sizeof area.area);
    area.sensitivity = rec.sensitivity;
    area.chnid = chn;
    notify(kReqCameraMotionArea, &area, sizeof area);
    send_camera_switch(chn, rec.enable_zu);
    send_motion_log(chn);
    cgi_writeback_webserver(0, "OK");
}

void OnSetMotionSchedule(char *request) { set_schedule(request, kMotionSche); }

void on_get_motion_map(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_motion_map_info(req.get()) != 0)
        return;
    int32_t id = nvr_int(req.get(), "id");
    nvr_ask(kReqMotionMap, &id, sizeof id, kNvrFormText);
}

// A shorter answer gets the plain error from the router (the waiting handler's own response).
void on_motion_map_answer(const NvrAnswer &a)
{
    MotionMapRecord m;
    memcpy(&m, a.data, sizeof m);
    json_object *o = json_object_new_object();
    event_add_text(o, "map", m.map, sizeof m.map);
    event_add_int(o, "sensitivity", m.sensitivity);
    event_add_int(o, "result", m.result);
    event_add_int(o, "enable", m.enable);
    event_add_int(o, "modelType", m.model_type);
    event_add_int(o, "fishdisplay", m.fish_display);
    event_add_int(o, "fishtransfer", m.fish_transfer);
    event_add_int(o, "fishinstall", m.fish_install);
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

void on_set_motion_copy(char *request)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "chnid", &chn, EventRefusal::Plain);
    if (!req)
        return;
    json_object *r = req.get();
    json_object *dialog = json_member(r, "dialog");
    if (dialog)
        save_motion_action_form(dialog, EVENT_SUBSET(kMotionDialog));

    uint64_t mask = get_copy_flag_by_json(r, "copyChn", "copyCnt");
    int32_t enable_zu = nvr_int(r, "enableZU");
    int32_t sensitivity = nvr_int(r, "sensitivity");

    CameraMotionCopy cam;
    memset(&cam, 0, sizeof cam);
    CameraMotionSwitch sw;
    memset(&sw, 0, sizeof sw);
    CameraMotionSchedule sched;
    fill_all_day_schedule(&sched, 0);
    for (int c = 0; c < kVideoMaxChannels; ++c) {
        if (!(mask & (1ULL << c)))
            continue;
        cam.list[cam.count++] = c;
        sw.list[sw.count++] = c;
        sched.list[sched.count++] = c;
    }
    json_copy_string(json_member(r, "motionTable"), cam.area, sizeof cam.area);
    cam.sensitivity = sensitivity;
    cam.chnid = chn;
    cam.enable_zu = enable_zu;
    sw.chnid = chn;
    sw.enable = enable_zu == 1 ? 1 : 0;

    if (mask != 0) {
        MotionRecord rec = motion_of(chn);
        rec.sensitivity = sensitivity;
        rec.enable_zu = enable_zu;
        copy_motions(SQLITE_FILE_NAME, &rec, mask);
        event_copy_actions(EVENT_KEYS(kMotionKeys), EVENT_SUBSET(kMotionCopied), motion_place(chn), mask);
    }

    nvr_copy_log(kLogMainOperation, kLogSubSettings, kLogParamMotion, mask);
    notify(kReqCameraMotionCopy, &cam, sizeof cam);
    nvr_notify_mask(kReqMotionCopied, mask);
    notify(kReqCameraMotionSwitch, &sw, sizeof sw);
    if (enable_zu == 1)
        notify(kReqCameraMotionScheduleCopy, &sched, sizeof sched);
    cgi_writeback_webserver(0, "OK");
}

void on_set_motion_and_schedule(char *request)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &chn, EventRefusal::Silent);
    if (!req)
        return;
    json_object *r = req.get();
    MotionRecord rec = motion_of(chn);
    rec.sensitivity = nvr_int(r, "sensitivity");
    rec.enable_zu = nvr_int(r, "enableZU");
    rec.enable = nvr_int(r, "enable");
    rec.tri_alarms = nvr_int(r, "triAlarms");
    rec.interval = nvr_int(r, "interval");
    write_motion(SQLITE_FILE_NAME, &rec);
    nvr_notify_channel(kReqMotionChanged, chn);

    event_save_schedule(r, "schedule", kMotionSche, chn);
    nvr_notify_channel(kReqMotionChanged, chn);
    send_camera_switch(chn, rec.enable_zu);
    cgi_writeback_webserver(0, "OK");
}

void on_set_motion_params(char *request)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &chn, EventRefusal::Silent);
    if (!req)
        return;
    json_object *r = req.get();
    MotionRecord rec = motion_of(chn);
    rec.sensitivity = nvr_int(r, "sensitivity");
    set_tri_channels(r, &rec);
    rec.tri_alarms = nvr_int(r, "triAlarms");
    rec.interval = nvr_int(r, "interval");
    rec.enable_zu = nvr_int(r, "enableZU");
    write_motion(SQLITE_FILE_NAME, &rec);
    nvr_notify_channel(kReqMotionChanged, chn);
    send_motion_log(chn);
    cgi_writeback_webserver(0, "OK");
}

void on_set_move_action(char *request)
{
    // No channel is taken here because save_motion_action_form reads and checks chnid again from
    // the same object.
    JsonPtr req = event_parse_channel_request(request, "chnid", nullptr, EventRefusal::Json);
    if (!req)
        return;
    save_motion_action_form(req.get(), EVENT_SUBSET(kMotionForm));
    cgi_writeback_webserver(0, "OK");
}

void on_set_move_email_sche(char *request)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &chn, EventRefusal::Plain);
    if (!req)
        return;
    json_object *r = req.get();
    MotionRecord rec = motion_of(chn);
    rec.email_enable = nvr_int(r, "enable");
    rec.email_interval = nvr_int(r, "interval");
    write_motion(SQLITE_FILE_NAME, &rec);
    event_save_schedule(r, "schedule", kMotionEmailSche, chn);
    nvr_notify_channel(kReqMotionChanged, chn);
    cgi_writeback_webserver(0, "OK");
}

void on_set_move_others(char *request)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &chn, EventRefusal::Plain);
    if (!req)
        return;
    json_object *r = req.get();
    MotionRecord rec = motion_of(chn);
    int32_t type = nvr_int(r, "type");
    if (type == 1) {
        set_tri_channels(r, &rec);
    } else if (type == 2) {
        rec.tri_alarms = nvr_int(r, "triAlarms");
    }
    write_motion(SQLITE_FILE_NAME, &rec);
    nvr_notify_channel(kReqMotionChanged, chn);
    send_motion_log(chn);
    cgi_writeback_webserver(0, "OK");
}

// Each reader here names the same table as its writer. The email schedule's writer is
// on_set_move_email_sche above, because it also stores two record fields.
void on_get_move_email_sche(char *request) { event_answer_schedule(request, kMotionEmailSche); }
void on_set_move_effective_sche(char *request) { set_schedule(request, kMotionEffectiveSche); }
void on_get_move_effective_sche(char *request) { event_answer_schedule(request, kMotionEffectiveSche); }
void on_get_move_ptz_sche(char *request) { event_answer_schedule(request, kMotionPtzSche); }
void on_set_move_ptz_sche(char *request) { set_schedule(request, kMotionPtzSche); }
