// Helpers of the camera and PTZ process tests: a logged-in fixture whose "no answer" waits are
// short, the one payload a request sent, answers built from int32 lists, and a table runner for
// error forms.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

namespace cam_test {

using video_test::keys_of;
using video_test::member;
using video_test::parse;
using video_test::str;

class CameraTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        step_ms = "1"; // a wait of 1000 steps ends in a second
        NvrAdminTest::SetUp();
        daemon->wait_for(3485, 1, 1000); // the login's own log entry
        daemon->clear();
    }

    // The payload of the one request `code` that the last command sent.
    std::vector<uint8_t> sent(int32_t code)
    {
        std::vector<DaemonMessage> m = daemon->messages(code);
        EXPECT_EQ(m.size(), 1u) << "request " << code;
        return m.empty() ? std::vector<uint8_t>{} : m.back().payload;
    }

    // Cues an answer under another code than request + 5000.
    void answer_as(int32_t request, int32_t reply_code, std::vector<uint8_t> payload)
    {
        DaemonReply r;
        r.code = reply_code;
        r.payload = std::move(payload);
        daemon->on(request, r);
    }
};

inline std::vector<uint8_t> ints(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    size_t i = 0;
    for (int32_t v : values) {
        memcpy(out.data() + i, &v, 4);
        i += 4;
    }
    return out;
}

// A zeroed payload of `size` bytes with int32 values and texts placed at offsets.
struct Payload {
    std::vector<uint8_t> b;
    explicit Payload(size_t size) : b(size, 0) {}
    Payload &i32(size_t off, int32_t v) { return put(off, &v, 4); }
    Payload &text(size_t off, const std::string &t) { return put(off, t.data(), t.size()); }
    Payload &fill(size_t off, size_t len, char c)
    {
        if (fits(off, len))
            memset(b.data() + off, c, len);
        return *this;
    }

private:
    // A table offset past the payload is the test's own mistake: fail it, write nothing.
    bool fits(size_t off, size_t len)
    {
        if (off <= b.size() && len <= b.size() - off)
            return true;
        ADD_FAILURE() << "payload write of " << len << " bytes at " << off << " past its " << b.size() << " bytes";
        return false;
    }
    Payload &put(size_t off, const void *p, size_t len)
    {
        if (fits(off, len))
            memcpy(b.data() + off, p, len);
        return *this;
    }
};

const std::string kErrText = "CGI ERROR";
const std::string kErrJson = "{status:\"CGI ERROR\"}";

} // namespace cam_test
