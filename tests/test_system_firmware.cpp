// Firmware upgrades through the program: the upgrade status table of the recorder's upgrade
// (uploaded and online), camera upgrades and their checks, online downloads limited to web
// addresses, and the images in /dev/shm.
#include <gtest/gtest.h>

#include <string>

#include "modules/system/admin.h"
#include "tests/system_admin_test.h"

namespace {

const char kImage[] = "/dev/shm/updateFM.bin";
const char kCameraImage[] = "/dev/shm/updateIPCFM.bin";
// Compared as plain text: the member name has no quotes, so this is not valid JSON.
const char kCgiErrorJson[] = "{status:\"CGI ERROR\"}";

// Drives the upgrade pages against a daemon whose answers each test sets: a status, raw bytes or
// silence. The tests then compare the page's answer with the messages the daemon recorded, in
// order, since the log entries, the upgrade and the restart must follow each other in a fixed
// sequence.
class FirmwareTest : public NvrAdminTest {
protected:
    // step_ms is set ahead of the base SetUp, and the clear has to come after it: the login
    // happens in there, and its log entry would otherwise head the first message list.
    void SetUp() override
    {
        step_ms = "1"; // "no answer" waits: 1000 steps, 6000 for an upgrade
        NvrAdminTest::SetUp();
        daemon->clear(); // the login's log entry
    }
    CgiResponse upload_image(const std::string &query)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = "/1010";
        req.query = query;
        req.content_type = "multipart/form-data; boundary=XyZzy";
        req.body = upload_body("XyZzy", "fw.bin", "IMAGE");
        return run(req);
    }
    // Message codes in order of arrival. A log entry is folded into one number with the int32 at
    // byte 8 of its payload, so that two kinds of entry can be told apart in a plain list: kLog203
    // is the log code times 1000, plus 203.
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> c;
        for (const DaemonMessage &m : daemon->messages())
            c.push_back(m.code == kReqOperationLog ? m.code * 1000 + le32(m.payload, 8) : m.code);
        return c;
    }
};

constexpr int32_t kLog203 = kReqOperationLog * 1000 + 203;
constexpr int32_t kLog200 = kReqOperationLog * 1000 + 200;

} // namespace

TEST_F(FirmwareTest, upgrade_status_table)
{
    // Statuses 0 and 1 both count as success and lead to a restart, and other values are passed on
    // as they are. With answered false the status is not sent and serves only the failure text.
    struct Case {
        const char *cmd;
        bool answered;
        int32_t status;
        std::string answer;
        bool restarts;
    } cases[] = {
        {"/1010", true, 0, "OK", true},
        {"/1010", true, 1, "OK", true},
        {"/1010", true, 5, "5", false},
        {"/1010", true, -7, "-7", false},
        {"/1010", false, 0, "0", false},
        {"/6088", true, 0, "{\"res\":0}", true},
        {"/6088", true, 1, "{\"res\":0}", true},
        {"/6088", true, 5, "{\"res\":5}", false},
        {"/6088", false, 0, kCgiErrorJson, false}, // no answer is not a success
    };
    for (const Case &c : cases) {
        daemon->clear();
        if (c.answered)
            daemon->answer_status(kReqUpgrade, c.status);
        else
            daemon->silence(kReqUpgrade);
        bool upload = std::string(c.cmd) == "/1010";
        CgiResponse r = upload ? upload_image("x") : get(c.cmd);
        std::string where = std::string(c.cmd) + " " + std::to_string(c.status) + (c.answered ? "" : " silent");
        EXPECT_EQ(r.body, c.answer) << where;
        // The expected order: "/6088" announces the upgrade first, which an upload does not. The
        // log entry 203 precedes the upgrade request, and entry 200 with the restart follows only
        // on success.
        std::vector<int32_t> want;
        if (!upload)
            want.push_back(kReqUpgradePrepare);
        want.insert(want.end(), {kLog203, kReqUpgrade});
        if (c.restarts)
            want.insert(want.end(), {kLog200, kReqRestart});
        EXPECT_EQ(codes(), want) << where;
        ASSERT_EQ(daemon->messages(kReqUpgrade).size(), 1u);
        EXPECT_EQ(daemon->messages(kReqUpgrade)[0].payload, (std::vector<uint8_t>{0, 0, 0, 0})) << where;
    }
    // A short answer is a failure of its own.
    daemon->clear();
    // Two bytes cannot hold the int32 status. The upload answers -1, and the recorder must not
    // restart.
    daemon->answer(kReqUpgrade, {1, 2});
    EXPECT_EQ(upload_image("x").body, "-1");
    EXPECT_TRUE(daemon->messages(kReqRestart).empty());
}

