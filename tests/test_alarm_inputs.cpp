// The recorder's own alarm inputs through the real CGI: the list and basic forms, names, the
// action form with its copy to other inputs, the names of every input, and the rows a fresh
// device holds.
#include <string>
#include <vector>

#include "tests/alarm_test.h"

using namespace alarm_test;

namespace {

// Each test starts from the rows of a fresh device, sends a form, and compares the stored record,
// its schedule tables and the messages to the daemon. The basic forms send 1404 with the input's
// number and then a log entry, 3485; the action form sends 1415 with a bit mask of the inputs it
// touched. Several tests first make a setting through another form, to see whether the form under
// test clears or keeps it. They call clear() afterwards, because that first form sends messages
// too.
class AlarmInputTest : public AlarmTest {};

// The outer object is left open on purpose: a caller appends either "}" or a schedule and then
// "}". Used alone it is not valid JSON.
const char kBasic[] = "{\"alarm\":{\"id\":2,\"enable\":1,\"name\":\"Door\",\"type\":1,"
                      "\"triChannels\":\"0101000000000000000000000000000000000000100\",\"triAlarms\":5,\"interval\":30}";

} // namespace

// Ids are checked at the far end of each range (input 15, output 3, camera 63 with its input 3),
// where a row left out or numbered wrongly would show.
TEST_F(AlarmInputTest, fresh_device_lists_sixteen_inputs_four_outputs_and_every_camera_name)
{
    Json list = parse(get("/6060").body);
    ASSERT_TRUE(list && json_object_is_type(list.get(), json_type_array));
    ASSERT_EQ(json_object_array_length(list.get()), 16u);
    json_object *i7 = json_object_array_get_idx(list.get(), 7);
    // The list form is shorter than the single read of /6061, which adds interval and triSnapshot.
    EXPECT_EQ(keys_of(i7), (std::vector<std::string>{"id", "enable", "name", "type", "triChannels", "triAlarms"}));
    EXPECT_EQ(json_object_get_int(member(i7, "id")), 7);
    EXPECT_EQ(le32(input(15), in::id), 15);
    EXPECT_EQ(le32(output(3), 0), 3);
    // Camera rows carry their keys.
    std::vector<uint8_t> name = stored(*root, "alarm_chnin_event_name", 63, 3);
    // 72 bytes are two key words and a 64-byte name. The output row below is 76, because a delay
    // word stands between its keys and its name.
    ASSERT_EQ(name.size(), 72u);
    EXPECT_EQ(le32(name, 0), 63);
    EXPECT_EQ(le32(name, 4), 3);
    std::vector<uint8_t> out_name = stored(*root, "alarm_chnout_event_name", 40, 1);
    ASSERT_EQ(out_name.size(), 76u);
    EXPECT_EQ(le32(out_name, 0), 40);
    EXPECT_EQ(le32(out_name, 4), 1);
    EXPECT_EQ(stored(*root, "alarm_chnin_event", 5, 2).size(), 328u);

    Json names = parse(get("/6034").body);
    EXPECT_EQ(keys_of(names.get()), (std::vector<std::string>{"nvr", "camera"}));
    EXPECT_EQ(json_object_array_length(member(names.get(), "nvr")), 16u);
    json_object *cams = member(names.get(), "camera");
    // The camera part is a list of lists, indexed by channel and then by input or output: four
    // names per camera here, two in the /6032 answer.
    ASSERT_EQ(json_object_array_length(cams), 64u);
    EXPECT_EQ(json_object_array_length(json_object_array_get_idx(cams, 63)), 4u);
    Json onames = parse(get("/6032").body);
    EXPECT_EQ(json_object_array_length(member(onames.get(), "nvr")), 4u);
    EXPECT_EQ(json_object_array_length(json_object_array_get_idx(member(onames.get(), "camera"), 0)), 2u);
    // The lists and names come from storage alone; no read in this test asks the daemon.
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(AlarmInputTest, basic_form_with_schedule_replaces_the_record_and_marks_every_segment_6)
{
    // Action settings made earlier are cleared by the basic form.
    ASSERT_EQ(post_json("/6027", "{\"alarmId\":2,\"dialog\":{\"email_interval\":9,\"ptz_interval\":4}}").body, "OK");
    daemon->clear();
    std::string body = std::string(kBasic) + ",\"schedule\":" + sched_in(3) + "}";
    ASSERT_EQ(post_json("/6062", body).body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    // The order matters to the check: first the notice that names the changed input, then the log
    // entry.
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1404, 3485}));
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{2, 0, 0, 0}));
    // The log entry holds only its types and parameter.
    EXPECT_EQ(le32(m[1].payload, 0), 4);
    EXPECT_EQ(le32(m[1].payload, 8), 204);
    EXPECT_EQ(le32(m[1].payload, 32), 910);
    // The parameter is 0 and the user is empty in this form. /6064 and /6063 put the input's
    // number plus one here, and /6064 also names the user.
    EXPECT_EQ(le32(m[1].payload, 40), 0);
    EXPECT_EQ(cstr_at(m[1].payload, 90, 64), "");

    std::vector<uint8_t> rec = input(2);
    ASSERT_EQ(rec.size(), 936u);
    // The three zeros at the end are the point of the test: intervals 9 and 4 were stored by /6027
    // above, and the whole record has been replaced since.
    struct { size_t off; int32_t value; } want[] = {
        {in::id, 2}, {in::enable, 1}, {in::type, 1}, {in::bits, 0xA}, {in::alarms, 5}, {in::interval, 30},
        {in::email_mode, 0}, {in::email_interval, 0}, {in::ptz_interval, 0},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(rec, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(rec, in::name, 256), "Door");
    // '1' at position 40 stays in the text but has no bit.
    EXPECT_EQ(cstr_at(rec, in::channels, 65), "0101000000000000000000000000000000000000100");

    std::vector<uint8_t> s = sched("alarm_in_sche", 2);
    // Eight days of 3272 bytes make 26176, so the day index runs from 0 to 7.
    ASSERT_EQ(s.size(), 26176u);
    EXPECT_EQ(start_at(s, 0, 0), "03:00");
    // Day and segment both enter the time: hour 3 + 7 = 10 on day 7, and minute 44 in segment 11.
    EXPECT_EQ(start_at(s, 7, 11), "10:44");
    for (int d : {0, 7})
        for (int g : {0, 11})
            EXPECT_EQ(le32(s, 3272 * d + 68 * g + 64), 6) << d << "/" << g;

    Json a = parse(get("/6061", "2").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"alarm", "schedule"}));
    EXPECT_EQ(keys_of(member(a.get(), "alarm")),
              (std::vector<std::string>{"id", "enable", "name", "type", "triChannels", "triAlarms", "interval",
                                        "triSnapshot"}));
    // Day 1 starts one hour after day 0, hence 04:00 for seed 3.
    json_object *seg = json_object_array_get_idx(json_object_array_get_idx(member(a.get(), "schedule"), 1), 0);
    EXPECT_STREQ(json_object_get_string(member(seg, "startTime")), "04:00");
    EXPECT_EQ(json_object_get_int(member(seg, "actionType")), 6);
}

