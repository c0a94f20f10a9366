// The record module's command table (holidays, record schedules and settings), its daemon
// callback and the steps its handlers share. Every answer code is routed from one table that
// names the record size the answer must hold; a shorter answer gets the JSON error at once.
#include <json-c/json.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/record/record.h"
#include "core/records/record.h"

static WebRes record_cmds[] = {
    {"/6030", on_get_holiday_info},
    {"/6031", on_set_holiday_info},
    {"/6040", on_get_record_info},
    {"/6041", on_set_record_info},
    {"/6042", on_get_record_modes},
    {"/6043", on_set_record_modes},
    {"/6044", on_get_record_setting},
    {"/6045", on_set_record_setting},
    {"/6046", on_get_record_support},
    {"/6047", on_get_record_stream_list},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks record_asks[] = {
    {"/6031", {NVR_NOTICE(1401), NVR_NOTICE(3485)}},
    {"/6041", {NVR_NOTICE(1411), NVR_NOTICE(1413), NVR_NOTICE(3485)}},
    {"/6043", {NVR_NOTICE(1407), NVR_NOTICE(3485)}},
    {"/6045", {NVR_NOTICE(1310), NVR_WAIT(2285), NVR_NOTICE(3485)}},
    {"/6046", {NVR_WAIT(2286)}},
    {"/6047", {NVR_WAIT(3218)}},
};

NVR_COMMAND_ASKS(record, record_asks)
NVR_COMMAND_CHANNELS_NONE(record)

NVR_MODULE_TABLE(record, record_cmds)

namespace {

struct RecordAnswer {
    int32_t code;
    size_t record_size;
    void (*writer)(const uint8_t *payload, size_t size);
};

const RecordAnswer kAnswers[] = {
    {7285, sizeof(AnrAnswer), on_set_record_setting_cb},
    {7286, sizeof(RecordSupportAnswer), on_get_record_support_cb},
    {8218, sizeof(StreamListAnswer), on_get_record_stream_list_cb},
};

} // namespace

NVR_ANSWER_ROUTES(record, kAnswers, writer)

void on_record_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload || head->size <= 0)
        return;
    // One response per request: a repeated or late answer adds nothing.
    if (g_callback_done.load() != 0)
        return;
    for (const RecordAnswer &a : kAnswers) {
        if (a.code != head->code)
            continue;
        size_t size = static_cast<size_t>(head->size);
        if (size < a.record_size) {
            cgi_error_to_webserver(kRecordErrJson);
            cgi_set_callback_done(1);
            return;
        }
        a.writer(static_cast<const uint8_t *>(payload), size);
        return;
    }
}

void record_ask(int code, const void *payload, int len)
{
    cgi_start_ipc(on_record_ipc_callback, code, len, payload, 0);
    if (g_callback_done.load() == 0)
        cgi_error_to_webserver(kRecordErrJson);
    cgi_stop_ipc();
}

void record_notify(int code, const void *payload, int len)
{
    cgi_start_ipc(on_record_ipc_callback, code, len, payload, 1);
    cgi_stop_ipc();
}

void record_log(int32_t parameter, int32_t chn_no)
{
    cgi_send_operation_log(on_record_ipc_callback, kRecordLogSubType, parameter, chn_no);
}

void record_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            kRecordErrJson, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

int32_t record_json_int(json_object *obj, const char *key)
{
    json_object *v = json_member(obj, key);
    return v ? json_object_get_int(v) : 0;
}

int record_channel_from_text(const char *text, int32_t *chn)
{
    if (!text || !chn)
        return -1;
    while (isspace(static_cast<unsigned char>(*text)))
        ++text;
    int v = 0;
    int digits = 0;
    for (; isdigit(static_cast<unsigned char>(*text)) && digits < 3; ++text, ++digits)
        v = v * 10 + (*text - '0');
    while (isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (digits == 0 || *text != '\0' || v >= kRecordChannels)
        return -1;
    *chn = v;
    return 0;
}
