// Steering a PTZ camera: moves with zoom and focus, presets, patterns, the camera's PTZ state,
// basic PTZ settings and the LED state ("/5000"-"/5012" except the tours and the speed).
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "front/dispatchreq.h"
#include "core/records/camera_param.h"
#include "modules/ptz/ptz.h"
#include "modules/ptz/ptz_records.h"
#include "platform/zudb.h"

namespace {

// Translates JSON requests into fixed-size binary messages for the core daemon and turns the
// daemon's answers back into JSON. Handlers that use ptz_notify go on without an answer, while
// those that use ptz_ask leave the reply to a callback that receives the daemon's payload. The two
// halves share no state here, so what a callback reports comes from the payload alone. Records are
// zeroed before they are filled, which gives the fields a request does not use a defined value.
constexpr int kActionFocus = 21;
constexpr int kActionAutoFocus = 12;
constexpr int kActionPresetName = 22;

// Channels the recorder is set up for ("max_cameras"), never more than the 64 it can hold.
int max_cameras()
{
    int n = get_param_int(SQLITE_FILE_NAME, "max_cameras", 32);
    // A stored 100 becomes 64 and a stored -1 becomes 0; with 0 the range checks of the callers
    // refuse every channel.
    return n < 0 ? 0 : (n > kPtzChannels ? kPtzChannels : n);
}

// json_object_object_add takes over the new value's reference, so nothing added this way may be
// released separately.
void add_int(json_object *o, const char *key, int32_t v) { json_object_object_add(o, key, json_object_new_int(v)); }

} // namespace

void on_send_ptz_cmd(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    PtzCommandRecord cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.channel = nvr_int(r, "channelId");
    cmd.action = nvr_int(r, "action");
    if (cmd.channel < 0 || cmd.channel >= max_cameras() || cmd.action < 0)
        return;
    cmd.panSpeed = nvr_int(r, "panSpeed");
    cmd.tiltSpeed = nvr_int(r, "tiltSpeed");
    cmd.zoomSpeed = nvr_int(r, "zoomSpeed");
    cmd.focusSpeed = nvr_int(r, "focusSpeed");
    cmd.fisheyeType = nvr_int(r, "fisheyeType");
    cmd.streamId = nvr_int(r, "streamId");
    nvr_notify(kReqPtzMove, &cmd, sizeof cmd);
    if (cmd.action == kActionFocus && nvr_int(r, "isAutoFocus") == 1) {
        cmd.action = kActionAutoFocus;
        nvr_notify(kReqPtzMove, &cmd, sizeof cmd);
    }
    char speed[16];
    snprintf(speed, sizeof speed, "%d", ptz_map_speed(cmd.panSpeed));
    ptz_camera_param(cmd.channel, "ptzspeed", speed);
    ptz_log(kPtzLogMove, cmd.channel);
}

void on_preset_op(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    static const char *const kRequired[] = {"presetId", "action", "panSpeed", "tiltSpeed", "zoomSpeed", "focusSpeed"};
    for (const char *key : kRequired)
        if (!nvr_has_int(r, key) || nvr_int(r, key) < 0)
            return;
    PtzCommandRecord cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.channel = nvr_int(r, "channelId");
    cmd.id = nvr_int(r, "presetId");
    if (cmd.channel < 0 || cmd.channel >= max_cameras() || cmd.id > 300)
        return;
    cmd.action = nvr_int(r, "action");
    cmd.panSpeed = nvr_int(r, "panSpeed");
    cmd.tiltSpeed = nvr_int(r, "tiltSpeed");
    cmd.zoomSpeed = nvr_int(r, "zoomSpeed");
    cmd.focusSpeed = nvr_int(r, "focusSpeed");
    cmd.fisheyeType = nvr_int(r, "fisheyeType");
    cmd.streamId = nvr_int(r, "streamId");
    char name[64] = "";
    json_copy_string(json_member(r, "name"), name, sizeof name);
    if (cmd.action == kActionPresetName)
        memcpy(cmd.name, name, strnlen(name, kPtzPresetNameMax)); // the rest stays zero
    nvr_notify(kReqPtzPreset, &cmd, sizeof cmd);
    if (cmd.fisheyeType == 1 && cmd.action == kActionPresetName) {
        char value[128];
        snprintf(value, sizeof value, "%d:%d:%.31s", cmd.streamId, cmd.id, name);
        ptz_camera_param(cmd.channel, "ipncptz=setfishpreset", value);
    } else {
        cgi_writeback_webserver(kPtzErrText, "OK");
    }
    ptz_log(kPtzLogSettings, cmd.channel);
}

