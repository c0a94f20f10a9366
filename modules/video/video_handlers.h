// Handlers and result callbacks of the video module, shared between the command table
// (video_cmds.cpp) and the files that implement them by topic.
#pragma once
#include "modules/module.h"

// motion.cpp
void on_get_movedetect_info(char *request);
void OnGetMotionSchedule(char *request);
void on_set_movedetect_info(char *request);
void OnSetMotionSchedule(char *request);
void on_get_motion_map(char *request);
void on_set_motion_copy(char *request);
void on_set_motion_and_schedule(char *request);
void on_set_motion_params(char *request);
void on_set_move_action(char *request);
void on_set_move_email_sche(char *request);
void on_set_move_others(char *request);
void on_get_move_email_sche(char *request);
void on_set_move_effective_sche(char *request);
void on_get_move_effective_sche(char *request);
void on_get_move_ptz_sche(char *request);
void on_set_move_ptz_sche(char *request);
void on_motion_map_answer(const NvrAnswer &a);

// videoloss.cpp
void on_get_videolost_info(char *request);
void on_get_videolost_schedule(char *request);
void on_set_videolost_info(char *request);
void on_set_videolost_schedule(char *request);
void on_get_videoloss_info(char *request);
// Easily confused with on_set_videolost_info, which differs by one letter. This one serves /6095
// and its notice 1414 carries a 64-bit channel mask; the other serves /6016 and its notice 1402
// names a single channel.
void on_set_videoloss_info(char *request);
void on_set_videolost_audible_sche(char *request);
void on_set_videolost_email_sche(char *request);
void on_set_videolost_others(char *request);
void on_get_videolost_email_sche(char *request);

// exception.cpp
void on_get_exception(char *request);
void on_set_exception(char *request);

// event_ptz.cpp
void on_set_ptz_params(char *request);
void on_get_ptz_params(char *request);
void on_delete_ptz_params(char *request);
void on_update_ptz_params(char *request);
void on_delete_ptz_params_batch(char *request);
void on_set_videoloss_ptz_sche(char *request);
void on_get_videoloss_ptz_sche(char *request);
// Its notice 1415 carries a 64-bit mask, so one message can cover several alarm inputs.
void on_set_alarmin_ptz_sche(char *request);
void on_get_alarmin_ptz_sche(char *request);

// snapshot.cpp
void on_get_snapshot_schedule(char *request);
void on_set_snapshot_schedule(char *request);
void on_get_snapshot_setting_params(char *request);
void on_set_snapshot_setting_params(char *request);
// Its notice 1313 takes a SnapshotSwitch: one action, 1 to start or 0 to stop, and a flag for each
// of the 64 channels.
void on_set_snapshot_batch_setting(char *request);

// alarmin_sched.cpp: recorder alarm inputs, several at once
void on_set_alarmin_audible_sche(char *request);
void on_set_alarmin_email_sche(char *request);
void on_set_alarm_others(char *request);
void on_get_alarmin_email_sche(char *request);
void on_get_alarmin_audible_sche(char *request);
void on_get_alarmin_effective_sche(char *request);
void on_set_alarmin_effective_sche(char *request);

// camera_io.cpp
void on_get_camera_io(char *request);
void on_set_camera_io(char *request);
void on_get_audio_alarm(char *request);
void on_set_audio_alarm(char *request);
void on_camera_io_cb(const NvrAnswer &a);
void on_audio_alarm_cb(const NvrAnswer &a);
// osd.cpp
void on_get_osd_info(char *request);
void on_set_osd_info(char *request);
void OnSetOSDName(char *request);
void on_get_osdconfig(char *request);
void on_set_osdconfig(char *request);
void on_osdconfig_cb(const NvrAnswer &a);
void on_osdconfig_status_cb(const NvrAnswer &a);

// privacy.cpp
void on_get_privacy_masks(char *request);
void on_set_privacy_mask(char *request);
void on_get_privacy_mask_ovf(char *request);
void on_get_ipc_model_type(char *request);
void on_delete_privacy_mask(char *request);
void on_cgi_set_privacy_edit(char *request);
void on_privacy_mask_ovf_cb(const NvrAnswer &a);
void on_ipc_model_type_cb(const NvrAnswer &a);
void on_privacy_edit_cb(const NvrAnswer &a);
