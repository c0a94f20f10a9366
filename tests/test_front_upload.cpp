// Who may store an upload and what stays of it: only the commands that take one, only after the
// access check, bounded in size, and nothing left that no command took.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/harness/nvr_test.h"

namespace {

std::string file_body(const std::string &filename, const std::string &content, const std::string &field = "n")
{
    return "--b\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n" + field +
           "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename + "\"\r\n\r\n" +
           content + "\r\n--b--\r\n";
}

CgiRequest upload_request(const std::string &path, const std::string &body)
{
    CgiRequest req;
    req.method = "POST";
    req.path = path;
    req.content_type = "multipart/form-data; boundary=b";
    req.body = body;
    return req;
}

class UploadTest : public NvrTest {
protected:
    std::vector<std::string> tmp_files() const { return root->files_under("/tmp"); }
};

const std::vector<std::string> kNoFiles;

} // namespace

// The product: exempt paths (no session needed) and commands that take no upload store nothing,
// whoever sends the body; an existing file of that name is untouched.
TEST_F(UploadTest, OnlyUploadCommandsStoreAnything)
{
    login_admin();
    root->write_file("/tmp/victim.conf", "device");
    const std::string saved_cookie = cookie;
    struct Case {
        const char *path;
        bool with_session;
    } cases[] = {
        {"/json", false}, {"/1000", false}, {"/1005", false}, {"/1018", false}, {"/dw.cgi", false},
        {"/6100", true},  {"/6070", true},  {"/1000", true},
    };
    for (const Case &c : cases) {
        cookie = c.with_session ? saved_cookie : "";
        CgiResponse res = run(upload_request(c.path, file_body("../x/victim.conf", "PWNED")));
        EXPECT_EQ(res.body.find("PWNED"), std::string::npos) << c.path;
        EXPECT_EQ(root->read_file("/tmp/victim.conf"), "device") << c.path;
        EXPECT_EQ(tmp_files(), std::vector<std::string>{"victim.conf"}) << c.path;
    }
}

// A stored upload that no command handed on is gone when the request ends; the command saw it
// while it ran and the intake vouched for it. One a command handed on stays.
TEST_F(UploadTest, UploadNotHandedOnIsRemovedAtTheEnd)
{
    exe = kNvrEchoCgi;
    CgiResponse res = run(upload_request("/6321", file_body("alarm.wav", "RIFF")));
    EXPECT_EQ(res.body, "/6321\n" + root->at("/tmp/alarm.wav") + "\nfile:4 stored:1");
    EXPECT_EQ(tmp_files(), kNoFiles);

    res = run(upload_request("/1008", file_body("backup.cfg", "cfg")));
    EXPECT_EQ(res.body, "/1008\n" + root->at("/tmp/backup.cfg"));
    EXPECT_EQ(tmp_files(), std::vector<std::string>{"backup.cfg"});
}

// Plain fields are bounded (1 MiB in all) and so is each file ("upload_max_size"); a body over
// its bound gets 413 and leaves nothing, also when its length alone says so.
TEST_F(UploadTest, OversizedBodiesAreRefusedAndLeaveNothing)
{
    exe = kNvrEchoCgi;
    ASSERT_EQ(nvr_db({"init"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "upload_max_size", "1000"}), 0);
    struct Case {
        std::string what, body;
        bool refused;
    } cases[] = {
        {"file at the bound", file_body("a.bin", std::string(1000, 'x')), false},
        {"file over the bound", file_body("a.bin", std::string(1001, 'x')), true},
        {"field over 1 MiB", file_body("a.bin", "x", std::string(1024 * 1024 + 1, 'f')), true},
        {"fields over 1 MiB together",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string(600 * 1024, 'f') +
             "\r\n--b\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n" + std::string(600 * 1024, 'f') +
             "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\nx\r\n--b--\r\n",
         true},
    };
    for (const Case &c : cases) {
        CgiResponse res = run(upload_request("/6321", c.body));
        if (c.refused) {
            EXPECT_TRUE(res.has_header("Status: 413 Payload Too Large")) << c.what << "\n" << res.headers;
            EXPECT_EQ(res.body, "FILE TOO LARGE") << c.what;
        } else {
            EXPECT_EQ(res.body.find("/6321\n"), 0u) << c.what << "\n" << res.raw;
        }
        EXPECT_EQ(tmp_files(), kNoFiles) << c.what;
    }
    // An announced length far over every bound is refused before the body is read.
    CgiRequest req = upload_request("/1008", file_body("a.bin", "x"));
    req.set_content_length = false;
    req.env.emplace_back("CONTENT_LENGTH", "2000000000");
    CgiResponse res = run(req);
    EXPECT_TRUE(res.has_header("Status: 413 Payload Too Large")) << res.raw;
    EXPECT_EQ(tmp_files(), kNoFiles);
}
