// The cameras' alarm inputs and outputs through the real CGI: live state from the daemon merged
// with the stored names and actions, the summaries sent to the camera, copies to other channels,
// error forms, and a round trip against the simulated daemon.
#include <cstring>
#include <string>
#include <vector>

#include "core/records/alarm_wire.h"
#include "tests/alarm_test.h"

using namespace alarm_test;

namespace {

// A set request posts JSON, then the tests check the "OK", the messages the daemon received and
// the records left in the store. A read request needs a scripted daemon answer first, and its JSON
// is compared with that answer and with what the earlier set stored, so within a test the set must
// come before the read. The first three tests script the daemon through in_state and out_state.
// The last replaces it with SimDaemon, so values there have to survive a real set and read.
// GoogleTest builds a new fixture for each test, so none relies on another's settings.
class CameraAlarmTest : public AlarmTest {};

// Builds the 3298 answer for four inputs. Type and status differ per index (input 2 has type 2 and
// status 12), so a value taken from the wrong input shows up. cnt is stored unchecked, which lets
// a test claim more inputs than the arrays hold.
std::vector<uint8_t> in_state(int32_t chn, int32_t cnt)
{
    CamAlarmInState st;
    memset(&st, 0, sizeof st);
    st.chnid = chn;
    for (int i = 0; i < 4; ++i) {
        st.enable[i] = 1;
        st.type[i] = i;
        st.status[i] = 10 + i;
    }
    st.alarm_cnt = cnt;
    return bytes_of(st);
}

// Builds the 3296 answer for two outputs. The status array is {0, 1}, so output 1 reads as active
// and output 0 does not, whatever cnt says.
std::vector<uint8_t> out_state(int32_t chn, int32_t cnt)
{
    CamAlarmOutState st = {chn, {1, 0}, {0, 1}, cnt};
    return bytes_of(st);
}

} // namespace

