// Camera image templates, schedule tables, areas, exposure tables and the effective schedules of
// a channel ("/2035"-"/2050"): payload bytes, answers read within their size, kinds and lists
// bounded, error forms; and the same commands against the simulated daemon.
#include "modules/camera/image_sched_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;
using video_test::stored;

namespace {

// Exercises the commands for image templates, areas, schedule tables, exposure steps and effective
// schedules from the outside. The tests post JSON and compare the bytes a fake daemon received,
// the JSON built from a payload the test prepared, or the values stored under the test root.
// Offsets are written out by hand, so a moved field in a record shows up as a failed offset. An
// answer has to be prepared before the request that reads it, and clear() separates one round of
// messages from the next. A second fixture puts the simulated daemon in place of the fake one, so
// that sets and gets can be checked together.
class CameraImageSched : public CameraTest {};

// 8 days of 12 [start, end, action] whose texts name the day and segment.
std::string effective_in(int seed)
{
    // The seed prefixes the start text, so a value read back can be traced to its kind: seed 2,
    // day 3, segment 5 gives ["2:3","5",41], since 3 * 12 + 5 = 41.
    std::string s = "[";
    for (int d = 0; d < 8; ++d) {
        s += d ? ",[" : "[";
        for (int g = 0; g < 12; ++g)
            s += (g ? ",[\"" : "[\"") + std::to_string(seed) + ":" + std::to_string(d) + "\",\"" + std::to_string(g) +
                 "\"," + std::to_string(d * 12 + g) + "]";
        s += "]";
    }
    return s + "]";
}

// The order matters in three ways: the index is the kind number that "start" and "end" select in
// "/2036", it is the seed of the test data, and it is the member order expected from "/2035".
const char *kKinds[] = {"schedule_motion",          "schedule_region_entrance", "schedule_region_exit",
                        "schedule_advanced_motion", "schedule_tamper_detection", "schedule_line_crossing",
                        "schedule_loitering",       "schedule_human_detection",  "schedule_people_counting"};

} // namespace

// Writes all nine kinds in each request and lets only the "start" to "end" range decide which are
// stored, then reads them back through "/2035" and directly from the store.
TEST_F(CameraImageSched, effective_schedules_write_only_the_kinds_named)
{
    // Empty schedules read as 00:00 to 00:00.
    CgiResponse res = post_json("/2035", "{\"channel\":4}");
    auto o = parse(res.body);
    ASSERT_EQ(keys_of(o.get()), std::vector<std::string>(std::begin(kKinds), std::end(kKinds))) << res.body;
    json_object *motion = member(o.get(), "schedule_motion");
    ASSERT_EQ(json_object_array_length(motion), 8u);
    // Day 7, segment 11 is the last entry of the 8 by 12 answer, so this also shows that the
    // defaults reach the end of the table.
    json_object *seg = json_object_array_get_idx(json_object_array_get_idx(motion, 7), 11);
    EXPECT_EQ(str(seg), "{\"startTime\":\"00:00\",\"endTime\":\"00:00\",\"actionType\":0}");

    std::string all;
    for (int k = 0; k < 9; ++k)
        all += ",\"" + std::string(kKinds[k]) + "\":" + effective_in(k);
    // The range is inclusive at both ends: 2 to 2 still writes one kind, schedule_region_exit.
    EXPECT_EQ(post_json("/2036", "{\"channel\":4,\"start\":2,\"end\":2" + all + "}").body, "OK");
    // An end beyond the last kind is cut off instead of refused: 8 to 20 writes kind 8 alone and
    // still answers OK.
    EXPECT_EQ(post_json("/2036", "{\"channel\":4,\"start\":8,\"end\":20" + all + "}").body, "OK");
    o = parse(post_json("/2035", "{\"channel\":4}").body);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(kKinds[k]);
        json_object *s = json_object_array_get_idx(json_object_array_get_idx(member(o.get(), kKinds[k]), 3), 5);
        // Only the two ranges above may have left a mark. Day 3, segment 5 then holds action 41
        // and a start text such as "8:3"; the other seven kinds keep the empty default.
        bool written = k == 2 || k == 8;
        EXPECT_STREQ(json_object_get_string(member(s, "startTime")), written ? (std::to_string(k) + ":3").c_str() : "00:00");
        EXPECT_EQ(json_object_get_int(member(s, "actionType")), written ? 41 : 0);
    }
    // Stored where the analytics events keep them: region exit is event 1.
    EXPECT_EQ(stored(*root, "vca1_effective_sche", 4).size(), 26176u);
    // Region entrance data was in both requests too, but its kind number 1 lay outside both
    // ranges, so nothing may be stored for event 0.
    EXPECT_TRUE(stored(*root, "vca0_effective_sche", 4).empty());

    // Another channel is untouched; bad requests write nothing.
    o = parse(post_json("/2035", "{\"channel\":5}").body);
    EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(json_object_array_get_idx(
                                                   member(o.get(), "schedule_region_exit"), 0), 0), "startTime")),
                 "00:00");
    // Range and channel are checked before anything is written. Both refused requests would cover
    // kind 0, which is why the motion entry of channel 4 is the one looked at afterwards.
    EXPECT_EQ(post_json("/2036", "{\"channel\":4,\"start\":-1,\"end\":0" + all + "}").body, kErrJson);
    EXPECT_EQ(post_json("/2036", "{\"channel\":64,\"start\":0,\"end\":0" + all + "}").body, kErrJson);
    EXPECT_TRUE(stored(*root, "motion_effective_sche", 4).empty());
    // Text that is not JSON gets an empty body here, not the JSON error that a refused range or
    // channel gets. "/2035" also answers a bad channel with an empty body.
    EXPECT_EQ(post_json("/2036", "nope").body, "");
    EXPECT_EQ(post_json("/2035", "{\"channel\":64}").body, "");
}

