// Crossing lines and analytics settings through the real CGI: canvas positions converted to the
// camera's pixels and back, the clamps, the dialog of line crossing, answers and their absence.
#include <cstring>
#include <string>
#include <vector>

#include "core/records/analytics.h"
#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// Posts JSON to the analytics endpoints and checks both ends of the trip: the little-endian
// payload that reaches the camera daemon and the text that comes back. Points travel between a 460
// by 260 canvas and the image size carried in the request or record, so 230;130 is 960,540 on
// 1920x1080. Most tests run against a scripted daemon: they set the answer or the silence for a
// message code, post, then read the recorded messages. The simulator tests replace that daemon
// with one that keeps what was written, so a write can be read back through the paired endpoint.
const char kJsonError[] = "{status:\"CGI ERROR\"}";

// Fixture with the scripted daemon. Its message log is shared by all posts within one test, so a
// test that checks exact codes or an empty log has to clear it first.
class AnalyticsCanvasTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        // Runs after the base set-up, so that messages recorded while it ran do not count in the
        // tests that compare the whole log.
        daemon->clear();
    }
    // Returns the payload of the latest message with this code, because later matches overwrite
    // earlier ones. Without a match it is empty, which is why callers assert the size before they
    // read offsets.
    std::vector<uint8_t> sent(int32_t code)
    {
        std::vector<uint8_t> p;
        for (const DaemonMessage &m : daemon->messages())
            if (m.code == code)
                p = m.payload;
        return p;
    }
};

} // namespace

// Each value is scaled by image size over canvas size, rounded to nearest, then raised to at least
// 1. For example 100 * 1920 / 460 = 417.4 gives 417, and 50 * 1080 / 260 = 207.7 gives 208. An
// empty or non-numeric field counts as 0 but keeps its place, so in "-5;x;;7" the 7 is still y2: 7
// * 1080 / 260 = 29.
TEST_F(AnalyticsCanvasTest, line_positions_reach_the_camera_in_pixels_clamped_to_one)
{
    struct Case {
        std::string position;
        int32_t x1, y1, x2, y2;
    } cases[] = {
        {"230;130;460;260", 960, 540, 1920, 1080},
        {"100;50", 417, 208, 1, 1}, // two numbers: the second point is 0 before the clamp
        {"0;0;0;0", 1, 1, 1, 1},
        {"-5;x;;7", 1, 1, 1, 29},
        {"1;1;1;1;1", 4, 4, 4, 4},
        {"99999999999999;1;2;3", 2147483647, 4, 8, 12}, // saturates, never wraps
        {std::string(40, '1'), 2147483647, 1, 1, 1},     // read up to 31 characters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        // Empties the log for this case; the comparison of codes at the end of the loop would
        // otherwise also see the earlier cases.
        daemon->clear();
        daemon->answer_status(3248, 0);
        std::string body = "{\"chnid\":2,\"enable\":1,\"objtype\":3,\"width\":1920,\"height\":1080,\"copyChn\":\"01\","
                           "\"line\":[{\"position\":\"" + c.position + "\",\"direction\":2},{\"position\":\"0;0;460;260\","
                           "\"direction\":1}]}";
        ASSERT_EQ(post_json("/6139", body).body, "OK");
        std::vector<uint8_t> p = sent(3248);
        // The record has a 16-byte head, four lines of 124 bytes up to 512, then the object type
        // and the copy string. The size is asserted because the reads below use fixed offsets.
        ASSERT_EQ(p.size(), 612u);
        EXPECT_EQ(le32(p, 0), 2);
        EXPECT_EQ(le32(p, 4), 1);
        EXPECT_EQ(le32(p, 8), 1920);
        EXPECT_EQ(le32(p, 12), 1080);
        EXPECT_EQ(le32(p, 16), c.x1);
        EXPECT_EQ(le32(p, 20), c.y1);
        EXPECT_EQ(le32(p, 24), c.x2);
        EXPECT_EQ(le32(p, 28), c.y2);
        EXPECT_EQ(le32(p, 32), 2);
        // The direction ends 20 bytes into the line; the other 104 bytes of its 124 must stay
        // zero.
        EXPECT_TRUE(all_zero(p, 36, 140));
        // The second line starts at 16 + 124 = 140. Its "0;0;460;260" shows the clamp at one end
        // and the full image size at the other.
        EXPECT_EQ(le32(p, 140), 1);
        EXPECT_EQ(le32(p, 148), 1920);
        EXPECT_EQ(le32(p, 152), 1080);
        EXPECT_TRUE(all_zero(p, 264, 512));
        EXPECT_EQ(le32(p, 512), 3);
        EXPECT_EQ(cstr_at(p, 516, 65), "01");
        EXPECT_TRUE(all_zero(p, 518, 612));
        // No dialog: no action changed.
        EXPECT_EQ(codes_of(daemon->messages()), std::vector<int32_t>{3248});
    }
}

