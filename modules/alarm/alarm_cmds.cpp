// Command table of the alarm module and the table that routes its two daemon answers.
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

// The two answers: the live state of a camera's alarm outputs and inputs. An answer without
// payload is no answer (the wait goes on); one shorter than a record gets the JSON error.
const NvrAnswerRow kAnswers[] = {
    {kAnsCamAlarmOut, on_get_camera_alarm_output_cb, sizeof(CamAlarmOutState), sizeof(CamAlarmOutState),
     kNvrFormJson},
    {kAnsCamAlarmIn, on_get_camera_alarm_input_cb, sizeof(CamAlarmInState), sizeof(CamAlarmInState), kNvrFormJson},
};

} // namespace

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

NVR_MODULE(alarm, on_alarm_ipc_callback, alarm_cmds, NVR_ANSWERS(kAnswers), kNvrRouteEmptyWaits, nullptr)