// A single template travels in the same 1084-byte payload as the batch form: the channel, seven
// templates of 56 bytes, hasSche at 396 and the periods from 400. The present flag marks the one
// slot that carries data.
TEST_F(CameraImageSched, one_template_is_sent_with_only_its_present_flag)
{
    EXPECT_EQ(post_json("/2038", "{\"channel\":9,\"id\":3,\"enable\":1,\"startHour\":6,\"startMinute\":30,"
                                 "\"endHour\":18,\"endMinute\":15,\"exposureLevel\":4,\"minShutter\":5,"
                                 "\"maxShutter\":6,\"gainLevel\":7,\"irCutLatency\":8,\"irCutState\":9,"
                                 "\"irLedState\":10,\"colorMode\":11,\"hasSche\":1}")
                  .body,
              "OK");
    ASSERT_TRUE(daemon->wait_for(3279));
    std::vector<uint8_t> p = sent(3279);
    ASSERT_EQ(p.size(), 1084u);
    EXPECT_EQ(le32(p, 0), 9);
    // Template 3 starts at 4 + 56 * 3 = 172, after the channel number and templates 0 to 2.
    const size_t t = 4 + 56 * 3;
    // The first 1 is the present flag, which has no JSON member; the second is "enable". The
    // remaining values follow the order of the request, with minShutter before maxShutter.
    const int32_t fields[] = {1, 1, 6, 30, 18, 15, 4, 5, 6, 7, 8, 9, 10, 11};
    for (size_t i = 0; i < 14; ++i)
        EXPECT_EQ(le32(p, t + 4 * i), fields[i]) << "field " << i;
    EXPECT_TRUE(video_test::all_zero(p, 4, t));
    // The request did carry "hasSche":1, yet offset 396 has to stay zero, because this command
    // sends no schedule.
    EXPECT_TRUE(video_test::all_zero(p, t + 56, 1084)) << "other templates, hasSche and periods stay zero";

    // Ids run from 0 to 6, so 7 is the first one refused, and channels end at 63.
    const char *bad[] = {"{\"channel\":9,\"id\":7}", "{\"channel\":9,\"id\":-1}", "{\"channel\":64,\"id\":0}"};
    for (const char *b : bad)
        EXPECT_EQ(post_json("/2038", b).body, kErrJson) << b;
    EXPECT_EQ(post_json("/2038", "{").body, "");
    // The count is still one from the valid request, so none of the four bad ones reached the
    // daemon.
    EXPECT_EQ(daemon->messages(3279).size(), 1u);
}

