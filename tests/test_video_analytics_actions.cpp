// Analytics event actions through the real CGI: the stand-alone read and write of one channel's
// event actions, the small edits of record channels and alarm outputs, and the common values.
// A fresh database holds every (channel, event) record; a row that is gone fails as a read.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

const char kJsonError[] = "{status:\"CGI ERROR\"}";

// Tests compare three views of one action: the CGI's answer, the 328-byte row in the database and
// the notice to the daemon. The messages recorded during the base set-up are cleared, so a test
// can claim that exactly one notice, or none, was sent.
class AnalyticsActionsTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
    std::vector<uint8_t> record(int chn, int event) { return stored(*root, "smart_event", chn, event); }
    // Removes the row behind the CGI's back, to tell a missing record from a channel or event out
    // of range. An ASSERT in a helper leaves the helper only: the test is marked failed but goes
    // on.
    void drop_record(int chn, int event)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root->at("/mnt/nand/app/zudb.db").c_str(), &db), SQLITE_OK);
        std::string sql = "DELETE FROM records WHERE kind = 'smart_event' AND id1 = " + std::to_string(chn) +
                          " AND id2 = " + std::to_string(event);
        // SQLite reports success for a DELETE that matches no row, so this check does not prove
        // that the row existed.
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // The one 1412 notice a request sent, as its channel mask.
    uint64_t notice_mask()
    {
        // EXPECT is used since ASSERT needs a function returning void. A missing or wrongly sized
        // payload gives 0, which no caller expects as a mask, so the caller's comparison fails
        // too.
        std::vector<DaemonMessage> m = await_messages(*daemon, 1);
        EXPECT_EQ(codes_of(m), std::vector<int32_t>{1412});
        if (m.empty() || m[0].payload.size() != 8)
            return 0;
        return le64(m[0].payload, 0);
    }
};

// The read's answer is compared with this list as a whole, so a new, missing or moved key fails
// the test.
const std::vector<std::string> kReadOrder = {
    "chnid", "event", "enable", "triAlarms", "interval", "email_interval", "email_pic_enable",
    "tri_channels_pic", "ptz_interval", "alarmout_interval", "triChannels", "effective", "audible", "email",
    "ptz", "triChnAlarms", "white", "whiteInfo", "white_interval", "audioId", "audioIdMask", "ptzParams",
};

} // namespace

TEST_F(AnalyticsActionsTest, fresh_database_holds_every_channel_and_event)
{
    // The corners of the table: channels run from 0 to 63 and events from 0 to 8. The two reads
    // after the loop go one step past each upper end.
    for (int chn : {0, 63})
        for (int event : {0, 8}) {
            std::vector<uint8_t> rec = record(chn, event);
            ASSERT_EQ(rec.size(), 328u) << chn << " " << event;
            // Even the channel number at offset 0 is zero until a write fills it, so a row is
            // found by its id columns and not by its content.
            EXPECT_TRUE(all_zero(rec, 0, rec.size()));
        }
    EXPECT_TRUE(record(0, 9).empty());
    EXPECT_TRUE(record(64, 0).empty());
}

