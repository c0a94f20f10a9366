// Video loss of one or several channels: settings, linked actions and schedules, and the copy
// of one channel's actions to others. The daemon is told after the settings are stored.
#include <json-c/json.h>

#include <cstring>
#include <vector>

#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"
#include "modules/video/video_store.h"

namespace {

// Answers the web requests for video loss settings, in two styles. Older-looking single-purpose
// handlers each change a schedule, an interval or the alarm outputs, while on_get_videoloss_info()
// and on_set_videoloss_info() move a channel's settings through one key table. Plain numbers live
// in the channel's VideoLossRecord; schedules and linked actions live in separate tables reached
// by slot. Setters load what is stored, change their own fields, store the result, notify the
// daemon and then reply, so fields a request does not own survive it.
constexpr int32_t kLogSubSettings = 204;
constexpr int32_t kLogParamVideoLoss = 908;
constexpr int32_t kLogParamCopy = 909; // the copy log of these settings shares motion's parameter

// Indexed by event slot, so the order must follow the kSlot constants that the event_sched() rows
// use. Slot 0 has no table for video loss.
const char *const kVideoLossTables[kEventSlots] = {
    nullptr,          kVideoLossAudibleSche, kVideoLossEmailSche,  kVideoLossPtzSche,
    kVideoLossWhiteSche, kVideoLossWhiteParams, kVideoLossHttpSche, kVideoLossHttpParams,
};

// Each row ties a JSON key to a record field by offset, to a table by slot, or to a kind of
// special handling. The three name lists below select rows from here, so a key added to one of
// them needs a row in this table too.
const EventKey kVideoLossKeys[] = {
    event_key("chnid", EventKeyKind::Channel),
    event_int("enable", offsetof(VideoLossRecord, enable)),
    event_int("triAlarms", offsetof(VideoLossRecord, tri_alarms)),
    event_int("interval", offsetof(VideoLossRecord, interval)),
    event_int("email_interval", offsetof(VideoLossRecord, email_interval)),
    event_int("ptz_interval", offsetof(VideoLossRecord, ptz_interval)),
    event_int("alarmout_interval", offsetof(VideoLossRecord, alarmout_interval)),
    event_int("white_interval", offsetof(VideoLossRecord, white_interval)),
    event_int("http_notification_interval", offsetof(VideoLossRecord, http_notification_interval)),
    event_sched("audible", kSlotAudible),
    event_sched("email", kSlotEmail),
    event_sched("ptz", kSlotPtz),
    event_key("triChnAlarms", EventKeyKind::AlarmPair, offsetof(VideoLossRecord, tri_chn_alarms)),
    event_sched("white", kSlotWhiteSche),
    event_key("whiteInfo", EventKeyKind::WhiteInfo),
    event_sched("httpSche", kSlotHttpSche),
    event_key("httpParams", EventKeyKind::HttpParams),
    event_int("audioId", offsetof(VideoLossRecord, audio_id)),
    event_key("audioIdMask", EventKeyKind::AudioMask),
    event_key("ptzParams", EventKeyKind::Ptz),
};
// The keys accepted inside "dialog". It leaves out chnid, which the request gives outside the
// dialog, and audioIdMask, which is only answered.
const char *const kVideoLossDialog[] = {
    "audible", "email", "ptz", "white", "httpSche", "whiteInfo", "httpParams", "triChnAlarms", "enable",
    "triAlarms", "interval", "audioId", "email_interval", "ptz_interval", "alarmout_interval",
    "white_interval", "http_notification_interval", "ptzParams",
};
const char *const kVideoLossAnswer[] = {
    "chnid", "enable", "triAlarms", "interval", "email_interval", "ptz_interval", "alarmout_interval",
    "white_interval", "http_notification_interval", "audible", "email", "ptz", "triChnAlarms", "white",
    "whiteInfo", "httpSche", "httpParams", "audioId", "audioIdMask", "ptzParams",
};
// Just the keys whose data lies outside the record. Record fields such as triChnAlarms reach the
// other channels through copy_video_losts() instead.
const char *const kVideoLossCopied[] = {
    "audible", "email", "ptz", "white", "httpSche", "whiteInfo", "httpParams", "ptzParams",
};

EventPlace video_loss_place(int32_t chn) { return {chn, 0, kVideoLossTables, kPtzEventVideoLoss}; }

// The audible (6121) or e-mail (6122) schedule of several channels with their enable/interval
// pair. An absent schedule stores the empty schedule.
void set_schedule_for_channels(const char *request, const char *table, bool email)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    auto sched = event_schedule_or_empty(r, "schedule");
    int32_t enable = nvr_int(r, "enable");
    int32_t interval = nvr_int(r, "interval");

    std::vector<VideoLossRecord> recs(kVideoMaxChannels);
    read_video_losts(SQLITE_FILE_NAME, recs.data(), nullptr);
    int32_t list[kVideoMaxChannels];
    int n = event_channel_list(r, "chnid", "cnt", list);
    uint64_t mask = 0;
    uint64_t changed = 0;
    for (int i = 0; i < n; ++i) {
        int32_t c = list[i];
        mask |= 1ULL << c;
        VideoLossRecord &rec = recs[c];
        if (email) {
            if (rec.email_enable == enable && rec.email_interval == interval)
                continue;
            rec.email_enable = enable;
            rec.email_interval = interval;
        } else {
            if (rec.enable == enable && rec.interval == interval)
                continue;
            rec.enable = enable;
            rec.interval = interval;
        }
        changed |= 1ULL << c;
    }
    copy_event_schedules(SQLITE_FILE_NAME, table, sched.get(), mask);
    if (changed)
        write_video_losts(SQLITE_FILE_NAME, recs.data(), kVideoMaxChannels, changed);
    nvr_notify_mask(kReqVideoLossMaskChanged, mask);
    cgi_writeback_webserver(0, "OK");
}

