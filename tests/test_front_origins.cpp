// Another origin for development: an origin the setting "allowed_origins" lists exactly passes the
// cross-site check and its answers carry the CORS headers for it alone, with credentials; its
// preflight is answered; every other origin, and "null", is refused as before. With the list
// empty every answer is what it was, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"

namespace {

const char kDev[] = "http://localhost:5173";
const std::string kCors = std::string("Access-Control-Allow-Origin: ") + kDev +
                          "\r\nAccess-Control-Allow-Credentials: true\r\n"
                          "Access-Control-Expose-Headers: Content-Disposition, Retry-After\r\nVary: Origin\r\n";
const char kRefused[] = "Status: 403 Forbidden\r\nContent-type: text/plain\r\n\r\nFORBIDDEN";

using Env = std::vector<std::pair<std::string, std::string>>;

class OriginTest : public NvrAdminTest {
protected:
    CgiResponse from(const std::string &method, const std::string &path, const Env &env, bool with_session = true)
    {
        CgiRequest req;
        req.method = method;
        req.path = path;
        req.host = "127.0.0.1:8080";
        req.cookie = with_session ? cookie : "none=1";
        req.env = env;
        return run(req);
    }
    void allow(const std::string &list) { ASSERT_EQ(nvr_db({"set-param", "allowed_origins", list}), 0); }
};

TEST_F(OriginTest, a_listed_origin_passes_with_cors_headers_for_it_alone)
{
    allow(std::string("http://dev.example:3000, ") + kDev + " https://other.example");
    struct Case {
        const char *what;
        Env env;
        bool passes;
    } cases[] = {
        {"listed, marked same-site", {{"HTTP_ORIGIN", kDev}, {"HTTP_SEC_FETCH_SITE", "same-site"}}, true},
        {"listed, marked cross-site", {{"HTTP_ORIGIN", kDev}, {"HTTP_SEC_FETCH_SITE", "cross-site"}}, true},
        {"listed, no fetch metadata", {{"HTTP_ORIGIN", kDev}}, true},
        {"another port", {{"HTTP_ORIGIN", "http://localhost:5174"}, {"HTTP_SEC_FETCH_SITE", "same-site"}}, false},
        {"a prefix of a listed one", {{"HTTP_ORIGIN", "http://localhost:517"}}, false},
        {"a listed one with more", {{"HTTP_ORIGIN", "http://localhost:51730"}}, false},
        {"a listed one with a path", {{"HTTP_ORIGIN", "http://localhost:5173/"}}, false},
        {"another case", {{"HTTP_ORIGIN", "HTTP://LOCALHOST:5173"}}, false},
        {"null", {{"HTTP_ORIGIN", "null"}, {"HTTP_SEC_FETCH_SITE", "cross-site"}}, false},
        {"two listed at once", {{"HTTP_ORIGIN", "http://dev.example:3000, http://localhost:5173"}}, false},
        {"no origin, marked cross-site", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, false},
    };
    for (const Case &c : cases) {
        CgiResponse r = from("GET", "/6070", c.env);
        if (c.passes) {
            EXPECT_EQ(r.raw.rfind(kCors, 0), 0u) << c.what << "\n" << r.raw;
            EXPECT_NE(r.body.find("\"admin\""), std::string::npos) << c.what;
            EXPECT_EQ(r.headers.find("Access-Control-Allow-Origin", kCors.size()), std::string::npos)
                << c.what << ": the headers twice";
        } else {
            EXPECT_EQ(r.raw, kRefused) << c.what;
        }
    }
    // A refusal after the origin check (no session) is readable by the listed page too.
    CgiResponse no_session = from("GET", "/6070", {{"HTTP_ORIGIN", kDev}}, false);
    EXPECT_EQ(no_session.raw, kCors + "Status: 401 Unauthorized\r\nContent-type: text/plain\r\n\r\nUNAUTHORIZED");
    // The login from the listed page opens a session.
    CgiRequest login;
    login.method = "POST";
    login.path = "/1000";
    login.content_type = "application/json";
    login.body = login_body("admin", md5_hex("test-admin-pw"));
    login.env = {{"HTTP_ORIGIN", kDev}, {"HTTP_SEC_FETCH_SITE", "same-site"}};
    CgiResponse in = run(login);
    EXPECT_EQ(in.raw.rfind(kCors, 0), 0u) << in.raw;
    EXPECT_NE(in.body.find("sessionId"), std::string::npos) << in.raw;
}

TEST_F(OriginTest, preflights_are_answered_for_listed_origins_and_refused_for_others)
{
    allow(kDev);
    struct Case {
        const char *what;
        Env env;
        std::string raw; // the whole answer
    } cases[] = {
        {"listed",
         {{"HTTP_ORIGIN", kDev}, {"HTTP_SEC_FETCH_SITE", "same-site"}, {"HTTP_ACCESS_CONTROL_REQUEST_METHOD", "POST"},
          {"HTTP_ACCESS_CONTROL_REQUEST_HEADERS", "content-type"}},
         kCors + "Status: 204 No Content\r\nAccess-Control-Allow-Methods: GET, POST\r\n"
                 "Access-Control-Allow-Headers: content-type\r\nAccess-Control-Max-Age: 600\r\n\r\n"},
        {"listed, headers that are no header names",
         {{"HTTP_ORIGIN", kDev}, {"HTTP_ACCESS_CONTROL_REQUEST_HEADERS", "x-a: b"}},
         kCors + "Status: 204 No Content\r\nAccess-Control-Allow-Methods: GET, POST\r\n"
                 "Access-Control-Allow-Headers: Content-Type\r\nAccess-Control-Max-Age: 600\r\n\r\n"},
        {"unlisted", {{"HTTP_ORIGIN", "http://localhost:8000"}, {"HTTP_SEC_FETCH_SITE", "same-site"}}, kRefused},
        {"null", {{"HTTP_ORIGIN", "null"}}, kRefused},
    };
    for (const Case &c : cases) {
        // No cookies: a preflight never carries them.
        EXPECT_EQ(from("OPTIONS", "/6100", c.env, false).raw, c.raw) << c.what;
    }
    // A preflight reaches no handler and no daemon.
    EXPECT_TRUE(daemon->messages(3433).empty());
}

// With the list empty (the default) nothing changes: every request, preflights and origins of any
// kind among them, gets the bytes it got before the setting existed, which a list that names only
// some other origin gives too.
TEST_F(OriginTest, an_empty_list_changes_nothing)
{
    std::string stored;
    ASSERT_EQ(nvr_db({"get-param", "allowed_origins"}, &stored), 0);
    EXPECT_EQ(stored, "\n");
    daemon->answer(3433, std::vector<uint8_t>(464, 0));
    const Env envs[] = {
        {},
        {{"HTTP_SEC_FETCH_SITE", "same-origin"}},
        {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://127.0.0.1:8080"}},
        {{"HTTP_ORIGIN", kDev}},
        {{"HTTP_ORIGIN", kDev}, {"HTTP_SEC_FETCH_SITE", "same-site"}},
        {{"HTTP_ORIGIN", "null"}},
        {{"HTTP_SEC_FETCH_SITE", "cross-site"}},
    };
    auto answers = [&] {
        std::vector<std::string> out;
        for (const char *method : {"GET", "OPTIONS"})
            for (const Env &env : envs)
                for (bool session : {true, false})
                    out.push_back(from(method, "/6100", env, session).raw);
        return out;
    };
    std::vector<std::string> empty = answers();
    // Today's rule, pinned: same-origin and plain requests pass, any other origin is refused.
    EXPECT_NE(empty[0].find("\"HDD\""), std::string::npos) << empty[0];
    EXPECT_NE(empty[1].find("Status: 401"), std::string::npos) << empty[1];
    for (size_t i : {6, 7, 8, 9, 10, 11, 12, 13})
        EXPECT_EQ(empty[i], kRefused) << i;
    allow("http://elsewhere.example");
    EXPECT_EQ(answers(), empty);
    allow(" , ");
    EXPECT_EQ(answers(), empty);
}

} // namespace
