// Plate recognition settings of a camera through the real CGI: the 4472-byte settings record
// both ways, the recognition's own armed schedule, wildcards sent with the settings, the posting
// password kept only for its own address, and the support and zoom state queries.
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

const char kJsonError[] = "{status:\"CGI ERROR\"}";

// Integer keys of the settings record and their offsets.
struct IntField {
    const char *key;
    size_t offset;
};
// The order matters: tests give each key 100 or 200 plus its index. "scene" has index 8, hence the
// literal 108 and 208 below, and a key added before it would shift both. The channel at 0 and the
// two camera states at 1776 and 3688 are left out because they follow other rules.
const IntField kInts[] = {
    {"enable", 4}, {"resolution_width", 8}, {"resolution_height", 12}, {"area_x", 16}, {"area_y", 20},
    {"area_width", 24}, {"area_height", 28}, {"day_night_mode_enable", 32}, {"scene", 36},
    {"direction_enable", 40}, {"region_enable", 44}, {"roiid_enable", 48}, {"process_mode", 52},
    {"repeat_check_time_value", 56}, {"repeat_check_time_unit", 60}, {"post_enable", 64}, {"post_type", 68},
    {"post_tcp_port", 72}, {"confidence", 716}, {"platecolorEnable", 1780}, {"vehicletypeEnable", 1784},
    {"vehiclecolorEnable", 1788}, {"night_mode_enable", 3656}, {"night_mode_level", 3660},
    {"night_mode_starthour", 3664}, {"night_mode_startminute", 3668}, {"night_mode_stophour", 3672},
    {"night_mode_stopminute", 3676}, {"night_mode_effective_mode", 3680}, {"jsonSupport", 3684},
    {"vehicleEnhancement", 3692}, {"vehicleBrandEnable", 3696}, {"aitype", 4468},
};

// The four coordinates are base to base + 3, so each can be told from its neighbours. The name of
// the last key is a parameter because regions of interest spell it "endY" and preset areas "endy".
std::string area(const std::string &name, int base, const char *bottom = "endY")
{
    return "{\"name\":\"" + name + "\",\"startX\":" + std::to_string(base) + ",\"startY\":" + std::to_string(base + 1) +
           ",\"endX\":" + std::to_string(base + 2) + ",\"" + bottom + "\":" + std::to_string(base + 3) + "}";
}

// A settings request with every key: integers 100 + index, texts, 32 regions, 4 areas, 4 full
// preset groups and 4 polygons.
std::string settings_body(int32_t chn, int32_t json_support, int32_t aitype, const std::string &password,
                          const std::string &url)
{
    std::string b = "{\"chnid\":" + std::to_string(chn);
    for (size_t i = 0; i < sizeof kInts / sizeof kInts[0]; ++i) {
        // jsonSupport and aitype take the caller's values instead of the running number, because
        // together they decide whether polygons are sent.
        int32_t v = 100 + static_cast<int32_t>(i);
        if (std::string(kInts[i].key) == "jsonSupport")
            v = json_support;
        if (std::string(kInts[i].key) == "aitype")
            v = aitype;
        b += ",\"" + std::string(kInts[i].key) + "\":" + std::to_string(v);
    }
    // These two are the camera's own state. The value 7 is there to be ignored, and the layout
    // test expects zero at both offsets.
    b += ",\"in_night_mode\":7,\"irLedExternalSupport\":7";
    // The user name and the current area are longer than their 64-byte and 32-byte fields.
    // Password and address come from the caller, since the masking rule depends on the pair.
    b += ",\"post_http_user\":\"" + std::string(80, 'u') + "\",\"post_http_password\":\"" + password +
         "\",\"post_http_url\":\"" + url + "\",\"cur_area\":\"" + std::string(40, 'c') + "\"";
    b += ",\"region\":[";
    // Sends 33 names for 32 slots. The slots end at 720 + 32 * 32 = 1744, where the current area
    // starts, so a 33rd name written anyway would damage that text.
    for (int i = 0; i < 33; ++i)
        b += std::string(i ? "," : "") + "\"r" + std::to_string(i) + "\"";
    b += "],\"roi\":[";
    for (int i = 0; i < 4; ++i)
        b += std::string(i ? "," : "") + area("roi" + std::to_string(i), 10 * i);
    b += "],\"preset\":[";
    for (int g = 0; g < 4; ++g) {
        b += std::string(g ? "," : "") + "[";
        // The base depends on group and element, so each of the 16 areas is distinct: group 2,
        // element 3 is "p23" with coordinates 230 to 233.
        for (int j = 0; j < 4; ++j)
            b += std::string(j ? "," : "") + area("p" + std::to_string(g) + std::to_string(j), 100 * g + 10 * j, "endy");
        b += "]";
    }
    b += "],\"normalPolygons\":[";
    for (int i = 0; i < 4; ++i)
        b += std::string(i ? "," : "") + "{\"name\":\"n" + std::to_string(i) + "\",\"polygonX\":\"1;2;3\",\"polygonY\":\"4;5;" +
             std::to_string(i) + "\"}";
    return b + "]}";
}

