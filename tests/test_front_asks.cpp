// A checking build holds every handler to the requests its command's row lists: a request the
// row does not list, or lists the other way (waited against notice), stops the program before
// anything reaches the daemon.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/harness/nvr_test.h"

namespace {

class AsksCheckTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        if (!kNvrAsksCgi)
            GTEST_SKIP() << "only a checking (sanitizer) build holds handlers to their asks";
        NvrAdminTest::SetUp();
        exe = kNvrAsksCgi;
        step_ms = "1"; // the listed waited request gets no answer

    }
};

} // namespace

TEST_F(AsksCheckTest, unlisted_requests_stop_the_program_listed_ones_go_out)
{
    struct Case {
        const char *path;
        const char *query;
        bool stops;
        const char *complaint; // what the stop says on standard error
    };
    const Case cases[] = {
        // A path without a row asks nothing.
        {"/9101", "", true, "/9101 sent request 3433 as a notice"},
        // "/6100" lists 3433 as a waited request only.
        {"/9102", "as=/6100&code=3433&wait=0", true, "/6100 sent request 3433 as a notice"},
        {"/9102", "as=/6100&code=3434&wait=1", true, "/6100 sent request 3434 waiting"},
        {"/9102", "as=/6100&code=3433&wait=1", false, ""},
        // "/6101" lists its set request and the log entry as notices.
        {"/9102", "as=/6101&code=3485&wait=0", false, ""},
        {"/9102", "as=/6101&code=3435&wait=1", true, "/6101 sent request 3435 waiting"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + "?" + c.query);
        daemon->clear();
        CgiRequest req;
        req.path = c.path;
        req.query = c.query;
        req.cookie = cookie;
        req.env.emplace_back("NVR_IPC_STEP_MS", step_ms);
        // run_cgi, not run(): a stop by signal is what some cases expect.
        CgiResponse res = run_cgi(exe, root->path(), req);
        daemon->settle();
        if (c.stops) {
            EXPECT_EQ(res.term_signal, SIGABRT);
            EXPECT_NE(res.stderr_text.find(c.complaint), std::string::npos) << res.stderr_text;
            EXPECT_EQ(res.body, "");
            EXPECT_TRUE(daemon->messages().empty()); // stopped before the send
        } else {
            EXPECT_EQ(res.exit_status, 0) << res.stderr_text;
            EXPECT_EQ(res.body, "SENT");
        }
    }
}
