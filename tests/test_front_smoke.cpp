/*
 * Runs the CGI on a default request, expecting exit status 0.
 */
#include "tests/harness/nvr_test.h"
TEST(Smoke, Runs) { TempRoot r; CgiResponse res = run_cgi(kNvrCgi, r.path(), CgiRequest{}); EXPECT_EQ(res.exit_status, 0); }