// A dialog in the write is stored as smart event 4 and announced with 1412 before the line record
// goes out as 3248. The event stays stored even when the camera then refuses the line.
TEST_F(AnalyticsCanvasTest, line_dialog_is_the_line_crossing_event)
{
    // A non-zero status is a refusal and gives FAILED; a missing answer, tested further down,
    // gives CGI ERROR.
    daemon->answer_status(3248, 1);
    EXPECT_EQ(post_json("/6139", "{\"chnid\":1,\"copyChn\":\"001\",\"dialog\":{\"chnid\":1,\"triAlarms\":5}}").body,
              "FAILED");
    EXPECT_EQ(codes_of(daemon->messages()), (std::vector<int32_t>{1412, 3248}));
    // Character n of copyChn stands for channel n, counted from 0, so "001" copies to channel 2.
    // The event must be found there as well as on channel 1 itself.
    for (int chn : {1, 2})
        EXPECT_EQ(le32(stored(*root, "smart_event", chn, 4), 80), 5) << chn;
    daemon->silence(3248);
    EXPECT_EQ(post_json("/6139", "{\"chnid\":1}").body, "CGI ERROR");
    EXPECT_EQ(post_json("/6139", "nope").body, "CGI ERROR");
}

// Reading scales the other way, 960 * 460 / 1920 = 230, and leaves zeros as they are. A caller of
// this endpoint can therefore get 0;0, which the write would raise to 1;1.
TEST_F(AnalyticsCanvasTest, line_read_converts_pixels_to_the_canvas_without_clamping)
{
    VcaLineRecord rec;
    // Zeroes the whole record so that the lines and fields not set below are answered as 0.
    memset(&rec, 0, sizeof rec);
    rec.chnid = 3;
    rec.enable = 1;
    rec.width = 1920;
    rec.height = 1080;
    rec.objtype = 2;
    rec.line[0] = {960, 540, 1920, 1080, 2, {}};
    // Two pixels are less than half a canvas step: 2 * 460 / 1920 = 0.48, which becomes 0 and is
    // not lifted to 1.
    rec.line[1] = {2, 2, 0, 0, 1, {}};
    daemon->answer(3241, bytes_of(rec));
    EXPECT_EQ(post_json("/6138", "{\"channel\":3}").body,
              "{ \"line\": [ { \"direction\": 2, \"position\": \"230;130;460;260\" }, { \"direction\": 1, \"position\": "
              "\"0;0;0;0\" }, { \"direction\": 0, \"position\": \"0;0;0;0\" }, { \"direction\": 0, \"position\": "
              "\"0;0;0;0\" } ], \"enable\": 1, \"width\": 1920, \"height\": 1080, \"objtype\": 2 }");
    // The request to the camera is nothing but the channel as four little-endian bytes.
    EXPECT_EQ(sent(3241), (std::vector<uint8_t>{3, 0, 0, 0}));

    rec.width = 0; // a camera without an image size: no division, and no canvas point
    daemon->answer(3241, bytes_of(rec));
    Json a = parse(post_json("/6138", "{\"channel\":3}").body);
    EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(member(a.get(), "line"), 0), "position")),
                 "0;0;0;0");
    // 600 bytes is shorter than the 612-byte record, so the answer is refused as a whole and not
    // read in part.
    daemon->answer(3241, std::vector<uint8_t>(600, 0));
    // Compared as plain text: the key in this error is unquoted, so a strict JSON parser would not
    // accept it.
    EXPECT_EQ(post_json("/6138", "{\"channel\":3}").body, kJsonError);
}

