// The operation log record: its byte layout, the user taken from the cookie, the client address
// and the detail packing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/oplog.h"
#include "tests/harness/nvr_test.h"

namespace {

// Sets (or, for null, removes) one CGI variable for the duration of a test.
class EnvVar {
public:
    // The old value is copied before the change, because the text that getenv points to may not
    // survive the setenv call.
    EnvVar(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // had_ separates a variable that held an empty text from one that was not set at all, so each
    // goes back to its own former state.
    ~EnvVar()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests here pass string
    // literals.
    const char *name_;
    bool had_ = false;
    std::string old_;
};

// Fifteen characters longer than the 45 that fit the address field beside its terminator, so the
// cut is visible.
const std::string kLongAddr = "fe80:0000:0000:0000:0211:22ff:fe33:4455%enp3s0f1-extra-zone1"; // 60

TEST(OperationLogRecord, InitFillsEveryFieldAtItsOffset)
{
    ASSERT_EQ(kLongAddr.size(), 60u);
    EnvVar cookie("HTTP_COOKIE", "lang=en; userName=operator1; sessionId=5");
    EnvVar addr("REMOTE_ADDR", kLongAddr.c_str());

    OperationLogRecord rec;
    // The nonzero fill makes each byte that the init leaves unwritten show up in the zero checks
    // below.
    memset(&rec, 0xAB, sizeof rec);
    ASSERT_EQ(cgi_init_log_info(&rec), 0);
    // These three go in after the init, because the init clears the record down to its last byte.
    rec.subType = 204;
    rec.parameter = 909;
    rec.chnNo = 3;
    std::vector<uint8_t> b = bytes_of(rec);
    ASSERT_EQ(b.size(), 680u);

    EXPECT_EQ(le32(b, 0), 4);
    EXPECT_EQ(le32(b, 4), 0);
    // subType is read as 64 bits, so 204 must also leave the upper four bytes zero.
    EXPECT_EQ(le64(b, 8), 204u);
    EXPECT_EQ(le64(b, 16), 0u);
    EXPECT_EQ(le64(b, 24), 0u); // time: filled by the daemon
    EXPECT_EQ(le32(b, 32), 909);
    EXPECT_EQ(le32(b, 36), 1);
    EXPECT_EQ(le32(b, 40), 3);
    // The address field covers offsets 44 to 89: 45 characters and the terminator.
    EXPECT_EQ(cstr_at(b, 44, 46), kLongAddr.substr(0, 45));
    EXPECT_EQ(b[44 + 45], 0);
    EXPECT_EQ(cstr_at(b, 90, 64), "operator1");
    // The name has nine characters, so its tail begins at offset 99. Comparing the text alone
    // would miss stale bytes behind the terminator.
    for (size_t i = 90 + 9; i < 154; ++i)
        EXPECT_EQ(b[i], 0) << "user tail byte " << i;
    EXPECT_EQ(b[154], 0);
    EXPECT_EQ(b[155], 0);
    EXPECT_EQ(le32(b, 156), 0);
    for (size_t i = 160; i < 680; ++i)
        ASSERT_EQ(b[i], 0) << "detail/reserved byte " << i;
}

TEST(OperationLogRecord, NegativeSubTypeIsSignExtended)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    // Widened with its sign, -2 has all ones in the upper half; zero extension would give
    // 0x00000000FFFFFFFE instead.
    rec.subType = int32_t{-2};
    EXPECT_EQ(le64(bytes_of(rec), 8), 0xFFFFFFFFFFFFFFFEull);
}

TEST(OperationLogRecord, CopyVariantCarriesMaskAfterRecord)
{
    OperationLogCopyRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.log.mainType = 4;
    // Bits 63, 5 and 0 are set, so a mask narrowed to 32 bits would lose the top one.
    rec.chnMask = 0x8000000000000021ull;
    std::vector<uint8_t> b = bytes_of(rec);
    // 680 record bytes and 8 mask bytes, with no padding between them.
    ASSERT_EQ(b.size(), 688u);
    EXPECT_EQ(le32(b, 0), 4);
    EXPECT_EQ(le64(b, 680), 0x8000000000000021ull);
}

TEST(OperationLogRecord, InitRejectsNullRecord)
{
    EXPECT_EQ(cgi_init_log_info(nullptr), -1);
}

TEST(OperationLogUser, CookieCases)
{
    const std::string hundred(100, 'u');
    struct Case {
        const char *name;
        const char *cookie;
        int rc;
        std::string user;
    } cases[] = {
        {"middle cookie", "lang=en; userName=admin; sessionId=5", 0, "admin"},
        {"last cookie, no ';'", "userName=admin", 0, "admin"},
        {"first of two", "userName=bob; userName=eve", 0, "bob"},
        {"empty value", "userName=; a=b", 0, ""},
        {"name at the very end", "lang=en; userName", 0, ""},
        {"name then one char", "userName=", 0, ""},
        {"suffix name keeps text after '='", "userNameX=carol; a=1", 0, "carol"},
        {"value with '=' keeps what follows the first", "userName=a=b=c", 0, "b=c"},
        {"no userName", "lang=en; sessionId=5", -1, ""},
        {"empty cookie", "", -1, ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        // The buffer starts without a terminator, so the cases that return -1 also show that the
        // function writes an empty text.
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(get_username_from_cookie(c.cookie, buf, sizeof buf), c.rc) << c.name;
        EXPECT_EQ(std::string(buf), c.user) << c.name;
    }

    std::string cookie = "userName=" + hundred + "; lang=en";
    char buf[64];
    EXPECT_EQ(get_username_from_cookie(cookie.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), hundred.substr(0, 63));

    // All 100 characters would fit here, so it is the function's own limit that cuts, not the
    // buffer.
    char big[200];
    EXPECT_EQ(get_username_from_cookie(cookie.c_str(), big, sizeof big), 0);
    EXPECT_EQ(std::string(big), hundred.substr(0, 63)) << "63 characters whatever the buffer";

    // Six bytes hold five characters and the terminator; the smaller of this room and 63 decides.
    char small[6];
    EXPECT_EQ(get_username_from_cookie("userName=administrator", small, sizeof small), 0);
    EXPECT_EQ(std::string(small), "admin");

    EXPECT_EQ(get_username_from_cookie(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(get_username_from_cookie("userName=a", nullptr, 64), -1);
    EXPECT_EQ(get_username_from_cookie("userName=a", buf, 0), -1);
}

TEST(OperationLogUser, NoCookieLeavesUserEmpty)
{
    EnvVar cookie("HTTP_COOKIE", nullptr);
    // The earlier text must be gone after the failure, or a caller that ignores -1 would log the
    // wrong user.
    char buf[64] = "stale";
    EXPECT_EQ(get_current_username(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    OperationLogRecord rec;
    // A missing user does not fail the init; the record is made with an empty name.
    EXPECT_EQ(cgi_init_log_info(&rec), 0);
    EXPECT_STREQ(rec.user, "");
}

// The name has 69 characters, so the 64-byte user field has to cut it; snprintf keeps the write
// within the given size.
int fake_session_user(char *buf, size_t size)
{
    snprintf(buf, size, "%s", "session-user-with-a-rather-long-name-0123456789-0123456789-0123456789");
    return 0;
}

TEST(OperationLogUser, SessionSourceDecidesOverCookie)
{
    EnvVar cookie("HTTP_COOKIE", "userName=forged");
    cgi_set_username_source(fake_session_user);
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    // The source is shared by the whole process, so it is reset at once; the next init then reads
    // the cookie again.
    cgi_set_username_source(nullptr);
    EXPECT_EQ(std::string(rec.user), std::string("session-user-with-a-rather-long-name-0123456789-0123456789-0123456789").substr(0, 63));

    cgi_init_log_info(&rec);
    EXPECT_STREQ(rec.user, "forged");
}

TEST(OperationLogDetail, PacksKindAndDataAndRoundTrips)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    // Zero bytes at both ends show that the length decides what is packed, not a terminator.
    const uint8_t data[] = {0x00, 0x01, 0xFF, 0x7F, 0x80, 0x00};
    ASSERT_EQ(zufs_log_pack_detail(&rec, 111, data, sizeof data), 0);
    std::vector<uint8_t> b = bytes_of(rec);
    // The stored size counts the 4-byte kind in front of the data, so six data bytes give 10.
    EXPECT_EQ(le32(b, 156), 4 + 6);
    EXPECT_EQ(le32(b, 160), 111);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 164, b.begin() + 170), std::vector<uint8_t>(data, data + 6));
    EXPECT_EQ(b[170], 0);

    int32_t kind = 0;
    uint8_t out[16] = {};
    // The result is the data length without the kind: 10 - 4 = 6.
    EXPECT_EQ(zufs_log_unpack_detail(&rec, &kind, out, sizeof out), 6);
    EXPECT_EQ(kind, 111);
    EXPECT_EQ(memcmp(out, data, sizeof data), 0);
}

TEST(OperationLogDetail, LongDataIsCutNeverOverrun)
{
    struct {
        OperationLogRecord rec;
        // Lies directly behind the record, so a write past its end changes these bytes.
        uint8_t guard[32];
    } s;
    memset(&s, 0, sizeof s);
    std::vector<uint8_t> data(2000, 0x5A);
    ASSERT_EQ(zufs_log_pack_detail(&s.rec, 101, data.data(), static_cast<int32_t>(data.size())), 0);
    // The whole detail area is used: 4 bytes of kind and the first 508 of the 2000 data bytes. The
    // cut is not reported, as the call still returns 0.
    EXPECT_EQ(s.rec.detailSize, 512);
    for (size_t i = 4; i < 512; ++i)
        ASSERT_EQ(s.rec.detail[i], 0x5A);
    for (uint8_t g : s.rec.reserved3)
        EXPECT_EQ(g, 0);
    for (uint8_t g : s.guard)
        EXPECT_EQ(g, 0);

    std::vector<uint8_t> out(600, 0);
    // The kind is optional: null skips it.
    EXPECT_EQ(zufs_log_unpack_detail(&s.rec, nullptr, out.data(), out.size()), 508);
}

TEST(OperationLogDetail, BadArgumentsAndBadStoredSizes)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    EXPECT_EQ(zufs_log_pack_detail(nullptr, 1, "a", 1), -1);
    EXPECT_EQ(zufs_log_pack_detail(&rec, 1, "a", -1), -1);
    EXPECT_EQ(zufs_log_pack_detail(&rec, 1, nullptr, 4), -1);
    // Null data is accepted only with length 0; the size is then 4, the kind alone.
    EXPECT_EQ(zufs_log_pack_detail(&rec, 107, nullptr, 0), 0);
    EXPECT_EQ(rec.detailSize, 4);

    // Records coming back from log searches are outside input: sizes are clamped.
    int32_t kind = 0;
    uint8_t out[8];
    // Clamped to 512, which leaves 512 - 4 = 508. That is returned although out has 8 bytes, so a
    // caller must compare the result with its own buffer size.
    rec.detailSize = 100000;
    EXPECT_EQ(zufs_log_unpack_detail(&rec, &kind, out, sizeof out), 508);
    rec.detailSize = -3;
    EXPECT_EQ(zufs_log_unpack_detail(&rec, &kind, out, sizeof out), -1);
    // Two bytes cannot hold the 4-byte kind, so there is nothing to unpack.
    rec.detailSize = 2;
    EXPECT_EQ(zufs_log_unpack_detail(&rec, &kind, out, sizeof out), -1);
}

} // namespace
