// PTZ linkage of events through the real CGI: single entries of any event kind, and the PTZ
// schedules of video loss and alarm inputs with their copy to other sources.
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Fixture for PTZ actions, which are kept in stored tables: edits of single entries send nothing
// to the daemon, while saving a schedule sends one message. The log is emptied first so that both
// can be checked exactly.
class EventPtzTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }

    // Returns the ptzInfo array as text, so one comparison covers the entries, their order and
    // their keys. The header check is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    std::string list(int kind, int chn)
    {
        CgiResponse res = post_json("/6161", "{\"type\":" + std::to_string(kind) + ",\"chn_id\":" + std::to_string(chn) + "}");
        EXPECT_TRUE(res.has_header("Content-type: application/json"));
        return str(member(parse(res.body).get(), "ptzInfo"));
    }
};

// Sends preset 11, patrol 12 and pattern 13 whatever the action is, so a test can see which of
// them is kept. extra is placed just before the closing brace and has to start with its own comma.
std::string entry(int kind, int chn, int ptz, int action, const std::string &extra = "")
{
    return "{\"type\":" + std::to_string(kind) + ",\"chn_id\":" + std::to_string(chn) +
           ",\"acto_ptz_channel\":" + std::to_string(ptz) + ",\"acto_ptz_type\":" + std::to_string(action) +
           ",\"acto_ptz_preset\":11,\"acto_ptz_patrol\":12,\"acto_ptz_pattern\":13" + extra + "}";
}

} // namespace

// Action 1 keeps the preset, 2 the patrol, 3 the pattern and 4 none of them; the others are stored
// as 0. Every case posts to the same PTZ channel, so each one must also clear what the previous
// one left.
TEST_F(EventPtzTest, an_entry_keeps_only_the_value_its_action_names)
{
    struct Case {
        int action;
        int preset, patrol, pattern;
    } cases[] = {{1, 11, 0, 0}, {2, 0, 12, 0}, {3, 0, 0, 13}, {4, 0, 0, 0}};
    for (int kind : {2, 20}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(c.action));
            ASSERT_EQ(post_json("/6160", entry(kind, 3, 6, c.action)).body, "OK");
            // Kind 20 has a table of its own, stored by channel only, while kind 2 is stored under
            // both kind and channel. The layout is the same: 64 entries of 28 bytes make 1792.
            std::vector<uint8_t> t = kind == 20 ? stored(*root, "peoplecnt_ptz_params", 3) : stored(*root, "ptz_params", kind, 3);
            ASSERT_EQ(t.size(), 1792u);
            EXPECT_EQ(le32(t, 0), 3);
            EXPECT_EQ(le32(t, 4), 6);
            EXPECT_EQ(le32(t, 8), 0);
            EXPECT_EQ(le32(t, 12), c.action);
            EXPECT_EQ(le32(t, 16), c.preset);
            EXPECT_EQ(le32(t, 20), c.patrol);
            EXPECT_EQ(le32(t, 24), c.pattern);
            EXPECT_EQ(le32(t, 28 + 4), 0) << "the same PTZ channel replaces its entry";
            // The list has no key for the pattern, so action 3 shows zeros here although 13 is
            // stored.
            EXPECT_EQ(list(kind, 3), "[{\"acto_ptz_channel\":6,\"acto_ptz_type\":" + std::to_string(c.action) +
                                         ",\"acto_ptz_preset\":" + std::to_string(c.preset) +
                                         ",\"acto_ptz_patrol\":" + std::to_string(c.patrol) + "}]");
        }
    }
    EXPECT_TRUE(daemon->messages().empty());
}

// Starts with PTZ channels 3 to 6 and follows the list through an update, a single delete and a
// delete of several. The PTZ channel is what identifies an entry.
TEST_F(EventPtzTest, entries_are_added_updated_and_deleted_by_ptz_channel)
{
    for (int ptz : {3, 4, 5, 6})
        ASSERT_EQ(post_json("/6160", entry(1, 2, ptz, 1)).body, "OK");
    ASSERT_EQ(post_json("/6160", entry(1, 2, 0, 1)).body, "OK");
    EXPECT_EQ(list(1, 2).find("\"acto_ptz_channel\":0"), std::string::npos) << "channel 0 entries are never listed";

    // old_chn_id is the PTZ channel to replace, not the event's channel. Entry 4 becomes 9 and
    // keeps its place, so the list reads 9, 5, 6 once 3 is deleted.
    ASSERT_EQ(post_json("/6163", entry(1, 2, 9, 2, ",\"old_chn_id\":4")).body, "OK");
    ASSERT_EQ(post_json("/6162", "{\"type\":1,\"chn_id\":2,\"acto_ptz_channel\":3}").body, "OK");
    EXPECT_EQ(list(1, 2), "[{\"acto_ptz_channel\":9,\"acto_ptz_type\":2,\"acto_ptz_preset\":0,\"acto_ptz_patrol\":12},"
                          "{\"acto_ptz_channel\":5,\"acto_ptz_type\":1,\"acto_ptz_preset\":11,\"acto_ptz_patrol\":0},"
                          "{\"acto_ptz_channel\":6,\"acto_ptz_type\":1,\"acto_ptz_preset\":11,\"acto_ptz_patrol\":0}]");

    // The text "x" and the number 70 match no entry and must not stop the rest: 9 and 6 are still
    // removed, which leaves 5.
    ASSERT_EQ(post_json("/6164", "{\"type\":1,\"chn_id\":2,\"ptzChannel\":[\"x\",9,70,6]}").body, "OK");
    EXPECT_EQ(list(1, 2), "[{\"acto_ptz_channel\":5,\"acto_ptz_type\":1,\"acto_ptz_preset\":11,\"acto_ptz_patrol\":0}]");
    EXPECT_EQ(list(1, 3), "[]");
}

