// Camera channels stored by the recorder: the seeds of a fresh device, add, edit, delete, login
// and transport changes (stored bytes, daemon notices, log entries), the channel's settings read
// back with the password masked, channel names, protocols and the small queries.
#include "tests/camera_channel_helpers.h"

using namespace cam_test;

namespace {

// Drives the channel commands over HTTP, then compares three results: the stored record read at
// fixed byte offsets, the codes and payloads of the messages sent to the daemon, and the answer
// text. add_body builds one valid request that tests bend key by key, so a refusal can be pinned
// on the changed key. expect_log checks the entry of the change just made.
class Channels : public ChannelTest {
protected:
    // A valid add/edit request for channel 9 (RTSP camera) with keys replaced or added.
    std::string add_body(std::vector<std::pair<std::string, std::string>> extra = {})
    {
        // Values are raw JSON text: strings pass through q(), numbers stand bare. Neighbouring
        // fields hold different values (ports 554 and 555, poechannel 3 and physicalport 4), so a
        // swapped pair shows up in the offset checks.
        std::vector<std::pair<std::string, std::string>> kv = {
            {"id", "9"},
            {"name", q("Door")},
            {"enable", "1"},
            {"camProtocol", "1"},
            {"ipAddr", q("10.0.0.9")},
            {"managePort", "8000"},
            {"transmitProtocol", "3"},
            {"minorid", "2"},
            {"type", "0"},
            {"userName", q("viewer")},
            {"password", q("s3cret")},
            {"enableSubStream", "1"},
            {"syncTime", "1"},
            {"mainRtspPort", "554"},
            {"mainSourcePath", q("/main")},
            {"subRtspPort", "555"},
            {"subSourcePath", q("/sub")},
            {"mainrtspurl", q("rtsp://10.0.0.9/main")},
            {"subrtspurl", q("rtsp://10.0.0.9/sub")},
            {"ddns", q("door.example")},
            {"httpsPort", "443"},
            {"mac_addr", q("00:11:22:33:44:55")},
            {"poechannel", "3"},
            {"physicalport", "4"},
            {"otherPoe", "1"},
        };
        // An override replaces the default in place, so the key order stays; a key that is not
        // among the defaults goes to the end.
        for (auto &e : extra) {
            bool replaced = false;
            for (auto &k : kv)
                if (k.first == e.first) {
                    k.second = e.second;
                    replaced = true;
                }
            if (!replaced)
                kv.push_back(e);
        }
        // Dropping comes after the merge, so {"name", "-"} leaves the key out altogether. That is
        // a different case from q(""), which sends the key with an empty string.
        std::vector<std::pair<std::string, std::string>> out;
        for (auto &k : kv)
            if (k.second != "-") // "-" drops the key
                out.push_back(k);
        return obj(out);
    }

    // The log entry of the last change: sub type, parameter, channel field, detail kind.
    void expect_log(int64_t sub, int32_t param, int32_t chn_no, bool detail)
    {
        // Reads the newest 3485 message, so a test that made earlier changes clears the daemon's
        // messages first. An ASSERT that fails here leaves only this helper; the calling test goes
        // on.
        ASSERT_TRUE(daemon->wait_for(3485));
        std::vector<uint8_t> p = daemon->messages(3485).back().payload;
        ASSERT_EQ(p.size(), 680u);
        EXPECT_EQ(le32(p, 0), 4);
        EXPECT_EQ(le64(p, 8), static_cast<uint64_t>(sub));
        EXPECT_EQ(le32(p, 32), param);
        EXPECT_EQ(le32(p, 40), chn_no);
        if (!detail) {
            EXPECT_EQ(le32(p, 156), 0);
            return;
        }
        // The value at 156 is 180 with a detail, and 0 without one, in which case nothing behind
        // it is looked at.
        EXPECT_EQ(le32(p, 156), 4 + 176);
        EXPECT_EQ(le32(p, 160), 111);
        EXPECT_EQ(le32(p, kLogDetail), param);
    }
};

} // namespace

