// Fisheye cameras through the real CGI: lens modes of a channel, probe and set-up by address,
// payload bytes, answers and their absence.
#include <cstring>
#include <string>
#include <vector>

#include "core/records/analytics.h"
#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// JSON-flavoured error, returned by 6131, 6196 and 6197 when the daemon stays silent. Its key is
// unquoted, so the tests compare it as text instead of parsing it.
const char kJsonError[] = "{status:\"CGI ERROR\"}";

class FisheyeTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
    // The empty check matters because back() on an empty list is undefined; with no message the
    // comparison simply fails.
    std::vector<uint8_t> last() { return daemon->messages().empty() ? std::vector<uint8_t>{} : daemon->messages().back().payload; }
};

// Packs each value as four little-endian bytes, as the daemon payloads carry them: 258 becomes 02
// 01 00 00. The cast to unsigned makes -1 come out as ff ff ff ff.
std::vector<uint8_t> ints(std::initializer_list<int32_t> v)
{
    std::vector<uint8_t> out;
    for (int32_t x : v)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
    return out;
}

} // namespace

TEST_F(FisheyeTest, lens_modes_read_and_write)
{
    // The daemon puts its result last, while the CGI answer shows it right after the channel.
    daemon->answer(3232, ints({7, 1, 2, 3, 0}));
    EXPECT_EQ(post_json("/6130", "{\"id\":7}").body,
              "{ \"chnid\": 7, \"result\": 0, \"fishmount\": 1, \"fishdisplay\": 2, \"fishcorrect\": 3 }");
    EXPECT_EQ(last(), ints({7}));
    daemon->silence(3232);
    EXPECT_EQ(post_json("/6130", "{\"id\":7}").body, "CGI ERROR");
    daemon->clear();
    // Channels run from 0 to 63. A bad or missing one ends the request with no output at all,
    // before the daemon is contacted.
    for (const char *body : {"{\"id\":64}", "{\"id\":-1}", "{}", "nope"})
        EXPECT_EQ(post_json("/6130", body).raw, "") << body;
    EXPECT_TRUE(daemon->messages().empty());

    daemon->answer_status(3231, 0);
    EXPECT_EQ(post_json("/6131", "{\"chnid\":2,\"fishcorrect\":3,\"fishmount\":1,\"fishdisplay\":4}").body, "OK");
    // The payload order is fixed as channel, mount, display, correction and a zero, whatever the
    // order of the JSON keys.
    EXPECT_EQ(last(), ints({2, 1, 4, 3, 0}));
    daemon->answer_status(3231, 5);
    EXPECT_EQ(post_json("/6131", "{\"chnid\":2}").body, "FAILED");
    daemon->silence(3231);
    EXPECT_EQ(post_json("/6131", "{\"chnid\":2}").body, kJsonError);
    EXPECT_EQ(post_json("/6131", "nope").raw, "");
}

TEST_F(FisheyeTest, probe_and_set_up_by_address)
{
    // Only a support value of 1 is shown as 1; 2 and -1 both turn into 0.
    struct Case {
        int32_t support;
        int32_t shown;
    } cases[] = {{1, 1}, {2, 0}, {-1, 0}, {0, 0}};
    // The 80-character name overflows its 64-byte field and must arrive as 63 characters plus
    // terminator. The percent sign in the password must pass through literally.
    std::string addr = "\"ddns\":\"" + std::string(80, 'd') + "\",\"ipaddr\":\"127.0.0.2\",\"username\":\"admin\","
                        "\"password\":\"p%w\",\"port\":8000";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.support);
        daemon->clear();
        daemon->answer(3373, ints({c.support, 1, 2, 3, 4}));
        EXPECT_EQ(post_json("/6196", "{" + addr + "}").body,
                  "{ \"support\": " + std::to_string(c.shown) +
                      ", \"transfer\": 1, \"install\": 2, \"display\": 3, \"streamCnt\": 4 }");
        std::vector<uint8_t> p = last();
        // Four 64-byte texts and the port make 4 * 64 + 4 = 260 bytes; set-up appends three
        // integers for 272.
        ASSERT_EQ(p.size(), 260u);
        EXPECT_EQ(cstr_at(p, 0, 64), std::string(63, 'd'));
        EXPECT_EQ(cstr_at(p, 64, 64), "127.0.0.2");
        EXPECT_EQ(cstr_at(p, 128, 64), "admin");
        EXPECT_EQ(cstr_at(p, 192, 64), "p%w");
        EXPECT_EQ(le32(p, 256), 8000);
    }
    daemon->answer_status(3374, 3);
    EXPECT_EQ(post_json("/6197", "{" + addr + ",\"transfer\":1,\"install\":2,\"display\":3}").body, "{ \"res\": 3 }");
    std::vector<uint8_t> p = last();
    ASSERT_EQ(p.size(), 272u);
    EXPECT_EQ(le32(p, 256), 8000);
    EXPECT_EQ(le32(p, 260), 1);
    EXPECT_EQ(le32(p, 264), 2);
    EXPECT_EQ(le32(p, 268), 3);
    daemon->silence(3373);
    daemon->silence(3374);
    EXPECT_EQ(post_json("/6196", "{}").body, kJsonError);
    EXPECT_EQ(post_json("/6197", "{}").body, kJsonError);
    EXPECT_EQ(post_json("/6196", "nope").raw, "");
    EXPECT_EQ(post_json("/6197", "nope").raw, "");
}

TEST_F(FisheyeTest, against_the_simulated_camera)
{
    // The scripted daemon is released first so that the simulator answers in its place.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    EXPECT_EQ(post_json("/6131", "{\"chnid\":1,\"fishmount\":2,\"fishdisplay\":3,\"fishcorrect\":1}").body, "OK");
    EXPECT_EQ(post_json("/6130", "{\"id\":1}").body,
              "{ \"chnid\": 1, \"result\": 0, \"fishmount\": 2, \"fishdisplay\": 3, \"fishcorrect\": 1 }");
    Json a = parse(post_json("/6196", "{\"ipaddr\":\"127.0.0.2\",\"port\":80}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "support")), 1);
    // The negative result of port 0 is passed through in res, not turned into an error text.
    EXPECT_EQ(post_json("/6197", "{\"ipaddr\":\"127.0.0.2\",\"port\":0}").body, "{ \"res\": -1 }");
}
