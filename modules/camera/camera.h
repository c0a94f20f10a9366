// Inside the camera module: request codes, handlers, answer writers and the steps every handler
// shares. Each command names its own error forms (bad input, no answer); each answer code is one
// row of the routing table in camera_cmds.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ipc.h"
#include "core/json.h"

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
constexpr int kCamErrNone = -1;
constexpr int kCamErrText = 0;
constexpr int kCamErrJson = 1;

void on_camera_ipc_callback(void *arg, const ZuMsgHeader *head, const void *payload);

// Sends a request and waits for its answer. When none arrived, or the answer was too short to
// read, the command's `no_answer` form is written (kCamErrNone writes nothing). Closes the link.
// True when a writer answered.
bool camera_ask(int code, const void *payload, int len, int no_answer);
// Sends without waiting and closes the link.
void camera_notify(int code, const void *payload, int len);
// Writes the error form (nothing for kCamErrNone).
void camera_fail(int form);

// Answer writers: `count` whole records of the row's record size in `size` payload bytes, which
// are at least the row's least size. They write the response; the router then marks the request
// answered with the row's completion value.
typedef void (*CameraAnswerFn)(int count, const uint8_t *payload, size_t size);

// ---- request readers and answer pieces ----
// The integer under key, 0 when absent.
int32_t cam_int(json_object *obj, const char *key);
// The text under key cut to size - 1; "" when absent.
void cam_text(json_object *obj, const char *key, char *buf, size_t size);
// Parses the request and reads its channel under `key` (absent reads as 0). Null, after writing
// `bad_form`, when the text is not JSON or the channel is outside 0..63. A text that is not JSON
// gets `bad_json_form` instead.
JsonPtr cam_parse_channel(const char *request, const char *key, int32_t *chn, int bad_json_form, int bad_chn_form);
// Mask of a '0'/'1' text: bit i for a '1' at position i < 64, stopping at the first NUL.
uint64_t cam_mask_from_text(const char *text);
inline uint64_t cam_channel_bit(int32_t chn) { return chn >= 0 && chn < 64 ? (uint64_t{1} << chn) : 0; }
// A JSON string from a fixed field that may lack its terminator.
json_object *cam_json_text(const char *field, size_t size);
// The first int32 of a payload (the router guarantees the bytes).
int32_t cam_answer_int(const uint8_t *payload);
// Writes an object as the JSON response.
void cam_write_json(json_object *obj);
// {"key": first int32 of the payload}.
void cam_write_int_json(const char *key, const uint8_t *payload);

// A record field described by its JSON keys: read_key is the key it is reported under (null:
// never reported), write_key the key that sets it (null: never written); text > 0 is a text
// field of that size, else an int32.
struct CamField {
    const char *read_key;
    const char *write_key;
    uint16_t offset;
    uint16_t text;
};
// Adds every reported field in table order.
void cam_fields_to_json(json_object *out, const CamField *fields, size_t count, const uint8_t *rec);
// Fills every written field from the request (absent keys read as 0 or "").
void cam_fields_from_json(json_object *req, const CamField *fields, size_t count, uint8_t *rec);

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
void on_get_ipc_ipcimage_enhancement_cb(int count, const uint8_t *payload, size_t size);
void on_get_ipc_ipcimage_display_cb(int count, const uint8_t *payload, size_t size);
void on_get_ipc_common_param_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_ok_or_error_cb(int count, const uint8_t *payload, size_t size);
void on_web_get_ipc_model_type_cb(int count, const uint8_t *payload, size_t size);
void on_get_qt_cmd_result_cb(int count, const uint8_t *payload, size_t size);
void on_get_get_chip_code_cb(int count, const uint8_t *payload, size_t size);
void on_web_get_motion_status_cb(int count, const uint8_t *payload, size_t size);
void on_web_get_channels_model_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_ipc_motion_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_res_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_query_ipc_text_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_auto_tracking_status_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_ipc_type_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_watermark_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_ipc_event_stream_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_ipc_lpr_night_mode_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_ipc_audio_info_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_ipc_system_info_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_ipc_custom_param_cb(int count, const uint8_t *payload, size_t size);
