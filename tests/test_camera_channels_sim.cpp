// Camera channels against the simulated daemon: a camera added through the recorder comes online
// and shows in the camera list, a deleted one leaves it; search, connection tests, stream
// settings, address changes, the recording calendar and batch upgrades all get their answers.
#include <algorithm>

#include "tests/camera_channel_helpers.h"

using namespace cam_test;

namespace {

// Runs the requests against a simulated daemon that keeps state, so one request can change what a
// later one reports. The tests therefore depend on the order of their steps, and they check
// replies only, as no scripted daemon is there to record payloads.
class ChannelSim : public ChannelTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because it provides the root that the simulated
        // daemon is built on and the scripted daemon that is dropped next.
        ChannelTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a daemon that does not
        // listen is reported once here and not as a series of failed requests.
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the simulated daemon was built on *root, so it goes before the
        // base fixture is taken down.
        sim_.reset();
        ChannelTest::TearDown();
    }
    // Returns an empty vector when the reply has no list. A check that an id is absent would pass
    // on such a reply, so pair it with a check that another id is present.
    std::vector<int> listed_ids()
    {
        auto o = parse(get("/2001").body);
        std::vector<int> ids;
        json_object *list = member(o.get(), "IPC");
        for (size_t i = 0; list && i < json_object_array_length(list); ++i)
            ids.push_back(json_object_get_int(member(json_object_array_get_idx(list, i), "id")));
        return ids;
    }
    std::unique_ptr<SimDaemon> sim_;
};

bool has_id(const std::vector<int> &ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

} // namespace

TEST_F(ChannelSim, added_cameras_come_online_and_deleted_ones_leave_the_list)
{
    // Fixes the starting state: 3 is listed and 12 is not. Without this, the later checks could
    // pass although neither the add nor the delete had any effect.
    std::vector<int> ids = listed_ids();
    EXPECT_TRUE(has_id(ids, 3));
    EXPECT_FALSE(has_id(ids, 12));
    std::string add = obj({{"id", "12"}, {"name", q("Gate")}, {"enable", "1"}, {"camProtocol", "0"},
                           {"ipAddr", q("192.168.1.201")}, {"managePort", "80"}, {"transmitProtocol", "1"},
                           {"userName", q("admin")}, {"password", q("pw")}});
    ASSERT_EQ(post_json("/2004", add).body, "OK");
    // ASSERT is used for both changes because the checks that follow mean nothing if one of them
    // was refused.
    ASSERT_EQ(post_json("/2005", "{\"chnid\":3}").body, "OK");

    auto o = parse(get("/2001").body);
    json_object *list = member(o.get(), "IPC");
    // The loop body would not run on an empty or missing list and so would report no failure. The
    // flag turns a missing camera 12 into one.
    bool found = false;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object *e = json_object_array_get_idx(list, i);
        int id = json_object_get_int(member(e, "id"));
        EXPECT_NE(id, 3);
        if (id == 12) {
            found = true;
            EXPECT_STREQ(json_object_get_string(member(e, "ipAddr")), "192.168.1.201");
            EXPECT_STREQ(json_object_get_string(member(e, "name")), "Gate");
        }
    }
    EXPECT_TRUE(found);
    // The new camera answers for its channel.
    auto caps = parse(post_json("/2009", "{\"chnid\":12}").body);
    EXPECT_EQ(json_object_get_int(member(caps.get(), "stateCode")), 0);
    // The deleted channel still gets a reply, but with state 1 instead of 0.
    EXPECT_EQ(json_object_get_int(member(parse(post_json("/2009", "{\"chnid\":3}").body).get(), "stateCode")), 1);
}

TEST_F(ChannelSim, search_test_and_readdress_a_camera_on_the_network)
{
    auto found = parse(post_json("/2006", "{\"protocol\":0}").body);
    EXPECT_STREQ(json_object_get_string(member(found.get(), "resultString")), "OK");
    json_object *list = member(found.get(), "IPC");
    ASSERT_EQ(json_object_array_length(list), 2u);
    // The second camera found is listed with an empty name, so a blank name does not remove an
    // entry from the search result.
    EXPECT_STREQ(json_object_get_string(member(json_object_array_get_idx(list, 1), "name")), "");
    EXPECT_STREQ(json_object_get_string(member(parse(post_json("/2006", "{\"protocol\":5}").body).get(), "resultString")), "NO");

    // This request is used twice and keeps the address ending in 202. It succeeds before the move
    // and must fail after it.
    std::string test = obj({{"ipAddr", q("192.168.1.202")}, {"managePort", "80"}, {"userName", q("admin")},
                            {"password", q("pw")}, {"camProtocol", "0"}});
    EXPECT_EQ(post_json("/2014", test).body, "OK");
    // The user name and password are left out, and the request still reaches the network check.
    // Only the address, port and protocol are required.
    EXPECT_EQ(post_json("/2015", obj({{"ipAddr", q("10.9.9.9")}, {"managePort", "80"}, {"camProtocol", "0"}})).body,
              "NETWORKERROR");

    std::string move = obj({{"macAddr", q("00:12:34:00:02:02")}, {"oldIpcAddr", q("192.168.1.202")},
                            {"newIpcAddr", q("192.168.1.222")}, {"netmask", q("255.255.255.0")},
                            {"gateway", q("192.168.1.1")}, {"primaryDNS", q("192.168.1.1")}, {"port", "80"},
                            {"username", q("admin")}, {"password", q("pw")}, {"protocol", "0"}});
    EXPECT_EQ(post_json("/2011", move).body, "{\"resultString\":\"OK\"}");
    // The camera now answers at the address ending in 222, so the old one gives a network error.
    // This proves that the move took effect and was not merely acknowledged.
    EXPECT_EQ(post_json("/2014", test).body, "NETWORKERROR");

    // The elements carry no port or protocol. The batch form accepts that, while "/2011" refuses a
    // body without them.
    std::string batch = obj({{"macAddr", q("00:12:34:00:02:01")}, {"oldIpcAddr", q("192.168.1.201")},
                             {"newIpcAddr", q("192.168.1.231")}, {"password", q("pw")}});
    std::string lost = obj({{"macAddr", q("aa")}, {"oldIpcAddr", q("10.9.9.9")}, {"newIpcAddr", q("10.9.9.8")},
                            {"password", q("pw")}});
    EXPECT_EQ(post_json("/2032", "{\"cnt\":2,\"oIPCAddr\":[" + batch + "," + lost + "]}").body, "OK");
    // The results keep the order of the batch: 0 for the camera that is on the network, 1 for the
    // address where none exists. One failure does not stop the other change.
    EXPECT_EQ(get("/2033").body,
              "{\"IPC\":[{\"mac\":\"00:12:34:00:02:01\",\"result\":0},{\"mac\":\"aa\",\"result\":1}]}");
}

