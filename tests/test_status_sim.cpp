// The status reports against the simulated daemon: every waiting code answered.
#include "tests/record_status_test.h"

namespace {

// Runs the reports against SimDaemon in place of the scripted daemon, to show that each request
// sent gets a usable answer. Both daemons use the same socket, so the scripted one is released
// before the simulated one starts. On the way out the simulated daemon goes first, because it was
// built on the root directory that the base fixture manages.
class StatusSim : public RecordStatusTest {
protected:
    void SetUp() override
    {
        RecordStatusTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        // A fatal failure here makes GoogleTest skip the test body, so a daemon that did not start
        // isn't reported as many wrong answers.
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        sim_.reset();
        RecordStatusTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

} // namespace

TEST_F(StatusSim, every_report_answers)
{
    ParsedJson netif(get("/8000").body);
    ASSERT_EQ(json_object_array_length(netif.at("netif")), 1u);
    EXPECT_STREQ(json_object_get_string(json_object_object_get(json_object_array_get_idx(netif.at("netif"), 0),
                                                               "ipAddr")),
                 "192.168.1.100");
    ParsedJson speed(get("/8001").body);
    EXPECT_EQ(json_object_array_length(speed.at("netif")), 1u);
    ParsedJson cams(get("/8002").body);
    ASSERT_EQ(json_object_array_length(cams.at("IPC")), 32u);
    // The simulated daemon has stream data for channels 0 to 7 only. Channels 7 and 8 are the two
    // sides of that limit: a number on one, the placeholder on the other.
    json_object *c7 = json_object_array_get_idx(cams.at("IPC"), 7);
    json_object *c8 = json_object_array_get_idx(cams.at("IPC"), 8);
    EXPECT_TRUE(json_object_is_type(json_object_object_get(c7, "recordOn"), json_type_int));
    EXPECT_EQ(json_compact(json_object_object_get(c8, "recordOn")), "\"--\"");
    ParsedJson alarms(get("/8003").body);
    EXPECT_EQ(json_object_array_length(alarms.at("cameras")), 32u);
    EXPECT_EQ(json_object_array_length(alarms.at("alarmIn")), 16u);
    EXPECT_EQ(json_object_array_length(alarms.at("alarmOut")), 4u);
    ParsedJson usage(get("/8008").body);
    EXPECT_GT(json_object_get_int(usage.at("total")), 0);
    EXPECT_EQ(get("/8009").body, "{\"support\":\"11111111" + std::string(56, '0') + "\",\"type\":\"11111111" +
                                     std::string(56, '0') + "\"}");
    ParsedJson users(get("/8011").body);
    ASSERT_EQ(json_object_array_length(users.obj), 1u);
}