// Here the clamp to 1 works in both directions, unlike the line read. The write takes bounds from
// the first element of position; the second element leaves no trace in the record.
TEST_F(AnalyticsCanvasTest, settings_bounds_convert_both_ways_with_clamps)
{
    daemon->answer_status(3260, 0);
    std::string body = "{\"chnid\":4,\"fps\":12,\"mode\":1,\"installation\":2,\"analysis\":3,\"width\":640,\"height\":360,"
                       "\"vcaType\":9,\"position\":[{\"minStartX\":0,\"minStartY\":-3,\"minWidth\":46,\"minHeight\":26,"
                       "\"maxStartX\":230,\"maxStartY\":130,\"maxWidth\":460,\"maxHeight\":260},{\"minStartX\":100}]}";
    ASSERT_EQ(post_json("/6147", body).body, "OK");
    std::vector<uint8_t> p = sent(3260);
    ASSERT_EQ(p.size(), 64u);
    // These 16 fields fill the whole 64-byte record. The 0 at index 1 shows that the vcaType 9 of
    // the request is not passed on. The bounds start at index 8: 0 and -3 become 1, and 46 * 640 /
    // 460 = 64.
    const int32_t want[16] = {4, 0, 12, 1, 2, 3, 640, 360, 1, 1, 64, 36, 320, 180, 640, 360};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(le32(p, 4 * i), want[i]) << "field " << i;

    VcaSettingsRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = 4;
    rec.vca_type = 7;
    rec.fps = 12;
    rec.width = 640;
    rec.height = 360;
    // A start of 0 pixels is 0 on the canvas too, and is answered as 1 by the clamp on reading.
    rec.min_start_x = 0;
    rec.min_start_y = 1;
    rec.min_width = 64;
    rec.min_height = 36;
    rec.max_start_x = 320;
    rec.max_start_y = 180;
    rec.max_width = 640;
    rec.max_height = 360;
    daemon->answer(3259, bytes_of(rec));
    EXPECT_EQ(post_json("/6146", "{\"channel\":4}").body,
              "{ \"fps\": 12, \"mode\": 0, \"installation\": 0, \"analysis\": 0, \"width\": 640, \"height\": 360, "
              "\"vcaType\": 7, \"position\": [ { \"minStartX\": 1, \"minStartY\": 1, \"minWidth\": 46, \"minHeight\": 26, "
              "\"maxStartX\": 230, \"maxStartY\": 130, \"maxWidth\": 460, \"maxHeight\": 260 } ] }");

    // The write reports a silent camera with the JSON-like error, but an unparsable body, below,
    // with the plain text. Clients see two different forms from one endpoint.
    daemon->silence(3260);
    EXPECT_EQ(post_json("/6147", "{\"chnid\":4}").body, kJsonError);
    daemon->silence(3259);
    EXPECT_EQ(post_json("/6146", "{\"channel\":4}").body, kJsonError);
    // Clears the log so that the final check proves the point: channels 64 and -1 and a broken
    // body are turned away before anything is sent to the daemon.
    daemon->clear();
    EXPECT_EQ(post_json("/6146", "{\"channel\":64}").body, kJsonError);
    EXPECT_EQ(post_json("/6138", "{\"channel\":-1}").body, kJsonError);
    EXPECT_EQ(post_json("/6147", "nope").body, "CGI ERROR");
    EXPECT_TRUE(daemon->messages().empty());
}

