// The request-cost benchmark measures what its rows say: a row whose command answers otherwise
// fails the run, and a command that answers before reading its piped body cannot hang it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/harness/nvr_test.h"

#ifdef NVR_REQUEST_COST
namespace {

class BenchCheckTest : public NvrTest {
protected:
    // Runs request_cost over a case file; its exit status, output and error text.
    int bench(const std::string &cases, std::string *out)
    {
        std::string file = root->at("/cases");
        std::ofstream(file) << cases;
        std::string log = root->at("/bench.out");
        std::string cmd = std::string("timeout 120 '") + NVR_REQUEST_COST + "' -n 2 -t 20 '" + file + "' >'" + log +
                          "' 2>&1";
        int rc = system(cmd.c_str());
        *out = root->read_file("/bench.out");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    std::string row(const std::string &label, const std::string &a_lines)
    {
        return "row " + label + "\na " + kNvrCgi + "\na_env NVR_ROOT=" + root->path() + "\n" + a_lines +
               "b /bin/true\nend\n";
    }
};

} // namespace

TEST_F(BenchCheckTest, a_row_whose_command_answers_otherwise_fails_the_run)
{
    std::string body = root->at("/notjson");
    std::ofstream(body) << "not json";
    std::string out;
    int rc = bench(row("refused set", "a_env REQUEST_METHOD=POST\na_env PATH_INFO=/6012\n"
                                      "a_env CONTENT_TYPE=application/json\na_env CONTENT_LENGTH=8\na_pipe " +
                                          body + "\na_expect OK\n"),
                   &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("row \"refused set\": A answered without \"OK\""), std::string::npos) << out;
    EXPECT_NE(out.find("FAILED"), std::string::npos) << out;
}

TEST_F(BenchCheckTest, a_command_that_answers_before_reading_its_body_does_not_hang_the_bench)
{
    // Refused at once (no session), with 16 MiB still to come through the pipe.
    std::string body = root->at("/big");
    {
        std::ofstream f(body, std::ios::binary);
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 16; ++i)
            f << chunk;
    }
    std::string out;
    int rc = bench(row("early answer", "a_env REQUEST_METHOD=POST\na_env PATH_INFO=/1010\n"
                                       "a_env CONTENT_TYPE=multipart/form-data; boundary=b\n"
                                       "a_env CONTENT_LENGTH=16777216\na_pipe " +
                                           body + "\na_expect UNAUTHORIZED\n"),
                   &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
}
#endif
