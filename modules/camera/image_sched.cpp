// A camera's image templates and the periods they apply in, its three schedule tables, its 16
// areas ("/2037"-"/2047", "/2050"), the exposure steps kept for it ("/2048", "/2049"), and the
// effective schedules of a channel's motion and analytics events in one call ("/2035", "/2036").
// Whatever is sent to the daemon is built from zero; every list from a request is walked within
// its own length and the room of the payload.
#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <vector>

#include "front/dispatchreq.h"
#include "modules/camera/camera.h"
#include "modules/camera/camera_records.h"
#include "modules/camera/camera_retail.h"
#include "modules/camera/image_sched_records.h"
#include "core/records/analytics_store.h"
#include "core/records/video.h"
#include "platform/zudb.h"

namespace {

template <typename T, size_t N> constexpr size_t count_of(const T (&)[N]) { return N; }

#define TMPL_FIELD(key, field) {key, key, offsetof(ImageTemplate, field), 0}
// In answer order.
const NvrField kTemplateFields[] = {
    TMPL_FIELD("enable", enable),
    TMPL_FIELD("startHour", start_hour),
    TMPL_FIELD("startMinute", start_minute),
    TMPL_FIELD("endHour", end_hour),
    TMPL_FIELD("endMinute", end_minute),
    TMPL_FIELD("exposureLevel", exposure_level),
    TMPL_FIELD("maxShutter", max_shutter),
    TMPL_FIELD("minShutter", min_shutter),
    TMPL_FIELD("gainLevel", gain_level),
    TMPL_FIELD("irCutLatency", ir_cut_latency),
    TMPL_FIELD("irCutState", ir_cut_state),
    TMPL_FIELD("irLedState", ir_led_state),
    TMPL_FIELD("colorMode", color_mode),
};
#undef TMPL_FIELD

const NvrField kAreaFields[] = {
    {"enable", "enable", offsetof(CamArea, enable), 0}, {"left", "left", offsetof(CamArea, left), 0},
    {"top", "top", offsetof(CamArea, top), 0},          {"right", "right", offsetof(CamArea, right), 0},
    {"bottom", "bottom", offsetof(CamArea, bottom), 0},
};

// The effective schedules of a channel, by kind: 0 motion, 1..8 analytics events 0..7.
constexpr int kEffectiveKinds = 9;
// The index is the kind, so this order must agree with effective_table: place 0 is motion and
// place k belongs to analytics event k - 1. For example, "schedule_line_crossing" at place 5 is
// event 4. The "start" and "end" of a set request count in the same numbers.
const char *const kEffectiveKeys[kEffectiveKinds] = {
    "schedule_motion",          "schedule_region_entrance", "schedule_region_exit",
    "schedule_advanced_motion", "schedule_tamper_detection", "schedule_line_crossing",
    "schedule_loitering",       "schedule_human_detection",  "schedule_people_counting",
};

const char *effective_table(int kind)
{
    if (kind == 0)
        return kMotionEffectiveSche;
    // Kinds are one ahead of event numbers because motion takes 0, so kind 3 asks for event 2.
    // When the event has no tables the result is null instead of a table name.
    const char *const *t = smart_event_tables(kind - 1);
    return t ? t[kSlotEffective] : nullptr;
}

// Parses the request and reads its channel under `key`; a text that is not JSON gets nothing, a
// channel outside 0..63 the JSON error (or nothing when `silent`).
JsonPtr parse_channel(const char *request, const char *key, int32_t *chn, bool silent = false)
{
    return nvr_parse_channel(request, key, chn, kCamErrNone, silent ? kCamErrNone : kCamErrJson);
}

// Goes through memcpy because the segment offsets in a message are byte offsets with no promise of
// alignment. The value is laid down in the machine's own byte order, as get_i32 expects.
void put_i32(uint8_t *p, int32_t v) { memcpy(p, &v, sizeof v); }
int32_t get_i32(const uint8_t *p)
{
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Element i of a JSON array as text into a 32-byte field, at most 31 characters.
void copy_time(json_object *arr, size_t i, char *field)
{
    json_copy_string(json_array_at(arr, i), field, 32);
}

// Target channels of a request array into `out` (64 entries): entries that are not channel
// numbers are skipped, at most 64 are looked at. Result: channels taken.
int target_list(json_object *arr, int32_t *out, size_t limit)
{
    size_t len = json_array_len(arr);
    int n = 0;
    // The index counts entries looked at, not channels taken, so skipped entries use up places and
    // n can never pass i. The list [3, "x", 70, 5] gives 3 and 5 and the result 2.
    for (size_t i = 0; i < len && i < limit && i < static_cast<size_t>(kCamChannels); ++i) {
        json_object *v = json_array_at(arr, i);
        if (!json_is_int(v))
            continue;
        // Read as 64 bits and tested before it is narrowed; otherwise 4294967299 would turn into
        // channel 3.
        int64_t c = json_object_get_int64(v);
        if (c >= 0 && c < kCamChannels)
            out[n++] = static_cast<int32_t>(c);
    }
    return n;
}

// A count from the request bounded by what a list can hold: 0..limit.
size_t bounded_count(json_object *req, const char *key, size_t limit)
{
    int32_t cnt = nvr_int(req, key);
    if (cnt <= 0)
        return 0;
    return static_cast<size_t>(cnt) < limit ? static_cast<size_t>(cnt) : limit;
}

void ask_by_id(const char *request, int code)
{
    int32_t chn = 0;
    if (parse_channel(request, "id", &chn))
        nvr_ask(code, &chn, sizeof chn, kCamErrJson);
}

void write_schedule_answer(const CamSchedTable &t, const uint8_t *payload)
{
    JsonPtr o(json_object_new_object());
    json_object *days = json_object_new_array();
    for (int d = 0; d < kCamSchedDays; ++d) {
        json_object *row = json_object_new_array();
        for (int s = 0; s < t.read_segments; ++s) {
            const uint8_t *seg = payload + kCamSchedAnswerHead + t.day_slot * d + t.segment * s;
            json_object *j = json_object_new_object();
            json_object_object_add(j, "startTime", nvr_json_text(reinterpret_cast<const char *>(seg), 32));
            json_object_object_add(j, "endTime", nvr_json_text(reinterpret_cast<const char *>(seg + 32), 32));
            json_object_object_add(j, "actionType", json_object_new_int(get_i32(seg + 64)));
            if (t.exposure) {
                json_object_object_add(j, "exposureTime", json_object_new_int(get_i32(seg + 68)));
                json_object_object_add(j, "gainLevel", json_object_new_int(get_i32(seg + 72)));
            }
            json_object_array_add(row, j);
        }
        json_object_array_add(days, row);
    }
    json_object_object_add(o.get(), "schedule", days);
    nvr_write_json(o.get());
}

void set_schedule_table(const char *request, const CamSchedTable &t)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    std::vector<uint8_t> msg(t.length, 0);
    int32_t list[kCamChannels];
    for (int32_t &c : list)
        c = -1;
    target_list(json_member(req.get(), "channel"), list, kCamChannels);
    memcpy(msg.data(), list, sizeof list);
    json_object *sched = json_member(req.get(), "schedule");
    for (int d = 0; d < kCamSchedDays; ++d) {
        json_object *row = json_array_at(sched, static_cast<size_t>(d));
        for (int s = 0; s < kCamSchedWriteSegments; ++s) {
            json_object *e = json_array_at(row, static_cast<size_t>(s));
            uint8_t *seg = msg.data() + kCamSchedRequestHead + t.day_slot * d + t.segment * s;
            copy_time(e, 0, reinterpret_cast<char *>(seg));
            copy_time(e, 1, reinterpret_cast<char *>(seg + 32));
            put_i32(seg + 64, json_object_get_int(json_array_at(e, 2)));
            if (t.exposure) {
                put_i32(seg + 68, json_object_get_int(json_array_at(e, 3)));
                put_i32(seg + 72, json_object_get_int(json_array_at(e, 4)));
            }
        }
    }
    nvr_notify(t.set_code, msg.data(), static_cast<int>(msg.size()));
    cgi_writeback_webserver(kCamErrText, "OK");
}

void template_from_json(json_object *obj, ImageTemplate *t)
{
    nvr_fields_from_json(obj, kTemplateFields, count_of(kTemplateFields), reinterpret_cast<uint8_t *>(t), NvrAbsent::Clears);
    t->present = 1;
}

} // namespace

