// The camera commands against the simulated daemon: every waiting command is answered, and a set
// followed by a get shows the change on that camera only.
#include <thread>

#include "tests/camera_test_helpers.h"

using namespace cam_test;

namespace {

// Fixture that puts a SimDaemon where CameraTest had its scripted daemon. The simulation keeps
// settings from one request to the next, so a value sent by a set command can be read back with
// the matching get. int_of and text_of pull one top-level key out of a response body for those
// comparisons.
class CameraSim : public CameraTest {
protected:
    void SetUp() override
    {
        // The base goes first: the next two steps use the daemon and the root directory it
        // provides.
        CameraTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // The simulation was built on *root, so it ends before the base takes its fixture down.
        sim_.reset();
        CameraTest::TearDown();
    }
    // An absent key gives INT64_MIN, which differs from every number the tests expect. The polling
    // loop relies on this for its first pass, when the body is still empty.
    int64_t int_of(const std::string &body, const char *key)
    {
        auto o = parse(body);
        json_object *v = member(o.get(), key);
        return v ? json_object_get_int64(v) : INT64_MIN;
    }
    std::string text_of(const std::string &body, const char *key)
    {
        auto o = parse(body);
        // v points into o, and so does the text read from it. The returned string is built before
        // o goes away.
        json_object *v = member(o.get(), key);
        return v ? json_object_get_string(v) : "<absent>";
    }
    std::unique_ptr<SimDaemon> sim_;
};

} // namespace

// Only the kind of answer is checked here: neither error text and not empty. What the answers
// contain is left to the next test.
TEST_F(CameraSim, every_waiting_command_is_answered)
{
    struct Case {
        const char *path;
        const char *body;
    } cases[] = {
        {"/2019", "{\"id\":1}"},       {"/2021", "{\"id\":1}"},   {"/2022", "{\"id\":1}"},
        {"/2023", "{\"id\":1}"},       {"/2024", "{\"id\":1}"},   {"/2025", "{\"id\":1}"},
        {"/2026", "{\"cmd\":\"version\"}"}, {"/2027", ""},       {"/2028", ""},
        {"/2029", ""},                 {"/2051", "{\"chnid\":1}"}, {"/2052", "{\"chnid\":1}"},
        {"/2053", "{\"chnid\":1}"},    {"/2054", "{\"chnid\":1}"}, {"/2055", "{\"chnid\":1}"},
        {"/2056", "{\"chnid\":1}"},    {"/2057", "{\"chnid\":1}"}, {"/2058", "{\"chnid\":1}"},
        {"/2059", "{\"chnid\":1}"},    {"/2060", "{\"chnid\":1}"}, {"/2061", "{\"chnid\":1}"},
        {"/2062", "{\"chnid\":1}"},    {"/2063", "{\"chnid\":1}"}, {"/2064", "{\"chnid\":1}"},
        {"/2065", "{\"chnid\":1}"},    {"/2068", "{\"chnid\":1,\"url\":\"/a\"}"},
    };
    // EXPECT instead of ASSERT lets the loop go on after a failure, and the trace names the path
    // that failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        CgiResponse res = post_json(c.path, c.body);
        EXPECT_NE(res.body, kErrText);
        EXPECT_NE(res.body, kErrJson);
        EXPECT_NE(res.body, "");
    }
}

