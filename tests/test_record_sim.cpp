// The record commands against the simulated daemon: every waiting code answered.
#include "core/records/camera.h"
#include "tests/record_status_test.h"

namespace {

// Runs the requests against SimDaemon in place of the scripted daemon of the base class, so the
// answers come from its own rules and no test sets them.
class RecordSim : public RecordStatusTest {
protected:
    void SetUp() override
    {
        RecordStatusTest::SetUp();
        // The order matters: the base class has to set up the root first, and its daemon must be
        // gone before the simulated one can listen on the same socket.
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // Ended before the base class cleans up the root it was built on.
        sim_.reset();
        RecordStatusTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

} // namespace

TEST_F(RecordSim, settings_support_and_stream_lists)
{
    EXPECT_EQ(post_json("/6031", "{\"id\":1,\"enable\":1,\"type\":0,\"name\":\"h\"}").body, "OK");
    seed([] {
        // Both cameras are enabled, so the different support answers for 0 and 20 below do not
        // come from that switch.
        for (int c : {0, 20}) {
            CameraRecord cam;
            read_camera(SQLITE_FILE_NAME, &cam, c);
            cam.enable = 1;
            write_camera(SQLITE_FILE_NAME, &cam);
        }
    });
    const std::string body = "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"prevRecordOn\":0,\"prevRecordDuration\":1,"
                             "\"postRecordOn\":0,\"postRecordDuration\":1,\"audioEnable\":0,\"recordStreamType\":0}";
    EXPECT_EQ(post_json("/6045", body).body, "{\"resp\":0}");
    EXPECT_EQ(get("/6046", "0").body, "{\"chnid\":0,\"support\":1}");
    EXPECT_EQ(get("/6046", "20").body, "{\"chnid\":20,\"support\":0}");
    EXPECT_EQ(get("/6047").body, "{\"primary\":[0,1,2,3,4,5,6,7],\"secondary\":[0,1,2,3,4,5,6,7],\"size\":8}");
}
