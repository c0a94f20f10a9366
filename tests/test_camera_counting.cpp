// People counting groups, their actions, count resets and report backup ("/2066"-"/2072",
// "/2075", "/2076"): stored bytes, daemon payloads, answers with member order, error forms.
#include "modules/camera/retail_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;
using video_test::expect_sched_out;
using video_test::sched_in;
using video_test::stored;

namespace {

// The tests follow a setting through three places: the bytes in the stored table, the daemon's
// notification and the JSON read back. The JSON helpers make the groups differ by index, so a
// record written to the wrong slot is noticed.
class CameraCounting : public CameraTest {
protected:
    // Three values depend on i. Group 4 gets stays 14, auto_day 4 and the name g4, which the tests
    // look for later. The red tip has 200 characters, more than its 128-byte field can take.
    std::string group_json(int i)
    {
        return "{\"enable\":1,\"stays\":" + std::to_string(10 + i) + ",\"liveview_auto_reset\":1,\"auto_day\":" +
               std::to_string(i) + ",\"liveview_font_size\":3,\"name\":\"g" + std::to_string(i) +
               "\",\"auto_day_time\":\"23:00\",\"tri_channels\":\"0110\",\"liveview_green_tips\":\"go\","
               "\"liveview_red_tips\":\"" + std::string(200, 'r') + "\"}";
    }
    std::string groups_json(int n)
    {
        std::string s = "{\"groups\":[";
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + group_json(i);
        return s + "]}";
    }
};

} // namespace

TEST_F(CameraCounting, settings_change_the_groups_sent_and_keep_the_rest)
{
    daemon->answer(2290, ints({0}));
    CgiResponse res = post_json("/2067", groups_json(9));
    EXPECT_EQ(res.body, "{\"res\":0}");
    // The notification is a single integer 0. The settings themselves do not travel in it; they
    // are read from the stored table below.
    EXPECT_EQ(sent(2290), ints({0}));

    // Three groups: 0..2 rewritten (absent keys cleared), 3..8 as stored.
    daemon->clear();
    // Result 5 is handed through to the browser. The new group records are found in storage all
    // the same, so a result other than 0 does not undo the write.
    daemon->answer(2290, ints({5}));
    res = post_json("/2067", "{\"groups\":[{\"name\":\"front\"},{\"enable\":0},null]}");
    EXPECT_EQ(res.body, "{\"res\":5}");

    std::vector<uint8_t> g0 = stored(*root, "peoplecnt_settings", 0);
    ASSERT_EQ(g0.size(), 480u);
    EXPECT_EQ(cstr_at(g0, 24, 64), "front");
    // The first post stored stays 10 for this group. The second names the group without that key,
    // so the value becomes 0: a group that is sent is replaced, not merged.
    EXPECT_EQ(le32(g0, 8), 0);
    EXPECT_EQ(cstr_at(g0, 152, 65), "");
    // Group 4 lies beyond the three that were sent, so it must still hold the first post's values,
    // for example 14 at offset 8.
    std::vector<uint8_t> g4 = stored(*root, "peoplecnt_settings", 4);
    ASSERT_EQ(g4.size(), 480u);
    struct { size_t off; int32_t value; } want[] = {{4, 1}, {8, 14}, {12, 1}, {16, 4}, {20, 3}};
    for (auto &w : want)
        EXPECT_EQ(le32(g4, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(g4, 24, 64), "g4");
    EXPECT_EQ(cstr_at(g4, 88, 64), "23:00");
    EXPECT_EQ(cstr_at(g4, 152, 65), "0110");
    EXPECT_EQ(cstr_at(g4, 217, 128), "go");
    EXPECT_EQ(cstr_at(g4, 345, 128), std::string(127, 'r')); // cut to the field

    res = post_json("/2066", "{}");
    auto o = parse(res.body);
    json_object *groups = member(o.get(), "groups");
    ASSERT_EQ(json_object_array_length(groups), 9u) << res.body;
    for (int i = 0; i < 9; ++i) {
        json_object *g = json_object_array_get_idx(groups, i);
        EXPECT_EQ(json_object_get_int(member(g, "groupid")), i);
        // The "dialog" member appears only when the body has "action", which this request leaves
        // out.
        EXPECT_EQ(member(g, "dialog"), nullptr) << "no actions asked for";
    }
    json_object *g4j = json_object_array_get_idx(groups, 4);
    EXPECT_EQ(keys_of(g4j), (std::vector<std::string>{"groupid", "enable", "stays", "liveview_auto_reset", "auto_day",
                                                      "liveview_font_size", "name", "auto_day_time", "tri_channels",
                                                      "liveview_green_tips", "liveview_red_tips"}));
    EXPECT_STREQ(json_object_get_string(member(g4j, "name")), "g4");
    EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(groups, 0), "name")), "front");
}

