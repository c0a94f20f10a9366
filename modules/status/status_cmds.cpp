// The status module's command table (status reports and packet capture) and the table that
// routes its answers: record size, the most records a writer takes, and whether an answer without
// one whole record is an error (fixed layouts) or an empty list.
#include "modules/status/status.h"
#include "modules/status/status_records.h"

static WebRes status_cmds[] = {
    {"/8000", on_cgi_get_netif_status},
    {"/8001", on_cgi_get_net_speed},
    {"/8002", on_cgi_get_camera_status},
    {"/8003", on_cgi_get_alarm_status},
    {"/8004", on_cgi_status_reserved},
    {"/8005", on_cgi_start_packet_capture},
    {"/8006", on_cgi_stop_packet_capture},
    {"/8007", on_cgi_download_packet_capture},
    {"/8008", on_cgi_get_disk_usage},
    {"/8009", on_cgi_get_channel_support},
    {"/8010", on_cgi_get_disk_groups},
    {"/8011", on_cgi_get_online_user_status},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks status_asks[] = {
    {"/8000", {NVR_WAIT(3301)}},
    {"/8001", {NVR_WAIT(3302)}},
    {"/8002", {NVR_WAIT(3300)}},
    {"/8003", {NVR_WAIT(3305)}},
    {"/8008", {NVR_WAIT(3306)}},
    {"/8009", {NVR_WAIT(3263)}},
    {"/8011", {NVR_WAIT(1719)}},
};

NVR_COMMAND_ASKS(status, status_asks)
NVR_COMMAND_CHANNELS_NONE(status)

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
