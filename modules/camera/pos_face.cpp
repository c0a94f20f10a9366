// Point-of-sale sources ("/2073", "/2074") and face capture ("/2077"). Both keep their actions in
// the analytics event action record and take them through the shared action form; a POS source's
// actions are keyed by its id, a face event's by its channel.
#include <json-c/json.h>

#include <cstring>

#include "front/dispatchreq.h"
#include "modules/camera/camera.h"
#include "modules/camera/camera_fields.h"
#include "modules/camera/camera_records.h"
#include "modules/camera/camera_retail.h"
#include "modules/camera/retail_records.h"
#include "modules/module.h"
#include "platform/zudb.h"

namespace {

template <typename T, size_t N> constexpr size_t count_of(const T (&)[N]) { return N; }

// The position in the array is the event slot, so the order is fixed: effective, audible, email,
// PTZ, white-light schedule and entries, HTTP schedule and parameters.
const char *const kPosTables[kEventSlots] = {
    "pos_effective_sche", "pos_audible_sche",   "pos_email_sche",             "pos_ptz_sche",
    "pos_whiteled_esche", "pos_whiteled_params", "pos_http_notification_sche", "pos_http_notification_params",
};
// The names are database table names and must stay as spelled. "face_mail_sche" differs in form
// from "pos_email_sche"; making them alike would point the slot at another table.
const char *const kFaceTables[kEventSlots] = {
    "face_effective_sche", "face_audible_sche",   "face_mail_sche",              "face_ptz_sche",
    "face_whiteled_esche", "face_whiteled_params", "face_http_notification_sche", "face_http_notification_params",
};
// Registers both sets during static initialisation, before a handler can run. The arrays are
// constants and need no initialiser of their own to run first.
struct RegisterTables {
    RegisterTables()
    {
        event_register_tables(kPosTables);
        event_register_tables(kFaceTables);
    }
} register_tables;

// The action form of a POS source or a face event; PTZ actions go to the place's own channel and
// kind, so they are written apart from the form.
const char *const kApplied[] = {
    "effective", "audible", "email", "ptz", "white", "interval", "audioId", "email_interval", "email_pic_enable",
    "tri_channels_pic", "ptz_interval", "white_interval", "http_notification_interval", "alarmout_interval",
    "triAlarms", "whiteInfo", "httpSche", "httpParams", "triChnAlarms", "triChannels",
};
// The same keys as in kApplied plus "ptzParams". The PTZ actions can be answered through the form
// table, but are written apart from it.
const char *const kPosAnswer[] = {
    "effective", "audible", "interval", "audioId", "email", "email_interval", "email_pic_enable",
    "tri_channels_pic", "ptz", "ptz_interval", "ptzParams", "white", "whiteInfo", "white_interval", "httpSche",
    "httpParams", "http_notification_interval", "alarmout_interval", "triAlarms", "triChannels", "triChnAlarms",
};

// The source id takes the channel's place. POS source 3 and face channel 3 do not collide, because
// their tables and PTZ kinds differ.
EventPlace pos_place(int32_t id) { return {id, 0, kPosTables, kPtzEventPos}; }
EventPlace face_place(int32_t chn) { return {chn, 0, kFaceTables, kPtzEventFace}; }

// Applies an action form to `rec` and writes the PTZ actions of the place.
void apply_actions(json_object *form, const EventPlace &place, SmartEventRecord *rec)
{
    // Schedules go to the tables of the place, while plain fields only change `rec`. The caller
    // must write the record afterwards, or those fields are lost.
    event_apply(form, smart_event_keys(), EVENT_SUBSET(kApplied), place, rec);
    // A missing or non-array member leaves the stored PTZ actions as they are. For a POS source,
    // the channel passed on is its id.
    json_object *ptz = json_member(form, "ptzParams");
    if (ptz && json_object_is_type(ptz, json_type_array))
        set_ptz_params_by_json(place.chn, place.ptz_kind, ptz);
}

// Parses the request and takes the id under `key` in 0..limit-1; null after the JSON error.
JsonPtr parse_id(const char *request, const char *key, int32_t limit, int32_t *id)
{
    JsonPtr req = json_parse_text(request);
    if (req && !json_object_is_type(req.get(), json_type_object))
        req.reset(); // a bare value names no source or channel
    int32_t v = req ? nvr_int(req.get(), key) : -1;
    if (!req || v < 0 || v >= limit) {
        nvr_write_form(kCamErrJson);
        return nullptr;
    }
    *id = v;
    return req;
}

} // namespace

