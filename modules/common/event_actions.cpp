// The action settings every event kind shares: request readers, channel lists, the action form,
// its answer pieces and the copy to channels. Nothing here writes a response except
// event_answer_json; conversions that fail skip their write and never touch stored data.
#include "modules/common/event_actions.h"

#include <json-c/json.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/event_store.h"
#include "core/records/analytics.h"
#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/common/kit.h"
#include "modules/common/request.h"
#include "platform/zudb.h"

int event_json_int(json_object *obj, const char *key, int32_t *out)
{
    json_object *v = json_member(obj, key);
    if (!v)
        return -1;
    if (out)
        *out = json_object_get_int(v);
    return 0;
}

int event_json_text(json_object *obj, const char *key, char *buf, size_t size)
{
    json_object *v = json_member(obj, key);
    if (!v || !buf || size == 0)
        return 0;
    json_copy_string(v, buf, size);
    return 1;
}

JsonPtr event_parse_channel_request(const char *request, const char *key, int32_t *chn, EventRefusal refusal)
{
    JsonPtr req = json_parse_text(request);
    int32_t c = -1;
    if (req && event_json_int(req.get(), key, &c) == 0 && event_valid_channel(c)) {
        if (chn)
            *chn = c;
        return req;
    }
    if (refusal == EventRefusal::Json)
        cgi_error_to_webserver(1);
    else if (refusal == EventRefusal::Plain && req)
        cgi_error_to_webserver(0);
    return nullptr;
}

int event_channel_list(json_object *req, const char *arr_key, const char *cnt_key,
                       int32_t out[kMaxChannels])
{
    int32_t cnt = 0;
    if (!out || event_json_int(req, cnt_key, &cnt) < 0 || cnt <= 0)
        return 0;
    json_object *arr = json_member(req, arr_key);
    size_t len = json_array_len(arr);
    int n = 0;
    // Bounded by the elements looked at, not the ones kept: a long run of bad elements ends the walk.
    for (size_t i = 0; i < len && i < static_cast<size_t>(cnt) && i < static_cast<size_t>(kMaxChannels); ++i) {
        json_object *e = json_array_at(arr, i);
        if (!json_is_int(e))
            continue;
        int64_t c = json_object_get_int64(e);
        if (c < 0 || c >= kMaxChannels)
            continue;
        out[n++] = static_cast<int32_t>(c);
    }
    return n;
}

uint64_t event_mask_of(const int32_t *list, int count)
{
    uint64_t mask = 0;
    for (int i = 0; list && i < count && i < kMaxChannels; ++i)
        if (list[i] >= 0 && list[i] < kMaxChannels)
            mask |= 1ULL << list[i];
    return mask;
}

int32_t event_record_channel_bits(const char *text)
{
    uint32_t bits = 0;
    for (int i = 0; text && i < 32 && text[i]; ++i)
        if (text[i] == '1')
            bits |= 1U << i;
    return static_cast<int32_t>(bits);
}

int event_save_schedule(json_object *req, const char *key, const char *table, int32_t chn)
{
    if (!table || !json_member(req, key))
        return 0;
    // Large record: keep it off the stack; zeroed so nothing stale is ever written.
    auto rec = std::make_unique<WeekSchedule>();
    memset(rec.get(), 0, sizeof *rec);
    if (get_schedule_by_json(req, key, rec.get()) != 0)
        return 0;
    return write_event_schedule(SQLITE_FILE_NAME, table, chn, rec.get()) == 0 ? 1 : 0;
}

std::unique_ptr<WeekSchedule> event_schedule_or_empty(json_object *req, const char *key)
{
    auto rec = std::make_unique<WeekSchedule>();
    if (get_schedule_by_json(req, key, rec.get()) != 0)
        memset(rec.get(), 0, sizeof *rec);
    return rec;
}

int event_save_white_info(json_object *form, const char *key, int32_t chn, const char *table)
{
    if (!json_member(form, key))
        return 0;
    if (chn < 0 || chn >= kMaxChannels)
        return -1;
    auto all = std::make_unique<WhiteLedTable>();
    memset(all.get(), 0, sizeof *all);
    if (get_white_params_by_json(chn, all.get(), form, key) != 0)
        return -1;
    return write_whiteled_params_all(SQLITE_FILE_NAME, all->block[chn].entry, table, chn) == 0 ? 1 : -1;
}

