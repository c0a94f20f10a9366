// Plate recognition through the real CGI: the actions of each list mode, the plate list with
// its URL-encoded texts, and the camera's plate wildcards.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Compared as exact text, since the key has no quotes. Some plate commands answer the plain CGI
// ERROR instead, and the tests keep the two apart.
const char kJsonError[] = "{status:\"CGI ERROR\"}";

class PlatesTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
    // Every listed plate as "type:plate", sorted.
    std::vector<std::string> plates()
    {
        // Reads the database file directly, so the list is checked without relying on a CGI
        // command. An entry is 80 bytes: a 16-byte type, then a 64-byte plate.
        std::vector<std::string> out;
        sqlite3 *db = nullptr;
        // Opening read-only never creates a missing file. SQLite may hand back a handle even when
        // the open fails, so it is closed on that path too, which does no harm if it is null.
        if (sqlite3_open_v2(root->at("/mnt/nand/app/anpr.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return out;
        }
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT data FROM records WHERE kind = 'anpr_list'", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                // The blob belongs to the statement and lasts until the next step, so its bytes
                // are copied into e before use.
                const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(st, 0));
                std::vector<uint8_t> e(p, p + sqlite3_column_bytes(st, 0));
                EXPECT_EQ(e.size(), 80u);
                out.push_back(cstr_at(e, 0, 16) + ":" + cstr_at(e, 16, 64));
            }
        // The statement is finalized before the close, because sqlite3_close refuses while one is
        // open. If the prepare failed, st is null and finalizing it does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        // The query gives no order, so sorting is what makes the comparisons with fixed lists
        // stable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST_F(PlatesTest, fresh_database_holds_every_channel_and_mode)
{
    // The first and last channel with the first and last item. Items run from 0 to 3, and item 4
    // is checked to be absent.
    for (int chn : {0, 63})
        for (int item : {0, 3})
            EXPECT_EQ(stored(*root, "anpr_event", chn, item).size(), 328u) << chn << " " << item;
    EXPECT_TRUE(stored(*root, "anpr_event", 0, 4).empty());
}

TEST_F(PlatesTest, mode_actions_round_trip_and_notify_channel_and_mode)
{
    // The two schedules are made from different numbers, 2 and 3, so mixing them up would show
    // when they are read back.
    std::string body = "{\"chnid\":6,\"mode\":1,\"enable\":1,\"dialog\":{\"triAlarms\":3,\"interval\":9,"
                       "\"http_notification_interval\":4,\"triChannels\":\"11\",\"audible\":" + sched_in(2) +
                       ",\"httpSche\":" + sched_in(3) + "}}";
    ASSERT_EQ(post_json("/6180", body).body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1416});
    // Channel 6 and mode 1 as little-endian integers. The daemon is told which record changed and
    // not what is in it.
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{6, 0, 0, 0, 1, 0, 0, 0}));
    // The item is one above the mode, so mode 1 is kept as item 2. That leaves item 0 for mode -1.
    std::vector<uint8_t> rec = stored(*root, "anpr_event", 6, 2);
    ASSERT_EQ(rec.size(), 328u);
    EXPECT_EQ(le32(rec, 0), 6);
    EXPECT_EQ(le32(rec, 4), 1);
    EXPECT_EQ(le32(rec, 8), 3);
    EXPECT_EQ(le32(rec, 80), 3);
    // The interval 9 lies at 84 and the HTTP notification interval 4 at 316, near the end of the
    // 328 bytes.
    EXPECT_EQ(le32(rec, 84), 9);
    EXPECT_EQ(le32(rec, 316), 4);
    // The HTTP schedule is kept as a record of its own kind for the channel, far larger than the
    // actions record it belongs to.
    EXPECT_EQ(stored(*root, "lpr_white_mode_http_notification_sche", 6).size(), 26176u);

    Json a = parse(post_json("/6179", "{\"chnid\":6,\"mode\":1}").body);
    // The answer lists the full set of keys in a fixed order, including those the request never
    // sent.
    EXPECT_EQ(keys_of(a.get()),
              (std::vector<std::string>{"chnid", "mode", "enable", "triAlarms", "interval", "email_interval",
                                        "email_pic_enable", "tri_channels_pic", "ptz_interval", "alarmout_interval",
                                        "white_interval", "http_notification_interval", "triChannels", "effective",
                                        "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo", "httpSche",
                                        "httpParams", "audioId", "audioIdMask", "ptzParams"}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "mode")), 1);
    expect_sched_out(member(a.get(), "audible"), 2);
    expect_sched_out(member(a.get(), "httpSche"), 3);
    // Another mode of the same channel keeps its own.
    Json b = parse(post_json("/6179", "{\"chnid\":6,\"mode\":0}").body);
    // Mode 0 still has zero alarms and an unset schedule, so the write for mode 1 touched neither.
    EXPECT_EQ(json_object_get_int(member(b.get(), "triAlarms")), 0);
    expect_sched_out(member(b.get(), "audible"), 0, 0);
}

