// Camera I/O and audio alarms: the camera's own alarm input and its audio volume detection. The
// camera holds the detection settings (asked through the daemon); the recorder keeps which
// actions and record channels they trigger.
#include <json-c/json.h>

#include <cstring>
#include <string>

#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "modules/video/camera_io.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"
#include "platform/zudb.h"

namespace {

// Serves the settings of the camera's alarm input and its audio detection. A read sends the
// channel to the daemon, and the matching callback turns the answer into JSON and sets the done
// flag that ask_camera checks. A write validates the request, stores the triggered actions in the
// recorder's database, notifies the daemon of the camera's part, logs the change and replies "OK"
// without waiting for the camera's answer.
constexpr int32_t kLogSubSettings = 204;
constexpr int32_t kLogParamCameraIo = 923;
constexpr int32_t kLogParamAudioAlarm = 924;

// Asks the camera for one channel's settings; the result callback answers.
void ask_camera(const char *request, int32_t code)
{
    int32_t chn = -1;
    if (nvr_channel_from_text(request, &chn) < 0) {
        cgi_error_to_webserver(1);
        return;
    }
    nvr_ask(code, &chn, sizeof chn, kNvrFormJson);
}

// The common part of both writes: "camId" 0..63, "enable" 0 or 1, "type" present and not negative.
JsonPtr parse_write(const char *request, int32_t *chn, int32_t *enable, int32_t *type)
{
    // Refused silently: parse_write returns null and the handlers then return without a reply. The
    // out values count only when the result is not null.
    JsonPtr req = event_parse_channel_request(request, "camId", chn, EventRefusal::Silent);
    if (!req)
        return nullptr;
    if (event_json_int(req.get(), "enable", enable) < 0 || (*enable != 0 && *enable != 1))
        return nullptr;
    if (event_json_int(req.get(), "type", type) < 0 || *type < 0)
        return nullptr;
    return req;
}

CameraAlarmSourceRecord record_of(json_object *r, int32_t chn, int32_t enable)
{
    CameraAlarmSourceRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = chn;
    rec.enable = enable;
    rec.tri_actions = nvr_int(r, "triActions");
    json_copy_string(json_member(r, "triChannels"), rec.tri_channels, sizeof rec.tri_channels);
    rec.tri_channels_bits = event_record_channel_bits(rec.tri_channels);
    return rec;
}

void add_common(json_object *o, int32_t chn, int32_t enable, int32_t type)
{
    event_add_int(o, "camId", chn);
    event_add_int(o, "enable", enable);
    event_add_int(o, "type", type);
}

// size is the length of the whole array in the answer, which bounds how much of text is read.
void add_actions(json_object *o, int32_t actions, const char *text, size_t size)
{
    event_add_int(o, "triActions", actions);
    event_add_text(o, "triChannels", text, size);
}

} // namespace

void on_get_camera_io(char *request) { ask_camera(request, kReqCameraIoRead); }

void on_get_audio_alarm(char *request) { ask_camera(request, kReqAudioAlarmRead); }

void on_camera_io_cb(const NvrAnswer &answer)
{
    if (answer.count < 1) {
        cgi_error_to_webserver(1);
        cgi_set_callback_done(1);
        return;
    }
    CameraIoAnswer a;
    memcpy(&a, answer.data, sizeof a);
    json_object *o = json_object_new_object();
    add_common(o, a.chnid, a.enable, a.type);
    add_actions(o, a.tri_actions, a.tri_channels, sizeof a.tri_channels);
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

void on_audio_alarm_cb(const NvrAnswer &answer)
{
    if (answer.count < 1) {
        cgi_error_to_webserver(1);
        cgi_set_callback_done(1);
        return;
    }
    AudioAlarmAnswer a;
    memcpy(&a, answer.data, sizeof a);
    json_object *o = json_object_new_object();
    add_common(o, a.chnid, a.enable, a.type);
    event_add_int(o, "volume", a.volume);
    event_add_int(o, "duration", a.duration);
    event_add_int(o, "onEvent", a.on_event);
    event_add_int(o, "offEvent", a.off_event);
    event_add_int(o, "ongoingEvent", a.ongoing_event);
    add_actions(o, a.tri_actions, a.tri_channels, sizeof a.tri_channels);
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

void on_set_camera_io(char *request)
{
    int32_t chn = -1, enable = -1, type = -1;
    JsonPtr req = parse_write(request, &chn, &enable, &type);
    if (!req)
        return;
    const CameraAlarmSourceRecord rec = record_of(req.get(), chn, enable);
    write_cameraio(SQLITE_FILE_NAME, &rec);
    const CameraIoWrite w = {chn, enable, type};
    nvr_notify(kReqCameraIoWrite, &w, sizeof w);
    nvr_log(kLogSubSettings, kLogParamCameraIo, chn + 1);
    cgi_writeback_webserver(0, "OK");
}

void on_set_audio_alarm(char *request)
{
    int32_t chn = -1, enable = -1, type = -1;
    JsonPtr req = parse_write(request, &chn, &enable, &type);
    if (!req)
        return;
    json_object *r = req.get();
    const char *const keys[] = {"volume", "duration", "onEvent", "offEvent", "ongoingEvent"};
    int32_t v[event_count(keys)] = {};
    for (size_t i = 0; i < event_count(keys); ++i)
        if (event_json_int(r, keys[i], &v[i]) < 0 || v[i] < 0)
            return;
    const AudioAlarmWrite w = {chn, enable, type, v[0], v[1], v[2], v[3], v[4]};
    const CameraAlarmSourceRecord rec = record_of(r, chn, enable);
    write_volumedetect(SQLITE_FILE_NAME, &rec);
    nvr_notify(kReqAudioAlarmWrite, &w, sizeof w);
    nvr_log(kLogSubSettings, kLogParamAudioAlarm, chn + 1);
    cgi_writeback_webserver(0, "OK");
}