// An image whose width or height is 0 has no canvas: both coordinates of every point read as 0
// (then 1 where the answer is clamped), whichever axis lacks its size.
TEST_F(AnalyticsCanvasTest, an_image_size_of_zero_on_either_axis_zeroes_both_coordinates)
{
    // The -4 covers a negative size, which has to be treated like 0 and not produce negative
    // coordinates.
    struct Size {
        int32_t width, height;
    } sizes[] = {{1920, 0}, {0, 1080}, {0, 0}, {-4, 1080}};
    for (const Size &z : sizes) {
        SCOPED_TRACE(testing::Message() << z.width << "x" << z.height);
        // The same image size goes through four reads. The two line forms answer zeros, while
        // people counting and the settings clamp those zeros to 1.
        VcaLineRecord line;
        memset(&line, 0, sizeof line);
        line.width = z.width;
        line.height = z.height;
        line.line[0] = {960, 540, 1920, 1080, 2, {}};
        daemon->answer(3241, bytes_of(line));
        Json l = parse(post_json("/6138", "{\"channel\":3}").body);
        EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(member(l.get(), "line"), 0), "position")),
                     "0;0;0;0");

        VcaLine2Record line2;
        memset(&line2, 0, sizeof line2);
        line2.width = z.width;
        line2.height = z.height;
        line2.line[0].x1 = 960;
        line2.line[0].y1 = 540;
        line2.line[0].x2 = 1920;
        line2.line[0].y2 = 1080;
        daemon->answer(1209, bytes_of(line2));
        Json l2 = parse(post_json("/6192", "{\"chnid\":3}").body);
        EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(member(l2.get(), "line"), 0), "position")),
                     "0;0;0;0");

        // This record is 26536 bytes long, so it is held on the heap and not in the test's stack
        // frame.
        auto people = std::make_unique<VcaPeopleRecord>();
        memset(people.get(), 0, sizeof *people);
        people->width = z.width;
        people->height = z.height;
        people->line[0].x1 = 960;
        people->line[0].y1 = 540;
        people->line[0].x2 = 1920;
        people->line[0].y2 = 1080;
        daemon->answer(3253, bytes_of(*people));
        Json pc = parse(post_json("/6144", "{\"channel\":3}").body);
        EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(member(pc.get(), "position"), 0)), "1;1;1;1");

        VcaSettingsRecord set;
        memset(&set, 0, sizeof set);
        set.width = z.width;
        set.height = z.height;
        set.min_start_x = 960;
        set.min_start_y = 540;
        set.min_width = 1920;
        set.min_height = 1080;
        set.max_start_x = 960;
        set.max_start_y = 540;
        set.max_width = 1920;
        set.max_height = 1080;
        daemon->answer(3259, bytes_of(set));
        Json st = parse(post_json("/6146", "{\"channel\":3}").body);
        json_object *bounds = json_object_array_get_idx(member(st.get(), "position"), 0);
        // Stops here if the position array is missing or empty, because the loop below looks up
        // members of this object.
        ASSERT_TRUE(bounds);
        for (const char *k : {"minStartX", "minStartY", "minWidth", "minHeight", "maxStartX", "maxStartY", "maxWidth",
                              "maxHeight"})
            EXPECT_EQ(json_object_get_int(member(bounds, k)), 1) << k;
    }
}

// Same tests' base, but with the simulator in place of the scripted daemon. In these tests the
// daemon pointer is empty and must not be used; state is checked by reading it back through the
// CGI.
class AnalyticsCanvasSimTest : public AnalyticsCanvasTest {
protected:
    void SetUp() override
    {
        AnalyticsCanvasTest::SetUp();
        // The base set-up needs the scripted daemon, so it is released only afterwards, and before
        // the simulator starts, leaving one daemon to answer.
        daemon.reset();
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // The simulator was built on the test root, so it goes before the base class tears its own
        // set-up down.
        sim_.reset();
        AnalyticsCanvasTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

TEST_F(AnalyticsCanvasSimTest, lines_and_settings_round_trip_through_the_camera)
{
    // On 640x360 one canvas step is 32/23 pixels across and 18/13 down. Multiples of 23 and 13
    // therefore convert exactly, 46;26 to 64,36 and back, and the round trip does not depend on
    // rounding.
    ASSERT_EQ(post_json("/6139", "{\"chnid\":1,\"enable\":1,\"width\":640,\"height\":360,"
                                 "\"line\":[{\"position\":\"46;26;230;130\",\"direction\":1}]}")
                  .body,
              "OK");
    Json a = parse(post_json("/6138", "{\"channel\":1}").body);
    json_object *l0 = json_object_array_get_idx(member(a.get(), "line"), 0);
    EXPECT_STREQ(json_object_get_string(member(l0, "position")), "46;26;230;130");
    EXPECT_EQ(json_object_get_int(member(a.get(), "width")), 640);

    Json s = parse(post_json("/6146", "{\"channel\":1}").body);
    // The simulator's value before any write, so the 5 read below can only come from the write.
    EXPECT_EQ(json_object_get_int(member(s.get(), "fps")), 10);
    ASSERT_EQ(post_json("/6147", "{\"chnid\":1,\"fps\":5,\"width\":640,\"height\":360,\"position\":[{\"maxWidth\":460}]}")
                  .body,
              "OK");
    Json s2 = parse(post_json("/6146", "{\"channel\":1}").body);
    EXPECT_EQ(json_object_get_int(member(s2.get(), "fps")), 5);
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(member(s2.get(), "position"), 0), "maxWidth")), 460);
    // The simulator does answer for channel 30, but with a refusal, hence FAILED and not the error
    // for silence.
    EXPECT_EQ(post_json("/6147", "{\"chnid\":30}").body, "FAILED");
}

