// Snapshot settings and schedules of several channels per request, and starting or stopping
// snapshots on channels. Every request that is not JSON gets the plain error response.
#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"
#include "modules/video/video_store.h"

namespace {

// The channel list of a request ("cnt" first elements of "chnid"), as the daemon takes it.
ChannelList channel_list_of(json_object *req)
{
    int32_t chn[kVideoMaxChannels];
    int n = event_channel_list(req, "chnid", "cnt", chn);
    // Unused places stay 0, which is also a valid channel number, so readers must go by count and
    // not by the values. With no channels the copy has length 0.
    ChannelList list;
    memset(&list, 0, sizeof list);
    memcpy(list.chn, chn, sizeof(int32_t) * static_cast<size_t>(n));
    list.count = n;
    return list;
}

// Turns a list into one flag per channel: 3 and 7 set flag[3] and flag[7]. A channel listed twice
// sets the same flag again. The numbers serve as indexes, so they must be valid channels.
void fill_flags(json_object *req, const char *arr_key, const char *cnt_key, SnapshotSwitch *sw)
{
    int32_t list[kVideoMaxChannels];
    int n = event_channel_list(req, arr_key, cnt_key, list);
    for (int i = 0; i < n; ++i)
        sw->flag[list[i]] = 1;
}

} // namespace

void on_get_snapshot_schedule(char *request)
{
    int32_t chn = -1;
    if (nvr_channel_from_text(request, &chn) < 0) {
        cgi_error_to_webserver(0);
        return;
    }
    auto rec = std::make_unique<SnapshotScheduleRecord>();
    memset(rec.get(), 0, sizeof *rec);
    read_snapshot_schedule(SQLITE_FILE_NAME, rec.get(), chn);
    nvr_answer_json(get_schedule_json_answer(&rec->schedule));
}

void on_set_snapshot_schedule(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    // 64 slots of 26180 bytes: too large for the stack, and its absence is an answer of its own.
    std::unique_ptr<SnapshotScheduleRecord[]> slots(new (std::nothrow) SnapshotScheduleRecord[kVideoMaxChannels]);
    if (!slots) {
        cgi_error_to_webserver(0);
        return;
    }
    memset(slots.get(), 0, sizeof(SnapshotScheduleRecord) * kVideoMaxChannels);
    auto one = std::make_unique<SnapshotScheduleRecord>();
    memset(one.get(), 0, sizeof *one);
    bool have = get_schedule_by_json(r, "schedule", &one->schedule) == 0;

    ChannelList list = channel_list_of(r);
    for (int i = 0; i < list.count; ++i)
        slots[list.chn[i]] = *one;
    if (have)
        write_snapshot_schedules(SQLITE_FILE_NAME, slots.get(), &list);
    nvr_notify(kReqSnapshotSchedules, &list, sizeof list);
    cgi_writeback_webserver(0, "OK");
}

void on_get_snapshot_setting_params(char *request)
{
    int32_t chn = -1;
    if (nvr_channel_from_text(request, &chn) < 0) {
        cgi_error_to_webserver(0);
        return;
    }
    SnapshotRecord rec;
    memset(&rec, 0, sizeof rec);
    read_snapshot(SQLITE_FILE_NAME, &rec, chn);
    json_object *o = json_object_new_object();
    json_object_object_add(o, "resolution", json_object_new_int(rec.resolution));
    json_object_object_add(o, "quality", json_object_new_int(rec.quality));
    json_object_object_add(o, "interval", json_object_new_int(rec.interval));
    json_object_object_add(o, "interval_unit", json_object_new_int(rec.interval_unit));
    json_object_object_add(o, "expiration_date", json_object_new_int(rec.expiration_date));
    nvr_answer_json(o);
}

void on_set_snapshot_setting_params(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    SnapshotRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.resolution = nvr_int(r, "resolution");
    rec.quality = nvr_int(r, "quality");
    rec.interval = nvr_int(r, "interval");
    rec.interval_unit = nvr_int(r, "interval_unit");
    rec.expiration_date = nvr_int(r, "expiration_date");
    ChannelList list = channel_list_of(r);
    uint64_t mask = 0;
    for (int i = 0; i < list.count; ++i)
        mask |= 1ULL << list.chn[i];
    copy_snapshots(SQLITE_FILE_NAME, &rec, mask);
    nvr_notify(kReqSnapshotSettings, &list, sizeof list);
    cgi_writeback_webserver(0, "OK");
}

void on_set_snapshot_batch_setting(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    SnapshotSwitch start;
    memset(&start, 0, sizeof start);
    start.action = 1;
    fill_flags(r, "snapshotChnId", "snapshotCnt", &start);
    SnapshotSwitch stop;
    memset(&stop, 0, sizeof stop);
    stop.action = 0;
    fill_flags(r, "stopChnId", "stopCnt", &stop);
    if (nvr_int(r, "snapshotCnt") > 0)
        nvr_notify(kReqSnapshotSwitch, &start, sizeof start);
    if (nvr_int(r, "stopCnt") > 0)
        nvr_notify(kReqSnapshotSwitch, &stop, sizeof stop);
    cgi_writeback_webserver(0, "OK");
}