// Clears the message list after the base setup, so the first message a test finds comes from its
// own request.
class PlateSettingsTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
};

} // namespace

TEST_F(PlateSettingsTest, settings_write_payload_layout)
{
    // The write is answered according to this status, so it has to be in place before the request.
    daemon->answer_status(3290, 0);
    // jsonSupport 1 with aitype 12 is a pair for which polygons are sent, so this payload has all
    // its parts filled.
    ASSERT_EQ(post_json("/6182", settings_body(5, 1, 12, "pw1", "http://post/a")).body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{3290});
    const std::vector<uint8_t> &p = m[0].payload;
    ASSERT_EQ(p.size(), 4472u);
    EXPECT_EQ(le32(p, 0), 5);
    // Repeats the numbering of settings_body, with the same two exceptions, and looks for each
    // value at its listed offset.
    for (size_t i = 0; i < sizeof kInts / sizeof kInts[0]; ++i) {
        int32_t want = 100 + static_cast<int32_t>(i);
        if (std::string(kInts[i].key) == "jsonSupport")
            want = 1;
        if (std::string(kInts[i].key) == "aitype")
            want = 12;
        EXPECT_EQ(le32(p, kInts[i].offset), want) << kInts[i].key;
    }
    // The camera's own state is never taken from a request; the reserved block stays zero.
    EXPECT_EQ(le32(p, 1776), 0);
    EXPECT_EQ(le32(p, 3688), 0);
    // The reserved block begins where the presets end, 2112 + 4 * 320 = 3392, and stops at the
    // night mode switch at 3656.
    EXPECT_TRUE(all_zero(p, 3392, 3656));
    // Of 80 characters 63 are kept, and the password at 140 starts right after the field.
    EXPECT_EQ(cstr_at(p, 76, 64), std::string(63, 'u'));
    EXPECT_EQ(cstr_at(p, 140, 64), "pw1");
    EXPECT_EQ(cstr_at(p, 204, 512), "http://post/a");
    EXPECT_EQ(cstr_at(p, 1744, 32), std::string(31, 'c'));
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(cstr_at(p, 720 + 32 * i, 32), "r" + std::to_string(i)) << i;
    for (size_t i = 0; i < 4; ++i) {
        // An area takes 80 bytes: a 64-byte name and four integers, the last at +76. The fourth
        // region is at 2032 and holds 30 to 33.
        size_t off = 1792 + 80 * i;
        EXPECT_EQ(cstr_at(p, off, 64), "roi" + std::to_string(i));
        EXPECT_EQ(le32(p, off + 64), static_cast<int32_t>(10 * i));
        EXPECT_EQ(le32(p, off + 76), static_cast<int32_t>(10 * i + 3));
    }
    // Four full preset groups: all 16 areas, group i element j in slot j of group i.
    for (size_t g = 0; g < 4; ++g)
        for (size_t j = 0; j < 4; ++j) {
            // A group is four areas, 320 bytes. Group 2, element 3 is at 2112 + 640 + 240 = 2992.
            size_t off = 2112 + 320 * g + 80 * j;
            EXPECT_EQ(cstr_at(p, off, 64), "p" + std::to_string(g) + std::to_string(j));
            EXPECT_EQ(le32(p, off + 64), static_cast<int32_t>(100 * g + 10 * j));
            EXPECT_EQ(le32(p, off + 76), static_cast<int32_t>(100 * g + 10 * j + 3)) << g << j;
        }
    // A polygon is three 64-byte texts: the name, then the x and y lists kept as text. Four of
    // them end at 3700 + 768 = 4468, where aitype lies.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cstr_at(p, 3700 + 192 * i, 64), "n" + std::to_string(i));
        EXPECT_EQ(cstr_at(p, 3700 + 192 * i + 64, 64), "1;2;3");
        EXPECT_EQ(cstr_at(p, 3700 + 192 * i + 128, 64), "4;5;" + std::to_string(i));
    }

    // Polygons travel only to the recorder's own recognition cameras with the JSON form.
    for (auto [json_support, aitype] : {std::pair<int, int>{0, 12}, {1, 10}, {1, 15}}) {
        // The message list is cleared each time, so at(0) is this round's write. The pairs turn
        // off one condition at a time: JSON support missing, then an aitype on either side of the
        // accepted ones (11, 12 and 14 appear in these tests).
        daemon->clear();
        ASSERT_EQ(post_json("/6182", settings_body(5, json_support, aitype, "", "")).body, "OK");
        std::vector<uint8_t> q = await_messages(*daemon, 1).at(0).payload;
        EXPECT_TRUE(all_zero(q, 3700, 4468)) << json_support << " " << aitype;
    }
}