TEST_F(PlatesTest, recognition_mode_answers_only_its_armed_schedule)
{
    // Mode -1 is a valid mode here, not an error value, and may be written with nothing but its
    // schedule.
    ASSERT_EQ(post_json("/6180", "{\"chnid\":2,\"mode\":-1,\"dialog\":{\"effective\":" + sched_in(5) + "}}").body, "OK");
    Json a = parse(post_json("/6179", "{\"chnid\":2,\"mode\":-1}").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"chnid", "mode", "effective"}));
    expect_sched_out(member(a.get(), "effective"), 5);
}

TEST_F(PlatesTest, mode_commands_refuse_bad_channels_and_modes)
{
    // Modes 3 and -2 lie just outside the accepted -1 to 2. A missing mode is refused as well,
    // since reading it as 0 would change a real mode.
    for (const char *body : {"{\"chnid\":64,\"mode\":0}", "{\"chnid\":0,\"mode\":3}", "{\"chnid\":0,\"mode\":-2}",
                             "{\"mode\":0}", "{\"chnid\":0}", "nope"}) {
        EXPECT_EQ(post_json("/6179", body).body, kJsonError) << body;
        EXPECT_EQ(post_json("/6180", body).body, kJsonError) << body;
    }
    EXPECT_TRUE(daemon->messages().empty());
    // Item 1 belongs to mode 0. Channel 0 and mode 0 is where a missing value taken as zero would
    // have been stored.
    EXPECT_TRUE(all_zero(stored(*root, "anpr_event", 0, 1), 0, 328));
}

TEST_F(PlatesTest, plate_list_add_update_delete)
{
    // Three announced, two sent: two written. Texts arrive URL-encoded.
    EXPECT_EQ(post_json("/6184", "{\"cnt\":3,\"plate\":[[\"black\",\"AB%2012\"],[\"white\",\"CD34\"]]}").body,
              "{ \"count\": 2 }");
    // The count answers what was written and not the announced 3. Only the two digits after the
    // percent sign are decoded, so "AB%2012" is "AB", a space and "12".
    EXPECT_EQ(plates(), (std::vector<std::string>{"black:AB 12", "white:CD34"}));

    // Renaming onto a listed plate updates that entry instead of adding a second.
    EXPECT_EQ(post_json("/6185", "{\"cnt\":1,\"plate\":[[\"AB%2012\",\"visitor\",\"CD34\"]]}").body, "OK");
    // A row is the old plate, the new type and the new plate. The entry "AB 12" is gone and CD34
    // has changed from white to visitor, so a plate stays unique in the list.
    EXPECT_EQ(plates(), (std::vector<std::string>{"visitor:CD34"}));
    // Here too the announced count may be higher than the number of rows sent.
    EXPECT_EQ(post_json("/6185", "{\"cnt\":2,\"plate\":[[\"CD34\",\"black\",\"EF56\"]]}").body, "OK");
    EXPECT_EQ(plates(), (std::vector<std::string>{"black:EF56"}));

    // A long plate is cut to its field after decoding, never read past its end.
    std::string long_plate(200, 'Z');
    // The type is cut to 15 characters and the plate to 63, one less than their 16 and 64 bytes,
    // and the entry still counts as written.
    EXPECT_EQ(post_json("/6184", "{\"cnt\":1,\"plate\":[[\"" + std::string(30, 't') + "\",\"" + long_plate + "\"]]}").body,
              "{ \"count\": 1 }");
    EXPECT_EQ(plates(), (std::vector<std::string>{"black:EF56", std::string(15, 't') + ":" + std::string(63, 'Z')}));

    // Deleting takes plain plates without a type. A plate that is not listed is passed over, and
    // the answer is still OK.
    EXPECT_EQ(post_json("/6183", "{\"cnt\":5,\"plate\":[\"EF56\",\"none\"]}").body, "OK");
    EXPECT_EQ(plates(), (std::vector<std::string>{std::string(15, 't') + ":" + std::string(63, 'Z')}));
}

TEST_F(PlatesTest, plate_list_refusals)
{
    // Counts of 0 and 10001, a missing array and a number in place of a plate are refused. The
    // same bodies go to delete and add, which report the error in different forms.
    for (const char *body : {"{\"cnt\":0,\"plate\":[\"A\"]}", "{\"cnt\":10001,\"plate\":[\"A\"]}", "{\"cnt\":1}",
                             "{\"cnt\":1,\"plate\":[5]}", "nope"}) {
        EXPECT_EQ(post_json("/6183", body).body, "CGI ERROR") << body;
        EXPECT_EQ(post_json("/6184", body).body, kJsonError) << body;
    }
    for (const char *body : {"{\"cnt\":0,\"plate\":[]}", "{\"cnt\":10001}", "nope"})
        EXPECT_EQ(post_json("/6185", body).body, "CGI ERROR") << body;
    // A fresh device has no plates, so an empty list means that no refused request added one.
    EXPECT_TRUE(plates().empty());
}

