// Point-of-sale sources and face capture ("/2073", "/2074", "/2077"): stored POS records and
// actions (the analytics event action layout), the face capture payload, the order of the
// daemon requests, answers and error forms.
#include "modules/camera/retail_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;
using video_test::expect_sched_out;
using video_test::sched_in;
using video_test::stored;

namespace {

// Adds nothing to CameraTest and only names the suite. The tests look at both sides of a change:
// the records stored under root and the messages the daemon received.
class CameraPosFace : public CameraTest {};

// Has neither braces nor an id, so a test can put its own id in front and close the object. The
// name is 41 characters long on purpose, to be cut when stored.
const char *kPosBody = "\"enable\":1,\"name\":\"Register with a very long name 1234567890\",\"protocol\":2,"
                       "\"connectionMode\":1,\"ip\":\"10.0.0.9\",\"liveviewDisplay\":1,\"displayChannel\":4,"
                       "\"startX\":10,\"startY\":20,\"areaWidth\":300,\"areaHeight\":200,\"characterEncodeing\":3,"
                       "\"fontSize\":2,\"fontColor\":255,\"overlayMode\":1,\"displayTime\":5,\"timeout\":60,"
                       "\"privacy1\":\"card\",\"privacy2\":\"pin\",\"privacy3\":\"\",\"port\":9000,"
                       "\"clearTime\":30,\"nvrPort\":9100";

} // namespace

TEST_F(CameraPosFace, pos_ids_outside_0_to_15_and_bad_texts_get_the_json_error)
{
    // The ids lie just outside the valid ranges, 0 to 15 for sources and 0 to 63 for channels. The
    // texts cover broken JSON, an empty body and "7", which is valid JSON but not an object.
    const char *cases[][2] = {
        {"/2073", "{\"id\":16}"}, {"/2073", "{\"id\":-1}"}, {"/2074", "{\"id\":16}"}, {"/2073", "x"},
        {"/2074", ""},            {"/2077", "{\"chnId\":64}"}, {"/2077", "{\"chnId\":-1}"}, {"/2077", "[1"}, {"/2077", "7"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " " + c[1]);
        EXPECT_EQ(post_json(c[0], c[1]).body, kErrJson);
    }
    // Checked once after all rows: a refused request must not have reached the daemon at all.
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(CameraPosFace, pos_change_without_action_stores_the_source_and_notifies)
{
    daemon->answer(1421, ints({0}));
    CgiResponse res = post_json("/2074", std::string("{\"id\":5,") + kPosBody + "}");
    EXPECT_EQ(res.body, "{\"res\":0}");
    // The notice carries only the source number. The settings themselves are found in the stored
    // record, not in the message.
    EXPECT_EQ(sent(1421), ints({5}));
    EXPECT_TRUE(stored(*root, "pos_event", 5).empty()) << "no action record without \"action\"";

    std::vector<uint8_t> rec = stored(*root, "pos_setting", 5);
    ASSERT_EQ(rec.size(), 368u);
    // "clearTime" is stored at 360, before "nvrPort" at 364, while the answer below lists them the
    // other way round. Record order and key order are separate, and both are fixed by this test.
    struct { size_t off; int32_t value; } want[] = {
        {0, 5},    {4, 1},    {44, 2},   {48, 1},   {116, 1},  {120, 4},  {124, 10},  {128, 20},  {132, 300},
        {136, 200}, {140, 3}, {144, 2},  {148, 255}, {152, 1}, {156, 5},  {160, 60},  {356, 9000}, {360, 30},
        {364, 9100},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(rec, w.off), w.value) << "offset " << w.off;
    // The name is cut to 32 characters, giving "Register with a very long name 1", although the
    // next field starts only at 44, 36 bytes after the name.
    EXPECT_EQ(cstr_at(rec, 8, 36), std::string("Register with a very long name 1234567890").substr(0, 32));
    EXPECT_EQ(cstr_at(rec, 52, 64), "10.0.0.9");
    EXPECT_EQ(cstr_at(rec, 164, 64), "card");
    EXPECT_EQ(cstr_at(rec, 228, 64), "pin");

    res = post_json("/2073", "{\"id\":5}");
    auto o = parse(res.body);
    json_object *pos = member(o.get(), "pos");
    // The id in the request doesn't narrow this list: all 16 sources come back, and a source's
    // position is its number.
    ASSERT_EQ(json_object_array_length(pos), 16u) << res.body;
    json_object *p5 = json_object_array_get_idx(pos, 5);
    EXPECT_EQ(keys_of(p5), (std::vector<std::string>{
                               "id", "enable", "name", "protocol", "connectionMode", "ip", "liveviewDisplay",
                               "displayChannel", "startX", "startY", "areaWidth", "areaHeight", "characterEncodeing",
                               "fontSize", "fontColor", "overlayMode", "displayTime", "timeout", "privacy1",
                               "privacy2", "privacy3", "port", "nvrPort", "clearTime"}));
    EXPECT_EQ(json_object_get_int(member(p5, "nvrPort")), 9100);
    EXPECT_EQ(json_object_get_int(member(p5, "clearTime")), 30);
    // Source 9 was never stored. It still appears, with its own number and everything else at its
    // default.
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(pos, 9), "id")), 9);
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(pos, 9), "enable")), 0);

    // The change needs the daemon's answer to succeed: without one, the reply is the JSON error
    // instead of a result.
    daemon->silence(1421);
    EXPECT_EQ(post_json("/2074", "{\"id\":5}").body, kErrJson);
}

