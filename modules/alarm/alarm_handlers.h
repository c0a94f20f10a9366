// Handlers and result callbacks of the alarm module, shared between the command table
// (alarm_cmds.cpp) and the files that implement them by topic.
#pragma once
#include <cstdint>

#include "modules/module.h"

// Operation log parameters of the alarm settings.
constexpr int32_t kAlarmLogSub = 204;
constexpr int32_t kAlarmLogInputs = 910;
constexpr int32_t kAlarmLogOutputs = 911;

// alarm_inputs.cpp: the recorder's own inputs
void on_get_nvr_alarm_inputs(char *request);
void on_get_nvr_alarm_input_schedule(char *request);
void on_set_nvr_alarm_input_schedule(char *request);
void on_set_alarm_input_name(char *request);
void on_set_nvr_alarm_input_basic(char *request);
void on_get_nvr_alarm_input(char *request);
void on_set_nvr_alarm_input(char *request);
void on_get_all_alarmin_names(char *request);

// camera_alarm_inputs.cpp
void on_get_camera_alarm_input(char *request);
void on_set_camera_alarm_input(char *request);
void on_get_camera_alarm_input_cb(const NvrAnswer &a);

// alarm_outputs.cpp: the recorder's outputs and the cameras'
void on_get_nvr_alarm_outputs(char *request);
void on_get_nvr_alarm_output(char *request);
void on_set_nvr_alarm_output(char *request);
void on_set_nvr_alarm_output_enable(char *request);
void on_get_camera_alarm_output(char *request);
void on_set_camera_alarm_output(char *request);
void on_get_all_alarmout_names(char *request);
void on_set_camera_alarm_state(char *request);
void on_get_camera_alarm_output_cb(const NvrAnswer &a);