// One message goes out per valid channel. The "cnt" of 64 is far larger than the five entries of
// "chnid", so the loop has to stop at the end of the array as well as at "cnt".
TEST_F(CameraImageSched, batch_templates_go_to_each_listed_channel_within_cnt_and_the_array)
{
    // The negative, textual and too large channels are skipped without ending the list, which
    // leaves 5 and 7. The eighth image is one more than the seven slots; its slot would begin at 4
    // + 56 * 7 = 396, where hasSche lives.
    std::string body = "{\"cnt\":64,\"chnid\":[5,-1,\"x\",70,7],\"hasSche\":1,"
                       "\"image\":[null,{\"enable\":1,\"colorMode\":2},null,null,null,null,{\"enable\":1},{\"enable\":9}],"
                       "\"effective\":[{\"startTime\":\"" + std::string(40, 'a') + "\",\"endTime\":\"02:00\","
                       "\"templateId\":1},{\"startTime\":\"03:00\",\"endTime\":\"04:00\",\"templateId\":6},null,"
                       "{\"startTime\":\"09:00\"}]}";
    EXPECT_EQ(post_json("/2047", body).body, "OK");
    std::vector<DaemonMessage> m = video_test::await_messages(*daemon, 2);
    ASSERT_EQ(video_test::codes_of(m), (std::vector<int32_t>{3279, 3279}));
    EXPECT_EQ(le32(m[0].payload, 0), 5);
    EXPECT_EQ(le32(m[1].payload, 0), 7);
    // The second message is examined, so the checks also show that the payload is complete for a
    // later channel and not just for the first.
    const std::vector<uint8_t> &p = m[1].payload;
    ASSERT_EQ(p.size(), 1084u);
    EXPECT_EQ(le32(p, 4), 0) << "null template not present";
    EXPECT_EQ(le32(p, 4 + 56), 1);
    // colorMode is the fourteenth integer of a template, hence 13 * 4 = 52 bytes into template 1.
    EXPECT_EQ(le32(p, 4 + 56 + 52), 2);
    EXPECT_EQ(le32(p, 4 + 56 * 6), 1);
    EXPECT_EQ(le32(p, 396), 1);
    // Texts are cut to leave room for the terminator: 40 characters become 31 in a 32-byte field,
    // and the end time at 432 stays intact.
    EXPECT_EQ(cstr_at(p, 400, 32), std::string(31, 'a'));
    EXPECT_EQ(cstr_at(p, 432, 32), "02:00");
    EXPECT_EQ(le32(p, 464), 1);
    EXPECT_EQ(cstr_at(p, 468, 32), "03:00");
    // A period takes 68 bytes, two texts of 32 and the template id. The second one starts at 468,
    // so its id is at 468 + 64 = 532.
    EXPECT_EQ(le32(p, 532), 6);
    // The entry with "09:00" stands behind the null and is therefore dropped, although it is a
    // valid object itself.
    EXPECT_TRUE(video_test::all_zero(p, 400 + 68 * 2, 1084)) << "periods stop at the first null";

    daemon->clear();
    // Without "image" and "effective" the request is still accepted and the payload keeps its full
    // length.
    EXPECT_EQ(post_json("/2047", "{\"cnt\":2,\"chnid\":[5,-1]}").body, "OK");
    ASSERT_TRUE(daemon->wait_for(3279));
    EXPECT_EQ(sent(3279).size(), 1084u);
}