// ---- effective schedules ----

void on_cgi_get_smart_effective_schedules(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_channel(request, "channel", &chn, true);
    if (!req)
        return;
    auto rec = std::make_unique<WeekSchedule>();
    JsonPtr o(json_object_new_object());
    for (int k = 0; k < kEffectiveKinds; ++k) {
        memset(rec.get(), 0, sizeof *rec);
        if (read_event_schedule(SQLITE_FILE_NAME, effective_table(k), chn, rec.get()) < 0)
            memset(rec.get(), 0, sizeof *rec);
        json_object *days = json_object_new_array();
        for (int d = 0; d < kSchedJsonDays; ++d) {
            json_object *row = json_object_new_array();
            for (int s = 0; s < kSchedJsonSegments; ++s) {
                const ScheduleSegment &seg = rec->day[d].segment[s];
                bool empty = seg.startTime[0] == '\0';
                json_object *j = json_object_new_object();
                json_object_object_add(j, "startTime", empty ? json_object_new_string("00:00")
                                                             : nvr_json_text(seg.startTime, sizeof seg.startTime));
                json_object_object_add(j, "endTime", empty ? json_object_new_string("00:00")
                                                           : nvr_json_text(seg.endTime, sizeof seg.endTime));
                json_object_object_add(j, "actionType", json_object_new_int(empty ? 0 : seg.actionType));
                json_object_array_add(row, j);
            }
            json_object_array_add(days, row);
        }
        json_object_object_add(o.get(), kEffectiveKeys[k], days);
    }
    nvr_write_json(o.get());
}

