// Alarm inputs seen from the video settings, through the real CGI: schedules and shared actions
// of several recorder inputs at once, one input's armed schedule, and the camera-side alarm
// sources (camera I/O and audio alarms).
#include <cstring>
#include <string>
#include <vector>

#include "modules/video/camera_io.h"
#include "tests/alarm_test.h"

using namespace alarm_test;

namespace {

// The tests share one pattern: post to the real CGI, wait for the daemon messages this causes,
// then compare their raw bytes and the stored rows. Message codes are compared as a whole list, so
// the daemon is cleared between steps; a leftover message would fail the next one.
class VideoAlarmInTest : public AlarmTest {};

} // namespace

TEST_F(VideoAlarmInTest, audible_and_email_schedules_reach_the_listed_inputs_only)
{
    // 3 and 5 listed, 40 is no input, the text and the fourth element are beyond "cnt" or skipped.
    ASSERT_EQ(post_json("/6125", "{\"schedule\":" + sched_in(6) +
                                     ",\"cnt\":4,\"chnid\":[3,40,\"x\",5,7],\"enable\":1,\"interval\":12}")
                  .body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1415});
    // The payload is a 64-bit mask with one bit per input: 1 << 3 plus 1 << 5 is 8 + 32 = 0x28.
    // Input 40 would fit in such a mask, so its missing bit shows that it was dropped.
    EXPECT_EQ(le64(m[0].payload, 0), 0x28u);
    EXPECT_EQ(le32(input(3), in::enable), 1);
    EXPECT_EQ(le32(input(5), in::interval), 12);
    // Skipped elements use up the count as well: 3, 40, the text and 5 make four, so input 7 keeps
    // its 0.
    EXPECT_EQ(le32(input(7), in::interval), 0);
    EXPECT_EQ(start_at(sched("alarmin_audible_sche", 3), 0, 0), "06:00");
    EXPECT_TRUE(sched("alarmin_audible_sche", 40).empty());
    expect_sched_out(parse(get("/6129", "5").body).get(), 6);
    EXPECT_EQ(get("/6129", "64").raw, "");

    // Without this, at(0) below would still be the first request's notice with mask 0x28.
    daemon->clear();
    ASSERT_EQ(post_json("/6126", "{\"schedule\":" + sched_in(2) +
                                     ",\"cnt\":1,\"chnid\":[3],\"enable\":1,\"interval\":8,\"triSnapshot\":\"0011\"}")
                  .body,
              "OK");
    EXPECT_EQ(le64(await_messages(*daemon, 1).at(0).payload, 0), 0x8u);
    std::vector<uint8_t> rec = input(3);
    EXPECT_EQ(le32(rec, in::email_mode), 1);
    EXPECT_EQ(le32(rec, in::email_interval), 8);
    EXPECT_EQ(cstr_at(rec, in::snapshot, 65), "0011");
    EXPECT_EQ(le32(rec, in::interval), 12); // the audible settings stay
    expect_sched_out(parse(get("/6128", "3").body).get(), 2);
}