TEST_F(CameraPosFace, pos_actions_round_trip_in_the_event_action_record)
{
    daemon->answer(1421, ints({0}));
    // Each schedule is made from a different number, and the same numbers are expected on the way
    // out, so two swapped schedules would be noticed. The interval values differ from each other
    // for the same reason.
    std::string action = "{\"effective\":" + sched_in(1) + ",\"audible\":" + sched_in(2) + ",\"white\":" + sched_in(3) +
                         ",\"httpSche\":" + sched_in(4) +
                         ",\"interval\":9,\"audioId\":2,\"email_interval\":8,\"email_pic_enable\":1,"
                         "\"tri_channels_pic\":\"01\",\"ptz_interval\":7,\"white_interval\":6,"
                         "\"http_notification_interval\":5,\"alarmout_interval\":4,\"triAlarms\":3,"
                         "\"triChannels\":\"1010000000000000000000000000000000001\",\"triChnAlarms\":[\"1\",\"01\"],"
                         "\"whiteInfo\":[[2,1,15]],\"httpParams\":{\"url\":\"http://n\",\"username\":\"a\","
                         "\"password\":\"secret\"},\"ptzParams\":[{\"acto_ptz_channel\":3,\"acto_ptz_type\":2,"
                         "\"acto_ptz_preset\":0,\"acto_ptz_patrol\":1}],\"ptzChnId\":40,\"ptzType\":1}";
    ASSERT_EQ(post_json("/2074", "{\"id\":15,\"action\":" + action + "}").body, "{\"res\":0}");

    std::vector<uint8_t> rec = stored(*root, "pos_event", 15);
    ASSERT_EQ(rec.size(), 328u);
    // Offset 8 holds the channels of "triChannels" as bits, the first character being bit 0:
    // "1010..." gives 1 + 4 = 0x5. The last 1 in the text lies beyond the 32 bits read here.
    struct { size_t off; int32_t value; } want[] = {{8, 0x5}, {80, 3},  {84, 9},  {88, 8},  {228, 7},
                                                   {232, 4},  {236, 6}, {240, 1}, {312, 2}, {316, 5}};
    for (auto &w : want)
        EXPECT_EQ(le32(rec, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(rec, 12, 65), "1010000000000000000000000000000000001");
    // The alarm texts of the channels lie one after another in places of 65 bytes, so the second
    // starts at 92 + 65 = 157.
    EXPECT_EQ(cstr_at(rec, 92, 65), "1");
    EXPECT_EQ(cstr_at(rec, 157, 65), "01");
    EXPECT_EQ(cstr_at(rec, 244, 65), "01");

    CgiResponse res = post_json("/2073", "{\"id\":15}");
    auto o = parse(res.body);
    json_object *a = member(o.get(), "action");
    ASSERT_TRUE(a) << res.body;
    // "email" and "ptz" are listed although the form sent no such schedules: the key list is fixed
    // and doesn't depend on what was stored.
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{
                              "effective", "audible", "interval", "audioId", "email", "email_interval",
                              "email_pic_enable", "tri_channels_pic", "ptz", "ptz_interval", "ptzParams", "white",
                              "whiteInfo", "white_interval", "httpSche", "httpParams", "http_notification_interval",
                              "alarmout_interval", "triAlarms", "triChannels", "triChnAlarms"}));
    expect_sched_out(member(a, "effective"), 1);
    expect_sched_out(member(a, "audible"), 2);
    expect_sched_out(member(a, "white"), 3);
    expect_sched_out(member(a, "httpSche"), 4);
    // PTZ actions belong to the source (kind 21), whatever channel the form names.
    EXPECT_EQ(str(member(a, "ptzParams")),
              "[{\"acto_ptz_channel\":3,\"acto_ptz_type\":2,\"acto_ptz_preset\":0,\"acto_ptz_patrol\":1}]");
    // The form gives each light as a bare array, [2,1,15], and the answer names the same three
    // numbers as channel, mode and time.
    EXPECT_EQ(str(member(a, "whiteInfo")), "[{\"chnid\":2,\"mode\":1,\"time\":15}]");
    json_object *http = member(a, "httpParams");
    EXPECT_STREQ(json_object_get_string(member(http, "url")), "http://n");
    EXPECT_STRNE(json_object_get_string(member(http, "password")), "secret") << "stored secrets are never shown";
    // The whole response is searched, so the password can't slip out under another key either.
    EXPECT_EQ(res.body.find("secret"), std::string::npos);

    // Another source shows nothing of it.
    o = parse(post_json("/2073", "{\"id\":14}").body);
    // A source without stored actions still gets an action object, with empty lists and zeros.
    EXPECT_EQ(str(member(member(o.get(), "action"), "ptzParams")), "[]");
    EXPECT_EQ(json_object_get_int(member(member(o.get(), "action"), "interval")), 0);
}