void on_cgi_set_smart_effective_schedules(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    int32_t chn = nvr_int(r, "channel");
    int32_t start = nvr_int(r, "start");
    int32_t end = nvr_int(r, "end");
    // Schedules are stored per channel 0..63; a negative kind names no schedule.
    if (chn < 0 || chn >= kCamChannels || start < 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    auto rec = std::make_unique<WeekSchedule>();
    for (int32_t k = start; k <= end && k < kEffectiveKinds; ++k) {
        memset(rec.get(), 0, sizeof *rec);
        json_object *days = json_member(r, kEffectiveKeys[k]);
        for (int d = 0; d < kSchedJsonDays; ++d) {
            json_object *row = json_array_at(days, static_cast<size_t>(d));
            for (int s = 0; s < kSchedJsonSegments; ++s) {
                json_object *e = json_array_at(row, static_cast<size_t>(s));
                ScheduleSegment &seg = rec->day[d].segment[s];
                copy_time(e, 0, seg.startTime);
                copy_time(e, 1, seg.endTime);
                seg.actionType = json_object_get_int(json_array_at(e, 2));
            }
        }
        write_event_schedule(SQLITE_FILE_NAME, effective_table(k), chn, rec.get());
    }
    cgi_writeback_webserver(kCamErrText, "OK");
}

// ---- image templates ----

void on_cgi_get_ipc_image_schedule(char *request) { ask_by_id(request, kReqCamImageSchedGet); }

void on_cgi_get_ipc_image_schedule_cb(const NvrAnswer &a)
{
    ImageTemplateRecord rec;
    memcpy(&rec, a.data, sizeof rec);
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < kImageTemplates; ++i) {
        json_object *j = json_object_new_object();
        json_object_object_add(j, "id", json_object_new_int(i));
        nvr_fields_to_json(j, kTemplateFields, count_of(kTemplateFields), reinterpret_cast<const uint8_t *>(&rec.tmpl[i]));
        json_object_array_add(list, j);
    }
    json_object_object_add(o.get(), "image", list);
    nvr_write_json(o.get());
}

