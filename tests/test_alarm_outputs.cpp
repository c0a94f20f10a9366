// The recorder's alarm outputs through the real CGI: records, schedule, the copy to other
// outputs with its notices and change log, the enable switch.
#include <string>
#include <vector>

#include "tests/alarm_test.h"

using namespace alarm_test;

namespace {

// The tests set outputs through /6022 and follow each change to the stored record, the schedule
// table and the daemon. A set sends one 1405 per output it touched, then a single log entry, 3509,
// whose last eight bytes are a mask of those outputs. The enable switch and the camera state take
// another way: their values go to the daemon in a message of their own.
class AlarmOutputTest : public AlarmTest {};

} // namespace

TEST_F(AlarmOutputTest, set_stores_the_output_and_copies_to_the_listed_ones_in_order)
{
    // Outputs run from 0 to 3. The refused request comes first, so any message it sent would upset
    // the code list checked below.
    ASSERT_EQ(post_json("/6022", "{\"alarmId\":7}").body, "CGI ERROR");
    ASSERT_EQ(post_json("/6022", "{\"alarmId\":1,\"name\":\"Siren\",\"enable\":1,\"type\":2,\"durationTime\":30,"
                                 "\"dialog\":{\"effective\":" + sched_in(5) + "},\"copyCnt\":3,\"copyChn\":[1,2,7]}")
                  .body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 3);
    // Output 1 is in its own copy list but gets one notice, and 7 gets none.
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1405, 1405, 3509}));
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(m[1].payload, (std::vector<uint8_t>{2, 0, 0, 0}));
    ASSERT_EQ(m[2].payload.size(), 688u);
    // The word at 40 is the output's number counted from one, so output 1 gives 2.
    struct { size_t off; int32_t value; } want[] = {{0, 4}, {8, 204}, {32, 911}, {36, 1}, {40, 2}};
    for (auto &w : want)
        EXPECT_EQ(le32(m[2].payload, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(m[2].payload, 90, 64), "admin");
    // Bits 1 and 2, 2 + 4 = 6. The mask starts at 680, which makes the message 688 bytes long.
    EXPECT_EQ(le64(m[2].payload, 680), 0x6u);

    std::vector<uint8_t> two = output(2);
    ASSERT_EQ(two.size(), 272u);
    EXPECT_EQ(le32(two, 0), 2);
    EXPECT_EQ(cstr_at(two, 4, 256), ""); // names are not copied
    // The type follows the 4-byte id and the 256-byte name, so it sits at 260, with enable and
    // duration behind it.
    EXPECT_EQ(le32(two, 260), 2);
    EXPECT_EQ(le32(two, 264), 1);
    EXPECT_EQ(le32(two, 268), 30);
    EXPECT_EQ(start_at(sched("alarm_out_sche", 2), 0, 0), "05:00");

    Json a = parse(post_json("/6021", "{\"alarmId\":1}").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"id", "name", "type", "enable", "durationTime", "effective"}));
    EXPECT_STREQ(json_object_get_string(member(a.get(), "name")), "Siren");
    expect_sched_out(member(a.get(), "effective"), 5);
    Json list = parse(get("/6020").body);
    ASSERT_EQ(json_object_array_length(list.get()), 4u);
    // Comparing the whole text also fixes the order of the keys.
    EXPECT_EQ(str(json_object_array_get_idx(list.get(), 2)),
              "{\"id\":2,\"name\":\"\",\"type\":2,\"enable\":1,\"durationTime\":30}");
    for (const char *body : {"{\"alarmId\":4}", "{}", "x"})
        EXPECT_EQ(post_json("/6021", body).body, kJsonErr) << body;
}

TEST_F(AlarmOutputTest, set_with_only_its_id_writes_nothing_and_logs_itself_and_a_copy_takes_the_stored_schedule)
{
    ASSERT_EQ(post_json("/6022", "{\"alarmId\":0,\"dialog\":{\"effective\":" + sched_in(9) + "}}").body, "OK");
    daemon->clear();
    const std::vector<uint8_t> before = output(3);
    // A request with nothing but an id is still a valid set: it sends the notice and the log, with
    // bit 3 (0x8) in the mask, though the record stays the same byte for byte.
    ASSERT_EQ(post_json("/6022", "{\"alarmId\":3}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1405, 3509}));
    EXPECT_EQ(le64(m[1].payload, 680), 0x8u);
    EXPECT_EQ(output(3), before);

    // No schedule in the request: the copy carries output 0's stored one.
    ASSERT_EQ(post_json("/6022", "{\"alarmId\":0,\"copyCnt\":1,\"copyChn\":[3]}").body, "OK");
    EXPECT_EQ(start_at(sched("alarm_out_sche", 3), 0, 0), "09:00");
}

TEST_F(AlarmOutputTest, enable_switch_and_camera_state_pass_their_values_on)
{
    ASSERT_EQ(post_json("/6023", "{\"id\":2,\"enable\":1}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1409, 3485}));
    // Two little-endian words, the id 2 and the state 1.
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(le32(m[1].payload, 32), 911);
    EXPECT_EQ(le32(m[1].payload, 40), 3);
    daemon->clear();
    ASSERT_EQ(post_json("/6033", "{\"chnid\":9,\"alarmId\":1,\"state\":1}").body, "OK");
    m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{3352});
    // Channel, output and state go out as three words, in that order.
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{9, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    daemon->clear();
    // The two paths refuse bad JSON differently: /6023 prints nothing, /6033 prints an error text.
    // Neither sends a message.
    EXPECT_EQ(post_json("/6023", "nope").raw, "");
    EXPECT_EQ(post_json("/6033", "nope").body, "CGI ERROR");
    EXPECT_TRUE(daemon->messages().empty());
}