void on_set_ptz_pattern(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    static const int32_t kPatternActions[] = {26, 21, 25, 27, 40};
    int32_t action = nvr_int(req.get(), "action");
    int32_t chn = 0;
    if (!ptz_channel(req.get(), "chn", &chn))
        return;
    PtzCommandRecord cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.channel = chn;
    cmd.action = action >= 0 && action < 5 ? kPatternActions[action] : 0;
    cmd.id = nvr_int(req.get(), "tourid");
    nvr_notify(kReqPtzPattern, &cmd, sizeof cmd);
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogSettings, cmd.channel);
}

void on_get_ptz_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t chn = 0;
    if (!ptz_channel(req.get(), "chn", &chn))
        return;
    if (nvr_int(req.get(), "fisheyeType") != 0) {
        int32_t msg[2] = {chn, nvr_int(req.get(), "streamId")};
        nvr_ask(kReqPtzFisheyeInfo, msg, sizeof msg, kPtzErrJson);
    } else {
        nvr_ask(kReqPtzInfo, &chn, sizeof chn, kPtzErrJson);
    }
}

void on_ptz_reply_info(const NvrAnswer &a)
{
    if (a.count < 1) {
        cgi_writeback_webserver(kPtzErrJson, "{\"status\":\"Error\"}");
        return;
    }
    // 15 KB: kept off the receiving thread's stack.
    std::unique_ptr<PtzInfoReply> info(new PtzInfoReply);
    memcpy(info.get(), a.data, sizeof *info);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_string("OK"));
    json_object *presets = json_object_new_array();
    for (const PtzPresetInfo &p : info->preset) {
        json_object *e = json_object_new_object();
        add_int(e, "enable", p.enable);
        json_object_object_add(e, "name", json_object_new_string_len(p.name, static_cast<int>(strnlen(p.name, sizeof p.name))));
        json_object_array_add(presets, e);
    }
    json_object_object_add(o.get(), "PRESET", presets);
    json_object *tours = json_object_new_array();
    for (const PtzTourColumns &t : info->tour) {
        json_object *points = json_object_new_array();
        for (int i = 0; i < kPtzTourPoints && t.preset[i] >= 1; ++i) {
            json_object *pt = json_object_new_object();
            add_int(pt, "preset_id", t.preset[i]);
            add_int(pt, "speed", t.speed[i]);
            add_int(pt, "timeout", t.time[i]);
            json_object_array_add(points, pt);
        }
        json_object_array_add(tours, points);
    }
    json_object_object_add(o.get(), "TOUR", tours);
    json_object *patterns = json_object_new_array();
    for (int i = 0; i < kPtzPatterns; ++i) {
        json_object *e = json_object_new_object();
        add_int(e, "enable", info->pattern[i]);
        json_object_array_add(patterns, e);
    }
    json_object_object_add(o.get(), "PATTERN", patterns);
    json_object *scan = json_object_new_array();
    for (int i = 0; i < 5; ++i)
        json_object_array_add(scan, json_object_new_int(info->autoScanStatus[i]));
    json_object_object_add(o.get(), "autoscan_status", scan);
    json_object *status = json_object_new_array();
    for (int k = 0; k < 5; ++k) {
        json_object *g = json_object_new_array();
        for (int i = 0; i < 8; ++i)
            json_object_array_add(g, json_object_new_int(info->tourStatus[k][i]));
        json_object_array_add(status, g);
    }
    json_object_object_add(o.get(), "tour_status", status);
    nvr_write_json(o.get());
}

void on_set_ptz_preset_call(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t msg[2] = {0, nvr_int(req.get(), "action")};
    if (!ptz_channel(req.get(), "channelId", &msg[0]))
        return;
    nvr_notify(kReqPtzPresetCall, msg, sizeof msg);
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogMove, msg[0]);
}

