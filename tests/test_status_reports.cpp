// Status reports ("/8000"-"/8004", "/8008"-"/8011"): every answer layout read into JSON in key
// order, daemon texts without terminators, counts bounded, short fixed answers refused, and the
// stored names beside the daemon's states.
#include "core/records/alarm.h"
#include "core/records/camera.h"
#include "modules/status/status_records.h"
#include "core/records/storage.h"
#include "core/records/osd.h"
#include "tests/record_status_test.h"

namespace {

// Drives the status reports from both sides: a test queues raw bytes as the daemon's answer to a
// request code, puts names and addresses into the store where a report joins them, then requests
// the path and compares the JSON. Answers are configured before the request, since the report asks
// the daemon while it runs. Expected texts are compared whole, so key order and number formatting
// are checked along with the values.
class StatusReports : public RecordStatusTest {
protected:
    // Gives a channel a stored name and an enabled camera with an address. Both records are read
    // before they are changed, so the fields not set here keep their values. The write calls take
    // no channel argument, so the record has to carry the channel itself, which the read supplies.
    void name_channel(int chn, const char *name, const char *ip)
    {
        seed([=] {
            OsdRecord o;
            read_osd(SQLITE_FILE_NAME, &o, chn);
            snprintf(o.name, sizeof o.name, "%s", name);
            write_osd(SQLITE_FILE_NAME, &o);
            CameraRecord c;
            read_camera(SQLITE_FILE_NAME, &c, chn);
            snprintf(c.ip_addr, sizeof c.ip_addr, "%s", ip);
            c.enable = 1;
            write_camera(SQLITE_FILE_NAME, &c);
        });
    }
};

// Fills the whole array, its last byte included, so the text has no terminator. N is deduced from
// the array, so this works only on real array fields, not on pointers.
template <size_t N> void fill(char (&field)[N], char c) { memset(field, c, N); }

} // namespace

TEST_F(StatusReports, interfaces_and_speeds_in_key_order_with_unterminated_texts)
{
    NetifEntry e[2];
    memset(e, 0, sizeof e);
    snprintf(e[0].ifname, sizeof e[0].ifname, "eth0");
    // The numeric fields get different values, so two fields swapped in the reader or in the key
    // order would show in the compared text.
    e[0].id = 1;
    e[0].state = 2;
    e[0].speedMode = 3;
    e[0].duplex = 4;
    e[0].enable = 5;
    e[0].dhcpEnable = 6;
    snprintf(e[0].ipAddr, sizeof e[0].ipAddr, "10.0.0.2");
    snprintf(e[0].MAC, sizeof e[0].MAC, "aa:bb");
    snprintf(e[0].primaryDNS, sizeof e[0].primaryDNS, "1.1.1.1");
    snprintf(e[0].secondDNS, sizeof e[0].secondDNS, "8.8.8.8");
    snprintf(e[0].gateway, sizeof e[0].gateway, "10.0.0.1");
    snprintf(e[0].netmask, sizeof e[0].netmask, "255.0.0.0");
    e[0].mtu = 1500;
    e[0].ip6mode = 200;
    snprintf(e[0].ip6address, sizeof e[0].ip6address, "fe80::1");
    e[0].ip6prefix = 64;
    snprintf(e[0].ip6gateway, sizeof e[0].ip6gateway, "fe80::fe");
    // The second entry has texts without terminators. The reader has to stop at the field size
    // (12, 67 and 64 characters); a plain C string read would run on into the fields behind.
    fill(e[1].ifname, 'I');
    fill(e[1].ip6address, 'A');
    fill(e[1].ip6gateway, 'G');
    std::vector<uint8_t> answer = bytes_of(e);
    // The three texts filled above already take 12 + 67 + 64 = 143 bytes, so 100 more bytes can't
    // be a whole entry and the list must stay at two.
    answer.resize(answer.size() + 100); // a part record is not read
    daemon->answer(3301, answer);
    ParsedJson p(get("/8000").body);
    ASSERT_EQ(json_object_array_length(p.at("netif")), 2u);
    EXPECT_EQ(json_compact(json_object_array_get_idx(p.at("netif"), 0)),
              "{\"ifname\":\"eth0\",\"id\":1,\"state\":2,\"speedMode\":3,\"duplex\":4,\"enable\":5,\"dhcpEnable\":6,"
              "\"ipAddr\":\"10.0.0.2\",\"MAC\":\"aa:bb\",\"primaryDNS\":\"1.1.1.1\",\"secondDNS\":\"8.8.8.8\","
              "\"gateway\":\"10.0.0.1\",\"netmask\":\"255.0.0.0\",\"mtu\":1500,\"ip6mode\":200,"
              "\"ip6address\":\"fe80::1\",\"ip6prefix\":64,\"ip6gateway\":\"fe80::fe\"}");
    json_object *second = json_object_array_get_idx(p.at("netif"), 1);
    EXPECT_EQ(std::string(json_object_get_string(json_object_object_get(second, "ifname"))), std::string(12, 'I'));
    EXPECT_EQ(std::string(json_object_get_string(json_object_object_get(second, "ip6address"))),
              std::string(67, 'A'));
    EXPECT_EQ(std::string(json_object_get_string(json_object_object_get(second, "ip6gateway"))),
              std::string(64, 'G'));

    // The last value of each entry is the id, which the report prints first: the JSON follows its
    // own key order, not the order of the fields in the daemon's record.
    NetSpeedEntry s[2] = {{"eth0", 10, 20, 0}, {"eth1", 30, 40, 1}};
    daemon->answer(3302, bytes_of(s));
    EXPECT_EQ(get("/8001").body, "{\"netif\":[{\"id\":0,\"ifname\":\"eth0\",\"RxSpeed\":10,\"TxSpeed\":20},"
                                 "{\"id\":1,\"ifname\":\"eth1\",\"RxSpeed\":30,\"TxSpeed\":40}]}");
    // More entries than an answer may list: bounded.
    daemon->answer(3302, std::vector<uint8_t>(24 * 1000, 0));
    ParsedJson many(get("/8001").body);
    // The exact count shows that an oversized answer is cut at the limit and still listed, not
    // refused.
    EXPECT_EQ(json_object_array_length(many.at("netif")), static_cast<size_t>(kStatusMaxInterfaces));
}