// The stored video loss record of chn; a never-written one is all zero but its channel.
VideoLossRecord video_loss_of(int32_t chn)
{
    VideoLossRecord rec;
    memset(&rec, 0, sizeof rec);
    read_video_lost(SQLITE_FILE_NAME, &rec, chn);
    rec.chnid = chn;
    return rec;
}

} // namespace

void on_get_videolost_info(char *request)
{
    int32_t chn = -1;
    if (nvr_channel_from_text(request, &chn) < 0)
        return;
    const VideoLossRecord rec = video_loss_of(chn);
    json_object *o = json_object_new_object();
    event_add_int(o, "camId", chn);
    event_add_int(o, "enable", rec.enable);
    event_add_int(o, "triAlarms", rec.tri_alarms);
    event_add_int(o, "interval", rec.interval);
    nvr_answer_json(o);
}

void on_get_videolost_schedule(char *request) { event_answer_schedule(request, kVideoLossAudibleSche, true); }

void on_set_videolost_info(char *request)
{
    int32_t chn = -1, enable = -1, alarms = -1, interval = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &chn, EventRefusal::Silent);
    if (!req)
        return;
    json_object *r = req.get();
    if (event_json_int(r, "enable", &enable) < 0 || enable < 0 || enable > 2)
        return;
    if (event_json_int(r, "triAlarms", &alarms) < 0 || alarms < 0)
        return;
    if (event_json_int(r, "interval", &interval) < 0 || interval < 0)
        return;
    VideoLossRecord rec = video_loss_of(chn);
    rec.tri_alarms = alarms;
    rec.interval = interval;
    write_video_lost(SQLITE_FILE_NAME, &rec);
    nvr_notify_channel(kReqVideoLossChanged, chn);
    nvr_log(kLogSubSettings, kLogParamVideoLoss, chn + 1);
    cgi_writeback_webserver(0, "OK");
}

void on_set_videolost_schedule(char *request)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "camId", &chn, EventRefusal::Silent);
    if (!req)
        return;
    json_object *r = req.get();
    event_save_schedule(r, "schedule", kVideoLossSche, chn);
    VideoLossRecord rec = video_loss_of(chn);
    rec.enable = nvr_int(r, "enable");
    write_video_lost(SQLITE_FILE_NAME, &rec);
    nvr_notify_channel(kReqVideoLossChanged, chn);
    cgi_writeback_webserver(0, "OK");
}

void on_get_videoloss_info(char *request)
{
    int32_t chn = -1;
    if (!event_parse_channel_request(request, "chnid", &chn, EventRefusal::Json))
        return;
    const VideoLossRecord rec = video_loss_of(chn);
    json_object *o = json_object_new_object();
    event_emit(o, EVENT_KEYS(kVideoLossKeys), EVENT_SUBSET(kVideoLossAnswer), video_loss_place(chn), &rec);
    nvr_answer_json(o);
}

void on_set_videoloss_info(char *request)
{
    int32_t chn = -1;
    JsonPtr req = event_parse_channel_request(request, "chnid", &chn, EventRefusal::Json);
    if (!req)
        return;
    json_object *r = req.get();
    json_object *dialog = json_member(r, "dialog");
    if (dialog) {
        VideoLossRecord rec = video_loss_of(chn);
        if (event_apply(dialog, EVENT_KEYS(kVideoLossKeys), EVENT_SUBSET(kVideoLossDialog), video_loss_place(chn), &rec) > 0) {
            rec.enable = 2;
            rec.email_enable = 2;
            write_video_lost(SQLITE_FILE_NAME, &rec);
        }
    }

    int32_t list[kVideoMaxChannels];
    int n = event_channel_list(r, "copyChn", "copyCnt", list);
    uint64_t mask = event_mask_of(list, n) & ~(1ULL << chn);
    if (mask != 0) {
        const VideoLossRecord rec = video_loss_of(chn);
        copy_video_losts(SQLITE_FILE_NAME, &rec, mask);
        event_copy_actions(EVENT_KEYS(kVideoLossKeys), EVENT_SUBSET(kVideoLossCopied), video_loss_place(chn), mask);
    }
    nvr_notify_mask(kReqVideoLossMaskChanged, mask | (1ULL << chn));
    cgi_writeback_webserver(0, "OK");
}

void on_set_videolost_audible_sche(char *request)
{
    set_schedule_for_channels(request, kVideoLossAudibleSche, false);
}

void on_set_videolost_email_sche(char *request) { set_schedule_for_channels(request, kVideoLossEmailSche, true); }

void on_set_videolost_others(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    int32_t alarms = nvr_int(r, "triAlarms");
    std::vector<VideoLossRecord> recs(kVideoMaxChannels);
    read_video_losts(SQLITE_FILE_NAME, recs.data(), nullptr);
    int32_t list[kVideoMaxChannels];
    int n = event_channel_list(r, "chnid", "cnt", list);
    uint64_t all = 0;
    uint64_t changed = 0;
    for (int i = 0; i < n; ++i) {
        all |= 1ULL << list[i];
        if (recs[list[i]].tri_alarms != alarms)
            changed |= 1ULL << list[i];
    }
    copy_table_column_int(SQLITE_FILE_NAME, "video_loss", "tri_alarms", alarms, changed, "id");
    nvr_notify_mask(kReqVideoLossMaskChanged, changed);
    nvr_copy_log(kLogMainOperation, kLogSubSettings, kLogParamCopy, all);
    cgi_writeback_webserver(0, "OK");
}

void on_get_videolost_email_sche(char *request) { event_answer_schedule(request, kVideoLossEmailSche, false); }
