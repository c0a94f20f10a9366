// PTZ linkage of events: single PTZ action entries of any event kind, and the PTZ schedules of
// video loss and alarm inputs with the copy of a source's actions to other sources. Entries reach
// the daemon through the store only; the schedule commands notify it.
#include <json-c/json.h>

#include <cstring>
#include <memory>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"
#include "modules/video/video_store.h"

namespace {

constexpr int32_t kPtzActionPreset = 1;
constexpr int32_t kPtzActionPatrol = 2;
constexpr int32_t kPtzActionPattern = 3;

// Parses the request and takes its source channel ("chn_id"). Not JSON: nothing answered;
// a channel outside 0..63: the plain error response. Null when the handler must stop.
JsonPtr parse_entry_request(const char *request, int32_t *chn)
{
    return event_parse_channel_request(request, "chn_id", chn, EventRefusal::Plain);
}

// The entry that names the action of source chn on PTZ channel ptz; nothing else set.
PtzActionEntry named_entry(int32_t chn, int32_t ptz)
{
    PtzActionEntry e;
    memset(&e, 0, sizeof e);
    e.srcChn = chn;
    e.ptzChn = ptz;
    return e;
}

// The entry a request describes; only the value its action kind names is taken.
PtzActionEntry entry_of(json_object *req, int32_t chn)
{
    PtzActionEntry e = named_entry(chn, nvr_int(req, "acto_ptz_channel"));
    e.type = nvr_int(req, "acto_ptz_type");
    if (e.type == kPtzActionPreset)
        e.preset = nvr_int(req, "acto_ptz_preset");
    else if (e.type == kPtzActionPatrol)
        e.patrol = nvr_int(req, "acto_ptz_patrol");
    else if (e.type == kPtzActionPattern)
        e.pattern = nvr_int(req, "acto_ptz_pattern");
    return e;
}

void answer_stored(int result)
{
    if (result == 0)
        cgi_writeback_webserver(0, "OK");
    else
        cgi_error_to_webserver(0);
}

// A PTZ schedule for several sources, each getting the PTZ actions of "camId" (kind 2 video
// loss, kind 0 alarm inputs). An absent schedule stores the empty schedule.
void set_ptz_schedule_with_copy(const char *request, int32_t kind, const char *table, int32_t notice)
{
    int32_t cam = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &cam, EventRefusal::Plain);
    if (!req)
        return;
    json_object *r = req.get();
    auto sched = event_schedule_or_empty(r, "schedule");

    PtzActionTable t;
    memset(&t, 0, sizeof t);
    int count = 0;
    read_ptz_params(SQLITE_FILE_NAME, &t, kind, cam, &count);
    int32_t list[kMaxChannels];
    int n = event_channel_list(r, "chnid", "cnt", list);
    uint64_t mask = 0;
    for (int i = 0; i < n; ++i) {
        int32_t c = list[i];
        for (PtzActionEntry &e : t.entry)
            if (e.ptzChn > 0)
                e.srcChn = c;
        if (c != cam)
            write_ptz_params_all(SQLITE_FILE_NAME, &t, kind, c);
        mask |= 1ULL << c;
    }
    copy_event_schedules(SQLITE_FILE_NAME, table, sched.get(), mask);
    nvr_notify_mask(notice, mask);
    cgi_writeback_webserver(0, "OK");
}

} // namespace

void on_set_ptz_params(char *request)
{
    int32_t chn = -1;
    JsonPtr req = parse_entry_request(request, &chn);
    if (!req)
        return;
    PtzActionEntry e = entry_of(req.get(), chn);
    answer_stored(write_ptz_params(SQLITE_FILE_NAME, &e, nvr_int(req.get(), "type")));
}

void on_get_ptz_params(char *request)
{
    int32_t chn = -1;
    JsonPtr req = parse_entry_request(request, &chn);
    if (!req)
        return;
    json_object *o = json_object_new_object();
    json_object_object_add(o, "ptzInfo", get_ptz_params_json_object(nvr_int(req.get(), "type"), chn));
    nvr_answer_json(o);
}

void on_delete_ptz_params(char *request)
{
    int32_t chn = -1;
    JsonPtr req = parse_entry_request(request, &chn);
    if (!req)
        return;
    int32_t ptz = -1;
    if (event_json_int(req.get(), "acto_ptz_channel", &ptz) < 0 || ptz < 0) {
        cgi_error_to_webserver(0);
        return;
    }
    PtzActionEntry e = named_entry(chn, ptz);
    answer_stored(delete_ptz_params(SQLITE_FILE_NAME, &e, nvr_int(req.get(), "type")));
}

void on_update_ptz_params(char *request)
{
    int32_t chn = -1;
    JsonPtr req = parse_entry_request(request, &chn);
    if (!req)
        return;
    PtzActionEntry e = entry_of(req.get(), chn);
    answer_stored(update_ptz_params(SQLITE_FILE_NAME, &e, nvr_int(req.get(), "type"),
                                    nvr_int(req.get(), "old_chn_id")));
}

void on_delete_ptz_params_batch(char *request)
{
    int32_t chn = -1;
    JsonPtr req = parse_entry_request(request, &chn);
    if (!req)
        return;
    int32_t kind = nvr_int(req.get(), "type");
    json_object *arr = json_member(req.get(), "ptzChannel");
    size_t len = json_array_len(arr);
    int result = 0;
    for (size_t i = 0; i < len && i < static_cast<size_t>(kMaxActionEntries); ++i) {
        json_object *v = json_array_at(arr, i);
        if (!json_is_int(v))
            continue;
        PtzActionEntry e = named_entry(chn, json_object_get_int(v));
        if (e.ptzChn <= 0)
            continue; // 0 names the empty entries, which are not stored actions
        if (delete_ptz_params(SQLITE_FILE_NAME, &e, kind) != 0)
            result = -1;
    }
    answer_stored(result);
}

void on_set_videoloss_ptz_sche(char *request)
{
    set_ptz_schedule_with_copy(request, kPtzEventVideoLoss, kVideoLossPtzSche, kReqVideoLossMaskChanged);
}

void on_get_videoloss_ptz_sche(char *request) { event_answer_schedule(request, kVideoLossPtzSche); }

void on_set_alarmin_ptz_sche(char *request)
{
    set_ptz_schedule_with_copy(request, kPtzEventAlarmIn, kAlarmInPtzSche, kReqAlarmInPtzChanged);
}

void on_get_alarmin_ptz_sche(char *request) { event_answer_schedule(request, kAlarmInPtzSche); }
