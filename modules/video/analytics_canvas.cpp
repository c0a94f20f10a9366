// Analytics rules drawn on the browser's canvas: crossing lines and the object size bounds of
// the analytics settings. Positions travel in canvas units and reach the camera in pixels of its
// analysis image; values sent to the camera are never below 1.
#include <json-c/json.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "core/records/analytics_store.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"

namespace {

// Both crossing-line writers, on_set_vca_line and on_set_ipc_vca_line2, save their linked actions
// under this event number, so the two forms share one stored set of actions per channel.
constexpr int32_t kLineEvent = 4;

// "x1;y1;x2;y2": at most 31 characters are read and at most four numbers taken; missing or
// malformed numbers are 0.
void parse_position(json_object *v, int32_t out[4])
{
    // The zeroed buffer matters when the copy writes nothing: the text is then empty and parses as
    // four zeros.
    char text[32];
    memset(text, 0, sizeof text);
    json_copy_string(v, text, sizeof text);
    // All four outputs are set before parsing because the loop below stops at the last separator.
    // With "10;20;30" the third strchr finds no ';', p becomes null and out[3] keeps its 0.
    for (int i = 0; i < 4; ++i)
        out[i] = 0;
    char *p = text;
    for (int i = 0; i < 4 && p; ++i) {
        // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE from
        // an earlier call would otherwise turn a good number into a limit value.
        errno = 0;
        long long n = strtoll(p, nullptr, 10);
        out[i] = vca_saturate(errno == ERANGE ? (n < 0 ? INT64_MIN : INT64_MAX) : n);
        // The search starts at the beginning of the current number, not where strtoll stopped, so
        // trailing junk is skipped and an empty slot still counts. "10;;30" gives 10, 0, 30, 0:
        // the second pass reads nothing, finds its ';' at once and moves on to "30".
        p = strchr(p, ';');
        if (p)
            ++p;
    }
}

// The settings' object bounds: JSON key, field, and whether it is horizontal.
struct Bound {
    const char *key;
    // Must be the offset of an int32_t member of VcaSettingsRecord, because field and set_field
    // copy exactly four bytes there.
    size_t offset;
    bool horizontal;
};
// The settings writer and the answer both walk this table, so a key is tied to the same member and
// the same axis in both directions. A wrong axis flag would scale a horizontal value by the image
// height.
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

// Reads a member chosen at run time by its offset. The memcpy avoids forming an int32_t pointer
// into a packed record, whose members have no guaranteed alignment.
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

// The camera's reply to this read is a VcaLineRecord, which on_vca_line_cb turns into JSON.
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
    rec.chnid = nvr_int(r, "chnid");
    rec.enable = nvr_int(r, "enable");
    rec.objtype = nvr_int(r, "objtype");
    rec.width = nvr_int(r, "width");
    rec.height = nvr_int(r, "height");
    event_json_text(r, "copyChn", rec.copy_chn, sizeof rec.copy_chn);
    json_object *lines = json_member(r, "line");
    size_t n = json_array_len(lines);
    for (size_t i = 0; i < n && i < kVcaLines; ++i) {
        json_object *e = json_array_at(lines, i);
        int32_t pos[4];
        parse_position(json_member(e, "position"), pos);
        VcaLine &l = rec.line[i];
        const VcaImage img = {rec.width, rec.height};
        l.x1 = vca_clamp(vca_to_pixel(pos[0], img, true));
        l.y1 = vca_clamp(vca_to_pixel(pos[1], img, false));
        l.x2 = vca_clamp(vca_to_pixel(pos[2], img, true));
        l.y2 = vca_clamp(vca_to_pixel(pos[3], img, false));
        l.direction = nvr_int(e, "direction");
    }
    if (json_object *dialog = json_member(r, "dialog"))
        save_smart_event_dialog_data(kLineEvent, dialog, get_channel_mask(rec.copy_chn));
    nvr_ask(kReqVcaLineWrite, &rec, sizeof rec, kNvrFormText);
}

