// Shared encodings of event schedules and actions (see web_utils.h). Every walk over a request
// array is bounded by its length and by the record's room; every text is copied with a bound;
// every JSON value made here is either returned or released.
#include "core/web_utils.h"

#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/event_store.h"
#include "core/json.h"
#include "core/secret.h"
#include "platform/zudb.h"

namespace {

// Integers read from requests: anything that is not a number reads as 0.
int32_t int_of(json_object *v)
{
    // A double loses its fraction, so 2.9 reads as 2, while the string "5" is not a number and
    // reads as 0.
    return json_is_int(v) ? json_object_get_int(v) : 0;
}

int32_t member_int(json_object *obj, const char *key)
{
    // A missing key, or an obj that is not an object, gives a null member and therefore 0.
    return int_of(json_member(obj, key));
}

// A record text that may lack its terminator (read from the store or the daemon).
json_object *new_bounded_string(const char *text, size_t size)
{
    return json_object_new_string_len(text, static_cast<int>(strnlen(text, size)));
}

void add_int(json_object *obj, const char *key, int32_t v)
{
    json_object_object_add(obj, key, json_object_new_int(v));
}

void add_text(json_object *obj, const char *key, const char *text, size_t size)
{
    json_object_object_add(obj, key, new_bounded_string(text, size));
}

// The array under `key`; null when absent or not an array. A value of the wrong type is treated
// as absent so that a malformed request never replaces stored settings with an empty record.
json_object *member_array(json_object *req, const char *key)
{
    // The result is borrowed from req: it must not be released and is valid only as long as req
    // is.
    json_object *v = json_member(req, key);
    return v && json_object_is_type(v, json_type_array) ? v : nullptr;
}

bool valid_channel(int32_t chn)
{
    // Callers rely on this test before they use a channel as an array index or a store key.
    return chn >= 0 && chn < kMaxChannels;
}

// Builds the full tree, which the caller owns. with_action adds actionType to each segment;
// honour_day_valid empties the texts of days whose dayValid is 0.
json_object *schedule_out(const WeekSchedule *rec, bool with_action, bool honour_day_valid)
{
    if (!rec)
        return nullptr;
    json_object *week = json_object_new_array();
    for (int d = 0; d < kSchedJsonDays; ++d) {
        const ScheduleDay &day = rec->day[d];
        // A blank day still gets its full row of segments, so the shape of the answer does not
        // depend on the data.
        bool blank = honour_day_valid && day.dayValid == 0;
        json_object *row = json_object_new_array();
        for (int s = 0; s < kSchedJsonSegments; ++s) {
            const ScheduleSegment &seg = day.segment[s];
            json_object *o = json_object_new_object();
            if (blank) {
                add_text(o, "startTime", "", 1);
                add_text(o, "endTime", "", 1);
            } else {
                add_text(o, "startTime", seg.startTime, sizeof seg.startTime);
                add_text(o, "endTime", seg.endTime, sizeof seg.endTime);
            }
            if (with_action)
                add_int(o, "actionType", seg.actionType);
            json_object_array_add(row, o);
        }
        json_object_array_add(week, row);
    }
    return week;
}

// Reads week[d][s] as [start, end, actionType]. The camera form has no third element and marks its
// days valid instead. days and segments must not exceed the room in WeekSchedule, since they index
// it directly.
int schedule_in(json_object *req, const char *key, WeekSchedule *rec, int days, int segments, bool camera)
{
    if (!req || !key || !rec)
        return -1;
    json_object *week = member_array(req, key);
    if (!week)
        return -1;
    // Cleared only once the array is known to exist, so a -1 leaves rec as it was. Days and
    // segments outside the given limits end up zero.
    memset(rec, 0, sizeof *rec);
    for (int d = 0; d < days; ++d) {
        // Short input needs no special case: a missing row is null, its segments are then null,
        // and the helpers turn those into "" and 0. An empty week array therefore gives empty
        // texts and still returns 0.
        json_object *row = json_array_at(week, static_cast<size_t>(d));
        for (int s = 0; s < segments; ++s) {
            json_object *seg = json_array_at(row, static_cast<size_t>(s));
            ScheduleSegment &out = rec->day[d].segment[s];
            json_copy_string(json_array_at(seg, 0), out.startTime, sizeof out.startTime);
            json_copy_string(json_array_at(seg, 1), out.endTime, sizeof out.endTime);
            if (!camera)
                out.actionType = int_of(json_array_at(seg, 2));
        }
        // Set for each day in the range, even one whose row was missing from the request.
        if (camera)
            rec->day[d].dayValid = 1;
    }
    return 0;
}

json_object *white_entries_out(const WhiteLedEntry *entries, int count)
{
    json_object *arr = json_object_new_array();
    // The entries array has room for kMaxActionEntries, so a larger count is cut; a count of 0 or
    // less gives an empty array.
    if (count > kMaxActionEntries)
        count = kMaxActionEntries;
    for (int i = 0; i < count; ++i) {
        json_object *o = json_object_new_object();
        add_int(o, "chnid", entries[i].chnid);
        add_int(o, "mode", entries[i].mode);
        add_int(o, "time", entries[i].time);
        json_object_array_add(arr, o);
    }
    return arr;
}

// Fills entries from [[chnid,mode,time],...] or [{"chnid","mode","time"},...]; stops at the
// first missing element, the array's end or 64 entries.
void white_entries_in(int32_t chnid, json_object *arr, WhiteLedEntry *entries)
{
    // The form is chosen once for the whole array, by looking for "chnid" in its printed text.
    // [[3,1,20]] is read by position and [{"chnid":3,"mode":1,"time":20}] by name; both give chnid
    // 3, mode 1, time 20. The text belongs to arr and is not freed here.
    const char *text = json_object_to_json_string_ext(arr, JSON_C_TO_STRING_PLAIN);
    bool objects = text && strstr(text, "chnid");
    size_t n = json_array_len(arr);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kMaxActionEntries); ++i) {
        json_object *el = json_array_at(arr, i);
        // A JSON null arrives as a null pointer and ends the walk; the entries before it stay
        // filled.
        if (!el)
            break;
        WhiteLedEntry &e = entries[i];
        // Only entries that have an element are stamped with the source channel; the rest stay as
        // the caller left them.
        e.srcChn = chnid;
        if (objects) {
            e.chnid = member_int(el, "chnid");
            e.mode = member_int(el, "mode");
            e.time = member_int(el, "time");
        } else {
            e.chnid = int_of(json_array_at(el, 0));
            e.mode = int_of(json_array_at(el, 1));
            e.time = int_of(json_array_at(el, 2));
        }
    }
}

} // namespace

