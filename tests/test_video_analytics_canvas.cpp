// Crossing lines and analytics settings through the real CGI: canvas positions converted to the
// camera's pixels and back, the clamps, the dialog of line crossing, answers and their absence.
#include <cstring>
#include <string>
#include <vector>

#include "modules/video/analytics_records.h"
#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

const char kJsonError[] = "{status:\"CGI ERROR\"}";

class AnalyticsCanvasTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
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
        daemon->clear();
        daemon->answer_status(3248, 0);
        std::string body = "{\"chnid\":2,\"enable\":1,\"objtype\":3,\"width\":1920,\"height\":1080,\"copyChn\":\"01\","
                           "\"line\":[{\"position\":\"" + c.position + "\",\"direction\":2},{\"position\":\"0;0;460;260\","
                           "\"direction\":1}]}";
        ASSERT_EQ(post_json("/6139", body).body, "OK");
        std::vector<uint8_t> p = sent(3248);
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
        EXPECT_TRUE(all_zero(p, 36, 140));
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

TEST_F(AnalyticsCanvasTest, line_dialog_is_the_line_crossing_event)
{
    daemon->answer_status(3248, 1);
    EXPECT_EQ(post_json("/6139", "{\"chnid\":1,\"copyChn\":\"001\",\"dialog\":{\"chnid\":1,\"triAlarms\":5}}").body,
              "FAILED");
    EXPECT_EQ(codes_of(daemon->messages()), (std::vector<int32_t>{1412, 3248}));
    for (int chn : {1, 2})
        EXPECT_EQ(le32(stored(*root, "smart_event", chn, 4), 80), 5) << chn;
    daemon->silence(3248);
    EXPECT_EQ(post_json("/6139", "{\"chnid\":1}").body, "CGI ERROR");
    EXPECT_EQ(post_json("/6139", "nope").body, "CGI ERROR");
}

TEST_F(AnalyticsCanvasTest, line_read_converts_pixels_to_the_canvas_without_clamping)
{
    VcaLineRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = 3;
    rec.enable = 1;
    rec.width = 1920;
    rec.height = 1080;
    rec.objtype = 2;
    rec.line[0] = {960, 540, 1920, 1080, 2, {}};
    rec.line[1] = {2, 2, 0, 0, 1, {}};
    daemon->answer(3241, bytes_of(rec));
    EXPECT_EQ(post_json("/6138", "{\"channel\":3}").body,
              "{ \"line\": [ { \"direction\": 2, \"position\": \"230;130;460;260\" }, { \"direction\": 1, \"position\": "
              "\"0;0;0;0\" }, { \"direction\": 0, \"position\": \"0;0;0;0\" }, { \"direction\": 0, \"position\": "
              "\"0;0;0;0\" } ], \"enable\": 1, \"width\": 1920, \"height\": 1080, \"objtype\": 2 }");
    EXPECT_EQ(sent(3241), (std::vector<uint8_t>{3, 0, 0, 0}));

    rec.width = 0; // a camera without an image size: no division
    daemon->answer(3241, bytes_of(rec));
    Json a = parse(post_json("/6138", "{\"channel\":3}").body);
    EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(member(a.get(), "line"), 0), "position")),
                 "0;130;0;260");
    daemon->answer(3241, std::vector<uint8_t>(600, 0));
    EXPECT_EQ(post_json("/6138", "{\"channel\":3}").body, kJsonError);
}

TEST_F(AnalyticsCanvasTest, settings_bounds_convert_both_ways_with_clamps)
{
    daemon->answer_status(3260, 0);
    std::string body = "{\"chnid\":4,\"fps\":12,\"mode\":1,\"installation\":2,\"analysis\":3,\"width\":640,\"height\":360,"
                       "\"vcaType\":9,\"position\":[{\"minStartX\":0,\"minStartY\":-3,\"minWidth\":46,\"minHeight\":26,"
                       "\"maxStartX\":230,\"maxStartY\":130,\"maxWidth\":460,\"maxHeight\":260},{\"minStartX\":100}]}";
    ASSERT_EQ(post_json("/6147", body).body, "OK");
    std::vector<uint8_t> p = sent(3260);
    ASSERT_EQ(p.size(), 64u);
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

    daemon->silence(3260);
    EXPECT_EQ(post_json("/6147", "{\"chnid\":4}").body, kJsonError);
    daemon->silence(3259);
    EXPECT_EQ(post_json("/6146", "{\"channel\":4}").body, kJsonError);
    daemon->clear();
    EXPECT_EQ(post_json("/6146", "{\"channel\":64}").body, kJsonError);
    EXPECT_EQ(post_json("/6138", "{\"channel\":-1}").body, kJsonError);
    EXPECT_EQ(post_json("/6147", "nope").body, "CGI ERROR");
    EXPECT_TRUE(daemon->messages().empty());
}

class AnalyticsCanvasSimTest : public AnalyticsCanvasTest {
protected:
    void SetUp() override
    {
        AnalyticsCanvasTest::SetUp();
        daemon.reset();
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        sim_.reset();
        AnalyticsCanvasTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

TEST_F(AnalyticsCanvasSimTest, lines_and_settings_round_trip_through_the_camera)
{
    ASSERT_EQ(post_json("/6139", "{\"chnid\":1,\"enable\":1,\"width\":640,\"height\":360,"
                                 "\"line\":[{\"position\":\"46;26;230;130\",\"direction\":1}]}")
                  .body,
              "OK");
    Json a = parse(post_json("/6138", "{\"channel\":1}").body);
    json_object *l0 = json_object_array_get_idx(member(a.get(), "line"), 0);
    EXPECT_STREQ(json_object_get_string(member(l0, "position")), "46;26;230;130");
    EXPECT_EQ(json_object_get_int(member(a.get(), "width")), 640);

    Json s = parse(post_json("/6146", "{\"channel\":1}").body);
    EXPECT_EQ(json_object_get_int(member(s.get(), "fps")), 10);
    ASSERT_EQ(post_json("/6147", "{\"chnid\":1,\"fps\":5,\"width\":640,\"height\":360,\"position\":[{\"maxWidth\":460}]}")
                  .body,
              "OK");
    Json s2 = parse(post_json("/6146", "{\"channel\":1}").body);
    EXPECT_EQ(json_object_get_int(member(s2.get(), "fps")), 5);
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(member(s2.get(), "position"), 0), "maxWidth")), 460);
    EXPECT_EQ(post_json("/6147", "{\"chnid\":30}").body, "FAILED");
}