TEST_F(CameraCounting, settings_unanswered_or_unparsable_give_the_json_error)
{
    // No answer is scripted for 2290 in this test, so a valid body still ends in the error. The
    // next two bodies fail on their own: one is malformed, and the empty one differs from the "{}"
    // accepted above.
    EXPECT_EQ(post_json("/2067", groups_json(1)).body, kErrJson);
    EXPECT_EQ(post_json("/2067", "{bad").body, kErrJson);
    EXPECT_EQ(post_json("/2066", "").body, kErrJson);
}

TEST_F(CameraCounting, group_commands_refuse_groups_outside_0_to_8)
{
    // 9 and -1 sit just outside the valid groups. The body "3" is valid JSON but not an object, so
    // it has no groupid to read and must be refused like broken text.
    struct Case {
        const char *path;
        const char *body;
    } cases[] = {
        {"/2069", "{\"groupid\":9}"}, {"/2070", "{\"groupid\":-1}"}, {"/2071", "{\"groupid\":9}"},
        {"/2072", "{\"groupid\":100}"}, {"/2071", "not json"}, {"/2069", ""}, {"/2071", "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post_json(c.path, c.body).body, kErrJson);
    }
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(CameraCounting, resets_send_the_group_and_answer_the_result)
{
    struct Case {
        const char *path;
        int32_t code;
    } cases[] = {{"/2071", 2291}, {"/2072", 2292}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        // A negative result passes through unchanged, and group 8 is the highest one accepted, so
        // both limits are covered by one request.
        daemon->answer(c.code, ints({-3}));
        EXPECT_EQ(post_json(c.path, "{\"groupid\":8}").body, "{\"res\":-3}");
        EXPECT_EQ(sent(c.code), ints({8}));
        daemon->silence(c.code);
        EXPECT_EQ(post_json(c.path, "{\"groupid\":2}").body, kErrJson);
        // Two bytes cannot hold the 4-byte result, so the answer counts as a failure and is not
        // padded to a number.
        daemon->answer(c.code, {1, 2}); // shorter than its result
        EXPECT_EQ(post_json(c.path, "{\"groupid\":2}").body, kErrJson);
    }
}

TEST_F(CameraCounting, action_with_only_an_interval_writes_the_record_and_notifies)
{
    daemon->answer(2293, ints({0}));
    EXPECT_EQ(post_json("/2070", "{\"groupid\":3,\"interval\":45}").body, "{\"res\":0}");
    EXPECT_EQ(sent(2293), ints({3, -1}));
    std::vector<uint8_t> rec = stored(*root, "peoplecnt_event", 3);
    ASSERT_EQ(rec.size(), 240u);
    EXPECT_EQ(le32(rec, 0), 3);
    EXPECT_EQ(le32(rec, 140), 45);
    // The other intervals and fields after offset 144 were not in the body and must be stored as
    // zeros.
    EXPECT_TRUE(video_test::all_zero(rec, 144, 240));

    daemon->silence(2293);
    EXPECT_EQ(post_json("/2070", "{\"groupid\":3}").body, kErrJson);
}

TEST_F(CameraCounting, action_round_trip_through_the_group_form)
{
    daemon->answer(2293, ints({0}));
    // The intervals run from 10 to 14 and the five schedules come from different seeds, so a value
    // that lands in its neighbour's place cannot go unnoticed.
    std::string body = "{\"groupid\":2,\"triAlarms\":5,\"interval\":10,\"email_interval\":11,\"ptz_interval\":12,"
                       "\"alarmout_interval\":13,\"white_interval\":14,\"email_pic_enable\":1,"
                       "\"tri_channels_pic\":\"1001\",\"audioId\":7,\"http_notification_interval\":16,"
                       "\"triChnAlarms\":[\"0101\",\"11\"],"
                       "\"audible\":" + sched_in(1) + ",\"email\":" + sched_in(2) + ",\"ptz\":" + sched_in(3) +
                       ",\"white\":" + sched_in(4) + ",\"httpSche\":" + sched_in(5) +
                       ",\"whiteInfo\":[{\"chnid\":4,\"mode\":1,\"time\":30}],"
                       "\"httpParams\":{\"url\":\"http://h/x\",\"username\":\"u\",\"password\":\"pw\"},"
                       "\"ptzParams\":[{\"acto_ptz_channel\":6,\"acto_ptz_type\":1,\"acto_ptz_preset\":2,"
                       "\"acto_ptz_patrol\":0}]}";
    ASSERT_EQ(post_json("/2070", body).body, "{\"res\":0}");

    std::vector<uint8_t> rec = stored(*root, "peoplecnt_event", 2);
    ASSERT_EQ(rec.size(), 240u);
    struct { size_t off; int32_t value; } want[] = {{0, 2},    {4, 5},    {140, 10}, {144, 11}, {148, 12},
                                                   {152, 13}, {156, 14}, {160, 1},  {232, 7},  {236, 16}};
    for (auto &w : want)
        EXPECT_EQ(le32(rec, w.off), w.value) << "offset " << w.off;
    // The two triChnAlarms texts go to neighbouring 65-byte fields, 64 flags and a terminator
    // each, which puts the second at 8 + 65 = 73.
    EXPECT_EQ(cstr_at(rec, 8, 65), "0101");
    EXPECT_EQ(cstr_at(rec, 73, 65), "11");
    EXPECT_EQ(cstr_at(rec, 164, 65), "1001");

    CgiResponse res = post_json("/2069", "{\"groupid\":2}");
    auto o = parse(res.body);
    ASSERT_TRUE(o) << res.body;
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"chnid", "triAlarms", "interval", "email_interval", "email_pic_enable",
                                        "tri_channels_pic", "ptz_interval", "alarmout_interval", "white_interval",
                                        "effective", "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo",
                                        "audioId", "audioIdMask"}));
    // The group's id comes back under the key "chnid" in this form, so the 2 is the group and not
    // a camera channel.
    EXPECT_EQ(json_object_get_int(member(o.get(), "chnid")), 2);
    // The body has no "effective" schedule. The answer fills it with the same schedule as
    // "audible", hence seed 1 for both.
    expect_sched_out(member(o.get(), "effective"), 1);
    expect_sched_out(member(o.get(), "audible"), 1);
    expect_sched_out(member(o.get(), "email"), 2);
    expect_sched_out(member(o.get(), "ptz"), 3);
    expect_sched_out(member(o.get(), "white"), 4);
    EXPECT_EQ(str(member(o.get(), "whiteInfo")), "[{\"chnid\":4,\"mode\":1,\"time\":30}]");

    // The list carries the same action form, with the group's PTZ actions.
    res = post_json("/2066", "{\"action\":1}");
    o = parse(res.body);
    json_object *dialog = member(json_object_array_get_idx(member(o.get(), "groups"), 2), "dialog");
    ASSERT_TRUE(dialog) << res.body;
    std::vector<std::string> keys = keys_of(dialog);
    // Calling back() on an empty vector is undefined behaviour, so the test stops here if the form
    // has no keys.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), "ptzParams");
    EXPECT_EQ(str(member(dialog, "ptzParams")),
              "[{\"acto_ptz_channel\":6,\"acto_ptz_type\":1,\"acto_ptz_preset\":2,\"acto_ptz_patrol\":0}]");
    expect_sched_out(member(dialog, "effective"), 1);
    // Another group's actions stay empty.
    json_object *other = member(json_object_array_get_idx(member(o.get(), "groups"), 3), "dialog");
    EXPECT_EQ(str(member(other, "ptzParams")), "[]");
    EXPECT_EQ(json_object_get_int(member(other, "interval")), 0);
}

