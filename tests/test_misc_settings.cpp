// Access and wizard settings: SSH, automatic local login, one record mode for every channel, the
// wizard and one camera's address. Every notice goes out without a wait, after the answer.
#include <gtest/gtest.h>

#include "core/records/camera.h"
#include "core/records/record.h"
#include "tests/test_network.h"

namespace {

// Posts access, recording and camera settings and checks three things for them: the answer text,
// what the store holds afterwards and which notices reached the daemon. The fixture adds nothing
// to NetworkTest, whose in_store, seed and stored helpers do the reading and writing. Records are
// first seeded with values the command should leave alone, so that an overwrite shows. Since
// notices follow the answer, the tests call wait_for before they read messages().
class MiscTest : public NetworkTest {};

TEST_F(MiscTest, ssh_switch_keeps_the_port_record_and_notifies_more)
{
    PortRecord port;
    // The record is compared byte by byte later, so padding and unset fields need a known value.
    memset(&port, 0, sizeof port);
    port.sshPort = 2222;
    port.httpPort = 80;
    snprintf(port.hostName, sizeof port.hostName, "mail.example");
    seed(port, write_port);

    CgiResponse r = post_json("/3300", R"({"sshEnable":1})");
    EXPECT_EQ(r.body, "OK");
    std::vector<uint8_t> want = bytes_of(port);
    want[0] = 1; // SSH enabled at byte 0, the rest untouched
    EXPECT_EQ(stored<PortRecord>(read_port), want);
    ASSERT_TRUE(daemon->wait_for(1702));
    EXPECT_EQ(sections(), std::vector<std::string>{"more"});

    // Forgets the notice of the successful request, so the empty list below speaks for the
    // rejected body alone.
    daemon->clear();
    EXPECT_EQ(post_json("/3300", "not json").body, "");
    EXPECT_EQ(stored<PortRecord>(read_port), want);
    EXPECT_TRUE(daemon->messages(1702).empty());
}

TEST_F(MiscTest, parameter_switches_take_the_value_as_sent)
{
    struct {
        const char *path, *body, *param, *want;
    } cases[] = {
        {"/3301", R"({"autoLoginEnable":1})", "local_auth_enable", "1"},
        {"/3301", R"({})", "local_auth_enable", "0"}, // a missing value sets 0
        {"/3303", R"({"wizardEnable":1})", "wizard_enable", "1"},
        {"/3303", R"({"wizardEnable":7})", "wizard_enable", "7"}, // not checked
    };
    // The rows run in order on one store. The empty object proves something only because the row
    // before it left local_auth_enable at "1".
    for (const auto &c : cases) {
        EXPECT_EQ(post_json(c.path, c.body).body, "OK") << c.path << " " << c.body;
        EXPECT_EQ(param(c.param), c.want) << c.path << " " << c.body;
    }
    // The loop leaves 7 here, so a known value is set first. "{" is broken JSON and changes
    // nothing, while the complete "{}" above counts as a missing value.
    set_param("wizard_enable", "1");
    EXPECT_EQ(post_json("/3303", "{").body, "");
    EXPECT_EQ(param("wizard_enable"), "1");
}

TEST_F(MiscTest, record_mode_goes_to_every_channel_then_64_notices_in_order)
{
    // Only channel 5 gets a record beforehand. in_store expects bytes back, so a callback that
    // just writes returns an empty vector.
    in_store([] {
        RecordRecord rec;
        memset(&rec, 0, sizeof rec);
        rec.id = 5;
        rec.mode = 0;
        rec.prevRecordOn = 0x5A; // another field of the record stays
        write_record(SQLITE_FILE_NAME, &rec);
        return std::vector<uint8_t>{};
    });
    EXPECT_EQ(post_json("/3302", R"({"recordMode":2})").body, "OK");
    // Reads all 64 records in one in_store call and joins them, so channel c starts at byte c *
    // 72.
    std::vector<uint8_t> all = in_store([] {
        std::vector<uint8_t> out;
        for (int c = 0; c < 64; ++c) {
            RecordRecord rec;
            read_record(SQLITE_FILE_NAME, &rec, c);
            std::vector<uint8_t> b = bytes_of(rec);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    });
    ASSERT_EQ(all.size(), 64u * 72u);
    for (int c = 0; c < 64; ++c) {
        // The channel number is at byte 0 of a record and the mode at byte 4; for channel 5 that
        // is 360 and 364 in the joined bytes.
        EXPECT_EQ(le32(all, c * 72), c);
        EXPECT_EQ(le32(all, c * 72 + 4), 2) << "channel " << c;
    }
    // Byte 5 * 72 + 48 = 408 is the seeded prevRecordOn, which the mode change must carry over.
    EXPECT_EQ(le32(all, 5 * 72 + 48), 0x5A);
    // Waits for all 64 notices before counting; the exact count below then also rules out extra
    // ones that have arrived.
    ASSERT_TRUE(daemon->wait_for(1407, 64));
    std::vector<DaemonMessage> msgs = daemon->messages(1407);
    ASSERT_EQ(msgs.size(), 64u);
    for (int c = 0; c < 64; ++c) {
        ASSERT_EQ(msgs[c].payload.size(), 4u);
        EXPECT_EQ(le32(msgs[c].payload, 0), c);
    }
}

TEST_F(MiscTest, camera_address_is_validated_then_stored_and_announced)
{
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    cam.id = 3;
    // A protocol other than 0, so that the reset to 0 checked at byte 748 can be seen.
    cam.protocol = 5;
    cam.main_rtsp_port = 554;
    snprintf(cam.ip_addr, sizeof cam.ip_addr, "10.0.0.99");
    in_store([&] {
        write_camera(SQLITE_FILE_NAME, &cam);
        return std::vector<uint8_t>{};
    });
    auto camera = [&](int chn) {
        return in_store([chn] {
            CameraRecord c;
            read_camera(SQLITE_FILE_NAME, &c, chn);
            return bytes_of(c);
        });
    };
    const std::vector<uint8_t> before = camera(3);
    // The ids 64 and -1 lie just outside the accepted channels 0 to 63. The other rows break one
    // rule each: enable beyond 1, an empty or missing address, a negative port, a missing id, and
    // an array in place of an object.
    const char *invalid[] = {
        R"({"id":64,"enable":1,"ipAddr":"1.2.3.4","managePort":80})",
        R"({"id":-1,"enable":1,"ipAddr":"1.2.3.4","managePort":80})",
        R"({"id":3,"enable":2,"ipAddr":"1.2.3.4","managePort":80})",
        R"({"id":3,"enable":1,"ipAddr":"","managePort":80})",
        R"({"id":3,"enable":1,"managePort":80})",
        R"({"id":3,"enable":1,"ipAddr":"1.2.3.4","managePort":-1})",
        R"({"enable":1,"ipAddr":"1.2.3.4","managePort":80})",
        "[]",
    };
    for (const char *body : invalid) {
        EXPECT_EQ(post_json("/3304", body).body, "") << body;
        EXPECT_EQ(camera(3), before) << body;
    }
    // 1201 and 1202 are the notices for an enabled and a disabled camera, as the two valid
    // requests below show; a refused body sends neither.
    EXPECT_TRUE(daemon->messages(1201).empty());
    EXPECT_TRUE(daemon->messages(1202).empty());

    // Longer than the 64-byte user name field: 63 characters and the terminator are kept, and the
    // password behind it at byte 92 must stay intact.
    std::string longer(80, 'u');
    CgiResponse r = post_json("/3304", R"({"id":3,"enable":0,"ipAddr":"192.168.1.64","managePort":8000,"userName":")" +
                                           longer + R"(","password":"pw"})");
    EXPECT_EQ(r.body, "OK");
    std::vector<uint8_t> got = camera(3);
    EXPECT_EQ(le32(got, 0), 3);
    EXPECT_EQ(le32(got, 8), 0);
    EXPECT_EQ(cstr_at(got, 28, 64), std::string(63, 'u'));
    EXPECT_EQ(cstr_at(got, 92, 64), "pw");
    EXPECT_EQ(cstr_at(got, 156, 64), "192.168.1.64");
    EXPECT_EQ(le32(got, 744), 8000);
    EXPECT_EQ(le32(got, 748), 0);   // protocol reset
    EXPECT_EQ(le32(got, 220), 554); // the rest kept
    ASSERT_TRUE(daemon->wait_for(1202));
    EXPECT_EQ(le32(daemon->messages(1202).at(0).payload, 0), 3);

    EXPECT_EQ(post_json("/3304", R"({"id":3,"enable":1,"ipAddr":"192.168.1.65","managePort":80})").body, "OK");
    ASSERT_TRUE(daemon->wait_for(1201));
    // Comparing the whole payload also fixes its length at four bytes, the channel number and
    // nothing more.
    EXPECT_EQ(daemon->messages(1201).at(0).payload, bytes_of(int32_t{3}));
}

} // namespace
