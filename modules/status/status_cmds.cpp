// The status module's command table (status reports and packet capture) and the table that
// routes its answers: record size, the most records a writer takes, and whether an answer without
// one whole record is an error (fixed layouts) or an empty list.
#include "modules/status/status.h"
#include "modules/status/status_records.h"

constexpr NvrCommand status_cmds[] = {
    nvr_command("/8000", on_cgi_get_netif_status, Right::Status).asks(NVR_WAIT(3301)),
    nvr_command("/8001", on_cgi_get_net_speed, Right::Status).asks(NVR_WAIT(3302)),
    nvr_command("/8002", on_cgi_get_camera_status, Right::Status).asks(NVR_WAIT(3300)),
    nvr_command("/8003", on_cgi_get_alarm_status, Right::Status).asks(NVR_WAIT(3305)),
    nvr_command("/8004", on_cgi_status_reserved, Right::Status),
    nvr_command("/8005", on_cgi_start_packet_capture, Right::Settings),
    nvr_command("/8006", on_cgi_stop_packet_capture, Right::Settings),
    nvr_command("/8007", on_cgi_download_packet_capture, Right::Settings),
    nvr_command("/8008", on_cgi_get_disk_usage, Right::Status).asks(NVR_WAIT(3306)),
    nvr_command("/8009", on_cgi_get_channel_support, Right::Status).asks(NVR_WAIT(3263)),
    nvr_command("/8010", on_cgi_get_disk_groups, Right::Status),
    nvr_command("/8011", on_cgi_get_online_user_status, Right::Status).asks(NVR_WAIT(1719)),
};

namespace {

// Every answer code: its writer and record size, the most records the writer takes, and for a
// fixed layout the whole record an answer must hold (a list answers what whole entries it has).
// An answer without payload is no answer.
const NvrAnswerRow kAnswers[] = {
    {6719, on_cgi_get_online_user_status_cb, sizeof(OnlineUserEntry), 0, kNvrFormNone, NvrDone::ByWriter,
     kStatusMaxUsers},
    {8263, on_cgi_get_channel_support_cb, kChannelSupportSize, kChannelSupportSize, kNvrFormJson, NvrDone::ByWriter, 1},
    {8300, on_cgi_get_camera_status_cb, sizeof(ChannelStreamEntry), 0, kNvrFormNone, NvrDone::ByWriter,
     kStatusChannels},
    {8301, on_cgi_get_netif_status_cb, sizeof(NetifEntry), 0, kNvrFormNone, NvrDone::ByWriter, kStatusMaxInterfaces},
    {8302, on_cgi_get_net_speed_cb, sizeof(NetSpeedEntry), 0, kNvrFormNone, NvrDone::ByWriter, kStatusMaxInterfaces},
    {8305, on_cgi_get_alarm_status_cb, kAlarmStatusSize, kAlarmStatusSize, kNvrFormJson, NvrDone::ByWriter, 1},
    {8306, on_cgi_get_disk_usage_cb, sizeof(DiskUsageAnswer), sizeof(DiskUsageAnswer), kNvrFormJson,
     NvrDone::ByWriter, 1},
};

} // namespace

NVR_MODULE(status, on_status_ipc_callback, status_cmds, NVR_ANSWERS(kAnswers), kNvrRouteEmptyWaits, nullptr)
