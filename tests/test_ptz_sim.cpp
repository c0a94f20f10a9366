// The PTZ commands against the simulated daemon: presets, tours, patterns and basic settings set
// through the interface show in the camera's next answer.
#include <thread>

#include "tests/camera_test_helpers.h"

using namespace cam_test;

namespace {

// Runs the commands against a simulated daemon that keeps state, so what one request sets can be
// read back through another. No payload bytes are looked at here. Commands that do not wait for
// the camera may take effect after their "OK", so the tests poll with info_when() before they
// compare.
class PtzSim : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // The fake daemon from the base class goes away before the simulator starts, so the two
        // never run side by side on the same root. If the ASSERT below fails, googletest skips the
        // test body.
        daemon.reset();
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // The simulator was built on the root directory of the base class, so it has to stop
        // before the base cleans up.
        sim_.reset();
        CameraTest::TearDown();
    }
    // The information answer once `done` holds for it (the sets before it are not awaited).
    template <typename Fn> video_test::Json info_when(const char *body, Fn done)
    {
        // Asks up to 100 times with 20 ms between tries, about two seconds of waiting in total.
        // When the condition never holds, the last answer is returned all the same, and it can be
        // null if it did not parse, so callers must still check the result.
        video_test::Json o;
        for (int i = 0; i < 100; ++i) {
            o = parse(post_json("/5005", body).body);
            if (o && done(o.get()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return o;
    }
    std::unique_ptr<SimDaemon> sim_;
};

// The preset path refuses a body without all four speeds, so these are added even where their
// values do not matter.
const char kSpeeds[] = "\"panSpeed\":1,\"tiltSpeed\":1,\"zoomSpeed\":1,\"focusSpeed\":1";

} // namespace

TEST_F(PtzSim, presets_tours_and_patterns_show_in_the_information)
{
    EXPECT_EQ(post_json("/5001", std::string("{\"channelId\":2,\"presetId\":5,\"action\":22,\"name\":\"gate\",") + kSpeeds +
                                     "}").body,
              "OK");
    EXPECT_EQ(post_json("/6055", "{\"chn\":2,\"tourid\":1,\"rowsize\":2,\"path\":[{\"preset\":5,\"speed\":3,\"time\":9},"
                                 "{\"preset\":6,\"speed\":2,\"time\":8}]}").body,
              "OK");
    EXPECT_EQ(post_json("/5004", "{\"chn\":2,\"tourid\":3,\"action\":0}").body, "OK");
    EXPECT_EQ(post_json("/5002", "{\"chn\":2,\"tourid\":1}").body, "OK");
    // Waits for the effect of the last command, the running tour. The preset, tour and pattern
    // were sent before it, so they are expected to show by then.
    auto o = info_when("{\"chn\":2}", [](json_object *r) {
        json_object *s = json_object_array_get_idx(member(r, "tour_status"), 0);
        return json_object_get_int(json_object_array_get_idx(s, 0)) == 1;
    });
    ASSERT_TRUE(o);
    // Ids in requests start at 1 and the arrays of the answer at 0: preset 5 is element 4, tour 1
    // is element 0 and pattern 3 is element 2.
    EXPECT_EQ(str(json_object_array_get_idx(member(o.get(), "PRESET"), 4)), "{\"enable\":1,\"name\":\"gate\"}");
    EXPECT_EQ(str(json_object_array_get_idx(member(o.get(), "TOUR"), 0)),
              "[{\"preset_id\":5,\"speed\":3,\"timeout\":9},{\"preset_id\":6,\"speed\":2,\"timeout\":8}]");
    EXPECT_EQ(str(json_object_array_get_idx(member(o.get(), "PATTERN"), 2)), "{\"enable\":1}");

    // Another camera is untouched; clearing the tour empties it.
    auto other = parse(post_json("/5005", "{\"chn\":3}").body);
    EXPECT_EQ(str(json_object_array_get_idx(member(other.get(), "PRESET"), 4)), "{\"enable\":0,\"name\":\"\"}");
    post_json("/6057", "{\"chn\":2,\"tourid\":1}");
    // Clearing is not awaited either, so this polls until the list is empty. The length is checked
    // again below because the helper also returns when its time is up.
    o = info_when("{\"chn\":2}", [](json_object *r) {
        return json_object_array_length(json_object_array_get_idx(member(r, "TOUR"), 0)) == 0;
    });
    EXPECT_EQ(json_object_array_length(json_object_array_get_idx(member(o.get(), "TOUR"), 0)), 0u);
}

TEST_F(PtzSim, basic_settings_and_waiting_commands)
{
    // The mask has a single "1" at position 0, which stands for channel 0. The settings therefore
    // reach channel 4, named by chnId, and channel 0 through the mask, while channel 1 keeps its
    // resumeTime of 0. No polling is needed, since this request waits for a status.
    EXPECT_EQ(post_json("/5012", "{\"chnId\":4,\"presetSpeed\":7,\"resumeTime\":30,\"channelMask\":\"1\"}").body,
              "{\"status\":0}");
    auto b4 = parse(post_json("/5011", "{\"chnId\":4}").body);
    EXPECT_EQ(json_object_get_int(member(b4.get(), "presetSpeed")), 7);
    EXPECT_EQ(json_object_get_int(member(b4.get(), "chnId")), 4);
    auto b0 = parse(post_json("/5011", "{\"chnId\":0}").body);
    EXPECT_EQ(json_object_get_int(member(b0.get(), "resumeTime")), 30);
    auto b1 = parse(post_json("/5011", "{\"chnId\":1}").body);
    EXPECT_EQ(json_object_get_int(member(b1.get(), "resumeTime")), 0);

    EXPECT_EQ(post_json("/5009", "{\"chnid\":1,\"ptzCmd\":3}").body, "{\"res\":0}");
    EXPECT_EQ(post_json("/5010", "{\"chnid\":1}").body, "{\"chnid\":1,\"status\":0}");
    EXPECT_EQ(post_json("/5000", std::string("{\"channelId\":1,\"action\":1,") + kSpeeds + "}").body, "OK");
    // This has to follow the move: "/5000" writes the same ptzspeed parameter, "0" for a panSpeed
    // of 1. The last write wins, so the final query finds 6 - 1 = "5".
    EXPECT_EQ(post_json("/5008", "{\"chn\":1,\"Speed\":6}").body, "OK");
    EXPECT_EQ(post_json("/6052", "{\"camId\":2}").body, "0");
    EXPECT_EQ(post_json("/6052", "{\"camId\":3}").body, "-1");
    EXPECT_EQ(post_json("/2023", "{\"id\":1,\"httpname\":\"vsetting.html\",\"key\":\"ptzspeed\"}").body,
              "{\"id\":1,\"pagename\":\"\",\"httpname\":\"vsetting.html\",\"key\":\"ptzspeed\",\"value\":\"5\"}");
}
