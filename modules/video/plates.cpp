// Plate recognition: the actions of each list mode (black, white, visitor, and mode -1 for the
// recognition itself), the plate list, and the camera's plate wildcards.
#include <json-c/json.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "modules/video/plate_store.h"
#include "modules/video/video_handlers.h"
#include "platform/url.h"

namespace {

// Upper limit for "cnt" only. The loops also stop at the end of the "plate" array, so a count of
// 500 with three plates handles three.
constexpr int32_t kMaxPlates = 10000;

// Keys answered for modes 0 to 2, the ones with a stored row to read. Mode -1 gets the short list
// below.
const char *const kModeRead[] = {
    "chnid", "mode", "enable", "triAlarms", "interval", "email_interval", "email_pic_enable", "tri_channels_pic",
    "ptz_interval", "alarmout_interval", "white_interval", "http_notification_interval", "triChannels",
    "effective", "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo", "httpSche", "httpParams",
    "audioId", "audioIdMask", "ptzParams",
};
const char *const kRecognitionRead[] = {"chnid", "mode", "effective"};
// Keys taken from the "dialog" object. "chnid" and "mode" are absent because they come from the
// checked request, and "enable" is absent because it sits beside the dialog, not in it; it is
// applied through kEnableKey.
const char *const kDialogKeys[] = {
    "effective", "audible", "email", "ptz", "white", "whiteInfo", "httpSche", "httpParams", "triChnAlarms",
    "triAlarms", "interval", "audioId", "email_interval", "email_pic_enable", "tri_channels_pic", "ptz_interval",
    "alarmout_interval", "white_interval", "http_notification_interval", "triChannels", "ptzParams",
};
const char *const kEnableKey[] = {"enable"};

// The mode must have passed anpr_valid_mode, since the table list is null for others. The PTZ
// event number is the base plus the mode, so mode -1 gives base - 1 and mode 2 gives base + 2.
EventPlace place_of(int32_t chn, int32_t mode)
{
    return {chn, mode, anpr_mode_tables(mode), kPtzEventLprBase + mode};
}

// Channel "chnid" 0..63 and "mode" -1..2, or the JSON error response and false.
bool channel_and_mode(json_object *req, int32_t *chn, int32_t *mode)
{
    // The order matters: each value is range-checked only after it was read. On false the error
    // response has already been sent, so callers just return and must not answer again.
    if (req && event_json_int(req, "chnid", chn) == 0 && event_valid_channel(*chn) &&
        event_json_int(req, "mode", mode) == 0 && anpr_valid_mode(*mode))
        return true;
    cgi_error_to_webserver(1);
    return false;
}

// A plate text of the request, decoded in a copy cut to the entry's field.
bool plate_text(json_object *v, char *out, size_t size)
{
    // Refused before out is touched, so the caller's buffer keeps its content when the result is
    // false.
    if (!v || !json_object_is_type(v, json_type_string))
        return false;
    memset(out, 0, size);
    json_copy_string(v, out, size);
    // Decoding works in place and is given no size, so it runs on the bounded copy and leaves the
    // request's own string as it was.
    get_url_decode(out);
    return true;
}

// "cnt" 1..10000 and the "plate" array, or false.
bool plate_request(json_object *req, int32_t *cnt, json_object **arr)
{
    // The count is checked here, but not the array: *arr is whatever the "plate" member gives. The
    // delete and add handlers refuse the request later if no entry could be gathered from it.
    if (!req || event_json_int(req, "cnt", cnt) < 0 || *cnt < 1 || *cnt > kMaxPlates)
        return false;
    *arr = json_member(req, "plate");
    return true;
}

} // namespace

// Changes rec in memory only; the caller writes the row. A missing dialog counts as 0 keys
// applied, not as an error, so a request that carries just "enable" still goes through.
int save_anpr_dialog_data(json_object *dialog, SmartEventRecord *rec, int32_t mode, int32_t chn)
{
    if (!dialog || !rec)
        return 0;
    return event_apply(dialog, smart_event_keys(), EVENT_SUBSET(kDialogKeys), place_of(chn, mode), rec);
}

