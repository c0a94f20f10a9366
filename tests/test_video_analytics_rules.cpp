// Analytics rules through the real CGI: the rule records sent to the camera byte for byte, the
// region blocks and their polygons, the action dialog applied and copied before the rule is sent,
// the camera's answers (OK, FAILED, none, short) and the reads answered as JSON; and the whole
// round trip against the simulated analytics camera.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/records/analytics.h"
#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Failed reads, and a few writes such as /6154 and /6171 when no answer comes, give this body,
// while the rule writes answer plain CGI ERROR. Its key is unquoted, so the tests compare it as
// text instead of parsing it.
const char kJsonError[] = "{status:\"CGI ERROR\"}";

// Fixture for tests that script the daemon by message code, post to a path and then check both the
// body returned and the payload the daemon received. An answer has to be set before the post that
// needs it.
class AnalyticsRulesTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        // The log starts empty, so a test that compares the whole list of codes sees only what its
        // own requests sent.
        daemon->clear();
    }
    // The last message of a code, or an empty payload.
    std::vector<uint8_t> sent(int32_t code)
    {
        std::vector<uint8_t> p;
        for (const DaemonMessage &m : daemon->messages())
            if (m.code == code)
                p = m.payload;
        return p;
    }
};

// Builds a JSON array of n polygons whose texts name their origin: polygons(2, "b0") holds
// b0x0/b0y0 and b0x1/b0y1. A text found in the wrong block or slot therefore shows where it came
// from. With n = 0 the result is "[]".
std::string polygons(int n, const std::string &tag)
{
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + "{\"polygonX\":\"" + tag + "x" + std::to_string(i) + "\",\"polygonY\":\"" + tag +
             "y" + std::to_string(i) + "\"}";
    return s + "]";
}

} // namespace

