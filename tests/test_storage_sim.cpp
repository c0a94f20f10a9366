// The storage commands against the simulated daemon: the list, a format with its progress, a
// network disk added and removed, RAID create/remove and groups stored by the daemon side.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <thread>

#include "tests/test_storage.h"

namespace {

// Runs storage commands end to end and reads each change back through a later answer or the stored
// record. The fixture replaces the plain test daemon with a SimDaemon on the same root, so
// commands that depend on the daemon side get real replies. Answers are parsed into Parsed
// objects, in which disk_of finds one disk by its port. The steps inside a test build on each
// other, so their order matters.
class StorageSim : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
        // Built after daemon.reset() because both need the same socket. If it is not listening,
        // the fatal failure in SetUp keeps the test body from running.
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // sim_ was built on *root, so it is destroyed before the base class cleans up.
        sim_.reset();
        StorageTest::TearDown();
    }
    // Scans the "HDD" array and returns the first entry with this portId, or nullptr. The pointer
    // is borrowed from the list, since json-c adds no reference here, so `list` must outlive it.
    json_object *disk_of(const Parsed &list, int port)
    {
        for (size_t i = 0; i < json_object_array_length(list.at("HDD")); ++i) {
            json_object *e = json_object_array_get_idx(list.at("HDD"), i);
            if (int_at(e, "portId") == port)
                return e;
        }
        return nullptr;
    }
    std::unique_ptr<SimDaemon> sim_;
};

} // namespace

TEST_F(StorageSim, list_format_progress_and_network_disk_lifecycle)
{
    Parsed list(get("/6100").body);
    ASSERT_NE(list.obj, nullptr);
    EXPECT_EQ(str_at(list.obj, "resultString"), "OK");
    ASSERT_NE(disk_of(list, 1), nullptr);
    EXPECT_GT(int_at(disk_of(list, 1), "totalSize"), 0);
    // A non-zero start is what gives the usedSize of 0 after the format its meaning.
    EXPECT_GT(int_at(disk_of(list, 1), "usedSize"), 0);

    EXPECT_EQ(get("/6102", "1").body, "OK");
    Parsed progress(get("/6227").body);
    EXPECT_EQ(int_at(progress.obj, "port"), 1);
    EXPECT_LE(int_at(progress.obj, "percent"), 100);
    // Has to come before /6103, while the format of port 1 is still open; another port is refused
    // too.
    EXPECT_EQ(get("/6102", "2").body, "USING"); // one format at a time
    EXPECT_EQ(get("/6103", "1").body, "OK");
    Parsed after(get("/6100").body);
    EXPECT_EQ(int_at(disk_of(after, 1), "usedSize"), 0);

    EXPECT_EQ(post_json("/6201", "{\"num\":1,\"type\":3,\"port\":[20],\"vendor\":[\"nas\"],"
                                 "\"address\":[\"192.168.1.20\"],\"directory\":[\"/rec\"],"
                                 "\"userName\":[\"rec%20user\"],\"password\":[\"pw\"]}")
                  .body,
              "{\"status\":0,\"res\":0}");
    Parsed with_nas(get("/6100").body);
    json_object *nas = disk_of(with_nas, 20);
    ASSERT_NE(nas, nullptr);
    EXPECT_EQ(int_at(nas, "state"), 0); // mounted by the daemon
    EXPECT_EQ(str_at(nas, "address"), "192.168.1.20");
    // The user name comes back exactly as sent, still percent-encoded, while the password is
    // replaced by a fixed mask.
    EXPECT_EQ(str_at(nas, "userName"), "rec%20user");
    EXPECT_EQ(str_at(nas, "password"), "********");

    EXPECT_EQ(post_json("/6200", "{\"num\":1,\"port\":[20]}").body, "OK");
    // Starts as true so that a lookup which leaves the flag alone fails the test.
    bool exists = true;
    stored_disk(20, &exists);
    EXPECT_FALSE(exists);
    Parsed without(get("/6100").body);
    EXPECT_EQ(disk_of(without, 20), nullptr);
}

TEST_F(StorageSim, raid_create_rebuild_remove)
{
    EXPECT_EQ(post_json("/6104", "{\"id\":10,\"enable\":1,\"sata_port\":12,\"sata_cnt\":2,\"level\":1}").body, "OK");
    Parsed list(get("/6100").body);
    json_object *raid = disk_of(list, 10);
    ASSERT_NE(raid, nullptr);
    EXPECT_EQ(int_at(raid, "hddType"), 4);
    EXPECT_EQ(int_at(raid, "raid_sata_port"), 12);
    EXPECT_EQ(post_json("/6104", "{\"id\":11,\"enable\":1,\"sata_port\":12,\"sata_cnt\":2,\"level\":1}").body,
              "Error"); // members already taken
    // Names array 10 as raidport, so it has to run before /6105 removes that array.
    EXPECT_EQ(post_json("/6107", "{\"diskport\":4,\"raidport\":10}").body, "OK");
    EXPECT_EQ(post_json("/6106", "{\"port\":1,\"hotflag\":1}").body, "OK");
    EXPECT_EQ(get("/6105", "10").body, "OK");
    // The first call removed array 10, so repeating it is an error and not a silent success.
    EXPECT_EQ(get("/6105", "10").body, "Error");
}

TEST_F(StorageSim, groups_are_stored_by_the_daemon_and_shown_with_quotas)
{
    EXPECT_EQ(post_json("/6210", "{\"group_enable\":1,\"channel\":[\"1100\",\"0011\"]}").body, "OK");
    EXPECT_EQ(post_json("/6209", "{\"enable\":1,\"quota_array\":[{\"channel\":3,\"video_quota\":100,"
                                 "\"picture_quota\":8}]}")
                  .body,
              "OK");
    // Notices are not answered: wait until the daemon has stored both groups.
    std::string channels;
    // Polls for at most 300 rounds of 20 ms, about 6 seconds of sleeping. If "0011" never shows
    // up, the loop just ends and the check after it fails.
    for (int i = 0; i < 300; ++i) {
        Parsed q(get("/6208").body);
        channels = json_object_to_json_string_ext(q.at("channel"), JSON_C_TO_STRING_PLAIN);
        if (channels.find("0011") != std::string::npos) {
            EXPECT_EQ(int_at(q.obj, "group_enable"), 1);
            EXPECT_EQ(json_object_to_json_string_ext(q.at("quota_array"), JSON_C_TO_STRING_PLAIN),
                      std::string("[{\"channel\":3,\"video_used\":50,\"video_quota\":100,\"picture_used\":2,"
                                  "\"picture_quota\":8}]"));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The 15 characters are the bracket, two quoted groups of 6 and two commas. The last comma
    // shows that further entries follow the two that were sent.
    EXPECT_EQ(channels.substr(0, 15), "[\"1100\",\"0011\",");
}
