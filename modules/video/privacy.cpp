// Privacy masks: the recorder's own masks of each channel (stored) and the masks a camera
// applies itself (read, written and edited through the daemon).
#include <json-c/json.h>

#include <cstring>
#include <memory>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "modules/module.h"
#include "modules/video/overlay_records.h"
#include "core/records/privacy.h"
#include "modules/video/vca_canvas.h"
#include "modules/video/video_handlers.h"

namespace {

// At most this many answer records are read: one per channel.
constexpr int kMaxMaskAnswers = kMaxChannels;

// {"id": 0..63}, or the plain error response and -1.
int request_id(const char *request, int32_t *chn)
{
    JsonPtr req = json_parse_text(request);
    if (req && event_json_int(req.get(), "id", chn) == 0 && event_valid_channel(*chn))
        return 0;
    cgi_error_to_webserver(0);
    return -1;
}

int check_privacy_mask_info(json_object *req)
{
    // Tests only that the three members are present, not their types or values. Those are handled
    // where each member is read.
    return req && json_member(req, "cnt") && json_member(req, "area") && json_member(req, "chnid") ? 0 : -1;
}

void fill_camera_area(json_object *o, CameraMaskArea *a)
{
    a->area_id = nvr_int(o, "area_id");
    a->enable = nvr_int(o, "enable");
    a->start_x = nvr_int(o, "start_x");
    a->start_y = nvr_int(o, "start_y");
    a->area_width = nvr_int(o, "area_width");
    a->area_height = nvr_int(o, "area_height");
    a->fill_color = nvr_int(o, "fill_color");
    a->ratio = nvr_int(o, "ratio");
    event_json_text(o, "name", a->name, sizeof a->name);
}

json_object *camera_area_json(const CameraMaskArea &a)
{
    json_object *o = json_object_new_object();
    event_add_int(o, "area_id", a.area_id);
    event_add_int(o, "enable", a.enable);
    event_add_int(o, "start_x", a.start_x);
    event_add_int(o, "start_y", a.start_y);
    event_add_int(o, "area_width", a.area_width);
    event_add_int(o, "area_height", a.area_height);
    // The browser draws every camera's masks on its own canvas.
    event_add_int(o, "width", kVcaCanvasWidth);
    event_add_int(o, "height", kVcaCanvasHeight);
    event_add_int(o, "fill_color", a.fill_color);
    event_add_int(o, "left", a.start_x);
    event_add_int(o, "top", a.start_y);
    event_add_int(o, "right", a.area_width);
    event_add_int(o, "bottom", a.area_height);
    event_add_int(o, "ratio", a.ratio);
    event_add_text(o, "name", a.name, sizeof a.name);
    return o;
}

json_object *camera_masks_json(const CameraMaskAnswer &m)
{
    json_object *o = json_object_new_object();
    event_add_int(o, "id", m.id);
    event_add_int(o, "num", m.num);
    event_add_int(o, "maxPtzZoomRatio", m.max_ptz_zoom_ratio);
    event_add_int(o, "areaEnable", m.area_enable);
    event_add_int(o, "enable", m.enable);
    event_add_text(o, "sdkversion", m.sdkversion, sizeof m.sdkversion);
    event_add_int(o, "cgiSdkFlag", m.cgi_sdk_flag);
    event_add_text(o, "colorList", m.color_list, sizeof m.color_list);
    event_add_int(o, "mosaicSupport", m.mosaic_support);
    event_add_int(o, "mosaicNum", m.mosaic_num);
    event_add_int(o, "colorSupport", m.color_support);
    event_add_int(o, "maxMaskSum", m.max_mask_sum);
    json_object *areas = json_object_new_array();
    // The camera reports this number, so it is clamped to the slots of the record before it is
    // used as a loop bound: -3 gives 0 and 40 gives 28. It is the capacity and not "num", so slots
    // without a mask are answered as well.
    int32_t n = m.max_mask_sum < 0 ? 0 : m.max_mask_sum > kCameraMaskAreas ? kCameraMaskAreas : m.max_mask_sum;
    for (int32_t i = 0; i < n; ++i)
        json_object_array_add(areas, camera_area_json(m.areas[i]));
    json_object_object_add(o, "area", areas);
    return o;
}

// A status answer {int32} as {"<key>": n}; an answer too short for it gets the error form.
void answer_result(int count, const void *payload, const char *key, int error_kind)
{
    if (count < 1) {
        cgi_error_to_webserver(error_kind);
    } else {
        int32_t v;
        memcpy(&v, payload, sizeof v);
        json_object *o = json_object_new_object();
        event_add_int(o, key, v);
        nvr_answer_json(o);
    }
    cgi_set_callback_done(1);
}

} // namespace