TEST_F(ChannelSim, stream_settings_change_what_the_camera_reports)
{
    std::string set = obj({{"id", "1"}, {"subEnable", "1"}, {"audioEnable", "0"}, {"mainResWidth", "1280"},
                           {"mainResHeight", "720"}, {"mainFramerate", "12"}, {"mainBitrate", "2048"},
                           {"subResWidth", "352"}, {"subResHeight", "288"}, {"subFramerate", "10"},
                           {"subBitrate", "256"}, {"IframeInterval", "24"}, {"subIframeInterval", "20"}});
    // Position 1 of the 64 flags is set because channel 1 took the settings.
    EXPECT_EQ(post_json("/2010", set).body, "{\"res\":\"01" + std::string(62, '0') + "\"}");
    auto o = parse(post_json("/2009", "{\"chnid\":1}").body);
    json_object *main = member(o.get(), "main");
    // The request names sizes and the report gives indexes into the offered lists: 1280*720 is
    // entry 1 of the main stream and 352*288 is entry 2 of the sub stream.
    EXPECT_EQ(json_object_get_int(member(main, "curRes")), 1);
    EXPECT_EQ(json_object_get_int(member(main, "framerate")), 12);
    EXPECT_EQ(json_object_get_int(member(member(o.get(), "sub"), "curRes")), 2);
    // Offline channels are left out of a batch change.
    EXPECT_EQ(post_json("/2030", "{\"chans\":[0,0,1,0,0,0,0,0,0,0,1],\"mainFramerate\":5}").body,
              "{\"res\":\"001" + std::string(61, '0') + "\"}");
}

TEST_F(ChannelSim, calendar_and_upgrades_answer)
{
    time_t now = time(nullptr);
    struct tm t;
    // One broken-down UTC time supplies both the request text and the day checked below, so the
    // two cannot fall on different days around midnight.
    gmtime_r(&now, &t);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
    auto days = parse(post_json("/2013", obj({{"time", q(when)}, {"chnid", "0"}, {"streamType", "0"}})).body);
    ASSERT_EQ(json_object_array_length(days.get()), 31u);
    // tm_mday counts from 1 and the array from 0: the 14th is element 13.
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(days.get(), t.tm_mday - 1)), 1);
    auto none = parse(post_json("/2013", obj({{"time", q(when)}, {"chnid", "40"}, {"streamType", "0"}})).body);
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(none.get(), 0)), 0);

    // 2 + 38 + 1 + 23 characters make the 64 flags and select channels 0, 1 and 40.
    std::string mask = "11" + std::string(38, '0') + "1" + std::string(23, '0');
    std::string up = obj({{"chnMask", q(mask)}, {"resetMask", q("")}, {"fileSize", "10"}});
    EXPECT_EQ(post_json("/2078", up).body, "{\"res\":-1}"); // no image uploaded
    // The same request failed just before. Only this file has changed, so the order of the two
    // posts shows that the image is what was lacking.
    root->write_file("/dev/shm/updateIPCFM.bin", "image");
    EXPECT_EQ(post_json("/2078", up).body, "{\"res\":0}");
    // The shift needs a 64-bit operand, as 1 << 40 does not fit an int. Bits 0, 1 and 40 give
    // 1099511627776 + 3 = 1099511627779.
    int64_t m = (int64_t{1} << 40) | 3;
    // The reply is lines of text ending in CR LF, not JSON. It has a status line for each selected
    // channel only: 0 and 1 reach 100, and 40 reports -1.
    EXPECT_EQ(get("/2079").body, "chnid=" + std::to_string(m) + "\r\nstatus0=100\r\nstatus1=100\r\nstatus40=-1\r\nchnMask=" +
                                     mask + "\r\n");
    EXPECT_EQ(post_json("/2081", "{\"stop\":1}").raw, "");
    // Here chnid is a bit mask as well: channel 2 gives 1 << 2 = 4. The status array has one
    // element, so channels from the earlier upgrade are no longer reported.
    EXPECT_EQ(post_json("/2080", "{\"chnAry\":[2],\"url\":\"http://fw.invalid/c.bin\"}").body,
              "{\"chnid\":4,\"status\":[100],\"chnMask\":\"001" + std::string(61, '0') + "\"}");
}
