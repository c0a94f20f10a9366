// Fixture and helpers of the playback tests: requests in UTC, answers built from the module's
// records, and accounts limited to some channels.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/playback/playback_records.h"
#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"

template <typename T> T zeroed()
{
    T v;
    memset(&v, 0, sizeof v);
    return v;
}

inline std::vector<uint8_t> i32_bytes(int32_t v)
{
    return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4);
}

inline std::vector<uint8_t> i64_bytes(int64_t v)
{
    return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 8);
}

template <typename T> std::vector<uint8_t> records_of(const std::vector<T> &recs)
{
    std::vector<uint8_t> out;
    for (const T &r : recs) {
        std::vector<uint8_t> b = bytes_of(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// An answer under another code than the request's + 5000.
inline DaemonReply reply_as(int32_t code, std::vector<uint8_t> payload)
{
    DaemonReply r;
    r.code = code;
    r.payload = std::move(payload);
    return r;
}

inline DaemonReply no_answer()
{
    DaemonReply r;
    r.silent = true;
    return r;
}

struct Field {
    size_t off;
    int32_t value;
};

inline void expect_fields(const std::vector<uint8_t> &p, std::initializer_list<Field> want, const std::string &what = "")
{
    for (const Field &f : want)
        EXPECT_EQ(le32(p, f.off), f.value) << what << " offset " << f.off;
}

class PlaybackTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }

    // Requests run in UTC so that time texts are predictable.
    CgiResponse post(const std::string &path, const std::string &body, const std::string &who = "")
    {
        CgiRequest req;
        req.method = "POST";
        req.path = path;
        req.content_type = "application/json";
        req.body = body;
        req.cookie = who;
        req.env.emplace_back("TZ", "UTC");
        return run(req);
    }

    CgiResponse query(const std::string &path, const std::string &q, const std::string &who = "")
    {
        CgiRequest req;
        req.path = path;
        req.query = q;
        req.cookie = who;
        req.env.emplace_back("TZ", "UTC");
        return run(req);
    }

    // An account of type 1 with every remote right whose live-view and playback channel texts
    // grant only the channels marked '1' in `channels`; the cookie text of its session.
    std::string limited_user(const std::string &channels)
    {
        std::string extra = ",\"remoteliveview\":\"" + channels + "\",\"remoteplayback\":\"" + channels + "\"";
        CgiResponse r = post_json("/6071", account_body("limited", "limited-pw", 1, kRemoteRights, extra));
        EXPECT_EQ(r.body.rfind("id=", 0), 0u) << r.raw;
        std::string session = login_as("limited", "limited-pw");
        EXPECT_FALSE(session.empty());
        daemon->clear();
        return session;
    }

    static bool is_403(const CgiResponse &r)
    {
        return r.has_header("Status: 403 Forbidden") && r.body == "FORBIDDEN";
    }

    // Codes of every message received, in order, without log entries.
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> out;
        for (const DaemonMessage &m : daemon->messages())
            if (m.code != 3485)
                out.push_back(m.code);
        return out;
    }
};

constexpr const char *kJsonError = "{status:\"CGI ERROR\"}";
