// On-screen display through the real CGI: the stored overlay of each channel with its checks,
// the name-only change, and the camera's own text and date overlay.
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Reads eight bytes in the host's own byte order, through memcpy because an offset in a byte
// vector need not be aligned for a double. A range that runs past the end gives 0, which is also a
// valid position, so the caller checks the record size first.
double f64_at(const std::vector<uint8_t> &b, size_t off)
{
    double d = 0;
    if (off + sizeof d <= b.size())
        memcpy(&d, b.data() + off, sizeof d);
    return d;
}

// A whole OSD write with one key replaced (or removed when value is empty).
std::string osd_body(const std::string &key = "", const std::string &value = "")
{
    // Values are raw JSON text, so a string has to bring its own quotes, as in "\"Gate\"". The
    // default key "" matches no entry and leaves the body whole.
    const std::pair<const char *, const char *> keys[] = {
        {"camId", "7"},        {"camName", "\"Gate\""}, {"showName", "1"},      {"showDate", "0"},
        {"showWeek", "1"},     {"dateFormat", "3"},     {"timeFormat", "1"},    {"datePosX", "12.5"},
        {"datePosY", "0"},     {"namePosX", "300.25"},  {"namePosY", "40"},     {"alpha", "128"},
    };
    std::string b = "{";
    for (const auto &[k, v] : keys) {
        std::string val = k == key ? value : v;
        if (k == key && value.empty())
            continue;
        // The comma depends on the text so far and not on the index, because the first key may be
        // left out. Without camId, b is still "{" when camName comes, so no comma is put before
        // it.
        b += (b.size() > 1 ? "," : "") + std::string("\"") + k + "\":" + val;
    }
    return b + "}";
}

// Starts each test with an empty message list, so that code lists, messages().at(0) and the checks
// for no message speak of the test's own requests.
class OsdTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
};

} // namespace

TEST_F(OsdTest, fresh_device_names_every_channel)
{
    // First, middle and last channel. Stored channels count from 0 and default names from 1, so
    // channel 63 is "CAM64". The size is asserted before the fields are read.
    for (int chn : {0, 9, 63}) {
        std::vector<uint8_t> rec = stored(*root, "osd", chn);
        ASSERT_EQ(rec.size(), 128u) << chn;
        EXPECT_EQ(le32(rec, 0), chn);
        EXPECT_EQ(cstr_at(rec, 4, 64), "CAM" + std::to_string(chn + 1));
    }
    // The whole answer is compared as text, which fixes its spacing, key order and the "0.0" form
    // of the positions. The request is a bare channel number, not an object.
    EXPECT_EQ(post_json("/6000", "0").body,
              "{ \"camId\": 0, \"camName\": \"CAM1\", \"showName\": 1, \"showDate\": 1, \"showWeek\": 0, "
              "\"dateFormat\": 0, \"timeFormat\": 0, \"datePosX\": 0.0, \"datePosY\": 0.0, \"namePosX\": 0.0, "
              "\"namePosY\": 0.0, \"alpha\": 0 }");
    // Reading the overlay is answered from the stored record and sends the daemon nothing.
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(OsdTest, write_stores_the_record_and_tells_the_daemon)
{
    ASSERT_EQ(post_json("/6001", osd_body()).body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1007});
    // Three little-endian integers: the channel 7, then 1 and 0. The overlay itself is not in the
    // message.
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // Layout of the 128 bytes: channel at 0, a 64-byte name at 4, five integers from 68 to 88,
    // four doubles from 88 to 120, then alpha at 120.
    std::vector<uint8_t> rec = stored(*root, "osd", 7);
    ASSERT_EQ(rec.size(), 128u);
    EXPECT_EQ(le32(rec, 0), 7);
    EXPECT_EQ(cstr_at(rec, 4, 64), "Gate");
    EXPECT_EQ(le32(rec, 68), 1);
    EXPECT_EQ(le32(rec, 72), 0);
    EXPECT_EQ(le32(rec, 76), 1);
    EXPECT_EQ(le32(rec, 80), 3);
    EXPECT_EQ(le32(rec, 84), 1);
    // Exact comparison of doubles works here because 12.5 and 300.25 have exact binary forms. A
    // value such as 0.1 would be a poorer choice if the type ever changed on the way.
    EXPECT_EQ(f64_at(rec, 88), 12.5);
    EXPECT_EQ(f64_at(rec, 96), 0.0);
    EXPECT_EQ(f64_at(rec, 104), 300.25);
    EXPECT_EQ(f64_at(rec, 112), 40.0);
    EXPECT_EQ(le32(rec, 120), 128);
    // Positions come back as doubles whatever form they were sent in: the request has
    // "namePosY":40 and the answer 40.0.
    Json a = parse(get("/6000", "7").body);
    EXPECT_EQ(str(a.get()), "{\"camId\":7,\"camName\":\"Gate\",\"showName\":1,\"showDate\":0,\"showWeek\":1,"
                            "\"dateFormat\":3,\"timeFormat\":1,\"datePosX\":12.5,\"datePosY\":0.0,"
                            "\"namePosX\":300.25,\"namePosY\":40.0,\"alpha\":128}");

    // A 100-character name is cut to the field.
    ASSERT_EQ(post_json("/6001", osd_body("camName", "\"" + std::string(100, 'n') + "\"")).body, "OK");
    // The 64-byte field holds 63 characters and a terminating zero, so 37 of the 100 are dropped.
    // A name that is too long is cut, not refused.
    EXPECT_EQ(cstr_at(stored(*root, "osd", 7), 4, 64), std::string(63, 'n'));
}