TEST_F(PlateSettingsTest, settings_read_answer_in_record_order)
{
    std::vector<uint8_t> rec(4472, 0);
    put32(rec, 0, 4);
    // Starts at 200, so values that come from the camera can't be mistaken for those of a request.
    for (size_t i = 0; i < sizeof kInts / sizeof kInts[0]; ++i)
        put32(rec, kInts[i].offset, 200 + static_cast<int32_t>(i));
    // Has to follow the loop, which also writes these two offsets. 1 and 14 are values with which
    // the answer includes polygons.
    put32(rec, 3684, 1);
    put32(rec, 4468, 14);
    // The camera's own states are passed on when read, though a write leaves them zero.
    put32(rec, 1776, 1);
    put32(rec, 3688, 1);
    put_text(rec, 76, "user");
    put_text(rec, 140, "hidden");
    put_text(rec, 204, std::string(512, 'x')); // unterminated: read within its field
    // The last slot of a list is used here and for the preset area below, so a reader that stops
    // early or steps wrongly would miss it.
    put_text(rec, 720 + 32 * 31, "last");
    put_text(rec, 2112 + 320 * 3 + 80 * 3, "p33");
    put32(rec, 2112 + 320 * 3 + 80 * 3 + 76, 9);
    // Only the middle text of the third polygon is set. The answer must show it as polygonX, with
    // the other two texts empty.
    put_text(rec, 3700 + 192 * 2 + 64, "7;8");
    daemon->answer(3289, rec);
    Json a = parse(post_json("/6181", "{\"chnid\":4}").body);
    ASSERT_TRUE(a);
    // Keys follow the offsets in the record. The answer has its own fixed order, so in_night_mode
    // comes between cur_area at 1744 and platecolorEnable at 1780.
    EXPECT_EQ(keys_of(a.get()),
              (std::vector<std::string>{
                  "chnid", "enable", "resolution_width", "resolution_height", "area_x", "area_y", "area_width",
                  "area_height", "day_night_mode_enable", "scene", "direction_enable", "region_enable", "roiid_enable",
                  "process_mode", "repeat_check_time_value", "repeat_check_time_unit", "post_enable", "post_type",
                  "post_tcp_port", "post_http_user", "post_http_password", "post_http_url", "confidence", "region",
                  "cur_area", "in_night_mode", "platecolorEnable", "vehicletypeEnable", "vehiclecolorEnable", "roi",
                  "preset", "night_mode_enable", "night_mode_level", "night_mode_starthour", "night_mode_startminute",
                  "night_mode_stophour", "night_mode_stopminute", "night_mode_effective_mode", "jsonSupport",
                  "irLedExternalSupport", "vehicleEnhancement", "vehicleBrandEnable", "normalPolygons", "aitype"}));
    // The password is never shown. The mask has eight stars whatever the length, here for a
    // six-letter password.
    EXPECT_STREQ(json_object_get_string(member(a.get(), "post_http_password")), "********");
    EXPECT_EQ(json_object_get_int(member(a.get(), "scene")), 208);
    // All 512 characters are answered, and none of the confidence value that starts right after
    // them at 716.
    EXPECT_EQ(std::string(json_object_get_string(member(a.get(), "post_http_url"))).size(), 512u);
    json_object *region = member(a.get(), "region");
    ASSERT_EQ(json_object_array_length(region), 32u);
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(region, 31)), "last");
    ASSERT_EQ(json_object_array_length(member(a.get(), "roi")), 4u);
    EXPECT_EQ(keys_of(json_object_array_get_idx(member(a.get(), "roi"), 0)),
              (std::vector<std::string>{"name", "startX", "startY", "endX", "endY"}));
    json_object *group = json_object_array_get_idx(member(a.get(), "preset"), 3);
    ASSERT_EQ(json_object_array_length(group), 4u);
    EXPECT_EQ(str(json_object_array_get_idx(group, 3)),
              "{\"name\":\"p33\",\"startX\":0,\"startY\":0,\"endX\":0,\"endy\":9}");
    EXPECT_EQ(str(json_object_array_get_idx(member(a.get(), "normalPolygons"), 2)),
              "{\"name\":\"\",\"polygonX\":\"7;8\",\"polygonY\":\"\"}");

    // Another camera type: no polygons; an empty password shows empty.
    put32(rec, 4468, 3);
    // Sixty-four zero characters clear the whole password field. The empty answer tells the user
    // that no password is set, which a mask would hide.
    put_text(rec, 140, std::string(64, '\0'));
    daemon->answer(3289, rec);
    Json b = parse(post_json("/6181", "{\"chnid\":4}").body);
    EXPECT_EQ(member(b.get(), "normalPolygons"), nullptr);
    EXPECT_STREQ(json_object_get_string(member(b.get(), "post_http_password")), "");

    // A short answer and no answer: the JSON error.
    daemon->answer(3289, std::vector<uint8_t>(4471, 0));
    // One byte short of 4472 is treated like no answer at all.
    EXPECT_EQ(post_json("/6181", "{\"chnid\":4}").body, kJsonError);
    daemon->silence(3289);
    EXPECT_EQ(post_json("/6181", "{\"chnid\":4}").body, kJsonError);
}

