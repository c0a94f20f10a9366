// Linked actions of the analytics events: the action form carried by rule writes ("dialog"),
// the stand-alone read and write of one channel's event actions, and the two small edits of
// record channels and alarm outputs. Every change is announced with 1412 and the channel's bit.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "core/records/analytics_store.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"

namespace {

// Everything of an event that a copy carries besides the record.
const EventKey kCopiedKeys[] = {
    event_sched("effective", kSlotEffective), event_sched("audible", kSlotAudible),
    event_sched("email", kSlotEmail),         event_sched("ptz", kSlotPtz),
    event_sched("white", kSlotWhiteSche),     event_sched("httpSche", kSlotHttpSche),
    event_key("whiteInfo", EventKeyKind::WhiteInfo), event_key("httpParams", EventKeyKind::HttpParams),
    event_key("ptzParams", EventKeyKind::Ptz),
};
const char *const kCopied[] = {"effective", "audible", "email",      "ptz",       "white",
                               "httpSche",  "whiteInfo", "httpParams", "ptzParams"};

// Copies the record and every stored action of (chn, event) to the other channels of mask.
// 0, or -1 when anything could not be copied.
int copy_smart_event_action(int32_t event, int32_t chn, uint64_t mask)
{
    SmartEventRecord rec;
    if (read_smart_event(SQLITE_FILE_NAME, &rec, chn, event) != 0)
        return -1;
    mask &= ~(1ULL << chn);
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        if (!(mask & (1ULL << c)))
            continue;
        rec.chnid = c;
        if (write_smart_event(SQLITE_FILE_NAME, &rec, event) != 0)
            return -1;
    }
    const EventPlace place = {chn, event, smart_event_tables(event), kPtzEventSmartBase + event};
    event_copy_actions(EVENT_KEYS(kCopiedKeys), EVENT_SUBSET(kCopied), place, mask);
    return 0;
}

// The rule dialog; people counting (event 7) keeps its armed schedule in the rule itself.
const char *const kDialogKeys[] = {
    "effective", "audible", "email", "ptz", "white", "whiteInfo", "httpSche", "httpParams",
    "triChnAlarms", "triAlarms", "interval", "audioId", "email_interval", "email_pic_enable",
    "tri_channels_pic", "ptz_interval", "alarmout_interval", "white_interval", "http_notification_interval",
    "triChannels", "ptzParams",
};
// Skips the first entry, so "effective" must stay at the head of kDialogKeys. Of its 21 keys, 20
// remain for people counting.
const EventSubset kPeopleDialog = {kDialogKeys + 1, event_count(kDialogKeys) - 1};

// The stand-alone write: no HTTP notification, no PTZ actions.
const char *const kWriteKeys[] = {
    "effective", "audible", "email", "ptz", "white", "whiteInfo", "triChnAlarms", "enable", "triAlarms",
    "interval", "audioId", "email_interval", "email_pic_enable", "tri_channels_pic", "ptz_interval",
    "alarmout_interval", "white_interval", "triChannels",
};
// The HTTP keys are left out of this answer. audioIdMask appears here but in neither write list,
// so it is reported and not taken from a form.
const char *const kReadKeys[] = {
    "chnid", "event", "enable", "triAlarms", "interval", "email_interval", "email_pic_enable",
    "tri_channels_pic", "ptz_interval", "alarmout_interval", "triChannels", "effective", "audible", "email",
    "ptz", "triChnAlarms", "white", "whiteInfo", "white_interval", "audioId", "audioIdMask", "ptzParams",
};
const char *const kCommonKeys[] = {
    "chnid", "enable", "triAlarms", "interval", "email_interval", "email_pic_enable", "tri_channels_pic",
    "triChannels",
};

// Says where the parts kept outside the record live: the event selects the schedule tables, and
// PTZ actions are filed under the base number plus the event, so event 3 uses base + 3.
EventPlace place_of(int32_t chn, int32_t event)
{
    return {chn, event, smart_event_tables(event), kPtzEventSmartBase + event};
}

bool valid_event(int32_t event) { return event >= 0 && event < kVcaEvents; }

void notify_changed(uint64_t mask) { nvr_notify_mask(kReqVcaActionsChanged, mask); }

