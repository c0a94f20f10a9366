// People counting groups ("/2066"-"/2072") and the automatic backup of counting reports
// ("/2075", "/2076"): settings in the database, the daemon told after each change and asked to
// reset counts. A group's actions use the shared action form; its white light and PTZ actions
// have tables of their own, keyed by group.
#include <json-c/json.h>

#include <cstring>

#include "core/event_store.h"
#include "front/dispatchreq.h"
#include "modules/camera/camera.h"
#include "modules/camera/camera_retail.h"
#include "modules/camera/retail_records.h"
#include "modules/module.h"
#include "platform/zudb.h"

namespace {

// The length is deduced from the array's type at compile time, so the field loops follow a table
// when rows are added or removed. Passing a pointer instead of an array does not compile.
template <typename T, size_t N> constexpr size_t count_of(const T (&)[N]) { return N; }

const NvrField kGroupFields[] = {
    {"groupid", nullptr, offsetof(PcntGroupRecord, groupid), 0},
    {"enable", "enable", offsetof(PcntGroupRecord, enable), 0},
    {"stays", "stays", offsetof(PcntGroupRecord, stays), 0},
    {"liveview_auto_reset", "liveview_auto_reset", offsetof(PcntGroupRecord, liveview_auto_reset), 0},
    {"auto_day", "auto_day", offsetof(PcntGroupRecord, auto_day), 0},
    {"liveview_font_size", "liveview_font_size", offsetof(PcntGroupRecord, liveview_font_size), 0},
    {"name", "name", offsetof(PcntGroupRecord, name), sizeof(PcntGroupRecord::name)},
    {"auto_day_time", "auto_day_time", offsetof(PcntGroupRecord, auto_day_time),
     sizeof(PcntGroupRecord::auto_day_time)},
    {"tri_channels", "tri_channels", offsetof(PcntGroupRecord, tri_channels), sizeof(PcntGroupRecord::tri_channels)},
    {"liveview_green_tips", "liveview_green_tips", offsetof(PcntGroupRecord, liveview_green_tips),
     sizeof(PcntGroupRecord::liveview_green_tips)},
    {"liveview_red_tips", "liveview_red_tips", offsetof(PcntGroupRecord, liveview_red_tips),
     sizeof(PcntGroupRecord::liveview_red_tips)},
};

#define BACKUP_FIELD(key, field, text) {key, key, offsetof(PcntBackupEntry, field), text}
const NvrField kBackupFields[] = {
    BACKUP_FIELD("reportType", report_type, 0),
    BACKUP_FIELD("enable", enable, 0),
    BACKUP_FIELD("triChannels", tri_channels, sizeof(PcntBackupEntry::tri_channels)),
    BACKUP_FIELD("triGroups", tri_groups, sizeof(PcntBackupEntry::tri_groups)),
    BACKUP_FIELD("stayLengthType", stay_length_type, 0),
    BACKUP_FIELD("stayLengthValue", stay_length_value, 0),
    BACKUP_FIELD("backupDay", backup_day, 0),
    BACKUP_FIELD("backupTime", backup_time, sizeof(PcntBackupEntry::backup_time)),
    BACKUP_FIELD("fileFormat", file_format, 0),
    BACKUP_FIELD("timeRange", time_range, 0),
    BACKUP_FIELD("backupTo", backup_to, 0),
    BACKUP_FIELD("lineMask", line_mask, 0),
};
#undef BACKUP_FIELD

// Where a group's actions live. White-light entries and PTZ actions have their own tables.
const char *const kPcntTables[kEventSlots] = {
    nullptr,                               // effective: the audible schedule stands for it
    "peoplecnt_audible_sche",              //
    "peoplecnt_email_sche",                //
    "peoplecnt_ptz_sche",                  //
    "peoplecnt_wled_sche",                 //
    nullptr,                               // white-light entries: read/write_peoplecnt_wled_params
    "people_cnt_http_notification_sche",   //
    "people_cnt_http_notification_params", //
};
// The constructor runs during static initialisation, so the table names are registered before a
// handler can use them. The array holds only constants and is ready by then, whatever the order of
// other initialisers.
struct RegisterTables {
    RegisterTables() { event_register_tables(kPcntTables); }
} register_tables;

// This is the whole vocabulary of the group form; the subsets below choose which keys are answered
// and which are applied. A new key has to be added here and to each subset that should handle it.
// "effective" and "audible" name the same slot, so both answer the audible schedule.
const EventKey kPcntKeys[] = {
    event_key("chnid", EventKeyKind::Channel),
    event_int("triAlarms", offsetof(PcntActionRecord, tri_alarms)),
    event_int("interval", offsetof(PcntActionRecord, interval)),
    event_int("email_interval", offsetof(PcntActionRecord, email_interval)),
    event_int("email_pic_enable", offsetof(PcntActionRecord, email_pic_enable)),
    event_text("tri_channels_pic", offsetof(PcntActionRecord, tri_channels_pic),
               sizeof(PcntActionRecord::tri_channels_pic)),
    event_int("ptz_interval", offsetof(PcntActionRecord, ptz_interval)),
    event_int("alarmout_interval", offsetof(PcntActionRecord, alarmout_interval)),
    event_int("white_interval", offsetof(PcntActionRecord, white_interval)),
    event_int("audioId", offsetof(PcntActionRecord, audio_id)),
    event_int("http_notification_interval", offsetof(PcntActionRecord, http_notification_interval)),
    event_key("triChnAlarms", EventKeyKind::AlarmPair, offsetof(PcntActionRecord, tri_chn_alarms)),
    event_sched("effective", kSlotAudible), // answered only: there is no effective schedule
    event_sched("audible", kSlotAudible),
    event_sched("email", kSlotEmail),
    event_sched("ptz", kSlotPtz),
    event_sched("white", kSlotWhiteSche),
    event_sched("httpSche", kSlotHttpSche),
    event_key("httpParams", EventKeyKind::HttpParams),
    event_key("audioIdMask", EventKeyKind::AudioMask),
    event_key("ptzParams", EventKeyKind::Ptz), // answered only: written for the group below
};

// Answered before and after "whiteInfo", which comes from the group's own table.
const char *const kAnswerHead[] = {
    "chnid", "triAlarms", "interval", "email_interval", "email_pic_enable", "tri_channels_pic", "ptz_interval",
    "alarmout_interval", "white_interval", "effective", "audible", "email", "ptz", "triChnAlarms", "white",
};
// json-c keeps members in the order they are added. Splitting the answer in two lets "whiteInfo"
// land between "white" and "audioId".
const char *const kAnswerTail[] = {"audioId", "audioIdMask"};
// Kept apart because only the settings list with its dialogs carries the PTZ actions; the answer
// for a single group leaves them out.
const char *const kAnswerPtz[] = {"ptzParams"};
// "effective" is missing on purpose: it shares the audible slot, so applying it would write over
// the audible schedule. "whiteInfo" and "ptzParams" are missing because the set handler stores
// them itself.
const char *const kApplied[] = {
    "audible", "email", "ptz", "white", "httpSche", "httpParams", "triChnAlarms", "triAlarms", "interval", "audioId",
    "email_interval", "email_pic_enable", "tri_channels_pic", "ptz_interval", "alarmout_interval", "white_interval",
    "http_notification_interval",
};

// The group number stands where other event forms have a channel, so schedules and PTZ actions are
// keyed by group. The PTZ kind keeps group 2 apart from channel 2 of another event kind.
EventPlace place_of(int32_t group) { return {group, 0, kPcntTables, kPtzEventPeopleCnt}; }

// An accepted number is used as a database key and in messages to the daemon, so both ends of the
// range are checked.
bool valid_group(int32_t g) { return g >= 0 && g < kPcntGroups; }

// Parses the request and takes "groupid" 0..8 (absent reads as 0); null after the JSON error.
// A text that is JSON but no object (a bare number) names no group: the resets must not fall
// back to group 0 for it.
JsonPtr parse_group(const char *request, int32_t *group)
{
    JsonPtr req = json_parse_text(request);
    if (req && !json_object_is_type(req.get(), json_type_object))
        req.reset();
    int32_t g = req ? nvr_int(req.get(), "groupid") : -1;
    if (!req || !valid_group(g)) {
        nvr_write_form(kCamErrJson);
        return nullptr;
    }
    *group = g;
    return req;
}

// Builds a group's action form from its record, its schedule tables and its white-light table. The
// caller owns the new object: one handler hangs it into a larger answer, the other wraps it in a
// JsonPtr.
json_object *action_json(int32_t group, bool with_ptz)
{
    PcntActionRecord rec;
    memset(&rec, 0, sizeof rec);
    // A failed read may leave the record partly filled, so it is cleared again. The group is then
    // answered with zeros instead of failing the whole list.
    if (read_peoplecnt_event(SQLITE_FILE_NAME, &rec, group) != 0)
        memset(&rec, 0, sizeof rec);
    const EventPlace place = place_of(group);
    const EventKeys keys = EVENT_KEYS(kPcntKeys);
    json_object *o = json_object_new_object();
    event_emit(o, keys, EVENT_SUBSET(kAnswerHead), place, &rec);
    // The add takes over the new object, so it is not released here.
    json_object_object_add(o, "whiteInfo", get_pcnt_white_params_json_object(group));
    event_emit(o, keys, EVENT_SUBSET(kAnswerTail), place, &rec);
    if (with_ptz)
        event_emit(o, keys, EVENT_SUBSET(kAnswerPtz), place, &rec);
    return o;
}

// Sends a group's request and waits; the answer row writes {"res": n}.
void ask_group(int code, int32_t group)
{
    nvr_ask(code, &group, sizeof group, kCamErrJson);
}

} // namespace