TEST_F(EventPtzTest, a_full_table_refuses_another_entry)
{
    std::string actions = "[";
    for (int i = 1; i <= 64; ++i)
        actions += (i > 1 ? ",{\"acto_ptz_channel\":" : "{\"acto_ptz_channel\":") + std::to_string(i) +
                   ",\"acto_ptz_type\":1,\"acto_ptz_preset\":1}";
    actions += "]";
    ASSERT_EQ(post_json("/6112", "{\"chnid\":4,\"copyCnt\":0,\"dialog\":{\"chnid\":4,\"ptzChnId\":4,\"ptzType\":1,"
                                 "\"ptzParams\":" +
                                     actions + "}}")
                  .body,
              "OK");
    EXPECT_EQ(post_json("/6160", entry(1, 4, 65, 1)).body, "CGI ERROR");
    EXPECT_EQ(post_json("/6160", entry(1, 4, 64, 2)).body, "OK"); // an existing one is still replaced
}

// Channels of -1, 64 and none at all are refused on every path for single entries, and unreadable
// JSON leaves the response empty. The empty log at the end shows that nothing was announced for a
// refused request.
TEST_F(EventPtzTest, bad_channels_get_the_plain_error)
{
    for (const char *path : {"/6160", "/6161", "/6162", "/6163", "/6164"}) {
        for (const char *body : {"{\"type\":1,\"chn_id\":-1,\"acto_ptz_channel\":1}",
                                 "{\"type\":1,\"chn_id\":64,\"acto_ptz_channel\":1}", "{\"type\":1}"})
            EXPECT_EQ(post_json(path, body).body, "CGI ERROR") << path << body;
        EXPECT_EQ(post_json(path, "nope").raw, "") << path;
    }
    // Here the event's channel is valid and only the PTZ channel is wrong.
    EXPECT_EQ(post_json("/6162", "{\"type\":1,\"chn_id\":1,\"acto_ptz_channel\":-1}").body, "CGI ERROR");
    for (const char *path : {"/6165", "/6167"})
        EXPECT_EQ(post_json(path, "{\"camId\":-1,\"cnt\":1,\"chnid\":[1]}").body, "CGI ERROR") << path;
    for (const char *path : {"/6166", "/6168"})
        EXPECT_EQ(get(path, "x").body, "CGI ERROR") << path;
    EXPECT_TRUE(daemon->messages().empty());
}

// Saving the schedule of channel 4 for channels 4 and 5 also copies the PTZ entries of channel 4
// to channel 5. The entry has to be stored first, or there would be nothing to copy.
TEST_F(EventPtzTest, video_loss_ptz_schedule_copies_the_actions_to_the_other_channels)
{
    ASSERT_EQ(post_json("/6160", entry(2, 4, 7, 1)).body, "OK");
    ASSERT_EQ(post_json("/6165", "{\"camId\":4,\"cnt\":2,\"chnid\":[4,5],\"schedule\":" + sched_in(5) + "}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1414});
    // The mask holds every channel in the list, the source included: 16 + 32 = 48.
    EXPECT_EQ(le64(m[0].payload, 0), (1ULL << 4) | (1ULL << 5));

    std::vector<uint8_t> t = stored(*root, "ptz_params", 2, 5);
    ASSERT_EQ(t.size(), 1792u);
    // The copied entry carries its new channel 5, while PTZ channel 7 and preset 11 stay as they
    // were on channel 4.
    EXPECT_EQ(le32(t, 0), 5);
    EXPECT_EQ(le32(t, 4), 7);
    EXPECT_EQ(le32(t, 16), 11);
    for (const char *chn : {"4", "5"})
        expect_sched_out(parse(get("/6166", chn).body).get(), 5);
    // Channel 6 was not in the list, so it still reads as an empty schedule.
    expect_sched_out(parse(get("/6166", "6").body).get(), 0, 0);
}

// cnt decides how much of chnid is used. With 0 the two listed sources are ignored and nothing is
// stored even for camId 1, yet message 1415 still goes out with an empty mask.
TEST_F(EventPtzTest, alarm_input_ptz_schedule_with_no_channel_copies_nothing)
{
    ASSERT_EQ(post_json("/6167", "{\"camId\":1,\"cnt\":0,\"chnid\":[1,2],\"schedule\":" + sched_in(2) + "}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1415});
    EXPECT_EQ(le64(m[0].payload, 0), 0u);
    EXPECT_TRUE(stored(*root, "alarmin_ptz_sche", 1).empty());

    // Without a schedule the listed sources get the empty one.
    ASSERT_EQ(post_json("/6167", "{\"camId\":1,\"cnt\":1,\"chnid\":[3],\"schedule\":" + sched_in(2) + "}").body, "OK");
    // Source 3 gets the schedule because it is listed, although camId is 1. This also puts
    // something there for the next request to clear.
    expect_sched_out(parse(get("/6168", "3").body).get(), 2);
    ASSERT_EQ(post_json("/6167", "{\"camId\":1,\"cnt\":1,\"chnid\":[3]}").body, "OK");
    expect_sched_out(parse(get("/6168", "3").body).get(), 0, 0);
}