int event_save_http_params(json_object *form, const char *key, int32_t chn, const char *table)
{
    if (!json_member(form, key))
        return 0;
    HttpNotificationRecord rec;
    memset(&rec, 0, sizeof rec);
    if (get_http_params_by_json(chn, &rec, form, key) != 0)
        return -1;
    // The store keeps the stored password when the browser sends back the mask.
    rec.chnid = chn;
    return write_http_notification_params(SQLITE_FILE_NAME, &rec, table) == 0 ? 1 : -1;
}

int event_apply_alarm_pair(json_object *form, int32_t chn, char *text0, char *text1)
{
    if (!json_member(form, "triChnAlarms"))
        return 0;
    AlarmOutPair pair[2];
    memset(pair, 0, sizeof pair);
    char *texts[2] = {text0, text1};
    for (int i = 0; i < 2; ++i) {
        pair[i].chnid = chn;
        pair[i].index = i;
        strncpy(pair[i].text, texts[i], kAlarmOutTextMax);
        pair[i].text[kAlarmOutTextMax] = '\0';
    }
    if (get_event_chn_alarmout_by_object(chn, form, "triChnAlarms", pair) != 0)
        return 0;
    for (int i = 0; i < 2; ++i) {
        // Both record fields hold 65 bytes: at most 64 characters and the terminator.
        size_t n = strnlen(pair[i].text, kAlarmOutTextMax);
        memcpy(texts[i], pair[i].text, n);
        texts[i][n] = '\0';
    }
    return 1;
}

int event_apply_tri_channels(json_object *form, char *text, size_t size, int32_t *bits)
{
    if (!event_json_text(form, "triChannels", text, size))
        return 0;
    if (bits)
        *bits = event_record_channel_bits(text);
    return 1;
}

int event_save_ptz_form(json_object *form, const EventPlace &place)
{
    json_object *arr = json_member(form, "ptzParams");
    if (!arr || !json_object_is_type(arr, json_type_array))
        return 0;
    // The form's own "ptzChnId" and "ptzType" are not trusted: they could name another
    // channel's or another event's table.
    if (!event_valid_channel(place.chn) || place.ptz_kind < 0)
        return 0;
    return set_ptz_params_by_json(place.chn, place.ptz_kind, arr) == 1 ? 1 : 0;
}

namespace {

const EventKey *find_key(const EventKeys &keys, const char *name)
{
    for (size_t i = 0; name && i < keys.count; ++i)
        if (strcmp(keys.keys[i].key, name) == 0)
            return &keys.keys[i];
    return nullptr;
}

const char *slot_table(const EventPlace &place, size_t slot)
{
    return place.tables && slot < kEventSlots ? place.tables[slot] : nullptr;
}

// Calls visit(key) for every key of the subset that the kind knows, in subset order.
template <typename F> void each_key(const EventKeys &keys, const EventSubset &subset, F visit)
{
    for (size_t i = 0; subset.names && i < subset.count; ++i)
        if (const EventKey *k = find_key(keys, subset.names[i]))
            visit(*k);
}

} // namespace

int event_apply(json_object *form, const EventKeys &keys, const EventSubset &subset, const EventPlace &place,
                void *rec)
{
    const int32_t chn = place.chn;
    if (!form || !rec)
        return 0;
    // Plain record fields need no place; everything stored per channel does.
    const bool placed = event_valid_channel(chn);
    char *base = static_cast<char *>(rec);
    int applied = 0;
    each_key(keys, subset, [&](const EventKey &k) {
        if (!placed && k.kind != EventKeyKind::Int && k.kind != EventKeyKind::Text)
            return;
        switch (k.kind) {
        case EventKeyKind::Int: {
            int32_t v = 0;
            if (event_json_int(form, k.key, &v) == 0) {
                memcpy(base + k.offset, &v, sizeof v);
                ++applied;
            }
            break;
        }
        case EventKeyKind::Text:
            applied += event_json_text(form, k.key, base + k.offset, k.size);
            break;
        case EventKeyKind::TriChannels: {
            int32_t bits = 0;
            if (event_apply_tri_channels(form, base + k.offset, 65, &bits)) {
                memcpy(base + k.aux, &bits, sizeof bits);
                ++applied;
            }
            break;
        }
        case EventKeyKind::AlarmPair:
            applied += event_apply_alarm_pair(form, chn, base + k.offset, base + k.offset + 65);
            break;
        case EventKeyKind::Schedule:
            event_save_schedule(form, k.key, slot_table(place, k.aux), chn);
            break;
        case EventKeyKind::WhiteInfo:
            if (const char *t = slot_table(place, kSlotWhiteParams))
                event_save_white_info(form, k.key, chn, t);
            break;
        case EventKeyKind::HttpParams:
            if (const char *t = slot_table(place, kSlotHttpParams))
                event_save_http_params(form, k.key, chn, t);
            break;
        case EventKeyKind::Ptz:
            applied += event_save_ptz_form(form, place);
            break;
        case EventKeyKind::Channel:
        case EventKeyKind::Item:
        case EventKeyKind::AudioMask:
            break;
        }
    });
    return applied;
}