void on_set_ptz_zomm(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t msg[3] = {0, nvr_int(req.get(), "Zoom"), nvr_int(req.get(), "ZoomSpeed")};
    if (!ptz_channel(req.get(), "camId", &msg[0]))
        return;
    nvr_notify(kReqPtzZoom, msg, sizeof msg);
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogMove, msg[0]);
}

namespace {

// The channel under `key` of a request, 0..63; null after the JSON error otherwise.
JsonPtr parse_channel(const char *request, const char *key, int32_t *chn)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !ptz_channel(req.get(), key, chn)) {
        nvr_write_form(kPtzErrJson);
        return nullptr;
    }
    return req;
}

} // namespace

void on_cgi_set_ptz_control(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_channel(request, "chnid", &chn);
    if (!req)
        return;
    int32_t msg[2] = {chn, nvr_int(req.get(), "ptzCmd")};
    nvr_ask(kReqPtzControl, msg, sizeof msg, kPtzErrJson);
    ptz_log(kPtzLogSettings, chn);
}

void on_cgi_set_ptz_control_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "res", nvr_answer_int(a.data));
    nvr_write_json(o.get());
}

void on_cgi_get_led_status(char *request)
{
    int32_t chn = 0;
    if (parse_channel(request, "chnid", &chn))
        nvr_ask(kReqPtzLedStatus, &chn, sizeof chn, kPtzErrJson);
}

void on_cgi_get_led_status_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "chnid", nvr_answer_int(a.data));
    add_int(o.get(), "status", nvr_answer_int(a.data + 4));
    nvr_write_json(o.get());
}

namespace {

// Key i names field i of PtzBasicRecord for both reading and setting, for example field 9 is
// "presetSpeed". Reordering the list changes the meaning of the daemon's values without a compile
// error, and a list that is too short leaves null keys at its end.
const char *const kPtzBasicKeys[kPtzBasicFields] = {
    "status",           "chnId",          "zoomStatus",         "panTiltStatus", "presetStatus",
    "patrolStatus",     "patternStatus",  "autoScanStatus",     "presetFreezing", "presetSpeed",
    "manualSpeed",      "patrolRecovering", "patrolRecoveryTime", "focusMode",    "minFocusDistance",
    "resumeTime",       "fanWorkingMode",
};

} // namespace

void on_cgi_get_ptz_basic(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_channel(request, "chnId", &chn);
    if (!req)
        return;
    nvr_ask(kReqPtzBasicGet, &chn, sizeof chn, kPtzErrJson);
}

void on_cgi_get_ptz_basic_cb(const NvrAnswer &a)
{
    PtzBasicRecord rec;
    memcpy(&rec, a.data, sizeof rec);
    JsonPtr o(json_object_new_object());
    for (int i = 0; i < kPtzBasicFields; ++i)
        add_int(o.get(), kPtzBasicKeys[i], rec.field[i]);
    nvr_write_json(o.get());
}

void on_cgi_set_ptz_basic(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_channel(request, "chnId", &chn);
    if (!req)
        return;
    PtzBasicRecord rec;
    memset(&rec, 0, sizeof rec);
    for (int i = 1; i < kPtzBasicFields; ++i) // the status field goes out as 0
        rec.field[i] = nvr_int(req.get(), kPtzBasicKeys[i]);
    json_copy_string(json_member(req.get(), "channelMask"), rec.channelMask, sizeof rec.channelMask);
    nvr_ask(kReqPtzBasicSet, &rec, sizeof rec, kPtzErrJson);
}

void on_cgi_set_ptz_basic_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "status", nvr_answer_int(a.data));
    nvr_write_json(o.get());
}

bool ptz_camera_param(int32_t chn, const char *key, const char *value)
{
    CommonParamRequest msg;
    memset(&msg, 0, sizeof msg);
    msg.id = chn;
    snprintf(msg.httpname, sizeof msg.httpname, "%s", "vsetting.html");
    snprintf(msg.key, sizeof msg.key, "%s", key);
    snprintf(msg.value, sizeof msg.value, "%s", value);
    return nvr_ask(kReqPtzCameraParam, &msg, sizeof msg, kPtzErrText);
}

// The camera took the parameter.
void on_set_ipc_common_cb(const NvrAnswer &)
{
    cgi_writeback_webserver(kPtzErrText, "OK");
}
