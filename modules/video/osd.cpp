// On-screen display: the recorder's own overlay of each channel (name, date and time, stored
// per channel) and the camera's text and date overlay of its main and sub stream.
#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "modules/module.h"
#include "core/records/osd.h"
#include "modules/video/overlay_records.h"
#include "modules/video/video_handlers.h"

namespace {

// A flag or code of the request within lo..hi.
bool int_in(json_object *req, const char *key, int32_t lo, int32_t hi, int32_t *out)
{
    // Both bounds are included: with 0 to 3, a 3 passes and a 4 fails. A value out of range may
    // already be in *out, so callers must go by the result.
    return event_json_int(req, key, out) == 0 && *out >= lo && *out <= hi;
}

// A position of the request: a finite number, not negative.
bool position(json_object *req, const char *key, double *out)
{
    // The key is looked up first because json_object_get_double gives 0 for a null object, and a
    // missing position would then pass as a valid 0.
    json_object *v = json_member(req, key);
    if (!v)
        return false;
    *out = json_object_get_double(v);
    // A number parsed from text can be infinite or not a number, and neither may reach the stored
    // record. Zero is allowed, and there is no upper limit.
    return std::isfinite(*out) && *out >= 0;
}

// The settings of a write, checked before anything is stored.
struct OsdInput {
    // check_osd_info fills these one by one as its tests pass. After a refusal some are still
    // unset, so nothing here may be used unless it returned 0.
    int32_t chn, show_name, show_date, show_week, date_format, time_format, alpha;
    double date_x, date_y, name_x, name_y;
};

// Every key of the record within its bounds.
int check_osd_info(json_object *req, OsdInput *in)
{
    // The chain stops at the first failing test, and the null test must lead because
    // on_set_osd_info passes its parse result on unchecked. camName is only tested for presence;
    // its text is taken later. For alpha only the lower bound matters, as INT32_MAX is the type's
    // own limit.
    if (!req || !int_in(req, "camId", 0, kMaxChannels - 1, &in->chn) || !json_member(req, "camName") ||
        !int_in(req, "showName", 0, 1, &in->show_name) || !int_in(req, "showDate", 0, 1, &in->show_date) ||
        !int_in(req, "showWeek", 0, 1, &in->show_week) || !int_in(req, "dateFormat", 0, 3, &in->date_format) ||
        !int_in(req, "timeFormat", 0, 1, &in->time_format) || !position(req, "datePosX", &in->date_x) ||
        !position(req, "datePosY", &in->date_y) || !position(req, "namePosX", &in->name_x) ||
        !position(req, "namePosY", &in->name_y) || !int_in(req, "alpha", 0, INT32_MAX, &in->alpha))
        return -1;
    return 0;
}

void add_double(json_object *o, const char *key, double v) { json_object_object_add(o, key, json_object_new_double(v)); }

// Keys the camera overlay write requires.
const char *const kOverlayRequired[] = {"ch", "enable_text", "text_name", "textpos", "enable_date", "datepos",
                                        "dateformat", "fontSize"};

int check_osdconfig_info(json_object *req)
{
    if (!req)
        return -1;
    // Apart from the channel, these are main stream settings. Sub stream keys and type may be
    // missing, and their numbers are then sent as 0.
    for (const char *key : kOverlayRequired)
        if (!json_member(req, key))
            return -1;
    return 0;
}

// Int fields of the overlay record by key: taken by the write (absent ones 0) and answered by
// the read in this order, less the ones the camera only takes.
struct OverlayInt {
    const char *key;
    // Both users copy four bytes at this offset as an int32_t, so only fields of that type may be
    // listed.
    size_t offset;
    bool answered;
};
// The array order is the order of the answer, and on_osdconfig_cb adds each text right after its
// enable entry. Entries marked false are sent to the camera but skipped in the answer.
const OverlayInt kOverlayInts[] = {
    {"ch", offsetof(CameraOverlayRecord, ch), false},
    {"enable_text", offsetof(CameraOverlayRecord, enable_text), true},
    {"textpos", offsetof(CameraOverlayRecord, textpos), true},
    {"enable_date", offsetof(CameraOverlayRecord, enable_date), true},
    {"datepos", offsetof(CameraOverlayRecord, datepos), true},
    {"dateformat", offsetof(CameraOverlayRecord, dateformat), true},
    {"fontSize", offsetof(CameraOverlayRecord, font_size), false},
    {"enable_text_sub", offsetof(CameraOverlayRecord, enable_text_sub), true},
    {"textpos_sub", offsetof(CameraOverlayRecord, textpos_sub), true},
    {"enable_date_sub", offsetof(CameraOverlayRecord, enable_date_sub), true},
    {"datepos_sub", offsetof(CameraOverlayRecord, datepos_sub), true},
    {"dateformat_sub", offsetof(CameraOverlayRecord, dateformat_sub), true},
    {"fontSizeSub", offsetof(CameraOverlayRecord, font_size_sub), false},
    {"type", offsetof(CameraOverlayRecord, type), false},
};

} // namespace

