// Regional people counting: the camera's regions and object bounds through the daemon, and the
// recorder's own actions of each region (one record and its tables per channel and region).
// Actions are read and written by the handler itself, before or after the daemon is asked, so
// the answer callback never touches the store.
#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "core/records/analytics_store.h"
#include "modules/video/video_handlers.h"

namespace {

// Used for both reading and writing, so the page can send back what it was given. "effective" is
// not an action here: the schedule belongs to the camera and travels in RegionalRecord.
const char *const kActionKeys[] = {
    "audible", "interval", "audioId", "email", "email_interval", "email_pic_enable", "tri_channels_pic", "ptz",
    "ptz_interval", "ptzParams", "white", "whiteInfo", "white_interval", "httpSche", "httpParams",
    "http_notification_interval", "alarmout_interval", "triAlarms", "triChannels", "triChnAlarms",
};
// The order is fixed by the loops that use it: the first four go to min_obj and the last four to
// max_obj, so index 5, "maxObjY", is max_obj[1].
const char *const kObjectKeys[8] = {"minObjX", "minObjY", "minObjWidth", "minObjHeight",
                                    "maxObjX", "maxObjY", "maxObjWidth", "maxObjHeight"};

// The region takes the place of the item number. It also selects the tables and is added to the
// PTZ base, so each region of a channel has its own PTZ event.
EventPlace place_of(int32_t chn, int32_t region)
{
    return {chn, region, regional_pcnt_tables(region), kPtzEventRegionBase + region};
}

// The actions of the request's channel, gathered before the daemon is asked.
json_object *g_actions = nullptr;

// Actions of one region, applied for channel chn, then the record and every action present
// copied to the channels of mask.
void save_region_actions(json_object *form, int32_t chn, int32_t region, uint64_t mask)
{
    SmartEventRecord rec;
    // The read below is not checked, so zeros are the starting values for a region that has no row
    // yet.
    memset(&rec, 0, sizeof rec);
    read_regional_pcnt_row(SQLITE_FILE_NAME, &rec, chn, region);
    rec.chnid = chn; // the key comes from the request, whatever the read gave
    // Applied on top of the stored row, so that row has to be read first.
    event_apply(form, smart_event_keys(), EVENT_SUBSET(kActionKeys), place_of(chn, region), &rec);
    write_regional_pcnt_row(SQLITE_FILE_NAME, &rec, chn, region);
    // The channel's own row is already written, so its bit is dropped. With channel 2 and mask
    // binary 1110 (channels 1, 2, 3) the result is 1010, channels 1 and 3. 1ULL is needed because
    // channels go up to 63.
    mask &= ~(1ULL << chn);
    if (mask == 0)
        return;
    // Only keys found in the form are handed to the copy, so actions the request does not mention
    // are not copied over those of the other channels. EventSubset points into this vector, which
    // therefore has to outlive the call.
    std::vector<const char *> present;
    for (const char *k : kActionKeys)
        if (json_member(form, k))
            present.push_back(k);
    event_copy_actions(smart_event_keys(), EventSubset{present.data(), present.size()}, place_of(chn, region), mask);
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        if (!(mask & (1ULL << c)))
            continue;
        // The row, unlike the actions above, is copied whole: values that came from the source
        // channel's stored row go along with those from the form. Only the channel number is
        // changed.
        SmartEventRecord copy = rec;
        copy.chnid = c;
        write_regional_pcnt_row(SQLITE_FILE_NAME, &copy, c, region);
    }
}

void fill_block(json_object *e, RegionalBlock *b)
{
    b->enable = nvr_int(e, "enable");
    event_json_text(e, "polygonX", b->polygon_x, sizeof b->polygon_x);
    event_json_text(e, "polygonY", b->polygon_y, sizeof b->polygon_y);
    b->max_stay_enable = nvr_int(e, "maxStayEnable");
    b->max_stay_value = nvr_int(e, "maxStayValue");
    b->min_stay_enable = nvr_int(e, "minStayEnable");
    b->min_stay_value = nvr_int(e, "minStayValue");
    b->max_stay_time_enable = nvr_int(e, "maxStayTimeEnable");
    b->max_stay_time_value = nvr_int(e, "maxStayTimeValue");
}

