// Motion detection through the real CGI: settings, action form, schedules, copy to channels,
// camera-side requests and the live motion map, with the bytes the daemon receives and the
// records the store keeps.
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Every test starts from a daemon whose message log was just emptied, drives the CGI by command
// path, then compares the message codes, payload bytes and stored records that result. Offsets and
// sizes in the tests are the binary layout itself, so a change to a record or payload struct has
// to show up here.
class MotionTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first because it provides the daemon and the store. Clearing
        // afterwards keeps anything sent during set-up out of the message lists the tests compare
        // exactly.
        NvrAdminTest::SetUp();
        daemon->clear();
    }

    // Reads a channel's settings back through the CGI. The returned Json owns the parsed tree, so
    // pointers taken from it with get() must not outlive it; a temporary lasts until the end of
    // its full expression.
    Json get_motion(int chn)
    {
        CgiResponse res = post_json("/6010", "{\"chnid\":" + std::to_string(chn) + "}");
        EXPECT_TRUE(res.has_header("Content-type: application/json")) << res.raw;
        return parse(res.body);
    }

    // Raw bytes of the stored record. An empty vector means that no record exists for the channel,
    // which the refusal tests rely on.
    std::vector<uint8_t> motion_record(int chn) { return stored(*root, "motion", chn); }
};

// A complete, valid body for /6012. The refusal cases pass a bad channel to it so that the channel
// is the one thing wrong.
std::string basic_body(int chn, int enable_zu, const std::string &extra = "")
{
    // The text "1010" puts a '1' at index 0 and 2, which the record keeps as bits 1 + 4 = 0x5.
    return "{\"camId\":" + std::to_string(chn) +
           ",\"enable\":1,\"sensitivity\":6,\"triChannels\":\"1010\",\"triAlarms\":3,\"interval\":20,"
           "\"motionTable\":\"ffee\",\"enableZU\":" +
           std::to_string(enable_zu) + extra + "}";
}

} // namespace

TEST_F(MotionTest, get_answers_every_key_in_order_for_the_requested_channel)
{
    Json o = get_motion(5);
    ASSERT_TRUE(o);
    // The vectors are compared element by element, so a key that moves fails just as one that is
    // missing or added does.
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"chnid", "enable", "sensitivity", "triChannels", "triAlarms", "interval",
                                        "enableZU", "motionTable", "email_enable", "email_interval",
                                        "email_pic_enable", "tri_channels_pic", "ptz_interval", "alarmout_interval",
                                        "http_notification_interval", "effective", "audible", "email", "ptz",
                                        "triChnAlarms", "white", "whiteInfo", "white_interval", "httpSche",
                                        "httpParams", "audioId", "audioIdMask", "ptzParams"}));
    // Nothing was written for channel 5 in this test, so the 5 here and in httpParams has to come
    // from the request and not from a stored field.
    EXPECT_EQ(json_object_get_int(member(o.get(), "chnid")), 5);
    EXPECT_EQ(str(member(o.get(), "triChnAlarms")), "[\"\",\"\"]");
    EXPECT_EQ(str(member(o.get(), "httpParams")), "{\"chnId\":5,\"url\":\"\",\"username\":\"\",\"password\":\"\"}");
    // The trailing 0 is the number of filled rows expected: a channel without a schedule still
    // answers one, but an empty one.
    expect_sched_out(member(o.get(), "effective"), 0, 0);
}

TEST_F(MotionTest, get_shows_ptz_actions_of_the_requested_channel_before_any_record_exists)
{
    // The record of channel 7 was never written, so its stored channel field says nothing.
    ASSERT_EQ(post_json("/6160", "{\"type\":1,\"chn_id\":7,\"acto_ptz_channel\":3,\"acto_ptz_type\":1,"
                                 "\"acto_ptz_preset\":5}").body,
              "OK");
    // Setting PTZ actions must not create a motion record as a side effect; otherwise the read
    // below would no longer cover the case without a record.
    EXPECT_TRUE(motion_record(7).empty());
    Json o = get_motion(7);
    // The patrol was not sent and comes back as 0, so each answered action carries all four keys.
    EXPECT_EQ(str(member(o.get(), "ptzParams")),
              "[{\"acto_ptz_channel\":3,\"acto_ptz_type\":1,\"acto_ptz_preset\":5,\"acto_ptz_patrol\":0}]");
}

TEST_F(MotionTest, get_refuses_bad_requests_with_the_json_error)
{
    // Channels run from 0 to 63, so 64 and -1 are the nearest values outside on either side. The
    // empty object covers a missing channel, which must not be taken as channel 0.
    for (const char *body : {"not json", "{}", "{\"chnid\":64}", "{\"chnid\":-1}"}) {
        CgiResponse res = post_json("/6010", body);
        EXPECT_TRUE(res.has_header("Content-type: application/json")) << body;
        // The key in this error text has no quotes, so it is not valid JSON and is compared as raw
        // text instead of being parsed.
        EXPECT_EQ(res.body, "{status:\"CGI ERROR\"}") << body;
    }
}