namespace {

// What the printed out-form keeps of a record: the segments the JSON form carries.
struct PrintedSchedule {
    // Held by value, because printing happens later, when the caller's record may be gone.
    // dayValid is not kept.
    ScheduleSegment segment[kSchedJsonDays][kSchedJsonSegments];
};

// Texts that json-c prints as they are, between quotes: no escapes, no multi-byte sequences.
bool plain_text(const char *text, size_t size)
{
    // The size bound ends the scan when a text has no terminator. An empty text passes; a quote, a
    // slash or a byte above 127 does not.
    for (size_t i = 0; i < size && text[i]; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' ||
              c == '.' || c == '-' || c == ' '))
            return false;
    }
    return true;
}

void append(std::string *out, const char *text, size_t size)
{
    out->append(text, strnlen(text, size));
}

// json-c's own layout of arrays and objects for the non-pretty flags: "[ a, b ]" and
// "{ \"k\": v }" when spaced, "[a,b]" and "{\"k\":v}" otherwise.
int print_schedule(json_object *jso, printbuf *pb, int, int flags)
{
    // json-c calls this when the answer is turned into text. The user data is the copy attached by
    // get_schedule_json_answer.
    const PrintedSchedule *ps = static_cast<const PrintedSchedule *>(json_object_get_userdata(jso));
    bool simple = ps && !(flags & JSON_C_TO_STRING_PRETTY);
    // simple is part of both loop conditions, so the scan stops at the first text that needs
    // escaping.
    for (int d = 0; simple && d < kSchedJsonDays; ++d)
        for (int s = 0; simple && s < kSchedJsonSegments; ++s)
            simple = plain_text(ps->segment[d][s].startTime, sizeof ps->segment[d][s].startTime) &&
                     plain_text(ps->segment[d][s].endTime, sizeof ps->segment[d][s].endTime);
    std::string out;
    if (!simple) {
        // Texts that need escaping (or a pretty layout) take the tree's own printer.
        auto rec = std::make_unique<WeekSchedule>();
        memset(rec.get(), 0, sizeof *rec);
        // Rebuilds a record from the printed copy so that schedule_out can be used; without a copy
        // it stays all zero.
        if (ps)
            for (int d = 0; d < kSchedJsonDays; ++d)
                memcpy(rec->day[d].segment, ps->segment[d], sizeof ps->segment[d]);
        // honour_day_valid must be false here: the copy carries no dayValid, so the rebuilt record
        // has 0 for each day and true would blank all texts.
        json_object *tree = schedule_out(rec.get(), true, false);
        // The printed text belongs to the tree, so it is copied into out before the tree is
        // released.
        out = json_object_to_json_string_ext(tree, flags);
        json_object_put(tree);
    } else {
        // The spaced and compact layouts must match what schedule_out's tree would print, since a
        // reader may get either one for the same request.
        const bool sp = flags & JSON_C_TO_STRING_SPACED;
        // Only a starting capacity that saves regrowth; the string grows past it when needed.
        out.reserve(sp ? 6000 : 5000);
        out += sp ? "[ " : "[";
        for (int d = 0; d < kSchedJsonDays; ++d) {
            if (d)
                out += sp ? ", " : ",";
            out += sp ? "[ " : "[";
            for (int s = 0; s < kSchedJsonSegments; ++s) {
                const ScheduleSegment &seg = ps->segment[d][s];
                if (s)
                    out += sp ? ", " : ",";
                out += sp ? "{ \"startTime\": \"" : "{\"startTime\":\"";
                append(&out, seg.startTime, sizeof seg.startTime);
                out += sp ? "\", \"endTime\": \"" : "\",\"endTime\":\"";
                append(&out, seg.endTime, sizeof seg.endTime);
                out += sp ? "\", \"actionType\": " : "\",\"actionType\":";
                out += std::to_string(seg.actionType);
                out += sp ? " }" : "}";
            }
            out += sp ? " ]" : "]";
        }
        out += sp ? " ]" : "]";
    }
    // The whole text is appended in one call, whose result, negative on failure, goes back to
    // json-c.
    return printbuf_memappend(pb, out.data(), static_cast<int>(out.size()));
}