TEST_F(Channels, a_fresh_device_holds_cleared_cameras_protocols_and_the_poe_password)
{
    // The first, a middle and the last channel of the 64. Only the channel number at 0 and the 1
    // at offset 4 may be non-zero; the rest of the 1464 bytes must be cleared.
    for (int chn : {0, 37, 63}) {
        std::vector<uint8_t> b = camera_bytes(chn);
        ASSERT_EQ(b.size(), 1464u) << chn;
        EXPECT_EQ(le32(b, 0), chn);
        EXPECT_EQ(le32(b, 4), 1);
        EXPECT_EQ(le32(b, 8), 0);
        EXPECT_TRUE(video_test::all_zero(b, 8, b.size()));
    }
    CgiResponse res = get("/2008");
    auto o = parse(res.body);
    json_object *list = member(o.get(), "protocols");
    ASSERT_EQ(json_object_array_length(list), 3u) << res.body;
    json_object *p1 = json_object_array_get_idx(list, 1);
    EXPECT_EQ(keys_of(p1), (std::vector<std::string>{"id", "name", "protocolFunction", "enable", "display_model", "models"}));
    EXPECT_EQ(str(member(p1, "name")), "\"RTSP\"");
    json_object *models = member(p1, "models");
    ASSERT_EQ(json_object_array_length(models), 1u);
    EXPECT_EQ(str(json_object_array_get_idx(models, 0)), "{\"id\":1,\"name\":\"RTSP\",\"alarm_type\":0,\"default_model\":1}");

    // The PoE password: the device default until one is stored, shown as stored.
    EXPECT_EQ(get("/2016").body, "poe123");
    ASSERT_EQ(nvr_db({"set-param", "poepsd", "Pw9x!z"}), 0);
    EXPECT_EQ(get("/2016").body, "Pw9x!z");
    EXPECT_EQ(get("/2018").body, "0");
    // Either digit passes; the test fixes only the form of this answer.
    std::string v6 = get("/2034").body;
    EXPECT_TRUE(v6 == "0" || v6 == "1") << v6;
}

TEST_F(Channels, protocol_two_stops_displaying_models_once_listed)
{
    // Puts a 1 into the row first, so the 0 seen afterwards can only come from the listing
    // command. The empty vector is there because in_store expects bytes back.
    in_store([] {
        IpcProtocolRecord p;
        read_ipc_protocol_row(SQLITE_FILE_NAME, &p, 2);
        p.display_model = 1;
        write_ipc_protocol_row(SQLITE_FILE_NAME, &p, 2);
        return std::vector<uint8_t>{};
    });
    auto o = parse(get("/2008").body);
    json_object *p2 = json_object_array_get_idx(member(o.get(), "protocols"), 2);
    EXPECT_EQ(json_object_get_int(member(p2, "display_model")), 0);
    // Reads the row again: the listing must store the 0, not merely show it. The flag is the last
    // four bytes, 36 to 39 of 40.
    std::vector<uint8_t> b = video_test::stored(*root, "ipc_protocol", 2);
    ASSERT_EQ(b.size(), 40u);
    EXPECT_EQ(le32(b, 36), 0);
}