TEST_F(AlarmInputTest, basic_forms_refuse_what_fails_validation_without_a_trace)
{
    // The bodies cover an id past 15, an enable of 3, a type of 2, missing triChannels, a negative
    // triAlarms, a missing interval, a body without the alarm object, and text that is not JSON.
    const std::vector<std::string> bad = {
        "{\"alarm\":{\"id\":16,\"enable\":1,\"type\":1,\"triChannels\":\"1\",\"triAlarms\":0,\"interval\":0}}",
        "{\"alarm\":{\"id\":1,\"enable\":3,\"type\":1,\"triChannels\":\"1\",\"triAlarms\":0,\"interval\":0}}",
        "{\"alarm\":{\"id\":1,\"enable\":1,\"type\":2,\"triChannels\":\"1\",\"triAlarms\":0,\"interval\":0}}",
        "{\"alarm\":{\"id\":1,\"enable\":1,\"type\":1,\"triAlarms\":0,\"interval\":0}}",
        "{\"alarm\":{\"id\":1,\"enable\":1,\"type\":1,\"triChannels\":\"1\",\"triAlarms\":-1,\"interval\":0}}",
        "{\"alarm\":{\"id\":1,\"enable\":1,\"type\":1,\"triChannels\":\"1\",\"triAlarms\":0}}",
        "{\"id\":1}",
        "nope",
    };
    // Whole records are kept for comparison, so a change to a field no check names would still be
    // noticed. Input 0 is included because an id that is missing could easily be read as 0.
    const std::vector<uint8_t> before = input(1);
    const std::vector<uint8_t> before0 = input(0);
    for (const char *path : {"/6062", "/6064"})
        for (const std::string &body : bad)
            EXPECT_EQ(post_json(path, body).raw, "") << path << " " << body;
    // /6063 without the input it names: nothing written (input 0 is no default), nothing sent.
    for (const char *body : {"{\"alarm\":{\"name\":\"x\"}}", "{\"name\":\"x\",\"camId\":0}", "{\"alarm\":{\"camId\":16}}", "x"})
        EXPECT_EQ(post_json("/6063", body).raw, "") << body;
    EXPECT_EQ(get("/6061", "").raw, "");
    // The read tells two cases apart: no id gives empty output, an id out of range gives the JSON
    // error.
    EXPECT_EQ(get("/6061", "16").body, kJsonErr);
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_EQ(input(1), before);
    EXPECT_EQ(input(0), before0);
}

