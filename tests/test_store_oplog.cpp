// The operation log as the daemon receives it: a real request through the front, a test-only
// module that sends the record, and the bytes on the message socket.
#include "tests/harness/nvr_test.h"

#include <string>

namespace {

// Checks the binary log records that reach the test daemon after a request to the test CGI. Each
// test posts JSON to /9201 or /9202, waits for message 3485 or 3509 and compares the payload at
// fixed offsets. Waiting comes before reading the message list, because the record travels over a
// socket separately from the HTTP answer.
class OplogTest : public NvrTest {
protected:
    void SetUp() override
    {
        NvrTest::SetUp();
        // Set after the base SetUp so that nothing done there can replace it; run() then starts
        // the echo program.
        exe = kNvrEchoCgi;
    }

    CgiResponse post(const std::string &path, const std::string &body, const std::string &cookie_text,
                     const std::string &addr = "192.168.1.20")
    {
        CgiRequest req;
        req.method = "POST";
        req.path = path;
        req.content_type = "application/json";
        req.body = body;
        req.cookie = cookie_text;
        req.remote_addr = addr;
        return run(req);
    }
};

// Longer than the 46-byte address field at offset 44, to force a cut after 45 characters, ending
// in "%enp3s", with room for the terminator.
const std::string kLongAddr = "fe80:0000:0000:0000:0211:22ff:fe33:4455%enp3s0f1-extra-zone1"; // 60

TEST_F(OplogTest, LogRecordReachesDaemonByteForByte)
{
    CgiResponse res = post("/9201", R"({"sub":204,"param":909,"chn":3})", "lang=en; userName=admin; sessionId=5",
                           kLongAddr);
    EXPECT_EQ(res.body, "OK");
    ASSERT_TRUE(daemon->wait_for(3485));
    DaemonMessage m = daemon->messages(3485).at(0);
    EXPECT_EQ(m.target, 1);
    EXPECT_EQ(m.flags, 0);
    const std::vector<uint8_t> &b = m.payload;
    ASSERT_EQ(b.size(), 680u);
    // A width of 8 selects le64 and 4 selects le32. The request has no "main", yet offset 0 must
    // hold 4; its sub, param and chn land at 8, 32 and 40.
    struct Field {
        size_t off;
        int64_t value;
        int width;
    } fields[] = {
        {0, 4, 4}, {4, 0, 4}, {8, 204, 8}, {16, 0, 8}, {24, 0, 8}, {32, 909, 4}, {36, 1, 4}, {40, 3, 4}, {156, 0, 4},
    };
    for (const Field &f : fields)
        EXPECT_EQ(f.width == 8 ? static_cast<int64_t>(le64(b, f.off)) : le32(b, f.off), f.value) << "offset " << f.off;
    EXPECT_EQ(cstr_at(b, 44, 46), kLongAddr.substr(0, 45));
    EXPECT_EQ(cstr_at(b, 90, 64), "admin");
    // With no detail, the length at 156 is 0 and the remaining 520 bytes must be zero, so no stale
    // memory is sent.
    for (size_t i = 160; i < 680; ++i)
        ASSERT_EQ(b[i], 0) << "byte " << i;
    EXPECT_TRUE(daemon->messages(3509).empty());
}

TEST_F(OplogTest, NoCookieStillSendsWithEmptyUser)
{
    CgiResponse res = post("/9201", R"({"sub":201,"param":900})", "");
    EXPECT_EQ(res.body, "OK");
    ASSERT_TRUE(daemon->wait_for(3485));
    const std::vector<uint8_t> b = daemon->messages(3485).at(0).payload;
    ASSERT_EQ(b.size(), 680u);
    // A missing user leaves the name field empty and does not suppress the record.
    EXPECT_EQ(cstr_at(b, 90, 64), "");
    EXPECT_EQ(cstr_at(b, 44, 46), "192.168.1.20");
    EXPECT_EQ(le64(b, 8), 201u);
}

TEST_F(OplogTest, DetailBytesArriveUnchanged)
{
    std::string long_detail(700, 'd');
    CgiResponse res = post("/9201", R"({"sub":204,"param":903,"chn":1,"detailKind":111,"detail":"ab%sc"})", "userName=op");
    EXPECT_EQ(res.body, "OK");
    ASSERT_TRUE(daemon->wait_for(3485));
    const std::vector<uint8_t> b = daemon->messages(3485).at(0).payload;
    // The length counts the 4-byte kind at 160 plus the text from 164, here 4 + 5 = 9. The "%s" in
    // the text must not be taken as a format.
    EXPECT_EQ(le32(b, 156), 4 + 5);
    EXPECT_EQ(le32(b, 160), 111);
    EXPECT_EQ(std::string(b.begin() + 164, b.begin() + 169), "ab%sc");

    // Drops the first record, otherwise wait_for would succeed at once and at(0) would return the
    // old one.
    daemon->clear();
    post("/9201", R"({"sub":204,"param":903,"detailKind":110,"detail":")" + long_detail + R"("})", "userName=op");
    ASSERT_TRUE(daemon->wait_for(3485));
    const std::vector<uint8_t> c = daemon->messages(3485).at(0).payload;
    ASSERT_EQ(c.size(), 680u);
    // 700 characters are cut to 508, because kind and text together are limited to 512 bytes. The
    // text ends at 164 + 508 = 672, and the last 8 bytes stay zero.
    EXPECT_EQ(le32(c, 156), 512);
    EXPECT_EQ(std::string(c.begin() + 164, c.begin() + 672), long_detail.substr(0, 508));
    for (size_t i = 672; i < 680; ++i)
        EXPECT_EQ(c[i], 0);
}

TEST_F(OplogTest, CopyLogCarriesMaskAtItsEnd)
{
    CgiResponse res = post("/9202", R"({"main":4,"sub":204,"param":909,"copyChn":[0,5,63,70,"9"],"copyCnt":5})",
                           "userName=admin");
    EXPECT_EQ(res.body, "OK");
    ASSERT_TRUE(daemon->wait_for(3509));
    const std::vector<uint8_t> b = daemon->messages(3509).at(0).payload;
    ASSERT_EQ(b.size(), 688u);
    EXPECT_EQ(le32(b, 0), 4);
    EXPECT_EQ(le64(b, 8), 204u);
    EXPECT_EQ(le32(b, 32), 909);
    EXPECT_EQ(le32(b, 36), 1);
    EXPECT_EQ(le32(b, 40), 0);
    EXPECT_EQ(cstr_at(b, 90, 64), "admin");
    // The 8-byte mask follows the 680 bytes of the plain record. Channels 0, 5 and 63 set their
    // bits; 70 does not fit into 64 bits and the string "9" is not a number, so both are left out
    // although copyCnt is 5.
    EXPECT_EQ(le64(b, 680), (1ull << 0) | (1ull << 5) | (1ull << 63));
    EXPECT_TRUE(daemon->messages(3485).empty());
}

TEST_F(OplogTest, UnreachableDaemonDoesNotChangeTheAnswer)
{
    // With the daemon gone the record cannot be delivered, yet the request must still succeed.
    daemon.reset();
    CgiResponse res = post("/9201", R"({"sub":204,"param":909,"chn":1})", "userName=admin");
    EXPECT_EQ(res.exit_status, 0);
    EXPECT_EQ(res.body, "OK");
}

} // namespace