void on_cgi_set_ipc_image_template(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_channel(request, "channel", &chn);
    if (!req)
        return;
    int32_t id = nvr_int(req.get(), "id");
    if (id < 0 || id >= kImageTemplates) {
        nvr_write_form(kCamErrJson);
        return;
    }
    ImageTemplateRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.channel = chn;
    template_from_json(req.get(), &rec.tmpl[id]);
    nvr_notify(kReqCamImageTemplateSet, &rec, sizeof rec);
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_set_ipc_image_schedule_batch(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    ImageTemplateRecord rec;
    memset(&rec, 0, sizeof rec);
    json_object *images = json_member(r, "image");
    size_t n = json_array_len(images);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kImageTemplates); ++i) {
        json_object *t = json_array_at(images, i);
        if (t)
            template_from_json(t, &rec.tmpl[i]);
    }
    rec.has_sche = nvr_int(r, "hasSche");
    json_object *periods = json_member(r, "effective");
    n = json_array_len(periods);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kImagePeriods); ++i) {
        json_object *p = json_array_at(periods, i);
        if (!p)
            break;
        nvr_text(p, "startTime", rec.period[i].start_time, sizeof rec.period[i].start_time);
        nvr_text(p, "endTime", rec.period[i].end_time, sizeof rec.period[i].end_time);
        rec.period[i].template_id = nvr_int(p, "templateId");
    }
    json_object *chns = json_member(r, "chnid");
    size_t cnt = bounded_count(r, "cnt", json_array_len(chns));
    for (size_t i = 0; i < cnt && i < static_cast<size_t>(kCamChannels); ++i) {
        json_object *v = json_array_at(chns, i);
        if (!json_is_int(v))
            continue;
        int64_t c = json_object_get_int64(v);
        if (c < 0 || c >= kCamChannels)
            continue;
        rec.channel = static_cast<int32_t>(c);
        nvr_notify(kReqCamImageTemplateSet, &rec, sizeof rec);
    }
    cgi_writeback_webserver(kCamErrText, "OK");
}

// ---- areas ----

void on_cgi_get_ipc_areas(char *request) { ask_by_id(request, kReqCamAreasGet); }

void on_cgi_get_ipc_areas_cb(const NvrAnswer &answer)
{
    CamAreaAnswer a;
    memcpy(&a, answer.data, sizeof a);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "enable", json_object_new_int(a.enable));
    json_object_object_add(o.get(), "sdkversion", nvr_json_text(a.sdkversion, sizeof a.sdkversion));
    json_object *list = json_object_new_array();
    for (int i = 0; i < kCamAreas; ++i) {
        json_object *j = json_object_new_object();
        json_object_object_add(j, "id", json_object_new_int(i));
        nvr_fields_to_json(j, kAreaFields, count_of(kAreaFields), reinterpret_cast<const uint8_t *>(&a.area[i]));
        json_object_array_add(list, j);
    }
    json_object_object_add(o.get(), "area", list);
    nvr_write_json(o.get());
}

void on_cgi_set_ipc_areas(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    CamAreaSet msg;
    memset(&msg, 0, sizeof msg);
    msg.enable = nvr_int(r, "enable");
    json_object *areas = json_member(r, "area");
    size_t n = json_array_len(areas);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kCamAreas); ++i)
        nvr_fields_from_json(json_array_at(areas, i), kAreaFields, count_of(kAreaFields),
                             reinterpret_cast<uint8_t *>(&msg.area[i]), NvrAbsent::Clears);
    json_object *chns = json_member(r, "chnid");
    int32_t list[kCamChannels] = {};
    msg.count = target_list(chns, list, bounded_count(r, "cnt", kCamChannels));
    memcpy(msg.channel, list, sizeof list);
    nvr_notify(kReqCamAreasSet, &msg, sizeof msg);
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_delete_ipc_area(char *request)
{
    JsonPtr req = json_parse_text(request);
    CamAreaDelete msg = {req ? nvr_int(req.get(), "chan_id") : -1, req ? nvr_int(req.get(), "area_id") : -1};
    // Area 16 is the camera's own "all areas".
    if (!req || msg.chan_id < 0 || msg.chan_id >= kCamChannels || msg.area_id < 0 || msg.area_id > kCamAreas) {
        nvr_write_form(kCamErrJson);
        return;
    }
    nvr_notify(kReqCamAreaDelete, &msg, sizeof msg);
    cgi_writeback_webserver(kCamErrText, "OK");
}