TEST_F(PlateSettingsTest, mask_keeps_the_camera_password_only_for_its_address)
{
    // What the camera holds at present: one password, belonging to one posting address.
    std::vector<uint8_t> cam(4472, 0);
    put32(cam, 0, 2);
    put_text(cam, 140, "camsecret");
    put_text(cam, 204, "http://post/a");
    daemon->answer(3289, cam);
    daemon->answer_status(3290, 0);
    struct Case {
        const char *password;
        const char *url;
        // The commands expected in order. 3289 reads the camera's settings and 3290 writes them,
        // so the list shows whether the camera was asked first.
        std::vector<int32_t> codes;
        const char *sent;
    };
    // A mask with the camera's own address keeps its password. A mask with another address sends
    // an empty one, so the old password does not go to a new receiver. A typed password is sent as
    // it is, and the camera need not be read.
    const Case cases[] = {
        {"********", "http://post/a", {3289, 3290}, "camsecret"},
        {"********", "http://elsewhere/", {3289, 3290}, ""},
        {"typed", "http://elsewhere/", {3290}, "typed"},
    };
    for (const Case &c : cases) {
        // Clearing drops the recorded messages but keeps the prepared answers, which is why they
        // are set just once before the loop.
        daemon->clear();
        ASSERT_EQ(post_json("/6182", settings_body(2, 0, 0, c.password, c.url)).body, "OK") << c.url;
        std::vector<DaemonMessage> m = await_messages(*daemon, c.codes.size());
        ASSERT_EQ(codes_of(m), c.codes) << c.password << " " << c.url;
        // The write is the last message in each case, with or without a read before it.
        EXPECT_EQ(cstr_at(m.back().payload, 140, 64), c.sent) << c.password << " " << c.url;
    }

    // The camera cannot be asked: nothing is written or sent, not even the armed schedule.
    daemon->silence(3289);
    daemon->clear();
    std::string body = settings_body(2, 0, 0, "********", "http://post/a");
    // Inserted before the closing brace, so the schedule becomes one more key of the same object.
    body.insert(body.size() - 1, ",\"dialog\":{\"effective\":" + sched_in(4) + "}");
    EXPECT_EQ(post_json("/6182", body).body, kJsonError);
    // The read is the one message seen. The request stops there, because the masked password can't
    // be resolved without the camera's record.
    EXPECT_EQ(codes_of(await_messages(*daemon, 1)), std::vector<int32_t>{3289});
    EXPECT_TRUE(stored(*root, "anpr_m1_effective_sche", 2).empty());
}