TEST_F(Channels, add_stores_the_camera_record_notifies_and_logs)
{
    CgiResponse res = post_json("/2004", add_body());
    EXPECT_EQ(res.body, "OK");
    std::vector<uint8_t> b = camera_bytes(9);
    ASSERT_EQ(b.size(), 1464u);
    // Offsets into the stored record, with the numbers add_body sent: managePort 8000 at 744,
    // transmitProtocol 3 at 752, httpsPort 443 at 1460. A field inserted or resized in the record
    // moves every offset behind it and breaks the format of rows already stored.
    struct { size_t off; int32_t v; } ints_want[] = {
        {0, 9}, {4, 1}, {8, 1}, {220, 554}, {480, 1}, {484, 555}, {744, 8000}, {748, 1}, {752, 3},
        {764, 1}, {1284, 3}, {1320, 4}, {1392, 2}, {1460, 443},
    };
    for (auto &w : ints_want)
        EXPECT_EQ(le32(b, w.off), w.v) << "offset " << w.off;
    // Text fields have fixed sizes and follow from one another: the user name at 28 takes 64
    // bytes, so the password starts at 92 and the address at 156.
    struct { size_t off; size_t size; const char *v; } texts[] = {
        {28, 64, "viewer"},           {92, 64, "s3cret"},          {156, 64, "10.0.0.9"},
        {224, 256, "/main"},          {488, 256, "/sub"},          {772, 256, "rtsp://10.0.0.9/main"},
        {1028, 256, "rtsp://10.0.0.9/sub"}, {1288, 32, "00:11:22:33:44:55"}, {1396, 64, "door.example"},
    };
    for (auto &t : texts)
        EXPECT_EQ(cstr_at(b, t.off, t.size), t.v) << "offset " << t.off;
    // The name is not among the record's bytes checked above; it is read back as the channel's OSD
    // name.
    EXPECT_EQ(osd_name(9), "Door");

    std::vector<DaemonMessage> m = all_sent();
    // The order counts as well as the set: first the added channel, then 1206 with the channel and
    // a flag, and the log entry last.
    ASSERT_EQ(video_test::codes_of(m), (std::vector<int32_t>{1201, 1206, 3485}));
    EXPECT_EQ(m[0].payload, ints({9}));
    EXPECT_EQ(m[1].payload, ints({9, 1}));
    // The log counts channels from 1, so channel 9 is written as 10.
    expect_log(210, 901, 10, true);
    std::vector<uint8_t> p = m[2].payload;
    EXPECT_EQ(cstr_at(p, kLogDetail + 4, 64), "10.0.0.9");
    EXPECT_EQ(le32(p, kLogDetail + 68), 8000);
    EXPECT_EQ(le32(p, kLogDetail + 72), 10);
    EXPECT_EQ(cstr_at(p, kLogDetail + 140, 16), "RTSP");
    // Transport 3 by name. Its 15 characters and the closing NUL fill the 16-byte field exactly,
    // so a longer name would not fit.
    EXPECT_EQ(cstr_at(p, kLogDetail + 156, 16), "RTSP Over HTTPS");
    EXPECT_EQ(p[kLogDetail + 172], 1);
}

TEST_F(Channels, channel_settings_read_back_in_order_with_the_password_masked)
{
    ASSERT_EQ(post_json("/2004", add_body()).body, "OK");
    CgiResponse res = post_json("/2000", "{\"chnid\":9}");
    auto o = parse(res.body);
    // Compared as a list, so a key that moves fails the test just as a missing one does.
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"id", "name", "ipAddr", "managePort", "protocol", "model", "userName",
                                        "password", "transmitProtocol", "mainRtspPort", "mainSourcePath",
                                        "subRtspEnable", "subRtspPort", "subSourcePath", "syncTime", "mainRtspUrl",
                                        "subRtspUrl", "physicalport", "poechannel", "mac_addr", "minorid", "ddns",
                                        "httpsPort"}));
    EXPECT_EQ(str(member(o.get(), "password")), "\"********\"");
    // Searches the whole answer, so the password may not slip out through another field, such as a
    // stream URL, either.
    EXPECT_EQ(res.body.find("s3cret"), std::string::npos);
    EXPECT_EQ(str(member(o.get(), "name")), "\"Door\"");
    EXPECT_EQ(json_object_get_int(member(o.get(), "protocol")), 1); // model record 1 belongs to protocol 1
    // Compares the decoded string, because json-c by default writes "/" as "\/" when it
    // serializes.
    EXPECT_STREQ(json_object_get_string(member(o.get(), "mainRtspUrl")), "rtsp://10.0.0.9/main");
    // A cleared channel shows an empty password.
    EXPECT_EQ(str(member(parse(post_json("/2000", "{\"chnid\":8}").body).get(), "password")), "\"\"");
    // 64 is the first number past the table and -1 the one before it; the third body is cut off
    // and does not parse.
    for (const char *bad : {"{\"chnid\":64}", "{\"chnid\":-1}", "{\"chnid\":"})
        EXPECT_EQ(post_json("/2000", bad).body, kErrJson) << bad;
}