// The area set puts all its channels into one message, unlike the template batch. The delete
// command takes one channel and one area id.
TEST_F(CameraImageSched, areas_list_valid_channels_and_delete_checks_its_ids)
{
    // "cnt" is 3, so only 3, 70 and 9 are considered and 11 is never reached. 70 is then dropped,
    // but it has used up one of the three places.
    EXPECT_EQ(post_json("/2040", "{\"enable\":1,\"cnt\":3,\"chnid\":[3,70,9,11],"
                                 "\"area\":[{\"enable\":1,\"left\":1,\"top\":2,\"right\":3,\"bottom\":4},null,"
                                 "{\"enable\":1,\"bottom\":9}]}")
                  .body,
              "OK");
    ASSERT_TRUE(daemon->wait_for(3288));
    std::vector<uint8_t> p = sent(3288);
    ASSERT_EQ(p.size(), 584u);
    EXPECT_EQ(video_test::list_at(p, 0, 260), (std::vector<int32_t>{3, 9}));
    EXPECT_EQ(le32(p, 256), 1);
    // Area i starts at 264 + 20 * i with enable, left, top, right and bottom. The null at index 1
    // leaves 284 zero and does not shift its successor, which stays at 304 with its bottom at 320.
    struct { size_t off; int32_t value; } want[] = {{264, 1}, {268, 1}, {272, 2}, {276, 3}, {280, 4},
                                                   {284, 0}, {304, 1}, {320, 9}, {324, 0}};
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;

    struct Case {
        const char *body;
        std::string answer;
    } cases[] = {
        {"{\"chan_id\":63,\"area_id\":16}", "OK"},  {"{\"chan_id\":0,\"area_id\":0}", "OK"},
        {"{\"chan_id\":1,\"area_id\":17}", kErrJson}, {"{\"chan_id\":64,\"area_id\":1}", kErrJson},
        {"{\"chan_id\":1,\"area_id\":-1}", kErrJson}, {"garbage", kErrJson},
    };
    daemon->clear();
    for (const Case &c : cases)
        EXPECT_EQ(post_json("/2050", c.body).body, c.answer) << c.body;
    std::vector<DaemonMessage> m = video_test::await_messages(*daemon, 2);
    // Six requests were posted and two messages arrived, so the four refused ones sent nothing.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].payload, ints({63, 16}));
    EXPECT_EQ(m[1].payload, ints({0, 0}));
}

// The three tables share one write format: 64 channel numbers, then day rows at a fixed stride.
// They differ in segment size, because the "/2044" table adds exposure and gain to each segment,
// which makes it 76 bytes instead of 68.
TEST_F(CameraImageSched, schedule_table_writes_place_segments_by_the_tables_sizes)
{
    struct Case {
        const char *path;
        int32_t code;
        size_t length, slot, segment;
        bool exposure;
    } cases[] = {
        {"/2042", 3281, 26180, 3272, 68, false},
        {"/2044", 3282, 29188, 3648, 76, true},
        {"/2046", 3283, 26180, 3272, 68, false},
    };
    // Day d, segment s: ["d:s", "e", 100 d + s, exposure 7, gain 8]; an 11th segment is ignored.
    std::string sched = "[";
    for (int d = 0; d < 8; ++d) {
        sched += d ? ",[" : "[";
        for (int s = 0; s < 11; ++s)
            sched += std::string(s ? "," : "") + "[\"" + std::to_string(d) + ":" + std::to_string(s) + "\",\"e\"," +
                     std::to_string(100 * d + s) + ",7,8]";
        sched += "]";
    }
    sched += "]";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        // The text and channel 99 are skipped and the valid channels close up, giving 2, 6 and
        // then -1 in the unused places up to offset 252.
        EXPECT_EQ(post_json(c.path, "{\"channel\":[2,\"x\",99,6],\"schedule\":" + sched + "}").body, "OK");
        ASSERT_TRUE(daemon->wait_for(c.code));
        std::vector<uint8_t> p = sent(c.code);
        ASSERT_EQ(p.size(), c.length);
        EXPECT_EQ(le32(p, 0), 2);
        EXPECT_EQ(le32(p, 4), 6);
        EXPECT_EQ(le32(p, 8), -1);
        EXPECT_EQ(le32(p, 252), -1);
        // The first and last entries that are sent fix both strides. For "/2044", day 6 and
        // segment 9 give 256 + 3648 * 6 + 76 * 9 = 22828, where the action is 609.
        for (int d : {0, 6})
            for (int s : {0, 9}) {
                size_t off = 256 + c.slot * d + c.segment * s;
                EXPECT_EQ(cstr_at(p, off, 32), std::to_string(d) + ":" + std::to_string(s));
                EXPECT_EQ(cstr_at(p, off + 32, 32), "e");
                EXPECT_EQ(le32(p, off + 64), 100 * d + s);
                if (c.exposure) {
                    EXPECT_EQ(le32(p, off + 68), 7);
                    EXPECT_EQ(le32(p, off + 72), 8);
                }
            }
        // A row has far more room than ten segments, so an eleventh would fit without disturbing
        // day 1. Only this zero check would reveal it.
        EXPECT_TRUE(video_test::all_zero(p, 256 + c.segment * 10, 256 + c.slot)) << "segment 10 is not sent";
        EXPECT_TRUE(video_test::all_zero(p, 256 + c.slot * 7, c.length)) << "day 7 is not sent";
    }
}