// The report has one row per configured channel, and the daemon's entries are placed by their
// chnid, not by their position. Here entries 0 and 1 belong to channels 1 and 5, so rows 1 and 5
// get stream data and the other six show "--".
TEST_F(StatusReports, camera_status_matches_entries_by_channel)
{
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "8"}), 0);
    name_channel(1, "Door", "192.168.1.9");
    ChannelStreamEntry e[2];
    memset(e, 0, sizeof e);
    // The values are width, height, frame rate, bitrate, connection and connectStatus. The sub
    // stream uses other numbers, so mixing up the two streams would be seen.
    e[0].main = {1920, 1080, 25, 4096, 1, 2};
    e[0].sub = {640, 360, 15, 512, 3, 4};
    e[0].recordOn = 1;
    e[0].alarmOn = 0;
    e[0].chnid = 1;
    e[1].chnid = 5;
    // A value other than 0 or 1 shows that recordOn is passed on as the daemon sent it; row 5 is
    // expected to print 7.
    e[1].recordOn = 7;
    daemon->answer(3300, bytes_of(e));
    ParsedJson p(get("/8002").body);
    json_object *ipc = p.at("IPC");
    ASSERT_EQ(json_object_array_length(ipc), 8u);
    EXPECT_EQ(json_compact(json_object_array_get_idx(ipc, 1)),
              "{\"id\":1,\"name\":\"Door\",\"enable\":1,\"ipAddr\":\"192.168.1.9\",\"recordOn\":1,\"alarmOn\":0,"
              "\"main\":{\"res\":{\"width\":1920,\"height\":1080},\"framerate\":25,\"bitrate\":4096,\"connection\":1,"
              "\"connectStatus\":2},\"sub\":{\"res\":{\"width\":640,\"height\":360},\"framerate\":15,\"bitrate\":512,"
              "\"connection\":3,\"connectStatus\":4}}");
    // Placeholder for a stream without daemon data. The resolution becomes a plain string instead
    // of an object, and connectStatus is left out altogether.
    const std::string none = "{\"res\":\"--\",\"framerate\":\"--\",\"bitrate\":\"--\",\"connection\":\"--\"}";
    // Channel 0 was not named by this test, so its row shows the default name, which counts from 1
    // while the id counts from 0.
    EXPECT_EQ(json_compact(json_object_array_get_idx(ipc, 0)),
              "{\"id\":0,\"name\":\"CAM1\",\"enable\":0,\"ipAddr\":\"--\",\"recordOn\":\"--\",\"alarmOn\":\"--\",\"main\":" +
                  none + ",\"sub\":" + none + "}");
    for (int c : {2, 3, 4, 6, 7})
        EXPECT_EQ(json_compact(json_object_object_get(json_object_array_get_idx(ipc, c), "recordOn")), "\"--\"") << c;
    EXPECT_EQ(json_object_get_int(json_object_object_get(json_object_array_get_idx(ipc, 5), "recordOn")), 7);

    // A "max_cameras" beyond the 64 channels lists 64; a short answer lists no stream data.
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "1000"}), 0);
    // Ten bytes hold no complete entry. The rows still come from the store with placeholders,
    // because this report gives an error only when no answer arrives at all, as the StatusSilent
    // test checks.
    daemon->answer(3300, std::vector<uint8_t>(10, 0));
    ParsedJson all(get("/8002").body);
    ASSERT_EQ(json_object_array_length(all.at("IPC")), 64u);
    EXPECT_EQ(json_compact(json_object_object_get(json_object_array_get_idx(all.at("IPC"), 0), "main")), none);
}

