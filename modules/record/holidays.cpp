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

constexpr int32_t kLogParamHoliday = 920;

// The integer fields after the name, in answer order; the record keeps them in this order too.
struct HolidayIntKey {
    const char *key;
    size_t offset;
};
const HolidayIntKey kDateKeys[] = {
    {"type", offsetof(HolidayRecord, type)},
    {"startYear", offsetof(HolidayRecord, startYear)},
    {"startMon", offsetof(HolidayRecord, startMon)},
    {"startMDay", offsetof(HolidayRecord, startMDay)},
    {"startMWeek", offsetof(HolidayRecord, startMWeek)},
    {"startWDay", offsetof(HolidayRecord, startWDay)},
    {"endYear", offsetof(HolidayRecord, endYear)},
    {"endMon", offsetof(HolidayRecord, endMon)},
    {"endMDay", offsetof(HolidayRecord, endMDay)},
    {"endMWeek", offsetof(HolidayRecord, endMWeek)},
    {"endWDay", offsetof(HolidayRecord, endWDay)},
};

void set_field(HolidayRecord &rec, size_t offset, int32_t v)
{
    memcpy(reinterpret_cast<uint8_t *>(&rec) + offset, &v, sizeof v);
}

int32_t field(const HolidayRecord &rec, size_t offset)
{
    int32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t *>(&rec) + offset, sizeof v);
    return v;
}

// Present, an integer, and within lo..hi.
bool int_in(json_object *obj, const char *key, int64_t lo, int64_t hi)
{
    json_object *v = json_member(obj, key);
    if (!json_is_int(v))
        return false;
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
    for (int i = 0; i < count && i < kHolidayMax; ++i) {
        const HolidayRecord &h = recs[i];
        json_object *item = json_object_new_object();
        json_object_object_add(item, "id", json_object_new_int(h.id));
        json_object_object_add(item, "enable", json_object_new_int(h.enable));
        json_object_object_add(item, "name",
                               json_object_new_string_len(h.name, static_cast<int>(strnlen(h.name, sizeof h.name))));
        for (const HolidayIntKey &k : kDateKeys)
            json_object_object_add(item, k.key, json_object_new_int(field(h, k.offset)));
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
    memset(&h, 0, sizeof h);
    h.id = nvr_int(obj.get(), "id");
    h.enable = nvr_int(obj.get(), "enable");
    json_copy_string(json_member(obj.get(), "name"), h.name, sizeof h.name);
    for (const HolidayIntKey &k : kDateKeys)
        set_field(h, k.offset, nvr_int(obj.get(), k.key));
    if (write_holiday(SQLITE_FILE_NAME, &h, h.id) < 0) {
        cgi_writeback_webserver(0, "ERROR");
        return;
    }
    nvr_notify(kReqHolidaysChanged, nullptr, 0);
    nvr_log(kRecordLogSubType, kLogParamHoliday, h.id + 1);
    cgi_writeback_webserver(0, "OK");
}
