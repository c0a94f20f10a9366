// PTZ tours ("/5002", "/5003", "/6055"-"/6057"): the stored table (array of points), the tour
// request 1264 (array of points), the fisheye request 1269 (struct of arrays), bounds.
#include "modules/ptz/ptz_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;

namespace {

// Checks tours in the table stored per channel and in the messages sent to the camera. The table
// holds 8 tours of 48 points with 12 bytes each, 4608 bytes in all. Tour ids in requests run from
// 1 to 8, but point_at() counts tours and points from 0.
class PtzTour : public CameraTest {
protected:
    std::vector<uint8_t> stored_tours(int chn) { return video_test::stored(*root, "ptz_tour", chn); }
    // Byte offset of a point in the stored table. For tourid 3 and its second point, point_at(2,
    // 1) gives (2 * 48 + 1) * 12 = 1164; the time is 4 bytes further on and the speed 8.
    static size_t point_at(int tour, int point) { return static_cast<size_t>((tour * 48 + point) * 12); }
};

// A "path" of n points {preset: base + i, speed: i, time: 10 * i}.
std::string path_of(int n, int base)
{
    // Speed and time grow at different rates, so a mix-up of the two shows from the second point
    // on: path_of(2, 20) gives preset 21, speed 1 and time 10 there.
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + "{\"preset\":" + std::to_string(base + i) + ",\"speed\":" + std::to_string(i) +
             ",\"time\":" + std::to_string(10 * i) + "}";
    return s + "]";
}

} // namespace

TEST_F(PtzTour, run_and_stop_send_the_tour_control)
{
    struct Case {
        const char *path;
        int32_t code;
    } cases[] = {{"/5002", 1260}, {"/5003", 1261}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        EXPECT_EQ(post_json(c.path, "{\"chn\":4,\"tourid\":2,\"fisheyeType\":1,\"streamId\":3}").body, "OK");
        // Eight words: channel, tour id, four zeros, then fisheyeType and streamId. The clear
        // request 1257 uses the same form.
        EXPECT_EQ(sent(c.code), ints({4, 2, 0, 0, 0, 0, 1, 3}));
        ASSERT_TRUE(daemon->wait_for(3485));
        EXPECT_EQ(le32(daemon->messages(3485)[0].payload, 32), 900);
    }
}

TEST_F(PtzTour, set_stores_and_sends_rowsize_points_and_keeps_the_rest_stored)
{
    // Stores five points first, so that the shorter set after it shows what happens to the old
    // points 3 to 5.
    EXPECT_EQ(post_json("/6055", "{\"chn\":5,\"tourid\":3,\"rowsize\":5,\"path\":" + path_of(5, 1) + "}").body, "OK");
    daemon->clear();
    EXPECT_EQ(post_json("/6055", "{\"chn\":5,\"tourid\":3,\"rowsize\":2,\"path\":" + path_of(2, 20) + "}").body, "OK");

    std::vector<uint8_t> p = sent(1264);
    // A header of three words (channel, tour id, row count) and always 48 places for points: 12 +
    // 48 * 12 = 588. Places beyond the row count go out as zeros, even though the stored table
    // still has the older points there.
    ASSERT_EQ(p.size(), 588u);
    EXPECT_EQ(le32(p, 0), 5);
    EXPECT_EQ(le32(p, 4), 3);
    EXPECT_EQ(le32(p, 8), 2);
    EXPECT_EQ(le32(p, 12), 20);
    EXPECT_EQ(le32(p, 12 + 12), 21);
    EXPECT_EQ(le32(p, 12 + 12 + 4), 10); // dwell time
    EXPECT_EQ(le32(p, 12 + 12 + 8), 1);  // speed
    EXPECT_TRUE(video_test::all_zero(p, 12 + 2 * 12, 588));

    std::vector<uint8_t> t = stored_tours(5);
    ASSERT_EQ(t.size(), 4608u);
    // Tour 3 is index 2. Its first two points are the new ones, and the next three keep presets 3,
    // 4 and 5 from the first set, with time 40 and speed 4 on the last. The final two entries show
    // that nothing spills past the fifth point or into the tour before.
    struct { size_t off; int32_t value; } want[] = {
        {point_at(2, 0), 20}, {point_at(2, 1), 21}, {point_at(2, 2), 3}, {point_at(2, 3), 4}, {point_at(2, 4), 5},
        {point_at(2, 4) + 4, 40}, {point_at(2, 4) + 8, 4}, {point_at(2, 5), 0}, {point_at(1, 0), 0},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(t, w.off), w.value) << "offset " << w.off;
    ASSERT_TRUE(daemon->wait_for(3485));
    EXPECT_EQ(le32(daemon->messages(3485)[0].payload, 32), 904);
    EXPECT_EQ(le32(daemon->messages(3485)[0].payload, 40), 6);
}

TEST_F(PtzTour, set_bounds_rowsize_and_skips_missing_points)
{
    // The substr(1) drops the opening bracket, so the 60 points continue the array that begins
    // with three special elements. Channel 63 and tour 8 are the highest allowed.
    post_json("/6055", "{\"chn\":63,\"tourid\":8,\"rowsize\":1000,\"path\":[{\"preset\":7},3,null," +
                           path_of(60, 100).substr(1) + "}");
    std::vector<uint8_t> p = sent(1264);
    ASSERT_EQ(p.size(), 588u);
    EXPECT_EQ(le32(p, 8), 48);
    EXPECT_EQ(le32(p, 12), 7);
    EXPECT_EQ(le32(p, 12 + 12), 0); // not an object: skipped
    // Skipped elements still use up their place, so the first generated point lands at index 3.
    // Index 47, the last one that fits, then holds 100 + 44 = 144.
    EXPECT_EQ(le32(p, 12 + 3 * 12), 100);
    EXPECT_EQ(le32(p, 12 + 47 * 12), 144);
    std::vector<uint8_t> t = stored_tours(63);
    // This is the last point of the table, at offset 4596 of 4608, so a row count that was not
    // limited to 48 would write past the end.
    EXPECT_EQ(le32(t, point_at(7, 47)), 144);

    daemon->clear();
    post_json("/6055", "{\"chn\":1,\"tourid\":1,\"rowsize\":-4,\"path\":" + path_of(3, 1) + "}");
    // A negative row count is raised to 0, so the request still goes out but carries and stores no
    // points.
    EXPECT_EQ(le32(sent(1264), 8), 0);
    EXPECT_EQ(le32(stored_tours(1), 0), 0);
}