TEST_F(PlatesTest, wildcards_payload_and_answer)
{
    // The status is set before the request, because the command's answer depends on what the
    // daemon returns.
    daemon->answer_status(1208, 0);
    std::string body = "{\"chnid\":3,\"filter\":1,\"maxPlateCharNum\":8,\"wildcards\":[";
    // Five of the nine slots are filled, each with its own count and letter, so a slot that lands
    // in the wrong place is noticed. The 20-letter formats are longer than their 16-byte fields.
    for (int i = 0; i < 5; ++i)
        body += std::string(i ? "," : "") + "{\"enable\":1,\"cr_count\":" + std::to_string(i + 4) +
                ",\"format\":\"" + std::string(20, static_cast<char>('a' + i)) + "\"}";
    body += "]}";
    ASSERT_EQ(post_json("/6191", body).body, "OK");
    std::vector<uint8_t> p = await_messages(*daemon, 1)[0].payload;
    ASSERT_EQ(p.size(), 228u);
    EXPECT_EQ(le32(p, 0), 3);
    EXPECT_EQ(le32(p, 4), 1);
    // The payload groups values by kind: nine switches from 8, nine counts from 44, nine 16-byte
    // formats from 80, then the length limit at 224. Slot 2 has its switch at 16, its count 6 at
    // 52 and its text at 112. Unused slots are zero.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(le32(p, 8 + 4 * i), i < 5 ? 1 : 0) << i;
        EXPECT_EQ(le32(p, 44 + 4 * i), i < 5 ? static_cast<int32_t>(i) + 4 : 0) << i;
        EXPECT_EQ(cstr_at(p, 80 + 16 * i, 16), i < 5 ? std::string(15, static_cast<char>('a' + i)) : "") << i;
    }
    EXPECT_EQ(le32(p, 224), 8);

    // The payload just sent serves as the camera's answer, which shows that reading and writing
    // share one layout.
    daemon->answer(1207, p);
    Json a = parse(post_json("/6190", "{\"chnid\":3}").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"chnid", "filter", "maxPlateCharNum", "wildcards"}));
    // All nine slots are answered, the four unused ones included.
    ASSERT_EQ(json_object_array_length(member(a.get(), "wildcards")), 9u);
    EXPECT_EQ(str(json_object_array_get_idx(member(a.get(), "wildcards"), 1)),
              "{\"enable\":1,\"cr_count\":5,\"format\":\"bbbbbbbbbbbbbbb\"}");

    // A nonzero status means the camera replied and declined, so the answer is FAILED. No reply at
    // all gives the JSON error further down.
    daemon->answer_status(1208, 2);
    EXPECT_EQ(post_json("/6191", "{\"chnid\":3}").body, "FAILED");
    daemon->answer(1207, std::vector<uint8_t>(200, 0));
    EXPECT_EQ(post_json("/6190", "{\"chnid\":3}").body, kJsonError);
    daemon->silence(1207);
    daemon->silence(1208);
    EXPECT_EQ(post_json("/6190", "{\"chnid\":3}").body, kJsonError);
    EXPECT_EQ(post_json("/6191", "{\"chnid\":3}").body, kJsonError);
    // Removes the earlier requests, so the empty list below covers just the bad bodies.
    daemon->clear();
    for (const char *path : {"/6190", "/6191"})
        for (const char *body : {"{\"chnid\":64}", "{}", "nope"})
            EXPECT_EQ(post_json(path, body).body, kJsonError) << path << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PlatesTest, wildcards_against_the_simulated_camera)
{
    // The fake daemon is released first, and daemon must not be used after this.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    Json a = parse(post_json("/6190", "{\"chnid\":1}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "maxPlateCharNum")), 10);
    // A wildcard may leave out its switch and count, and a request may send fewer than nine slots.
    ASSERT_EQ(post_json("/6191", "{\"chnid\":1,\"maxPlateCharNum\":7,\"wildcards\":[{\"format\":\"AA\"}]}").body, "OK");
    Json b = parse(post_json("/6190", "{\"chnid\":1}").body);
    EXPECT_EQ(json_object_get_int(member(b.get(), "maxPlateCharNum")), 7);
    // Mode 2 is the highest accepted one. Its actions are stored with the simulated daemon running
    // as well.
    EXPECT_EQ(post_json("/6180", "{\"chnid\":1,\"mode\":2,\"enable\":1}").body, "OK");
}
