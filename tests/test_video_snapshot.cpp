// Snapshots through the real CGI: schedules and settings of several channels, and starting or
// stopping snapshots, with the channel lists the daemon receives.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Fixture of the snapshot tests. Messages recorded during the base set-up are cleared, so the
// counts below start from zero.
class SnapshotTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
};

} // namespace

TEST_F(SnapshotTest, schedule_goes_to_each_listed_channel_and_the_list_to_the_daemon)
{
    // The count of 5 covers 1, 1, "x", 70 and 6. Skipped elements use up the count, so 9 is not
    // reached, and the repeated 1 stays in the list.
    ASSERT_EQ(post_json("/6175", "{\"cnt\":5,\"chnid\":[1,1,\"x\",70,6,9],\"schedule\":" + sched_in(3) + "}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1312});
    // A channel list takes 64 integers, 256 bytes, followed by the number of entries at offset
    // 256.
    ASSERT_EQ(m[0].payload.size(), 260u);
    EXPECT_EQ(list_at(m[0].payload, 0, 256), (std::vector<int32_t>{1, 1, 6}));
    for (const char *chn : {"1", "6"})
        expect_sched_out(parse(get("/6174", chn).body).get(), 3);
    expect_sched_out(parse(get("/6174", "9").body).get(), 0, 0);
    std::vector<uint8_t> rec = stored(*root, "snapshot_schedule", 6);
    ASSERT_EQ(rec.size(), 26180u);
    // The record is the 26176-byte schedule plus one more integer, which this command leaves at
    // zero.
    EXPECT_EQ(le32(rec, 26176), 0);
}

TEST_F(SnapshotTest, a_list_never_holds_more_than_a_payload_can)
{
    // 70 elements, a count beyond the array: the walk stops at the array's end and at 64 entries.
    std::string many;
    for (int i = 0; i < 70; ++i)
        many += (i ? ",2" : "2");
    ASSERT_EQ(post_json("/6175", "{\"cnt\":1000,\"chnid\":[" + many + "],\"schedule\":" + sched_in(1) + "}").body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(le32(m[0].payload, 256), 64);
    EXPECT_EQ(list_at(m[0].payload, 0, 256), std::vector<int32_t>(64, 2));
    expect_sched_out(parse(get("/6174", "2").body).get(), 1);

    daemon->clear();
    // Null, an object and a nested array are skipped, and the 4 inside the array is not picked up.
    // The count of 9 runs past the five elements without harm.
    ASSERT_EQ(post_json("/6177", "{\"quality\":1,\"cnt\":9,\"chnid\":[3,null,{},[4],5]}").body, "OK");
    m = await_messages(*daemon, 1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(list_at(m[0].payload, 0, 256), (std::vector<int32_t>{3, 5}));

    // Skipped elements count too: the walk ends after element 63 whatever it kept.
    std::string bad;
    for (int i = 0; i < 64; ++i)
        bad += "70,";
    daemon->clear();
    // The valid channel 5 sits at index 64, behind 64 elements out of range, so the walk stops
    // just before it.
    ASSERT_EQ(post_json("/6177", "{\"quality\":1,\"cnt\":100,\"chnid\":[" + bad + "5]}").body, "OK");
    m = await_messages(*daemon, 1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(list_at(m[0].payload, 0, 256).empty());
}

TEST_F(SnapshotTest, settings_are_copied_to_the_listed_channels)
{
    ASSERT_EQ(post_json("/6177", "{\"resolution\":1,\"quality\":2,\"interval\":3,\"interval_unit\":4,"
                                 "\"expiration_date\":5,\"cnt\":2,\"chnid\":[4,7]}")
                  .body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1311});
    EXPECT_EQ(list_at(m[0].payload, 0, 256), (std::vector<int32_t>{4, 7}));
    std::vector<uint8_t> rec = stored(*root, "snapshot", 7);
    ASSERT_EQ(rec.size(), 36u);
    // Pairs of offset and expected value. "resolution" is stored last, at 32, and the first
    // integer stays 0 although this is the record of channel 7.
    const std::pair<size_t, int32_t> fields[] = {{0, 0}, {4, 0}, {8, 2}, {12, 3}, {16, 4}, {20, 0}, {24, 0}, {28, 5}, {32, 1}};
    for (const auto &f : fields)
        EXPECT_EQ(le32(rec, f.first), f.second) << "offset " << f.first;
    EXPECT_EQ(get("/6176", "4").body, "{ \"resolution\": 1, \"quality\": 2, \"interval\": 3, \"interval_unit\": 4, "
                                      "\"expiration_date\": 5 }");

    daemon->clear();
    // With no valid channel in the list the command still answers OK and notifies the daemon, only
    // with an empty list.
    ASSERT_EQ(post_json("/6177", "{\"quality\":9,\"cnt\":2,\"chnid\":[-1,64]}").body, "OK");
    m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1311});
    EXPECT_TRUE(list_at(m[0].payload, 0, 256).empty());
}

TEST_F(SnapshotTest, start_and_stop_flag_the_listed_channels)
{
    // Starting and stopping are two messages with the same code. "stopCnt" 3 exceeds its two
    // elements, and 99 is skipped as out of range.
    ASSERT_EQ(post_json("/6178", "{\"snapshotCnt\":2,\"snapshotChnId\":[2,63],\"stopCnt\":3,\"stopChnId\":[5,99]}").body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1313, 1313}));
    // The expected action value and channels of each message in sending order: starting has 1,
    // stopping has 0.
    struct Want {
        int32_t action;
        std::vector<int> on;
    } want[] = {{1, {2, 63}}, {0, {5}}};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(m[i].payload.size(), 260u);
        EXPECT_EQ(le32(m[i].payload, 0), want[i].action);
        // Unlike the lists above, this payload has one flag for each channel after the action, 4 +
        // 64 * 4 = 260 bytes. The flags of unlisted channels are checked too.
        for (int c = 0; c < 64; ++c) {
            bool on = std::find(want[i].on.begin(), want[i].on.end(), c) != want[i].on.end();
            EXPECT_EQ(le32(m[i].payload, 4 + 4 * static_cast<size_t>(c)), on ? 1 : 0) << i << " channel " << c;
        }
    }

    daemon->clear();
    // A count of zero sends no message for that action, instead of one with no flag set.
    ASSERT_EQ(post_json("/6178", "{\"snapshotCnt\":0,\"stopCnt\":0}").body, "OK");
    EXPECT_EQ(post_json("/6176", "").body, "CGI ERROR"); // one more process: nothing may have arrived meanwhile
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(SnapshotTest, bad_requests_get_the_plain_error)
{
    for (const char *path : {"/6175", "/6177", "/6178"})
        EXPECT_EQ(post_json(path, "nope").body, "CGI ERROR") << path;
    // "1.5" must be refused rather than cut to channel 1, and empty text must not be read as
    // channel 0.
    for (const char *path : {"/6174", "/6176"})
        for (const char *text : {"", "64", "-2", "1.5"})
            EXPECT_EQ(get(path, text).body, "CGI ERROR") << path << " " << text;
    EXPECT_TRUE(daemon->messages().empty());
}
