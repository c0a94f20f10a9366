// Plate recognition settings of a camera (read and written through the daemon with the
// recognition's own armed schedule), and the camera's support and zoom state queries.
#include "modules/video/plate_settings.h"

#include <json-c/json.h>

#include <cstring>
#include <memory>

#include "core/json.h"
#include "core/secret.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "modules/video/plate_store.h"
#include "modules/video/video_handlers.h"

namespace {

// How one key of the settings maps onto the record; the table order is the answer order.
enum class Field : uint8_t {
    Int,
    // fill_settings skips these keys, so a settings write sends them as the zeros of the cleared
    // record.
    IntAnswer, // answered, never taken from a request (the camera's own state)
    Text,
    Secret,    // a text answered masked
    Regions,
    Rois,
    Presets,
    Polygons,  // only for the recorder's own recognition cameras with the JSON form
};
// The offset is a byte position inside AnprSettingsRecord. The size counts only for the text
// kinds: integers are copied as int32_t, and the array kinds carry 0 because their loops take
// their bounds from the constants of the header.
struct SettingsKey {
    const char *key;
    Field kind;
    size_t offset;
    size_t size;
};
#define INT_AT(key, member) {key, Field::Int, offsetof(AnprSettingsRecord, member), 4}
#define TEXT_AT(key, member) {key, Field::Text, offsetof(AnprSettingsRecord, member), sizeof(AnprSettingsRecord::member)}

// Both fill_settings and settings_json walk this table, so a row added here takes effect in
// requests and answers together. A Secret field must hold at least 64 bytes, because settings_json
// copies that many. The row of "normalPolygons" stands before "aitype", so its condition is not
// yet known when the loop of fill_settings reaches it.
const SettingsKey kSettingsKeys[] = {
    INT_AT("chnid", chnid),
    INT_AT("enable", enable),
    INT_AT("resolution_width", resolution_width),
    INT_AT("resolution_height", resolution_height),
    INT_AT("area_x", area_x),
    INT_AT("area_y", area_y),
    INT_AT("area_width", area_width),
    INT_AT("area_height", area_height),
    INT_AT("day_night_mode_enable", day_night_mode_enable),
    INT_AT("scene", scene),
    INT_AT("direction_enable", direction_enable),
    INT_AT("region_enable", region_enable),
    INT_AT("roiid_enable", roiid_enable),
    INT_AT("process_mode", process_mode),
    INT_AT("repeat_check_time_value", repeat_check_time_value),
    INT_AT("repeat_check_time_unit", repeat_check_time_unit),
    INT_AT("post_enable", post_enable),
    INT_AT("post_type", post_type),
    INT_AT("post_tcp_port", post_tcp_port),
    TEXT_AT("post_http_user", post_http_user),
    {"post_http_password", Field::Secret, offsetof(AnprSettingsRecord, post_http_password), 64},
    TEXT_AT("post_http_url", post_http_url),
    INT_AT("confidence", confidence),
    {"region", Field::Regions, offsetof(AnprSettingsRecord, region), 0},
    TEXT_AT("cur_area", cur_area),
    {"in_night_mode", Field::IntAnswer, offsetof(AnprSettingsRecord, in_night_mode), 4},
    INT_AT("platecolorEnable", platecolor_enable),
    INT_AT("vehicletypeEnable", vehicletype_enable),
    INT_AT("vehiclecolorEnable", vehiclecolor_enable),
    {"roi", Field::Rois, offsetof(AnprSettingsRecord, roi), 0},
    {"preset", Field::Presets, offsetof(AnprSettingsRecord, preset), 0},
    INT_AT("night_mode_enable", night_mode_enable),
    INT_AT("night_mode_level", night_mode_level),
    INT_AT("night_mode_starthour", night_mode_starthour),
    INT_AT("night_mode_startminute", night_mode_startminute),
    INT_AT("night_mode_stophour", night_mode_stophour),
    INT_AT("night_mode_stopminute", night_mode_stopminute),
    INT_AT("night_mode_effective_mode", night_mode_effective_mode),
    INT_AT("jsonSupport", json_support),
    {"irLedExternalSupport", Field::IntAnswer, offsetof(AnprSettingsRecord, ir_led_external_support), 4},
    INT_AT("vehicleEnhancement", vehicle_enhancement),
    INT_AT("vehicleBrandEnable", vehicle_brand_enable),
    {"normalPolygons", Field::Polygons, offsetof(AnprSettingsRecord, normal_polygons), 0},
    INT_AT("aitype", aitype),
};
#undef INT_AT
#undef TEXT_AT

// The same test guards both directions, so polygons are accepted under the conditions in which
// they are answered. When json_support is 0 the type is not checked at all.
bool polygons_apply(const AnprSettingsRecord &rec)
{
    return rec.json_support != 0 && on_cgi_is_zu_lpr(rec.aitype) == 1;
}

// One area from a request object; the bottom edge also under "endy", the name the answer's
// presets use.
void fill_roi(json_object *o, AnprRoi *roi)
{
    if (!o)
        return;
    event_json_text(o, "name", roi->name, sizeof roi->name);
    roi->start_x = nvr_int(o, "startX");
    roi->start_y = nvr_int(o, "startY");
    roi->end_x = nvr_int(o, "endX");
    int32_t bottom = 0;
    if (event_json_int(o, "endY", &bottom) < 0)
        bottom = nvr_int(o, "endy");
    roi->end_y = bottom;
}

// The bottom edge is named by the caller, "endY" for the roi list and "endy" for presets, and
// clients see that difference. The returned object belongs to the caller until an array takes over
// its reference.
json_object *roi_json(const AnprRoi &roi, const char *bottom_key)
{
    json_object *o = json_object_new_object();
    event_add_text(o, "name", roi.name, sizeof roi.name);
    event_add_int(o, "startX", roi.start_x);
    event_add_int(o, "startY", roi.start_y);
    event_add_int(o, "endX", roi.end_x);
    event_add_int(o, bottom_key, roi.end_y);
    return o;
}

void fill_settings(json_object *req, AnprSettingsRecord *rec)
{
    char *base = reinterpret_cast<char *>(rec);
    for (const SettingsKey &k : kSettingsKeys) {
        json_object *v = json_member(req, k.key);
        switch (k.kind) {
        case Field::Int:
            if (v) {
                int32_t value = nvr_int(req, k.key);
                memcpy(base + k.offset, &value, sizeof value);
            }
            break;
        case Field::IntAnswer:
            break;
        case Field::Text:
        case Field::Secret:
            event_json_text(req, k.key, base + k.offset, k.size);
            break;
        case Field::Regions:
            for (size_t i = 0; i < kAnprRegions && i < json_array_len(v); ++i)
                json_copy_string(json_array_at(v, i), rec->region[i], sizeof rec->region[i]);
            break;
        case Field::Rois:
            for (size_t i = 0; i < kAnprRois && i < json_array_len(v); ++i)
                fill_roi(json_array_at(v, i), &rec->roi[i]);
            break;
        case Field::Presets:
            for (size_t g = 0; g < kAnprPresets && g < json_array_len(v); ++g) {
                json_object *group = json_array_at(v, g);
                for (size_t j = 0; j < 4 && j < json_array_len(group); ++j)
                    fill_roi(json_array_at(group, j), &rec->preset[g][j]);
            }
            break;
        case Field::Polygons:
            break; // after every key: it depends on "jsonSupport" and "aitype"
        }
    }
    if (!polygons_apply(*rec))
        return;
    json_object *polys = json_member(req, "normalPolygons");
    for (size_t i = 0; i < kAnprPolygons && i < json_array_len(polys); ++i) {
        json_object *p = json_array_at(polys, i);
        AnprPolygon &dst = rec->normal_polygons[i];
        event_json_text(p, "name", dst.name, sizeof dst.name);
        event_json_text(p, "polygonX", dst.polygon_x, sizeof dst.polygon_x);
        event_json_text(p, "polygonY", dst.polygon_y, sizeof dst.polygon_y);
    }
}

json_object *settings_json(const AnprSettingsRecord &rec)
{
    const char *base = reinterpret_cast<const char *>(&rec);
    json_object *o = json_object_new_object();
    for (const SettingsKey &k : kSettingsKeys) {
        // Scalar kinds add their own value and continue with the next table row. Array kinds build
        // arr and break out of the switch to the shared add below it, which hands the array over
        // to the answer object.
        json_object *arr = nullptr;
        switch (k.kind) {
        case Field::Int:
        case Field::IntAnswer: {
            int32_t v;
            memcpy(&v, base + k.offset, sizeof v);
            event_add_int(o, k.key, v);
            continue;
        }
        case Field::Text:
            event_add_text(o, k.key, base + k.offset, k.size);
            continue;
        case Field::Secret: {
            // secret_add_json is given no length, so the text is copied and its last byte forced
            // to zero. A field filled to all 64 bytes would otherwise be read past its end.
            char stored[64];
            memcpy(stored, base + k.offset, sizeof stored);
            stored[sizeof stored - 1] = '\0';
            secret_add_json(o, k.key, stored);
            continue;
        }
        case Field::Regions:
            arr = json_object_new_array();
            // A region may fill its 32 bytes without a terminator, and strnlen then stops at the
            // slot's end. Unused slots are answered too, as empty strings, so the array has a
            // fixed length.
            for (const auto &text : rec.region)
                json_object_array_add(arr, json_object_new_string_len(text, static_cast<int>(strnlen(text, sizeof text))));
            break;
        case Field::Rois:
            arr = json_object_new_array();
            for (const AnprRoi &r : rec.roi)
                json_object_array_add(arr, roi_json(r, "endY"));
            break;
        case Field::Presets:
            arr = json_object_new_array();
            for (const auto &group : rec.preset) {
                json_object *g = json_object_new_array();
                for (const AnprRoi &r : group)
                    json_object_array_add(g, roi_json(r, "endy"));
                json_object_array_add(arr, g);
            }
            break;
        case Field::Polygons:
            // The key is left out of the answer here, which differs from answering an empty array.
            if (!polygons_apply(rec))
                continue;
            arr = json_object_new_array();
            for (const AnprPolygon &p : rec.normal_polygons) {
                json_object *e = json_object_new_object();
                event_add_text(e, "name", p.name, sizeof p.name);
                event_add_text(e, "polygonX", p.polygon_x, sizeof p.polygon_x);
                event_add_text(e, "polygonY", p.polygon_y, sizeof p.polygon_y);
                json_object_array_add(arr, e);
            }
            break;
        }
        json_object_object_add(o, k.key, arr);
    }
    return o;
}

// While set, the settings answer is kept here instead of being answered: a write that keeps the
// camera's posting password reads it first.
AnprSettingsRecord *g_capture = nullptr;
// g_capture says that a capture is wanted, and this flag says that a record really arrived. It is
// reset before each read so that an earlier success cannot pass for this one.
bool g_captured = false;

// The camera's current settings of chn. False when it does not answer with a whole record.
bool read_camera_settings(int32_t chn, AnprSettingsRecord *out)
{
    g_capture = out;
    g_captured = false;
    // The ask closes the link, which joins the receiving thread: the captured record is complete.
    nvr_ask(kReqAnprSettingsRead, &chn, sizeof chn, kNvrFormNone);
    bool ok = g_captured;
    g_capture = nullptr;
    return ok;
}

// {"chnid": 0..63}, or the JSON error response and false.
bool request_channel(json_object *req, int32_t *chn)
{
    if (req && event_json_int(req, "chnid", chn) == 0 && event_valid_channel(*chn))
        return true;
    cgi_error_to_webserver(1);
    return false;
}

void ask_channel(const char *request, int32_t code)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1;
    if (request_channel(req.get(), &chn))
        nvr_ask(code, &chn, sizeof chn, kNvrFormJson);
}

} // namespace

