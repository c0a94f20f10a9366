// The PTZ module's command table, its daemon callback and the steps its handlers share. Answers
// are routed from one table of code, writer, record size and least payload.
#include <json-c/json.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "core/records/camera_param.h"
#include "modules/module.h"
#include "modules/ptz/ptz.h"
#include "modules/ptz/ptz_records.h"

static WebRes ptz_cmds[] = {
    {"/5000", on_send_ptz_cmd},
    {"/5001", on_preset_op},
    {"/5002", on_set_ptz_tour_run},
    {"/5003", on_set_ptz_tour_stop},
    {"/5004", on_set_ptz_pattern},
    {"/5005", on_get_ptz_info},
    {"/5006", on_set_ptz_preset_call},
    {"/5007", on_set_ptz_zomm},
    {"/5008", on_set_ipc_speed},
    {"/5009", on_cgi_set_ptz_control},
    {"/5010", on_cgi_get_led_status},
    {"/5011", on_cgi_get_ptz_basic},
    {"/5012", on_cgi_set_ptz_basic},
    {"/6050", on_get_ptzport_info},
    {"/6051", on_set_ptzport_info},
    {"/6052", on_get_ptzsupport_info},
    {"/6053", on_get_ptz_speed},
    {"/6054", on_set_ptz_speed},
    {"/6055", on_set_ptz_tour_set},
    {"/6056", on_set_fish_ptz_tour_set},
    {"/6057", on_set_ptz_tour_clear},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks ptz_asks[] = {
    {"/5000", {NVR_NOTICE(1251), NVR_WAIT(3226), NVR_NOTICE(3485)}},
    {"/5001", {NVR_NOTICE(1253), NVR_WAIT(3226), NVR_NOTICE(3485)}},
    {"/5002", {NVR_NOTICE(1260), NVR_NOTICE(3485)}},
    {"/5003", {NVR_NOTICE(1261), NVR_NOTICE(3485)}},
    {"/5004", {NVR_NOTICE(1254), NVR_NOTICE(3485)}},
    {"/5005", {NVR_WAIT(1265), NVR_WAIT(1268)}},
    {"/5006", {NVR_NOTICE(1266), NVR_NOTICE(3485)}},
    {"/5007", {NVR_NOTICE(1267), NVR_NOTICE(3485)}},
    {"/5008", {NVR_WAIT(3226), NVR_NOTICE(3485)}},
    {"/5009", {NVR_WAIT(3361), NVR_NOTICE(3485)}},
    {"/5010", {NVR_WAIT(3363)}},
    {"/5011", {NVR_WAIT(1270)}},
    {"/5012", {NVR_WAIT(1271)}},
    {"/6051", {NVR_NOTICE(1252), NVR_NOTICE(3485)}},
    {"/6052", {NVR_WAIT(1262)}},
    {"/6054", {NVR_NOTICE(3485)}},
    {"/6055", {NVR_NOTICE(1264), NVR_NOTICE(3485)}},
    {"/6056", {NVR_NOTICE(1269), NVR_NOTICE(3485)}},
    {"/6057", {NVR_NOTICE(1257), NVR_NOTICE(3485)}},
};

NVR_COMMAND_ASKS(ptz, ptz_asks)

// Which member names each command's channel and the channel right it needs
// (NvrCommandChannels, modules/module.h). The port and speed settings ("/6050"-"/6054") are
// camera settings under the camera right alone.
static const NvrCommandChannels ptz_channels[] = {
    {"/5000", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("channelId")}},
    {"/5001", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("channelId")}},
    {"/5002", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
    {"/5003", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
    {"/5004", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
    {"/5005", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
    {"/5006", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("channelId")}},
    {"/5007", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("camId")}},
    {"/5008", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
    {"/5009", kChannelPtz, ChannelInvalid::JsonError, {NVR_CHANNEL_MEMBER("chnid")}},
    {"/5010", kChannelPtz, ChannelInvalid::JsonError, {NVR_CHANNEL_MEMBER("chnid")}},
    {"/5011", kChannelPtz, ChannelInvalid::JsonError, {NVR_CHANNEL_MEMBER("chnId")}},
    {"/5012", kChannelPtz, ChannelInvalid::JsonError,
     {NVR_CHANNEL_MEMBER("chnId"), NVR_CHANNEL_MASK_TEXT("channelMask")}},
    {"/6055", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
    {"/6056", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
    {"/6057", kChannelPtz, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chn")}},
};

NVR_COMMAND_CHANNELS(ptz, ptz_channels)

NVR_MODULE_TABLE(ptz, ptz_cmds)

namespace {

struct PtzAnswer {
    int32_t code;
    PtzAnswerFn writer;
    size_t record_size;
    size_t min_size; // a shorter payload is not read: the waiting command's no-answer form instead
};

const PtzAnswer kAnswers[] = {
    {6262, on_ip_ptzsupport_cb, 4, 4},
    {6265, on_ptz_reply_info, 15604, 0}, // the writer answers a reply without a record itself
    {6268, on_ptz_reply_info, 15604, 0},
    {6270, on_cgi_get_ptz_basic_cb, 136, 136},
    {6271, on_cgi_set_ptz_basic_cb, 4, 4},
    {8226, on_set_ipc_common_cb, 4, 0},
    {8361, on_cgi_set_ptz_control_cb, 4, 4},
    {8363, on_cgi_get_led_status_cb, 8, 8},
};

std::atomic<int> g_pending_form{kPtzErrJson};

} // namespace

NVR_ANSWER_ROUTES(ptz, kAnswers, writer)

void on_ptz_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload)
        return;
    if (g_callback_done.load() != 0)
        return;
    const PtzAnswer *ans = nullptr;
    for (const PtzAnswer &a : kAnswers)
        if (a.code == head->code)
            ans = &a;
    if (!ans)
        return;
    size_t size = head->size > 0 ? static_cast<size_t>(head->size) : 0;
    if (size < ans->min_size)
        ptz_fail(g_pending_form.load());
    else
        ans->writer(static_cast<int>(size / ans->record_size), static_cast<const uint8_t *>(payload), size);
    cgi_set_callback_done(1);
}

bool ptz_ask(int code, const void *payload, int len, int no_answer)
{
    g_pending_form = no_answer;
    cgi_start_ipc(on_ptz_ipc_callback, code, len, payload, 0);
    bool answered = g_callback_done.load() != 0;
    if (!answered)
        ptz_fail(no_answer);
    cgi_stop_ipc();
    return answered;
}

void ptz_notify(int code, const void *payload, int len)
{
    cgi_start_ipc(on_ptz_ipc_callback, code, len, payload, 1);
    cgi_stop_ipc();
}

void ptz_fail(int form)
{
    if (form == kPtzErrText || form == kPtzErrJson)
        cgi_error_to_webserver(form);
}

void ptz_log(int32_t parameter, int32_t chn)
{
    cgi_send_operation_log(on_ptz_ipc_callback, kPtzLogSubType, parameter, chn + 1);
}

bool ptz_camera_param(int32_t chn, const char *key, const char *value)
{
    CommonParamRequest msg;
    memset(&msg, 0, sizeof msg);
    msg.id = chn;
    snprintf(msg.httpname, sizeof msg.httpname, "%s", "vsetting.html");
    snprintf(msg.key, sizeof msg.key, "%s", key);
    snprintf(msg.value, sizeof msg.value, "%s", value);
    return ptz_ask(kReqPtzCameraParam, &msg, sizeof msg, kPtzErrText);
}

int32_t ptz_map_speed(int32_t s) { return s > 0 ? s - 1 : 1; }

int32_t ptz_int(json_object *obj, const char *key)
{
    json_object *v = json_member(obj, key);
    return v ? json_object_get_int(v) : 0;
}

bool ptz_channel(json_object *obj, const char *key, int32_t *chn)
{
    int32_t c = ptz_int(obj, key);
    if (c < 0 || c >= kPtzChannels)
        return false;
    *chn = c;
    return true;
}

bool ptz_has_int(json_object *obj, const char *key) { return json_is_int(json_member(obj, key)); }

void ptz_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            kPtzErrJson, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

int32_t ptz_answer_int(const uint8_t *payload)
{
    int32_t v;
    memcpy(&v, payload, sizeof v);
    return v;
}

void on_set_ipc_common_cb(int, const uint8_t *, size_t)
{
    cgi_writeback_webserver(kPtzErrText, "OK");
}