void on_vca_line_cb(const NvrAnswer &a)
{
    VcaLineRecord rec;
    memcpy(&rec, a.data, sizeof rec);
    json_object *lines = json_object_new_array();
    for (const VcaLine &l : rec.line) {
        const int32_t px[4] = {l.x1, l.y1, l.x2, l.y2};
        const std::string pos = vca_canvas_position(px, rec.width, rec.height, false);
        json_object *o = json_object_new_object();
        event_add_int(o, "direction", l.direction);
        json_object_object_add(o, "position", json_object_new_string(pos.c_str()));
        json_object_array_add(lines, o);
    }
    json_object *o = json_object_new_object();
    json_object_object_add(o, "line", lines);
    event_add_int(o, "enable", rec.enable);
    event_add_int(o, "width", rec.width);
    event_add_int(o, "height", rec.height);
    event_add_int(o, "objtype", rec.objtype);
    vca_answer_json(o);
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
    rec.chnid = nvr_int(r, "chnid");
    rec.fps = nvr_int(r, "fps");
    rec.mode = nvr_int(r, "mode");
    rec.installation = nvr_int(r, "installation");
    rec.analysis = nvr_int(r, "analysis");
    rec.width = nvr_int(r, "width");
    rec.height = nvr_int(r, "height");
    json_object *pos = json_array_at(json_member(r, "position"), 0);
    for (const Bound &b : kBounds) {
        int32_t v = nvr_int(pos, b.key);
        set_field(&rec, b.offset, vca_clamp(vca_to_pixel(v, {rec.width, rec.height}, b.horizontal)));
    }
    nvr_ask(kReqVcaSettingsWrite, &rec, sizeof rec, kNvrFormJson);
}

void on_vca_settings_cb(const NvrAnswer &a)
{
    VcaSettingsRecord rec;
    memcpy(&rec, a.data, sizeof rec);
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
        event_add_int(bounds, b.key, vca_clamp(vca_to_canvas(v, {rec.width, rec.height}, b.horizontal)));
    }
    json_object *list = json_object_new_array();
    json_object_array_add(list, bounds);
    json_object_object_add(o, "position", list);
    vca_answer_json(o);
}