TEST_F(MotionTest, basic_settings_store_and_send_camera_payloads)
{
    // Both rounds write channel 12, so the second one also shows enableZU changing from 0 to 1 in
    // a record that already exists.
    for (int enable_zu : {0, 1}) {
        SCOPED_TRACE(enable_zu);
        daemon->clear();
        // 400 characters are longer than both places the area ends up in, the 300-byte payload
        // field and the 368-byte record field, so each has to cut it and still terminate it.
        std::string area(400, 'a');
        // An enable of 2 is valid and stored as it is; the refusal test below shows 3 being turned
        // down.
        std::string body = "{\"camId\":12,\"enable\":2,\"sensitivity\":6,\"triChannels\":\"1010\",\"triAlarms\":3,"
                           "\"interval\":20,\"motionTable\":\"" +
                           area + "\",\"enableZU\":" + std::to_string(enable_zu) + "}";
        CgiResponse res = post_json("/6012", body);
        EXPECT_TRUE(res.has_header("Content-type: text/plain"));
        EXPECT_EQ(res.body, "OK");

        // The order is part of the check. 3209 goes out only with enableZU set to 1, between 3212
        // and 3485, and 3485 stays last, which is why the log entry is read with back() further
        // down.
        std::vector<int32_t> want = {1403, 3207, 3212};
        if (enable_zu == 1)
            want.push_back(3209);
        want.push_back(3485);
        // Waiting for the expected count comes before the comparison. The ASSERT on the codes then
        // guards the indexing of msgs below.
        std::vector<DaemonMessage> msgs = await_messages(*daemon, want.size());
        ASSERT_EQ(codes_of(msgs), want);

        // The payload is the bare channel as a little-endian 32-bit integer, so 12 becomes 12, 0,
        // 0, 0.
        EXPECT_EQ(msgs[0].payload, (std::vector<uint8_t>{12, 0, 0, 0}));
        const std::vector<uint8_t> &area_p = msgs[1].payload;
        // 332 bytes are a leading integer, the 300-byte map and seven more integers: 4 + 300 + 28.
        ASSERT_EQ(area_p.size(), 332u);
        EXPECT_EQ(le32(area_p, 0), 0);
        // 299 characters and the terminator fill the 300 bytes from offset 4 to 304, where the
        // sensitivity starts.
        EXPECT_EQ(cstr_at(area_p, 4, 300), std::string(299, 'a'));
        EXPECT_EQ(le32(area_p, 304), 6);
        EXPECT_EQ(le32(area_p, 308), 12);
        EXPECT_TRUE(all_zero(area_p, 312, 332));

        const std::vector<uint8_t> &sw = msgs[2].payload;
        ASSERT_EQ(sw.size(), 268u);
        EXPECT_EQ(le32(sw, 0), 12);
        EXPECT_EQ(le32(sw, 4), enable_zu);
        // Bytes 8 to 264 have room for 64 integers, one per channel. Copying fills this list with
        // the targets; a plain save leaves it empty and names its channel at offset 0.
        EXPECT_TRUE(list_at(sw, 8, 264).empty());

        if (enable_zu == 1) {
            const std::vector<uint8_t> &s = msgs[3].payload;
            ASSERT_EQ(s.size(), 1216u);
            EXPECT_EQ(le32(s, 0), 12);
            for (int d = 0; d < 7; ++d) {
                // A day takes 136 bytes: 64 zero bytes, the day number, a flag and four segments
                // of 16 bytes. Day 6 starts at 4 + 136 * 6 = 820 and ends at 956, exactly where
                // the channel list begins.
                size_t day = 4 + 136 * static_cast<size_t>(d);
                EXPECT_TRUE(all_zero(s, day, day + 64));
                EXPECT_EQ(le32(s, day + 64), d);
                EXPECT_EQ(le32(s, day + 68), 1);
                // All four segments carry the same 0, 0, 24, 0; the later ones are not left
                // zeroed.
                for (size_t g = 0; g < 4; ++g) {
                    size_t seg = day + 72 + 16 * g;
                    EXPECT_EQ(le32(s, seg), 0);
                    EXPECT_EQ(le32(s, seg + 4), 0);
                    EXPECT_EQ(le32(s, seg + 8), 24);
                    EXPECT_EQ(le32(s, seg + 12), 0);
                }
            }
            EXPECT_TRUE(list_at(s, 956, 1212).empty());
        }

        const std::vector<uint8_t> &log = msgs.back().payload;
        ASSERT_EQ(log.size(), 680u);
        EXPECT_EQ(le32(log, 0), 4);
        EXPECT_EQ(le64(log, 8), 204u);
        EXPECT_EQ(le32(log, 32), 909);
        EXPECT_EQ(le32(log, 36), 1);
        // The log counts channels from one, so channel 12 is logged as 13.
        EXPECT_EQ(le32(log, 40), 13);
        // The entry names the user who is logged in, not anything taken from the request body.
        EXPECT_EQ(cstr_at(log, 90, 64), "admin");

        std::vector<uint8_t> rec = motion_record(12);
        ASSERT_EQ(rec.size(), 700u);
        EXPECT_EQ(le32(rec, 0), 12);
        EXPECT_EQ(le32(rec, 4), 2);
        EXPECT_EQ(le32(rec, 8), 6);
        // The record keeps the channel selection twice: as bits here and as the original text at
        // offset 396. Both have to change together.
        EXPECT_EQ(le32(rec, 12), 0x5);
        EXPECT_EQ(le32(rec, 16), 3);
        // The record field holds 368 bytes, so it keeps 367 characters, more than the 299 sent to
        // the camera.
        EXPECT_EQ(cstr_at(rec, 20, 368), std::string(367, 'a'));
        EXPECT_EQ(le32(rec, 388), 20);
        EXPECT_EQ(le32(rec, 392), enable_zu);
        EXPECT_EQ(cstr_at(rec, 396, 65), "1010");
    }
}

