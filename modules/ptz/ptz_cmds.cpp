// The PTZ module's command table and the table that routes its answers: code, writer, record
// size and least payload.
#include "modules/ptz/ptz.h"
#include "modules/ptz/ptz_records.h"

constexpr NvrCommand ptz_cmds[] = {
    nvr_command("/5000", on_send_ptz_cmd, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("channelId"))
        .asks(NVR_NOTICE(1251), NVR_WAIT(3226), NVR_NOTICE(3485)),
    nvr_command("/5001", on_preset_op, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("channelId"))
        .asks(NVR_NOTICE(1253), NVR_WAIT(3226), NVR_NOTICE(3485)),
    nvr_command("/5002", on_set_ptz_tour_run, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_NOTICE(1260), NVR_NOTICE(3485)),
    nvr_command("/5003", on_set_ptz_tour_stop, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_NOTICE(1261), NVR_NOTICE(3485)),
    nvr_command("/5004", on_set_ptz_pattern, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_NOTICE(1254), NVR_NOTICE(3485)),
    nvr_command("/5005", on_get_ptz_info, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_WAIT(1265), NVR_WAIT(1268)),
    nvr_command("/5006", on_set_ptz_preset_call, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("channelId"))
        .asks(NVR_NOTICE(1266), NVR_NOTICE(3485)),
    nvr_command("/5007", on_set_ptz_zomm, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("camId"))
        .asks(NVR_NOTICE(1267), NVR_NOTICE(3485)),
    nvr_command("/5008", on_set_ipc_speed, Right::Camera)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_WAIT(3226), NVR_NOTICE(3485)),
    nvr_command("/5009", on_cgi_set_ptz_control, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::JsonError, NVR_CHANNEL_MEMBER("chnid"))
        .asks(NVR_WAIT(3361), NVR_NOTICE(3485)),
    nvr_command("/5010", on_cgi_get_led_status, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::JsonError, NVR_CHANNEL_MEMBER("chnid"))
        .asks(NVR_WAIT(3363)),
    nvr_command("/5011", on_cgi_get_ptz_basic, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::JsonError, NVR_CHANNEL_MEMBER("chnId"))
        .asks(NVR_WAIT(1270)),
    nvr_command("/5012", on_cgi_set_ptz_basic, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::JsonError, NVR_CHANNEL_MEMBER("chnId"),
                 NVR_CHANNEL_MASK_TEXT("channelMask"))
        .asks(NVR_WAIT(1271)),
    nvr_command("/6050", on_get_ptzport_info, Right::Camera),
    nvr_command("/6051", on_set_ptzport_info, Right::Camera).asks(NVR_NOTICE(1252), NVR_NOTICE(3485)),
    nvr_command("/6052", on_get_ptzsupport_info, Right::Camera).asks(NVR_WAIT(1262)),
    nvr_command("/6053", on_get_ptz_speed, Right::Camera),
    nvr_command("/6054", on_set_ptz_speed, Right::Camera).asks(NVR_NOTICE(3485)),
    nvr_command("/6055", on_set_ptz_tour_set, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_NOTICE(1264), NVR_NOTICE(3485)),
    nvr_command("/6056", on_set_fish_ptz_tour_set, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_NOTICE(1269), NVR_NOTICE(3485)),
    nvr_command("/6057", on_set_ptz_tour_clear, Right::LiveView)
        .channel(kChannelPtz, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chn"))
        .asks(NVR_NOTICE(1257), NVR_NOTICE(3485)),
};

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