TEST_F(PtzTour, tour_ids_and_channels_out_of_range_end_silently)
{
    const char *paths[] = {"/6055", "/6056", "/6057"};
    // Tour ids 0 and 9 lie just outside 1 to 8, and an id of 0 would point in front of the table
    // once 1 is subtracted.
    const char *bodies[] = {
        "{\"chn\":1,\"tourid\":0,\"rowsize\":1,\"path\":[{\"preset\":1}]}",
        "{\"chn\":1,\"tourid\":9,\"rowsize\":1,\"path\":[{\"preset\":1}]}",
        "{\"chn\":64,\"tourid\":1,\"rowsize\":1,\"path\":[{\"preset\":1}]}",
        "{\"chn\":-1,\"tourid\":1,\"rowsize\":1,\"path\":[{\"preset\":1}]}",
        "not json",
    };
    for (const char *path : paths)
        for (const char *body : bodies) {
            SCOPED_TRACE(std::string(path) + " " + body);
            daemon->clear();
            EXPECT_EQ(post_json(path, body).raw, "");
            EXPECT_TRUE(daemon->messages().empty());
        }
    EXPECT_TRUE(stored_tours(1).empty());
    // Catches a bad channel or unreadable body that is treated as channel 0.
    EXPECT_TRUE(stored_tours(0).empty());
}

TEST_F(PtzTour, fisheye_set_sends_struct_of_arrays_and_stores_nothing)
{
    EXPECT_EQ(post_json("/6056", "{\"chn\":2,\"tourid\":4,\"streamId\":1,\"rowsize\":3,\"path\":" + path_of(3, 11) + "}")
                  .body,
              "OK");
    std::vector<uint8_t> p = sent(1269);
    // The header holds channel, stream and row count, followed by blocks for eight tours: 12 + 8 *
    // 576 = 4620. A block is three arrays of 48 words, 192 bytes each.
    ASSERT_EQ(p.size(), 4620u);
    EXPECT_EQ(le32(p, 0), 2);
    EXPECT_EQ(le32(p, 4), 1);
    EXPECT_EQ(le32(p, 8), 3);
    // The header does not name the tour; its position does. Tour 4 is the fourth block, at 12 + 3
    // * 576 = 1740, and the blocks around it go out as zeros.
    const size_t tour = 12 + 3 * 576;
    struct { size_t off; int32_t value; } want[] = {
        {tour, 11}, {tour + 4, 12}, {tour + 8, 13}, {tour + 12, 0},             // presets
        {tour + 192, 0}, {tour + 192 + 4, 10}, {tour + 192 + 8, 20},           // dwell times
        {tour + 384, 0}, {tour + 384 + 4, 1}, {tour + 384 + 8, 2},             // speeds
    };
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
    EXPECT_TRUE(video_test::all_zero(p, 12, tour));
    EXPECT_TRUE(video_test::all_zero(p, tour + 576, 4620));
    EXPECT_TRUE(stored_tours(2).empty());
}

// Clearing zeroes just the presets of the one tour, which is enough to empty it because a preset
// of 0 ends the list. The old times and speeds remain in the table, such as 30 and 3 for the
// fourth point.
TEST_F(PtzTour, clear_empties_presets_and_keeps_times_and_speeds)
{
    post_json("/6055", "{\"chn\":3,\"tourid\":2,\"rowsize\":4,\"path\":" + path_of(4, 1) + "}");
    post_json("/6055", "{\"chn\":3,\"tourid\":5,\"rowsize\":1,\"path\":" + path_of(1, 9) + "}");
    daemon->clear();
    EXPECT_EQ(post_json("/6057", "{\"chn\":3,\"tourid\":2,\"fisheyeType\":1,\"streamId\":2}").body, "OK");
    EXPECT_EQ(sent(1257), ints({3, 2, 0, 0, 0, 0, 1, 2}));
    std::vector<uint8_t> t = stored_tours(3);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(le32(t, point_at(1, i)), 0) << i;
    EXPECT_EQ(le32(t, point_at(1, 3) + 4), 30);
    EXPECT_EQ(le32(t, point_at(1, 3) + 8), 3);
    EXPECT_EQ(le32(t, point_at(4, 0)), 9); // other tours untouched
}

TEST_F(PtzTour, commands_without_a_wait_say_OK_without_a_daemon)
{
    // With no daemon running, sending cannot succeed, yet these commands report "OK" because they
    // do not depend on an answer. "OK" therefore does not prove that the camera got the command.
    daemon.reset();
    struct Case {
        const char *path;
        const char *body;
    } cases[] = {
        {"/5002", "{\"chn\":1,\"tourid\":1}"},
        {"/5004", "{\"chn\":1,\"tourid\":1,\"action\":1}"},
        {"/6055", "{\"chn\":1,\"tourid\":1,\"rowsize\":1,\"path\":[{\"preset\":2}]}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(post_json(c.path, c.body).body, "OK");
    }
    EXPECT_EQ(le32(stored_tours(1), 0), 2); // the tour is stored all the same
}
