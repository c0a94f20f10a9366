// Command table of the alarm module and the table that routes its two daemon answers.
#include "modules/alarm/alarm_handlers.h"
#include "core/records/alarm_wire.h"
#include "modules/module.h"

namespace {

constexpr NvrCommand alarm_cmds[] = {
    nvr_command("/6020", on_get_nvr_alarm_outputs, Right::Event),
    nvr_command("/6021", on_get_nvr_alarm_output, Right::Event),
    nvr_command("/6022", on_set_nvr_alarm_output, Right::Event).asks(NVR_NOTICE(1405), NVR_NOTICE(3509)),
    nvr_command("/6023", on_set_nvr_alarm_output_enable, Right::Event).asks(NVR_NOTICE(1409), NVR_NOTICE(3485)),
    nvr_command("/6024", on_get_camera_alarm_input, Right::Event).asks(NVR_WAIT(3298)),
    nvr_command("/6025", on_set_camera_alarm_input, Right::Event).asks(NVR_NOTICE(1417), NVR_NOTICE(3325)),
    nvr_command("/6026", on_get_nvr_alarm_input, Right::Event),
    nvr_command("/6027", on_set_nvr_alarm_input, Right::Event).asks(NVR_NOTICE(1415)),
    nvr_command("/6028", on_get_camera_alarm_output, Right::Event).asks(NVR_WAIT(3296)),
    nvr_command("/6029", on_set_camera_alarm_output, Right::Event).asks(NVR_NOTICE(1418), NVR_NOTICE(3324)),
    nvr_command("/6032", on_get_all_alarmout_names, Right::Event),
    nvr_command("/6033", on_set_camera_alarm_state, Right::Event).asks(NVR_NOTICE(3352)),
    nvr_command("/6034", on_get_all_alarmin_names, Right::Event),
    nvr_command("/6060", on_get_nvr_alarm_inputs, Right::Event),
    nvr_command("/6061", on_get_nvr_alarm_input_schedule, Right::Event),
    nvr_command("/6062", on_set_nvr_alarm_input_schedule, Right::Event).asks(NVR_NOTICE(1404), NVR_NOTICE(3485)),
    nvr_command("/6063", on_set_alarm_input_name, Right::Event).asks(NVR_NOTICE(1404), NVR_NOTICE(3485)),
    nvr_command("/6064", on_set_nvr_alarm_input_basic, Right::Event).asks(NVR_NOTICE(1404), NVR_NOTICE(3485)),
};

// The two answers: the live state of a camera's alarm outputs and inputs. An answer without
// payload is no answer (the wait goes on); one shorter than a record gets the JSON error.
const NvrAnswerRow kAnswers[] = {
    {kAnsCamAlarmOut, on_get_camera_alarm_output_cb, sizeof(CamAlarmOutState), sizeof(CamAlarmOutState),
     kNvrFormJson},
    {kAnsCamAlarmIn, on_get_camera_alarm_input_cb, sizeof(CamAlarmInState), sizeof(CamAlarmInState), kNvrFormJson},
};

} // namespace

NVR_MODULE(alarm, on_alarm_ipc_callback, alarm_cmds, NVR_ANSWERS(kAnswers), kNvrRouteEmptyWaits, nullptr)
