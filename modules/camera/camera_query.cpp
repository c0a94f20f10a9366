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
    return cam_json_text(reinterpret_cast<const char *>(payload), size);
}

// Takes over the caller's reference to value: json_object_object_add makes it part of the object,
// so a caller must not release it afterwards.
void write_one_text(const char *key, json_object *value)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), key, value);
    cam_write_json(o.get());
}

} // namespace

void on_web_get_ipc_model_type(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t id = cam_int(req.get(), "id");
    camera_ask(kReqCamModelType, &id, sizeof id, kCamErrText);
}

void on_web_get_ipc_model_type_cb(int, const uint8_t *payload, size_t)
{
    cam_write_int_json("type", payload);
}

void on_web_sendto_qt_cmd(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    DaemonTextCommand msg;
    // The message goes out at its full 100 bytes however short the command is, so it is cleared
    // first and no leftover stack bytes follow the text.
    memset(&msg, 0, sizeof msg);
    cam_text(req.get(), "cmd", msg.cmd, sizeof msg.cmd);
    camera_ask(kReqCamTextCommand, &msg, sizeof msg, kCamErrText);
}

void on_get_qt_cmd_result_cb(int, const uint8_t *payload, size_t size)
{
    write_one_text("result", payload_text(payload + kDaemonTextResultOffset, size - kDaemonTextResultOffset));
}

void on_web_get_chip_code(char *) { camera_ask(kReqCamChipCode, nullptr, 0, kCamErrText); }

void on_get_get_chip_code_cb(int, const uint8_t *payload, size_t size)
{
    write_one_text("chip_code", payload_text(payload, size));
}

void on_web_get_motion_status(char *) { camera_ask(kReqCamMotionStatus, nullptr, 0, kCamErrText); }

// Turns a 64-bit mask into a text of 64 characters, one per channel with channel 0 first. A mask
// of 5 has bits 0 and 2 set and gives "101" followed by 61 zeros.
void on_web_get_motion_status_cb(int, const uint8_t *payload, size_t)
{
    uint64_t mask;
    // Copied rather than read through a cast, because a byte pointer does not promise the
    // alignment a uint64_t needs.
    memcpy(&mask, payload, sizeof mask);
    char text[kCamChannels + 1];
    for (int i = 0; i < kCamChannels; ++i)
        text[i] = (mask >> i) & 1 ? '1' : '0';
    text[kCamChannels] = '\0';
    write_one_text("Motion", json_object_new_string(text));
}

void on_web_get_channels_model(char *) { camera_ask(kReqCamChannelsModel, nullptr, 0, kCamErrJson); }

namespace {

// Returns a new object that the caller owns: one caller hands it to an array, the other to a
// JsonPtr. Each text is passed with the size of its own field, since the fields follow each other
// without a gap.
json_object *camera_type_object(const CameraTypeRecord &r)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "chnid", json_object_new_int(r.chnid));
    json_object_object_add(o, "ipaddr", cam_json_text(r.ipaddr, sizeof r.ipaddr));
    json_object_object_add(o, "model", cam_json_text(r.model, sizeof r.model));
    json_object_object_add(o, "fwversion", cam_json_text(r.fwversion, sizeof r.fwversion));
    return o;
}

} // namespace

void on_web_get_channels_model_cb(int, const uint8_t *payload, size_t)
{
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < kCamChannels; ++i) {
        CameraTypeRecord r;
        // The records lie back to back, 164 bytes each, so entry 3 starts at byte 492 and the 64
        // entries take 10496 bytes.
        memcpy(&r, payload + i * sizeof r, sizeof r);
        // No entry is skipped, even one with empty texts, so the list has 64 elements in the order
        // of the records. The array takes over the new object.
        json_object_array_add(list, camera_type_object(r));
    }
    json_object_object_add(o.get(), "IPC", list);
    cam_write_json(o.get());
}

void on_cgi_get_ipc_type(char *request)
{
    int32_t chn = 0;
    // The daemon is asked only when the helper accepts the channel; otherwise chn keeps its 0 and
    // is not sent.
    if (cam_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson))
        camera_ask(kReqCamType, &chn, sizeof chn, kCamErrJson);
}

void on_cgi_get_ipc_type_cb(int, const uint8_t *payload, size_t)
{
    CameraTypeRecord r;
    memcpy(&r, payload, sizeof r);
    JsonPtr o(camera_type_object(r));
    cam_write_json(o.get());
}
