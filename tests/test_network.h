// Shared fixture of the network tests: an administrator session, records seeded into and read
// back from the store of the test's root (in a child process, where the store opens under that
// root), parsed answers and the log entries and notices the module sends.
#pragma once
#include <json-c/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/oplog.h"
#include "core/records/network.h"
#include "platform/zudb.h"
#include "tests/harness/nvr_test.h"

// The JSON error form of the response writers, as it stands.
inline const char kJsonError[] = "{status:\"CGI ERROR\"}";

class NetworkTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        step_ms = "1";
        NvrAdminTest::SetUp();
        daemon->wait_for(3485, 1, 1000); // the login's own entry
        daemon->clear();
    }

    // Stores a single record: seed(rec, write_network).
    template <typename T> void seed(const T &rec, int (*writer)(const char *, const T *))
    {
        in_store([&] {
            EXPECT_EQ(writer(SQLITE_FILE_NAME, &rec), 0);
            return std::vector<uint8_t>{};
        });
    }

    // The stored bytes of a single record: stored<NetworkRecord>(read_network).
    template <typename T> std::vector<uint8_t> stored(int (*reader)(const char *, T *))
    {
        return in_store([&] {
            T rec;
            memset(&rec, 0, sizeof rec);
            reader(SQLITE_FILE_NAME, &rec);
            return bytes_of(rec);
        });
    }

    std::string param(const std::string &key)
    {
        std::string out;
        nvr_db({"get-param", key}, &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    void set_param(const std::string &key, const std::string &value)
    {
        ASSERT_EQ(nvr_db({"set-param", key, value}), 0);
    }

    // (main type, sub type, parameter) of every log entry received, in order.
    std::vector<std::vector<int64_t>> log_entries()
    {
        std::vector<std::vector<int64_t>> out;
        for (const DaemonMessage &m : daemon->messages(3485)) {
            OperationLogRecord r;
            memset(&r, 0, sizeof r);
            EXPECT_EQ(m.payload.size(), sizeof r);
            memcpy(&r, m.payload.data(), std::min(m.payload.size(), sizeof r));
            out.push_back({r.mainType, r.subType, r.parameter});
        }
        return out;
    }

    // Area names of the section notices received, in order.
    std::vector<std::string> sections()
    {
        std::vector<std::string> out;
        for (const DaemonMessage &m : daemon->messages(1702)) {
            EXPECT_EQ(m.payload.size(), 32u);
            out.push_back(cstr_at(m.payload, 0, 32));
        }
        return out;
    }

    static std::vector<uint8_t> status_bytes(int32_t v) { return bytes_of(v); }
};

// A parsed answer; null when the body is not JSON.
struct NetJson {
    json_object *obj = nullptr;
    explicit NetJson(const std::string &text) : obj(json_tokener_parse(text.c_str())) {}
    ~NetJson()
    {
        if (obj)
            json_object_put(obj);
    }
    NetJson(const NetJson &) = delete;
    NetJson &operator=(const NetJson &) = delete;
    json_object *at(const char *key) const
    {
        json_object *v = nullptr;
        return obj && json_object_object_get_ex(obj, key, &v) ? v : nullptr;
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        if (!obj || !json_object_is_type(obj, json_type_object))
            return out;
        json_object_object_foreach(obj, k, v)
        {
            (void)v;
            out.push_back(k);
        }
        return out;
    }
    std::string str(const char *key) const
    {
        json_object *v = at(key);
        return v ? json_object_get_string(v) : "<absent>";
    }
    int64_t num(const char *key) const
    {
        json_object *v = at(key);
        return v ? json_object_get_int64(v) : INT64_MIN;
    }
};

inline std::vector<std::string> split_keys(const std::string &csv)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= csv.size()) {
        size_t end = csv.find(',', start);
        out.push_back(csv.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}
