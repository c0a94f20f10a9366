// Regional people counting through the real CGI: the camera payload, the actions of each region
// written, copied and answered for the channel asked for, and the refusals.
#include <cstring>
#include <string>
#include <vector>

#include "core/records/analytics.h"
#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// The unquoted key makes this invalid JSON, so the tests compare it as text.
const char kJsonError[] = "{status:\"CGI ERROR\"}";

// Adds to the admin fixture a reader for the record of one region of one channel and access to the
// last payload sent. As the message log is cleared after the base set-up, a test sees only the
// messages of its own requests.
class RegionalTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
    std::vector<uint8_t> record(int chn, int region) { return stored(*root, "regional_pcnt_event", chn, region); }
    // Returns an empty vector when nothing was sent, because back() on an empty list is undefined;
    // the comparison in the test then fails in the normal way.
    std::vector<uint8_t> sent_payload()
    {
        std::vector<DaemonMessage> m = daemon->messages();
        return m.empty() ? std::vector<uint8_t>{} : m.back().payload;
    }
};

} // namespace

TEST_F(RegionalTest, write_sends_the_payload_and_writes_only_the_regions_sent)
{
    // The camera's status is passed through to the client: 0 here becomes the "res": 0 in the
    // answer.
    daemon->answer_status(1221, 0);
    // The position in "action" is the region number, so the two entries belong to regions 0 and 1.
    // An empty copyChn names no further channel.
    std::string body = "{\"chnid\":5,\"sensitivity\":3,\"minObjX\":1,\"minObjY\":2,\"minObjWidth\":3,\"minObjHeight\":4,"
                       "\"maxObjX\":5,\"maxObjY\":6,\"maxObjWidth\":7,\"maxObjHeight\":8,\"copyChn\":\"\","
                       "\"regional\":[{\"enable\":1,\"polygonX\":\"1,2\",\"polygonY\":\"3,4\",\"maxStayEnable\":1,"
                       "\"maxStayValue\":9,\"minStayEnable\":1,\"minStayValue\":2,\"maxStayTimeEnable\":1,"
                       "\"maxStayTimeValue\":60}],"
                       "\"action\":[{\"triAlarms\":3,\"interval\":4,\"audible\":" + sched_in(1) +
                       "},{\"http_notification_interval\":7}]}";
    ASSERT_EQ(post_json("/6097", body).body, "{ \"res\": 0 }");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1221});
    const std::vector<uint8_t> &p = m[0].payload;
    ASSERT_EQ(p.size(), 26912u);
    // The result field, the channel, the sensitivity and the eight object sizes take 11 integers,
    // so region 0 starts at byte 44 and the twelfth value is its enable.
    const int32_t head[] = {0, 5, 3, 1, 2, 3, 4, 5, 6, 7, 8, 1};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(le32(p, 4 * i), head[i]) << i;
    EXPECT_EQ(cstr_at(p, 48, 64), "1,2");
    EXPECT_EQ(cstr_at(p, 112, 64), "3,4");
    // Within a region the stay limits follow the enable and two 64-byte polygon texts: 4 + 64 + 64
    // = 132. Six integers from 176 end at 200.
    const int32_t stay[] = {1, 9, 1, 2, 1, 60};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(le32(p, 44 + 132 + 4 * i), stay[i]) << i;
    // The regions that were not sent must go out as zeros up to the end of the fixed-size payload.
    EXPECT_TRUE(all_zero(p, 200, 26912));

    std::vector<uint8_t> r0 = record(5, 0), r1 = record(5, 1);
    EXPECT_EQ(le32(r0, 0), 5);
    EXPECT_EQ(le32(r0, 80), 3);
    EXPECT_EQ(le32(r0, 84), 4);
    EXPECT_EQ(le32(r1, 316), 7);
    // Schedules have one table per region, with the region number in the table name and the
    // channel as the key.
    EXPECT_EQ(stored(*root, "regional_pcnt0_audible_sche", 5).size(), 26176u);
    // Regions 2 and 3 had no entry in "action", and channel 0 was not named at all, so nothing may
    // have been written for them.
    EXPECT_TRUE(all_zero(record(5, 2), 0, 328));
    EXPECT_TRUE(all_zero(record(5, 3), 0, 328));
    EXPECT_TRUE(all_zero(record(0, 0), 0, 328));
}