// Fills the array in group order and stops at the first group that cannot be read. On -1 the array
// is only partly filled and must not be used.
int read_peoplecnt_settings(const char *file, PcntGroupRecord recs[kPcntGroups])
{
    for (int i = 0; i < kPcntGroups; ++i) {
        if (read_peoplecnt_group(file, &recs[i], i) != 0)
            return -1;
        // The number is set from the index, so position and id agree whatever the stored record
        // holds.
        recs[i].groupid = i;
    }
    return 0;
}

// Writes in group order and stops at the first failure; groups before that one have already been
// written.
int write_peoplecnt_settings(const char *file, const PcntGroupRecord recs[kPcntGroups])
{
    for (int i = 0; i < kPcntGroups; ++i)
        if (write_peoplecnt_group(file, &recs[i], i) != 0)
            return -1;
    return 0;
}

void on_cgi_get_peoplecnt_settings(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        nvr_write_form(kCamErrJson);
        return;
    }
    const bool with_actions = nvr_int(req.get(), "action") != 0;
    PcntGroupRecord recs[kPcntGroups];
    memset(recs, 0, sizeof recs);
    if (read_peoplecnt_settings(SQLITE_FILE_NAME, recs) != 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    JsonPtr o(json_object_new_object());
    json_object *groups = json_object_new_array();
    for (int i = 0; i < kPcntGroups; ++i) {
        json_object *g = json_object_new_object();
        nvr_fields_to_json(g, kGroupFields, count_of(kGroupFields), reinterpret_cast<const uint8_t *>(&recs[i]));
        if (with_actions)
            json_object_object_add(g, "dialog", action_json(i, true));
        json_object_array_add(groups, g);
    }
    json_object_object_add(o.get(), "groups", groups);
    nvr_write_json(o.get());
}