// /6012 has to load the existing record and overlay its own fields. Building a fresh record would
// zero everything the two commands before it stored.
TEST_F(MotionTest, basic_settings_keep_the_fields_they_do_not_set)
{
    ASSERT_EQ(post_json("/6117", "{\"chnid\":3,\"email_interval\":7,\"audioId\":2,\"triChnAlarms\":[\"a\",\"b\"],"
                                 "\"ptz_interval\":9,\"alarmout_interval\":4,\"white_interval\":5,"
                                 "\"email_pic_enable\":1,\"tri_channels_pic\":\"11\"}")
                  .body,
              "OK");
    // This command's interval and enable land in email_interval and email_enable, not in the
    // motion fields of the same name.
    ASSERT_EQ(post_json("/6118", "{\"camId\":3,\"enable\":1,\"interval\":30,\"schedule\":" + sched_in(1) + "}").body,
              "OK");
    ASSERT_EQ(post_json("/6012", basic_body(3, 0)).body, "OK");
    Json o = get_motion(3);
    // Three writers meet here. email_interval is 30 because /6118 replaced the 7 from /6117, while
    // interval is 20 from /6012, so the two intervals are separate fields.
    const std::pair<const char *, int> kept[] = {
        {"email_interval", 30}, {"email_enable", 1}, {"audioId", 2},       {"ptz_interval", 9},
        {"alarmout_interval", 4}, {"white_interval", 5}, {"email_pic_enable", 1}, {"enable", 1},
        {"sensitivity", 6},     {"triAlarms", 3},     {"interval", 20},
    };
    for (const auto &k : kept)
        EXPECT_EQ(json_object_get_int(member(o.get(), k.first)), k.second) << k.first;
    EXPECT_EQ(str(member(o.get(), "triChnAlarms")), "[\"a\",\"b\"]");
    EXPECT_STREQ(json_object_get_string(member(o.get(), "tri_channels_pic")), "11");
    EXPECT_STREQ(json_object_get_string(member(o.get(), "motionTable")), "ffee");
    // The e-mail schedule written by /6118 must also survive the save of the basic settings.
    expect_sched_out(member(o.get(), "email"), 1);
}

TEST_F(MotionTest, basic_settings_refuse_invalid_requests_without_a_trace)
{
    // One fault per body: unparsable text, a channel beyond either end, enable above 2, a negative
    // sensitivity, triAlarms or interval, and then triChannels, motionTable and enableZU left out
    // in turn.
    const std::string cases[] = {
        "not json",
        basic_body(64, 0),
        basic_body(-1, 0),
        "{\"camId\":1,\"enable\":3,\"sensitivity\":6,\"triChannels\":\"1\",\"triAlarms\":3,\"interval\":20,"
        "\"motionTable\":\"f\",\"enableZU\":0}",
        "{\"camId\":1,\"enable\":1,\"sensitivity\":-1,\"triChannels\":\"1\",\"triAlarms\":3,\"interval\":20,"
        "\"motionTable\":\"f\",\"enableZU\":0}",
        "{\"camId\":1,\"enable\":1,\"sensitivity\":6,\"triChannels\":\"1\",\"triAlarms\":-3,\"interval\":20,"
        "\"motionTable\":\"f\",\"enableZU\":0}",
        "{\"camId\":1,\"enable\":1,\"sensitivity\":6,\"triChannels\":\"1\",\"triAlarms\":3,\"interval\":-1,"
        "\"motionTable\":\"f\",\"enableZU\":0}",
        "{\"camId\":1,\"enable\":1,\"sensitivity\":6,\"triAlarms\":3,\"interval\":20,\"motionTable\":\"f\","
        "\"enableZU\":0}",
        "{\"camId\":1,\"enable\":1,\"sensitivity\":6,\"triChannels\":\"1\",\"triAlarms\":3,\"interval\":20,"
        "\"enableZU\":0}",
        "{\"camId\":1,\"enable\":1,\"sensitivity\":6,\"triChannels\":\"1\",\"triAlarms\":3,\"interval\":20,"
        "\"motionTable\":\"f\"}",
    };
    for (const std::string &body : cases) {
        CgiResponse res = post_json("/6012", body);
        // raw includes the headers, so a refusal here means no output whatsoever, unlike /6010,
        // which answers the same kind of input with its JSON error.
        EXPECT_EQ(res.raw, "") << body;
    }
    EXPECT_TRUE(daemon->messages().empty());
    // Seven of the bodies name channel 1, so a record there would mean that one of them was stored
    // before its check failed.
    EXPECT_TRUE(motion_record(1).empty());
}