namespace {

constexpr int32_t kPeopleEvent = kVcaPeopleEvent;

// Element i of the array under `key` as an integer, 0 when missing.
int32_t int_at(json_object *req, const char *key, size_t i)
{
    json_object *v = json_array_at(json_member(req, key), i);
    return v ? json_object_get_int(v) : 0;
}

// Per-line keys of the counting record: JSON key, byte or int32 field of a line.
struct PeopleField {
    const char *key;
    size_t offset;
    bool byte;
};
// The order matters. The first kPeopleReadFields entries are what the answer contains, so
// alarmEnable, the thirteenth, must stay after them. A new key placed earlier would push
// autoResetSec out of the answer unless the count grows too.
const PeopleField kPeopleLineFields[] = {
    {"lineEnable", offsetof(VcaPeopleLine, line_enable), true},
    {"autoResetEnable", offsetof(VcaPeopleLine, auto_reset_enable), true},
    {"direction", offsetof(VcaPeopleLine, direction), true},
    {"showCntEnable", offsetof(VcaPeopleLine, show_cnt_enable), true},
    {"startX", offsetof(VcaPeopleLine, x1), false},
    {"startY", offsetof(VcaPeopleLine, y1), false},
    {"stopX", offsetof(VcaPeopleLine, x2), false},
    {"stopY", offsetof(VcaPeopleLine, y2), false},
    {"autoResetWeekday", offsetof(VcaPeopleLine, auto_reset_weekday), false},
    {"autoResetHour", offsetof(VcaPeopleLine, auto_reset_hour), false},
    {"autoResetMin", offsetof(VcaPeopleLine, auto_reset_min), false},
    {"autoResetSec", offsetof(VcaPeopleLine, auto_reset_sec), false},
    {"alarmEnable", offsetof(VcaPeopleLine, alarm_enable), false},
};
// What the read answers per line (the alarm values are the camera's own).
constexpr size_t kPeopleReadFields = 12;
// What a write takes per line besides its position: the bytes, then the schedule of resets and
// the alarm.
bool written_by_request(const PeopleField &f) { return f.offset < offsetof(VcaPeopleLine, x1) || f.offset >= offsetof(VcaPeopleLine, auto_reset_weekday); }

// Reads one table entry from a line, widening the single-byte flags to int32_t so that callers
// handle both kinds alike.
int32_t line_field(const VcaPeopleLine &l, const PeopleField &f)
{
    const char *p = reinterpret_cast<const char *>(&l) + f.offset;
    // The cast to unsigned keeps bytes above 127 positive where char is signed: a stored 200 would
    // otherwise read as -56.
    if (f.byte)
        return static_cast<uint8_t>(*p);
    int32_t v = 0;
    memcpy(&v, p, sizeof v);
    return v;
}

void set_line_field(VcaPeopleLine *l, const PeopleField &f, int32_t v)
{
    char *p = reinterpret_cast<char *>(l) + f.offset;
    // A byte field keeps only the low eight bits, so 257 is stored as 1. Writing four bytes here
    // would also overwrite the fields that follow, as the four flags sit side by side at offsets 0
    // to 3.
    if (f.byte) {
        *p = static_cast<char>(static_cast<uint8_t>(v));
        return;
    }
    memcpy(p, &v, sizeof v);
}

// "x1;y1;x2;y2" of up to 127 characters, stored as the numbers it holds.
void parse_pixels(json_object *v, VcaPeopleLine *l)
{
    char text[128];
    memset(text, 0, sizeof text);
    json_copy_string(v, text, sizeof text);
    // Numbers absent from the text stay 0 and still replace the line's coordinates: "5;6" gives a
    // line from (5, 6) to (0, 0). Unlike parse_position, whose callers convert from the canvas,
    // the values are kept without scaling.
    int32_t n[4] = {0, 0, 0, 0};
    char *p = text;
    for (int i = 0; i < 4 && p; ++i) {
        errno = 0;
        long long x = strtoll(p, nullptr, 10);
        n[i] = vca_saturate(errno == ERANGE ? (x < 0 ? INT64_MIN : INT64_MAX) : x);
        p = strchr(p, ';');
        if (p)
            ++p;
    }
    l->x1 = n[0];
    l->y1 = n[1];
    l->x2 = n[2];
    l->y2 = n[3];
}

} // namespace

void on_get_vca_people(char *request) { vca_read_channel(request, kReqVcaPeopleRead); }

void on_set_vca_people(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    int32_t chn = nvr_int(r, "chnid");
    SmartEventRecord event;
    if (read_smart_event(SQLITE_FILE_NAME, &event, chn, kPeopleEvent) != 0) {
        cgi_error_to_webserver(0);
        return;
    }
    event.enable = 0;
    for (size_t i = 0; i < kVcaLines; ++i)
        if (int_at(r, "lineEnable", i) != 0)
            event.enable = 1;
    write_smart_event(SQLITE_FILE_NAME, &event, kPeopleEvent);

    auto rec = std::make_unique<VcaPeopleRecord>();
    memset(rec.get(), 0, sizeof *rec);
    rec->chnid = chn;
    rec->width = nvr_int(r, "width");
    rec->height = nvr_int(r, "height");
    rec->osd_enable = nvr_int(r, "osdEnable");
    rec->osd_font_size = nvr_int(r, "osdFontSize");
    rec->osd_text_pos = nvr_int(r, "osdTextPos");
    rec->sensitivity = nvr_int(r, "sensitivity");
    rec->osd_type = static_cast<uint8_t>(nvr_int(r, "osdType"));
    rec->line_num = nvr_int(r, "lineNum");
    rec->trigger_type = nvr_int(r, "triggerType");
    rec->trigger_enable = nvr_int(r, "triggerEnable");
    rec->total_alarm_enable = nvr_int(r, "totalAlarmEnable");
    for (size_t i = 0; i < 4; ++i)
        rec->total_alarm_threshold[i] = int_at(r, "totalAlarmThreshold", i);
    for (size_t i = 0; i < kVcaLines; ++i) {
        VcaPeopleLine &l = rec->line[i];
        for (const PeopleField &f : kPeopleLineFields)
            if (written_by_request(f))
                set_line_field(&l, f, int_at(r, f.key, i));
        json_object *thresholds = json_array_at(json_member(r, "alarmThreshold"), i);
        for (size_t k = 0; k < 4; ++k) {
            json_object *v = json_array_at(thresholds, k);
            l.alarm_threshold[k] = v ? json_object_get_int(v) : 0;
        }
        parse_pixels(json_array_at(json_member(r, "position"), i), &l);
    }
    if (json_member(r, "effective") && get_schedule_by_json_ipc(r, "effective", &rec->effective) != 0)
        memset(&rec->effective, 0, sizeof rec->effective);
    event_json_text(r, "copyChn", rec->copy_chn, sizeof rec->copy_chn);
    save_smart_event_dialog_data(kPeopleEvent, json_member(r, "dialog"), get_channel_mask(rec->copy_chn));
    nvr_ask(kReqVcaPeopleWrite, rec.get(), sizeof *rec, kNvrFormText);
}