// The daemon's answer is mostly bit masks in which bit n stands for channel n. The report turns
// them around into one object per camera and adds names, types and delays from the store. The test
// sets single bits at known offsets and checks that each one comes out under the right key and
// channel.
TEST_F(StatusReports, alarm_status_joins_masks_names_and_recorder_io)
{
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "2"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "alarm_in", "2"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "alarm_out", "9"}), 0); // at most the 4 outputs
    name_channel(1, "Yard", "10.1.1.1");
    seed([] {
        // The input and the output get different numbers on the same channel (2 and 1), so a
        // lookup that mixed up the two tables would put a name under the wrong key.
        AlarmChnInNameRecord in{1, 2, "gate"};
        write_alarm_chnIn_event_name(SQLITE_FILE_NAME, &in, 1, 2);
        AlarmChnOutNameRecord out{1, 1, 15, "siren"};
        write_alarm_chnOut_event_name(SQLITE_FILE_NAME, &out, 1, 1);
        AlarmInRecord ai;
        memset(&ai, 0, sizeof ai);
        snprintf(ai.name, sizeof ai.name, "door");
        ai.type = 1;
        write_alarm_in(SQLITE_FILE_NAME, &ai, 1);
        AlarmOutRecord ao;
        memset(&ao, 0, sizeof ao);
        snprintf(ao.name, sizeof ao.name, "bell");
        ao.type = 2;
        ao.duration_time = 30;
        write_alarm_out(SQLITE_FILE_NAME, &ao, 3);
    });
    std::vector<uint8_t> a(kAlarmStatusSize, 0);
    // These write at byte offsets into the raw answer. memcpy allows unaligned offsets, and the
    // caller must keep the offset plus the value's size within kAlarmStatusSize.
    auto put64 = [&](size_t off, uint64_t v) { memcpy(a.data() + off, &v, 8); };
    auto put32 = [&](size_t off, uint32_t v) { memcpy(a.data() + off, &v, 4); };
    put64(0, 2);             // video loss on 1
    put64(8, 1);             // motion on 0
    put32(16, 1u << 3);      // output 3
    put32(20, 1u << 1);      // input 1
    // Eight consecutive 64-bit masks, at offsets 24, 32 and so on up to 80, one for each detection
    // key from entrance to objectleftremove. The value 2 sets bit 1, so they count for channel 1
    // only.
    for (size_t off = 24; off <= 80; off += 8)
        put64(off, 2);
    // From offset 96 each channel has two 32-bit values, in and out, so channel n starts at 96 + 8
    // * n. The 64 channels take 512 bytes and end at 608, where the next table begins.
    put32(96 + 8 + 0, 11);   // channel 1 in
    put32(96 + 8 + 4, 12);   // channel 1 out
    // The camera input and output tables are indexed by input or output number, and each element
    // is a channel mask. Input 2 is therefore at 608 + 2 * 8 = 624, and its value 2 means channel
    // 1.
    put64(608 + 16, 2);      // camera input 2 state
    put64(640 + 8, 2);       // camera output 1 state
    put64(656 + 16, 2);      // camera input 2 type
    put64(688 + 8, 2);       // camera output 1 type
    daemon->answer(3305, a);
    ParsedJson p(get("/8003").body);
    ASSERT_NE(p.obj, nullptr);
    ASSERT_EQ(json_object_array_length(p.at("cameras")), 2u);
    EXPECT_EQ(json_compact(json_object_array_get_idx(p.at("cameras"), 1)),
              "{\"id\":1,\"name\":\"Yard\",\"ipAddr\":\"10.1.1.1\",\"videolossOn\":1,\"motionOn\":0,\"ioOn\":1,"
              "\"entrance\":1,\"exiting\":1,\"advancedMotion\":1,\"tampering\":1,\"lineCrossing\":1,\"loitering\":1,"
              "\"humanDetection\":1,\"objectleftremove\":1,\"in\":11,\"out\":12,"
              "\"AlarmInName0\":\"\",\"AlarmInType0\":0,\"AlarmInState0\":0,"
              "\"AlarmOutName0\":\"\",\"AlarmOutDelay0\":0,\"AlarmOutType0\":0,\"AlarmOutState0\":0,"
              "\"AlarmInName1\":\"\",\"AlarmInType1\":0,\"AlarmInState1\":0,"
              "\"AlarmOutName1\":\"siren\",\"AlarmOutDelay1\":15,\"AlarmOutType1\":1,\"AlarmOutState1\":1,"
              "\"AlarmInName2\":\"gate\",\"AlarmInType2\":1,\"AlarmInState2\":1,"
              "\"AlarmInName3\":\"\",\"AlarmInType3\":0,\"AlarmInState3\":0}");
    json_object *cam0 = json_object_array_get_idx(p.at("cameras"), 0);
    // Channel 0 has only its motion bit set, yet ioOn is 1. The value therefore comes from the
    // recorder's own inputs and outputs and is the same for both cameras.
    EXPECT_EQ(json_object_get_int(json_object_object_get(cam0, "ioOn")), 1);
    EXPECT_EQ(json_object_get_int(json_object_object_get(cam0, "motionOn")), 1);
    // Name and type come from the stored input record, the state from bit 1 of the mask at offset
    // 20. Input 0 has no stored record and is listed with an empty name and zeros.
    EXPECT_EQ(json_compact(p.at("alarmIn")), "[{\"id\":0,\"name\":\"\",\"type\":0,\"state\":0},"
                                             "{\"id\":1,\"name\":\"door\",\"type\":1,\"state\":1}]");
    ASSERT_EQ(json_object_array_length(p.at("alarmOut")), 4u);
    EXPECT_EQ(json_compact(json_object_array_get_idx(p.at("alarmOut"), 3)),
              "{\"id\":3,\"name\":\"bell\",\"type\":2,\"duration\":30,\"state\":1}");

    // One missing byte is enough to refuse the whole report; no part of a short answer is used.
    daemon->answer(3305, std::vector<uint8_t>(kAlarmStatusSize - 1, 0));
    EXPECT_EQ(get("/8003").body, "{status:\"CGI ERROR\"}");
}