// These three only send the question. The JSON answer is built in the matching callback further
// down, once the camera's record arrives.
void on_get_anpr_settings(char *request) { ask_channel(request, kReqAnprSettingsRead); }
void on_get_anpr_support_anpr(char *request) { ask_channel(request, kReqAnprSupport); }
void on_get_anpr_zoom_state(char *request) { ask_channel(request, kReqAnprZoomState); }

static_assert(secret_is_field(SecretId::PlatePostPassword, sizeof(AnprSettingsRecord),
                              offsetof(AnprSettingsRecord, post_http_password),
                              sizeof(AnprSettingsRecord::post_http_password)));

void on_set_anpr_settings(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1;
    if (!request_channel(req.get(), &chn))
        return;
    json_object *r = req.get();
    auto rec = std::make_unique<AnprSettingsRecord>();
    memset(rec.get(), 0, sizeof *rec);
    fill_settings(r, rec.get());
    rec->chnid = chn;

    // The mask sent back keeps the camera's password, and only for the address it was set for.
    if (secret_is_mask(rec->post_http_password)) {
        auto cur = std::make_unique<AnprSettingsRecord>();
        memset(cur.get(), 0, sizeof *cur);
        if (!read_camera_settings(chn, cur.get())) {
            cgi_error_to_webserver(1);
            return;
        }
        secret_take_for(SecretId::PlatePostPassword, rec.get(), cur.get(), kSecretMask);
    }

    // The recognition's own armed schedule and actions (mode -1); a record that cannot be read
    // is never written.
    SmartEventRecord ev;
    memset(&ev, 0, sizeof ev);
    bool readable = read_anpr_event(SQLITE_FILE_NAME, &ev, chn, kAnprMinMode) == 0;
    ev.chnid = chn;
    if (save_anpr_dialog_data(json_member(r, "dialog"), &ev, kAnprMinMode, chn) > 0 && readable)
        write_anpr_event(SQLITE_FILE_NAME, &ev, kAnprMinMode);

    json_object *format = json_member(r, "formatData");
    if (format) {
        AnprWildcardRecord w;
        fill_anpr_wildcards(format, chn, &w);
        nvr_notify(kReqAnprWildcardsWrite, &w, sizeof w);
    }
    nvr_ask(kReqAnprSettingsWrite, rec.get(), sizeof *rec, kNvrFormJson);
}