TEST_F(Channels, add_of_an_onvif_camera_keeps_rtsp_fields_and_a_plain_other_poe)
{
    ASSERT_EQ(post_json("/2004", add_body({{"camProtocol", "0"}, {"otherPoe", "2"}})).body, "OK");
    std::vector<uint8_t> b = camera_bytes(9);
    // The request still carries port 554, the main path and both URLs, but with protocol 0 none of
    // them is stored. The range 772 to 1284 spans the two 256-byte URL fields.
    EXPECT_EQ(le32(b, 220), 0);
    EXPECT_TRUE(video_test::all_zero(b, 224, 480));
    EXPECT_TRUE(video_test::all_zero(b, 772, 1284));
    std::vector<DaemonMessage> m = all_sent();
    ASSERT_GE(m.size(), 2u);
    // The flag in 1206 is 0 here, with protocol 0 and otherPoe 2, where the RTSP add with otherPoe
    // 1 sent 1.
    EXPECT_EQ(m[1].payload, ints({9, 0}));
    EXPECT_EQ(cstr_at(m.back().payload, kLogDetail + 140, 16), "ONVIF");
}

TEST_F(Channels, invalid_adds_and_edits_get_nothing_and_change_nothing)
{
    // After the empty and the cut-off body, each entry breaks one rule: a value just outside its
    // range, an empty address or a missing key. A refusal is an entirely empty response, without
    // even headers.
    std::vector<std::string> bad = {
        "", "{\"id\":", add_body({{"id", "64"}}), add_body({{"id", "-1"}}), add_body({{"id", "-"}}),
        add_body({{"name", "-"}}), add_body({{"enable", "2"}}), add_body({{"camProtocol", "8"}}),
        add_body({{"ipAddr", q("")}}), add_body({{"ipAddr", "-"}}), add_body({{"managePort", "-1"}}),
        add_body({{"transmitProtocol", "4"}}), add_body({{"transmitProtocol", "-"}}),
    };
    std::vector<uint8_t> before = camera_bytes(9);
    // One validator serves both: every rule through the add, a few through the edit.
    for (const std::string &body : bad)
        EXPECT_EQ(post_json("/2004", body).raw, "") << body;
    // Every fourth entry goes through the edit: 0, 4, 8 and 12, which are the empty body, the
    // missing id, the empty address and the missing transport.
    for (size_t i = 0; i < bad.size(); i += 4)
        EXPECT_EQ(post_json("/2003", bad[i]).raw, "") << bad[i];
    EXPECT_EQ(camera_bytes(9), before);
    EXPECT_TRUE(all_sent().empty());
    // Protocol 7 needs no address.
    EXPECT_EQ(post_json("/2003", add_body({{"camProtocol", "7"}, {"ipAddr", "-"}, {"managePort", "-"}})).body, "OK");
}

TEST_F(Channels, edit_takes_the_login_only_for_type_0_and_keeps_a_masked_password_at_the_same_address)
{
    ASSERT_EQ(post_json("/2004", add_body()).body, "OK");
    daemon->clear();
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        const char *user;
        const char *password;
    } cases[] = {
        {{{"type", "1"}, {"userName", q("x")}, {"password", q("y")}}, "viewer", "s3cret"},
        {{{"password", q("********")}}, "viewer", "s3cret"},
        {{{"userName", q("admin2")}, {"password", q("n3w")}}, "admin2", "n3w"},
        {{{"ipAddr", q("10.0.0.99")}, {"password", q("********")}}, "viewer", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        ASSERT_EQ(post_json("/2004", add_body()).body, "OK");
        daemon->clear();
        ASSERT_EQ(post_json("/2003", add_body(c.keys)).body, "OK");
        CameraRecord r = camera(9);
        EXPECT_STREQ(r.user_name, c.user);
        EXPECT_STREQ(r.password, c.password);
    }
    // The loop clears the messages before each edit, so these two belong to the last case. Unlike
    // an add, this edit sends no 1206.
    std::vector<DaemonMessage> m = all_sent();
    ASSERT_EQ(video_test::codes_of(m), (std::vector<int32_t>{1203, 3485}));
    EXPECT_EQ(m[0].payload, ints({9}));
    expect_log(204, 903, 10, true);
}

