// Video analytics: handlers of the rule, action and counting commands, their answer callbacks,
// and the browser canvas conversions they share.
#pragma once
#include <cstdint>
#include <string>

#include "modules/module.h"
#include "modules/video/vca_canvas.h"

struct json_object;

// Applies a rule's "dialog" to the actions of (dialog "chnid", event), copies them to the
// channels of copy_mask and tells the daemon (1412). Non-zero when the event record was written.
// An event outside 0..8, a missing dialog or a dialog channel outside 0..63 does nothing.
int save_smart_event_dialog_data(int32_t event, json_object *dialog, uint64_t copy_mask);

// A read request {"channel"}: nothing for a text that is not JSON, the JSON error for a channel
// outside 0..63, else the channel is sent with `code` and the answer awaited.
void vca_read_channel(const char *request, int32_t code);

// Answer callbacks: a payload without one whole record gets the JSON error (true then); an
// answer is written and the waiting handler released.
bool vca_refuse_short(int count);
void vca_answer_json(json_object *o);
// "x1;y1;x2;y2" in canvas units of a line given in pixels of a width x height image.
std::string vca_canvas_position(const int32_t pixels[4], int32_t width, int32_t height, bool clamp);

// analytics_actions.cpp
void on_get_smart_event_schedule(char *request);
void on_set_smart_event_schedule(char *request);
void on_set_vca_allrtm_others(char *request);
void on_get_vca_common_para(char *request);

// analytics_rules.cpp
void on_get_vca_region(char *request);
void on_set_vca_region(char *request);
void on_get_vca_motion(char *request);
void on_set_vca_motion(char *request);
void on_get_vca_tamper(char *request);
void on_set_vca_tamper(char *request);
void on_get_vca_loitering(char *request);
void on_set_vca_loitering(char *request);
void on_get_vca_human(char *request);
void on_set_vca_human(char *request);
void on_get_vca_support(char *request);
void on_vca_clear_people_count(char *request);

// analytics_canvas.cpp
void on_get_vca_line(char *request);
void on_set_vca_line(char *request);
void on_get_vca_settings(char *request);
void on_set_vca_settings(char *request);
void on_vca_line_cb(const NvrAnswer &a);
void on_vca_settings_cb(const NvrAnswer &a);
void on_get_vca_people(char *request);
void on_set_vca_people(char *request);
void on_vca_people_cb(const NvrAnswer &a);
void on_get_ipc_vca_line2(char *request);
void on_set_ipc_vca_line2(char *request);
void on_vca_line2_cb(const NvrAnswer &a);
void on_get_ipc_vca_settings2(char *request);
void on_set_ipc_vca_settings2(char *request);
void on_vca_settings2_cb(const NvrAnswer &a);

void on_get_vca_leftremove(char *request);
void on_set_vca_leftremove(char *request);
void on_vca_leftremove_cb(const NvrAnswer &a);
// plates.cpp
void on_get_anpr_mode_params(char *request);
void on_set_anpr_mode_params(char *request);
void on_set_anpr_del_lpr_plate(char *request);
void on_set_anpr_add_lpr_plate(char *request);
void on_set_anpr_update_lpr_plate(char *request);
void on_get_ipc_anpr_wildcards(char *request);
void on_set_ipc_anpr_wildcards(char *request);
void on_anpr_wildcards_cb(const NvrAnswer &a);
struct AnprWildcardRecord;
struct SmartEventRecord;
// Applies a list mode's action form to rec and its tables: action fields applied plus 1 when PTZ
// actions were written (0 without a form).
int save_anpr_dialog_data(json_object *dialog, SmartEventRecord *rec, int32_t mode, int32_t chn);
// The wildcard record of chn from a form {"filter", "maxPlateCharNum", "wildcards"}: the
// wildcards the form holds (at most 9), the rest zero.
void fill_anpr_wildcards(json_object *form, int32_t chn, AnprWildcardRecord *rec);

// plate_settings.cpp
void on_get_anpr_settings(char *request);
void on_set_anpr_settings(char *request);
void on_get_anpr_support_anpr(char *request);
void on_get_anpr_zoom_state(char *request);
void on_anpr_settings_cb(const NvrAnswer &a);
void on_anpr_support_cb(const NvrAnswer &a);
void on_anpr_zoom_state_cb(const NvrAnswer &a);

// regional.cpp
void on_cgi_get_ipc_regional_info(char *request);
void on_cgi_set_ipc_regional_info(char *request);
void on_regional_info_cb(const NvrAnswer &a);
void on_regional_res_cb(const NvrAnswer &a);

// fisheye.cpp
void on_get_fisheye_info(char *request);
void on_cgi_set_fisheye_mode(char *request);
void on_cgi_check_fisheye_info(char *request);
void on_cgi_set_fisheye_info(char *request);
void on_fisheye_cb(const NvrAnswer &a);

void on_vca_rule_cb(const NvrAnswer &a);
void on_vca_status_cb(const NvrAnswer &a);
void on_vca_support_cb(const NvrAnswer &a);