TEST_F(CameraAlarmTest, input_set_stores_actions_names_and_sends_the_summary)
{
    // alarmCnt claims 6 and the array has five elements, but a camera has four inputs, so "five"
    // has nowhere to go. The null keeps its position: "Win" still belongs to index 2. Dialog
    // elements are matched by alarmId instead, so the first one configures input 2.
    const std::string body =
        "{\"chnid\":6,\"alarmCnt\":6,\"copyCnt\":2,\"copyChn\":[6,9],"
        "\"alarm\":[{\"alarmEnable\":1,\"alarmType\":1,\"alarmName\":\"Door\"},null,"
        "{\"alarmEnable\":1,\"alarmType\":0,\"alarmName\":\"Win\"},{\"alarmName\":\"x\"},{\"alarmName\":\"five\"}],"
        // Element 0 names alarm index 2; element 1 is null; element 2 names an index no camera has.
        "\"dialog\":[{\"alarmId\":2,\"interval\":40,\"triAlarms\":3,\"triChannels\":\"011\",\"effective\":" +
        sched_in(2) + ",\"whiteInfo\":[{\"chnid\":1,\"mode\":0,\"time\":5}],"
        "\"httpParams\":{\"url\":\"http://h\",\"username\":\"u\",\"password\":\"s3cret\"}},null,{\"alarmId\":7,\"triAlarms\":9}]}";
    ASSERT_EQ(post_json("/6025", body).body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    // The order counts too: the settings summary 3325 goes out before 1417, which carries only the
    // channel mask checked below.
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{3325, 1417}));
    const std::vector<uint8_t> &p = m[0].payload;
    ASSERT_EQ(p.size(), 80u);
    // Four entries of 16 bytes, one per input, with enable at +4, the index at +8 and the type at
    // +12. Input 2 starts at 32, so 36 is its enable (1), 40 its index (2) and 44 its type (0).
    // The null element and the one with only a name still get entries, with enable and type 0.
    struct { size_t off; int32_t value; } want[] = {
        {0, 0}, {4, 1}, {8, 0}, {12, 1}, {16, 0}, {20, 0}, {24, 1}, {28, 0},
        {36, 1}, {40, 2}, {44, 0}, {52, 0}, {56, 3}, {60, 0}, {64, 6}, {68, 0},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
    // One bit per channel: 6 and 9 give 0x240. The mask is 64 bits wide, hence the 1ULL; a plain
    // int shift would break from channel 31 up.
    EXPECT_EQ(le64(p, 72), (1ULL << 6) | (1ULL << 9));
    EXPECT_EQ(le64(m[1].payload, 0), (1ULL << 6) | (1ULL << 9));

    std::vector<uint8_t> ev = stored(*root, "alarm_chnin_event", 6, 2);
    ASSERT_EQ(ev.size(), 328u);
    EXPECT_EQ(le32(ev, 0), 6);
    EXPECT_EQ(le32(ev, 4), 2); // interval mode
    EXPECT_EQ(le32(ev, 8), 6);
    // triChannels is kept as text, one character per channel, in a 65-byte field.
    EXPECT_EQ(cstr_at(ev, 12, 65), "011");
    EXPECT_EQ(le32(ev, 80), 3);
    EXPECT_EQ(le32(ev, 84), 40);
    // Index 0 was not named by any dialog element: untouched.
    EXPECT_EQ(le32(stored(*root, "alarm_chnin_event", 6, 0), 80), 0);
    // The copy carries record, schedules and white light to channel 9, with its own channel.
    std::vector<uint8_t> copy = stored(*root, "alarm_chnin_event", 9, 2);
    EXPECT_EQ(le32(copy, 0), 9);
    EXPECT_EQ(le32(copy, 84), 40);
    // The input index is part of this record's name (chnIn2), and the channel is the key.
    // sched_in(2) produces a schedule whose first start is 02:00, so the argument identifies which
    // schedule was stored.
    EXPECT_EQ(start_at(stored(*root, "alarm_chnIn2_effective_sche", 9), 0, 0), "02:00");
    EXPECT_EQ(stored(*root, "alarm_chnIn2_white_led_params", 9).size(), 1024u);

    EXPECT_EQ(cstr_at(stored(*root, "alarm_chnin_event_name", 6, 0), 8, 64), "Door");
    EXPECT_EQ(cstr_at(stored(*root, "alarm_chnin_event_name", 6, 2), 8, 64), "Win");
    EXPECT_EQ(cstr_at(stored(*root, "alarm_chnin_event_name", 6, 3), 8, 64), "x");

    // The read merges the camera's state with what is stored, input by input.
    daemon->clear();
    // The answer reports 3 inputs although names for indexes 0, 2 and 3 are stored, so the list
    // length below shows that the camera's count decides how many are listed.
    daemon->answer(3298, in_state(6, 3));
    Json a = parse(post_json("/6024", "{\"chnid\":6}").body);
    ASSERT_TRUE(daemon->wait_for(3298));
    std::vector<uint8_t> q = daemon->messages(3298).at(0).payload;
    // The query has the same 56-byte layout as the answer: the channel at 0, the count at 52, and
    // the enable, type and status arrays between them left zero. The count asked for is 4, the
    // full number of inputs.
    ASSERT_EQ(q.size(), 56u);
    EXPECT_EQ(le32(q, 0), 6);
    EXPECT_EQ(le32(q, 52), 4);
    EXPECT_TRUE(all_zero(q, 4, 52));
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"chnid", "alarmCnt", "alarm"}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "alarmCnt")), 3);
    json_object *alarms = member(a.get(), "alarm");
    ASSERT_EQ(json_object_array_length(alarms), 3u);
    json_object *i2 = json_object_array_get_idx(alarms, 2);
    // The comparison includes member order, so adding or moving a member in the answer means
    // changing this list.
    EXPECT_EQ(keys_of(i2),
              (std::vector<std::string>{"alarmEnable", "alarmType", "alarmStatus", "alarmName", "effective", "audible",
                                        "interval", "audioId", "audioIdMask", "email", "email_interval",
                                        "email_pic_enable", "tri_channels_pic", "ptz", "ptz_interval", "ptzParams",
                                        "alarmout_interval", "triAlarms", "triChannels", "triChnAlarms", "white",
                                        "whiteInfo", "white_interval", "http_notification_interval", "httpSche",
                                        "httpParams"}));
    // 12 is 10 + 2 from in_state, so the status is live, while the name and interval next to it
    // come from the store.
    EXPECT_EQ(json_object_get_int(member(i2, "alarmStatus")), 12);
    EXPECT_STREQ(json_object_get_string(member(i2, "alarmName")), "Win");
    EXPECT_EQ(json_object_get_int(member(i2, "interval")), 40);
    expect_sched_out(member(i2, "effective"), 2);
    EXPECT_EQ(str(member(i2, "whiteInfo")), "[{\"chnid\":1,\"mode\":0,\"time\":5}]");
    // The HTTP password is stored, shown masked, and kept when the mask comes back.
    EXPECT_STREQ(json_object_get_string(member(member(i2, "httpParams"), "password")), "********");
    ASSERT_EQ(post_json("/6025", "{\"chnid\":6,\"alarmCnt\":1,\"dialog\":[{\"alarmId\":2,\"httpParams\":"
                                 "{\"url\":\"http://h\",\"username\":\"u\",\"password\":\"********\"}}]}")
                  .body,
              "OK");
    EXPECT_EQ(cstr_at(stored(*root, "alarm_chnIn2_http_notification_params", 6), 614, 65), "s3cret");
}