void on_get_anpr_mode_params(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1, mode = -2;
    if (!channel_and_mode(req.get(), &chn, &mode))
        return;
    SmartEventRecord rec;
    memset(&rec, 0, sizeof rec);
    if (mode != kAnprMinMode && read_anpr_event(SQLITE_FILE_NAME, &rec, chn, mode) != 0) {
        cgi_error_to_webserver(1);
        return;
    }
    json_object *o = json_object_new_object();
    const EventSubset keys = mode == kAnprMinMode ? EVENT_SUBSET(kRecognitionRead) : EVENT_SUBSET(kModeRead);
    event_emit(o, smart_event_keys(), keys, place_of(chn, mode), &rec);
    nvr_answer_json(o);
}

void on_set_anpr_mode_params(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1, mode = -2;
    if (!channel_and_mode(req.get(), &chn, &mode))
        return;
    SmartEventRecord rec;
    memset(&rec, 0, sizeof rec);
    // A record that cannot be read is never written: no other channel's row is overwritten.
    bool readable = read_anpr_event(SQLITE_FILE_NAME, &rec, chn, mode) == 0;
    rec.chnid = chn;
    int applied = save_anpr_dialog_data(json_member(req.get(), "dialog"), &rec, mode, chn);
    applied += event_apply(req.get(), smart_event_keys(), EVENT_SUBSET(kEnableKey), place_of(chn, mode), &rec);
    if (applied > 0 && readable)
        write_anpr_event(SQLITE_FILE_NAME, &rec, mode);
    const int32_t notice[2] = {chn, mode};
    nvr_notify(kReqAnprModeChanged, notice, sizeof notice);
    cgi_writeback_webserver(0, "OK");
}

void on_set_anpr_del_lpr_plate(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t cnt = 0;
    json_object *arr = nullptr;
    if (!plate_request(req.get(), &cnt, &arr)) {
        cgi_error_to_webserver(0);
        return;
    }
    std::vector<AnprListEntry> entries;
    size_t len = json_array_len(arr);
    // Bounded by both the array and "cnt": with five plates and a count of 2, the first two are
    // taken.
    for (size_t i = 0; i < len && i < static_cast<size_t>(cnt); ++i) {
        AnprListEntry e;
        // The type stays empty, as the plate text alone is the key of an entry.
        memset(&e, 0, sizeof e);
        // The first element that is not a string ends the list, and the plates before it are still
        // deleted. For "A1", 5, "B2" only A1 is removed.
        if (!plate_text(json_array_at(arr, i), e.plate, sizeof e.plate))
            break;
        entries.push_back(e);
    }
    if (entries.empty()) {
        cgi_error_to_webserver(0);
        return;
    }
    delete_anpr_lists(entries.data(), static_cast<int>(entries.size()));
    cgi_writeback_webserver(0, "OK");
}

void on_set_anpr_add_lpr_plate(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t cnt = 0;
    json_object *arr = nullptr;
    if (!plate_request(req.get(), &cnt, &arr)) {
        cgi_error_to_webserver(1);
        return;
    }
    std::vector<AnprListEntry> entries;
    size_t len = json_array_len(arr);
    for (size_t i = 0; i < len && i < static_cast<size_t>(cnt); ++i) {
        json_object *pair = json_array_at(arr, i);
        AnprListEntry e;
        memset(&e, 0, sizeof e);
        json_object *type = json_array_at(pair, 0);
        if (!type || !plate_text(json_array_at(pair, 1), e.plate, sizeof e.plate))
            break;
        json_copy_string(type, e.type, sizeof e.type);
        entries.push_back(e);
    }
    if (entries.empty()) {
        cgi_error_to_webserver(1);
        return;
    }
    write_anpr_list_replace_batch(entries.data(), static_cast<int>(entries.size()));
    json_object *o = json_object_new_object();
    event_add_int(o, "count", static_cast<int32_t>(entries.size()));
    nvr_answer_json(o);
}