// Every writer gets every key a rule record knows; each stores exactly the keys of its own rule
// and leaves the other fields 0.
TEST_F(AnalyticsRulesTest, rule_writes_send_their_keys_in_the_rule_record)
{
    const std::string keys = "\"chnid\":2,\"enable\":1,\"sensitivity\":7,\"time\":12,\"size\":13,\"tracks\":14,"
                             "\"ignore_time\":11,\"objtype\":3,\"regionType\":1,\"regionScene\":4,\"region\":\"r\","
                             "\"polygonX\":\"px\",\"polygonY\":\"py\",\"copyChn\":\"01\"";
    struct Field {
        const char *key;
        size_t offset;
        int32_t value; // 0: a text, checked as the key's text
        const char *text;
    };
    const Field fields[] = {
        {"chnid", 0, 2, nullptr},         {"enable", 4, 1, nullptr},        {"sensitivity", 24, 7, nullptr},
        {"time", 28, 12, nullptr},        {"size", 32, 13, nullptr},        {"tracks", 36, 14, nullptr},
        {"region", 40, 0, "r"},           {"ignore_time", 340, 11, nullptr}, {"objtype", 344, 3, nullptr},
        {"polygonX", 348, 0, "px"},       {"polygonY", 412, 0, "py"},       {"copyChn", 476, 0, "01"},
        {"regionType", 564, 1, nullptr},  {"regionScene", 568, 4, nullptr},
    };
    const std::vector<std::string> region = {"chnid",    "enable",   "sensitivity", "objtype",    "region",
                                             "polygonX", "polygonY", "regionType",  "regionScene", "copyChn"};
    auto with = [&region](std::vector<std::string> extra) {
        extra.insert(extra.end(), region.begin(), region.end());
        return extra;
    };
    struct Case {
        const char *path;
        int type;
        int32_t code;
        std::vector<std::string> stored;
    } cases[] = {
        {"/6133", 0, 3244, region},
        {"/6133", 1, 3245, region},
        {"/6135", 2, 3246, with({"ignore_time"})},
        {"/6137", 3, 3247, {"chnid", "enable", "sensitivity", "copyChn"}},
        {"/6141", 5, 3249, with({"time", "size"})},
        {"/6143", 6, 3250, {"chnid", "enable", "tracks", "copyChn"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " type " + std::to_string(c.type));
        daemon->clear();
        daemon->answer_status(c.code, 0);
        EXPECT_EQ(post_json(c.path, "{" + keys + ",\"type\":" + std::to_string(c.type) + "}").body, "OK");
        std::vector<uint8_t> p = sent(c.code);
        ASSERT_EQ(p.size(), 4480u);
        for (const Field &f : fields) {
            bool kept = std::find(c.stored.begin(), c.stored.end(), f.key) != c.stored.end();
            if (f.text)
                EXPECT_EQ(cstr_at(p, f.offset, 64), kept ? f.text : "") << f.key;
            else
                EXPECT_EQ(le32(p, f.offset), kept ? f.value : 0) << f.key;
        }
        EXPECT_TRUE(all_zero(p, 8, 24));
        EXPECT_TRUE(all_zero(p, 572, 4480));
    }
}

// Each overlong text loses its tail and keeps room for the terminator: 400 characters in a field
// of 300 leave 299, 80 in 64 leave 63, and 70 in 65 leave 64. The fields touch, for example region
// ends at 340 where ignore_time begins, so a longer copy would damage its neighbour.
TEST_F(AnalyticsRulesTest, texts_are_cut_to_their_fields)
{
    daemon->answer_status(3246, 0);
    std::string body = "{\"chnid\":1,\"region\":\"" + std::string(400, 'r') + "\",\"polygonX\":\"" + std::string(80, 'x') +
                       "\",\"polygonY\":\"1,2\",\"copyChn\":\"" + std::string(70, '0') + "\"}";
    EXPECT_EQ(post_json("/6135", body).body, "OK");
    std::vector<uint8_t> p = sent(3246);
    ASSERT_EQ(p.size(), 4480u);
    EXPECT_EQ(cstr_at(p, 40, 300), std::string(299, 'r'));
    EXPECT_EQ(cstr_at(p, 348, 64), std::string(63, 'x'));
    // A text that fits arrives whole, directly behind the polygonX field that was filled to its
    // limit.
    EXPECT_EQ(cstr_at(p, 412, 64), "1,2");
    EXPECT_EQ(cstr_at(p, 476, 65), std::string(64, '0'));
}

// Sends more than the record is checked for, five blocks of six polygons, and varies only
// regionType. Type 0 must leave the blocks empty although regionInfo is present, type 1 keeps the
// first polygon of each block, and types 2 and 3 keep five.
TEST_F(AnalyticsRulesTest, region_blocks_take_one_polygon_below_type_two_and_five_from_it)
{
    struct Case {
        int region_type;
        size_t polygons_kept;
    } cases[] = {{0, 0}, {1, 1}, {2, 5}, {3, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.region_type);
        daemon->clear();
        daemon->answer_status(3244, 0);
        std::string info = "[";
        // The values depend on the block number, so block 2 carries objType 4 and time 22. Block 1
        // leaves time out, to show that a missing key becomes 0.
        for (int b = 0; b < 5; ++b)
            info += std::string(b ? "," : "") + "{\"enable\":1,\"objType\":" + std::to_string(b + 2) +
                    (b == 1 ? "" : ",\"time\":" + std::to_string(b + 20)) + ",\"region\":" +
                    polygons(6, "b" + std::to_string(b)) + "}";
        info += "]";
        std::string body = "{\"chnid\":1,\"type\":0,\"regionType\":" + std::to_string(c.region_type) +
                           ",\"regionScene\":4,\"regionInfo\":" + info + "}";
        ASSERT_EQ(post_json("/6133", body).body, "OK");
        std::vector<uint8_t> p = sent(3244);
        // The fifth block must not make the record longer: four blocks of 976 bytes from 572 end
        // at 4476, and the size stays 4480.
        ASSERT_EQ(p.size(), 4480u);
        EXPECT_EQ(le32(p, 564), c.region_type);
        EXPECT_EQ(le32(p, 568), 4);
        for (size_t b = 0; b < 4; ++b) {
            // Block 2, for example, starts at 572 + 1952 = 2524, so its objType is read at 2536.
            size_t base = 572 + 976 * b;
            bool filled = c.region_type != 0;
            EXPECT_EQ(le32(p, base), filled ? 1 : 0);
            EXPECT_EQ(le32(p, base + 8), filled && b != 1 ? static_cast<int32_t>(b) + 20 : 0);
            EXPECT_EQ(le32(p, base + 12), filled ? static_cast<int32_t>(b) + 2 : 0);
            for (size_t i = 0; i < 5; ++i) {
                // Polygons start 80 bytes into the block and lie 192 apart, with the X text first
                // and the Y text 64 bytes later. Polygon 3 of block 1 is at 1548 + 80 + 576 =
                // 2204.
                size_t slot = base + 80 + 192 * i;
                std::string tag = "b" + std::to_string(b);
                bool kept = i < c.polygons_kept;
                EXPECT_EQ(cstr_at(p, slot, 64), kept ? tag + "x" + std::to_string(i) : "") << b << "/" << i;
                EXPECT_EQ(cstr_at(p, slot + 64, 64), kept ? tag + "y" + std::to_string(i) : "") << b << "/" << i;
                // The last slot is shorter. It starts at 80 + 768 = 848 and its two texts end at
                // 976, the end of the block, so the 64 bytes after them already belong to the next
                // block.
                if (i < 4) {
                    EXPECT_TRUE(all_zero(p, slot + 128, slot + 192));
                }
            }
        }
    }
}

// The dialog is saved and announced with code 1412 before the rule goes out as 3247, so status 1
// from the camera makes the reply FAILED but does not undo the saved dialog.
TEST_F(AnalyticsRulesTest, dialog_is_applied_and_copied_before_the_rule_even_when_the_camera_refuses)
{
    daemon->answer_status(3247, 1);
    std::string body = "{\"chnid\":4,\"type\":3,\"enable\":1,\"copyChn\":\"0000011\",\"dialog\":{\"chnid\":4,"
                       "\"triAlarms\":9,\"interval\":15,\"http_notification_interval\":16,\"triChannels\":\"101\","
                       "\"enable\":1,\"audible\":" + sched_in(3) + "}}";
    EXPECT_EQ(post_json("/6137", body).body, "FAILED");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1412, 3247}));
    // In copyChn the position of each 1 is a channel number, so "0000011" names 5 and 6. Together
    // with the dialog's own channel 4 the mask is 16 + 32 + 64 = 112.
    EXPECT_EQ(le64(m[0].payload, 0), (1ULL << 4) | (1ULL << 5) | (1ULL << 6));
    EXPECT_EQ(cstr_at(m[1].payload, 476, 65), "0000011");
    for (int chn : {4, 5, 6}) {
        SCOPED_TRACE(chn);
        std::vector<uint8_t> rec = stored(*root, "smart_event", chn, 3);
        ASSERT_EQ(rec.size(), 328u);
        // Each copy carries the number of the channel it is stored for, not that of channel 4.
        EXPECT_EQ(le32(rec, 0), chn);
        EXPECT_EQ(le32(rec, 4), 0); // the dialog does not carry the event's enable
        // triChannels "101" has ones at positions 0 and 2, which gives 1 + 4 = 5.
        EXPECT_EQ(le32(rec, 8), 5);
        EXPECT_EQ(le32(rec, 80), 9);
        EXPECT_EQ(le32(rec, 84), 15);
        EXPECT_EQ(le32(rec, 316), 16);
        // The audible schedule is kept in a record of its own and has to be copied along with the
        // event.
        EXPECT_EQ(stored(*root, "vca3_audible_sche", chn).size(), 26176u);
    }
    // Channel 7 lies past the seven characters of copyChn, so the copy must not reach it.
    EXPECT_TRUE(all_zero(stored(*root, "smart_event", 7, 3), 0, 328));
}