TEST_F(StatusReports, fixed_answers_and_their_short_forms)
{
    DiskUsageAnswer u = {1000, 400, 600};
    daemon->answer(3306, bytes_of(u));
    EXPECT_EQ(get("/8008").body, "{\"total\":1000,\"free\":400,\"used\":600}");

    std::vector<ChannelSupportEntry> s(64);
    memset(s.data(), 0, kChannelSupportSize);
    s[0].support = 1;
    // Only the exact value 1 counts as supported, so this 2 must print as '0'. For the type, 1 and
    // 2 are printed and the 5 on channel 3 becomes '0', which gives "102" followed by 61 zeros.
    s[1].support = 2;
    s[0].type = 1;
    s[2].type = 2;
    s[3].type = 5;
    s[63].support = 1;
    std::vector<uint8_t> sb(reinterpret_cast<uint8_t *>(s.data()),
                            reinterpret_cast<uint8_t *>(s.data()) + kChannelSupportSize);
    daemon->answer(3263, sb);
    EXPECT_EQ(get("/8009").body, "{\"support\":\"1" + std::string(62, '0') + "1\",\"type\":\"102" +
                                     std::string(61, '0') + "\"}");

    // Both answers have a fixed size, so a shorter one is refused as a whole. The channel table is
    // tried one byte short, the closest case to a valid answer.
    struct {
        int32_t code;
        const char *path;
        size_t size;
    } short_answers[] = {{3306, "/8008", 11}, {3263, "/8009", kChannelSupportSize - 1}};
    for (auto &c : short_answers) {
        daemon->answer(c.code, std::vector<uint8_t>(c.size, 0));
        EXPECT_EQ(get(c.path).body, "{status:\"CGI ERROR\"}") << c.path;
    }
    // This path writes nothing at all, not even a header, hence the check on raw instead of body.
    EXPECT_EQ(get("/8004").raw, "");
}