TEST_F(CameraSim, sets_show_in_the_next_get)
{
    // One set addresses cameras 2 and 3. Camera 3 is read back below, and camera 4 is the one that
    // has to stay as it was. The key sent as "aflevel" comes back as "wdraflevel".
    post_json("/2020", "{\"channel\":[2,3],\"smartir\":2,\"wdrlevel\":77,\"aflevel\":5}");
    // The set is not awaited: poll until the daemon took it.
    std::string body;
    // Waits at most 100 times 20 ms, about two seconds plus the requests. If 77 never shows up,
    // the loop just ends and the expectation below reports it.
    for (int i = 0; i < 100 && int_of(body, "wdrlevel") != 77; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        body = post_json("/2019", "{\"id\":3}").body;
    }
    EXPECT_EQ(int_of(body, "wdrlevel"), 77);
    EXPECT_EQ(int_of(body, "wdraflevel"), 5);
    EXPECT_EQ(text_of(body, "sdkversion"), "SIM-SDK-2.1"); // reported only: kept
    EXPECT_NE(int_of(post_json("/2019", "{\"id\":4}").body, "wdrlevel"), 77);

    // This set is answered with "OK", so the get can follow at once without polling.
    EXPECT_EQ(post_json("/2022", "{\"id\":1,\"mirctrl\":3}").body, "OK");
    EXPECT_EQ(int_of(post_json("/2021", "{\"id\":1}").body, "mirctrl"), 3);

    EXPECT_EQ(post_json("/2024", "{\"id\":5,\"httpname\":\"v.html\",\"key\":\"brightness\",\"value\":\"61\"}").body, "OK");
    EXPECT_EQ(text_of(post_json("/2023", "{\"id\":5,\"httpname\":\"v.html\",\"key\":\"brightness\"}").body, "value"), "61");

    // With copy "1" the text set on chnid 2 also lands on chnid 0, while chnid 1 keeps its own
    // "CH2".
    EXPECT_EQ(post_json("/2059", "{\"chnid\":2,\"enable\":1,\"watermark\":\"gate\",\"copy\":\"1\"}").body, "{\"res\":0}");
    EXPECT_EQ(text_of(post_json("/2058", "{\"chnid\":0}").body, "watermark"), "gate");
    EXPECT_EQ(text_of(post_json("/2058", "{\"chnid\":2}").body, "watermark"), "gate");
    EXPECT_EQ(text_of(post_json("/2058", "{\"chnid\":1}").body, "watermark"), "CH2");

    post_json("/2061", "{\"chnid\":6,\"enable\":1,\"framerate\":12,\"bitrate\":512,\"iframeinterval\":24}");
    // Comparing the whole body also pins the order of the keys and the missing spaces.
    EXPECT_EQ(post_json("/2060", "{\"chnid\":6}").body,
              "{\"chnid\":6,\"enable\":1,\"framerate\":12,\"bitrate\":512,\"iframeinterval\":24}");

    EXPECT_EQ(post_json("/2064", "{\"chnid\":4,\"channels\":\"1\",\"audioEnable\":1,\"sampleRate\":16000}").body, "OK");
    // The config object and its members belong to audio, so it is kept in a variable for both
    // reads. The set went to chnid 4 with channels "1": chnid 0 took over the sample rate but
    // still reports its own number, not 4.
    auto audio = parse(post_json("/2063", "{\"chnid\":0}").body);
    EXPECT_EQ(json_object_get_int(member(member(audio.get(), "config"), "sampleRate")), 16000);
    EXPECT_EQ(json_object_get_int(member(member(audio.get(), "config"), "chnid")), 0);

    post_json("/2052", "{\"chnid\":7,\"enable\":1,\"sensitivity\":9,\"map_mask\":\"11\"}");
    EXPECT_EQ(int_of(post_json("/2051", "{\"chnid\":7}").body, "sensitivity"), 9);
    post_json("/2055", "{\"chnid\":8,\"enable\":1,\"area\":\"zone\"}");
    EXPECT_EQ(text_of(post_json("/2054", "{\"chnid\":8}").body, "area"), "zone");
}

TEST_F(CameraSim, daemon_text_command_is_looked_up_not_run)
{
    EXPECT_EQ(post_json("/2026", "{\"cmd\":\"version\"}").body, "{\"result\":\"nvr-coresim 1.0\"}");
    // The marker is the full path of /tmp/ran under the test root, so a touch that really ran
    // would create the very file that exists() looks for.
    std::string marker = root->at("/tmp/ran");
    EXPECT_EQ(post_json("/2026", "{\"cmd\":\"touch " + marker + "\"}").body, "{\"result\":\"unknown command\"}");
    EXPECT_FALSE(root->exists("/tmp/ran"));
}