TEST_F(FirmwareTest, reset_flag_comes_from_the_query_first_word)
{
    // The first word only has to contain "reset": "noreset%20more" is split at the decoded space,
    // and its first word sets the flag. In "keep reset" the word comes second and does not count.
    struct Case {
        const char *query;
        int32_t flag;
    } cases[] = {{"reset", 1}, {"x", 0}, {"noreset%20more", 1}, {"", 0}, {"keep reset", 0}};
    // Set once for the loop: clear() drops the recorded messages but not this answer, as each case
    // still gets 9. A status of 9 also keeps the restart out of the test.
    daemon->answer_status(kReqUpgrade, 9);
    for (const Case &c : cases) {
        daemon->clear();
        EXPECT_EQ(upload_image(c.query).body, "9");
        ASSERT_EQ(daemon->messages(kReqUpgrade).size(), 1u) << c.query;
        EXPECT_EQ(le32(daemon->messages(kReqUpgrade)[0].payload, 0), c.flag) << c.query;
    }
}

TEST_F(FirmwareTest, images_in_shared_memory)
{
    // The two pages answer in opposite directions: "/1011" says OK while the recorder image is
    // absent, "/6082" says OK once the camera image is there.
    EXPECT_EQ(get("/1011").body, "OK");
    EXPECT_EQ(get("/6082").body, "Error");
    root->write_file(kImage, "I");
    root->write_file(kCameraImage, "C");
    EXPECT_EQ(get("/1011").body, "Error");
    EXPECT_EQ(get("/6082").body, "OK");

    EXPECT_EQ(get("/6084").body, "OK");
    EXPECT_FALSE(root->exists(kCameraImage));
    ASSERT_EQ(daemon->messages(kReqCameraUpgradeStop).size(), 1u);

    // Type 0 removes the recorder image, while type 1 passes on the status of the daemon's delete
    // request.
    EXPECT_EQ(post_json("/6086", R"({"type":0})").body, "{\"res\":0}");
    EXPECT_FALSE(root->exists(kImage));
    EXPECT_EQ(post_json("/6086", R"({"type":0})").body, "{\"res\":0}"); // nothing stored: still 0
    daemon->answer_status(kReqOnlineDelete, 4);
    EXPECT_EQ(post_json("/6086", R"({"type":1})").body, "{\"res\":4}");
    // Cleared so that the empty list below proves that refused bodies send nothing. The type must
    // be the number 0 or 1: the text "0" is refused too.
    daemon->clear();
    for (const char *bad : {R"({"type":2})", R"({"type":"0"})", "{}", "x"})
        EXPECT_EQ(post_json("/6086", bad).body, kCgiErrorJson) << bad;
    EXPECT_TRUE(daemon->messages().empty());
    // Silence gives the plain text "CGI ERROR" here, not the JSON form used for a bad body.
    daemon->silence(kReqOnlineDelete);
    EXPECT_EQ(post_json("/6086", R"({"type":1})").body, "CGI ERROR");

    daemon->clear();
    EXPECT_EQ(get("/1034").body, "{\"res\":0}");
    EXPECT_EQ(daemon->messages(kReqUpgradePrepare).size(), 1u);
}