void on_vca_people_cb(const NvrAnswer &a)
{
    auto rec = std::make_unique<VcaPeopleRecord>();
    memcpy(rec.get(), a.data, sizeof *rec);
    json_object *o = json_object_new_object();
    event_add_int(o, "width", rec->width);
    event_add_int(o, "height", rec->height);
    event_add_int(o, "osdEnable", rec->osd_enable);
    event_add_int(o, "osdFontSize", rec->osd_font_size);
    event_add_int(o, "osdTextPos", rec->osd_text_pos);
    event_add_int(o, "osdType", rec->osd_type);
    event_add_int(o, "sensitivity", rec->sensitivity);
    event_add_int(o, "lineNum", rec->line_num);
    for (size_t f = 0; f < kPeopleReadFields; ++f) {
        json_object *arr = json_object_new_array();
        for (const VcaPeopleLine &l : rec->line)
            json_object_array_add(arr, json_object_new_int(line_field(l, kPeopleLineFields[f])));
        json_object_object_add(o, kPeopleLineFields[f].key, arr);
    }
    json_object *pos = json_object_new_array();
    for (const VcaPeopleLine &l : rec->line) {
        const int32_t px[4] = {l.x1, l.y1, l.x2, l.y2};
        json_object_array_add(pos, json_object_new_string(vca_canvas_position(px, rec->width, rec->height, true).c_str()));
    }
    json_object_object_add(o, "position", pos);
    vca_answer_json(o);
}

namespace {

// The index of a key is the first index of VcaSettings2Record::bound, so this order is part of the
// record's layout. minWidth of object 3 is bound[2][3], at byte 32 + (2 * 8 + 3) * 4 = 108.
const char *const kBound2Keys[8] = {"minStartX", "minStartY", "minWidth", "minHeight",
                                    "maxStartX", "maxStartY", "maxWidth", "maxHeight"};

// A canvas position and direction into pixels of a width x height image, clamped.
template <typename L> void line_from_canvas(json_object *e, int32_t width, int32_t height, L *l)
{
    int32_t pos[4];
    parse_position(json_member(e, "position"), pos);
    const VcaImage img = {width, height};
    l->x1 = vca_clamp(vca_to_pixel(pos[0], img, true));
    l->y1 = vca_clamp(vca_to_pixel(pos[1], img, false));
    l->x2 = vca_clamp(vca_to_pixel(pos[2], img, true));
    l->y2 = vca_clamp(vca_to_pixel(pos[3], img, false));
    l->direction = nvr_int(e, "direction");
}

} // namespace