void on_cgi_set_peoplecnt_settings(char *request)
{
    JsonPtr req = json_parse_text(request);
    PcntGroupRecord recs[kPcntGroups];
    memset(recs, 0, sizeof recs);
    if (!req || read_peoplecnt_settings(SQLITE_FILE_NAME, recs) != 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    json_object *groups = json_member(req.get(), "groups");
    size_t n = json_array_len(groups);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kPcntGroups); ++i) {
        PcntGroupRecord &r = recs[i];
        // Texts are rewritten whole so that a shorter name leaves nothing of the old one.
        memset(reinterpret_cast<uint8_t *>(&r) + sizeof r.groupid, 0, sizeof r - sizeof r.groupid);
        nvr_fields_from_json(json_array_at(groups, i), kGroupFields, count_of(kGroupFields),
                             reinterpret_cast<uint8_t *>(&r), NvrAbsent::Clears);
    }
    write_peoplecnt_settings(SQLITE_FILE_NAME, recs);
    int32_t zero = 0;
    nvr_ask(kReqPcntSettingsChanged, &zero, sizeof zero, kCamErrJson);
}

void on_cgi_get_peoplecnt_action(char *request)
{
    int32_t group = 0;
    JsonPtr req = parse_group(request, &group);
    if (!req)
        return;
    JsonPtr o(action_json(group, false));
    nvr_write_json(o.get());
}