TEST_F(AlarmInputTest, basic_form_keeps_enable_and_actions_and_name_form_sets_its_own_id)
{
    // The interval of 9 is there to survive. The basic form with a schedule would reset it to 0;
    // this one changes only its own fields.
    ASSERT_EQ(post_json("/6027", "{\"alarmId\":2,\"dialog\":{\"email_interval\":9}}").body, "OK");
    daemon->clear();
    ASSERT_EQ(post_json("/6064", std::string(kBasic) + "}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1404, 3485}));
    EXPECT_EQ(le32(m[1].payload, 32), 910);
    // The log counts inputs from one: input 2 is written as 3, and input 5 further down as 6.
    EXPECT_EQ(le32(m[1].payload, 40), 3);
    EXPECT_EQ(cstr_at(m[1].payload, 90, 64), "admin");
    std::vector<uint8_t> rec = input(2);
    EXPECT_EQ(le32(rec, in::enable), 0); // checked, not stored
    EXPECT_EQ(le32(rec, in::email_interval), 9);
    EXPECT_EQ(le32(rec, in::interval), 30);
    EXPECT_EQ(cstr_at(rec, in::name, 256), "Door");

    daemon->clear();
    // 300 characters do not fit the 256-byte name field. The stored name has 255, which leaves
    // room for the closing zero.
    std::string long_name(300, 'n');
    // This form names the input camId. An enable of 2 is accepted here and stored, unlike in
    // /6064, which leaves enable alone.
    ASSERT_EQ(post_json("/6063", "{\"alarm\":{\"camId\":5,\"name\":\"" + long_name + "\",\"type\":1,\"enable\":2}}").body,
              "OK");
    m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1404, 3485}));
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{5, 0, 0, 0}));
    EXPECT_EQ(le32(m[1].payload, 40), 6);
    rec = input(5);
    EXPECT_EQ(le32(rec, in::id), 5);
    EXPECT_EQ(cstr_at(rec, in::name, 256), std::string(255, 'n'));
    EXPECT_EQ(le32(rec, in::type), 1);
    EXPECT_EQ(le32(rec, in::enable), 2);
}