TEST_F(FirmwareTest, online_download_takes_only_web_addresses)
{
    daemon->answer_status(kReqOnlineDownload, 3);
    // 310 characters for a field of 128 bytes: the first 127 are kept and the last byte is left
    // for the NUL.
    std::string long_url = "https://h/" + std::string(300, 'p');
    // The scheme is matched without regard to case, but it must stand at the very start, so a
    // leading space is refused. A refused request sends nothing, not even the prepare message.
    struct Case {
        std::string body;
        bool sent;
        std::string target;
        std::string url;
    } cases[] = {
        {R"({"type":0,"url":"http://up.example/fw.bin"})", true, kImage, "http://up.example/fw.bin"},
        {R"({"type":1,"url":"HTTPS://up.example/ipc.bin"})", true, kCameraImage, "HTTPS://up.example/ipc.bin"},
        {R"({"type":0,"url":")" + long_url + R"("})", true, kImage, long_url.substr(0, 127)},
        {R"({"type":0,"url":"file:///etc/passwd"})", false, "", ""},
        {R"({"type":0,"url":"/dev/shm/updateFM.bin"})", false, "", ""},
        {R"({"type":0,"url":"ftp://up.example/fw.bin"})", false, "", ""},
        {R"({"type":0,"url":" http://x"})", false, "", ""},
        {R"({"type":2,"url":"http://x"})", false, "", ""},
        {R"({"type":0})", false, "", ""},
        {"nope", false, "", ""},
    };
    for (const Case &c : cases) {
        daemon->clear();
        CgiResponse r = post_json("/6085", c.body);
        if (!c.sent) {
            EXPECT_EQ(r.body, kCgiErrorJson) << c.body;
            EXPECT_TRUE(daemon->messages().empty()) << c.body;
            continue;
        }
        EXPECT_EQ(r.body, "{\"res\":3}");
        EXPECT_EQ(codes(), (std::vector<int32_t>{kReqUpgradePrepare, kReqOnlineDownload}));
        std::vector<uint8_t> p = daemon->messages(kReqOnlineDownload).at(0).payload;
        // Two fields of 128 bytes: the address first, then the image path chosen by the type.
        ASSERT_EQ(p.size(), 256u);
        EXPECT_EQ(cstr_at(p, 0, 128), c.url);
        EXPECT_EQ(cstr_at(p, 128, 128), c.target);
    }
    daemon->answer(kReqOnlineDownload, {});
    EXPECT_EQ(post_json("/6085", R"({"type":0,"url":"http://x"})").body, kCgiErrorJson);
}

TEST_F(FirmwareTest, camera_upgrade_and_checks)
{
    // Two little-endian int32 values: channel 5 and status 2.
    daemon->answer(kReqCameraUpgrade, {5, 0, 0, 0, 2, 0, 0, 0});
    CgiResponse r = post_json("/6083", R"({"chnid":5,"reset":1})");
    EXPECT_EQ(r.body, "{\"chnid\":5,\"status\":2}");
    std::vector<uint8_t> p = daemon->messages(kReqCameraUpgrade).at(0).payload;
    // Channel, reset flag and a path field: 4 + 4 + 256 bytes.
    ASSERT_EQ(p.size(), 264u);
    EXPECT_EQ(le32(p, 0), 5);
    EXPECT_EQ(le32(p, 4), 1);
    EXPECT_EQ(cstr_at(p, 8, 256), kCameraImage);
    daemon->answer(kReqCameraUpgrade, {5, 0});
    EXPECT_EQ(post_json("/6083", R"({"chnid":5,"reset":0})").body, kCgiErrorJson);
    daemon->clear();
    EXPECT_EQ(post_json("/6083", "{").body, kCgiErrorJson);
    EXPECT_TRUE(daemon->messages().empty());

    OnlineUpgradeInfo info;
    memset(&info, 0, sizeof info);
    info.state = 1;
    info.fileSize = 4096;
    // All 64 bytes are filled, so reading up to a NUL would run on into the fields behind it and
    // show more than 64 letters.
    memset(info.softversion, 'V', sizeof info.softversion); // not terminated: read within its field
    snprintf(info.url, sizeof info.url, "https://u/fw.bin");
    snprintf(info.description, sizeof info.description, "fixes");
    daemon->answer(kReqOnlineCheck, bytes_of(info));
    EXPECT_EQ(get("/6087").body, "{\"state\":1,\"fileSize\":4096,\"softversion\":\"" + std::string(64, 'V') +
                                     "\",\"url\":\"https://u/fw.bin\",\"description\":\"fixes\"}");
    daemon->answer(kReqOnlineCheck, {1, 0, 0, 0});
    EXPECT_EQ(get("/6087").body, kCgiErrorJson);
    daemon->silence(kReqOnlineCheck);
    EXPECT_EQ(get("/6087").body, "CGI ERROR");

    // One record answered: 64 objects, the channels it does not reach empty.
    daemon->answer(kReqCameraCheck, bytes_of(info));
    JsonAnswer j(post_json("/6089", R"({"ch":"1101x1"})").body);
    // Character i sets bit i, and reading ends at the first character that is not 0 or 1: "1101"
    // gives bits 0, 1 and 3, so 11. Had the 1 after the x counted, bit 5 would make it 43.
    EXPECT_EQ(le64(daemon->messages(kReqCameraCheck).at(0).payload, 0), 0b1011u);
    ASSERT_EQ(json_object_array_length(j.at("check")), 64u);
    EXPECT_EQ(int_of(JsonAnswer::member(json_object_array_get_idx(j.at("check"), 0), "fileSize")), 4096);
    json_object *last = json_object_array_get_idx(j.at("check"), 63);
    // A channel without a record still carries the full set of members, so a reader finds the same
    // names in each object.
    EXPECT_EQ(JsonAnswer::keys(last), (std::vector<std::string>{"state", "fileSize", "softversion", "url", "description"}));
    EXPECT_EQ(str_of(JsonAnswer::member(last, "url")), "");
    // An answer without a single record is a failure, unlike one that merely covers fewer
    // channels.
    daemon->answer(kReqCameraCheck, {});
    EXPECT_EQ(post_json("/6089", R"({"ch":"1"})").body, kCgiErrorJson);
}