// Unlike the line endpoints, this write stores positions as sent: 10 stays 10, where a canvas
// conversion would give 14 on 640x360. Only the read converts.
TEST_F(AnalyticsCanvasTest, people_counting_write_sets_the_event_and_sends_the_record)
{
    daemon->answer_status(3254, 0);
    std::string body = "{\"chnid\":2,\"width\":640,\"height\":360,\"osdEnable\":1,\"osdFontSize\":2,\"osdTextPos\":3,"
                       "\"sensitivity\":4,\"osdType\":261,\"lineNum\":2,\"triggerType\":5,\"triggerEnable\":1,"
                       "\"totalAlarmEnable\":1,\"totalAlarmThreshold\":[10,20,30,40],\"lineEnable\":[0,1],"
                       "\"autoResetEnable\":[1,0],\"direction\":[2,3],\"showCntEnable\":[1,1],\"autoResetWeekday\":[6,5],"
                       "\"autoResetHour\":[23,1],\"autoResetMin\":[59,2],\"autoResetSec\":[58,3],\"alarmEnable\":[1,0],"
                       "\"alarmThreshold\":[[1,2,3,4],[5]],\"position\":[\"10;20;630;340\",\"5\"],\"copyChn\":\"001\","
                       "\"dialog\":{\"chnid\":2,\"interval\":3}}";
    ASSERT_EQ(post_json("/6145", body).body, "OK");
    // Waits for both messages before looking at their order: the event notice first, then the
    // record for the camera.
    std::vector<DaemonMessage> m = await_messages(*daemon, 2);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{1412, 3254}));
    // The notice carries a 64-bit mask with one bit for each channel, so channel 2 is 1 << 2 = 4.
    EXPECT_EQ(le64(m[0].payload, 0), 0x4u); // channel 2; the copy to 2 is the channel itself
    const std::vector<uint8_t> &p = m[1].payload;
    ASSERT_EQ(p.size(), 26536u);
    const int32_t head[] = {2, 640, 360, 1, 2, 3, 4};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(le32(p, 4 * i), head[i]) << i;
    EXPECT_EQ(p[28], 5); // one byte: 261 keeps its low byte
    EXPECT_TRUE(all_zero(p, 29, 32));
    EXPECT_EQ(le32(p, 32), 2);
    EXPECT_EQ(le32(p, 36), 5);
    EXPECT_EQ(le32(p, 48), 10);
    EXPECT_EQ(le32(p, 60), 40);
    // The four lines start at 64 and take 56 bytes each: four single-byte flags, then 13 integers.
    // The second starts at 64 + 56 = 120 and the last ends at 288.
    const size_t l0 = 64, l1 = 120;
    EXPECT_EQ((std::vector<uint8_t>(p.begin() + l0, p.begin() + l0 + 4)), (std::vector<uint8_t>{0, 1, 2, 1}));
    EXPECT_EQ((std::vector<uint8_t>(p.begin() + l1, p.begin() + l1 + 4)), (std::vector<uint8_t>{1, 0, 3, 1}));
    const int32_t line0[] = {10, 20, 630, 340, 6, 23, 59, 58, 1, 1, 2, 3, 4};
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(le32(p, l0 + 4 + 4 * i), line0[i]) << "line 0 field " << i;
    // Short input is filled with zeros: position "5" sets x1 alone, and the threshold list [5]
    // sets the first of four.
    const int32_t line1[] = {5, 0, 0, 0, 5, 1, 2, 3, 0, 5, 0, 0, 0};
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(le32(p, l1 + 4 + 4 * i), line1[i]) << "line 1 field " << i;
    EXPECT_TRUE(all_zero(p, 176, 288));
    EXPECT_EQ(cstr_at(p, 288, 65), "001");
    EXPECT_TRUE(all_zero(p, 356, 26536)); // no armed schedule sent
    std::vector<uint8_t> event = stored(*root, "smart_event", 2, 7);
    // The event is on because one of the lines is enabled, here the second. The 3 at offset 84 is
    // the interval from the dialog.
    EXPECT_EQ(le32(event, 4), 1);
    EXPECT_EQ(le32(event, 84), 3);

    daemon->clear();
    // Without a dialog the event is still updated: with all four lines off, its enable flag falls
    // back to 0.
    ASSERT_EQ(post_json("/6145", "{\"chnid\":2,\"lineEnable\":[0,0,0,0]}").body, "OK");
    EXPECT_EQ(le32(stored(*root, "smart_event", 2, 7), 4), 0);
}