void free_printed(json_object *, void *userdata)
{
    // json-c runs this when the answer object is released, so the copy lives exactly as long as
    // the object.
    delete static_cast<PrintedSchedule *>(userdata);
}

} // namespace

// Returns an array object that has no elements of its own and prints itself from a copy of the
// segments, which avoids building a node for each text and number. It is good for printing only:
// json_array_len on it gives 0. Code that walks the schedule needs get_schedule_json_object.
json_object *get_schedule_json_answer(const WeekSchedule *rec)
{
    if (!rec)
        return nullptr;
    auto *ps = new (std::nothrow) PrintedSchedule;
    json_object *obj = ps ? json_object_new_array() : nullptr;
    // If either allocation fails, the ordinary tree is built instead; deleting a null ps does
    // nothing.
    if (!obj) {
        delete ps;
        return schedule_out(rec, true, false);
    }
    for (int d = 0; d < kSchedJsonDays; ++d)
        memcpy(ps->segment[d], rec->day[d].segment, sizeof ps->segment[d]);
    // From here obj owns ps and releases it through free_printed, so it must not be deleted here.
    json_object_set_serializer(obj, print_schedule, ps, free_printed);
    return obj;
}

json_object *get_schedule_json_object(const WeekSchedule *rec)
{
    // Texts are given as stored, whatever dayValid says, and each segment carries its actionType.
    return schedule_out(rec, true, false);
}

json_object *get_schedule_json_object_ex(const WeekSchedule *rec)
{
    // Same flags as get_schedule_json_object, so both give the same tree.
    return schedule_out(rec, true, false);
}

int get_schedule_by_json(json_object *req, const char *key, WeekSchedule *rec)
{
    // Expects three-element segments and leaves dayValid 0; on -1 the caller's record is
    // unchanged.
    return schedule_in(req, key, rec, kSchedJsonDays, kSchedJsonSegments, false);
}

int get_schedule_by_json_ex(json_object *req, const char *key, WeekSchedule *rec)
{
    return schedule_in(req, key, rec, kSchedJsonDays, kSchedJsonSegments, false);
}

json_object *get_schedule_json_object_ipc(const WeekSchedule *rec)
{
    // The camera form: no actionType, and a day with dayValid 0 shows empty times.
    return schedule_out(rec, false, true);
}