// Stops at the first source that cannot be read and leaves the rest of the array as the caller
// prepared it.
int read_pos_settings(const char *file, PosRecord recs[kPosSources])
{
    for (int i = 0; i < kPosSources; ++i) {
        if (read_pos_setting(file, &recs[i], i) != 0)
            return -1;
        // The index overrides the stored id, so a source's position and id match in the answer.
        recs[i].id = i;
    }
    return 0;
}

void on_cgi_get_pos_info(char *request)
{
    int32_t id = 0;
    JsonPtr req = parse_id(request, "id", kPosSources, &id);
    if (!req)
        return;
    PosRecord recs[kPosSources];
    memset(recs, 0, sizeof recs);
    SmartEventRecord action;
    memset(&action, 0, sizeof action);
    if (read_pos_settings(SQLITE_FILE_NAME, recs) != 0 || read_pos_event(SQLITE_FILE_NAME, &action, id) != 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (const PosRecord &r : recs) {
        json_object *j = json_object_new_object();
        nvr_fields_to_json(j, kPosFields, count_of(kPosFields), reinterpret_cast<const uint8_t *>(&r));
        json_object_array_add(list, j);
    }
    json_object_object_add(o.get(), "pos", list);
    json_object *a = json_object_new_object();
    event_emit(a, smart_event_keys(), EVENT_SUBSET(kPosAnswer), pos_place(id), &action);
    json_object_object_add(o.get(), "action", a);
    nvr_write_json(o.get());
}

void on_cgi_set_pos_info(char *request)
{
    int32_t id = 0;
    JsonPtr req = parse_id(request, "id", kPosSources, &id);
    if (!req)
        return;
    // Every field comes from the request, so the record is built whole.
    PosRecord rec;
    memset(&rec, 0, sizeof rec);
    nvr_fields_from_json(req.get(), kPosFields, count_of(kPosFields), reinterpret_cast<uint8_t *>(&rec), NvrAbsent::Clears);
    rec.id = id;
    if (json_object *form = json_member(req.get(), "action")) {
        SmartEventRecord action;
        memset(&action, 0, sizeof action);
        // A record that cannot be read is not written over with a half-filled one.
        if (read_pos_event(SQLITE_FILE_NAME, &action, id) == 0) {
            action.chnid = id;
            apply_actions(form, pos_place(id), &action);
            write_pos_event(SQLITE_FILE_NAME, &action, id);
        }
    }
    write_pos_setting(SQLITE_FILE_NAME, &rec, id);
    nvr_ask(kReqPosChanged, &id, sizeof id, kCamErrJson);
}

void on_cgi_set_face_config(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_id(request, "chnId", kCamChannels, &chn);
    if (!req)
        return;
    json_object *r = req.get();
    FaceCaptureRecord face;
    memset(&face, 0, sizeof face);
    face.chn_id = chn;
    nvr_fields_from_json(r, kFaceFields, count_of(kFaceFields), reinterpret_cast<uint8_t *>(&face), NvrAbsent::Clears);
    json_object *shields = json_member(r, "shield");
    for (int i = 0; i < kFaceShields; ++i)
        nvr_fields_from_json(json_array_at(shields, static_cast<size_t>(i)), kShieldFields, count_of(kShieldFields),
                             reinterpret_cast<uint8_t *>(&face.shield[i]), NvrAbsent::Clears);
    json_object *modes = json_member(r, "captureModeArray");
    for (int i = 0; i < kFaceCaptureModes; ++i) {
        json_object *m = json_array_at(modes, static_cast<size_t>(i));
        face.capture_quality[i] = nvr_int(m, "captureQuality");
        face.snapshot[i] = nvr_int(m, "snapshot");
    }
    if (json_object *form = json_member(r, "action")) {
        SmartEventRecord action;
        memset(&action, 0, sizeof action);
        if (read_face_event(SQLITE_FILE_NAME, &action, chn) == 0) {
            action.chnid = chn;
            apply_actions(form, face_place(chn), &action);
            write_face_event(SQLITE_FILE_NAME, &action, chn);
        }
        nvr_notify(kReqFaceActionsChanged, &chn, sizeof chn);
    }
    nvr_ask(kReqFaceCapture, &face, sizeof face, kCamErrJson);
    // The capture settings carry the notification password for the camera; none stays behind.
    memset(&face, 0, sizeof face);
}

void on_cgi_face_status_cb(const NvrAnswer &a)
{
    on_cgi_common_json_cb(a.count, a.data);
}