TEST_F(CameraCounting, report_backup_takes_every_entry_whole)
{
    daemon->answer(1423, ints({0}));
    // triGroups has 30 characters for a 17-byte field, so 16 of them and a terminator are stored.
    // The other values differ enough to show which offset each one reached.
    std::string entry = "{\"reportType\":1,\"enable\":1,\"triChannels\":\"111\",\"triGroups\":\"" +
                        std::string(30, '1') + "\",\"stayLengthType\":2,\"stayLengthValue\":3,\"backupDay\":4,"
                        "\"backupTime\":\"12:30\",\"fileFormat\":5,\"timeRange\":6,\"backupTo\":7,\"lineMask\":8}";
    std::string four = "{\"report\":[" + entry + "," + entry + "," + entry + "," + entry + "]}";
    EXPECT_EQ(post_json("/2076", four).body, "{\"res\":0}");
    EXPECT_EQ(sent(1423), std::vector<uint8_t>{});

    // Two entries: entries 2 and 3 are cleared; the daemon's result is not passed on.
    daemon->answer(1423, ints({-1}));
    // The second entry has only "enable". Its other fields were filled by the post before and must
    // now be zero, which the check at offset 152 confirms for reportType.
    EXPECT_EQ(post_json("/2076", "{\"report\":[" + entry + ",{\"enable\":1}]}").body, "{\"res\":0}");
    std::vector<uint8_t> rec = stored(*root, "peoplecnt_auto_backup", 0);
    // Four entries of 152 bytes make the 608-byte record, so entry n starts at n * 152 and its
    // "enable" is four bytes further.
    ASSERT_EQ(rec.size(), 608u);
    struct { size_t off; int32_t value; } want[] = {{0, 1}, {4, 1}, {92, 2}, {96, 3}, {100, 4},
                                                   {136, 5}, {140, 6}, {144, 7}, {148, 8}, {152 + 4, 1}};
    for (auto &w : want)
        EXPECT_EQ(le32(rec, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(rec, 8, 65), "111");
    EXPECT_EQ(cstr_at(rec, 73, 17), std::string(16, '1'));
    EXPECT_EQ(cstr_at(rec, 104, 32), "12:30");
    EXPECT_EQ(le32(rec, 152), 0);
    EXPECT_TRUE(video_test::all_zero(rec, 2 * 152, 608));

    CgiResponse res = get("/2075");
    auto o = parse(res.body);
    json_object *report = member(o.get(), "report");
    // The table has a fixed size: four entries come back although the last post gave two.
    ASSERT_EQ(json_object_array_length(report), 4u) << res.body;
    EXPECT_EQ(keys_of(json_object_array_get_idx(report, 0)),
              (std::vector<std::string>{"reportType", "enable", "triChannels", "triGroups", "stayLengthType",
                                        "stayLengthValue", "backupDay", "backupTime", "fileFormat", "timeRange",
                                        "backupTo", "lineMask"}));
    EXPECT_EQ(json_object_get_int(member(o.get(), "email")), 1);
    EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(report, 0), "backupTime")), "12:30");

    daemon->silence(1423);
    // A result of -1 was ignored above, but a missing answer is not: only silence turns this
    // command into an error.
    EXPECT_EQ(post_json("/2076", four).body, kErrJson);
}
