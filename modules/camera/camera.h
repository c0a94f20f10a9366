// Inside the camera module: request codes, handlers and answer writers. Each command names its
// own error forms (bad input, no answer); each answer code is one row of the routing table in
// camera_cmds.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/json.h"
#include "core/records/analytics_store.h"
#include "modules/module.h"

// Request codes; an answer is the code + 5000 unless noted.
constexpr int kReqCamWatermarkGet = 1213;
constexpr int kReqCamWatermarkSet = 1216;
constexpr int kReqCamEventStreamGet = 1217;
constexpr int kReqCamEventStreamSet = 1218;
constexpr int kReqCamLprNightMode = 1219;
constexpr int kReqCamPtzSupport = 1262;
constexpr int kReqCamModelType = 2503;
constexpr int kReqCamChannelsModel = 2505;
constexpr int kReqCamType = 2507;
constexpr int kReqCamImageEnhanceGet = 3221;
constexpr int kReqCamImageDisplayGet = 3223;
constexpr int kReqCamImageDisplaySet = 3224;
constexpr int kReqCamCommonGet = 3225;
constexpr int kReqCamCommonSet = 3226;
constexpr int kReqCamImageEnhanceSet = 3280;
constexpr int kReqCamAutoTrackGet = 3294;
constexpr int kReqCamMotionStatus = 3307;
constexpr int kReqCamMotionGet = 3358;
constexpr int kReqCamTextQuery = 3360;
constexpr int kReqCamMotionSet = 3366;
constexpr int kReqCamAudioGet = 3371;
constexpr int kReqCamAudioSet = 3372;
constexpr int kReqCamAutoTrackSet = 3375;
constexpr int kReqCamSystemInfo = 3376;
constexpr int kReqCamCustomParam = 3377;
constexpr int kReqCamTextCommand = 4002;  // answered by 9002 or 9003
constexpr int kReqCamChipCode = 4004;

// Error forms: nothing, "CGI ERROR" as text, {"status":"CGI ERROR"}.
constexpr int kCamErrNone = kNvrFormNone;
constexpr int kCamErrText = kNvrFormText;
constexpr int kCamErrJson = kNvrFormJson;

inline uint64_t cam_channel_bit(int32_t chn) { return chn >= 0 && chn < 64 ? (uint64_t{1} << chn) : 0; }
// {"key": first int32 of the payload} as the JSON answer (the router marks it answered).
inline void cam_write_int_json(const char *key, const uint8_t *payload)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), key, json_object_new_int(nvr_answer_int(payload)));
    nvr_write_json(o.get());
}

// ---- handlers ----
void on_cgi_get_ipc_image_enhancement(char *req);
void on_cgi_set_ipc_image_enhancement(char *req);
void on_cgi_get_ipc_image_display(char *req);
void on_cgi_set_ipc_image_display(char *req);
void on_cgi_get_ipc_common_param(char *req);
void on_cgi_set_ipc_common_param(char *req);
void on_web_get_ipc_model_type(char *req);
void on_web_sendto_qt_cmd(char *req);
void on_web_get_chip_code(char *req);
void on_web_get_motion_status(char *req);
void on_web_get_channels_model(char *req);
void on_cgi_get_ipc_motion(char *req);
void on_cgi_set_ipc_motion(char *req);
void on_cgi_query_ipc_text(char *req);
void on_cgi_get_auto_tracking_status(char *req);
void on_cgi_set_auto_tracking_status(char *req);
void on_cgi_get_ptz_support(char *req);
void on_cgi_get_ipc_type(char *req);
void on_cgi_get_watermark(char *req);
void on_cgi_set_watermark(char *req);
void on_cgi_get_ipc_event_stream(char *req);
void on_cgi_set_ipc_event_stream(char *req);
void on_cgi_get_ipc_lpr_night_mode(char *req);
void on_cgi_get_ipc_audio_info(char *req);
void on_cgi_set_ipc_audio_info(char *req);
void on_cgi_get_ipc_system_info(char *req);
void on_cgi_get_ipc_custom_param(char *req);

// ---- answer writers ----
void on_get_ipc_ipcimage_enhancement_cb(const NvrAnswer &a);
void on_get_ipc_ipcimage_display_cb(const NvrAnswer &a);
void on_get_ipc_common_param_cb(const NvrAnswer &a);
void on_cgi_ok_or_error_cb(const NvrAnswer &a);
void on_web_get_ipc_model_type_cb(const NvrAnswer &a);
void on_get_qt_cmd_result_cb(const NvrAnswer &a);
void on_get_get_chip_code_cb(const NvrAnswer &a);
void on_web_get_motion_status_cb(const NvrAnswer &a);
void on_web_get_channels_model_cb(const NvrAnswer &a);
void on_cgi_get_ipc_motion_cb(const NvrAnswer &a);
void on_cgi_res_cb(const NvrAnswer &a);
void on_cgi_query_ipc_text_cb(const NvrAnswer &a);
void on_cgi_get_auto_tracking_status_cb(const NvrAnswer &a);
void on_cgi_get_ipc_type_cb(const NvrAnswer &a);
void on_cgi_get_watermark_cb(const NvrAnswer &a);
void on_cgi_get_ipc_event_stream_cb(const NvrAnswer &a);
void on_cgi_get_ipc_lpr_night_mode_cb(const NvrAnswer &a);
void on_cgi_get_ipc_audio_info_cb(const NvrAnswer &a);
void on_cgi_get_ipc_system_info_cb(const NvrAnswer &a);
void on_cgi_get_ipc_custom_param_cb(const NvrAnswer &a);