// Applies the keys to the record of (chn, event) and writes it when any record key was present.
// A record that cannot be read is never written: the row of another channel stays as it was.
int apply_to_record(json_object *form, const EventSubset &keys, int32_t chn, int32_t event)
{
    SmartEventRecord rec;
    memset(&rec, 0, sizeof rec);
    bool readable = read_smart_event(SQLITE_FILE_NAME, &rec, chn, event) == 0;
    rec.chnid = chn;
    if (event_apply(form, smart_event_keys(), keys, place_of(chn, event), &rec) > 0 && readable)
        return write_smart_event(SQLITE_FILE_NAME, &rec, event) == 0 ? 1 : 0;
    return 0;
}

} // namespace


int save_smart_event_dialog_data(int32_t event, json_object *dialog, uint64_t copy_mask)
{
    int32_t chn = -1;
    if (!valid_event(event) || !dialog || event_json_int(dialog, "chnid", &chn) < 0 || !event_valid_channel(chn))
        return 0;
    const EventSubset keys = event == kVcaPeopleEvent ? kPeopleDialog : EVENT_SUBSET(kDialogKeys);
    int written = apply_to_record(dialog, keys, chn, event);
    uint64_t mask = copy_smart_event_action(event, chn, copy_mask) == 0 ? copy_mask : 0;
    notify_changed(mask | (1ULL << chn));
    return written;
}

void on_get_smart_event_schedule(char *request)
{
    int32_t chn = -1, event = -1;
    JsonPtr req = event_parse_channel_request(request, "chnid", &chn, EventRefusal::Json);
    if (!req)
        return;
    SmartEventRecord rec;
    if (event_json_int(req.get(), "event", &event) < 0 || read_smart_event(SQLITE_FILE_NAME, &rec, chn, event) != 0) {
        cgi_error_to_webserver(1);
        return;
    }
    json_object *action = json_object_new_object();
    event_emit(action, smart_event_keys(), EVENT_SUBSET(kReadKeys), place_of(chn, event), &rec);
    json_object *list = json_object_new_array();
    json_object_array_add(list, action);
    json_object *o = json_object_new_object();
    json_object_object_add(o, "action", list);
    nvr_answer_json(o);
}

void on_set_smart_event_schedule(char *request)
{
    int32_t chn = -1, event = -1;
    // Every bad request, a text that is not JSON too, gets the plain error.
    JsonPtr req = event_parse_channel_request(request, "chnid", &chn, EventRefusal::Silent);
    if (!req || event_json_int(req.get(), "event", &event) < 0 || !valid_event(event)) {
        cgi_error_to_webserver(0);
        return;
    }
    apply_to_record(req.get(), EVENT_SUBSET(kWriteKeys), chn, event);
    notify_changed(1ULL << chn);
    cgi_writeback_webserver(0, "OK");
}

void on_set_vca_allrtm_others(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    int32_t chn = -1, event = -1;
    SmartEventRecord rec;
    // Checked before any table is touched: a bad channel or event is a record that is not there.
    if (event_json_int(r, "channel", &chn) < 0 || !event_valid_channel(chn) || event_json_int(r, "event", &event) < 0 ||
        !valid_event(event) || read_smart_event(SQLITE_FILE_NAME, &rec, chn, event) != 0) {
        cgi_writeback_webserver(0, "ERROT");
        return;
    }
    int32_t type = nvr_int(r, "type");
    if (type == 0) {
        rec.tri_alarms = nvr_int(r, "triAlarms");
    } else if (type == 1) {
        memset(rec.tri_channels, 0, sizeof rec.tri_channels);
        json_copy_string(json_member(r, "triChannels"), rec.tri_channels, sizeof rec.tri_channels);
        rec.tri_channels_bits = event_record_channel_bits(rec.tri_channels);
    }
    write_smart_event(SQLITE_FILE_NAME, &rec, event);
    notify_changed(1ULL << chn);
    cgi_writeback_webserver(0, "OK");
}

void on_get_vca_common_para(char *request)
{
    int32_t chn = -1, event = -1;
    JsonPtr req = event_parse_channel_request(request, "channel", &chn, EventRefusal::Plain);
    if (!req)
        return;
    SmartEventRecord rec;
    if (event_json_int(req.get(), "type", &event) < 0 || read_smart_event(SQLITE_FILE_NAME, &rec, chn, event) != 0) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *o = json_object_new_object();
    event_emit(o, smart_event_keys(), EVENT_SUBSET(kCommonKeys), place_of(chn, event), &rec);
    nvr_answer_json(o);
}