int get_schedule_by_json_ipc(json_object *req, const char *key, WeekSchedule *rec)
{
    // Reads two-element segments within the camera limits and sets dayValid, which
    // get_schedule_json_object_ipc needs to show the times again.
    return schedule_in(req, key, rec, kSchedIpcDays, kSchedIpcSegments, true);
}

// Turns a channel list into a bit mask, reading at most cnt elements. With a count of 2 and the
// list [0,3,5], only 0 and 3 are read and the result is 1 + 8 = 9. Bad or missing input gives 0,
// the same as no channels.
uint64_t get_copy_flag_by_json(json_object *req, const char *arr_key, const char *cnt_key)
{
    if (!req || !arr_key || !cnt_key)
        return 0;
    json_object *cnt = json_member(req, cnt_key);
    if (!json_is_int(cnt))
        return 0;
    int64_t count = json_object_get_int64(cnt);
    if (count <= 0)
        return 0;
    // Elements past the array's end are missing and skipped, so its length ends the walk too.
    json_object *arr = member_array(req, arr_key);
    size_t n = json_array_len(arr);
    // count is positive by now, so the cast to unsigned cannot turn a negative number into a huge
    // one.
    if (static_cast<uint64_t>(count) < n)
        n = static_cast<size_t>(count);
    uint64_t mask = 0;
    for (size_t i = 0; i < n; ++i) {
        json_object *el = json_array_at(arr, i);
        // An element that is not a number is skipped but still uses up one of the counted places.
        if (!json_is_int(el))
            continue;
        int64_t c = json_object_get_int64(el);
        // The range test comes before the shift, as shifting by a negative or too large amount is
        // undefined. The 64-bit 1 is needed for channels from 31 up. A repeated channel sets the
        // same bit again.
        if (c >= 0 && c < kMaxChannels)
            mask |= uint64_t{1} << c;
    }
    return mask;
}

json_object *get_event_chn_alarmout_object(const char *text0, const char *text1)
{
    // The array has two elements in any case; a null text becomes "", so the position still tells
    // which output is meant.
    json_object *arr = json_object_new_array();
    json_object_array_add(arr, json_object_new_string(text0 ? text0 : ""));
    json_object_array_add(arr, json_object_new_string(text1 ? text1 : ""));
    return arr;
}

int get_event_chn_alarmout_by_object(int32_t chnid, json_object *req, const char *key, AlarmOutPair pair[2])
{
    if (!req || !key || !pair)
        return -1;
    json_object *arr = member_array(req, key);
    if (!arr)
        return -1;
    for (int i = 0; i < 2; ++i) {
        json_object *el = json_array_at(arr, static_cast<size_t>(i));
        // A missing or null element leaves its pair untouched: a request of ["a"] replaces pair[0]
        // only, and the result is still 0.
        if (!el)
            continue;
        AlarmOutPair &p = pair[i];
        memset(&p, 0, sizeof p);
        p.chnid = chnid;
        p.index = i;
        // The text is cut to kAlarmOutTextMax characters, and the extra 1 is for the terminator.
        json_copy_string(el, p.text, kAlarmOutTextMax + 1);
    }
    return 0;
}

json_object *get_white_params_json_object(int32_t chnid, const char *table)
{
    WhiteLedBlock block;
    memset(&block, 0, sizeof block);
    int count = 0;
    // The name must be strictly shorter than the key field, so that the cleared key keeps a
    // terminating zero after it. A bad channel or name skips the read and answers with an empty
    // array.
    if (valid_channel(chnid) && table && strlen(table) < sizeof(WhiteLedKey::name)) {
        WhiteLedKey key;
        memset(&key, 0, sizeof key);
        key.chnid = chnid;
        memcpy(key.name, table, strlen(table));
        // Whatever count a failed read left behind is dropped, so a failure also answers with an
        // empty array.
        if (read_whiteled_params(SQLITE_FILE_NAME, block.entry, &key, &count) < 0)
            count = 0;
    }
    return white_entries_out(block.entry, count);
}

int get_white_params_by_json(int32_t chnid, WhiteLedTable *table, json_object *req, const char *key)
{
    if (!table || !req || !key || !valid_channel(chnid))
        return -1;
    json_object *arr = member_array(req, key);
    if (!arr)
        return -1;
    // The whole table is cleared but only this channel's block is filled. All checks come first,
    // so a -1 leaves the table as it was.
    memset(table, 0, sizeof *table);
    WhiteLedBlock &block = table->block[chnid];
    // Set ahead of the walk, so that an empty list still leaves a first entry naming its channel,
    // with the other fields 0.
    block.entry[0].srcChn = chnid;
    white_entries_in(chnid, arr, block.entry);
    return 0;
}