TEST_F(RegionalTest, copy_carries_the_record_and_the_actions_present)
{
    daemon->answer_status(1221, 0);
    // Character i of copyChn stands for channel i: "0101" selects channels 1 and 3. Channel 1 is
    // also the source.
    std::string body = "{\"chnid\":1,\"copyChn\":\"0101\",\"action\":[{\"triAlarms\":6,\"email\":" + sched_in(4) + "}]}";
    ASSERT_EQ(post_json("/6097", body).body, "{ \"res\": 0 }");
    for (int chn : {1, 3}) {
        std::vector<uint8_t> r = record(chn, 0);
        // The copy must carry its own channel number, so the record under channel 3 holds 3 and
        // not the source's 1.
        EXPECT_EQ(le32(r, 0), chn);
        EXPECT_EQ(le32(r, 80), 6);
        EXPECT_EQ(stored(*root, "regional_pcnt0_email_sche", chn).size(), 26176u);
    }
    // Channel 2 lies between the two selected ones and has a '0' in the text.
    EXPECT_TRUE(all_zero(record(2, 0), 0, 328));
}

TEST_F(RegionalTest, read_answers_the_camera_and_the_actions_of_the_channel_asked_for)
{
    daemon->answer_status(1221, 0);
    // The empty first entry is needed as a placeholder: it moves the second one to region 1, where
    // the checks below look for it.
    ASSERT_EQ(post_json("/6097", "{\"chnid\":4,\"action\":[{},{\"triAlarms\":2,\"audible\":" + sched_in(6) + "}]}").body,
              "{ \"res\": 0 }");
    auto rec = std::make_unique<RegionalRecord>();
    // The struct is sent as raw bytes, so everything not set below, padding included, has to be a
    // known zero.
    memset(rec.get(), 0, sizeof *rec);
    rec->chnid = 9; // an answer naming another channel
    rec->sensitivity = 11;
    rec->max_obj[3] = 44;
    rec->region[2].enable = 1;
    strcpy(rec->region[2].polygon_x, "7,8");
    // Forgets the message of the write, so that the payload checked after the read is the read's
    // own.
    daemon->clear();
    // The read is answered under 8220, not the request code + 5000.
    DaemonReply reply;
    reply.code = 8220;
    reply.payload.assign(reinterpret_cast<uint8_t *>(rec.get()), reinterpret_cast<uint8_t *>(rec.get()) + sizeof *rec);
    daemon->on(1220, reply);
    Json a = parse(post_json("/6096", "{\"chnid\":4}").body);
    EXPECT_EQ(keys_of(a.get()),
              (std::vector<std::string>{"result", "chnid", "sensitivity", "minObjX", "minObjY", "minObjWidth",
                                        "minObjHeight", "maxObjX", "maxObjY", "maxObjWidth", "maxObjHeight", "regional",
                                        "effective", "action"}));
    EXPECT_EQ(sent_payload(), std::vector<uint8_t>({4, 0, 0, 0}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "maxObjHeight")), 44);
    json_object *r2 = json_object_array_get_idx(member(a.get(), "regional"), 2);
    EXPECT_STREQ(json_object_get_string(member(r2, "polygonX")), "7,8");
    json_object *actions = member(a.get(), "action");
    // All four regions are answered, although the write carried only two entries.
    ASSERT_EQ(json_object_array_length(actions), 4u);
    json_object *a1 = json_object_array_get_idx(actions, 1);
    EXPECT_EQ(keys_of(a1), (std::vector<std::string>{
                               "audible", "interval", "audioId", "email", "email_interval", "email_pic_enable",
                               "tri_channels_pic", "ptz", "ptz_interval", "ptzParams", "white", "whiteInfo",
                               "white_interval", "httpSche", "httpParams", "http_notification_interval",
                               "alarmout_interval", "triAlarms", "triChannels", "triChnAlarms"}));
    // The camera's answer named channel 9, yet these are the actions stored for channel 4: the
    // lookup follows the request.
    EXPECT_EQ(json_object_get_int(member(a1, "triAlarms")), 2);
    expect_sched_out(member(a1, "audible"), 6);

    // 100 bytes are less than one record, so the reply must be refused as a whole instead of being
    // read past its end.
    reply.payload.assign(100, 0);
    daemon->on(1220, reply);
    EXPECT_EQ(post_json("/6096", "{\"chnid\":4}").body, kJsonError);
}