// The listed inputs get two things: the action chosen by "type", taken from the body, and the
// armed schedule already stored for "camId". The schedule therefore has to be posted first.
TEST_F(VideoAlarmInTest, other_actions_set_outputs_or_channels_and_copy_the_armed_schedule)
{
    ASSERT_EQ(post_json("/6170", "{\"camId\":1,\"schedule\":" + sched_in(4) + "}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1404});
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{1, 0, 0, 0}));
    expect_sched_out(parse(get("/6169", "1").body).get(), 4);

    daemon->clear();
    ASSERT_EQ(post_json("/6127", "{\"camId\":1,\"type\":0,\"cnt\":2,\"chnid\":[2,20],"
                                 "\"triChannels\":\"0101\",\"triAlarms\":7}")
                  .body,
              "OK");
    m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1415, 3509}));
    EXPECT_EQ(le64(m[0].payload, 0), 0x4u);
    EXPECT_EQ(le32(m[1].payload, 32), 909);
    EXPECT_EQ(le64(m[1].payload, 680), 0x4u);
    std::vector<uint8_t> rec = input(2);
    // Positions in the text count from 0: "0101" sets bits 1 and 3, 2 + 8 = 0xA. The text is
    // stored beside the mask, so both have to change together.
    EXPECT_EQ(le32(rec, in::bits), 0xA);
    EXPECT_EQ(cstr_at(rec, in::channels, 65), "0101");
    // Type 0 takes the channels and ignores the 7 in "triAlarms"; type 1 below does the reverse
    // and keeps the stored channels.
    EXPECT_EQ(le32(rec, in::alarms), 0);
    // This body has no schedule: 04:00 comes from sched_in(4), posted above for input 1.
    EXPECT_EQ(start_at(sched("alarmin_effective_sche", 2), 0, 0), "04:00");

    ASSERT_EQ(post_json("/6127", "{\"camId\":1,\"type\":1,\"cnt\":1,\"chnid\":[2],\"triAlarms\":7}").body, "OK");
    EXPECT_EQ(le32(input(2), in::alarms), 7);
    EXPECT_EQ(cstr_at(input(2), in::channels, 65), "0101");

    daemon->clear();
    for (const char *body : {"{\"camId\":-1,\"schedule\":[]}", "{\"camId\":16}", "{}"})
        EXPECT_EQ(post_json("/6170", body).body, "CGI ERROR") << body;
    EXPECT_EQ(get("/6169", "x").body, "CGI ERROR");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(VideoAlarmInTest, camera_io_and_audio_alarm_writes_store_notify_and_log)
{
    ASSERT_EQ(post_json("/6091", "{\"camId\":4,\"enable\":1,\"type\":2,\"triActions\":5,\"triChannels\":\"0110\"}").body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{3214, 3485}));
    // Three 32-bit values: camera 4, enable 1, type 2. The actions and channels are not in this
    // message; they are checked in the stored record.
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(le32(m[1].payload, 32), 923);
    EXPECT_EQ(le32(m[1].payload, 40), 5);
    std::vector<uint8_t> rec = stored(*root, "cameraio", 4);
    ASSERT_EQ(rec.size(), 84u);
    // Offset 8 is the mask made from "0110", bits 1 and 2, so 2 + 4 = 6. The four values differ,
    // so two swapped fields would show.
    struct { size_t off; int32_t value; } want[] = {{0, 4}, {4, 1}, {8, 6}, {12, 5}};
    for (auto &w : want)
        EXPECT_EQ(le32(rec, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(rec, 16, 65), "0110");

    daemon->clear();
    const std::string audio = "{\"camId\":4,\"enable\":0,\"type\":1,\"volume\":60,\"duration\":3,\"onEvent\":1,"
                              "\"offEvent\":2,\"ongoingEvent\":3,\"triActions\":1,\"triChannels\":\"1\"}";
    ASSERT_EQ(post_json("/6093", audio).body, "OK");
    m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{3216, 3485}));
    ASSERT_EQ(m[0].payload.size(), 32u);
    const int32_t sent[] = {4, 0, 1, 60, 3, 1, 2, 3};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(le32(m[0].payload, 4 * i), sent[i]) << "field " << i;
    EXPECT_EQ(le32(m[1].payload, 32), 924);
    EXPECT_EQ(le32(stored(*root, "volumedetect", 4), 8), 1);

    daemon->clear();
    // One wrong value per body: camera 64, enable 2, a negative type, no type, and text that is
    // not JSON. They get an empty answer, not an error text.
    for (const std::string &bad :
         {std::string("{\"camId\":64,\"enable\":1,\"type\":0}"), std::string("{\"camId\":1,\"enable\":2,\"type\":0}"),
          std::string("{\"camId\":1,\"enable\":1,\"type\":-1}"), std::string("{\"camId\":1,\"enable\":1}"),
          std::string("nope")})
        EXPECT_EQ(post_json("/6091", bad).raw, "") << bad;
    for (const char *key : {"volume", "duration", "onEvent", "offEvent", "ongoingEvent"}) {
        std::string bad = audio;
        // find() gives the key's first letter, its length leads to the closing quote, and 2 more
        // step over the quote and the colon. The minus lands before the number: "volume":60
        // becomes "volume":-60.
        bad.insert(bad.find(key) + strlen(key) + 2, "-");
        EXPECT_EQ(post_json("/6093", bad).raw, "") << bad;
    }
    EXPECT_EQ(post_json("/6093", "{\"camId\":1,\"enable\":1,\"type\":0,\"volume\":1}").raw, "");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(VideoAlarmInTest, camera_io_and_audio_alarm_reads_show_the_cameras_first_record)
{
    CameraIoAnswer io;
    memset(&io, 0, sizeof io);
    io.chnid = 4;
    io.enable = 1;
    io.type = 2;
    io.tri_actions = 5;
    memcpy(io.tri_channels, "0110", 5);
    std::vector<uint8_t> two = bytes_of(io);
    two.resize(2 * sizeof io, 0xff); // a second record is not shown
    daemon->answer(3213, two);
    EXPECT_EQ(get("/6090", "4").body,
              "{ \"camId\": 4, \"enable\": 1, \"type\": 2, \"triActions\": 5, \"triChannels\": \"0110\" }");
    EXPECT_EQ(daemon->messages(3213).at(0).payload, (std::vector<uint8_t>{4, 0, 0, 0}));

    AudioAlarmAnswer au;
    memset(&au, 0, sizeof au);
    au.chnid = 4;
    au.volume = 60;
    au.ongoing_event = 3;
    memset(au.tri_channels, '1', sizeof au.tri_channels); // unterminated: read within its field
    daemon->answer(3215, bytes_of(au));
    Json a = parse(get("/6092", "4").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"camId", "enable", "type", "volume", "duration", "onEvent",
                                                           "offEvent", "ongoingEvent", "triActions", "triChannels"}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "ongoingEvent")), 3);
    // The field has 68 bytes and no terminator, so the text has to end at the field's size and not
    // at some later zero byte.
    EXPECT_EQ(strlen(json_object_get_string(member(a.get(), "triChannels"))), 68u);

    // 40 bytes cannot hold a record whose channel text alone takes 68, so the answer is refused.
    daemon->answer(3215, std::vector<uint8_t>(40, 0));
    EXPECT_EQ(get("/6092", "4").body, kJsonErr);
    daemon->silence(3213);
    step_ms = "1"; // the silent wait runs its whole length
    EXPECT_EQ(get("/6090", "5").body, kJsonErr);
    EXPECT_EQ(get("/6090", "64").body, kJsonErr);
}
