// Video loss and system exceptions through the real CGI: settings, action dialog, copy to
// channels, multi-channel schedules, alarm outputs, exception triggers and HTTP targets.
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Fixture of the video loss tests, which start with no recorded messages. Its helpers give the two
// views the tests compare: the raw stored record and the JSON answer of 6094.
class VideoLossTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }

    // Empty as long as nothing has written the channel's record, which several tests use to prove
    // that a request left no trace.
    std::vector<uint8_t> record(int chn) { return stored(*root, "video_loss", chn); }
    Json get_info(int chn) { return parse(post_json("/6094", "{\"chnid\":" + std::to_string(chn) + "}").body); }
};

// The order matters: it is the key order of the answer, and the position is the index of the
// stored HTTP target, such as 0 for diskFull and 4 for ipConflict. There are ten names but only
// eight trigger values.
const char *const kExceptionNames[] = {"diskFull",      "diskError",    "noDisk",      "networkDisconnected",
                                       "ipConflict",    "illegalAccess", "recordFailed", "diskOffline",
                                       "raidDegraded",  "cameraOffline"};

} // namespace

TEST_F(VideoLossTest, basic_settings_store_alarms_and_interval_and_log_the_change)
{
    CgiResponse res = post_json("/6016", "{\"camId\":3,\"enable\":2,\"triAlarms\":5,\"interval\":9}");
    EXPECT_EQ(res.body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    // The change notice comes first and carries only the channel. The log entry follows as a
    // message of its own.
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1402, 3485}));
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(le32(m[1].payload, 8), 204);
    EXPECT_EQ(le32(m[1].payload, 32), 908);
    // The log entry holds 4 here, one more than the "camId" 3 of the request.
    EXPECT_EQ(le32(m[1].payload, 40), 4);
    // "enable" is checked but not stored here.
    EXPECT_EQ(get("/6014", "3").body, "{ \"camId\": 3, \"enable\": 0, \"triAlarms\": 5, \"interval\": 9 }");
    std::vector<uint8_t> rec = record(3);
    ASSERT_EQ(rec.size(), 180u);
    EXPECT_EQ(le32(rec, 0), 3);
    EXPECT_EQ(le32(rec, 8), 5);
    EXPECT_EQ(le32(rec, 12), 9);
}

TEST_F(VideoLossTest, basic_settings_refuse_invalid_requests_without_a_trace)
{
    // Each body breaks one rule: a value out of range, a missing key or no JSON at all. The raw
    // answer is empty, so not even a header is sent.
    for (const char *body : {"{\"camId\":3,\"enable\":3,\"triAlarms\":5,\"interval\":9}",
                             "{\"camId\":64,\"enable\":1,\"triAlarms\":5,\"interval\":9}",
                             "{\"camId\":3,\"enable\":1,\"triAlarms\":-1,\"interval\":9}",
                             "{\"camId\":3,\"enable\":1,\"triAlarms\":5,\"interval\":-9}",
                             "{\"camId\":3,\"triAlarms\":5,\"interval\":9}", "{\"camId\":3,\"enable\":1,\"interval\":9}",
                             "nope"})
        EXPECT_EQ(post_json("/6016", body).raw, "") << body;
    for (const char *path : {"/6014", "/6015"})
        for (const char *text : {"", "64", "-1", "a"})
            EXPECT_EQ(get(path, text).raw, "") << path << " " << text;
    EXPECT_TRUE(daemon->messages().empty());
    // A refused request must not create a record either, not even one filled with zeros.
    EXPECT_TRUE(record(3).empty());
}

