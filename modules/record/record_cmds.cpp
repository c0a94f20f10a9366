// The record module's command table (holidays, record schedules and settings) and the table that
// routes its answers.
#include "modules/record/record.h"
#include "core/records/record.h"

constexpr NvrCommand record_cmds[] = {
    nvr_command("/6030", on_get_holiday_info, Right::Settings),
    nvr_command("/6031", on_set_holiday_info, Right::Settings).asks(NVR_NOTICE(1401), NVR_NOTICE(3485)),
    nvr_command("/6040", on_get_record_info, Right::Settings),
    nvr_command("/6041", on_set_record_info, Right::Settings)
        .asks(NVR_NOTICE(1411), NVR_NOTICE(1413), NVR_NOTICE(3485)),
    nvr_command("/6042", on_get_record_modes, Right::Settings),
    nvr_command("/6043", on_set_record_modes, Right::Settings).asks(NVR_NOTICE(1407), NVR_NOTICE(3485)),
    nvr_command("/6044", on_get_record_setting, Right::Settings),
    nvr_command("/6045", on_set_record_setting, Right::Settings)
        .asks(NVR_NOTICE(1310), NVR_WAIT(2285), NVR_NOTICE(3485)),
    nvr_command("/6046", on_get_record_support, Right::Settings).asks(NVR_WAIT(2286)),
    nvr_command("/6047", on_get_record_stream_list, Right::Settings).asks(NVR_WAIT(3218)),
};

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
