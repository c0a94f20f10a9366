// Command table of the alarm module and its module callback, which routes the two daemon
// answers from one table of response code, record size and result callback.
#include <cstddef>

#include "core/ipc.h"
#include "front/dispatchreq.h"
#include "modules/alarm/alarm_handlers.h"
#include "core/records/alarm_wire.h"
#include "modules/module.h"

namespace {

WebRes alarm_cmds[] = {
    {"/6020", on_get_nvr_alarm_outputs},
    {"/6021", on_get_nvr_alarm_output},
    {"/6022", on_set_nvr_alarm_output},
    {"/6023", on_set_nvr_alarm_output_enable},
    {"/6024", on_get_camera_alarm_input},
    {"/6025", on_set_camera_alarm_input},
    {"/6026", on_get_nvr_alarm_input},
    {"/6027", on_set_nvr_alarm_input},
    {"/6028", on_get_camera_alarm_output},
    {"/6029", on_set_camera_alarm_output},
    {"/6032", on_get_all_alarmout_names},
    {"/6033", on_set_camera_alarm_state},
    {"/6034", on_get_all_alarmin_names},
    {"/6060", on_get_nvr_alarm_inputs},
    {"/6061", on_get_nvr_alarm_input_schedule},
    {"/6062", on_set_nvr_alarm_input_schedule},
    {"/6063", on_set_alarm_input_name},
    {"/6064", on_set_nvr_alarm_input_basic},
};

struct AlarmAnswer {
    int32_t code;
    size_t record_size; // a payload shorter than one record is a failed answer
    void (*writer)(int count, const void *payload);
};

const AlarmAnswer kAnswers[] = {
    {kAnsCamAlarmOut, sizeof(CamAlarmOutState), on_get_camera_alarm_output_cb},
    {kAnsCamAlarmIn, sizeof(CamAlarmInState), on_get_camera_alarm_input_cb},
};

} // namespace

NVR_ANSWER_ROUTES(alarm, kAnswers, writer)

void on_alarm_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    // An answer without payload is no answer: the wait goes on.
    if (!head || !payload || head->size <= 0)
        return;
    // One response per request: a repeated or late answer must not add a second one.
    if (g_callback_done.load() != 0)
        return;
    for (const AlarmAnswer &a : kAnswers) {
        if (a.code != head->code)
            continue;
        a.writer(static_cast<int>(static_cast<size_t>(head->size) / a.record_size), payload);
        return;
    }
}

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks alarm_asks[] = {
    {"/6022", {NVR_NOTICE(1405), NVR_NOTICE(3509)}},
    {"/6023", {NVR_NOTICE(1409), NVR_NOTICE(3485)}},
    {"/6024", {NVR_WAIT(3298)}},
    {"/6025", {NVR_NOTICE(1417), NVR_NOTICE(3325)}},
    {"/6027", {NVR_NOTICE(1415)}},
    {"/6028", {NVR_WAIT(3296)}},
    {"/6029", {NVR_NOTICE(1418), NVR_NOTICE(3324)}},
    {"/6033", {NVR_NOTICE(3352)}},
    {"/6062", {NVR_NOTICE(1404), NVR_NOTICE(3485)}},
    {"/6063", {NVR_NOTICE(1404), NVR_NOTICE(3485)}},
    {"/6064", {NVR_NOTICE(1404), NVR_NOTICE(3485)}},
};

NVR_COMMAND_ASKS(alarm, alarm_asks)
NVR_COMMAND_CHANNELS_NONE(alarm)

NVR_MODULE_TABLE(alarm, alarm_cmds)
