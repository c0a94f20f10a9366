// The status module's command table (status reports and packet capture) and its daemon callback.
// Every answer code is routed from one table: its record size, the most records a writer takes,
// and whether an answer without one whole record is an error (fixed layouts) or an empty list.
#include <json-c/json.h>

#include <cstring>

#include "front/dispatchreq.h"
#include "modules/module.h"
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

NVR_MODULE_TABLE(status, status_cmds)

namespace {

struct StatusAnswer {
    int32_t code;
    size_t record_size;
    int max_records;    // the writer's array
    bool whole_record;  // a shorter answer is refused
    void (*writer)(int count, const uint8_t *payload);
};

const StatusAnswer kAnswers[] = {
    {6719, sizeof(OnlineUserEntry), kStatusMaxUsers, false, on_cgi_get_online_user_status_cb},
    {8263, kChannelSupportSize, 1, true, on_cgi_get_channel_support_cb},
    {8300, sizeof(ChannelStreamEntry), kStatusChannels, false, on_cgi_get_camera_status_cb},
    {8301, sizeof(NetifEntry), kStatusMaxInterfaces, false, on_cgi_get_netif_status_cb},
    {8302, sizeof(NetSpeedEntry), kStatusMaxInterfaces, false, on_cgi_get_net_speed_cb},
    {8305, kAlarmStatusSize, 1, true, on_cgi_get_alarm_status_cb},
    {8306, sizeof(DiskUsageAnswer), 1, true, on_cgi_get_disk_usage_cb},
};

} // namespace

NVR_ANSWER_ROUTES(status, kAnswers, writer)

void on_status_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload || head->size <= 0)
        return;
    if (g_callback_done.load() != 0)
        return;
    for (const StatusAnswer &a : kAnswers) {
        if (a.code != head->code)
            continue;
        size_t size = static_cast<size_t>(head->size);
        if (a.whole_record && size < a.record_size) {
            cgi_error_to_webserver(kStatusErrJson);
            cgi_set_callback_done(1);
            return;
        }
        size_t count = size / a.record_size;
        if (count > static_cast<size_t>(a.max_records))
            count = static_cast<size_t>(a.max_records);
        a.writer(static_cast<int>(count), static_cast<const uint8_t *>(payload));
        return;
    }
}

void status_ask(int code)
{
    cgi_start_ipc(on_status_ipc_callback, code, 0, nullptr, 0);
    if (g_callback_done.load() == 0)
        cgi_error_to_webserver(kStatusErrJson);
    cgi_stop_ipc();
}

void status_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            kStatusErrJson, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

json_object *status_text(const char *field, size_t size)
{
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}
