// Helpers of the video module's process tests: week schedules in the browser's forms, answers
// parsed as JSON, stored records read straight from the settings database, and daemon payloads.
#pragma once
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/harness/nvr_test.h"

namespace video_test {

struct JsonFree {
    void operator()(json_object *o) const
    {
        if (o)
            json_object_put(o);
    }
};
using Json = std::unique_ptr<json_object, JsonFree>;

inline Json parse(const std::string &text) { return Json(json_tokener_parse(text.c_str())); }

inline json_object *member(json_object *o, const char *key)
{
    json_object *v = nullptr;
    return o && json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

inline std::vector<std::string> keys_of(json_object *o)
{
    std::vector<std::string> keys;
    if (!o || !json_object_is_type(o, json_type_object))
        return keys;
    json_object_object_foreach(o, k, v)
    {
        (void)v;
        keys.push_back(k);
    }
    return keys;
}

inline std::string str(json_object *o) { return o ? json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN) : "null"; }

// A week schedule in the browser's in-form: `days` rows of 12 [start, end, action] that differ
// with `seed`, row and segment.
inline std::string sched_in(int seed, int days = 8)
{
    std::string s = "[";
    for (int d = 0; d < days; ++d) {
        s += d ? ",[" : "[";
        for (int g = 0; g < 12; ++g) {
            char seg[96];
            snprintf(seg, sizeof seg, "%s[\"%02d:%02d\",\"%02d:%02d\",%d]", g ? "," : "", (seed + d) % 24, g * 4,
                     (seed + d + 1) % 24, g * 4 + 2, (seed + d * 12 + g) % 7 + 1);
            s += seg;
        }
        s += "]";
    }
    return s + "]";
}

// Checks an out-form against sched_in(seed, days): rows below `days` filled, the rest empty.
inline void expect_sched_out(json_object *out, int seed, int days = 8)
{
    ASSERT_TRUE(out && json_object_is_type(out, json_type_array)) << str(out);
    ASSERT_EQ(json_object_array_length(out), 8u);
    for (int d = 0; d < 8; ++d) {
        json_object *row = json_object_array_get_idx(out, d);
        ASSERT_EQ(json_object_array_length(row), 12u);
        for (int g = 0; g < 12; ++g) {
            json_object *seg = json_object_array_get_idx(row, g);
            char start[16] = "", end[16] = "";
            int action = 0;
            if (d < days) {
                snprintf(start, sizeof start, "%02d:%02d", (seed + d) % 24, g * 4);
                snprintf(end, sizeof end, "%02d:%02d", (seed + d + 1) % 24, g * 4 + 2);
                action = (seed + d * 12 + g) % 7 + 1;
            }
            ASSERT_EQ(keys_of(seg), (std::vector<std::string>{"startTime", "endTime", "actionType"}));
            EXPECT_STREQ(json_object_get_string(member(seg, "startTime")), start) << "row " << d << " seg " << g;
            EXPECT_STREQ(json_object_get_string(member(seg, "endTime")), end) << "row " << d << " seg " << g;
            EXPECT_EQ(json_object_get_int(member(seg, "actionType")), action) << "row " << d << " seg " << g;
        }
    }
}

// One stored record as the settings database holds it; empty when it was never written.
inline std::vector<uint8_t> stored(const TempRoot &root, const std::string &kind, int64_t id1, int64_t id2 = 0)
{
    std::vector<uint8_t> out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(root.at("/mnt/nand/app/zudb.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT data FROM records WHERE kind = ?1 AND id1 = ?2 AND id2 = ?3", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, id1);
        sqlite3_bind_int64(st, 3, id2);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(st, 0));
            out.assign(p, p + sqlite3_column_bytes(st, 0));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The daemon's messages once at least `n` arrived (the last ones of a process may still be in
// flight when it exits), or what arrived within ten seconds.
inline std::vector<DaemonMessage> await_messages(const FakeDaemon &daemon, size_t n)
{
    // Generous bound: returns as soon as the messages are there, and a loaded machine may be slow.
    for (int i = 0; i < 1000 && daemon.messages().size() < n; ++i)
        usleep(10000);
    return daemon.messages();
}

inline std::vector<int32_t> codes_of(const std::vector<DaemonMessage> &msgs)
{
    std::vector<int32_t> codes;
    for (const DaemonMessage &m : msgs)
        codes.push_back(m.code);
    return codes;
}

// The int32 list of a payload (count entries from `off`) and its count at `count_off`.
inline std::vector<int32_t> list_at(const std::vector<uint8_t> &p, size_t off, size_t count_off)
{
    std::vector<int32_t> out;
    int32_t n = le32(p, count_off);
    for (int32_t i = 0; i < n && i < 64; ++i)
        out.push_back(le32(p, off + 4 * static_cast<size_t>(i)));
    for (size_t i = static_cast<size_t>(n < 0 ? 0 : n); i < 64; ++i)
        EXPECT_EQ(le32(p, off + 4 * i), 0) << "list slot " << i << " beyond the count";
    return out;
}

inline bool all_zero(const std::vector<uint8_t> &p, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < p.size(); ++i)
        if (p[i])
            return false;
    return true;
}

// Little-endian writers for answer records built in a test.
inline void put32(std::vector<uint8_t> &b, size_t off, int32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b.at(off + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
inline void put_text(std::vector<uint8_t> &b, size_t off, const std::string &s)
{
    for (size_t i = 0; i < s.size(); ++i)
        b.at(off + i) = static_cast<uint8_t>(s[i]);
}

} // namespace video_test