// Counterpart of fill_block with the same keys; a field added to one has to be added to the other,
// or the page loses it on the next save.
json_object *block_json(const RegionalBlock &b)
{
    json_object *o = json_object_new_object();
    event_add_int(o, "enable", b.enable);
    event_add_text(o, "polygonX", b.polygon_x, sizeof b.polygon_x);
    event_add_text(o, "polygonY", b.polygon_y, sizeof b.polygon_y);
    event_add_int(o, "maxStayEnable", b.max_stay_enable);
    event_add_int(o, "maxStayValue", b.max_stay_value);
    event_add_int(o, "minStayEnable", b.min_stay_enable);
    event_add_int(o, "minStayValue", b.min_stay_value);
    event_add_int(o, "maxStayTimeEnable", b.max_stay_time_enable);
    event_add_int(o, "maxStayTimeValue", b.max_stay_time_value);
    return o;
}

} // namespace

void on_cgi_get_ipc_regional_info(char *request)
{
    int32_t chn = -1;
    JsonPtr req = json_parse_text(request);
    if (!req)
        return; // a text that is not JSON gets nothing; only a bad channel gets the JSON error
    if (event_json_int(req.get(), "chnid", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    g_actions = json_object_new_array();
    for (int32_t r = 0; r < kRegionalRegions; ++r) {
        SmartEventRecord rec;
        memset(&rec, 0, sizeof rec);
        read_regional_pcnt_row(SQLITE_FILE_NAME, &rec, chn, r);
        json_object *o = json_object_new_object();
        event_emit(o, smart_event_keys(), EVENT_SUBSET(kActionKeys), place_of(chn, r), &rec);
        json_object_array_add(g_actions, o);
    }
    nvr_ask(kReqRegionalRead, &chn, sizeof chn, kNvrFormJson);
    if (g_actions) {
        json_object_put(g_actions);
        g_actions = nullptr;
    }
}

void on_regional_info_cb(const NvrAnswer &a)
{
    auto rec = std::make_unique<RegionalRecord>();
    memcpy(rec.get(), a.data, sizeof *rec);
    json_object *o = json_object_new_object();
    event_add_int(o, "result", rec->result);
    event_add_int(o, "chnid", rec->chnid);
    event_add_int(o, "sensitivity", rec->sensitivity);
    for (int i = 0; i < 8; ++i)
        event_add_int(o, kObjectKeys[i], i < 4 ? rec->min_obj[i] : rec->max_obj[i - 4]);
    json_object *regions = json_object_new_array();
    for (const RegionalBlock &b : rec->region)
        json_object_array_add(regions, block_json(b));
    json_object_object_add(o, "regional", regions);
    json_object_object_add(o, "effective", get_schedule_json_object_ipc(&rec->effective));
    // The actions belong to the channel that was asked for, whatever the answer names.
    json_object_object_add(o, "action", g_actions ? g_actions : json_object_new_array());
    g_actions = nullptr;
    vca_answer_json(o);
}

void on_cgi_set_ipc_regional_info(char *request)
{
    int32_t chn = -1;
    JsonPtr req = json_parse_text(request);
    // Checked before any table is touched.
    if (!req || event_json_int(req.get(), "chnid", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    json_object *r = req.get();
    auto rec = std::make_unique<RegionalRecord>();
    memset(rec.get(), 0, sizeof *rec);
    rec->chnid = chn;
    rec->sensitivity = nvr_int(r, "sensitivity");
    for (int i = 0; i < 8; ++i)
        (i < 4 ? rec->min_obj[i] : rec->max_obj[i - 4]) = nvr_int(r, kObjectKeys[i]);
    json_object *regions = json_member(r, "regional");
    size_t n = json_array_len(regions);
    for (size_t i = 0; i < n && i < kRegionalRegions; ++i)
        fill_block(json_array_at(regions, i), &rec->region[i]);
    if (json_member(r, "effective") && get_schedule_by_json_ipc(r, "effective", &rec->effective) != 0)
        memset(&rec->effective, 0, sizeof rec->effective);
    char copy[65];
    memset(copy, 0, sizeof copy);
    event_json_text(r, "copyChn", copy, sizeof copy);
    uint64_t mask = get_channel_mask(copy);
    json_object *actions = json_member(r, "action");
    size_t na = json_array_len(actions);
    for (size_t i = 0; i < na && i < kRegionalRegions; ++i) {
        json_object *form = json_array_at(actions, i);
        if (!form)
            break;
        save_region_actions(form, chn, static_cast<int32_t>(i), mask);
    }
    nvr_ask(kReqRegionalWrite, rec.get(), sizeof *rec, kNvrFormJson);
}

void on_regional_res_cb(const NvrAnswer &a)
{
    int32_t res = 0;
    memcpy(&res, a.data, sizeof res);
    json_object *o = json_object_new_object();
    event_add_int(o, "res", res);
    vca_answer_json(o);
}