TEST_F(Channels, edit_of_an_onvif_camera_leaves_stored_rtsp_fields_and_mac_alone)
{
    ASSERT_EQ(post_json("/2004", add_body()).body, "OK");
    // The port, MAC and poechannel sent here differ from the stored ones, so the checks below can
    // tell "left alone" from "written again". Only the protocol and the name may change.
    ASSERT_EQ(post_json("/2003", add_body({{"camProtocol", "0"}, {"mainRtspPort", "9"}, {"mac_addr", q("ff")},
                                            {"poechannel", "7"}, {"name", q("Back door")}}))
                  .body,
              "OK");
    CameraRecord r = camera(9);
    EXPECT_EQ(r.protocol, 0);
    EXPECT_EQ(r.main_rtsp_port, 554);
    EXPECT_STREQ(r.mac_addr, "00:11:22:33:44:55");
    EXPECT_EQ(r.poe_channel, 3);
    EXPECT_EQ(osd_name(9), "Back door");
}

TEST_F(Channels, delete_clears_the_camera_keeps_its_stream_type_and_clears_privacy_masks)
{
    ASSERT_EQ(post_json("/2004", add_body({{"id", "4"}})).body, "OK");
    // Gives both fields a non-zero value: the stream type must outlive the delete, the noise
    // reduction must not.
    edit_camera(4, [](CameraRecord &r) {
        r.record_stream_type = 2;
        r.noise_reduction = 5;
    });
    in_store([] {
        PrivacyMaskRecord m;
        memset(&m, 0, sizeof m);
        m.id = 4;
        for (int i = 0; i < kPrivacyAreas; ++i)
            m.areas[i] = {i, 1, 10, 20, 30, 40, 460, 260, 7, {0, 0, 0, 0}};
        write_privacy_mask(SQLITE_FILE_NAME, &m);
        return std::vector<uint8_t>{};
    });
    daemon->clear();
    EXPECT_EQ(post_json("/2005", "{\"chnid\":4}").body, "OK");

    std::vector<uint8_t> b = camera_bytes(4);
    ASSERT_EQ(b.size(), 1464u);
    EXPECT_EQ(le32(b, 0), 4);
    EXPECT_EQ(le32(b, 4), 1);
    // The stream type fills bytes 760 to 763, which is why the two zero checks stop before it and
    // resume at 764.
    EXPECT_EQ(le32(b, 760), 2);
    EXPECT_TRUE(video_test::all_zero(b, 8, 760));
    EXPECT_TRUE(video_test::all_zero(b, 764, 1464));
    // The name falls back to the default, numbered from 1: channel 4 is CAM5.
    EXPECT_EQ(osd_name(4), "CAM5");
    std::vector<uint8_t> pm = video_test::stored(*root, "privacy_mask", 4);
    ASSERT_EQ(pm.size(), 1252u);
    for (int i = 0; i < kPrivacyAreas; ++i) {
        // The row is a 4-byte id followed by areas of 52 bytes each, so area 2 starts at 4 + 104 =
        // 108.
        size_t a = 4 + 52 * static_cast<size_t>(i);
        EXPECT_EQ(le32(pm, a), i);
        // These five held 1, 10, 20, 30 and 40 before the delete; the area's own index at offset 0
        // stays.
        for (size_t off : {4, 8, 12, 16, 20})
            EXPECT_EQ(le32(pm, a + off), 0) << "area " << i << " +" << off;
        EXPECT_EQ(le32(pm, a + 24), 460); // canvas and colour stay
        EXPECT_EQ(le32(pm, a + 32), 7);
    }
    std::vector<DaemonMessage> m = all_sent();
    ASSERT_EQ(video_test::codes_of(m), (std::vector<int32_t>{1202, 1206, 3485}));
    EXPECT_EQ(m[0].payload, ints({4}));
    EXPECT_EQ(m[1].payload, ints({4, 0}));
    expect_log(211, 902, 5, false);

    daemon->clear();
    // A refused delete answers with an error text, where a refused add or edit sends nothing at
    // all.
    for (const char *bad : {"{\"chnid\":64}", "{\"chnid\":-3}", "x"})
        EXPECT_EQ(post_json("/2005", bad).body, kErrJson) << bad;
    EXPECT_TRUE(all_sent().empty());
}