void on_get_ipc_vca_line2(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1;
    if (!req || event_json_int(req.get(), "chnid", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    nvr_ask(kReqVcaLine2Read, &chn, sizeof chn, kNvrFormJson);
}

void on_set_ipc_vca_line2(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    VcaLine2Record rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = nvr_int(r, "chnid");
    rec.sensitivity = nvr_int(r, "sensitivity");
    rec.line_type = nvr_int(r, "lineType");
    rec.line_scene = nvr_int(r, "lineScene");
    event_json_text(r, "copyChn", rec.copy_chn, sizeof rec.copy_chn);
    const int32_t width = nvr_int(r, "width");
    const int32_t height = nvr_int(r, "height");
    json_object *lines = json_member(r, "line");
    size_t n = json_array_len(lines);
    for (size_t i = 0; i < n && i < kVcaLines; ++i) {
        json_object *e = json_array_at(lines, i);
        VcaLine2 &l = rec.line[i];
        l.enable = nvr_int(e, "enable");
        l.objtype = nvr_int(e, "objtype");
        line_from_canvas(e, width, height, &l);
        if (rec.line_type != 2)
            continue;
        json_object *subs = json_member(e, "line");
        size_t ns = json_array_len(subs);
        for (size_t k = 0; k < ns && k < kVcaSubLines; ++k)
            line_from_canvas(json_array_at(subs, k), width, height, &l.sub[k]);
    }
    if (json_object *dialog = json_member(r, "dialog"))
        save_smart_event_dialog_data(kLineEvent, dialog, get_channel_mask(rec.copy_chn));
    nvr_ask(kReqVcaLine2Write, &rec, sizeof rec, kNvrFormText);
}

void on_vca_line2_cb(const NvrAnswer &a)
{
    VcaLine2Record rec;
    memcpy(&rec, a.data, sizeof rec);
    json_object *o = json_object_new_object();
    event_add_int(o, "chnid", rec.chnid);
    event_add_int(o, "width", rec.width);
    event_add_int(o, "height", rec.height);
    event_add_int(o, "sensitivity", rec.sensitivity);
    json_object *lines = json_object_new_array();
    for (const VcaLine2 &l : rec.line) {
        const int32_t px[4] = {l.x1, l.y1, l.x2, l.y2};
        const std::string pos = vca_canvas_position(px, rec.width, rec.height, false);
        json_object *e = json_object_new_object();
        event_add_int(e, "enable", l.enable);
        event_add_int(e, "objtype", l.objtype);
        event_add_int(e, "direction", l.direction);
        json_object_object_add(e, "position", json_object_new_string(pos.c_str()));
        json_object_array_add(lines, e);
    }
    json_object_object_add(o, "line", lines);
    vca_answer_json(o);
}

void on_get_ipc_vca_settings2(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t chn = -1;
    if (event_json_int(req.get(), "channel", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    nvr_ask(kReqVcaSettings2Read, &chn, sizeof chn, kNvrFormJson);
}

void on_set_ipc_vca_settings2(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    VcaSettings2Record rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = nvr_int(r, "chnid");
    rec.fps = nvr_int(r, "fps");
    rec.mode = nvr_int(r, "mode");
    rec.installation = nvr_int(r, "installation");
    rec.analysis = nvr_int(r, "analysis");
    rec.width = nvr_int(r, "width");
    rec.height = nvr_int(r, "height");
    event_json_text(r, "copyChn", rec.copy_chn, sizeof rec.copy_chn);
    json_object *pos = json_member(r, "position");
    size_t n = json_array_len(pos);
    for (size_t obj = 0; obj < n && obj < 8; ++obj)
        for (size_t k = 0; k < 8; ++k)
            rec.bound[k][obj] = nvr_int(json_array_at(pos, obj), kBound2Keys[k]);
    nvr_ask(kReqVcaSettings2Write, &rec, sizeof rec, kNvrFormJson);
}

void on_vca_settings2_cb(const NvrAnswer &a)
{
    VcaSettings2Record rec;
    memcpy(&rec, a.data, sizeof rec);
    json_object *o = json_object_new_object();
    event_add_int(o, "fps", rec.fps);
    event_add_int(o, "mode", rec.mode);
    event_add_int(o, "installation", rec.installation);
    event_add_int(o, "analysis", rec.analysis);
    event_add_int(o, "width", rec.width);
    event_add_int(o, "height", rec.height);
    json_object *list = json_object_new_array();
    for (size_t obj = 0; obj < 8; ++obj) {
        json_object *e = json_object_new_object();
        for (size_t k = 0; k < 8; ++k)
            event_add_int(e, kBound2Keys[k], rec.bound[k][obj]);
        event_add_int(e, "width", rec.width);
        event_add_int(e, "height", rec.height);
        json_object_array_add(list, e);
    }
    json_object_object_add(o, "position", list);
    vca_answer_json(o);
}