// Character i of the text sets bit i, whichever command stores it. All cases write channel 2 one
// after the other, so each must also replace the bits of the one before: 0xff followed by "0001"
// has to give 0x8.
TEST_F(MotionTest, record_channel_bits_follow_the_text_from_zero_wherever_it_is_set)
{
    // The '1' at index 33 lies beyond the 32 bits of the field and must not count, leaving index 1
    // and the value 0x2.
    std::string forty(40, '0');
    forty[1] = '1';
    forty[33] = '1';
    struct Case {
        const char *path;
        std::string body;
        int32_t bits;
    } cases[] = {
        {"/6012", basic_body(2, 0), 0x5},
        {"/6117", "{\"chnid\":2,\"triChannels\":\"" + forty + "\"}", 0x2},
        {"/6117", "{\"chnid\":2,\"triChannels\":\"11111111\"}", 0xff},
        {"/6119", "{\"camId\":2,\"type\":1,\"triChannels\":\"0001\"}", 0x8},
        {"/6114", "{\"camId\":2,\"sensitivity\":1,\"triChannels\":\"01\",\"triAlarms\":0,\"interval\":0,\"enableZU\":0}",
         0x2},
        {"/6112", "{\"chnid\":2,\"copyCnt\":0,\"dialog\":{\"chnid\":2,\"triChannels\":\"x1x1\"}}", 0xa},
    };
    // Any character other than '1' counts as unset: "x1x1" has ones at index 1 and 3, which gives
    // 2 + 8 = 0xa.
    for (const Case &c : cases) {
        ASSERT_EQ(post_json(c.path, c.body).body, "OK") << c.path;
        std::vector<uint8_t> rec = motion_record(2);
        ASSERT_EQ(rec.size(), 700u);
        EXPECT_EQ(le32(rec, 12), c.bits) << c.path << " " << c.body;
    }
}

TEST_F(MotionTest, single_schedules_round_trip_through_their_own_readers)
{
    // Each pair has its own seed, so a reader that opened another pair's table would answer the
    // wrong times.
    struct Case {
        const char *set;
        const char *get;
        int seed;
    } cases[] = {
        {"/6152", "/6153", 3},
        {"/6159", "/6158", 5},
        {"/6118", "/6120", 7},
    };
    for (const Case &c : cases) {
        daemon->clear();
        ASSERT_EQ(post_json(c.set, "{\"camId\":4,\"enable\":1,\"interval\":1,\"schedule\":" + sched_in(c.seed) + "}")
                      .body,
                  "OK")
            << c.set;
        std::vector<DaemonMessage> m = await_messages(*daemon, 1);
        // A schedule save sends the 1403 notice with the channel and nothing else; no log entry
        // follows, unlike /6012.
        ASSERT_EQ(codes_of(m), std::vector<int32_t>{1403}) << c.set;
        EXPECT_EQ(le32(m[0].payload, 0), 4);
        expect_sched_out(parse(get(c.get, "4").body).get(), c.seed);
        // The neighbouring channel must still answer an empty schedule, which shows that the write
        // was keyed by channel.
        expect_sched_out(parse(get(c.get, "5").body).get(), 0, 0);
    }
    // 6011 answers the audible schedule, not the one 6013 writes.
    ASSERT_EQ(post_json("/6013", "{\"camId\":4,\"schedule\":" + sched_in(9) + "}").body, "OK");
    expect_sched_out(parse(get("/6011", "4").body).get(), 0, 0);
    // Writing the audible schedule through the action form is what makes /6011 answer it, which
    // ties the two commands to the same table.
    ASSERT_EQ(post_json("/6117", "{\"chnid\":4,\"audible\":" + sched_in(11) + "}").body, "OK");
    expect_sched_out(parse(get("/6011", "4").body).get(), 11);
}

// The second schedule has three rows and the first had more. Merging by row would leave the tail
// of seed 2 behind the rows of seed 4, so the save has to replace the whole table.
TEST_F(MotionTest, a_shorter_schedule_clears_the_rows_it_does_not_carry)
{
    ASSERT_EQ(post_json("/6152", "{\"camId\":1,\"schedule\":" + sched_in(2) + "}").body, "OK");
    ASSERT_EQ(post_json("/6152", "{\"camId\":1,\"schedule\":" + sched_in(4, 3) + "}").body, "OK");
    expect_sched_out(parse(get("/6153", "1").body).get(), 4, 3);
}

TEST_F(MotionTest, a_schedule_command_without_schedule_keeps_the_stored_one)
{
    ASSERT_EQ(post_json("/6159", "{\"camId\":1,\"schedule\":" + sched_in(2) + "}").body, "OK");
    daemon->clear();
    // A missing schedule is not an error and not an empty schedule: the command answers OK and
    // still sends its notice, but leaves the table alone.
    ASSERT_EQ(post_json("/6159", "{\"camId\":1}").body, "OK");
    EXPECT_EQ(codes_of(await_messages(*daemon, 1)), std::vector<int32_t>{1403});
    expect_sched_out(parse(get("/6158", "1").body).get(), 2);
}

