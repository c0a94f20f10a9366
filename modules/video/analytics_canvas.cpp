// Analytics rules drawn on the browser's canvas: crossing lines and the object size bounds of
// the analytics settings. Positions travel in canvas units and reach the camera in pixels of its
// analysis image; values sent to the camera are never below 1.
#include <json-c/json.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "modules/video/analytics_store.h"
#include "modules/video/event_actions.h"
#include "modules/video/video_handlers.h"

namespace {

constexpr int32_t kLineEvent = 4;

// "x1;y1;x2;y2": at most 31 characters are read and at most four numbers taken; missing or
// malformed numbers are 0.
void parse_position(json_object *v, int32_t out[4])
{
    char text[32];
    memset(text, 0, sizeof text);
    json_copy_string(v, text, sizeof text);
    for (int i = 0; i < 4; ++i)
        out[i] = 0;
    char *p = text;
    for (int i = 0; i < 4 && p; ++i) {
        errno = 0;
        long long n = strtoll(p, nullptr, 10);
        out[i] = vca_saturate(errno == ERANGE ? (n < 0 ? INT64_MIN : INT64_MAX) : n);
        p = strchr(p, ';');
        if (p)
            ++p;
    }
}

// The settings' object bounds: JSON key, field, and whether it is horizontal.
struct Bound {
    const char *key;
    size_t offset;
    bool horizontal;
};
const Bound kBounds[] = {
    {"minStartX", offsetof(VcaSettingsRecord, min_start_x), true},
    {"minStartY", offsetof(VcaSettingsRecord, min_start_y), false},
    {"minWidth", offsetof(VcaSettingsRecord, min_width), true},
    {"minHeight", offsetof(VcaSettingsRecord, min_height), false},
    {"maxStartX", offsetof(VcaSettingsRecord, max_start_x), true},
    {"maxStartY", offsetof(VcaSettingsRecord, max_start_y), false},
    {"maxWidth", offsetof(VcaSettingsRecord, max_width), true},
    {"maxHeight", offsetof(VcaSettingsRecord, max_height), false},
};

int32_t field(const VcaSettingsRecord &r, size_t offset)
{
    int32_t v = 0;
    memcpy(&v, reinterpret_cast<const char *>(&r) + offset, sizeof v);
    return v;
}

void set_field(VcaSettingsRecord *r, size_t offset, int32_t v)
{
    memcpy(reinterpret_cast<char *>(r) + offset, &v, sizeof v);
}

} // namespace

void on_get_vca_line(char *request) { vca_read_channel(request, kReqVcaLineRead); }

void on_set_vca_line(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    VcaLineRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = event_json_int_or_zero(r, "chnid");
    rec.enable = event_json_int_or_zero(r, "enable");
    rec.objtype = event_json_int_or_zero(r, "objtype");
    rec.width = event_json_int_or_zero(r, "width");
    rec.height = event_json_int_or_zero(r, "height");
    event_json_text(r, "copyChn", rec.copy_chn, sizeof rec.copy_chn);
    json_object *lines = json_member(r, "line");
    size_t n = json_array_len(lines);
    for (size_t i = 0; i < n && i < kVcaLines; ++i) {
        json_object *e = json_array_at(lines, i);
        int32_t pos[4];
        parse_position(json_member(e, "position"), pos);
        VcaLine &l = rec.line[i];
        l.x1 = vca_clamp(vca_canvas_to_pixel(pos[0], rec.width, kVcaCanvasWidth));
        l.y1 = vca_clamp(vca_canvas_to_pixel(pos[1], rec.height, kVcaCanvasHeight));
        l.x2 = vca_clamp(vca_canvas_to_pixel(pos[2], rec.width, kVcaCanvasWidth));
        l.y2 = vca_clamp(vca_canvas_to_pixel(pos[3], rec.height, kVcaCanvasHeight));
        l.direction = event_json_int_or_zero(e, "direction");
    }
    if (json_object *dialog = json_member(r, "dialog"))
        save_smart_event_dialog_data(kLineEvent, dialog, get_channel_mask(rec.copy_chn));
    vca_ask(kReqVcaLineWrite, &rec, sizeof rec, 0);
}