void on_anpr_settings_cb(const NvrAnswer &a)
{
    if (g_capture) {
        if (a.count >= 1) {
            memcpy(g_capture, a.data, sizeof *g_capture);
            g_captured = true;
        }
        cgi_set_callback_done(1);
        return;
    }
    if (vca_refuse_short(a.count))
        return;
    auto rec = std::make_unique<AnprSettingsRecord>();
    memcpy(rec.get(), a.data, sizeof *rec);
    vca_answer_json(settings_json(*rec));
}

void on_anpr_support_cb(const NvrAnswer &a)
{
    AnprSupportRecord s;
    memcpy(&s, a.data, sizeof s);
    json_object *o = json_object_new_object();
    event_add_int(o, "chnid", s.chnid);
    event_add_int(o, "vca_support", s.vca_support);
    event_add_text(o, "vca_version", s.vca_version, sizeof s.vca_version);
    vca_answer_json(o);
}

void on_anpr_zoom_state_cb(const NvrAnswer &a)
{
    AnprZoomStateRecord z;
    memcpy(&z, a.data, sizeof z);
    json_object *o = json_object_new_object();
    event_add_int(o, "chnid", z.chnid);
    event_add_int(o, "state", z.state);
    event_add_int(o, "zoomNumber", z.zoom_number);
    vca_answer_json(o);
}