TEST_F(PlateSettingsTest, armed_schedule_and_wildcards_go_with_the_settings)
{
    // The camera declines the settings. The checks below show what has been sent and stored by
    // then all the same.
    daemon->answer_status(3290, 3);
    std::string body = "{\"chnid\":9,\"enable\":1,\"dialog\":{\"effective\":" + sched_in(6) +
                       ",\"interval\":12},\"formatData\":{\"filter\":1,\"maxPlateCharNum\":6,\"wildcards\":"
                       "[{\"enable\":1,\"cr_count\":2,\"format\":\"AB\"}]}}";
    EXPECT_EQ(post_json("/6182", body).body, "FAILED");
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    // The wildcards go out before the settings, as a message of their own.
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1208, 3290}));
    // The same 228-byte form as in the wildcard command: slot 0 has its switch at 8, its count at
    // 44 and its text at 80, and the second slot's switch at 12 is zero.
    ASSERT_EQ(m[0].payload.size(), 228u);
    EXPECT_EQ(le32(m[0].payload, 0), 9);
    EXPECT_EQ(le32(m[0].payload, 4), 1);
    EXPECT_EQ(le32(m[0].payload, 8), 1);
    EXPECT_EQ(le32(m[0].payload, 12), 0);
    EXPECT_EQ(le32(m[0].payload, 44), 2);
    EXPECT_EQ(cstr_at(m[0].payload, 80, 16), "AB");
    EXPECT_EQ(le32(m[0].payload, 224), 6);
    // Item 0 holds the actions of recognition itself. The dialog's interval 12 is stored there at
    // 84, although the answer was FAILED.
    std::vector<uint8_t> ev = stored(*root, "anpr_event", 9, 0);
    ASSERT_EQ(ev.size(), 328u);
    EXPECT_EQ(le32(ev, 0), 9);
    EXPECT_EQ(le32(ev, 84), 12);
    // The schedule sent with the settings can be read back as mode -1 of the mode command, so both
    // commands use one stored schedule.
    Json a = parse(post_json("/6179", "{\"chnid\":9,\"mode\":-1}").body);
    expect_sched_out(member(a.get(), "effective"), 6);

    // No reply and an empty reply give the JSON error, while a nonzero status gives FAILED. A
    // request with just the channel is enough to reach the camera.
    daemon->silence(3290);
    EXPECT_EQ(post_json("/6182", "{\"chnid\":9}").body, kJsonError);
    daemon->answer(3290, {});
    EXPECT_EQ(post_json("/6182", "{\"chnid\":9}").body, kJsonError);
}