// A bad channel or body must fail before the event or the camera is touched, so the log has to
// stay empty up to that point.
TEST_F(AnalyticsCanvasTest, people_counting_write_needs_the_event_record)
{
    for (const char *body : {"{\"chnid\":64}", "{\"chnid\":-1}", "nope"})
        EXPECT_EQ(post_json("/6145", body).body, "CGI ERROR") << body;
    EXPECT_TRUE(daemon->messages().empty());
    daemon->silence(3254);
    EXPECT_EQ(post_json("/6145", "{\"chnid\":1}").body, "CGI ERROR");
}

// Start and stop values are answered as raw pixels, while position holds the same points on the
// canvas, clamped to 1. All four lines are listed even though line_num is 1.
TEST_F(AnalyticsCanvasTest, people_counting_read_answers_per_line_arrays_and_clamped_positions)
{
    auto rec = std::make_unique<VcaPeopleRecord>();
    memset(rec.get(), 0, sizeof *rec);
    rec->width = 640;
    rec->height = 360;
    // Above 127 on purpose: read as a signed byte, 200 would come back as -56.
    rec->osd_type = 200;
    rec->line_num = 1;
    rec->line[0].line_enable = 1;
    rec->line[0].direction = 2;
    rec->line[0].x1 = 320;
    rec->line[0].y1 = 180;
    rec->line[0].x2 = 640;
    rec->line[0].y2 = 360;
    rec->line[0].auto_reset_hour = 23;
    daemon->answer(3253, std::vector<uint8_t>(reinterpret_cast<uint8_t *>(rec.get()),
                                              reinterpret_cast<uint8_t *>(rec.get()) + sizeof *rec));
    Json a = parse(post_json("/6144", "{\"channel\":1}").body);
    // The trigger and alarm settings that the write accepts are not among the keys of the read.
    EXPECT_EQ(keys_of(a.get()),
              (std::vector<std::string>{"width", "height", "osdEnable", "osdFontSize", "osdTextPos", "osdType",
                                        "sensitivity", "lineNum", "lineEnable", "autoResetEnable", "direction",
                                        "showCntEnable", "startX", "startY", "stopX", "stopY", "autoResetWeekday",
                                        "autoResetHour", "autoResetMin", "autoResetSec", "position"}));
    EXPECT_EQ(json_object_get_int(member(a.get(), "osdType")), 200);
    EXPECT_EQ(str(member(a.get(), "startX")), "[320,0,0,0]");
    EXPECT_EQ(str(member(a.get(), "autoResetHour")), "[23,0,0,0]");
    EXPECT_EQ(str(member(a.get(), "position")), "[\"230;130;460;260\",\"1;1;1;1\",\"1;1;1;1\",\"1;1;1;1\"]");
    daemon->answer(3253, std::vector<uint8_t>(1000, 0));
    EXPECT_EQ(post_json("/6144", "{\"channel\":1}").body, kJsonError);
}