TEST_F(Channels, login_and_transport_changes_refuse_channels_outside_the_table)
{
    ASSERT_EQ(post_json("/2004", add_body()).body, "OK");
    daemon->clear();
    EXPECT_EQ(post_json("/2017", "{\"id\":9,\"userName\":\"op\",\"password\":\"pw2\"}").body, "OK");
    EXPECT_STREQ(camera(9).user_name, "op");
    EXPECT_STREQ(camera(9).password, "pw2");
    // The mask keeps the password stored by the request just before, pw2. It still counts as a
    // change and sends its own 1203 and log entry.
    EXPECT_EQ(post_json("/2017", "{\"id\":9,\"userName\":\"op\",\"password\":\"********\"}").body, "OK");
    EXPECT_STREQ(camera(9).password, "pw2");
    // Zero is a real value here: transport 0 and syncTime 0 must replace the stored 3 and 1, not
    // pass for missing keys.
    EXPECT_EQ(post_json("/2031", "{\"id\":9,\"transmitProtocol\":0,\"syncTime\":0,\"httpsPort\":8443}").body, "OK");
    CameraRecord r = camera(9);
    EXPECT_EQ(r.transmit_protocol, 0);
    EXPECT_EQ(r.sync_time, 0);
    EXPECT_EQ(r.https_port, 8443);
    EXPECT_STREQ(r.ip_addr, "10.0.0.9");
    std::vector<DaemonMessage> m = all_sent();
    EXPECT_EQ(video_test::codes_of(m), (std::vector<int32_t>{1203, 3485, 1203, 3485, 1203, 3485}));
    EXPECT_EQ(cstr_at(m.back().payload, kLogDetail + 156, 16), "UDP");

    daemon->clear();
    // Watches the last row, which a channel number of 64 would hit if it were clamped to the table
    // instead of refused.
    std::vector<uint8_t> before = camera_bytes(63);
    for (const char *bad : {"{\"id\":64,\"userName\":\"a\",\"password\":\"b\"}", "{\"id\":-1,\"userName\":\"a\",\"password\":\"b\"}",
                            "{\"id\":1,\"userName\":\"\",\"password\":\"b\"}", "{\"id\":1,\"userName\":\"a\"}", "{"})
        EXPECT_EQ(post_json("/2017", bad).raw, "") << bad;
    // Unlike the login change above, which stays silent, a refused transport change answers with
    // an error text.
    for (const char *bad : {"{\"id\":64,\"transmitProtocol\":1}", "{\"id\":-1}", "{"})
        EXPECT_EQ(post_json("/2031", bad).body, kErrText) << bad;
    EXPECT_EQ(camera_bytes(63), before);
    EXPECT_TRUE(all_sent().empty());
}

TEST_F(Channels, channel_names_follow_max_cameras_up_to_64)
{
    // Only channels 0 and 3 get a stored name; 1 and 2 must show the defaults CAM2 and CAM3.
    put_osd_name(0, "Front");
    put_osd_name(3, "Yard");
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "4"}), 0);
    EXPECT_EQ(get("/2012").body,
              "{\"IPC\":[{\"id\":0,\"name\":\"Front\"},{\"id\":1,\"name\":\"CAM2\"},{\"id\":2,\"name\":\"CAM3\"},{\"id\":3,"
              "\"name\":\"Yard\"}]}");
    // A limit of 200 is cut to the 64 channels that exist.
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "200"}), 0);
    EXPECT_EQ(json_object_array_length(member(parse(get("/2012").body).get(), "IPC")), 64u);
}
