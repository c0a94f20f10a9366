// The record module's command table (holidays, record schedules and settings) and the table that
// routes its answers.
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

namespace {

// Every answer code with the record it must hold: a shorter answer gets the JSON error at once, an
// answer without payload is no answer.
const NvrAnswerRow kAnswers[] = {
    {7285, on_set_record_setting_cb, sizeof(AnrAnswer), sizeof(AnrAnswer), kNvrFormJson},
    {7286, on_get_record_support_cb, sizeof(RecordSupportAnswer), sizeof(RecordSupportAnswer), kNvrFormJson},
    {8218, on_get_record_stream_list_cb, sizeof(StreamListAnswer), sizeof(StreamListAnswer), kNvrFormJson},
};

} // namespace

NVR_MODULE(record, on_record_ipc_callback, record_cmds, NVR_ANSWERS(kAnswers), kNvrRouteEmptyWaits, nullptr)