// The text changes on the way: 64;36 is stored as pixels and read back as canvas points, 64 * 460
// / 640 = 46. The write gives no image size, so the size used here is the one the simulator holds.
TEST_F(AnalyticsCanvasSimTest, people_counting_round_trip)
{
    ASSERT_EQ(post_json("/6145", "{\"chnid\":3,\"lineNum\":1,\"lineEnable\":[1],\"position\":[\"64;36;320;180\"]}").body,
              "OK");
    Json a = parse(post_json("/6144", "{\"channel\":3}").body);
    EXPECT_EQ(str(member(a.get(), "lineEnable")), "[1,0,0,0]");
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(member(a.get(), "position"), 0)), "46;26;230;130");
}

// The same body is sent with both line types. Type 2 converts and clamps the nested lines, while
// type 1 must leave their space zero, without even the clamp to 1.
TEST_F(AnalyticsCanvasTest, second_form_lines_with_sub_lines_only_for_type_two)
{
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        daemon->clear();
        daemon->answer_status(1210, 0);
        std::string body = "{\"chnid\":3,\"sensitivity\":5,\"lineType\":" + std::to_string(type) +
                           ",\"lineScene\":6,\"copyChn\":\"1\",\"width\":1920,\"height\":1080,\"line\":[{\"enable\":1,"
                           "\"objtype\":2,\"direction\":1,\"position\":\"230;130;0\",\"line\":[{\"position\":\"460;260;1;1\","
                           "\"direction\":3},{},{},{},{},{\"position\":\"9;9;9;9\"}]}]}";
        ASSERT_EQ(post_json("/6193", body).body, "OK");
        std::vector<uint8_t> p = sent(1210);
        ASSERT_EQ(p.size(), 628u);
        // Fields 4 to 10 are the first line: enable, two points, direction and object type. Its
        // position has three numbers, so x2 is 0 and y2 is missing, and both become 1.
        const int32_t head[] = {3, 5, 0, 0, 1, 960, 540, 1, 1, 1, 2};
        for (size_t i = 0; i < 11; ++i)
            EXPECT_EQ(le32(p, 4 * i), head[i]) << i;
        // The head takes 16 bytes and the line's own seven fields 28, so the nested lines start at
        // 44. Five of 20 bytes each end at 144, where the next line begins.
        const size_t sub = 16 + 28;
        if (type == 2) {
            const int32_t s0[] = {1920, 1080, 4, 4, 3};
            for (size_t i = 0; i < 5; ++i)
                EXPECT_EQ(le32(p, sub + 4 * i), s0[i]) << i;
            EXPECT_EQ(le32(p, sub + 20), 1); // an empty sub-line is clamped like the others
        } else {
            EXPECT_TRUE(all_zero(p, sub, 144));
        }
        // The request holds a sixth nested line, "9;9;9;9". It must be dropped, because it would
        // otherwise spill into the second line at 144.
        EXPECT_TRUE(all_zero(p, 144, 532));
        EXPECT_EQ(cstr_at(p, 532, 65), "1");
        EXPECT_EQ(le32(p, 600), type);
        EXPECT_EQ(le32(p, 604), 6);
    }
    daemon->silence(1210);
    EXPECT_EQ(post_json("/6193", "{\"chnid\":3}").body, "CGI ERROR");
    EXPECT_EQ(post_json("/6193", "nope").body, "CGI ERROR");
}