TEST_F(VideoLossTest, schedule_command_stores_schedule_and_enable)
{
    ASSERT_EQ(post_json("/6017", "{\"camId\":7,\"enable\":1,\"schedule\":" + sched_in(4) + "}").body, "OK");
    EXPECT_EQ(codes_of(await_messages(*daemon, 1)), std::vector<int32_t>{1402});
    // This command does store "enable", at offset 4, which 6016 only checks.
    EXPECT_EQ(le32(record(7), 4), 1);
    std::vector<uint8_t> sched = stored(*root, "video_loss_sche", 7);
    ASSERT_EQ(sched.size(), 26176u);
    EXPECT_EQ(cstr_at(sched, 0, 32), "04:00");
    // The schedule has eight blocks of 3272 bytes, 26176 in total. Offset 22904 + 748 + 32 = 23684
    // is the second text of entry 11 in the last block, so this check reaches far beyond the first
    // entry.
    EXPECT_EQ(cstr_at(sched, 3272 * 7 + 68 * 11 + 32, 32), "12:46");

    daemon->clear();
    EXPECT_EQ(post_json("/6017", "{\"camId\":64,\"enable\":1}").raw, "");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(VideoLossTest, dialog_with_only_a_schedule_leaves_the_record_alone)
{
    ASSERT_EQ(post_json("/6095", "{\"chnid\":2,\"dialog\":{\"audible\":" + sched_in(3) + "}}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1414});
    // The payload is a 64-bit mask with one bit for each channel. The shift needs an unsigned
    // 64-bit one, since a 32-bit integer has no room for the higher channels.
    EXPECT_EQ(le64(m[0].payload, 0), 1ULL << 2);
    // The schedule goes to a table of its own, so a dialog without other fields does not create
    // the channel's record. The read below then reports "enable" as 0.
    EXPECT_TRUE(record(2).empty());
    expect_sched_out(parse(get("/6015", "2").body).get(), 3);
    EXPECT_EQ(json_object_get_int(member(get_info(2).get(), "enable")), 0);
}

TEST_F(VideoLossTest, dialog_fields_arm_the_event_and_its_mail)
{
    // The "enable" of 1 in the dialog is not what gets stored: the event at offset 4 and the mail
    // at offset 16 both become 2.
    ASSERT_EQ(post_json("/6095", "{\"chnid\":2,\"dialog\":{\"triAlarms\":6,\"enable\":1}}").body, "OK");
    std::vector<uint8_t> rec = record(2);
    ASSERT_EQ(rec.size(), 180u);
    EXPECT_EQ(le32(rec, 4), 2);
    EXPECT_EQ(le32(rec, 8), 6);
    EXPECT_EQ(le32(rec, 16), 2);
}

TEST_F(VideoLossTest, get_answers_every_key_in_order)
{
    Json o = get_info(4);
    // The vectors are compared in sequence, so a moved key fails as well as a missing one.
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"chnid", "enable", "triAlarms", "interval", "email_interval", "ptz_interval",
                                        "alarmout_interval", "white_interval", "http_notification_interval",
                                        "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo", "httpSche",
                                        "httpParams", "audioId", "audioIdMask", "ptzParams"}));
    for (const char *body : {"x", "{}", "{\"chnid\":64}"})
        EXPECT_EQ(post_json("/6094", body).body, "{status:\"CGI ERROR\"}") << body;
    for (const char *body : {"x", "{\"dialog\":{}}", "{\"chnid\":-1}"})
        EXPECT_EQ(post_json("/6095", body).body, "{status:\"CGI ERROR\"}") << body;
}

TEST_F(VideoLossTest, copy_skips_the_source_and_makes_targets_equal_to_it)
{
    // The intervals all get different values (4, 2, 3, 5, 6, 7), and so do the five schedules, so
    // a copy that mixes up two of them cannot equal the source.
    std::string dialog = "{\"audible\":" + sched_in(1) + ",\"email\":" + sched_in(2) + ",\"ptz\":" + sched_in(3) +
                         ",\"white\":" + sched_in(4) + ",\"httpSche\":" + sched_in(5) +
                         ",\"whiteInfo\":[[1,2,3]],\"httpParams\":{\"url\":\"http://v\",\"username\":\"n\","
                         "\"password\":\"pw\"},\"triChnAlarms\":[\"x\",\"y\"],\"interval\":4,\"audioId\":1,"
                         "\"email_interval\":2,\"ptz_interval\":3,\"alarmout_interval\":5,\"white_interval\":6,"
                         "\"http_notification_interval\":7,\"ptzChnId\":6,\"ptzType\":2,"
                         "\"ptzParams\":[{\"acto_ptz_channel\":1,\"acto_ptz_type\":1,\"acto_ptz_preset\":9}]}";
    // The target list holds a valid channel, the source itself and one out of range. Only channel
    // 3 is copied to, and the notice names 3 and 6.
    ASSERT_EQ(post_json("/6095", "{\"chnid\":6,\"copyCnt\":3,\"copyChn\":[3,6,70],\"dialog\":" + dialog + "}").body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1414});
    EXPECT_EQ(le64(m[0].payload, 0), (1ULL << 3) | (1ULL << 6));

    Json src = get_info(6);
    // The preset entry was sent without a patrol value, which is stored and answered as 0.
    EXPECT_EQ(str(member(src.get(), "ptzParams")),
              "[{\"acto_ptz_channel\":1,\"acto_ptz_type\":1,\"acto_ptz_preset\":9,\"acto_ptz_patrol\":0}]");
    EXPECT_STREQ(json_object_get_string(member(member(src.get(), "httpParams"), "password")), "********");
    std::string want = str(src.get());
    // The answer names its channel under two spellings, and both must change before the texts can
    // be equal. The comma in the search keeps a longer number that starts with 6 from matching,
    // and it stays in place because only the key and one digit are replaced.
    for (const std::string &key : {std::string("\"chnid\":"), std::string("\"chnId\":")}) {
        size_t at = want.find(key + "6,");
        ASSERT_NE(at, std::string::npos);
        want.replace(at, key.size() + 1, key + "3");
    }
    EXPECT_EQ(str(get_info(3).get()), want);
    EXPECT_TRUE(record(5).empty());
    // The answers show only the mask, so equal JSON cannot prove that the password was copied. The
    // stored target is read directly for that.
    EXPECT_EQ(cstr_at(stored(*root, "videoloss_http_notification_params", 3), 614, 65), "pw");
}