TEST_F(AnalyticsActionsTest, read_answers_every_key_in_order_and_refuses_what_is_not_there)
{
    Json a = parse(post_json("/6148", "{\"chnid\":5,\"event\":6}").body);
    json_object *list = member(a.get(), "action");
    ASSERT_TRUE(list && json_object_array_length(list) == 1) << str(a.get());
    json_object *o = json_object_array_get_idx(list, 0);
    EXPECT_EQ(keys_of(o), kReadOrder);
    // A fresh record is all zero, so this 5 and the 6 below cannot come from the stored bytes.
    EXPECT_EQ(json_object_get_int(member(o, "chnid")), 5);
    EXPECT_EQ(json_object_get_int(member(o, "event")), 6);

    // The first body is the request that has just worked; with its row gone it gets the same error
    // as numbers out of range.
    drop_record(5, 6);
    for (const char *body : {"{\"chnid\":5,\"event\":6}", "{\"chnid\":1,\"event\":9}", "{\"chnid\":64,\"event\":1}",
                             "{\"chnid\":1,\"event\":-1}", "{\"chnid\":1}", "nope"})
        EXPECT_EQ(post_json("/6148", body).body, kJsonError) << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(AnalyticsActionsTest, write_round_trips_every_key_and_stores_the_record_bytes)
{
    std::string body = "{\"chnid\":9,\"event\":4,\"enable\":1,\"triAlarms\":6,\"interval\":30,\"email_interval\":40,"
                       "\"email_pic_enable\":1,\"tri_channels_pic\":\"0110\",\"ptz_interval\":50,"
                       "\"alarmout_interval\":60,\"white_interval\":70,\"audioId\":3,"
                       "\"triChannels\":\"1101" + std::string(70, '1') + "\",\"triChnAlarms\":[\"10\",\"01\"],"
                       "\"effective\":" + sched_in(1) + ",\"audible\":" + sched_in(2) + ",\"email\":" + sched_in(3) +
                       ",\"ptz\":" + sched_in(4) + ",\"white\":" + sched_in(5) + "}";
    ASSERT_EQ(post_json("/6149", body).body, "OK");
    EXPECT_EQ(notice_mask(), 1ULL << 9);

    std::vector<uint8_t> rec = record(9, 4);
    ASSERT_EQ(rec.size(), 328u);
    EXPECT_EQ(le32(rec, 0), 9);
    // Offset 4 is "enable", not the event number 4; the event is part of the row's key.
    EXPECT_EQ(le32(rec, 4), 1);
    // The text starts with "1101" and goes on with '1', so bit 2 alone is clear: 0xffffffff - 4 =
    // 0xfffffffb. The mask has 32 bits, while the text beside it keeps more positions.
    EXPECT_EQ(static_cast<uint32_t>(le32(rec, 8)), 0xfffffffbu); // '1' at every position below 32 but 2
    // 74 characters were sent; the 65-byte field keeps 64 and the terminator.
    EXPECT_EQ(cstr_at(rec, 12, 65), "1101" + std::string(60, '1'));
    EXPECT_EQ(le32(rec, 80), 6);
    EXPECT_EQ(le32(rec, 84), 30);
    EXPECT_EQ(le32(rec, 88), 40);
    EXPECT_EQ(cstr_at(rec, 92, 65), "10");
    // The two alarm texts lie back to back in 65-byte fields: 92 + 65 = 157.
    EXPECT_EQ(cstr_at(rec, 157, 65), "01");
    EXPECT_EQ(le32(rec, 228), 50);
    EXPECT_EQ(le32(rec, 232), 60);
    EXPECT_EQ(le32(rec, 236), 70);
    EXPECT_EQ(le32(rec, 240), 1);
    EXPECT_EQ(cstr_at(rec, 244, 65), "0110");
    EXPECT_EQ(le32(rec, 312), 3);
    EXPECT_TRUE(all_zero(rec, 320, 328));

    Json a = parse(post_json("/6148", "{\"chnid\":9,\"event\":4}").body);
    json_object *o = json_object_array_get_idx(member(a.get(), "action"), 0);
    EXPECT_EQ(json_object_get_int(member(o, "triAlarms")), 6);
    EXPECT_EQ(json_object_get_int(member(o, "white_interval")), 70);
    EXPECT_STREQ(json_object_get_string(member(o, "tri_channels_pic")), "0110");
    EXPECT_EQ(str(member(o, "triChnAlarms")), "[\"10\",\"01\"]");
    // Seeds 1 to 5 follow the order of the schedules in the body, so two schedules stored in each
    // other's place would be noticed.
    int seed = 1;
    for (const char *key : {"effective", "audible", "email", "ptz", "white"})
        expect_sched_out(member(o, key), seed++);
    // Other events and channels keep their own.
    EXPECT_TRUE(all_zero(record(9, 3), 0, 328));
    EXPECT_TRUE(all_zero(record(8, 4), 0, 328));
    Json other = parse(post_json("/6148", "{\"chnid\":9,\"event\":5}").body);
    expect_sched_out(member(json_object_array_get_idx(member(other.get(), "action"), 0), "audible"), 0, 0);
}

TEST_F(AnalyticsActionsTest, write_of_a_schedule_alone_leaves_the_record_and_still_notifies)
{
    std::vector<uint8_t> before = record(1, 4);
    ASSERT_EQ(post_json("/6149", "{\"chnid\":1,\"event\":4,\"audible\":" + sched_in(7) + "}").body, "OK");
    EXPECT_EQ(notice_mask(), 1ULL << 1);
    // The record is equal byte for byte, so a body with just a schedule does not even fill in the
    // channel number at offset 0.
    EXPECT_EQ(record(1, 4), before);
    EXPECT_EQ(stored(*root, "vca4_audible_sche", 1).size(), 26176u);

    daemon->clear();
    for (const char *body : {"{\"chnid\":64,\"event\":4,\"enable\":1}", "{\"chnid\":1,\"event\":9,\"enable\":1}",
                             "{\"chnid\":1,\"enable\":1}", "nope"})
        EXPECT_EQ(post_json("/6149", body).body, "CGI ERROR") << body;
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_EQ(record(1, 4), before);
}

TEST_F(AnalyticsActionsTest, write_to_a_missing_record_never_creates_or_moves_one)
{
    drop_record(2, 3);
    // The answer is OK although nothing is stored. A record built from zeros would carry channel
    // number 0, and saving it under that number would land in row (0, 3), which is why that row is
    // checked as well.
    ASSERT_EQ(post_json("/6149", "{\"chnid\":2,\"event\":3,\"enable\":1,\"triAlarms\":4}").body, "OK");
    EXPECT_TRUE(record(2, 3).empty());
    EXPECT_TRUE(all_zero(record(0, 3), 0, 328));
}

TEST_F(AnalyticsActionsTest, other_actions_set_alarms_or_record_channels)
{
    struct Case {
        std::string body;
        int32_t alarms;
        std::string channels;
        int32_t bits;
    } cases[] = {
        {"{\"channel\":3,\"event\":2,\"type\":0,\"triAlarms\":12}", 12, "", 0},
        {"{\"channel\":3,\"event\":2,\"type\":1,\"triChannels\":\"0011\"}", 12, "0011", 0xc},
        {"{\"channel\":3,\"event\":2,\"type\":2,\"triAlarms\":99}", 12, "0011", 0xc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        daemon->clear();
        EXPECT_EQ(post_json("/6150", c.body).body, "OK");
        EXPECT_EQ(notice_mask(), 1ULL << 3);
        std::vector<uint8_t> rec = record(3, 2);
        EXPECT_EQ(le32(rec, 0), 3);
        EXPECT_EQ(le32(rec, 80), c.alarms);
        EXPECT_EQ(cstr_at(rec, 12, 65), c.channels);
        EXPECT_EQ(le32(rec, 8), c.bits);
    }
}

TEST_F(AnalyticsActionsTest, other_actions_refuse_channels_and_events_out_of_range_before_any_table)
{
    drop_record(4, 1);
    // One body below has channel 0 and no event. If the missing event were read as 0, the edit
    // would hit this row, so its bytes are kept for comparison.
    std::vector<uint8_t> zero = record(0, 0);
    for (const char *body : {"{\"channel\":64,\"event\":0,\"type\":0,\"triAlarms\":1}",
                             "{\"channel\":-1,\"event\":0,\"type\":0,\"triAlarms\":1}",
                             "{\"channel\":0,\"event\":9,\"type\":0,\"triAlarms\":1}",
                             "{\"channel\":0,\"type\":0,\"triAlarms\":1}",
                             "{\"channel\":4,\"event\":1,\"type\":0,\"triAlarms\":1}"})
        EXPECT_EQ(post_json("/6150", body).body, "ERROT") << body;
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_EQ(record(0, 0), zero);
    EXPECT_TRUE(record(4, 1).empty());
}

TEST_F(AnalyticsActionsTest, common_values_answer_the_record_or_the_plain_error)
{
    ASSERT_EQ(post_json("/6150", "{\"channel\":7,\"event\":5,\"type\":1,\"triChannels\":\"1\"}").body, "OK");
    // Here "type" is the event number, 5 as in the write above; in that write "type" chose which
    // value to edit.
    Json a = parse(post_json("/6151", "{\"channel\":7,\"type\":5}").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"chnid", "enable", "triAlarms", "interval", "email_interval",
                                                          "email_pic_enable", "tri_channels_pic", "triChannels"}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "chnid")), 7);
    EXPECT_STREQ(json_object_get_string(member(a.get(), "triChannels")), "1");

    drop_record(7, 6);
    for (const char *body : {"{\"channel\":64,\"type\":5}", "{\"channel\":7,\"type\":9}", "{\"channel\":7,\"type\":6}"})
        EXPECT_EQ(post_json("/6151", body).body, "CGI ERROR") << body;
}