// Answers start with one integer and then the rows, so day 0 begins at 4 and not at 256 as in the
// writes. Seven days are listed, while the number of segments per day depends on the table.
TEST_F(CameraImageSched, schedule_table_answers_are_read_within_their_size)
{
    struct Case {
        const char *path;
        int32_t code;
        size_t length, slot, segment;
        size_t segments;
        bool exposure;
    } cases[] = {
        {"/2041", 3273, 26180, 3272, 68, 10, false},
        {"/2043", 3275, 29188, 3648, 76, 12, true},
        {"/2045", 3277, 26180, 3272, 68, 12, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        Payload a(c.length);
        // Start of the last segment that is listed. For "/2041" this is 4 + 3272 * 6 + 68 * 9 =
        // 20248.
        size_t last = 4 + c.slot * 6 + c.segment * (c.segments - 1);
        // The 64 'z' bytes fill start and end time without a terminator. A reader that ignores the
        // 32-byte limit would run from one text into the next and on into the action.
        a.text(4, "06:00").text(36, "07:00").i32(4 + 64, 3).fill(last, 64, 'z').i32(last + 64, 5);
        if (c.exposure)
            a.i32(4 + 68, 40).i32(4 + 72, 41);
        daemon->answer(c.code, a.b);
        CgiResponse res = post_json(c.path, "{\"id\":3}");
        EXPECT_EQ(sent(c.code), ints({3}));
        auto o = parse(res.body);
        json_object *days = member(o.get(), "schedule");
        ASSERT_EQ(json_object_array_length(days), 7u) << res.body.substr(0, 200);
        json_object *d0 = json_object_array_get_idx(days, 0);
        ASSERT_EQ(json_object_array_length(d0), c.segments);
        std::string first = c.exposure ? "{\"startTime\":\"06:00\",\"endTime\":\"07:00\",\"actionType\":3,"
                                         "\"exposureTime\":40,\"gainLevel\":41}"
                                       : "{\"startTime\":\"06:00\",\"endTime\":\"07:00\",\"actionType\":3}";
        EXPECT_EQ(str(json_object_array_get_idx(d0, 0)), first);
        json_object *z = json_object_array_get_idx(json_object_array_get_idx(days, 6), c.segments - 1);
        EXPECT_STREQ(json_object_get_string(member(z, "startTime")), std::string(32, 'z').c_str()) << "bounded text";
        EXPECT_EQ(json_object_get_int(member(z, "actionType")), 5);

        // One byte less than the full table is refused as a whole; no partial schedule is
        // returned.
        daemon->answer(c.code, std::vector<uint8_t>(c.length - 1, 0));
        EXPECT_EQ(post_json(c.path, "{\"id\":3}").body, kErrJson);
        EXPECT_EQ(post_json(c.path, "{\"id\":64}").body, kErrJson);
    }
}

// Both answers use fixed-size records, and the last template and last area are filled so that a
// wrong stride would show.
TEST_F(CameraImageSched, template_and_area_answers)
{
    Payload t(1084);
    // The present flag at 4 + 56 * 6 is left zero, yet template 6 must be listed. Its "id" comes
    // from the position in the array, as the record has no such field.
    t.i32(0, 2).i32(4 + 56 * 6 + 4, 1).i32(4 + 56 * 6 + 28, 70).i32(4 + 56 * 6 + 32, 80).i32(4 + 56 * 6 + 52, 3);
    daemon->answer(3278, t.b);
    CgiResponse res = post_json("/2037", "{\"id\":2}");
    EXPECT_EQ(sent(3278), ints({2}));
    auto o = parse(res.body);
    json_object *image = member(o.get(), "image");
    ASSERT_EQ(json_object_array_length(image), 7u) << res.body;
    json_object *t6 = json_object_array_get_idx(image, 6);
    // maxShutter comes before minShutter in the JSON, the reverse of the record. The different
    // values 70 and 80 below would expose a swap.
    EXPECT_EQ(keys_of(t6), (std::vector<std::string>{"id", "enable", "startHour", "startMinute", "endHour",
                                                     "endMinute", "exposureLevel", "maxShutter", "minShutter",
                                                     "gainLevel", "irCutLatency", "irCutState", "irLedState",
                                                     "colorMode"}));
    EXPECT_EQ(json_object_get_int(member(t6, "id")), 6);
    EXPECT_EQ(json_object_get_int(member(t6, "minShutter")), 70);
    EXPECT_EQ(json_object_get_int(member(t6, "maxShutter")), 80);
    EXPECT_EQ(json_object_get_int(member(t6, "colorMode")), 3);

    Payload a(364);
    // Version text takes bytes 12 to 43 without a terminator, directly in front of area 0. Area 15
    // starts at 44 + 20 * 15 = 344 and its bottom, at 360, is the last integer of the 364 bytes.
    a.i32(4, 1).fill(12, 32, 'v').i32(44 + 20 * 15, 1).i32(44 + 20 * 15 + 16, 99);
    daemon->answer(3271, a.b);
    res = post_json("/2039", "{\"id\":1}");
    o = parse(res.body);
    EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"enable", "sdkversion", "area"})) << res.body;
    EXPECT_STREQ(json_object_get_string(member(o.get(), "sdkversion")), std::string(32, 'v').c_str());
    json_object *a15 = json_object_array_get_idx(member(o.get(), "area"), 15);
    EXPECT_EQ(str(a15), "{\"id\":15,\"enable\":1,\"left\":0,\"top\":0,\"right\":0,\"bottom\":99}");

    daemon->answer(3278, std::vector<uint8_t>(1083, 0));
    EXPECT_EQ(post_json("/2037", "{\"id\":2}").body, kErrJson);
    // Silence, a short answer and an invalid id all end in the same JSON error.
    daemon->silence(3271);
    EXPECT_EQ(post_json("/2039", "{\"id\":2}").body, kErrJson);
    EXPECT_EQ(post_json("/2039", "{\"id\":-2}").body, kErrJson);
}

