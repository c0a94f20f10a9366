// Record schedules (eight days of 48 time plans and a whole-day switch per channel) and record
// modes. A schedule is copied to many channels at once; the daemon is told which changed.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/record/record.h"
#include "core/records/record.h"
#include "platform/zudb.h"

namespace {

// Turns stored schedules and record modes into JSON and writes browser input back to the database.
// Channel sets travel as 64-bit masks, bit c standing for channel c, both to the write helpers and
// in the notices of a schedule change. The set handlers collect and check their input in memory
// first, then write, and send notices and the "OK" only after the writes succeeded; a failed write
// is rolled back and answered with "ERROR".
constexpr int32_t kLogParamRecordModes = 905;
constexpr int32_t kLogParamRecordSchedule = 907;

// Reads up to the first NUL or the end of the field, so a text that fills its field needs no
// terminator.
json_object *text_of(const char *field, size_t size)
{
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}

// Lists every day and plan slot, empty ones included, so a position in the answer is the slot's
// position in the record. The caller owns the returned array, which owns everything below it.
json_object *schedule_json(const RecordSchedule &s)
{
    json_object *days = json_object_new_array();
    for (const RecordDay &d : s.day) {
        json_object *day = json_object_new_object();
        json_object_object_add(day, "wholedayEnable", json_object_new_int(d.wholeday_enable));
        json_object_object_add(day, "wholedayActionType", json_object_new_int(d.wholeday_action));
        json_object *plans = json_object_new_array();
        for (const RecordPlan &p : d.plan) {
            json_object *plan = json_object_new_object();
            json_object_object_add(plan, "startTime", text_of(p.start, sizeof p.start));
            json_object_object_add(plan, "endTime", text_of(p.end, sizeof p.end));
            json_object_object_add(plan, "actionType", json_object_new_int(p.action));
            json_object_array_add(plans, plan);
        }
        json_object_object_add(day, "plans", plans);
        json_object_array_add(days, day);
    }
    return days;
}

// A plan element's text: only a JSON string counts, cut to the field.
void plan_text(json_object *v, char *buf, size_t size)
{
    if (v && json_object_is_type(v, json_type_string))
        json_copy_string(v, buf, size);
    else
        buf[0] = '\0';
}

// The browser's 8 day objects; days and plans it leaves out stay empty.
void schedule_from_json(json_object *days, RecordSchedule *s)
{
    // The caller passes a static buffer that still holds the previous request's schedule; without
    // this, slots left out now would keep old plans.
    memset(s, 0, sizeof *s);
    for (size_t d = 0; d < json_array_len(days) && d < kRecordDays; ++d) {
        json_object *day = json_array_at(days, d);
        RecordDay &out = s->day[d];
        int32_t whole = nvr_int(day, "wholedayEnable");
        // The whole-day action is kept only with the switch on: wholedayEnable 0 with
        // wholedayActionType 3 is stored as 0 and 0. The plans are read in both cases.
        if (whole != 0) {
            out.wholeday_enable = whole;
            out.wholeday_action = nvr_int(day, "wholedayActionType");
        }
        json_object *plans = json_member(day, "plans");
        for (size_t p = 0; p < json_array_len(plans) && p < kRecordPlans; ++p) {
            json_object *plan = json_array_at(plans, p);
            // Here a plan is an array of start, end and action, unlike the object with named keys
            // that schedule_json writes. A skipped element leaves its slot empty and does not move
            // later ones: if plan 0 is malformed, plan 1 still lands in slot 1.
            if (!plan || !json_object_is_type(plan, json_type_array))
                continue;
            plan_text(json_array_at(plan, 0), out.plan[p].start, sizeof out.plan[p].start);
            plan_text(json_array_at(plan, 1), out.plan[p].end, sizeof out.plan[p].end);
            json_object *action = json_array_at(plan, 2);
            out.plan[p].action = action ? json_object_get_int(action) : 0;
        }
    }
}

// Sets column "mode" of the records of every channel in the mask.
int write_record_modes(int32_t mode, uint64_t mask)
{
    for (int c = 0; c < kRecordChannels; ++c) {
        // The constant must be 64 bits wide, as c reaches 63 and shifting a plain int that far is
        // undefined.
        if (!(mask & (1ULL << c)))
            continue;
        RecordRecord rec;
        // Reading the record first keeps its other columns. A failure stops the loop with lower
        // channels already written, so the caller has to roll back.
        if (read_record(SQLITE_FILE_NAME, &rec, c) < 0)
            return -1;
        rec.mode = mode;
        if (write_record(SQLITE_FILE_NAME, &rec) < 0)
            return -1;
    }
    return 0;
}

} // namespace

void on_get_record_info(char *req)
{
    int32_t chn = 0;
    if (nvr_channel_from_text(req, &chn) < 0)
        return;
    RecordRecord rec;
    static RecordSchedule sched; // 26 KB: kept off the stack
    // Both reads must succeed before any output starts; sched is refilled for each request.
    if (read_record(SQLITE_FILE_NAME, &rec, chn) < 0 || read_record_schedule(SQLITE_FILE_NAME, &sched, chn) < 0)
        return;
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "id", json_object_new_int(rec.id));
    json_object_object_add(o.get(), "schedule", schedule_json(sched));
    nvr_write_json(o.get());
}