TEST_F(OsdTest, refused_writes_store_and_answer_nothing)
{
    // Each entry spoils one key of an otherwise good body. Numbers sit just outside their range,
    // such as dateFormat 4 where 3 is accepted above, and an empty value makes osd_body leave the
    // key out, so a missing key is refused and not taken as zero.
    const std::pair<const char *, const char *> bad[] = {
        {"dateFormat", "4"}, {"datePosX", "-0.5"}, {"camId", "64"},   {"camId", "-1"},     {"showName", "2"},
        {"showWeek", "-1"},  {"timeFormat", "2"},  {"alpha", "-1"},   {"namePosY", "-1"},  {"camName", ""},
        {"namePosX", ""},    {"alpha", ""},        {"camId", ""},     {"showDate", ""},
    };
    for (const auto &[key, value] : bad)
        EXPECT_EQ(post_json("/6001", osd_body(key, value)).body, "") << key << "=" << value;
    EXPECT_EQ(post_json("/6001", "nope").body, "");
    // The read command takes the same channel range, 0 to 63, and also answers with an empty body
    // when the text is not a number.
    for (const char *text : {"64", "-1", "x", ""})
        EXPECT_EQ(post_json("/6000", text).body, "") << text;
    EXPECT_TRUE(daemon->messages().empty());
    // Most of the bad bodies name channel 7 and "Gate", so its default name shows that none of
    // them was stored in part.
    EXPECT_EQ(cstr_at(stored(*root, "osd", 7), 4, 64), "CAM8");
    EXPECT_EQ(le32(stored(*root, "osd", 0), 68), 1);
}