TEST_F(MotionTest, schedule_commands_refuse_bad_channels)
{
    for (const char *path : {"/6013", "/6118", "/6152", "/6159"}) {
        // Readable JSON with a bad channel gets the plain error text, while text that is not JSON
        // gets no output at all. Clients see two different kinds of refusal.
        for (const char *body : {"{\"camId\":-1,\"schedule\":[]}", "{\"camId\":64,\"schedule\":[]}"})
            EXPECT_EQ(post_json(path, body).body, "CGI ERROR") << path << body;
        EXPECT_EQ(post_json(path, "nope").raw, "") << path;
    }
    // These readers take the channel as bare query text. "3x" is there because a parser that stops
    // at the first non-digit would accept it as channel 3.
    for (const char *path : {"/6011", "/6120", "/6153", "/6158"})
        for (const char *text : {"", "x", "64", "-1", "3x"})
            EXPECT_EQ(get(path, text).body, "CGI ERROR") << path << " " << text;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(MotionTest, action_form_changes_only_what_it_carries)
{
    // Gives the record known values first, so that the form's untouched fields have something to
    // lose.
    ASSERT_EQ(post_json("/6012", basic_body(2, 0)).body, "OK");
    daemon->clear();
    ASSERT_EQ(post_json("/6117", "{\"chnid\":2,\"triAlarms\":1}").body, "OK");
    EXPECT_EQ(codes_of(await_messages(*daemon, 1)), std::vector<int32_t>{1403});
    Json o = get_motion(2);
    EXPECT_EQ(json_object_get_int(member(o.get(), "triAlarms")), 1);
    EXPECT_EQ(json_object_get_int(member(o.get(), "sensitivity")), 6);
    EXPECT_STREQ(json_object_get_string(member(o.get(), "triChannels")), "1010");
    // A schedule the form does not mention must not be written as an empty one, so none of these
    // tables may have an entry for the channel.
    for (const char *table : {"motion_effective_sche", "motion_audible_sche", "motion_email_sche", "motion_ptz_sche",
                              "motion_whiteled_esche"})
        EXPECT_TRUE(stored(*root, table, 2).empty()) << table;
}

TEST_F(MotionTest, action_form_without_a_channel_answers_the_json_error)
{
    // The last two bodies carry a valid setting, so it is the missing or out-of-range channel
    // alone that gets them refused.
    for (const char *body : {"nope", "{\"triAlarms\":1}", "{\"chnid\":64,\"triAlarms\":1}"}) {
        CgiResponse res = post_json("/6117", body);
        EXPECT_EQ(res.body, "{status:\"CGI ERROR\"}") << body;
    }
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(MotionTest, white_light_entries_as_arrays_or_objects_store_the_same)
{
    // In the array form the position gives the meaning: [2,1,30] is chnid 2, mode 1, time 30.
    const char *forms[] = {
        "[[2,1,30],[4,0,10]]",
        "[{\"chnid\":2,\"mode\":1,\"time\":30},{\"chnid\":4,\"mode\":0,\"time\":10}]",
    };
    for (const char *form : forms) {
        ASSERT_EQ(post_json("/6117", std::string("{\"chnid\":6,\"whiteInfo\":") + form +
                                         ",\"white\":" + sched_in(8) + ",\"white_interval\":12}")
                      .body,
                  "OK");
        Json o = get_motion(6);
        // The answer uses the object form whichever way the entries were sent.
        EXPECT_EQ(str(member(o.get(), "whiteInfo")),
                  "[{\"chnid\":2,\"mode\":1,\"time\":30},{\"chnid\":4,\"mode\":0,\"time\":10}]")
            << form;
        EXPECT_EQ(json_object_get_int(member(o.get(), "white_interval")), 12);
        expect_sched_out(member(o.get(), "white"), 8);
        std::vector<uint8_t> block = stored(*root, "motion_white_led_params", 6);
        // The block has room for 64 entries of 16 bytes. Each starts with the channel that owns
        // the list, followed by chnid, mode and time, so the second entry repeats the owner 6 at
        // offset 16 and has its own chnid 4 at 20.
        ASSERT_EQ(block.size(), 1024u);
        EXPECT_EQ(le32(block, 0), 6);
        EXPECT_EQ(le32(block, 4), 2);
        EXPECT_EQ(le32(block, 8), 1);
        EXPECT_EQ(le32(block, 12), 30);
        EXPECT_EQ(le32(block, 16), 6);
        EXPECT_EQ(le32(block, 20), 4);
    }
}

TEST_F(MotionTest, http_notification_password_is_never_answered_and_the_mask_keeps_it)
{
    // Builds a save of channel 1 with no copy targets, in which only password, URL and user name
    // vary between the steps below.
    auto dialog = [](const std::string &pw, const std::string &url = "http://h/%s", const std::string &user = "u") {
        return "{\"chnid\":1,\"copyCnt\":0,\"dialog\":{\"chnid\":1,\"http_notification_interval\":15,"
               "\"httpSche\":" +
               sched_in(6) + ",\"httpParams\":{\"url\":\"" + url + "\",\"username\":\"" + user +
               "\",\"password\":\"" + pw + "\"}}}";
    };
    ASSERT_EQ(post_json("/6112", dialog("s3cret")).body, "OK");
    Json o = get_motion(1);
    // json-c writes each slash as \/, hence the escapes. The %s in the URL is plain data and must
    // come back unchanged.
    EXPECT_EQ(str(member(o.get(), "httpParams")),
              "{\"chnId\":1,\"url\":\"http:\\/\\/h\\/%s\",\"username\":\"u\",\"password\":\"********\"}");
    EXPECT_EQ(json_object_get_int(member(o.get(), "http_notification_interval")), 15);
    expect_sched_out(member(o.get(), "httpSche"), 6);

    // A client that loads the form and saves it unchanged sends the mask back. It has to be read
    // as "keep the stored password" and not be stored as eight asterisks.
    ASSERT_EQ(post_json("/6112", dialog("********")).body, "OK");
    EXPECT_EQ(cstr_at(stored(*root, "motion_http_notification_params", 1), 614, 65), "s3cret");
    // A new user name alone keeps it; a new URL never receives it.
    ASSERT_EQ(post_json("/6112", dialog("********", "http://h/%s", "u2")).body, "OK");
    EXPECT_EQ(cstr_at(stored(*root, "motion_http_notification_params", 1), 614, 65), "s3cret");
    // With a different URL the mask no longer stands for the stored password. The new URL is saved
    // and the password field becomes empty.
    ASSERT_EQ(post_json("/6112", dialog("********", "http://attacker.example/grab")).body, "OK");
    EXPECT_EQ(cstr_at(stored(*root, "motion_http_notification_params", 1), 614, 65), "");
    EXPECT_EQ(cstr_at(stored(*root, "motion_http_notification_params", 1), 4, 513), "http://attacker.example/grab");
    // The step before emptied the password, so it is set again here; otherwise the check after the
    // empty password would pass without proving anything.
    ASSERT_EQ(post_json("/6112", dialog("s3cret")).body, "OK");
    ASSERT_EQ(post_json("/6112", dialog("")).body, "OK");
    EXPECT_EQ(cstr_at(stored(*root, "motion_http_notification_params", 1), 614, 65), "");
    // An empty password is answered as empty and not as the mask, so a client can tell whether one
    // is set.
    EXPECT_EQ(str(member(get_motion(1).get(), "httpParams")),
              "{\"chnId\":1,\"url\":\"http:\\/\\/h\\/%s\",\"username\":\"u\",\"password\":\"\"}");
}

TEST_F(MotionTest, copy_to_no_channel_still_applies_the_dialog_and_notifies)
{
    for (int enable_zu : {0, 1}) {
        SCOPED_TRACE(enable_zu);
        daemon->clear();
        // copyCnt decides and not the length of copyChn: with a count of 0 the channels 1 and 2
        // are ignored.
        ASSERT_EQ(post_json("/6112", "{\"chnid\":3,\"copyCnt\":0,\"copyChn\":[1,2],\"enableZU\":" +
                                         std::to_string(enable_zu) +
                                         ",\"sensitivity\":4,\"motionTable\":\"ab\","
                                         "\"dialog\":{\"chnid\":3,\"interval\":44}}")
                      .body,
                  "OK");
        // The notices go out even with no target. 3252 is added at the end only when enableZU is
        // 1.
        std::vector<int32_t> want = {1403, 3509, 3251, 1410, 3212};
        if (enable_zu == 1)
            want.push_back(3252);
        std::vector<DaemonMessage> m = await_messages(*daemon, want.size());
        ASSERT_EQ(codes_of(m), want);
        // This payload is the 680-byte log entry followed by a 64-bit mask of target channels, one
        // bit per channel.
        EXPECT_EQ(m[1].payload.size(), 688u);
        EXPECT_EQ(le64(m[1].payload, 680), 0u);
        EXPECT_TRUE(list_at(m[2].payload, 312, 568).empty());
        EXPECT_EQ(le64(m[3].payload, 0), 0u);
        EXPECT_TRUE(list_at(m[4].payload, 8, 264).empty());
        // The dialog is stored on the source channel itself, so it takes effect without any copy.
        EXPECT_EQ(json_object_get_int(member(get_motion(3).get(), "interval")), 44);
    }
}

TEST_F(MotionTest, copy_makes_the_target_channels_equal_to_the_source)
{
    // A full configuration on channel 1, something else already on channel 9.
    ASSERT_EQ(post_json("/6012", basic_body(1, 1)).body, "OK");
    // Channel 9 starts with three white light entries and a schedule of its own, which the copy
    // must replace entirely. Channel 4 starts with nothing, so the copy has to create its records.
    ASSERT_EQ(post_json("/6117", "{\"chnid\":9,\"effective\":" + sched_in(20) +
                                     ",\"whiteInfo\":[[1,1,1],[2,2,2],[3,3,3]],\"audioId\":8}")
                  .body,
              "OK");
    std::string dialog = "{\"chnid\":1,\"effective\":" + sched_in(1) + ",\"audible\":" + sched_in(2) +
                         ",\"email\":" + sched_in(3) + ",\"ptz\":" + sched_in(4) + ",\"white\":" + sched_in(5) +
                         ",\"httpSche\":" + sched_in(6) +
                         ",\"whiteInfo\":[[7,1,5]],\"httpParams\":{\"url\":\"http://x\",\"username\":\"u\","
                         "\"password\":\"p\"},\"triChnAlarms\":[\"o1\",\"o2\"],\"audioId\":3,\"email_interval\":9,"
                         "\"ptzChnId\":1,\"ptzType\":1,\"ptzParams\":[{\"acto_ptz_channel\":2,\"acto_ptz_type\":2,"
                         "\"acto_ptz_patrol\":4}]}";
    daemon->clear();
    // Only the first four of the five listed channels count: 9, 70, -1 and 4. Of these 70 and -1
    // are out of range and skipped without failing the request, which leaves 9 and 4.
    ASSERT_EQ(post_json("/6112", "{\"chnid\":1,\"enableZU\":1,\"sensitivity\":6,\"motionTable\":\"cafe\","
                                 "\"copyCnt\":4,\"copyChn\":[9,70,-1,4,30],\"dialog\":" +
                                     dialog + "}")
                  .body,
              "OK");

    std::vector<DaemonMessage> m = await_messages(*daemon, 6);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1403, 3509, 3251, 1410, 3212, 3252}));
    // Bits 4 and 9 give 16 + 512 = 0x210, the same targets that other messages carry as a list.
    const uint64_t mask = (1ULL << 4) | (1ULL << 9);
    EXPECT_EQ(le64(m[1].payload, 680), mask);
    EXPECT_EQ(le32(m[1].payload, 0), 4);
    EXPECT_EQ(le64(m[1].payload, 8), 204u);
    EXPECT_EQ(le32(m[1].payload, 32), 909);
    const std::vector<uint8_t> &cp = m[2].payload;
    ASSERT_EQ(cp.size(), 572u);
    EXPECT_EQ(cstr_at(cp, 0, 300), "cafe");
    EXPECT_EQ(le32(cp, 300), 6);
    EXPECT_EQ(le32(cp, 304), 1);
    EXPECT_EQ(le32(cp, 308), 1);
    // The list comes out in ascending order although the request named 9 before 4.
    EXPECT_EQ(list_at(cp, 312, 568), (std::vector<int32_t>{4, 9}));
    EXPECT_EQ(le64(m[3].payload, 0), mask);
    EXPECT_EQ(le32(m[4].payload, 0), 1);
    EXPECT_EQ(le32(m[4].payload, 4), 1);
    EXPECT_EQ(list_at(m[4].payload, 8, 264), (std::vector<int32_t>{4, 9}));
    ASSERT_EQ(m[5].payload.size(), 1216u);
    // The leading integer is 0 here, while a single save puts its channel there; the targets are
    // taken from the list at 956.
    EXPECT_EQ(le32(m[5].payload, 0), 0);
    EXPECT_EQ(list_at(m[5].payload, 956, 1212), (std::vector<int32_t>{4, 9}));

    // The source is read after the copy, so the comparison uses what the dialog left on channel 1.
    Json src = get_motion(1);
    std::string want = str(src.get());
    for (int target : {4, 9}) {
        std::string got = str(get_motion(target).get());
        std::string n = std::to_string(target);
        // Only the channel itself differs.
        std::string expect = want;
        // The comma in the search keeps a longer number starting with 1 from matching. Only the
        // digit is replaced and the comma stays, so for channel 9 "chnId":1, becomes "chnId":9,
        // with the rest untouched.
        for (const std::string &key : {std::string("\"chnid\":"), std::string("\"chnId\":")}) {
            size_t at = expect.find(key + "1,");
            // Must stop the test here, because replace() throws when given npos as its position.
            ASSERT_NE(at, std::string::npos) << key;
            expect.replace(at, key.size() + 1, key + n);
        }
        EXPECT_EQ(got, expect) << "channel " << target;
        std::vector<uint8_t> ptz = stored(*root, "ptz_params", 1, target);
        ASSERT_EQ(ptz.size(), 1792u);
        // The copied PTZ record names its new channel, not the source it came from.
        EXPECT_EQ(le32(ptz, 0), target);
        EXPECT_EQ(le32(ptz, 4), 2);
        EXPECT_EQ(le32(ptz, 20), 4);
    }
    // Channel 30 stands behind the first four entries of copyChn, so it must stay without a
    // record.
    EXPECT_TRUE(motion_record(30).empty());
}