// The same fixture with a short wait step, for requests that the daemon leaves unanswered. The
// wait runs for a fixed number of steps, so the step length decides how long such a test takes. It
// is set before the base SetUp, so that the whole setup already works with it.
class StatusSilent : public StatusReports {
protected:
    void SetUp() override
    {
        step_ms = "1";
        StatusReports::SetUp();
    }
};

// No answer is queued, so each request runs into its time limit. The error must still be sent with
// the JSON content type.
TEST_F(StatusSilent, no_answer_gives_the_json_error)
{
    for (const char *path : {"/8002", "/8009", "/8011"}) {
        CgiResponse res = get(path);
        EXPECT_EQ(res.body, "{status:\"CGI ERROR\"}") << path;
        EXPECT_TRUE(res.has_header("Content-type: application/json")) << res.headers;
    }
}

// Each disk is reported as one number: 0 for a slot not in use, otherwise the group plus 1. Port 8
// in group 2 gives 3, while ports 1 and 36 in group 0 give 1. Ports count from 1 and the array
// from 0, so port 8 is found at index 7.
TEST_F(StatusReports, disk_groups_from_the_store)
{
    seed([] {
        GroupRecord g;
        memset(&g, 0, sizeof g);
        g.id = 2;
        snprintf(g.channels, sizeof g.channels, "0110");
        write_group(SQLITE_FILE_NAME, &g, 2);
        for (int port : {1, 8, 36}) {
            DiskRecord d;
            memset(&d, 0, sizeof d);
            d.port = port;
            d.enabled = 1;
            d.group = port == 8 ? 2 : 0;
            write_disk(SQLITE_FILE_NAME, &d);
        }
    });
    ASSERT_EQ(nvr_db({"set-param", "group_mode", "1"}), 0);
    ParsedJson p(get("/8010").body);
    ASSERT_NE(p.obj, nullptr);
    json_object *disk = p.at("disk");
    ASSERT_EQ(json_object_array_length(disk), 36u);
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 0)), 1);
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 6)), 0);
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 7)), 3);
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 35)), 1);
    ASSERT_EQ(json_object_array_length(p.at("channel")), 16u);
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(p.at("channel"), 2)), "0110");
    EXPECT_EQ(json_object_get_int(p.at("max_chan")), 32);
    EXPECT_EQ(json_object_get_int(p.at("group_enable")), 1);
    // The report is built from the store alone, so the daemon must not have been asked anything.
    EXPECT_TRUE(codes().empty());
}

TEST_F(StatusReports, online_users_listed_and_bounded)
{
    OnlineUserEntry u[2];
    memset(u, 0, sizeof u);
    snprintf(u[0].userName, sizeof u[0].userName, "admin");
    u[0].userLevel = 0;
    snprintf(u[0].ipaddr, sizeof u[0].ipaddr, "10.0.0.5");
    snprintf(u[0].loginTime, sizeof u[0].loginTime, "2024-05-03 14:05:09");
    // Name and login time fill their fields without a terminator, so the reader must stop at 64
    // and 20 characters. The address stays empty and must be listed as an empty string, not left
    // out.
    fill(u[1].userName, 'u');
    u[1].userLevel = 2;
    fill(u[1].loginTime, '9');
    // The answer comes under 6719, not the request code + 5000.
    DaemonReply reply;
    reply.code = 6719;
    reply.payload = bytes_of(u);
    daemon->on(1719, reply);
    EXPECT_EQ(get("/8011").body, "[{\"userName\":\"admin\",\"userLevel\":0,\"ipaddr\":\"10.0.0.5\",\"loginTime\":"
                                 "\"2024-05-03 14:05:09\"},{\"userName\":\"" +
                                     std::string(64, 'u') + "\",\"userLevel\":2,\"ipaddr\":\"\",\"loginTime\":\"" +
                                     std::string(20, '9') + "\"}]");
    // Room for 1000 entries of 152 bytes, again with no terminator in any text. The list must stop
    // at kStatusMaxUsers. The array is the top level of this answer, so its length is taken from
    // the parsed object itself.
    reply.payload.assign(152 * 1000, 'x');
    daemon->on(1719, reply);
    ParsedJson many(get("/8011").body);
    EXPECT_EQ(json_object_array_length(many.obj), static_cast<size_t>(kStatusMaxUsers));
}
