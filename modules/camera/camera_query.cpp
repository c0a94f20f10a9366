// Questions about the cameras and the recorder that only the core daemon can answer: model
// type, chip code, motion of all channels, every channel's camera model ("/2025"-"/2029"), and a
// free-text command handed to the daemon ("/2026"), which interprets it; nothing here runs it.
#include <json-c/json.h>

#include <cstring>
#include <string>

#include "front/dispatchreq.h"
#include "modules/camera/camera.h"
#include "modules/camera/camera_records.h"

namespace {

// A text answer whose length is bounded by the payload, not by a terminator.
json_object *payload_text(const uint8_t *payload, size_t size)
{
    return nvr_json_text(reinterpret_cast<const char *>(payload), size);
}

void write_one_text(const char *key, json_object *value)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), key, value);
    nvr_write_json(o.get());
}

} // namespace

void on_web_get_ipc_model_type(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t id = nvr_int(req.get(), "id");
    nvr_ask(kReqCamModelType, &id, sizeof id, kCamErrText);
}

void on_web_get_ipc_model_type_cb(const NvrAnswer &a)
{
    cam_write_int_json("type", a.data);
}

void on_web_sendto_qt_cmd(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    DaemonTextCommand msg;
    memset(&msg, 0, sizeof msg);
    nvr_text(req.get(), "cmd", msg.cmd, sizeof msg.cmd);
    nvr_ask(kReqCamTextCommand, &msg, sizeof msg, kCamErrText);
}

void on_get_qt_cmd_result_cb(const NvrAnswer &a)
{
    write_one_text("result", payload_text(a.data + kDaemonTextResultOffset, a.size - kDaemonTextResultOffset));
}

void on_web_get_chip_code(char *) { nvr_ask(kReqCamChipCode, nullptr, 0, kCamErrText); }

void on_get_get_chip_code_cb(const NvrAnswer &a)
{
    write_one_text("chip_code", payload_text(a.data, a.size));
}

void on_web_get_motion_status(char *) { nvr_ask(kReqCamMotionStatus, nullptr, 0, kCamErrText); }

void on_web_get_motion_status_cb(const NvrAnswer &a)
{
    uint64_t mask;
    memcpy(&mask, a.data, sizeof mask);
    char text[kCamChannels + 1];
    for (int i = 0; i < kCamChannels; ++i)
        text[i] = (mask >> i) & 1 ? '1' : '0';
    text[kCamChannels] = '\0';
    write_one_text("Motion", json_object_new_string(text));
}

void on_web_get_channels_model(char *) { nvr_ask(kReqCamChannelsModel, nullptr, 0, kCamErrJson); }

namespace {

json_object *camera_type_object(const CameraTypeRecord &r)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "chnid", json_object_new_int(r.chnid));
    json_object_object_add(o, "ipaddr", nvr_json_text(r.ipaddr, sizeof r.ipaddr));
    json_object_object_add(o, "model", nvr_json_text(r.model, sizeof r.model));
    json_object_object_add(o, "fwversion", nvr_json_text(r.fwversion, sizeof r.fwversion));
    return o;
}

} // namespace

void on_web_get_channels_model_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < kCamChannels; ++i) {
        CameraTypeRecord r;
        memcpy(&r, a.data + i * sizeof r, sizeof r);
        json_object_array_add(list, camera_type_object(r));
    }
    json_object_object_add(o.get(), "IPC", list);
    nvr_write_json(o.get());
}

void on_cgi_get_ipc_type(char *request)
{
    int32_t chn = 0;
    if (nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson))
        nvr_ask(kReqCamType, &chn, sizeof chn, kCamErrJson);
}

void on_cgi_get_ipc_type_cb(const NvrAnswer &a)
{
    CameraTypeRecord r;
    memcpy(&r, a.data, sizeof r);
    JsonPtr o(camera_type_object(r));
    nvr_write_json(o.get());
}

// {"res": result} of the commands that pass a camera's answer on as it is.
void on_cgi_res_cb(const NvrAnswer &a)
{
    cam_write_int_json("res", a.data);
}
