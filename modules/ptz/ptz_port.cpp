// Per-channel PTZ settings that are not commands: the serial port of a channel, the stored
// speeds, the camera-side speed and whether a channel supports PTZ ("/5008", "/6050"-"/6054").
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "front/dispatchreq.h"
#include "modules/ptz/ptz.h"
#include "modules/ptz/ptz_records.h"
#include "platform/zudb.h"

void on_set_ipc_speed(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t chn = 0;
    if (!ptz_channel(req.get(), "chn", &chn))
        return;
    char speed[16];
    snprintf(speed, sizeof speed, "%d", ptz_map_speed(nvr_int(req.get(), "Speed")));
    ptz_camera_param(chn, "ptzspeed", speed);
    ptz_log(kPtzLogSettings, chn);
}

void on_get_ptzport_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *c = json_member(req.get(), "chnid");
    int32_t chn = json_is_int(c) ? json_object_get_int(c) : -1;
    if (chn < 0 || chn >= kPtzChannels) {
        nvr_write_form(kPtzErrJson);
        return;
    }
    PtzPortRecord rec;
    read_ptz_port(SQLITE_FILE_NAME, &rec, chn);
    JsonPtr o(json_object_new_object());
    const struct {
        const char *key;
        int32_t value;
    } fields[] = {{"camId", chn},
                  {"connectType", rec.connectType},
                  {"baudRate", rec.baudRate},
                  {"dataBits", rec.dataBits},
                  {"stopBits", rec.stopBits},
                  {"parityType", rec.parityType},
                  {"protocol", rec.protocol},
                  {"address", rec.address}};
    for (const auto &f : fields)
        json_object_object_add(o.get(), f.key, json_object_new_int(f.value));
    nvr_write_json(o.get());
}

int check_ptzport_info(json_object *req)
{
    if (!json_member(req, "cnt") || !json_member(req, "chnid"))
        return -1;
    int32_t connect = nvr_int(req, "connectType");
    int32_t data = nvr_int(req, "dataBits");
    int32_t parity = nvr_int(req, "parityType");
    int32_t protocol = nvr_int(req, "protocol");
    if (connect < 0 || connect > 1 || nvr_int(req, "baudRate") < 0 || data < 5 || data > 8 ||
        nvr_int(req, "stopBits") < 0 || parity < 0 || parity > 2 || protocol < 0 || protocol > 13 ||
        nvr_int(req, "address") < 0)
        return -1;
    return 0;
}

void on_set_ptzport_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_ptzport_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    PtzPortRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.connectType = nvr_int(r, "connectType");
    rec.baudRate = nvr_int(r, "baudRate");
    rec.dataBits = nvr_int(r, "dataBits");
    rec.stopBits = nvr_int(r, "stopBits");
    rec.parityType = nvr_int(r, "parityType");
    rec.protocol = nvr_int(r, "protocol");
    rec.address = nvr_int(r, "address");
    // The first "cnt" elements, never past the array or its 64 places; elements that are not
    // channel numbers are skipped (they must not land on channel 0).
    json_object *list = json_member(r, "chnid");
    int32_t cnt = nvr_int(r, "cnt");
    size_t n = json_array_len(list);
    for (size_t i = 0; i < n && i < kPtzChannels && static_cast<int64_t>(i) < cnt; ++i) {
        json_object *v = json_array_at(list, i);
        if (!json_is_int(v))
            continue;
        int32_t chn = json_object_get_int(v);
        if (chn < 0 || chn >= kPtzChannels)
            continue;
        rec.channel = chn;
        write_ptz_port(SQLITE_FILE_NAME, &rec);
        nvr_notify(kReqPtzPortChanged, &chn, sizeof chn);
        ptz_log(kPtzLogSettings, chn);
    }
    cgi_writeback_webserver(kPtzErrText, "OK");
}

void on_get_ptzsupport_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t chn = 0;
    if (!ptz_channel(req.get(), "camId", &chn))
        return;
    nvr_ask(kReqPtzSupport, &chn, sizeof chn, kPtzErrText);
}

void on_ip_ptzsupport_cb(const NvrAnswer &a)
{
    cgi_writeback_webserver(kPtzErrText, nvr_answer_int(a.data) == -1 ? "-1" : "0");
}

namespace {

// The "camId" of a speed request, 0..63; null (nothing answered) otherwise.
JsonPtr parse_speed_request(const char *request, int32_t *chn)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return nullptr;
    *chn = nvr_int(req.get(), "camId");
    if (*chn < 0 || *chn >= kPtzChannels)
        return nullptr;
    return req;
}

} // namespace

void on_get_ptz_speed(char *request)
{
    int32_t chn = 0;
    if (!parse_speed_request(request, &chn))
        return;
    PtzSpeedRecord rec;
    read_ptz_speed(SQLITE_FILE_NAME, &rec, chn);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "pan_speed", json_object_new_int(rec.pan_speed));
    json_object_object_add(o.get(), "tilt_speed", json_object_new_int(rec.tilt_speed));
    json_object_object_add(o.get(), "zoom_speed", json_object_new_int(rec.zoom_speed));
    json_object_object_add(o.get(), "foucs_speed", json_object_new_int(rec.foucs_speed));
    nvr_write_json(o.get());
}

void on_set_ptz_speed(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_speed_request(request, &chn);
    if (!req)
        return;
    PtzSpeedRecord rec;
    read_ptz_speed(SQLITE_FILE_NAME, &rec, chn);
    rec.pan_speed = nvr_int(req.get(), "pan_speed");
    rec.tilt_speed = nvr_int(req.get(), "tilt_speed");
    rec.zoom_speed = nvr_int(req.get(), "zoom_speed");
    rec.foucs_speed = nvr_int(req.get(), "foucs_speed");
    if (write_ptz_speed(SQLITE_FILE_NAME, &rec) != 0) {
        nvr_write_form(kPtzErrText);
        return;
    }
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogSettings, chn);
}