void event_emit(json_object *obj, const EventKeys &keys, const EventSubset &subset, const EventPlace &place,
                const void *rec)
{
    if (!obj || !rec)
        return;
    const char *base = static_cast<const char *>(rec);
    each_key(keys, subset, [&](const EventKey &k) {
        switch (k.kind) {
        case EventKeyKind::Int: {
            int32_t v = 0;
            memcpy(&v, base + k.offset, sizeof v);
            event_add_int(obj, k.key, v);
            break;
        }
        case EventKeyKind::Text:
            event_add_text(obj, k.key, base + k.offset, k.size);
            break;
        case EventKeyKind::TriChannels:
            event_add_text(obj, k.key, base + k.offset, 65);
            break;
        case EventKeyKind::AlarmPair:
            json_object_object_add(obj, k.key, event_alarm_pair_json(base + k.offset));
            break;
        case EventKeyKind::Schedule:
            json_object_object_add(obj, k.key, event_schedule_json(slot_table(place, k.aux), place.chn));
            break;
        case EventKeyKind::WhiteInfo:
            json_object_object_add(obj, k.key, get_white_params_json_object(place.chn, slot_table(place, kSlotWhiteParams)));
            break;
        case EventKeyKind::HttpParams:
            json_object_object_add(obj, k.key, get_http_params_json_object(place.chn, slot_table(place, kSlotHttpParams)));
            break;
        case EventKeyKind::Ptz:
            json_object_object_add(obj, k.key, get_ptz_params_json_object(place.ptz_kind, place.chn));
            break;
        case EventKeyKind::Channel:
            event_add_int(obj, k.key, place.chn);
            break;
        case EventKeyKind::Item:
            event_add_int(obj, k.key, place.item);
            break;
        case EventKeyKind::AudioMask:
            event_add_int(obj, k.key, get_audio_file_id_mask());
            break;
        }
    });
}

void event_add_int(json_object *obj, const char *key, int32_t value)
{
    json_object_object_add(obj, key, json_object_new_int(value));
}

void event_add_text(json_object *obj, const char *key, const char *field, size_t size)
{
    std::string s(field, strnlen(field, size));
    json_object_object_add(obj, key, json_object_new_string(s.c_str()));
}

json_object *event_alarm_pair_json(const char *texts)
{
    std::string a0(texts, strnlen(texts, 65));
    std::string a1(texts + 65, strnlen(texts + 65, 65));
    return get_event_chn_alarmout_object(a0.c_str(), a1.c_str());
}

void event_answer_schedule(const char *request, const char *table, bool silent)
{
    int32_t chn = -1;
    if (nvr_channel_from_text(request, &chn) < 0) {
        if (!silent)
            cgi_error_to_webserver(0);
        return;
    }
    nvr_answer_json(event_schedule_json(table, chn));
}

json_object *event_schedule_json(const char *table, int32_t chn)
{
    auto rec = std::make_unique<WeekSchedule>();
    memset(rec.get(), 0, sizeof *rec);
    if (!table || read_event_schedule(SQLITE_FILE_NAME, table, chn, rec.get()) < 0)
        memset(rec.get(), 0, sizeof *rec);
    return get_schedule_json_answer(rec.get());
}