// The settings of this form hold bounds for eight objects and pass them through unchanged in both
// directions, with neither conversion nor clamp.
TEST_F(AnalyticsCanvasTest, second_form_line_read_and_settings_round_trip_bytes)
{
    VcaLine2Record line;
    memset(&line, 0, sizeof line);
    line.chnid = 2;
    line.width = 640;
    line.height = 360;
    line.line[0] = {1, 320, 180, 640, 360, 2, 7, {}};
    daemon->answer(1209, bytes_of(line));
    Json a = parse(post_json("/6192", "{\"chnid\":2}").body);
    EXPECT_EQ(keys_of(a.get()), (std::vector<std::string>{"chnid", "width", "height", "sensitivity", "line"}));
    // The expected text has no member for nested lines when the record's are all zero.
    EXPECT_EQ(str(json_object_array_get_idx(member(a.get(), "line"), 0)),
              "{\"enable\":1,\"objtype\":7,\"direction\":2,\"position\":\"230;130;460;260\"}");
    for (const char *body : {"{\"chnid\":64}", "nope"})
        EXPECT_EQ(post_json("/6192", body).body, kJsonError) << body;

    daemon->answer_status(1212, 0);
    std::string pos = "[";
    // Builds nine objects, one more than the record can hold, each with its own numbers so that a
    // misplaced value can be told apart.
    for (int obj = 0; obj < 9; ++obj)
        pos += std::string(obj ? "," : "") + "{\"minStartX\":" + std::to_string(obj) + ",\"maxHeight\":" +
               std::to_string(100 + obj) + "}";
    pos += "]";
    ASSERT_EQ(post_json("/6195", "{\"chnid\":4,\"fps\":5,\"width\":640,\"height\":360,\"copyChn\":\"01\",\"position\":" +
                                     pos + "}")
                  .body,
              "OK");
    std::vector<uint8_t> p = sent(1212);
    ASSERT_EQ(p.size(), 356u);
    EXPECT_EQ(le32(p, 0), 4);
    EXPECT_EQ(le32(p, 8), 5);
    EXPECT_EQ(le32(p, 24), 640);
    // Bounds are grouped by field, not by object: eight minStartX values from 32, and so on to
    // eight maxHeight values from 32 + 7 * 32 = 256.
    for (size_t obj = 0; obj < 8; ++obj) {
        EXPECT_EQ(le32(p, 32 + 4 * obj), static_cast<int32_t>(obj)); // stored as sent, no conversion
        EXPECT_EQ(le32(p, 256 + 4 * obj), static_cast<int32_t>(100 + obj));
    }
    // Also guards the limit of eight: a ninth maxHeight would land at 256 + 32 = 288, on top of
    // the copy string.
    EXPECT_EQ(cstr_at(p, 288, 65), "01");

    // The payload just written is played back as the camera's answer, so the read must agree with
    // the write on the layout.
    daemon->answer(1211, p);
    Json s = parse(post_json("/6194", "{\"channel\":4}").body);
    EXPECT_EQ(keys_of(s.get()),
              (std::vector<std::string>{"fps", "mode", "installation", "analysis", "width", "height", "position"}));
    ASSERT_EQ(json_object_array_length(member(s.get(), "position")), 8u);
    EXPECT_EQ(str(json_object_array_get_idx(member(s.get(), "position"), 7)),
              "{\"minStartX\":7,\"minStartY\":0,\"minWidth\":0,\"minHeight\":0,\"maxStartX\":0,\"maxStartY\":0,"
              "\"maxWidth\":0,\"maxHeight\":107,\"width\":640,\"height\":360}");
    daemon->silence(1211);
    daemon->silence(1212);
    EXPECT_EQ(post_json("/6194", "{\"channel\":4}").body, kJsonError);
    EXPECT_EQ(post_json("/6195", "{\"chnid\":4}").body, kJsonError);
    daemon->clear();
    EXPECT_EQ(post_json("/6194", "{\"channel\":64}").body, kJsonError);
    // For an unparsable body these two endpoints are expected to put out nothing at all, so the
    // raw output is checked instead of the body.
    EXPECT_EQ(post_json("/6194", "nope").raw, "");
    EXPECT_EQ(post_json("/6195", "nope").raw, "");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(AnalyticsCanvasSimTest, second_form_rules_round_trip)
{
    ASSERT_EQ(post_json("/6193", "{\"chnid\":1,\"width\":640,\"height\":360,\"line\":[{\"enable\":1,"
                                 "\"position\":\"46;26;230;130\"}]}")
                  .body,
              "OK");
    Json a = parse(post_json("/6192", "{\"chnid\":1}").body);
    EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(member(a.get(), "line"), 0), "position")),
                 "46;26;230;130");
    // Written without an image size or bounds; the frame rate alone must be accepted and stored.
    ASSERT_EQ(post_json("/6195", "{\"chnid\":1,\"fps\":9}").body, "OK");
    Json s = parse(post_json("/6194", "{\"channel\":1}").body);
    EXPECT_EQ(json_object_get_int(member(s.get(), "fps")), 9);
}