TEST_F(AlarmInputTest, action_form_stores_each_key_and_answers_in_order)
{
    // Every schedule gets its own seed, 1 to 6, so a schedule written to the wrong table shows up
    // as a wrong hour.
    const std::string dialog =
        "{\"effective\":" + sched_in(1) + ",\"audible\":" + sched_in(2) + ",\"email\":" + sched_in(3) +
        ",\"ptz\":" + sched_in(4) + ",\"white\":" + sched_in(5) + ",\"httpSche\":" + sched_in(6) +
        ",\"triChnAlarms\":[\"1100\",\"0011\"],\"whiteInfo\":[{\"chnid\":3,\"mode\":1,\"time\":20}],"
        "\"httpParams\":{\"url\":\"http://h/x\",\"username\":\"u\",\"password\":\"pw\"},"
        "\"triAlarms\":3,\"audioId\":2,\"email_pic_enable\":1,\"tri_channels_pic\":\"0110\",\"ptz_interval\":11,"
        "\"alarmout_interval\":12,\"white_interval\":13,\"http_notification_interval\":14,\"triSnapshot\":\"001\","
        "\"interval\":30,\"email_interval\":15,\"triChannels\":\"11\","
        "\"ptzChnId\":4,\"ptzType\":0,\"ptzParams\":[{\"acto_ptz_channel\":2,\"acto_ptz_type\":1,\"acto_ptz_preset\":7,"
        "\"acto_ptz_patrol\":0}]}";
    ASSERT_EQ(post_json("/6027", "{\"alarmId\":4,\"alarmType\":1,\"name\":\"Gate\",\"dialog\":" + dialog + "}").body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1415});
    // The mask has one bit per input: 1 shifted by 4 is 0x10.
    EXPECT_EQ(le64(m[0].payload, 0), 0x10u);

    std::vector<uint8_t> rec = input(4);
    // The request has no enable and no email mode, yet both end up as 2. The bits value 3 comes
    // from triChannels "11", positions 0 and 1.
    struct { size_t off; int32_t value; } want[] = {
        {in::id, 4}, {in::enable, 2}, {in::type, 1}, {in::bits, 3}, {in::alarms, 3}, {in::interval, 30},
        {in::email_mode, 2}, {in::email_interval, 15}, {in::ptz_interval, 11}, {in::alarmout_interval, 12},
        {in::white_interval, 13}, {in::http_interval, 14}, {in::pic_enable, 1}, {in::audio, 2},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(rec, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(rec, in::name, 256), "Gate");
    EXPECT_EQ(cstr_at(rec, in::snapshot, 65), "001");
    EXPECT_EQ(cstr_at(rec, in::chn_alarms, 65), "1100");
    // The texts lie 65 bytes apart, 64 characters and a closing zero each.
    EXPECT_EQ(cstr_at(rec, in::chn_alarms + 65, 65), "0011");
    EXPECT_EQ(cstr_at(rec, in::pic_channels, 65), "0110");
    for (auto [table, seed] : std::vector<std::pair<const char *, int>>{
             {"alarmin_effective_sche", 1}, {"alarmin_audible_sche", 2}, {"alarmin_email_sche", 3},
             {"alarmin_ptz_sche", 4}, {"alarmin_whiteled_esche", 5}, {"alarmin_http_notification_sche", 6}})
        EXPECT_EQ(start_at(sched(table, 4), 0, 0), (seed < 10 ? "0" : "") + num(seed) + ":00") << table;
    // The stored HTTP password never leaves in the clear.
    std::vector<uint8_t> http = stored(*root, "alarmin_http_notification_params", 4);
    ASSERT_EQ(http.size(), 680u);
    EXPECT_EQ(cstr_at(http, 4, 513), "http://h/x");

    Json a = parse(post_json("/6026", "{\"alarmId\":4}").body);
    // The answer has no httpParams and no httpSche, so here the password is not even shown masked
    // as it is for a camera.
    EXPECT_EQ(keys_of(a.get()),
              (std::vector<std::string>{"alarmId", "name", "alarmType", "enable", "triAlarms", "interval",
                                        "email_interval", "email_pic_enable", "tri_channels_pic", "ptz_interval",
                                        "alarmout_interval", "triChannels", "triSnapshot", "effective", "audible",
                                        "email", "ptz", "triChnAlarms", "white", "whiteInfo", "white_interval",
                                        "audioId", "audioIdMask", "ptzParams"}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "alarmId")), 4);
    EXPECT_EQ(json_object_get_int(member(a.get(), "enable")), 2);
    expect_sched_out(member(a.get(), "effective"), 1);
    expect_sched_out(member(a.get(), "ptz"), 4);
    EXPECT_EQ(str(member(a.get(), "triChnAlarms")), "[\"1100\",\"0011\"]");
    EXPECT_EQ(str(member(a.get(), "whiteInfo")), "[{\"chnid\":3,\"mode\":1,\"time\":20}]");
    json_object *ptz = member(a.get(), "ptzParams");
    // The request also carried ptzChnId and ptzType beside the list. One entry comes back, the one
    // from the list.
    ASSERT_EQ(json_object_array_length(ptz), 1u);
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(ptz, 0), "acto_ptz_preset")), 7);

    // Unlike the basic forms, the action form answers a bad or missing id with the JSON error.
    for (const char *body : {"{\"alarmId\":16}", "{\"alarmId\":-1}", "{}", "nope"}) {
        EXPECT_EQ(post_json("/6026", body).body, kJsonErr) << body;
        EXPECT_EQ(post_json("/6027", body).body, kJsonErr) << body;
    }
}