// ---- schedule tables ----

void on_cgi_get_ipc_schedule1(char *request) { ask_by_id(request, kCamSchedFirst.get_code); }
void on_cgi_get_ipc_exposure_schedule(char *request) { ask_by_id(request, kCamSchedExposure.get_code); }
void on_cgi_get_ipc_schedule2(char *request) { ask_by_id(request, kCamSchedSecond.get_code); }
void on_cgi_get_ipc_schedule1_cb(const NvrAnswer &a) { write_schedule_answer(kCamSchedFirst, a.data); }
void on_cgi_get_ipc_exposure_schedule_cb(const NvrAnswer &a)
{
    write_schedule_answer(kCamSchedExposure, a.data);
}
void on_cgi_get_ipc_schedule2_cb(const NvrAnswer &a) { write_schedule_answer(kCamSchedSecond, a.data); }
void on_cgi_set_ipc_schedule1(char *request) { set_schedule_table(request, kCamSchedFirst); }
void on_cgi_set_ipc_exposure_schedule(char *request) { set_schedule_table(request, kCamSchedExposure); }
void on_cgi_set_ipc_schedule2(char *request) { set_schedule_table(request, kCamSchedSecond); }

// ---- exposure table ----

int read_exposure(const char *file, ExposureStep *steps, int32_t chn, int *count)
{
    ExposureTable t;
    memset(&t, 0, sizeof t);
    // Set before the first return, so a caller that gets -1 also finds a count of 0.
    if (count)
        *count = 0;
    if (!steps || read_exposure_table(file, &t, chn) != 0)
        return -1;
    // The stored count is not relied on: below zero becomes 0, and anything above kExposureSteps
    // is cut to it, which keeps the copy inside t.step. The caller's array needs room for
    // kExposureSteps entries.
    int n = t.count < 0 ? 0 : t.count > kExposureSteps ? kExposureSteps : t.count;
    // Just the first n steps are written; the rest of the caller's array is left as it was.
    memcpy(steps, t.step, sizeof(ExposureStep) * static_cast<size_t>(n));
    if (count)
        *count = n;
    return 0;
}

int write_exposure(const char *file, const ExposureStep *steps, int32_t chn, int count)
{
    // A count out of range is refused here, while read_exposure cuts it down. A count of 0 is
    // accepted and stores an empty table.
    if (!steps || count < 0 || count > kExposureSteps)
        return -1;
    ExposureTable t;
    // Places after count are stored as zeros and not as leftover stack bytes.
    memset(&t, 0, sizeof t);
    t.count = count;
    memcpy(t.step, steps, sizeof(ExposureStep) * static_cast<size_t>(count));
    return write_exposure_table(file, &t, chn);
}

void on_cgi_set_ipc_exposure_table(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_channel(request, "channel", &chn);
    if (!req)
        return;
    ExposureStep steps[kExposureSteps];
    memset(steps, 0, sizeof steps);
    json_object *arr = json_member(req.get(), "exposure");
    size_t n = json_array_len(arr);
    if (n > static_cast<size_t>(kExposureSteps))
        n = kExposureSteps;
    for (size_t i = 0; i < n; ++i) {
        json_object *e = json_array_at(arr, i);
        steps[i].exposure_time = nvr_int(e, "exposureTime");
        steps[i].gain_level = nvr_int(e, "gainLevel");
    }
    write_exposure(SQLITE_FILE_NAME, steps, chn, static_cast<int>(n));
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_get_ipc_exposure_table(char *request)
{
    int32_t chn = 0;
    JsonPtr req = parse_channel(request, "channel", &chn);
    if (!req)
        return;
    ExposureStep steps[kExposureSteps];
    int n = 0;
    if (read_exposure(SQLITE_FILE_NAME, steps, chn, &n) != 0 || n == 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < n; ++i) {
        json_object *j = json_object_new_object();
        json_object_object_add(j, "exposureTime", json_object_new_int(steps[i].exposure_time));
        json_object_object_add(j, "gainLevel", json_object_new_int(steps[i].gain_level));
        json_object_array_add(list, j);
    }
    json_object_object_add(o.get(), "exposure", list);
    nvr_write_json(o.get());
}