TEST_F(PlateSettingsTest, support_and_zoom_state_answers)
{
    // The support record is two integers and a 64-byte text, 72 bytes in all.
    std::vector<uint8_t> s(72, 0);
    put32(s, 0, 3);
    put32(s, 4, 1);
    // The text fills the record to its last byte, so a reader looking for a terminating zero would
    // leave the buffer.
    put_text(s, 8, std::string(64, 'v')); // unterminated version text
    daemon->answer(3293, s);
    EXPECT_EQ(post_json("/6186", "{\"chnid\":3}").body,
              "{ \"chnid\": 3, \"vca_support\": 1, \"vca_version\": \"" + std::string(64, 'v') + "\" }");
    // Three integers: channel, state and zoom number.
    std::vector<uint8_t> z(12, 0);
    put32(z, 0, 3);
    put32(z, 4, 2);
    put32(z, 8, 15);
    daemon->answer(1215, z);
    EXPECT_EQ(post_json("/6189", "{\"chnid\":3}").body, "{ \"chnid\": 3, \"state\": 2, \"zoomNumber\": 15 }");
    std::vector<DaemonMessage> m = daemon->messages();
    // Both queries send just the channel, and each is answered from its own command.
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{3293, 1215}));
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(m[1].payload, (std::vector<uint8_t>{3, 0, 0, 0}));

    // Each answer is one byte short of its record, 71 for 72 and 11 for 12.
    daemon->answer(3293, std::vector<uint8_t>(71, 0));
    daemon->answer(1215, std::vector<uint8_t>(11, 0));
    EXPECT_EQ(post_json("/6186", "{\"chnid\":3}").body, kJsonError);
    EXPECT_EQ(post_json("/6189", "{\"chnid\":3}").body, kJsonError);
    daemon->silence(3293);
    daemon->silence(1215);
    EXPECT_EQ(post_json("/6186", "{\"chnid\":3}").body, kJsonError);
    EXPECT_EQ(post_json("/6189", "{\"chnid\":3}").body, kJsonError);

    // The queries above have left messages, so the list is emptied before testing that a bad
    // channel is refused without asking the camera.
    daemon->clear();
    for (const char *path : {"/6181", "/6182", "/6186", "/6189"})
        for (const char *body : {"{\"chnid\":64}", "{\"chnid\":-1}", "{}", "nope"})
            EXPECT_EQ(post_json(path, body).body, kJsonError) << path << " " << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PlateSettingsTest, against_the_simulated_camera)
{
    // From here the simulated camera keeps the state between requests, so a write can be checked
    // by reading it back. The fake daemon is gone and daemon is empty.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    Json a = parse(post_json("/6181", "{\"chnid\":1}").body);
    EXPECT_EQ(json_object_get_int(member(a.get(), "resolution_width")), 1920);
    // aitype 11 with JSON support also carries polygons, which is why four are expected in the
    // next answer.
    ASSERT_EQ(post_json("/6182", settings_body(1, 1, 11, "pw", "http://post/x")).body, "OK");
    Json b = parse(post_json("/6181", "{\"chnid\":1}").body);
    // scene is the ninth key in kInts, so settings_body gave it 100 + 8.
    EXPECT_EQ(json_object_get_int(member(b.get(), "scene")), 108);
    // The request said 7 and the camera still reports 1, so its own state was not overwritten.
    EXPECT_EQ(json_object_get_int(member(b.get(), "irLedExternalSupport")), 1);
    EXPECT_STREQ(json_object_get_string(member(b.get(), "post_http_password")), "********");
    EXPECT_EQ(json_object_array_length(member(b.get(), "normalPolygons")), 4u);
    // Sent back masked for the same address: the camera keeps its password (still shown masked).
    ASSERT_EQ(post_json("/6182", settings_body(1, 1, 11, "********", "http://post/x")).body, "OK");
    Json c = parse(post_json("/6181", "{\"chnid\":1}").body);
    EXPECT_STREQ(json_object_get_string(member(c.get(), "post_http_password")), "********");
    EXPECT_EQ(post_json("/6186", "{\"chnid\":1}").body,
              "{ \"chnid\": 1, \"vca_support\": 1, \"vca_version\": \"LPR 2.1\" }");
    EXPECT_EQ(post_json("/6189", "{\"chnid\":1}").body, "{ \"chnid\": 1, \"state\": 0, \"zoomNumber\": 1 }");
    // An offline camera fails.
    EXPECT_EQ(post_json("/6182", settings_body(20, 0, 0, "", "")).body, "FAILED");
    EXPECT_EQ(post_json("/6181", "{\"chnid\":20}").body, kJsonError);
    EXPECT_EQ(post_json("/6189", "{\"chnid\":20}").body, kJsonError);
}