TEST_F(CameraPosFace, face_capture_payload_without_action_is_the_only_request)
{
    daemon->answer(3381, ints({0}));
    std::string body = "{\"chnId\":12,\"enable\":1,\"width\":1920,\"height\":1080,\"minPixel\":40,\"captureMode\":2,"
                       "\"snapshotType\":1,\"snapshotInterval\":3,\"snapshotBackground\":1,\"poseYaw\":30,"
                       "\"poseRoll\":31,\"posePitch\":32,\"blurLimit\":50,\"detection_polygonX\":\"1,2,3\","
                       "\"detection_polygonY\":\"4,5,6\",\"uploadEnable\":1,\"uploadFileType\":2,\"nasEnable\":1,"
                       "\"nasFileType\":3,\"emailEnable\":1,\"emailFileType\":4,\"httpEnable\":1,"
                       "\"httpNotifyInterval\":9,\"httpUrl\":\"http://srv/face\",\"httpUser\":\"bob\","
                       "\"httpPassword\":\"pw\",\"recordSeconds\":10,\"prerecordSeconds\":5,\"postEnable\":1,"
                       "\"postType\":2,\"attributeEnable\":1,\"attributeType\":3,\"mosaicEnable\":1,"
                       "\"mosaicModeStatus\":2,\"mutuallyExclusive\":1,"
                       "\"captureModeArray\":[{\"captureQuality\":70,\"snapshot\":1},{\"captureQuality\":80,"
                       "\"snapshot\":2},{\"captureQuality\":90,\"snapshot\":3}],"
                       "\"shield\":[{\"enable\":1,\"polygonX\":\"a\",\"polygonY\":\"b\"},{\"enable\":1,"
                       "\"polygonX\":\"c\",\"polygonY\":\"d\"}]}";
    CgiResponse res = post_json("/2077", body);
    // The answer is compared as text, so the spaces inside the braces are part of the expected
    // form.
    EXPECT_EQ(res.body, "{ \"status\": 0 }");
    // Code 3383 announces a stored action. The form has none, so only the capture settings may be
    // sent.
    EXPECT_TRUE(daemon->messages(3383).empty());
    std::vector<uint8_t> p = sent(3381);
    ASSERT_EQ(p.size(), 1620u);
    // The "captureModeArray" pairs are split into two runs: the qualities 70, 80 and 90 at 160 to
    // 168, and the snapshot values 1, 2 and 3 at 696 to 704. The shields start at 804 and take 196
    // bytes each, so the second is at 1000, and the unused third and fourth are at 1196 and 1392.
    struct { size_t off; int32_t value; } want[] = {
        {0, 0},    {4, 12},   {140, 1},  {144, 1920}, {148, 1080}, {152, 40},  {156, 2},  {160, 70},  {164, 80},
        {168, 90}, {172, 1},  {176, 3},  {180, 1},    {184, 30},   {188, 31},  {192, 32}, {196, 50},  {408, 1},
        {412, 2},  {416, 1},  {420, 3},  {424, 1},    {428, 4},    {432, 1},   {436, 9},  {696, 1},   {700, 2},
        {704, 3},  {708, 10}, {712, 5},  {716, 1},    {720, 2},    {804, 1},   {1000, 1}, {1196, 0},  {1392, 0},
        {1588, 1}, {1592, 3}, {1596, 1}, {1600, 2},   {1604, 1},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(p, 280, 64), "1,2,3");
    EXPECT_EQ(cstr_at(p, 344, 64), "4,5,6");
    EXPECT_EQ(cstr_at(p, 440, 128), "http://srv/face");
    EXPECT_EQ(cstr_at(p, 568, 64), "bob");
    EXPECT_EQ(cstr_at(p, 632, 64), "pw");
    // Inside a shield the two polygon texts sit at 68 and 132, 64 bytes each, which ends the
    // shield at 196.
    EXPECT_EQ(cstr_at(p, 804 + 68, 64), "a");
    EXPECT_EQ(cstr_at(p, 804 + 132, 64), "b");
    EXPECT_EQ(cstr_at(p, 1000 + 68, 64), "c");
    // The end offset is not included: byte 140 already belongs to "enable", which is 1. These gaps
    // have no key in the form and must go out as zeros, not as leftover memory.
    EXPECT_TRUE(video_test::all_zero(p, 8, 140));
    EXPECT_TRUE(video_test::all_zero(p, 200, 280));
    EXPECT_TRUE(video_test::all_zero(p, 1196, 1588)) << "shields 2 and 3 are zeros";
    EXPECT_TRUE(video_test::all_zero(p, 1608, 1620));

    daemon->silence(3381);
    EXPECT_EQ(post_json("/2077", "{\"chnId\":1}").body, kErrJson);
}