// A source never written reads as empty and is copied as such: the targets end up equal to it.
void event_copy_actions(const EventKeys &keys, const EventSubset &subset, const EventPlace &place, uint64_t mask)
{
    const int32_t chn = place.chn;
    if (mask == 0 || chn < 0 || chn >= kMaxChannels)
        return;
    each_key(keys, subset, [&](const EventKey &k) {
        if (k.kind == EventKeyKind::Schedule) {
            const char *t = slot_table(place, k.aux);
            auto sched = std::make_unique<WeekSchedule>();
            memset(sched.get(), 0, sizeof *sched);
            if (t && read_event_schedule(SQLITE_FILE_NAME, t, chn, sched.get()) >= 0)
                copy_event_schedules(SQLITE_FILE_NAME, t, sched.get(), mask);
        } else if (k.kind == EventKeyKind::WhiteInfo) {
            const char *t = slot_table(place, kSlotWhiteParams);
            if (!t)
                return;
            WhiteLedBlock block;
            memset(&block, 0, sizeof block);
            WhiteLedKey key;
            memset(&key, 0, sizeof key);
            key.chnid = chn;
            strncpy(key.name, t, sizeof key.name - 1);
            int count = 0;
            if (read_whiteled_params(SQLITE_FILE_NAME, block.entry, &key, &count) >= 0)
                copy_whiteled_params(SQLITE_FILE_NAME, block.entry, t, mask);
        } else if (k.kind == EventKeyKind::HttpParams) {
            const char *t = slot_table(place, kSlotHttpParams);
            HttpNotificationRecord rec;
            memset(&rec, 0, sizeof rec);
            if (t && read_http_notification_params(SQLITE_FILE_NAME, &rec, t, chn) >= 0)
                copy_http_notification_params(SQLITE_FILE_NAME, &rec, t, mask);
        } else if (k.kind == EventKeyKind::Ptz) {
            PtzActionTable ptz;
            memset(&ptz, 0, sizeof ptz);
            int count = 0;
            if (read_ptz_params(SQLITE_FILE_NAME, &ptz, place.ptz_kind, chn, &count) >= 0)
                copy_ptz_params_all(SQLITE_FILE_NAME, &ptz, place.ptz_kind, mask);
        }
    });
}

namespace {

// Every action key of the 328-byte event record that analytics events, plate list modes, camera
// alarm inputs, point-of-sale sources and face detection share.
const EventKey kSmartEventKeys[] = {
    event_key("chnid", EventKeyKind::Channel),
    event_key("event", EventKeyKind::Item),
    event_key("mode", EventKeyKind::Item), // plate list modes share the record
    event_int("enable", offsetof(SmartEventRecord, enable)),
    event_int("triAlarms", offsetof(SmartEventRecord, tri_alarms)),
    event_int("interval", offsetof(SmartEventRecord, interval)),
    event_int("email_interval", offsetof(SmartEventRecord, email_interval)),
    event_int("email_pic_enable", offsetof(SmartEventRecord, email_pic_enable)),
    event_text("tri_channels_pic", offsetof(SmartEventRecord, tri_channels_pic),
               sizeof(SmartEventRecord::tri_channels_pic)),
    event_int("ptz_interval", offsetof(SmartEventRecord, ptz_interval)),
    event_int("alarmout_interval", offsetof(SmartEventRecord, alarmout_interval)),
    event_key("triChannels", EventKeyKind::TriChannels, offsetof(SmartEventRecord, tri_channels),
              offsetof(SmartEventRecord, tri_channels_bits)),
    event_sched("effective", kSlotEffective),
    event_sched("audible", kSlotAudible),
    event_sched("email", kSlotEmail),
    event_sched("ptz", kSlotPtz),
    event_key("triChnAlarms", EventKeyKind::AlarmPair, offsetof(SmartEventRecord, tri_chn_alarms)),
    event_sched("white", kSlotWhiteSche),
    event_key("whiteInfo", EventKeyKind::WhiteInfo),
    event_int("white_interval", offsetof(SmartEventRecord, white_interval)),
    event_sched("httpSche", kSlotHttpSche),
    event_key("httpParams", EventKeyKind::HttpParams),
    event_int("http_notification_interval", offsetof(SmartEventRecord, http_notification_interval)),
    event_int("audioId", offsetof(SmartEventRecord, audio_id)),
    event_key("audioIdMask", EventKeyKind::AudioMask),
    event_key("ptzParams", EventKeyKind::Ptz),
};

} // namespace

EventKeys smart_event_keys() { return EVENT_KEYS(kSmartEventKeys); }