TEST_F(VideoLossTest, audible_and_mail_schedules_of_several_channels)
{
    // Both commands take the same request and differ only in the schedule table and in where
    // "enable" and "interval" lie in the shared record.
    struct Case {
        const char *path;
        const char *table;
        size_t enable_off;
        size_t interval_off;
    } cases[] = {
        {"/6121", "videoloss_audible_sche", 4, 12},
        {"/6122", "videoloss_email_sche", 16, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        // Non-integers and channels out of range are skipped; the count bounds the walk.
        ASSERT_EQ(post_json(c.path, "{\"enable\":1,\"interval\":5,\"cnt\":4,\"chnid\":[1,\"x\",70,9,2],\"schedule\":" +
                                        sched_in(8) + "}")
                      .body,
                  "OK");
        std::vector<DaemonMessage> m = await_messages(*daemon, 1);
        ASSERT_EQ(codes_of(m), std::vector<int32_t>{1414});
        // The count of 4 covers 1, "x", 70 and 9. Channel 2 is the fifth element, so it is neither
        // notified nor given a schedule.
        EXPECT_EQ(le64(m[0].payload, 0), (1ULL << 1) | (1ULL << 9));
        for (int chn : {1, 9}) {
            std::vector<uint8_t> rec = record(chn);
            ASSERT_EQ(rec.size(), 180u);
            EXPECT_EQ(le32(rec, 0), chn);
            EXPECT_EQ(le32(rec, c.enable_off), 1);
            EXPECT_EQ(le32(rec, c.interval_off), 5);
            std::vector<uint8_t> sched = stored(*root, c.table, chn);
            ASSERT_EQ(sched.size(), 26176u);
            EXPECT_EQ(cstr_at(sched, 0, 32), "08:00");
        }
        EXPECT_TRUE(stored(*root, c.table, 2).empty());

        // An absent schedule stores the empty schedule; a pair that already matches writes no record.
        daemon->clear();
        // Channel 30 has no record, which already reads as 0 and 0, so none is created. It still
        // appears in the notice, together with channel 1, whose record does change.
        ASSERT_EQ(post_json(c.path, "{\"enable\":0,\"interval\":0,\"cnt\":2,\"chnid\":[1,30]}").body, "OK");
        EXPECT_EQ(le64(await_messages(*daemon, 1).at(0).payload, 0), (1ULL << 1) | (1ULL << 30));
        std::vector<uint8_t> cleared = stored(*root, c.table, 1);
        // The full size tells a stored empty schedule from one that is absent, which would be read
        // as an empty vector.
        ASSERT_EQ(cleared.size(), 26176u);
        EXPECT_TRUE(all_zero(cleared, 0, cleared.size()));
        EXPECT_TRUE(record(30).empty());
        EXPECT_EQ(le32(record(1), c.enable_off), 0);
    }
    // Channel 9 was not in the clearing round, so its schedule from the first request must still
    // be there.
    expect_sched_out(parse(get("/6124", "9").body).get(), 8);
    EXPECT_EQ(get("/6124", "99").body, "CGI ERROR");
}

TEST_F(VideoLossTest, alarm_outputs_of_several_channels_notify_only_the_changed_ones)
{
    // Channel 2 gets the alarm value 7 in advance, so the request below changes nothing for it.
    ASSERT_EQ(post_json("/6016", "{\"camId\":2,\"enable\":1,\"triAlarms\":7,\"interval\":1}").body, "OK");
    // Both messages of the preparation have to arrive before the clearing; a late log entry would
    // be counted with those of the next request.
    await_messages(*daemon, 2);
    daemon->clear();
    ASSERT_EQ(post_json("/6123", "{\"triAlarms\":7,\"cnt\":3,\"chnid\":[1,2,5]}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1414, 3509}));
    EXPECT_EQ(le64(m[0].payload, 0), (1ULL << 1) | (1ULL << 5));
    ASSERT_EQ(m[1].payload.size(), 688u);
    EXPECT_EQ(le32(m[1].payload, 32), 909);
    // The log entry names each requested channel, 1, 2 and 5, while the notice above leaves out
    // the unchanged channel 2. This mask takes the last 8 of the 688 bytes.
    EXPECT_EQ(le64(m[1].payload, 680), (1ULL << 1) | (1ULL << 2) | (1ULL << 5));
    for (int chn : {1, 2, 5}) {
        std::vector<uint8_t> rec = record(chn);
        ASSERT_EQ(rec.size(), 180u) << chn;
        EXPECT_EQ(le32(rec, 0), chn);
        EXPECT_EQ(le32(rec, 8), 7) << chn;
    }
    EXPECT_EQ(le32(record(2), 12), 1); // the rest of a record stays
}

TEST_F(VideoLossTest, exceptions_answer_every_name_with_masked_passwords)
{
    Json fresh = parse(get("/6999").body);
    EXPECT_EQ(keys_of(fresh.get()), (std::vector<std::string>{"httpParams", "exception", "recordFailedMailInterval"}));
    EXPECT_EQ(keys_of(member(fresh.get(), "httpParams")), std::vector<std::string>(std::begin(kExceptionNames),
                                                                                 std::end(kExceptionNames)));
    // Eight triggers are answered even before anything was written, two fewer than there are HTTP
    // targets.
    EXPECT_EQ(str(member(fresh.get(), "exception")), "[0,0,0,0,0,0,0,0]");

    // Nine values are sent and the ninth is dropped, as the read below shows. The two targets
    // differ in having a password and having an empty one.
    std::string body = "{\"exception\":[1,2,3,4,5,6,7,8,9],\"recordFailedMailInterval\":30,\"httpParams\":{"
                       "\"diskFull\":{\"url\":\"http://a\",\"username\":\"u\",\"password\":\"pw1\"},"
                       "\"ipConflict\":{\"url\":\"http://b\",\"username\":\"v\",\"password\":\"\"}}}";
    CgiResponse res = post_json("/6998", body);
    EXPECT_TRUE(res.has_header("Content-type: application/json"));
    EXPECT_EQ(res.body, "{\"status\":\"CGI SUCCESS\"}");
    EXPECT_EQ(codes_of(await_messages(*daemon, 2)), (std::vector<int32_t>{2104, 3394}));

    Json o = parse(get("/6999").body);
    EXPECT_EQ(str(member(o.get(), "exception")), "[1,2,3,4,5,6,7,8]");
    EXPECT_EQ(json_object_get_int(member(o.get(), "recordFailedMailInterval")), 30);
    json_object *http = member(o.get(), "httpParams");
    EXPECT_EQ(str(member(http, "diskFull")), "{\"url\":\"http:\\/\\/a\",\"username\":\"u\",\"password\":\"********\"}");
    // An empty password is answered as empty, not as the mask, so the answer still shows whether
    // one is stored.
    EXPECT_EQ(str(member(http, "ipConflict")), "{\"url\":\"http:\\/\\/b\",\"username\":\"v\",\"password\":\"\"}");
    EXPECT_EQ(le32(stored(*root, "except_http_notification_params", 0), 0), 0);
    EXPECT_EQ(le32(stored(*root, "except_http_notification_params", 4), 0), 4);
    // A stored target begins with its own index. One that was not in the request holds -1 instead.
    EXPECT_EQ(le32(stored(*root, "except_http_notification_params", 1), 0), -1);

    // The mask sent back keeps the stored password for the same URL (a new user name too), and
    // drops it for another URL.
    struct Case {
        const char *url, *user, *password;
    } cases[] = {{"http://a", "u2", "pw1"}, {"http://c", "u2", ""}};
    // The order of the cases matters: the first keeps the stored password under the same URL, and
    // the second then loses it by changing the URL.
    for (const Case &c : cases) {
        ASSERT_EQ(post_json("/6998", std::string("{\"exception\":[1,2,3,4,5,6,7,8],\"httpParams\":{\"diskFull\":{\"url\":\"") +
                                         c.url + "\",\"username\":\"" + c.user + "\",\"password\":\"********\"}}}")
                      .body,
                  "{\"status\":\"CGI SUCCESS\"}");
        std::vector<uint8_t> rec = stored(*root, "except_http_notification_params", 0);
        // The URL field starts at 4 with 513 bytes, and the password field at 614 with 65. Reading
        // the store is the only way to see the password itself.
        EXPECT_EQ(cstr_at(rec, 4, 513), c.url);
        EXPECT_EQ(cstr_at(rec, 614, 65), c.password) << c.url;
    }
}

TEST_F(VideoLossTest, exceptions_need_eight_trigger_values)
{
    // Seven values are one too few, and a plain number is not an array. No header, message or
    // stored trigger record may result from any of these bodies.
    for (const char *body : {"{\"exception\":[1,2,3,4,5,6,7]}", "{\"exception\":5}", "{}", "nope"})
        EXPECT_EQ(post_json("/6998", body).raw, "") << body;
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_TRUE(stored(*root, "trigger_alarms", 0).empty());
}