TEST_F(CameraPosFace, face_action_is_stored_and_announced_before_the_capture_settings)
{
    // A negative result is not turned into an error: -2 is handed through as the status.
    daemon->answer(3381, ints({-2}));
    std::string body = "{\"chnId\":63,\"action\":{\"audible\":" + sched_in(6) +
                       ",\"interval\":20,\"triAlarms\":1,\"triChannels\":\"11\",\"triChnAlarms\":[\"1\"],"
                       "\"ptzParams\":[{\"acto_ptz_channel\":2,\"acto_ptz_type\":1,\"acto_ptz_preset\":4,"
                       "\"acto_ptz_patrol\":0}]}}";
    EXPECT_EQ(post_json("/2077", body).body, "{ \"status\": -2 }");
    std::vector<DaemonMessage> msgs = video_test::await_messages(*daemon, 2);
    // The order matters, not just the presence: the notice of the new action must come before the
    // capture settings. Stopping here on a mismatch also protects the access to msgs[0] below.
    ASSERT_EQ(video_test::codes_of(msgs), (std::vector<int32_t>{3383, 3381}));
    EXPECT_EQ(msgs[0].payload, ints({63}));

    std::vector<uint8_t> rec = stored(*root, "face_event", 63);
    ASSERT_EQ(rec.size(), 328u);
    // The record has the same layout as a source's action record: interval at 84, alarms at 80,
    // channel bits at 8. Here "11" sets bits 0 and 1, which gives 3.
    EXPECT_EQ(le32(rec, 84), 20);
    EXPECT_EQ(le32(rec, 80), 1);
    EXPECT_EQ(le32(rec, 8), 3);
    EXPECT_EQ(cstr_at(rec, 92, 65), "1");
    // The schedule is not part of the 328-byte record but is stored on its own, under the same
    // channel number.
    std::vector<uint8_t> sched = stored(*root, "face_audible_sche", 63);
    EXPECT_EQ(sched.size(), 26176u);
    // The record is found under kind 26 and the capture channel 63, not under channel 2, which the
    // PTZ action itself names.
    std::vector<uint8_t> ptz = stored(*root, "ptz_params", 26, 63);
    EXPECT_FALSE(ptz.empty()) << "PTZ actions of kind 26 for the channel";
}