// A region's PTZ actions belong to that region of the request's channel (event kind 22 + region)
// and are copied with the rest; what the form names as its PTZ channel or kind changes nothing,
// so no other table can be written through it.
TEST_F(RegionalTest, ptz_actions_are_stored_for_the_region_and_copied_never_where_the_form_points)
{
    const std::string other = "{\"acto_ptz_channel\":9,\"acto_ptz_type\":1,\"acto_ptz_preset\":4}";
    daemon->answer_status(1221, 0);
    // The form points at kind 5 of channel 3, but the list has to end up under kind 22, which is
    // region 0 of that channel.
    ASSERT_EQ(post_json("/6097", "{\"chnid\":3,\"action\":[{\"ptzChnId\":3,\"ptzType\":5,\"ptzParams\":[" + other +
                                     "]}]}").body,
              "{ \"res\": 0 }");
    // Channel 3's region-entrance analytics actions (kind 5), set through their own command.
    ASSERT_EQ(post_json("/6160", "{\"type\":5,\"chn_id\":3,\"acto_ptz_channel\":2,\"acto_ptz_type\":1,"
                                 "\"acto_ptz_preset\":8}").body,
              "OK");
    std::vector<uint8_t> entrance = stored(*root, "ptz_params", 5, 3);
    // Without this check the later comparison could pass by comparing two empty records.
    ASSERT_FALSE(entrance.empty());

    const std::string ptz = "[{\"acto_ptz_channel\":6,\"acto_ptz_type\":1,\"acto_ptz_preset\":2},"
                            "{\"acto_ptz_channel\":7,\"acto_ptz_type\":2,\"acto_ptz_patrol\":3}]";
    // "000101" selects channels 3 and 5. Region 1 points at the kind 5 table of the same channel
    // and region 2 at kind 1 of channel 12, so both a wrong kind and a wrong channel are tried.
    std::string body = "{\"chnid\":3,\"copyChn\":\"000101\",\"action\":[{},{\"ptzChnId\":3,\"ptzType\":5,"
                       "\"ptzParams\":" + ptz + "},{\"ptzChnId\":12,\"ptzType\":1,\"ptzParams\":" + ptz + "}]}";
    ASSERT_EQ(post_json("/6097", body).body, "{ \"res\": 0 }");
    EXPECT_EQ(stored(*root, "ptz_params", 5, 3), entrance) << "another table was written";
    EXPECT_TRUE(stored(*root, "ptz_params", 1, 12).empty()) << "another table was written";
    EXPECT_TRUE(stored(*root, "ptz_params", 1, 3).empty()) << "another table was written";

    // Fields missing from the request are filled with 0: the preset action gets patrol 0 and the
    // patrol action gets preset 0.
    const std::string want = "[ { \"acto_ptz_channel\": 6, \"acto_ptz_type\": 1, \"acto_ptz_preset\": 2, "
                             "\"acto_ptz_patrol\": 0 }, { \"acto_ptz_channel\": 7, \"acto_ptz_type\": 2, "
                             "\"acto_ptz_preset\": 0, \"acto_ptz_patrol\": 3 } ]";
    for (int chn : {3, 5}) {
        SCOPED_TRACE(chn);
        DaemonReply reply; // the read is answered under 8220
        reply.code = 8220;
        // A zeroed record of full size is enough, because the actions are read from the store and
        // not from the camera.
        reply.payload.assign(sizeof(RegionalRecord), 0);
        daemon->on(1220, reply);
        Json a = parse(post_json("/6096", "{\"chnid\":" + std::to_string(chn) + "}").body);
        json_object *actions = member(a.get(), "action");
        // Channel 5 has an empty list for region 0 because a copy carries the actions in the
        // request, not what the source channel had stored earlier.
        ASSERT_EQ(json_object_array_length(actions), 4u);
        // Region 0 keeps what the first write stored; regions 1 and 2 got the list.
        EXPECT_STREQ(json_object_to_json_string(member(json_object_array_get_idx(actions, 0), "ptzParams")),
                     chn == 3 ? "[ { \"acto_ptz_channel\": 9, \"acto_ptz_type\": 1, \"acto_ptz_preset\": 4, "
                                "\"acto_ptz_patrol\": 0 } ]"
                              : "[ ]");
        for (int r : {1, 2})
            EXPECT_STREQ(json_object_to_json_string(member(json_object_array_get_idx(actions, r), "ptzParams")),
                         want.c_str())
                << "region " << r;
        EXPECT_STREQ(json_object_to_json_string(member(json_object_array_get_idx(actions, 3), "ptzParams")), "[ ]");
        // Kinds 23 and 24 are 22 + 1 and 22 + 2, the regions that received the list.
        EXPECT_FALSE(stored(*root, "ptz_params", 23, chn).empty());
        EXPECT_FALSE(stored(*root, "ptz_params", 24, chn).empty());
    }
    EXPECT_TRUE(stored(*root, "ptz_params", 23, 4).empty());
}