void on_set_record_info(char *req)
{
    JsonPtr obj = json_parse_text(req);
    json_object *cnt_v = json_member(obj.get(), "cnt");
    if (!obj || !cnt_v)
        return;
    static RecordSchedule sched;
    schedule_from_json(json_member(obj.get(), "schedule"), &sched);
    int32_t plan_mode = nvr_int(obj.get(), "recordplanmode");

    RecordRecord recs[kRecordChannels];
    if (read_records(SQLITE_FILE_NAME, recs, nullptr) < 0)
        return;
    // At most "cnt" elements, the array's length and the 64 a request can name.
    json_object *chns = json_member(obj.get(), "chnid");
    // Comparing as signed 64-bit makes a negative "cnt" select no channel; an unsigned comparison
    // would turn it into a huge limit.
    int64_t cnt = json_object_get_int64(cnt_v);
    // target collects the channels that get the schedule, changed the subset whose mode differs
    // from the new one. With cnt 3, chnid [2,5,70], new mode 1 and stored modes 1 for channel 2
    // and 0 for channel 5, target is 0x24, changed is 0x20 and last is 70.
    uint64_t target = 0;
    uint64_t changed = 0;
    int64_t last = 0; // the log names the last channel given, valid or not
    for (size_t i = 0; i < json_array_len(chns) && static_cast<int64_t>(i) < cnt && i < kRecordChannels; ++i) {
        json_object *e = json_array_at(chns, i);
        // A skipped element still uses up one of the "cnt" positions.
        if (!json_is_int(e))
            continue;
        int64_t c = json_object_get_int64(e);
        last = c;
        if (c < 0 || c >= kRecordChannels)
            continue;
        target |= 1ULL << c;
        if (recs[c].mode != plan_mode)
            changed |= 1ULL << c;
    }
    // The mode write runs only if the copy succeeded. Should it fail, the rollback covers the
    // schedules copied just before.
    if (copy_record_schedules(SQLITE_FILE_NAME, &sched, target) < 0 || write_record_modes(plan_mode, changed) < 0) {
        zudb_rollback_all();
        cgi_writeback_webserver(0, "ERROR");
        return;
    }
    // Each notice carries its own mask: this one the channels whose mode was rewritten, the next
    // one all that received the schedule. Both go out even when a mask is 0.
    nvr_notify(kReqRecordModesChanged, &changed, sizeof changed);
    nvr_notify(kReqRecordScheduleChanged, &target, sizeof target);
    nvr_log(kRecordLogSubType, kLogParamRecordSchedule, static_cast<int32_t>(static_cast<uint32_t>(last + 1)));
    cgi_writeback_webserver(0, "OK");
}

void on_get_record_modes(char *)
{
    RecordRecord recs[kRecordChannels];
    int count = 0;
    if (read_records(SQLITE_FILE_NAME, recs, &count) < 0)
        return;
    // The setting is only an upper limit, lowered below to the records read and to the array size.
    // A value of 0 or less yields an empty list.
    int max = get_param_int(SQLITE_FILE_NAME, "max_cameras", 32);
    // The records hold 64 channels whatever the setting says.
    if (max > count)
        max = count;
    if (max > kRecordChannels)
        max = kRecordChannels;
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    for (int c = 0; c < max; ++c) {
        json_object *item = json_object_new_object();
        json_object_object_add(item, "id", json_object_new_int(recs[c].id));
        json_object_object_add(item, "mode", json_object_new_int(recs[c].mode));
        json_object_array_add(arr, item);
    }
    json_object_object_add(o.get(), "records", arr);
    nvr_write_json(o.get());
}

void on_set_record_modes(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    json_object *entries = json_member(obj.get(), "records");
    size_t n = json_array_len(entries);
    // Entry m is channel m: an entry beyond the 64th has no channel to land on.
    if (!entries || !json_object_is_type(entries, json_type_array) || n > kRecordChannels) {
        cgi_writeback_webserver(0, "ERROR");
        return;
    }
    RecordRecord recs[kRecordChannels];
    if (read_records(SQLITE_FILE_NAME, recs, nullptr) < 0)
        return;
    // Nothing is written until every entry has passed, so a bad fifth entry leaves the first four
    // channels unchanged too.
    for (size_t m = 0; m < n; ++m) {
        json_object *e = json_array_at(entries, m);
        json_object *id = json_member(e, "id");
        json_object *mode = json_member(e, "mode");
        if (!json_is_int(id) || !json_is_int(mode) || json_object_get_int64(id) < 0 ||
            json_object_get_int64(id) >= kRecordChannels || json_object_get_int64(mode) < 0 ||
            json_object_get_int64(mode) > 2) {
            cgi_writeback_webserver(0, "ERROR");
            return;
        }
        // The position decides the channel and the sent id is only range-checked: entry 3 with id
        // 7 sets channel 3. The other columns keep the values just read.
        recs[m].id = static_cast<int32_t>(m);
        recs[m].mode = json_object_get_int(mode);
    }
    for (size_t m = 0; m < n; ++m) {
        if (write_record(SQLITE_FILE_NAME, &recs[m]) < 0) {
            zudb_rollback_all();
            cgi_writeback_webserver(0, "ERROR");
            return;
        }
    }
    nvr_log(kRecordLogSubType, kLogParamRecordModes, 0);
    cgi_writeback_webserver(0, "OK");
    // One notice per entry, whether or not its mode differed, and only after all records are
    // written.
    for (size_t m = 0; m < n; ++m) {
        int32_t chn = static_cast<int32_t>(m);
        nvr_notify(kReqRecordModeChanged, &chn, sizeof chn);
    }
}
