// Inside the PTZ module: request codes, handlers, answer writers and the few steps they share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/json.h"
#include "modules/module.h"

constexpr int kReqPtzMove = 1251;
constexpr int kReqPtzPortChanged = 1252;
constexpr int kReqPtzPreset = 1253;
constexpr int kReqPtzPattern = 1254;
constexpr int kReqPtzTourClear = 1257;
constexpr int kReqPtzTourRun = 1260;
constexpr int kReqPtzTourStop = 1261;
constexpr int kReqPtzSupport = 1262;
constexpr int kReqPtzTourSet = 1264;
constexpr int kReqPtzInfo = 1265;
constexpr int kReqPtzPresetCall = 1266;
constexpr int kReqPtzZoom = 1267;
constexpr int kReqPtzFisheyeInfo = 1268;
constexpr int kReqPtzFisheyeTourSet = 1269;
constexpr int kReqPtzBasicGet = 1270;
constexpr int kReqPtzBasicSet = 1271;
constexpr int kReqPtzCameraParam = 3226; // the camera module's named-parameter request
constexpr int kReqPtzControl = 3361;
constexpr int kReqPtzLedStatus = 3363;

constexpr int kPtzErrNone = kNvrFormNone;
constexpr int kPtzErrText = kNvrFormText;
constexpr int kPtzErrJson = kNvrFormJson;

// Log parameters (sub type 206).
constexpr int32_t kPtzLogSubType = 206;
constexpr int32_t kPtzLogMove = 900;
constexpr int32_t kPtzLogSettings = 904;

// One operation log entry for a channel (channel + 1 in the record).
inline void ptz_log(int32_t parameter, int32_t chn) { nvr_log(kPtzLogSubType, parameter, chn + 1); }
// Camera parameter request 3226 on page "vsetting.html" and waits for it; "CGI ERROR" when the
// daemon does not confirm (ptz_control.cpp).
bool ptz_camera_param(int32_t chn, const char *key, const char *value);
// The speed a camera takes for a browser speed: s - 1 above 0, else 1.
inline int32_t ptz_map_speed(int32_t s) { return s > 0 ? s - 1 : 1; }
// The channel under `key`, read as nvr_int reads it; false outside 0..63, and then nothing may be
// sent or logged (the log names the channel + 1).
inline bool ptz_channel(json_object *obj, const char *key, int32_t *chn)
{
    int32_t c = nvr_int(obj, key);
    if (c < 0 || c >= 64)
        return false;
    *chn = c;
    return true;
}

// Handlers.
void on_send_ptz_cmd(char *req);
void on_preset_op(char *req);
void on_set_ptz_tour_run(char *req);
void on_set_ptz_tour_stop(char *req);
void on_set_ptz_pattern(char *req);
void on_get_ptz_info(char *req);
void on_set_ptz_preset_call(char *req);
void on_set_ptz_zomm(char *req);
void on_set_ipc_speed(char *req);
void on_cgi_set_ptz_control(char *req);
void on_cgi_get_led_status(char *req);
void on_cgi_get_ptz_basic(char *req);
void on_cgi_set_ptz_basic(char *req);
void on_get_ptzport_info(char *req);
void on_set_ptzport_info(char *req);
void on_get_ptzsupport_info(char *req);
void on_get_ptz_speed(char *req);
void on_set_ptz_speed(char *req);
void on_set_ptz_tour_set(char *req);
void on_set_fish_ptz_tour_set(char *req);
void on_set_ptz_tour_clear(char *req);

int check_ptzport_info(json_object *req);

// Answer writers.
void on_ip_ptzsupport_cb(const NvrAnswer &a);
void on_ptz_reply_info(const NvrAnswer &a);
void on_cgi_get_ptz_basic_cb(const NvrAnswer &a);
void on_cgi_set_ptz_basic_cb(const NvrAnswer &a);
void on_set_ipc_common_cb(const NvrAnswer &a);
void on_cgi_set_ptz_control_cb(const NvrAnswer &a);
void on_cgi_get_led_status_cb(const NvrAnswer &a);