void on_set_anpr_update_lpr_plate(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t cnt = 0;
    json_object *arr = nullptr;
    if (!plate_request(req.get(), &cnt, &arr)) {
        cgi_error_to_webserver(0);
        return;
    }
    size_t len = json_array_len(arr);
    for (size_t i = 0; i < len && i < static_cast<size_t>(cnt); ++i) {
        // Each element is an array of three: old plate, new type, new plate.
        json_object *t = json_array_at(arr, i);
        AnprListEntry old_entry, e;
        memset(&old_entry, 0, sizeof old_entry);
        memset(&e, 0, sizeof e);
        json_object *type = json_array_at(t, 1);
        // All three parts are checked before the old entry is deleted, so a malformed element
        // removes nothing. It does end the loop, and the elements before it have already been
        // carried out.
        if (!plate_text(json_array_at(t, 0), old_entry.plate, sizeof old_entry.plate) || !type ||
            !plate_text(json_array_at(t, 2), e.plate, sizeof e.plate))
            break;
        // The old entry must go first. When only the type changes, old and new plate are the same
        // text: A1 is deleted, then found missing and written again with the new type. Deleting
        // last would remove the entry just stored.
        delete_anpr_list(&old_entry);
        json_copy_string(type, e.type, sizeof e.type);
        AnprListEntry listed;
        // The new plate may already be listed as another entry. As a plate is its own key, that
        // entry is updated instead of a second one being written.
        if (read_anpr_list_plate(&listed, e.plate) == 0)
            update_anpr_list(&e);
        else
            write_anpr_list(&e);
    }
    cgi_writeback_webserver(0, "OK");
}

void on_get_ipc_anpr_wildcards(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1;
    if (!req || event_json_int(req.get(), "chnid", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    nvr_ask(kReqAnprWildcardsRead, &chn, sizeof chn, kNvrFormJson);
}

void on_set_ipc_anpr_wildcards(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t chn = -1;
    if (!req || event_json_int(req.get(), "chnid", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    AnprWildcardRecord rec;
    fill_anpr_wildcards(req.get(), chn, &rec);
    nvr_ask(kReqAnprWildcardsWrite, &rec, sizeof rec, kNvrFormJson);
}

void fill_anpr_wildcards(json_object *form, int32_t chn, AnprWildcardRecord *rec)
{
    memset(rec, 0, sizeof *rec);
    rec->chnid = chn;
    rec->filter = nvr_int(form, "filter");
    rec->max_plate_char_num = nvr_int(form, "maxPlateCharNum");
    json_object *arr = json_member(form, "wildcards");
    size_t len = json_array_len(arr);
    for (size_t i = 0; i < len && i < kAnprWildcards; ++i) {
        json_object *w = json_array_at(arr, i);
        rec->enable[i] = nvr_int(w, "enable");
        rec->cr_count[i] = nvr_int(w, "cr_count");
        event_json_text(w, "format", rec->format[i], sizeof rec->format[i]);
    }
}

void on_anpr_wildcards_cb(const NvrAnswer &a)
{
    AnprWildcardRecord rec;
    memcpy(&rec, a.data, sizeof rec);
    json_object *o = json_object_new_object();
    event_add_int(o, "chnid", rec.chnid);
    event_add_int(o, "filter", rec.filter);
    event_add_int(o, "maxPlateCharNum", rec.max_plate_char_num);
    json_object *arr = json_object_new_array();
    for (int i = 0; i < kAnprWildcards; ++i) {
        json_object *w = json_object_new_object();
        event_add_int(w, "enable", rec.enable[i]);
        event_add_int(w, "cr_count", rec.cr_count[i]);
        event_add_text(w, "format", rec.format[i], sizeof rec.format[i]);
        json_object_array_add(arr, w);
    }
    json_object_object_add(o, "wildcards", arr);
    vca_answer_json(o);
}