void on_cgi_set_peoplecnt_action(char *request)
{
    int32_t group = 0;
    JsonPtr req = parse_group(request, &group);
    if (!req)
        return;
    json_object *form = req.get();
    PcntActionRecord rec;
    memset(&rec, 0, sizeof rec);
    bool readable = read_peoplecnt_event(SQLITE_FILE_NAME, &rec, group) == 0;
    rec.groupid = group;
    // Schedules and HTTP notification are written as they are met; record fields only count.
    int changed = event_apply(form, EVENT_KEYS(kPcntKeys), EVENT_SUBSET(kApplied), place_of(group), &rec);
    if (json_member(form, "whiteInfo")) {
        WhiteLedEntry entries[kMaxActionEntries];
        memset(entries, 0, sizeof entries);
        if (get_pcnt_white_params_by_json(group, entries, form, "whiteInfo") == 0)
            write_peoplecnt_wled_params(SQLITE_FILE_NAME, entries, group);
    }
    json_object *ptz = json_member(form, "ptzParams");
    if (ptz && json_object_is_type(ptz, json_type_array))
        changed += set_ptz_params_by_json(group, kPtzEventPeopleCnt, ptz);
    if (changed > 0 && readable)
        write_peoplecnt_event(SQLITE_FILE_NAME, &rec, group);
    int32_t msg[2] = {group, -1};
    nvr_ask(kReqPcntActionChanged, msg, sizeof msg, kCamErrJson);
}

void on_cgi_set_peoplecnt_db_reset(char *request)
{
    int32_t group = 0;
    // Only the number is needed, so the parsed request is released within the condition; `group`
    // is a copy and stays valid.
    if (parse_group(request, &group))
        ask_group(kReqPcntDbReset, group);
}

void on_cgi_set_peoplecnt_liveview_reset(char *request)
{
    int32_t group = 0;
    if (parse_group(request, &group))
        ask_group(kReqPcntLiveviewReset, group);
}

void on_cgi_get_report_auto_backup(char *)
{
    PcntBackupRecord rec;
    memset(&rec, 0, sizeof rec);
    if (read_peoplecnt_auto_backup(SQLITE_FILE_NAME, &rec) != 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (const PcntBackupEntry &e : rec.entry) {
        json_object *j = json_object_new_object();
        nvr_fields_to_json(j, kBackupFields, count_of(kBackupFields), reinterpret_cast<const uint8_t *>(&e));
        json_object_array_add(list, j);
    }
    json_object_object_add(o.get(), "report", list);
    json_object_object_add(o.get(), "email", json_object_new_int(1));
    nvr_write_json(o.get());
}

void on_cgi_set_report_auto_backup(char *request)
{
    JsonPtr req = json_parse_text(request);
    PcntBackupRecord rec;
    memset(&rec, 0, sizeof rec);
    if (!req || read_peoplecnt_auto_backup(SQLITE_FILE_NAME, &rec) != 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    // Every entry is taken whole: a missing entry or key clears it.
    json_object *list = json_member(req.get(), "report");
    memset(&rec, 0, sizeof rec);
    for (int i = 0; i < kPcntBackupEntries; ++i)
        nvr_fields_from_json(json_array_at(list, static_cast<size_t>(i)), kBackupFields, count_of(kBackupFields),
                             reinterpret_cast<uint8_t *>(&rec.entry[i]), NvrAbsent::Clears);
    write_peoplecnt_auto_backup(SQLITE_FILE_NAME, &rec);
    nvr_ask(kReqPcntBackupChanged, nullptr, 0, kCamErrJson);
}

// The daemon's result is not passed on: the backup settings are stored either way.
void on_cgi_set_report_auto_backup_cb(const NvrAnswer &)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "res", json_object_new_int(0));
    nvr_write_json(o.get());
}
