// Holidays: up to 32 stored date rules that the daemon applies in place of the weekday.
#include <json-c/json.h>

#include <cstdint>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/record/record.h"
#include "core/records/record.h"
#include "platform/zudb.h"

namespace {

// Answers the holiday list as JSON and stores one holiday per set request. Both handlers pass the
// type and date fields through the same key table, so a key and its record offset are paired in
// one place, while id, enable and name are handled apart. A set request runs check, fill, write,
// then notice, log and answer; a failed check or write ends it there.
constexpr int32_t kLogParamHoliday = 920;

// The integer fields after the name, in answer order; the record keeps them in this order too.
constexpr NvrField kDateKeys[] = {
    nvr_int_field("type", offsetof(HolidayRecord, type)),
    nvr_int_field("startYear", offsetof(HolidayRecord, startYear)),
    nvr_int_field("startMon", offsetof(HolidayRecord, startMon)),
    nvr_int_field("startMDay", offsetof(HolidayRecord, startMDay)),
    nvr_int_field("startMWeek", offsetof(HolidayRecord, startMWeek)),
    nvr_int_field("startWDay", offsetof(HolidayRecord, startWDay)),
    nvr_int_field("endYear", offsetof(HolidayRecord, endYear)),
    nvr_int_field("endMon", offsetof(HolidayRecord, endMon)),
    nvr_int_field("endMDay", offsetof(HolidayRecord, endMDay)),
    nvr_int_field("endMWeek", offsetof(HolidayRecord, endMWeek)),
    nvr_int_field("endWDay", offsetof(HolidayRecord, endWDay)),
};

// Present, an integer, and within lo..hi.
bool int_in(json_object *obj, const char *key, int64_t lo, int64_t hi)
{
    json_object *v = json_member(obj, key);
    if (!json_is_int(v))
        return false;
    // Compared in 64 bits because json-c's 32-bit getter saturates: a "type" of 2147483648 would
    // come back as INT32_MAX and pass.
    int64_t n = json_object_get_int64(v);
    return n >= lo && n <= hi;
}

} // namespace

int check_holiday_info(json_object *obj)
{
    if (!int_in(obj, "id", 0, kHolidayMax - 1) || !int_in(obj, "enable", 0, 1) || !int_in(obj, "type", 0, INT32_MAX))
        return -1;
    return 0;
}

void on_get_holiday_info(char *)
{
    HolidayRecord recs[kHolidayMax];
    memset(recs, 0, sizeof recs);
    int count = 0;
    read_holidays(SQLITE_FILE_NAME, recs, &count);
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    // The second bound keeps the index inside recs whatever count the reader reports. A count of 0
    // gives an empty array.
    for (int i = 0; i < count && i < kHolidayMax; ++i) {
        const HolidayRecord &h = recs[i];
        json_object *item = json_object_new_object();
        json_object_object_add(item, "id", json_object_new_int(h.id));
        json_object_object_add(item, "enable", json_object_new_int(h.enable));
        // A name may fill its whole field without a closing NUL, so the field size bounds the
        // length.
        json_object_object_add(item, "name",
                               json_object_new_string_len(h.name, static_cast<int>(strnlen(h.name, sizeof h.name))));
        nvr_fields_to_json(item, kDateKeys, nvr_count(kDateKeys), &h);
        json_object_array_add(arr, item);
    }
    json_object_object_add(o.get(), "holidays", arr);
    nvr_write_json(o.get());
}

void on_set_holiday_info(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj || check_holiday_info(obj.get()) < 0)
        return;
    HolidayRecord h;
    // The stored holiday is not read first: a set replaces the whole rule instead of merging into
    // it.
    memset(&h, 0, sizeof h);
    h.id = nvr_int(obj.get(), "id");
    h.enable = nvr_int(obj.get(), "enable");
    json_copy_string(json_member(obj.get(), "name"), h.name, sizeof h.name);
    nvr_fields_from_json(obj.get(), kDateKeys, nvr_count(kDateKeys), &h, NvrAbsent::Clears);
    if (write_holiday(SQLITE_FILE_NAME, &h, h.id) < 0) {
        cgi_writeback_webserver(0, "ERROR");
        return;
    }
    // Sent only once the record is written. It has no payload, so it does not say which holiday
    // changed.
    nvr_notify(kReqHolidaysChanged, nullptr, 0);
    // The log counts from 1: id 0 is logged as 1, id 31 as 32.
    nvr_log(kRecordLogSubType, kLogParamHoliday, h.id + 1);
    cgi_writeback_webserver(0, "OK");
}