TEST_F(OsdTest, name_only_change)
{
    // Forty characters fit the 63 that a full write keeps but not the 31 kept by this command, so
    // the stored length tells which limit was applied.
    std::string name(40, 'a');
    name[35] = 'z';
    EXPECT_EQ(post_json("/6002", "{\"camId\":3,\"camName\":\"" + name + "\"}").body, "OK");
    std::vector<uint8_t> rec = stored(*root, "osd", 3);
    EXPECT_EQ(le32(rec, 0), 3);
    EXPECT_EQ(cstr_at(rec, 4, 64), std::string(31, 'a'));
    // Both switches still have their default of 1: the command changes the name inside the stored
    // record and does not build a new one.
    EXPECT_EQ(le32(rec, 68), 1); // the rest is kept
    EXPECT_EQ(le32(rec, 72), 1);
    // A channel outside 0..63 never lands on another channel's record.
    for (const char *body : {"{\"camId\":64,\"camName\":\"x\"}", "{\"camId\":-1,\"camName\":\"x\"}",
                             "{\"camName\":\"x\"}", "{\"camId\":0}", "nope"})
        EXPECT_EQ(post_json("/6002", body).body, "CGI ERROR") << body;
    // Channel 0 is where a missing camId would land if it were read as zero, and where a body
    // without a name would blank the stored one.
    EXPECT_EQ(cstr_at(stored(*root, "osd", 0), 4, 64), "CAM1");
    // The list was not cleared after the accepted rename, so this covers it too: unlike a full
    // write, a name change tells the daemon nothing.
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(OsdTest, camera_overlay_read)
{
    std::vector<uint8_t> rec(848, 0);
    put32(rec, 0, 2);
    // Offsets of the integers after the leading one. Each gets 10 plus its index, so a value in
    // the answer points to its offset: 14 is index 4, offset 276, and 20 is index 10, offset 556.
    // The values at 280, 560 and 844 have no key in the answer.
    const size_t ints[] = {4, 264, 268, 272, 276, 280, 284, 544, 548, 552, 556, 560, 844};
    for (size_t i = 0; i < sizeof ints / sizeof ints[0]; ++i)
        put32(rec, ints[i], 10 + static_cast<int32_t>(i));
    // Fills the 256-byte text up to the integer at 264. The reader has to stop at the field's end,
    // hence exactly 256 letters are expected below.
    std::fill(rec.begin() + 8, rec.begin() + 264, 'm'); // unterminated
    const char sub[] = "sub text";
    // The copy leaves out the literal's terminating zero. The zeros already in the record end this
    // text.
    std::copy(sub, sub + sizeof sub - 1, rec.begin() + 288);
    daemon->answer(3211, rec);
    Json a = parse(post_json("/6997", "{\"id\":2}").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"enable_text", "text_name", "textpos", "enable_date",
                                                          "datepos", "dateformat", "enable_text_sub", "text_name_sub",
                                                          "textpos_sub", "enable_date_sub", "datepos_sub",
                                                          "dateformat_sub", "disconnect"}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "enable_text")), 10);
    EXPECT_EQ(std::string(json_object_get_string(member(a.get(), "text_name"))), std::string(256, 'm'));
    EXPECT_EQ(json_object_get_int(member(a.get(), "dateformat")), 14);
    EXPECT_EQ(json_object_get_int(member(a.get(), "enable_text_sub")), 16);
    EXPECT_STREQ(json_object_get_string(member(a.get(), "text_name_sub")), "sub text");
    EXPECT_EQ(json_object_get_int(member(a.get(), "dateformat_sub")), 20);
    // Mind the sense of this key: 1 comes with a full answer, and 0 is sent when the camera's
    // record starts with -1.
    EXPECT_EQ(json_object_get_int(member(a.get(), "disconnect")), 1);
    std::vector<DaemonMessage> m = daemon->messages();
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{3211});
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{2, 0, 0, 0}));

    // A leading -1 turns the answer into the single disconnect key, even though the other fields
    // are still filled.
    put32(rec, 0, -1);
    daemon->answer(3211, rec);
    EXPECT_EQ(post_json("/6997", "{\"id\":2}").body, "{ \"disconnect\": 0 }");
    // One byte less than the record is refused as a whole and not read in part.
    daemon->answer(3211, std::vector<uint8_t>(847, 0));
    EXPECT_EQ(post_json("/6997", "{\"id\":2}").body, "CGI ERROR");
    daemon->silence(3211);
    EXPECT_EQ(post_json("/6997", "{\"id\":2}").body, "CGI ERROR");
    // Drops the requests made so far, so the empty list at the end proves that the bad bodies were
    // turned down before the camera was asked.
    daemon->clear();
    for (const char *body : {"{\"id\":64}", "{}", "nope"})
        EXPECT_EQ(post_json("/6997", body).body, "CGI ERROR") << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(OsdTest, camera_overlay_write)
{
    // The positions, formats and sizes differ from each other, so two swapped fields would show in
    // the payload. The 300-character text is longer than its 256-byte field.
    const std::string full = "{\"ch\":5,\"enable_text\":1,\"text_name\":\"" + std::string(300, 't') +
                             "\",\"textpos\":2,\"enable_date\":1,\"datepos\":3,\"dateformat\":4,\"fontSize\":5,"
                             "\"enable_text_sub\":1,\"text_name_sub\":\"s\",\"textpos_sub\":6,\"enable_date_sub\":1,"
                             "\"datepos_sub\":7,\"dateformat_sub\":8,\"fontSizeSub\":9,\"type\":11}";
    struct Case {
        int32_t status;
        const char *answer;
    };
    // The camera's status picks the answer: 0 is OK, -1 is NO_SUPPORT, and 3 shows a nonzero
    // status other than -1.
    for (const Case &c : {Case{0, "OK"}, Case{-1, "NO_SUPPORT"}, Case{3, "ERROR"}}) {
        daemon->clear();
        daemon->answer_status(3210, c.status);
        EXPECT_EQ(post_json("/6996", full).body, c.answer);
    }
    // The loop clears the list on each round, so this is the message of the last case. The body
    // was the same in all of them.
    std::vector<uint8_t> p = daemon->messages().at(0).payload;
    ASSERT_EQ(p.size(), 848u);
    EXPECT_EQ(le32(p, 0), 5);
    EXPECT_EQ(le32(p, 4), 1);
    // A written text keeps room for its terminating zero, so 255 characters go out, while the read
    // above accepts 256 without one.
    EXPECT_EQ(cstr_at(p, 8, 256), std::string(255, 't'));
    EXPECT_EQ(le32(p, 264), 2);
    EXPECT_EQ(le32(p, 268), 1);
    EXPECT_EQ(le32(p, 272), 3);
    EXPECT_EQ(le32(p, 276), 4);
    EXPECT_EQ(le32(p, 280), 5);
    EXPECT_EQ(le32(p, 284), 1);
    EXPECT_EQ(cstr_at(p, 288, 256), "s");
    EXPECT_EQ(le32(p, 544), 6);
    EXPECT_EQ(le32(p, 548), 1);
    EXPECT_EQ(le32(p, 552), 7);
    EXPECT_EQ(le32(p, 556), 8);
    EXPECT_EQ(le32(p, 560), 9);
    // The gap between the sub stream's font size and the type stays zero. The end offset is
    // exclusive, as 844 itself holds 11.
    EXPECT_TRUE(all_zero(p, 564, 844));
    EXPECT_EQ(le32(p, 844), 11);

    // Only the required keys: the sub stream and type are zero.
    daemon->clear();
    daemon->answer_status(3210, 0);
    EXPECT_EQ(post_json("/6996", "{\"ch\":1,\"enable_text\":1,\"text_name\":\"a\",\"textpos\":0,\"enable_date\":0,"
                                 "\"datepos\":0,\"dateformat\":0,\"fontSize\":2}").body,
              "OK");
    std::vector<uint8_t> q = daemon->messages().at(0).payload;
    // Offset 284 is the sub stream's first field, and the range runs to the end of the record,
    // type included.
    EXPECT_TRUE(all_zero(q, 284, 848));

    // A missing required key: nothing sent or answered.
    daemon->clear();
    for (const char *key : {"\"fontSize\":5,", "\"ch\":5,", "\"text_name\":\""}) {
        std::string body = full;
        size_t at = body.find(key);
        ASSERT_NE(at, std::string::npos);
        // Renames the key and keeps the JSON valid: the new text is a quote and an x, then the key
        // without its first quote, so "fontSize" becomes "xfontSize".
        body.replace(at, strlen(key), std::string("\"x") + (key + 1));
        EXPECT_EQ(post_json("/6996", body).body, "") << key;
    }
    EXPECT_EQ(post_json("/6996", "nope").body, "");
    EXPECT_TRUE(daemon->messages().empty());
    // Silence and an answer too short to hold a status both give CGI ERROR, unlike a bad request,
    // which gets an empty body.
    daemon->silence(3210);
    EXPECT_EQ(post_json("/6996", full).body, "CGI ERROR");
    daemon->answer(3210, {});
    EXPECT_EQ(post_json("/6996", full).body, "CGI ERROR");
}

