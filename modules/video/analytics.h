// Video analytics: handlers of the rule, action and counting commands, their answer callbacks,
// and the browser canvas conversions they share.
#pragma once
#include <cstdint>

struct json_object;

// Applies a rule's "dialog" to the actions of (dialog "chnid", event), copies them to the
// channels of copy_mask and tells the daemon (1412). Non-zero when the event record was written.
// An event outside 0..8, a missing dialog or a dialog channel outside 0..63 does nothing.
int save_smart_event_dialog_data(int32_t event, json_object *dialog, uint64_t copy_mask);

// The browser draws rules on a 460 x 260 canvas; the camera works in pixels of its analysis
// image. Computed in 64 bits; a zero or negative image size converts to 0.
int32_t vca_pixel_to_canvas(int64_t v, int64_t pixels, int64_t canvas);
int32_t vca_canvas_to_pixel(int64_t v, int64_t pixels, int64_t canvas);
// The clamped form: a result below 1 becomes 1.
int32_t vca_clamp(int32_t v);
constexpr int64_t kVcaCanvasWidth = 460;
constexpr int64_t kVcaCanvasHeight = 260;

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

void on_vca_rule_cb(int32_t code, int count, const void *payload);
void on_vca_status_cb(int32_t code, int count, const void *payload);
void on_vca_support_cb(int32_t code, int count, const void *payload);