// The dialog is dropped for channel 64, for rule type 9 and for a missing channel. In each case
// 3247 must be the only message, which also shows that no 1412 was sent for the dropped dialog.
TEST_F(AnalyticsRulesTest, dialog_with_a_bad_channel_or_event_changes_nothing_but_the_rule_is_sent)
{
    for (const char *body : {"{\"chnid\":1,\"type\":3,\"dialog\":{\"chnid\":64,\"triAlarms\":9}}",
                             "{\"chnid\":1,\"type\":9,\"dialog\":{\"chnid\":1,\"triAlarms\":9}}",
                             "{\"chnid\":1,\"type\":3,\"dialog\":{\"triAlarms\":9}}"}) {
        SCOPED_TRACE(body);
        daemon->clear();
        daemon->answer_status(3247, 0);
        EXPECT_EQ(post_json("/6137", body).body, "OK");
        EXPECT_EQ(codes_of(daemon->messages()), std::vector<int32_t>{3247});
    }
    // Channel 1 is the one the rules name. Channel 0 is checked because a missing chnid read as
    // zero would have changed it.
    for (int chn : {0, 1})
        EXPECT_TRUE(all_zero(stored(*root, "smart_event", chn, 3), 0, 328));
}

// Three failures lead to the same text: no reply at all, a reply too short to hold a status, and a
// request that is not JSON. Type 0 matters for /6133, since it selects the code 3244 that is
// silenced here.
TEST_F(AnalyticsRulesTest, writes_without_an_answer_give_the_plain_error_and_bad_text_too)
{
    for (auto [path, code] : std::vector<std::pair<const char *, int32_t>>{
             {"/6133", 3244}, {"/6135", 3246}, {"/6137", 3247}, {"/6141", 3249}, {"/6143", 3250}}) {
        SCOPED_TRACE(path);
        daemon->clear();
        daemon->silence(code);
        EXPECT_EQ(post_json(path, "{\"chnid\":1,\"type\":0}").body, "CGI ERROR");
        daemon->answer(code, {}); // an answer without a status
        EXPECT_EQ(post_json(path, "{\"chnid\":1,\"type\":0}").body, "CGI ERROR");
        EXPECT_EQ(post_json(path, "nope").body, "CGI ERROR");
    }
}