json_object *get_pcnt_white_params_json_object(int32_t chnid)
{
    WhiteLedBlock block;
    memset(&block, 0, sizeof block);
    int count = 0;
    // The channel is tested first, so the store is not asked about a channel out of range.
    if (!valid_channel(chnid) || read_peoplecnt_wled_params(SQLITE_FILE_NAME, block.entry, chnid, &count) < 0)
        count = 0;
    return white_entries_out(block.entry, count);
}

int get_pcnt_white_params_by_json(int32_t chnid, WhiteLedEntry entries[kMaxActionEntries], json_object *req,
                                  const char *key)
{
    if (!entries || !req || !key)
        return -1;
    json_object *arr = member_array(req, key);
    if (!arr)
        return -1;
    // Nothing is cleared here, unlike in get_white_params_by_json: entries past the end of the
    // request array keep the caller's values.
    white_entries_in(chnid, arr, entries);
    return 0;
}

json_object *get_http_params_json_object(int32_t chnid, const char *table)
{
    HttpNotificationRecord rec;
    memset(&rec, 0, sizeof rec);
    // After a failed read the record is cleared again, so the answer has empty texts while chnId
    // still repeats the channel asked for.
    if (valid_channel(chnid) && table && read_http_notification_params(SQLITE_FILE_NAME, &rec, table, chnid) < 0)
        memset(&rec, 0, sizeof rec);
    json_object *o = json_object_new_object();
    add_int(o, "chnId", chnid);
    add_text(o, "url", rec.url, sizeof rec.url);
    add_text(o, "username", rec.username, sizeof rec.username);
    // The stored password is sent to the notification server by the daemon, never to a browser.
    char password[sizeof rec.password + 1];
    // The buffer is one byte longer than the field, so a stored password that fills the field
    // still gets a terminator before it is handled as a string.
    memcpy(password, rec.password, sizeof rec.password);
    password[sizeof rec.password] = '\0';
    secret_add_json(o, "password", password);
    memset(password, 0, sizeof password);
    memset(&rec, 0, sizeof rec);
    return o;
}

int get_http_params_by_json(int32_t chnid, HttpNotificationRecord *rec, json_object *req, const char *key)
{
    if (!rec || !req || !key)
        return -1;
    json_object *obj = json_member(req, key);
    // The type is checked before the record is cleared, so a -1 leaves rec unchanged.
    if (!obj || !json_object_is_type(obj, json_type_object))
        return -1;
    memset(rec, 0, sizeof *rec);
    rec->chnid = chnid;
    // A member that is absent is stored as "", since the record starts empty; it does not mean
    // "keep the old value".
    json_copy_string(json_member(obj, "url"), rec->url, sizeof rec->url);
    json_copy_string(json_member(obj, "username"), rec->username, sizeof rec->username);
    // The browser's mask stays in the record; write_http_notification_params keeps the stored
    // password when it sees it.
    json_copy_string(json_member(obj, "password"), rec->password, sizeof rec->password);
    return 0;
}

int32_t get_audio_file_id_mask(void)
{
    AlarmAudioFile list[kAlarmAudioFiles];
    memset(list, 0, sizeof list);
    int count = 0;
    // A failed read gives 0, which callers cannot tell from a list with no enabled file.
    if (read_alarm_audio_file(SQLITE_FILE_NAME, list, &count) < 0)
        return 0;
    int32_t mask = 0;
    // Bit i stands for list position i: with positions 0 and 2 enabled the mask is 1 + 4 = 5. All
    // places are checked instead of the first count, which works because the list was cleared
    // before the read. Only an enable of exactly 1 counts.
    for (int i = 0; i < kAlarmAudioFiles; ++i)
        if (list[i].enable == 1)
            mask |= 1 << i;
    return mask;
}