TEST_F(CameraAlarmTest, output_read_always_shows_two_and_set_handles_two_of_three)
{
    // Outputs are limited by position in the arrays, not only by alarmId: the third dialog element
    // names output 0, which exists, yet it is ignored. The first element configures output 1, so
    // its schedule (sched_in(8)) must not land on output 0.
    ASSERT_EQ(post_json("/6029", "{\"chnid\":3,\"alarmCnt\":3,\"copyCnt\":1,\"copyChn\":[4],"
                                 "\"alarm\":[{\"alarmType\":1,\"alarmName\":\"Horn\",\"delayTime\":15},"
                                 "{\"alarmType\":2,\"alarmName\":\"Lamp\",\"delayTime\":5},{\"alarmType\":9}],"
                                 "\"dialog\":[{\"alarmId\":1,\"effective\":" + sched_in(8) + "},null,"
                                 "{\"alarmId\":0,\"effective\":" + sched_in(1) + "}]}")
                  .body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{3324, 1418}));
    const std::vector<uint8_t> &p = m[0].payload;
    ASSERT_EQ(p.size(), 40u);
    // Two entries of 12 bytes, with the index at +4 and the type at +8: output 1 starts at 12, so
    // 16 holds 1 and 20 holds type 2. The third element's type 9 appears nowhere.
    struct { size_t off; int32_t value; } want[] = {{0, 0}, {4, 0}, {8, 1}, {12, 0}, {16, 1}, {20, 2}, {24, 3}, {28, 0}};
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
    // 0x18 is bits 3 and 4. copyChn lists only channel 4, so the request's own channel 3 is added
    // to the mask.
    EXPECT_EQ(le64(p, 32), 0x18u);
    EXPECT_EQ(le64(m[1].payload, 0), 0x18u);
    // The third dialog element is beyond the two outputs.
    EXPECT_TRUE(stored(*root, "alarm_chnOut0_effective_sche", 3).empty());
    EXPECT_EQ(start_at(stored(*root, "alarm_chnOut1_effective_sche", 4), 0, 0), "08:00");
    std::vector<uint8_t> n4 = stored(*root, "alarm_chnout_event_name", 4, 0);
    EXPECT_EQ(le32(n4, 0), 4);
    EXPECT_EQ(le32(n4, 8), 15);       // delay copied
    EXPECT_EQ(cstr_at(n4, 12, 64), ""); // name not

    daemon->clear();
    // The daemon reports one output, but the list below still has two entries; only alarmCnt
    // repeats the reported number.
    daemon->answer(3296, out_state(3, 1));
    Json a = parse(post_json("/6028", "{\"chnid\":3}").body);
    EXPECT_EQ(daemon->messages(3296).at(0).payload, (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "alarmCnt")), 1);
    json_object *alarms = member(a.get(), "alarm");
    ASSERT_EQ(json_object_array_length(alarms), 2u);
    json_object *o1 = json_object_array_get_idx(alarms, 1);
    EXPECT_EQ(keys_of(o1), (std::vector<std::string>{"alarmType", "alarmStatus", "alarmName", "delayTime", "effective"}));
    EXPECT_STREQ(json_object_get_string(member(o1, "alarmName")), "Lamp");
    EXPECT_EQ(json_object_get_int(member(o1, "alarmStatus")), 1);
    expect_sched_out(member(o1, "effective"), 8);
}