TEST_F(OsdTest, against_the_simulated_camera)
{
    // The fake daemon has to go before the simulated one takes its place. The pointer is empty
    // from here on, so this test can look at answers but not at messages.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    Json a = parse(post_json("/6997", "{\"id\":1}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "disconnect")), 1);
    EXPECT_STREQ(json_object_get_string(member(a.get(), "text_name")), "CH2");
    EXPECT_EQ(post_json("/6996", "{\"ch\":1,\"enable_text\":1,\"text_name\":\"Lobby\",\"textpos\":2,\"enable_date\":0,"
                                 "\"datepos\":1,\"dateformat\":2,\"fontSize\":3}").body,
              "OK");
    // A second read shows that the simulated camera kept the write, so both directions agree on
    // where the fields lie.
    Json b = parse(post_json("/6997", "{\"id\":1}").body);
    EXPECT_STREQ(json_object_get_string(member(b.get(), "text_name")), "Lobby");
    EXPECT_EQ(json_object_get_int(member(b.get(), "textpos")), 2);
    // Channel 30 has no reachable camera in the simulation. A read reports that as disconnect 0,
    // while a write fails with ERROR.
    EXPECT_EQ(post_json("/6997", "{\"id\":30}").body, "{ \"disconnect\": 0 }");
    EXPECT_EQ(post_json("/6996", "{\"ch\":30,\"enable_text\":1,\"text_name\":\"a\",\"textpos\":0,\"enable_date\":0,"
                                 "\"datepos\":0,\"dateformat\":0,\"fontSize\":2}").body,
              "ERROR");
    EXPECT_EQ(post_json("/6001", osd_body()).body, "OK");
}