// Exposure steps are checked by writing them with "/2048" and reading them with "/2049"; a channel
// without any gives an error instead of an empty list.
TEST_F(CameraImageSched, exposure_table_keeps_at_most_140_steps)
{
    EXPECT_EQ(post_json("/2049", "{\"channel\":8}").body, kErrJson) << "no stored steps";
    std::string steps;
    for (int i = 0; i < 150; ++i)
        steps += (i ? "," : "") + std::string("{\"exposureTime\":") + std::to_string(i) + ",\"gainLevel\":" +
                 std::to_string(1000 + i) + "}";
    // The surplus is cut off without an error: of 150 steps the first 140 stay, so the last one
    // kept is index 139 with gain 1139.
    EXPECT_EQ(post_json("/2048", "{\"channel\":8,\"exposure\":[" + steps + "]}").body, "OK");
    auto o = parse(post_json("/2049", "{\"channel\":8}").body);
    json_object *list = member(o.get(), "exposure");
    ASSERT_EQ(json_object_array_length(list), 140u);
    EXPECT_EQ(str(json_object_array_get_idx(list, 139)), "{\"exposureTime\":139,\"gainLevel\":1139}");

    // A new write replaces the whole list, so one step is left and not 140. The absent gainLevel
    // is stored as 0.
    EXPECT_EQ(post_json("/2048", "{\"channel\":8,\"exposure\":[{\"exposureTime\":5}]}").body, "OK");
    o = parse(post_json("/2049", "{\"channel\":8}").body);
    EXPECT_EQ(str(member(o.get(), "exposure")), "[{\"exposureTime\":5,\"gainLevel\":0}]");

    EXPECT_EQ(post_json("/2048", "{\"channel\":64,\"exposure\":[]}").body, kErrJson);
    EXPECT_EQ(post_json("/2049", "{\"channel\":-1}").body, kErrJson);
    EXPECT_EQ(post_json("/2048", "x").body, "");
    // Channel 9 was never written, so the steps of channel 8 must not appear there.
    EXPECT_EQ(post_json("/2049", "{\"channel\":9}").body, kErrJson);
}