void on_get_osd_info(char *request)
{
    int32_t chn = -1;
    if (nvr_channel_from_text(request, &chn) < 0)
        return;
    OsdRecord rec;
    memset(&rec, 0, sizeof rec);
    if (read_osd(SQLITE_FILE_NAME, &rec, chn) < 0)
        return;
    json_object *o = json_object_new_object();
    event_add_int(o, "camId", rec.chnid);
    event_add_text(o, "camName", rec.name, sizeof rec.name);
    event_add_int(o, "showName", rec.show_name);
    event_add_int(o, "showDate", rec.show_date);
    event_add_int(o, "showWeek", rec.show_week);
    event_add_int(o, "dateFormat", rec.date_format);
    event_add_int(o, "timeFormat", rec.time_format);
    add_double(o, "datePosX", rec.date_pos_x);
    add_double(o, "datePosY", rec.date_pos_y);
    add_double(o, "namePosX", rec.name_pos_x);
    add_double(o, "namePosY", rec.name_pos_y);
    event_add_int(o, "alpha", rec.alpha);
    nvr_answer_json(o);
}

void on_set_osd_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    OsdInput in;
    if (check_osd_info(req.get(), &in) < 0)
        return;
    OsdRecord rec;
    memset(&rec, 0, sizeof rec);
    read_osd(SQLITE_FILE_NAME, &rec, in.chn); // keeps the reserved field; stamps the channel
    memset(rec.name, 0, sizeof rec.name);
    event_json_text(req.get(), "camName", rec.name, sizeof rec.name);
    rec.show_name = in.show_name;
    rec.show_date = in.show_date;
    rec.show_week = in.show_week;
    rec.date_format = in.date_format;
    rec.time_format = in.time_format;
    rec.date_pos_x = in.date_x;
    rec.date_pos_y = in.date_y;
    rec.name_pos_x = in.name_x;
    rec.name_pos_y = in.name_y;
    rec.alpha = in.alpha;
    if (write_osd(SQLITE_FILE_NAME, &rec) < 0) {
        cgi_error_to_webserver(0);
        return;
    }
    const int32_t notice[3] = {rec.chnid, 1, 0};
    nvr_notify(kReqOsdChanged, notice, sizeof notice);
    cgi_writeback_webserver(0, "OK");
}

void OnSetOSDName(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1;
    // The channel is looked at only after the parse and the key have succeeded. In contrast to
    // on_set_osd_info, a bad request is answered with an error here.
    if (!req || event_json_int(req.get(), "camId", &chn) < 0 || !event_valid_channel(chn) ||
        !json_member(req.get(), "camName")) {
        cgi_error_to_webserver(0);
        return;
    }
    OsdRecord rec;
    memset(&rec, 0, sizeof rec);
    // A record that cannot be read is not replaced by an empty one.
    if (read_osd(SQLITE_FILE_NAME, &rec, chn) < 0) {
        cgi_error_to_webserver(0);
        return;
    }
    memset(rec.name, 0, sizeof rec.name);
    event_json_text(req.get(), "camName", rec.name, 32);
    if (write_osd(SQLITE_FILE_NAME, &rec) < 0) {
        cgi_error_to_webserver(0);
        return;
    }
    cgi_writeback_webserver(0, "OK");
}

void on_get_osdconfig(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1;
    if (!req || event_json_int(req.get(), "id", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(0);
        return;
    }
    nvr_ask(kReqCameraOverlayRead, &chn, sizeof chn, kNvrFormText);
}

void on_set_osdconfig(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (check_osdconfig_info(req.get()) < 0)
        return;
    json_object *r = req.get();
    CameraOverlayRecord rec;
    memset(&rec, 0, sizeof rec);
    for (const OverlayInt &f : kOverlayInts) {
        int32_t v = nvr_int(r, f.key);
        memcpy(reinterpret_cast<char *>(&rec) + f.offset, &v, sizeof v);
    }
    event_json_text(r, "text_name", rec.text_name, sizeof rec.text_name);
    event_json_text(r, "text_name_sub", rec.text_name_sub, sizeof rec.text_name_sub);
    nvr_ask(kReqCameraOverlayWrite, &rec, sizeof rec, kNvrFormText);
}

void on_osdconfig_cb(const NvrAnswer &a)
{
    if (a.count < 1) {
        cgi_error_to_webserver(0);
        cgi_set_callback_done(1);
        return;
    }
    CameraOverlayRecord rec;
    memcpy(&rec, a.data, sizeof rec);
    json_object *o = json_object_new_object();
    if (rec.ch >= 0) {
        for (const OverlayInt &f : kOverlayInts) {
            if (!f.answered)
                continue;
            int32_t v;
            memcpy(&v, reinterpret_cast<const char *>(&rec) + f.offset, sizeof v);
            event_add_int(o, f.key, v);
            // Each stream's text follows its switch.
            if (strcmp(f.key, "enable_text") == 0)
                event_add_text(o, "text_name", rec.text_name, sizeof rec.text_name);
            else if (strcmp(f.key, "enable_text_sub") == 0)
                event_add_text(o, "text_name_sub", rec.text_name_sub, sizeof rec.text_name_sub);
        }
        event_add_int(o, "disconnect", 1);
    } else {
        event_add_int(o, "disconnect", 0);
    }
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

void on_osdconfig_status_cb(const NvrAnswer &a)
{
    if (a.count < 1) {
        cgi_error_to_webserver(0);
    } else {
        int32_t status;
        memcpy(&status, a.data, sizeof status);
        cgi_writeback_webserver(0, status == 0 ? "OK" : status == -1 ? "NO_SUPPORT" : "ERROR");
    }
    cgi_set_callback_done(1);
}