// The same full record answers every read, and each path must pick out its own keys. The fields
// hold different numbers, so a value taken from the wrong field shows up.
TEST_F(AnalyticsRulesTest, reads_ask_for_the_channel_and_answer_the_rule_keys)
{
    VcaRuleRecord rec;
    // bytes_of sends the record as raw bytes, so the fields that are not set below must be zero as
    // well.
    memset(&rec, 0, sizeof rec);
    rec.chnid = 3;
    rec.enable = 1;
    rec.sensitivity = 6;
    rec.time = 7;
    rec.size = 8;
    rec.tracks = 9;
    rec.ignore_time = 10;
    rec.objtype = 11;
    memset(rec.region, 'r', sizeof rec.region); // no terminator: read with a bound
    strcpy(rec.polygon_x, "1,2");
    strcpy(rec.polygon_y, "3,4");
    struct Case {
        const char *path;
        std::string body;
        int32_t code;
        std::string want;
    } cases[] = {
        {"/6132", "{\"channel\":3,\"type\":0}", 3237, "region,enable,sensitivity,objtype,polygonX,polygonY"},
        {"/6132", "{\"channel\":3,\"type\":1}", 3238, "region,enable,sensitivity,objtype,polygonX,polygonY"},
        {"/6134", "{\"channel\":3}", 3239, "region,enable,sensitivity,ignore_time,objtype,polygonX,polygonY"},
        {"/6136", "{\"channel\":3}", 3240, "enable,sensitivity"},
        {"/6140", "{\"channel\":3}", 3242, "region,enable,time,size,objtype,polygonX,polygonY"},
        {"/6142", "{\"channel\":3}", 3243, "enable,tracks"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + c.body);
        daemon->clear();
        daemon->answer(c.code, bytes_of(rec));
        Json a = parse(post_json(c.path, c.body).body);
        // Joining the names in the order they appear makes the comparison cover their order as
        // well as which keys are present.
        std::string keys;
        for (const std::string &k : keys_of(a.get()))
            keys += (keys.empty() ? "" : ",") + k;
        EXPECT_EQ(keys, c.want);
        EXPECT_EQ(codes_of(daemon->messages()), std::vector<int32_t>{c.code});
        // The request is just the channel as four little-endian bytes. The type sent to /6132
        // changes the code but is not part of the payload.
        EXPECT_EQ(sent(c.code), (std::vector<uint8_t>{3, 0, 0, 0}));
        // Not every path returns this key, and the key list above has already settled whether it
        // should be there. The 300 characters show that reading stopped at the end of the field.
        if (json_object *r = member(a.get(), "region")) {
            EXPECT_EQ(std::string(json_object_get_string(r)), std::string(300, 'r'));
        }
        if (json_object *t = member(a.get(), "tracks")) {
            EXPECT_EQ(json_object_get_int(t), 9);
        }
        if (json_object *t = member(a.get(), "ignore_time")) {
            EXPECT_EQ(json_object_get_int(t), 10);
        }
        if (json_object *t = member(a.get(), "polygonY")) {
            EXPECT_STREQ(json_object_get_string(t), "3,4");
        }

        daemon->clear();
        // The bytes are ones rather than zeros, so fields taken from a short answer would be
        // visible. The answer has to be refused as a whole.
        daemon->answer(c.code, std::vector<uint8_t>(100, 1)); // shorter than a rule
        EXPECT_EQ(post_json(c.path, c.body).body, kJsonError);
        daemon->silence(c.code);
        EXPECT_EQ(post_json(c.path, c.body).body, kJsonError);
    }
    daemon->clear();
    // A channel of 64 or none at all is turned down before the camera is asked, as the empty log
    // at the end confirms. Text that is not JSON leaves the response empty here, unlike the rule
    // writes, which answer CGI ERROR.
    for (const char *path : {"/6132", "/6134", "/6136", "/6140", "/6142", "/6157"}) {
        EXPECT_EQ(post_json(path, "{\"channel\":64}").body, kJsonError) << path;
        EXPECT_EQ(post_json(path, "{}").body, kJsonError) << path;
        EXPECT_EQ(post_json(path, "nope").raw, "") << path;
    }
    EXPECT_TRUE(daemon->messages().empty());
}