TEST_F(CameraAlarmTest, bad_requests_short_and_missing_answers_get_the_json_error)
{
    // Channels run from 0 to 63, so 64 and -1 are the nearest values outside. The last body is not
    // JSON at all.
    for (const char *path : {"/6024", "/6025", "/6028", "/6029"})
        for (const char *body : {"{\"chnid\":64,\"alarmCnt\":1}", "{\"chnid\":-1,\"alarmCnt\":1}", "nope"})
            EXPECT_EQ(post_json(path, body).body, kJsonErr) << path << " " << body;
    // Here the channel is valid and only alarmCnt is absent, which the set requests do not accept.
    for (const char *path : {"/6025", "/6029"})
        EXPECT_EQ(post_json(path, "{\"chnid\":1}").body, kJsonErr) << path;
    // Refused requests must stop before the daemon is contacted. This has to be checked before the
    // requests below, which do reach it.
    EXPECT_TRUE(daemon->messages().empty());

    // No answer, an answer shorter than its record.
    step_ms = "1"; // the silent waits run their whole length
    // These two run before any answer is scripted, so they meet silence; the same requests are
    // repeated afterwards with short answers.
    EXPECT_EQ(post_json("/6024", "{\"chnid\":1}").body, kJsonErr);
    EXPECT_EQ(post_json("/6028", "{\"chnid\":1}").body, kJsonErr);
    // 20 bytes is less than the 56-byte input record. The bytes are ones rather than zeros, so the
    // error comes from the length and not from empty content.
    daemon->answer(3298, std::vector<uint8_t>(20, 1));
    daemon->answer(3296, std::vector<uint8_t>(8, 1));
    EXPECT_EQ(post_json("/6024", "{\"chnid\":1}").body, kJsonErr);
    EXPECT_EQ(post_json("/6028", "{\"chnid\":1}").body, kJsonErr);
    // A count beyond the inputs is clamped; the channel shown is the one asked for.
    daemon->answer(3298, in_state(40, 99));
    Json a = parse(post_json("/6024", "{\"chnid\":1}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "chnid")), 1);
    EXPECT_EQ(json_object_array_length(member(a.get(), "alarm")), 4u);
}

TEST_F(CameraAlarmTest, simulated_cameras_keep_their_alarm_settings_and_states)
{
    // The scripted daemon is destroyed before the simulated one starts on the same root. From here
    // on daemon is null, so this test can only check results through CGI answers.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    ASSERT_EQ(post_json("/6025", "{\"chnid\":2,\"alarmCnt\":4,\"alarm\":[{\"alarmEnable\":1,\"alarmType\":1},"
                                 "{\"alarmEnable\":0,\"alarmType\":1}]}")
                  .body,
              "OK");
    ASSERT_EQ(post_json("/6029", "{\"chnid\":2,\"alarmCnt\":2,\"alarm\":[{\"alarmType\":1},{\"alarmType\":0}]}").body,
              "OK");
    // Switches output 1 on; the state is read back below as its alarmStatus.
    ASSERT_EQ(post_json("/6033", "{\"chnid\":2,\"alarmId\":1,\"state\":1}").body, "OK");
    Json in = parse(post_json("/6024", "{\"chnid\":2}").body);
    EXPECT_EQ(json_object_get_int(member(in.get(), "alarmCnt")), 4);
    json_object *i0 = json_object_array_get_idx(member(in.get(), "alarm"), 0);
    EXPECT_EQ(json_object_get_int(member(i0, "alarmEnable")), 1);
    EXPECT_EQ(json_object_get_int(member(i0, "alarmType")), 1);
    Json out = parse(post_json("/6028", "{\"chnid\":2}").body);
    json_object *o = member(out.get(), "alarm");
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(o, 0), "alarmType")), 1);
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(o, 1), "alarmStatus")), 1);
    // Camera I/O and audio alarm settings are kept by the camera and read back.
    ASSERT_EQ(post_json("/6091", "{\"camId\":2,\"enable\":1,\"type\":3}").body, "OK");
    // The read takes the bare channel number as its query text, while the set names it camId in
    // JSON.
    Json io = parse(get("/6090", "2").body);
    EXPECT_EQ(json_object_get_int(member(io.get(), "type")), 3);
    ASSERT_EQ(post_json("/6093", "{\"camId\":2,\"enable\":1,\"type\":0,\"volume\":70,\"duration\":2,"
                                 "\"onEvent\":1,\"offEvent\":0,\"ongoingEvent\":1}")
                  .body,
              "OK");
    Json au = parse(get("/6092", "2").body);
    EXPECT_EQ(json_object_get_int(member(au.get(), "volume")), 70);
    // An offline camera has no alarms to show.
    Json off = parse(post_json("/6024", "{\"chnid\":20}").body);
    EXPECT_EQ(json_object_get_int(member(off.get(), "alarmCnt")), 0);
}
