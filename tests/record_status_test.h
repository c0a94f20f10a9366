// Shared fixture of the record and status tests: an administrator session with the login's own
// log entry cleared, store seeding and reading through a child process, and log entry readers.
#pragma once
#include <json-c/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/oplog.h"
#include "platform/zudb.h"
#include "tests/harness/nvr_test.h"

class RecordStatusTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->wait_for(3485, 1, 1000);
        daemon->clear();
    }

    // Runs fn in the store of this root (no result).
    template <typename Fn> void seed(Fn fn)
    {
        in_store([&] {
            fn();
            return std::vector<uint8_t>{};
        });
    }

    // A stored record read in a child; zeros when never written.
    template <typename T, typename Fn> T stored(Fn read)
    {
        std::vector<uint8_t> b = in_store([&] {
            T rec;
            memset(&rec, 0, sizeof rec);
            read(&rec);
            return bytes_of(rec);
        });
        T rec;
        memset(&rec, 0, sizeof rec);
        if (b.size() == sizeof rec)
            memcpy(&rec, b.data(), sizeof rec);
        return rec;
    }

    // The one log entry sent since the last clear: sub type, parameter and channel field.
    struct LogEntry {
        int64_t sub_type = -1;
        int32_t parameter = -1;
        int32_t chn_no = -1;
    };
    LogEntry only_log_entry()
    {
        LogEntry e;
        daemon->settle();
        std::vector<DaemonMessage> logs = daemon->messages(3485);
        EXPECT_EQ(logs.size(), 1u);
        if (logs.size() != 1 || logs[0].payload.size() != sizeof(OperationLogRecord))
            return e;
        const std::vector<uint8_t> &p = logs[0].payload;
        EXPECT_EQ(le32(p, 0), kLogMainOperation);
        e.sub_type = static_cast<int64_t>(le64(p, 8));
        e.parameter = le32(p, 32);
        e.chn_no = le32(p, 40);
        return e;
    }

    // Every request code received since the last clear, the login's log entry excluded.
    std::vector<int32_t> codes()
    {
        daemon->settle();
        std::vector<int32_t> out;
        for (const DaemonMessage &m : daemon->messages())
            out.push_back(m.code);
        return out;
    }
};

// The compact text of a JSON value (member order kept).
inline std::string json_compact(json_object *o)
{
    return o ? json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE) : "";
}

struct ParsedJson {
    json_object *obj = nullptr;
    explicit ParsedJson(const std::string &text) : obj(json_tokener_parse(text.c_str())) {}
    ~ParsedJson()
    {
        if (obj)
            json_object_put(obj);
    }
    ParsedJson(const ParsedJson &) = delete;
    ParsedJson &operator=(const ParsedJson &) = delete;
    json_object *at(const char *key) const
    {
        json_object *v = nullptr;
        return obj && json_object_object_get_ex(obj, key, &v) ? v : nullptr;
    }
};