TEST_F(MotionTest, copy_refuses_a_source_outside_the_channels)
{
    // The second body has no source channel, which is refused too instead of copying from channel
    // 0.
    for (const char *body : {"{\"chnid\":64,\"copyCnt\":1,\"copyChn\":[2]}", "{\"copyCnt\":1,\"copyChn\":[2]}"})
        EXPECT_EQ(post_json("/6112", body).body, "CGI ERROR") << body;
    EXPECT_EQ(post_json("/6112", "[").raw, "");
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_TRUE(motion_record(2).empty());
}

TEST_F(MotionTest, motion_and_schedule_store_both_and_switch_the_camera)
{
    ASSERT_EQ(post_json("/6113", "{\"camId\":8,\"sensitivity\":3,\"enableZU\":1,\"enable\":1,\"triAlarms\":2,"
                                 "\"interval\":5,\"schedule\":" +
                                     sched_in(3) + "}")
                  .body,
              "OK");
    // 1403 arrives twice ahead of the camera switches. Neither the 3207 area message nor a 3485
    // log entry is sent, in contrast to /6012.
    EXPECT_EQ(codes_of(await_messages(*daemon, 4)), (std::vector<int32_t>{1403, 1403, 3212, 3209}));
    std::vector<uint8_t> rec = motion_record(8);
    ASSERT_EQ(rec.size(), 700u);
    EXPECT_EQ(le32(rec, 0), 8);
    EXPECT_EQ(le32(rec, 4), 1);
    EXPECT_EQ(le32(rec, 8), 3);
    EXPECT_EQ(le32(rec, 16), 2);
    EXPECT_EQ(le32(rec, 388), 5);
    EXPECT_EQ(le32(rec, 392), 1);
    std::vector<uint8_t> sched = stored(*root, "motion_sche", 8);
    ASSERT_EQ(sched.size(), 26176u);
    // The first time text follows the seed, so seed 3 starts at 03:00.
    EXPECT_EQ(cstr_at(sched, 0, 32), "03:00");

    // Drops the messages of the successful save, so that the emptiness check at the end covers the
    // refused bodies alone.
    daemon->clear();
    for (const char *body : {"{\"camId\":64}", "{\"camId\":-1}", "{}", "x"})
        EXPECT_EQ(post_json("/6113", body).raw, "") << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(MotionTest, motion_params_and_other_actions_log_the_change)
{
    ASSERT_EQ(post_json("/6114", "{\"camId\":5,\"sensitivity\":2,\"triChannels\":\"11\",\"triAlarms\":1,"
                                 "\"interval\":3,\"enableZU\":1}")
                  .body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1403, 3485}));
    EXPECT_EQ(le32(m[1].payload, 32), 909);
    // Channel 5 is logged as 6, counted from one as in the basic settings.
    EXPECT_EQ(le32(m[1].payload, 40), 6);

    // The order matters. Type 1 must leave triAlarms at the 1 stored by /6114 although the body
    // carries 7; once type 2 has stored the 7, that could no longer be seen.
    struct Case {
        int type;
        int32_t alarms;
        const char *channels;
    } cases[] = {{1, 1, "0011"}, {2, 7, "0011"}, {3, 7, "0011"}};
    for (const Case &c : cases) {
        daemon->clear();
        ASSERT_EQ(post_json("/6119", "{\"camId\":5,\"type\":" + std::to_string(c.type) +
                                         ",\"triChannels\":\"0011\",\"triAlarms\":7}")
                      .body,
                  "OK");
        EXPECT_EQ(codes_of(await_messages(*daemon, 2)), (std::vector<int32_t>{1403, 3485}));
        std::vector<uint8_t> rec = motion_record(5);
        EXPECT_EQ(le32(rec, 16), c.alarms) << c.type;
        EXPECT_EQ(cstr_at(rec, 396, 65), c.channels) << c.type;
        // The sensitivity from /6114 is not part of this command and has to survive every type.
        EXPECT_EQ(le32(rec, 8), 2) << c.type;
    }
    EXPECT_EQ(post_json("/6119", "{\"camId\":-1,\"type\":1}").body, "CGI ERROR");
}