TEST_F(AlarmInputTest, action_form_copies_to_other_inputs_only_what_it_shares)
{
    // Input 5 starts with values that differ from those copied later (type 0, alarms 0, interval
    // 0, enable 1), so each copied field is seen to change.
    ASSERT_EQ(post_json("/6062", "{\"alarm\":{\"id\":5,\"enable\":1,\"name\":\"Keep\",\"type\":0,"
                                 "\"triChannels\":\"1\",\"triAlarms\":0,\"interval\":0}}")
                  .body,
              "OK");
    daemon->clear();
    const std::string dialog = "{\"effective\":" + sched_in(7) +
                               ",\"triAlarms\":6,\"interval\":20,\"tri_channels_pic\":\"1\",\"triChannels\":\"0001\","
                               "\"httpParams\":{\"url\":\"http://a\",\"username\":\"u\",\"password\":\"pw\"}}";
    // Copy list: itself, 5, an id no input has, a text and a negative.
    ASSERT_EQ(post_json("/6027", "{\"alarmId\":3,\"alarmType\":1,\"dialog\":" + dialog +
                                     ",\"copyCnt\":5,\"copyChn\":[3,5,20,\"7\",-1]}")
                  .body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{1415});
    // 0x28 is 8 + 32: input 3 itself and input 5. The text "7" is not turned into a number, and 20
    // and -1 are skipped without failing the request.
    EXPECT_EQ(le64(m[0].payload, 0), 0x28u);
    std::vector<uint8_t> to = input(5);
    EXPECT_EQ(le32(to, in::id), 5);
    EXPECT_EQ(le32(to, in::type), 1);
    EXPECT_EQ(le32(to, in::alarms), 6);
    EXPECT_EQ(le32(to, in::interval), 20);
    EXPECT_EQ(le32(to, in::enable), 2);
    EXPECT_EQ(cstr_at(to, in::name, 256), "Keep");       // not copied
    // The source was given "0001", so "1" proves that input 5 kept its own list.
    EXPECT_EQ(cstr_at(to, in::channels, 65), "1");       // not copied
    EXPECT_EQ(cstr_at(to, in::pic_channels, 65), "");    // not copied
    EXPECT_EQ(start_at(sched("alarmin_effective_sche", 5), 0, 0), "07:00");
    EXPECT_EQ(cstr_at(stored(*root, "alarmin_http_notification_params", 5), 4, 513), "http://a");
    EXPECT_TRUE(input(7).size() == 936u && le32(input(7), in::alarms) == 0);

    // Only the disarming fields on input 1 change nothing, and still notify its bit.
    daemon->clear();
    const std::vector<uint8_t> before = input(1);
    ASSERT_EQ(post_json("/6027", "{\"alarmId\":1,\"linkageAction\":3}").body, "OK");
    m = await_messages(*daemon, 1);
    // The mask still holds bit 1. The notice follows from the request being accepted, not from a
    // change in the record.
    EXPECT_EQ(le64(m.at(0).payload, 0), 0x2u);
    EXPECT_EQ(input(1), before);
    // This has to be checked before the post for input 0 below, which creates the row.
    EXPECT_TRUE(stored(*root, "disarming", 0).empty());
    // On input 0 they are stored.
    ASSERT_EQ(post_json("/6027", "{\"alarmId\":0,\"linkageAction\":3,\"disarmActionMask\":12}").body, "OK");
    std::vector<uint8_t> d = stored(*root, "disarming", 0);
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(le32(d, 4), 3);
    EXPECT_EQ(le32(d, 8), 12);
}