void on_get_privacy_masks(char *)
{
    auto recs = std::make_unique<PrivacyMaskRecord[]>(ZUDB_MAX_CHANNELS);
    int count = 0;
    if (read_privacy_masks(SQLITE_FILE_NAME, recs.get(), &count) < 0) {
        cgi_error_to_webserver(1);
        return;
    }
    json_object *arr = json_object_new_array();
    for (int c = 0; c < count && c < ZUDB_MAX_CHANNELS; ++c) {
        const PrivacyMaskRecord &r = recs[c];
        json_object *o = json_object_new_object();
        event_add_int(o, "id", r.id);
        json_object *areas = json_object_new_array();
        for (const PrivacyArea &a : r.areas) {
            json_object *e = json_object_new_object();
            event_add_int(e, "area_id", a.area_id);
            event_add_int(e, "enable", a.enable);
            event_add_int(e, "start_x", a.start_x);
            event_add_int(e, "start_y", a.start_y);
            event_add_int(e, "area_width", a.area_width);
            event_add_int(e, "area_height", a.area_height);
            event_add_int(e, "width", a.width);
            event_add_int(e, "height", a.height);
            event_add_int(e, "fill_color", a.fill_color);
            json_object_array_add(areas, e);
        }
        json_object_object_add(o, "area", areas);
        json_object_array_add(arr, o);
    }
    nvr_answer_json(arr);
}

void on_set_privacy_mask(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (check_privacy_mask_info(req.get()) < 0)
        return;
    json_object *r = req.get();
    auto p = std::make_unique<CameraMaskWrite>();
    memset(p.get(), 0, sizeof *p);
    p->enable = nvr_int(r, "enable");
    p->cgi_sdk_flag = nvr_int(r, "cgiSdkFlag");
    p->num = nvr_int(r, "num");
    p->area_mask_enable = nvr_int(r, "areaMaskEnable");
    p->mosaic_support = nvr_int(r, "mosaicSupport");
    p->mosaic_num = nvr_int(r, "mosaicNum");
    json_object *del = json_member(r, "delMask");
    if (del)
        p->del_mask = json_object_get_int64(del);
    // Colour masks and mosaics share the 28 slots; a negative sum takes none.
    int64_t want = static_cast<int64_t>(p->num) + p->mosaic_num;
    size_t n = want < 0 ? 0 : want > kCameraMaskAreas ? kCameraMaskAreas : static_cast<size_t>(want);
    json_object *areas = json_member(r, "area");
    for (size_t i = 0; i < n && i < json_array_len(areas); ++i) {
        json_object *a = json_array_at(areas, i);
        if (a && json_object_is_type(a, json_type_object))
            fill_camera_area(a, &p->areas[i]);
    }
    memset(p->channels, '0', sizeof p->channels);
    int32_t list[kMaxChannels];
    int count = event_channel_list(r, "chnid", "cnt", list);
    for (int i = 0; i < count; ++i)
        p->channels[list[i]] = '1';
    nvr_notify(kReqCameraMaskWrite, p.get(), sizeof *p);
    cgi_writeback_webserver(0, "OK");
}

void on_get_privacy_mask_ovf(char *request)
{
    int32_t chn = -1;
    if (request_id(request, &chn) == 0)
        nvr_ask(kReqCameraMaskRead, &chn, sizeof chn, kNvrFormText);
}

void on_get_ipc_model_type(char *request)
{
    int32_t chn = -1;
    if (request_id(request, &chn) == 0)
        nvr_ask(kReqCameraModelType, &chn, sizeof chn, kNvrFormText);
}

void on_delete_privacy_mask(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t p[2] = {-1, -1};
    if (!req || event_json_int(req.get(), "chan_id", &p[0]) < 0 || !event_valid_channel(p[0]) ||
        event_json_int(req.get(), "area_id", &p[1]) < 0 || p[1] < 0 || p[1] > 24) {
        cgi_error_to_webserver(1);
        return;
    }
    nvr_notify(kReqCameraMaskDelete, p, sizeof p);
    cgi_writeback_webserver(0, "OK");
}

void on_cgi_set_privacy_edit(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t p[2] = {-1, 0};
    if (!req || event_json_int(req.get(), "chnid", &p[0]) < 0 || !event_valid_channel(p[0]) ||
        event_json_int(req.get(), "maskid", &p[1]) < 0) {
        cgi_error_to_webserver(1);
        return;
    }
    nvr_ask(kReqCameraMaskEdit, p, sizeof p, kNvrFormJson);
}

void on_privacy_mask_ovf_cb(const NvrAnswer &a)
{
    if (a.count < 1) {
        cgi_error_to_webserver(0);
        cgi_set_callback_done(1);
        return;
    }
    json_object *arr = json_object_new_array();
    auto rec = std::make_unique<CameraMaskAnswer>();
    const char *p = reinterpret_cast<const char *>(a.data);
    for (int i = 0; i < a.count && i < kMaxMaskAnswers; ++i) {
        memcpy(rec.get(), p + static_cast<size_t>(i) * sizeof *rec, sizeof *rec);
        json_object_array_add(arr, camera_masks_json(*rec));
    }
    nvr_answer_json(arr);
    cgi_set_callback_done(1);
}

void on_ipc_model_type_cb(const NvrAnswer &a) { answer_result(a.count, a.data, "result", 0); }
void on_privacy_edit_cb(const NvrAnswer &a) { answer_result(a.count, a.data, "res", 1); }