TEST_F(MotionTest, motion_map_answers_the_first_record)
{
    // Two records of 332 bytes, the second left all zero, so an answer built from it would show an
    // empty map and zeros.
    std::vector<uint8_t> rec(2 * 332, 0);
    auto put = [&rec](size_t off, int32_t v) { memcpy(&rec[off], &v, 4); };
    memset(&rec[4], '1', 300); // a map that fills its field without a terminator
    put(0, 1);
    // The sensitivity follows the map directly. Its low byte 55 is the character '7', so reading
    // past the 300 bytes would show up as an extra 7 at the end of the map.
    put(304, 55);
    put(312, 2);
    put(316, 3);
    put(320, 4);
    put(324, 5);
    put(328, 6);
    daemon->answer(3206, rec);
    CgiResponse res = post_json("/6098", "{\"id\":7}");
    EXPECT_TRUE(res.has_header("Content-type: application/json"));
    Json o = parse(res.body);
    ASSERT_TRUE(o) << res.raw;
    EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"map", "sensitivity", "result", "enable", "modelType",
                                                          "fishdisplay", "fishtransfer", "fishinstall"}));
    EXPECT_EQ(std::string(json_object_get_string(member(o.get(), "map"))), std::string(300, '1'));
    EXPECT_EQ(json_object_get_int(member(o.get(), "sensitivity")), 55);
    EXPECT_EQ(json_object_get_int(member(o.get(), "fishinstall")), 6);
    // One request must lead to exactly one question to the daemon, with the id as a little-endian
    // integer.
    ASSERT_EQ(daemon->messages(3206).size(), 1u);
    EXPECT_EQ(daemon->messages(3206)[0].payload, (std::vector<uint8_t>{7, 0, 0, 0}));
}

TEST_F(MotionTest, motion_map_without_a_usable_answer_is_a_plain_error)
{
    // No answer was prepared for 3206 at this point, so this is the case of a daemon that gives no
    // map.
    EXPECT_EQ(post_json("/6098", "{\"id\":1}").body, "CGI ERROR");
    daemon->answer(3206, std::vector<uint8_t>(100, 1)); // shorter than one record
    EXPECT_EQ(post_json("/6098", "{\"id\":1}").body, "CGI ERROR");
    // The two requests above did reach the daemon; their messages are dropped so that the last
    // check covers only the bodies refused before sending.
    daemon->clear();
    for (const char *body : {"{\"id\":-1}", "{}", "nope"})
        EXPECT_EQ(post_json("/6098", body).raw, "") << body;
    EXPECT_TRUE(daemon->messages().empty());
}