void on_vca_line_cb(int32_t, int count, const void *payload)
{
    if (count < 1) {
        cgi_error_to_webserver(1);
        cgi_set_callback_done(1);
        return;
    }
    VcaLineRecord rec;
    memcpy(&rec, payload, sizeof rec);
    json_object *lines = json_object_new_array();
    for (const VcaLine &l : rec.line) {
        char pos[64];
        snprintf(pos, sizeof pos, "%d;%d;%d;%d", vca_pixel_to_canvas(l.x1, rec.width, kVcaCanvasWidth),
                 vca_pixel_to_canvas(l.y1, rec.height, kVcaCanvasHeight),
                 vca_pixel_to_canvas(l.x2, rec.width, kVcaCanvasWidth),
                 vca_pixel_to_canvas(l.y2, rec.height, kVcaCanvasHeight));
        json_object *o = json_object_new_object();
        event_add_int(o, "direction", l.direction);
        json_object_object_add(o, "position", json_object_new_string(pos));
        json_object_array_add(lines, o);
    }
    json_object *o = json_object_new_object();
    json_object_object_add(o, "line", lines);
    event_add_int(o, "enable", rec.enable);
    event_add_int(o, "width", rec.width);
    event_add_int(o, "height", rec.height);
    event_add_int(o, "objtype", rec.objtype);
    event_answer_json(o);
    cgi_set_callback_done(1);
}

void on_get_vca_settings(char *request) { vca_read_channel(request, kReqVcaSettingsRead); }

void on_set_vca_settings(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0); // as every rule writer; only a missing answer gets the JSON form
        return;
    }
    json_object *r = req.get();
    VcaSettingsRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = event_json_int_or_zero(r, "chnid");
    rec.fps = event_json_int_or_zero(r, "fps");
    rec.mode = event_json_int_or_zero(r, "mode");
    rec.installation = event_json_int_or_zero(r, "installation");
    rec.analysis = event_json_int_or_zero(r, "analysis");
    rec.width = event_json_int_or_zero(r, "width");
    rec.height = event_json_int_or_zero(r, "height");
    json_object *pos = json_array_at(json_member(r, "position"), 0);
    for (const Bound &b : kBounds) {
        int32_t v = event_json_int_or_zero(pos, b.key);
        int32_t px = b.horizontal ? vca_canvas_to_pixel(v, rec.width, kVcaCanvasWidth)
                                  : vca_canvas_to_pixel(v, rec.height, kVcaCanvasHeight);
        set_field(&rec, b.offset, vca_clamp(px));
    }
    vca_ask(kReqVcaSettingsWrite, &rec, sizeof rec, 1);
}

void on_vca_settings_cb(int32_t, int count, const void *payload)
{
    if (count < 1) {
        cgi_error_to_webserver(1);
        cgi_set_callback_done(1);
        return;
    }
    VcaSettingsRecord rec;
    memcpy(&rec, payload, sizeof rec);
    json_object *o = json_object_new_object();
    event_add_int(o, "fps", rec.fps);
    event_add_int(o, "mode", rec.mode);
    event_add_int(o, "installation", rec.installation);
    event_add_int(o, "analysis", rec.analysis);
    event_add_int(o, "width", rec.width);
    event_add_int(o, "height", rec.height);
    event_add_int(o, "vcaType", rec.vca_type);
    json_object *bounds = json_object_new_object();
    for (const Bound &b : kBounds) {
        int32_t v = field(rec, b.offset);
        int32_t c = b.horizontal ? vca_pixel_to_canvas(v, rec.width, kVcaCanvasWidth)
                                 : vca_pixel_to_canvas(v, rec.height, kVcaCanvasHeight);
        event_add_int(bounds, b.key, vca_clamp(c));
    }
    json_object *list = json_object_new_array();
    json_object_array_add(list, bounds);
    json_object_object_add(o, "position", list);
    event_answer_json(o);
    cgi_set_callback_done(1);
}