namespace {

// Runs the same commands against SimDaemon, which keeps what it is told, so a set can be followed
// by a get. The tests must not use `daemon`, which is empty here.
class CameraRetailSim : public CameraTest {
protected:
    void SetUp() override
    {
        // The base setup comes first because SimDaemon is built on *root.
        CameraTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // Destroyed before the base teardown, since the simulated daemon was built on the root
        // directory.
        sim_.reset();
        CameraTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

} // namespace

TEST_F(CameraRetailSim, waiting_commands_are_answered_and_sets_show_on_that_camera)
{
    struct Case {
        const char *path;
        const char *body;
        const char *answer_starts;
    } answered[] = {
        {"/2067", "{\"groups\":[]}", "{\"res\":0}"}, {"/2070", "{\"groupid\":1}", "{\"res\":0}"},
        {"/2071", "{\"groupid\":1}", "{\"res\":0}"}, {"/2072", "{\"groupid\":1}", "{\"res\":0}"},
        {"/2076", "{}", "{\"res\":0}"},              {"/2074", "{\"id\":1}", "{\"res\":0}"},
        {"/2077", "{\"chnId\":1}", "{ \"status\": 0 }"}, {"/2041", "{\"id\":1}", "{\"schedule\":"},
        {"/2043", "{\"id\":1}", "{\"schedule\":"},   {"/2045", "{\"id\":1}", "{\"schedule\":"},
    };
    for (const Case &c : answered) {
        SCOPED_TRACE(c.path);
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // schedule answers are long, and their opening is enough to tell them from an error.
        EXPECT_EQ(post_json(c.path, c.body).body.rfind(c.answer_starts, 0), 0u);
    }

    // The simulated camera keeps templates, areas and schedule tables; its answer reaches the browser.
    EXPECT_EQ(post_json("/2038", "{\"channel\":3,\"id\":2,\"enable\":1,\"gainLevel\":44}").body, "OK");
    EXPECT_EQ(post_json("/2040", "{\"enable\":1,\"cnt\":1,\"chnid\":[3],\"area\":[{\"enable\":1,\"right\":50}]}").body,
              "OK");
    // One day with one segment is enough; the missing days and segments are no error.
    EXPECT_EQ(post_json("/2042", "{\"channel\":[3],\"schedule\":[[[\"01:00\",\"02:00\",4]]]}").body, "OK");
    auto o = parse(post_json("/2037", "{\"id\":3}").body);
    json_object *t2 = json_object_array_get_idx(member(o.get(), "image"), 2);
    EXPECT_EQ(json_object_get_int(member(t2, "gainLevel")), 44);
    o = parse(post_json("/2039", "{\"id\":3}").body);
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(member(o.get(), "area"), 0), "right")), 50);
    o = parse(post_json("/2041", "{\"id\":3}").body);
    json_object *seg = json_object_array_get_idx(json_object_array_get_idx(member(o.get(), "schedule"), 0), 0);
    EXPECT_EQ(str(seg), "{\"startTime\":\"01:00\",\"endTime\":\"02:00\",\"actionType\":4}");
    // Camera 4 was not in the channel list, so its table is still empty. Unset times read as empty
    // texts here, unlike the "00:00" of the effective schedules.
    o = parse(post_json("/2041", "{\"id\":4}").body);
    seg = json_object_array_get_idx(json_object_array_get_idx(member(o.get(), "schedule"), 0), 0);
    EXPECT_EQ(str(seg), "{\"startTime\":\"\",\"endTime\":\"\",\"actionType\":0}");
}
