// The PTZ module's command table and the table that routes its answers: code, writer, record
// size and least payload.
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

namespace {

// Every answer code: its writer, record size and least payload; a shorter answer gets the form the
// asking command named. The router marks the request answered either way.
const NvrAnswerRow kAnswers[] = {
    {6262, on_ip_ptzsupport_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {6265, on_ptz_reply_info, 15604, 0, kNvrFormAsked, NvrDone::One},
     // the writer answers a reply without a record itself
    {6268, on_ptz_reply_info, 15604, 0, kNvrFormAsked, NvrDone::One},
    {6270, on_cgi_get_ptz_basic_cb, 136, 136, kNvrFormAsked, NvrDone::One},
    {6271, on_cgi_set_ptz_basic_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8226, on_set_ipc_common_cb, 4, 0, kNvrFormAsked, NvrDone::One},
    {8361, on_cgi_set_ptz_control_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8363, on_cgi_get_led_status_cb, 8, 8, kNvrFormAsked, NvrDone::One},
};

} // namespace

NVR_MODULE(ptz, on_ptz_ipc_callback, ptz_cmds, NVR_ANSWERS(kAnswers), 0, nullptr)