TEST_F(RegionalTest, refusals_touch_nothing)
{
    // Each of the first three bodies carries a valid action, so only the channel can be the reason
    // for the refusal.
    for (const char *body : {"{\"chnid\":64,\"action\":[{\"triAlarms\":1}]}", "{\"chnid\":-1,\"action\":[{\"triAlarms\":1}]}",
                             "{\"action\":[{\"triAlarms\":1}]}", "nope"}) {
        EXPECT_EQ(post_json("/6097", body).body, kJsonError) << body;
        // The read answers a text that is not JSON with nothing, a bad channel with the JSON error.
        CgiResponse r = post_json("/6096", body);
        EXPECT_EQ(r.body, std::string(body) == "nope" ? "" : kJsonError) << body;
        EXPECT_EQ(r.exit_status, 0) << body;
    }
    EXPECT_TRUE(daemon->messages().empty());
    // A body without a channel must not end up on channel 0.
    EXPECT_TRUE(all_zero(record(0, 0), 0, 328));
    // From here on the request is valid and the daemon stays silent, so a missing reply has to end
    // in the same JSON error.
    daemon->silence(1221);
    EXPECT_EQ(post_json("/6097", "{\"chnid\":1}").body, kJsonError);
    daemon->silence(1220);
    EXPECT_EQ(post_json("/6096", "{\"chnid\":1}").body, kJsonError);
}

TEST_F(RegionalTest, round_trip_against_the_simulated_camera)
{
    // The fixture's scripted daemon is taken down first, so that the simulated one is the only one
    // to answer for this store.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    ASSERT_EQ(post_json("/6097", "{\"chnid\":2,\"sensitivity\":7,\"regional\":[{\"enable\":1}]}").body, "{ \"res\": 0 }");
    Json a = parse(post_json("/6096", "{\"chnid\":2}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "sensitivity")), 7);
    // Channel 30 is within the valid range, so the request reaches the simulated camera, and its
    // failure comes back as res -1 instead of the JSON error used for bad requests.
    EXPECT_EQ(post_json("/6097", "{\"chnid\":30}").body, "{ \"res\": -1 }");
}