json_object *get_ptz_params_json_object(int32_t event_kind, int32_t chnid)
{
    json_object *arr = json_object_new_array();
    // A bad channel gets an empty array and not null, so the caller can add the result to its
    // answer as it is.
    if (!valid_channel(chnid))
        return arr;
    PtzActionTable table;
    memset(&table, 0, sizeof table);
    int count = 0;
    // People counting has its own reader, which takes no event kind; the other events share one
    // reader that does.
    int rc = event_kind == kPtzEventPeopleCnt ? read_peoplecnt_ptz_params(SQLITE_FILE_NAME, &table, chnid, &count)
                                              : read_ptz_params(SQLITE_FILE_NAME, &table, event_kind, chnid, &count);
    if (rc < 0)
        count = 0;
    if (count > kMaxActionEntries)
        count = kMaxActionEntries;
    for (int i = 0; i < count; ++i) {
        const PtzActionEntry &e = table.entry[i];
        // An unused entry is skipped and does not end the walk, so entries behind a gap are still
        // reported and the answer may be shorter than count.
        if (e.ptzChn <= 0)
            continue;
        json_object *o = json_object_new_object();
        add_int(o, "acto_ptz_channel", e.ptzChn);
        add_int(o, "acto_ptz_type", e.type);
        add_int(o, "acto_ptz_preset", e.preset);
        add_int(o, "acto_ptz_patrol", e.patrol);
        json_object_array_add(arr, o);
    }
    return arr;
}

// The second parameter is ignored. The table is built locally and copied to out at the end, so out
// is unchanged on -1.
int get_ptz_params_by_json(int32_t chnid, int32_t, json_object *arr, PtzActionTable *out)
{
    if (!valid_channel(chnid) || !arr || !out || !json_object_is_type(arr, json_type_array))
        return -1;
    PtzActionTable table;
    memset(&table, 0, sizeof table);
    // An empty array still leaves a first entry that names its source channel, with ptzChn 0.
    table.entry[0].srcChn = chnid;
    size_t n = json_array_len(arr);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kMaxActionEntries); ++i) {
        json_object *el = json_array_at(arr, i);
        PtzActionEntry &e = table.entry[i];
        e.srcChn = chnid;
        // An element that is null or not an object reads as zeros. Its entry keeps its place with
        // ptzChn 0, which get_ptz_params_json_object leaves out.
        e.ptzChn = member_int(el, "acto_ptz_channel");
        e.type = member_int(el, "acto_ptz_type");
        e.preset = member_int(el, "acto_ptz_preset");
        e.patrol = member_int(el, "acto_ptz_patrol");
        e.pattern = member_int(el, "acto_ptz_pattern");
    }
    memcpy(out, &table, sizeof table);
    return 0;
}

// Returns 1 only when the table was written. A missing array, a bad channel or a failed write all
// give 0, so this is not the 0-for-success convention of the functions around it.
int set_ptz_params_by_json(int32_t chnid, int32_t event_kind, json_object *arr)
{
    if (!arr)
        return 0;
    PtzActionTable table;
    if (get_ptz_params_by_json(chnid, event_kind, arr, &table) != 0)
        return 0;
    int rc = event_kind == kPtzEventPeopleCnt ? write_peoplecnt_ptz_params_ex(SQLITE_FILE_NAME, &table, chnid)
                                              : write_ptz_params_all(SQLITE_FILE_NAME, &table, event_kind, chnid);
    return rc == 0 ? 1 : 0;
}

int get_smart_event_ptz_type(int32_t event)
{
    // Events 0 to 8 map to consecutive kinds: event 3 gives kPtzEventSmartBase + 3.
    return event >= 0 && event <= 8 ? event + kPtzEventSmartBase : -1;
}

json_object *get_request_tokener_json_object(const char *text)
{
    // release() hands the reference to the caller, who must drop it with json_object_put.
    return json_parse_text(text).release();
}

// Copies what follows the first marker, up to a '?' or the end of the text. With text "/a/b?x=1"
// and marker "/a/", p points at "b?x=1", n is 1 and buf becomes "b".
int get_section_info(const char *text, const char *marker, char *buf, int size)
{
    if (!buf || size <= 0)
        return -1;
    // Done before the other checks, so a -1 leaves "" in any usable buffer.
    buf[0] = '\0';
    if (!text || !marker)
        return -1;
    const char *found = strstr(text, marker);
    if (!found)
        return -1;
    const char *p = found + strlen(marker);
    size_t n = strcspn(p, "?");
    // A longer section is cut without an error: with size 4, "abcdef" becomes "abc" and the result
    // is still 0.
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    memcpy(buf, p, n);
    buf[n] = '\0';
    return 0;
}
