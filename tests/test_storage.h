// Shared fixture of the storage tests: an administrator session, stored disk slots and groups
// seeded or read back through a child process (the store is opened under the test's root only
// there), and readers for the daemon payloads and log entries the module sends.
#pragma once
#include <json-c/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/oplog.h"
#include "core/records/storage.h"
#include "platform/zudb.h"
#include "tests/harness/nvr_test.h"

class StorageTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        step_ms = "1"; // "no answer" cases wait 1000 steps
        NvrAdminTest::SetUp();
        // The login's own log entry is not part of what a test looks at.
        daemon->wait_for(3485, 1, 1000);
        daemon->clear();
    }

    void seed_disks(const std::vector<DiskRecord> &disks)
    {
        in_store([&] {
            for (const DiskRecord &d : disks)
                write_disk(SQLITE_FILE_NAME, &d);
            return std::vector<uint8_t>{};
        });
    }

    void clear_disks()
    {
        in_store([&] {
            for (int port = 0; port <= kMaxDiskSlots; ++port)
                zudb_record_delete(SQLITE_FILE_NAME, zudb_kind_disk, port, 0);
            return std::vector<uint8_t>{};
        });
    }

    void seed_groups(const std::vector<GroupRecord> &groups)
    {
        in_store([&] {
            for (const GroupRecord &g : groups)
                write_group(SQLITE_FILE_NAME, &g, g.id);
            return std::vector<uint8_t>{};
        });
    }

    // The stored slot, and whether it was ever written.
    DiskRecord stored_disk(int port, bool *exists = nullptr)
    {
        std::vector<uint8_t> b = in_store([&] {
            DiskRecord d;
            memset(&d, 0, sizeof d);
            int32_t rc = zudb_record_read(SQLITE_FILE_NAME, zudb_kind_disk, port, 0, &d);
            std::vector<uint8_t> out = bytes_of(d);
            out.push_back(rc == 0 ? 1 : 0);
            return out;
        });
        DiskRecord d;
        memset(&d, 0, sizeof d);
        if (b.size() == sizeof d + 1) {
            memcpy(&d, b.data(), sizeof d);
            if (exists)
                *exists = b.back() == 1;
        }
        return d;
    }

    static DiskRecord nas_disk(int port, int kind, const char *vendor, const char *address, const char *dir,
                               const char *user = "", const char *password = "")
    {
        DiskRecord d;
        memset(&d, 0, sizeof d);
        d.port = port;
        d.enabled = 1;
        d.hdd_type = kind;
        d.property = 1;
        snprintf(d.vendor, sizeof d.vendor, "%s", vendor);
        snprintf(d.address, sizeof d.address, "%s", address);
        snprintf(d.directory, sizeof d.directory, "%s", dir);
        snprintf(d.user, sizeof d.user, "%s", user);
        snprintf(d.password, sizeof d.password, "%s", password);
        return d;
    }

    static std::vector<uint8_t> status_bytes(int32_t v) { return bytes_of(v); }

    // Every log entry the daemon received, in order.
    std::vector<OperationLogRecord> logs()
    {
        std::vector<OperationLogRecord> out;
        for (const DaemonMessage &m : daemon->messages(3485)) {
            OperationLogRecord r;
            memset(&r, 0, sizeof r);
            EXPECT_EQ(m.payload.size(), sizeof r);
            memcpy(&r, m.payload.data(), std::min(m.payload.size(), sizeof r));
            out.push_back(r);
        }
        return out;
    }

    template <typename T> static T record_of(const DaemonMessage &m)
    {
        T r;
        memset(&r, 0, sizeof r);
        EXPECT_EQ(m.payload.size(), sizeof r);
        memcpy(&r, m.payload.data(), std::min(m.payload.size(), sizeof r));
        return r;
    }
};

// A parsed response; null when the body is not JSON.
struct Parsed {
    json_object *obj = nullptr;
    explicit Parsed(const std::string &text) : obj(json_tokener_parse(text.c_str())) {}
    ~Parsed()
    {
        if (obj)
            json_object_put(obj);
    }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
    json_object *at(const char *key) const
    {
        json_object *v = nullptr;
        return obj && json_object_object_get_ex(obj, key, &v) ? v : nullptr;
    }
};

// Member names of an object in their order.
inline std::vector<std::string> keys_of(json_object *o)
{
    std::vector<std::string> out;
    if (!o || !json_object_is_type(o, json_type_object))
        return out;
    json_object_object_foreach(o, k, v)
    {
        (void)v;
        out.push_back(k);
    }
    return out;
}

inline int64_t int_at(json_object *o, const char *key)
{
    json_object *v = nullptr;
    return o && json_object_object_get_ex(o, key, &v) ? json_object_get_int64(v) : INT64_MIN;
}

inline std::string str_at(json_object *o, const char *key)
{
    json_object *v = nullptr;
    return o && json_object_object_get_ex(o, key, &v) ? json_object_get_string(v) : "<absent>";
}