// The support read is compared as exact text, spaces included. The counter reset sends a record of
// 20 bytes with the channel at 0, line at 12 and resetdb at 16, and the eight bytes between
// channel and line stay zero.
TEST_F(AnalyticsRulesTest, support_and_counter_reset)
{
    VcaSupport s;
    memset(&s, 0, sizeof s);
    s.support = 1;
    s.type = 2;
    daemon->answer(3257, bytes_of(s));
    EXPECT_EQ(post_json("/6157", "{\"channel\":5}").body, "{ \"support\": 1, \"type\": 2 }");
    EXPECT_EQ(sent(3257), (std::vector<uint8_t>{5, 0, 0, 0}));

    daemon->answer_status(3261, 0);
    EXPECT_EQ(post_json("/6154", "{\"channel\":5,\"line\":2,\"resetdb\":1}").body, "OK");
    std::vector<uint8_t> p = sent(3261);
    ASSERT_EQ(p.size(), 20u);
    EXPECT_EQ(le32(p, 0), 5);
    EXPECT_TRUE(all_zero(p, 4, 12));
    EXPECT_EQ(le32(p, 12), 2);
    EXPECT_EQ(le32(p, 16), 1);
    // A negative status counts as a refusal, just as the positive one does in the dialog test.
    daemon->answer_status(3261, -1);
    EXPECT_EQ(post_json("/6154", "{\"channel\":5,\"line\":2,\"resetdb\":1}").body, "FAILED");
    // A missing answer gives the JSON error on this path, although it is a write.
    daemon->silence(3261);
    EXPECT_EQ(post_json("/6154", "{\"channel\":5}").body, kJsonError);

    daemon->clear();
    EXPECT_EQ(post_json("/6154", "{\"channel\":64}").body, kJsonError);
    EXPECT_TRUE(daemon->messages().empty());
}

// Runs requests against a camera that keeps what it is sent, so a write can be checked by a later
// read. The scripted daemon is gone in these tests, so they must not use daemon or call sent().
class AnalyticsSimTest : public AnalyticsRulesTest {
protected:
    void SetUp() override
    {
        AnalyticsRulesTest::SetUp();
        daemon.reset(); // the simulated camera takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        // A fatal failure in SetUp keeps the test body from running against a camera that cannot
        // be reached.
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // The simulation was built on *root, so it is ended before the base fixture is torn down.
        sim_.reset();
        AnalyticsRulesTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

// A rule goes out through /6141 and comes back through /6140, so the write and read layouts must
// agree on time, size and region.
TEST_F(AnalyticsSimTest, rules_written_to_the_camera_read_back)
{
    EXPECT_EQ(post_json("/6141", "{\"chnid\":2,\"type\":5,\"enable\":1,\"time\":30,\"size\":4,\"region\":\"abc\"}").body,
              "OK");
    Json a = parse(post_json("/6140", "{\"channel\":2}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "time")), 30);
    EXPECT_EQ(json_object_get_int(member(a.get(), "size")), 4);
    EXPECT_STREQ(json_object_get_string(member(a.get(), "region")), "abc");
    Json t = parse(post_json("/6136", "{\"channel\":2}").body);
    // No sensitivity was written in this test, so 50 is the value the simulated camera starts
    // with.
    EXPECT_EQ(json_object_get_int(member(t.get(), "sensitivity")), 50);
    // Channel 20 is offline in the simulation: the camera refuses.
    EXPECT_EQ(post_json("/6143", "{\"chnid\":20,\"type\":6,\"enable\":1}").body, "FAILED");
    // The read that belongs to the refused write fails as well, with the JSON error in place of
    // FAILED.
    EXPECT_EQ(post_json("/6142", "{\"channel\":20}").body, kJsonError);
    EXPECT_EQ(post_json("/6157", "{\"channel\":2}").body, "{ \"support\": 1, \"type\": 1 }");
    EXPECT_EQ(post_json("/6154", "{\"channel\":2,\"line\":1}").body, "OK");
    EXPECT_EQ(post_json("/6149", "{\"chnid\":2,\"event\":5,\"enable\":1}").body, "OK");
}

// This rule has a shorter record of 4468 bytes with offsets of its own: the region text is at 36
// and the blocks start at 560, not 572. The block size and the polygon spacing are the same as in
// the other rules.
TEST_F(AnalyticsRulesTest, left_or_removed_rule_record_blocks_and_dialog)
{
    daemon->answer_status(3269, 0);
    std::string body = "{\"chnid\":3,\"sensitivity\":4,\"left_enable\":1,\"remove_enable\":1,\"min_time\":20,"
                       "\"region\":\"abc\",\"polygonX\":\"1,2\",\"polygonY\":\"3,4\",\"regionType\":2,\"regionScene\":5,"
                       "\"copyChn\":\"0001\",\"regionInfo\":[{\"leftEnable\":1,\"removeEnable\":0,\"region\":" +
                       polygons(5, "a") + "},{\"leftEnable\":0,\"removeEnable\":1,\"region\":" + polygons(1, "b") +
                       "}],\"dialog\":{\"chnid\":3,\"interval\":8}}";
    ASSERT_EQ(post_json("/6171", body).body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1412, 3269}));
    // copyChn "0001" names channel 3, which is the dialog's own channel, so the mask has the
    // single bit 1 << 3 = 8.
    EXPECT_EQ(le64(m[0].payload, 0), 0x8u);
    const std::vector<uint8_t> &p = m[1].payload;
    ASSERT_EQ(p.size(), 4468u);
    // Offset and value pairs. The last four are leftEnable and removeEnable of both blocks, set
    // the opposite way round in the second one, at 1536 and 1540, so that swapped flags or blocks
    // are noticed.
    const int32_t ints[][2] = {{0, 3}, {4, 4}, {8, 1}, {12, 1}, {16, 20}, {552, 2}, {556, 5},
                               {560, 1}, {564, 0}, {560 + 976, 0}, {564 + 976, 1}};
    for (auto [off, v] : ints)
        EXPECT_EQ(le32(p, static_cast<size_t>(off)), v) << "offset " << off;
    EXPECT_EQ(cstr_at(p, 36, 300), "abc");
    EXPECT_EQ(cstr_at(p, 336, 64), "1,2");
    EXPECT_EQ(cstr_at(p, 400, 64), "3,4");
    EXPECT_EQ(cstr_at(p, 464, 65), "0001");
    EXPECT_EQ(cstr_at(p, 560 + 80, 64), "ax0");
    // The Y text of the fifth polygon starts at 1472 and its field ends at 1536, exactly where the
    // second block begins.
    EXPECT_EQ(cstr_at(p, 560 + 80 + 4 * 192 + 64, 64), "ay4");
    EXPECT_EQ(cstr_at(p, 560 + 976 + 80, 64), "bx0");
    // Only two blocks were sent, so everything from 2512 on must be zero.
    EXPECT_TRUE(all_zero(p, 560 + 2 * 976, 4468));
    // The request carries no type. This path stores its dialog under event 8, and the 8 read at
    // offset 84 is the interval.
    EXPECT_EQ(le32(stored(*root, "smart_event", 3, 8), 84), 8);

    daemon->clear();
    daemon->silence(3269);
    EXPECT_EQ(post_json("/6171", "{\"chnid\":3}").body, kJsonError);
    EXPECT_EQ(post_json("/6171", "nope").body, "CGI ERROR");

    // The answer has the same layout as the record written above. The values are below 256, so
    // setting the lowest byte of each little-endian field is enough.
    std::vector<uint8_t> rec(4468, 0);
    rec[0] = 3;
    rec[4] = 6;
    rec[8] = 1;
    rec[16] = 9;
    memcpy(&rec[36], "zone", 4);
    daemon->answer(3268, rec);
    EXPECT_EQ(post_json("/6172", "{\"channel\":3}").body,
              "{ \"region\": \"zone\", \"left_enable\": 1, \"remove_enable\": 0, \"min_time\": 9, \"sensitivity\": 6, "
              "\"polygonX\": \"\", \"polygonY\": \"\" }");
    // One byte less than the full record is already refused.
    daemon->answer(3268, std::vector<uint8_t>(4467, 0));
    EXPECT_EQ(post_json("/6172", "{\"channel\":3}").body, kJsonError);
    EXPECT_EQ(post_json("/6172", "{\"channel\":64}").body, kJsonError);
}

// Uses only a few keys, so the simulated camera also has to accept a rule without regions, copy or
// dialog.
TEST_F(AnalyticsSimTest, left_or_removed_rule_reads_back)
{
    ASSERT_EQ(post_json("/6171", "{\"chnid\":1,\"min_time\":33,\"left_enable\":1}").body, "OK");
    Json a = parse(post_json("/6172", "{\"channel\":1}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "min_time")), 33);
    EXPECT_EQ(json_object_get_int(member(a.get(), "left_enable")), 1);
}
