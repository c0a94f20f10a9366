// Camera channel commands the daemon answers: the camera list, search, stream capabilities and
// settings, address changes, connection tests and the recording calendar. Payload bytes of each
// request, answers with their member order, hostile answers and the error forms.
#include "tests/camera_channel_helpers.h"

using namespace cam_test;

namespace {

// Each test scripts the daemon's binary answer for a command code, sends a request to a numbered
// path, then checks the reply text and the bytes the daemon received. Offsets in these tests are
// the wire layout itself, so a moved field shows up as a wrong value at a known offset.
class ChannelAnswers : public ChannelTest {};

// Builds one 1040-byte camera entry with a distinct value in nearly each field, so a swapped pair
// of offsets becomes visible: 812 holds 6 and comes back as physicalport, 844 holds 10 and comes
// back as connectState.
std::vector<uint8_t> status_entry(int32_t id, const std::string &ip)
{
    Payload p(1040);
    p.i32(0, id).i32(4, 80).i32(8, 2).i32(12, 1).i32(16, 554).text(20, ip).text(52, "SIM").text(244, "SN1");
    // The fill covers 484 up to 808, where the next integer starts. A reader that looked for a
    // zero byte instead of stopping at the field's 324 bytes would run on into that integer.
    p.text(372, "V1").text(436, "aa:bb").fill(484, 324, 'M'); // a model text without terminator
    p.i32(808, 5).i32(812, 6).i32(816, 1).i32(820, 2).i32(824, 3).i32(828, 4).i32(832, 7).i32(836, 8);
    p.i32(840, 9).i32(844, 10).text(848, "REAL").text(912, "dd").text(976, "chip");
    return p.b;
}

// Takes the first vector by value, so the caller's entry stays unchanged while the copy grows.
// Entries lie back to back with no count in front, which means the reader has to work out their
// number from the payload length.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(ChannelAnswers, camera_list_reports_each_entry_with_its_channel_name)
{
    put_osd_name(2, "Hall");
    // Two entries make 2080 bytes. Channel 70 lies beyond the highest channel number, 63, so it
    // checks that the name lookup is bounded while the entry itself is still listed.
    daemon->answer(3201, concat(status_entry(2, "10.1.1.2"), status_entry(70, "10.1.1.70")));
    CgiResponse res = get("/2001");
    EXPECT_TRUE(sent(3201).empty());
    auto o = parse(res.body);
    json_object *list = member(o.get(), "IPC");
    ASSERT_EQ(json_object_array_length(list), 2u) << res.body;
    json_object *e = json_object_array_get_idx(list, 0);
    // The key comparison is ordered, so a member that moves within the answer fails here even when
    // its value is right.
    EXPECT_EQ(keys_of(e), (std::vector<std::string>{"id", "enable", "name", "ipAddr", "managePort", "camProtocol",
                                                    "vendor", "sn", "snReal", "mac", "model", "fwVersion", "state",
                                                    "mainRtspPort", "physicalport", "poechannel", "alarmin", "alarmout",
                                                    "whiteLed", "ledAlarm", "ledManual", "minorid", "subState",
                                                    "connectState", "ddns", "chipinfo"}));
    EXPECT_EQ(str(member(e, "name")), "\"Hall\"");
    EXPECT_EQ(json_object_get_int(member(e, "enable")), 1);
    EXPECT_EQ(str(member(e, "model")), "\"" + std::string(324, 'M') + "\"");
    EXPECT_EQ(json_object_get_int(member(e, "physicalport")), 6);
    EXPECT_EQ(json_object_get_int(member(e, "connectState")), 10);
    // A channel outside the table has no name.
    EXPECT_EQ(str(member(json_object_array_get_idx(list, 1), "name")), "\"\"");
    EXPECT_EQ(json_object_get_int(member(o.get(), "maxIPCNums")), 32);

    // "/2007" is the same list; a part of an entry is not read.
    daemon->answer(3201, std::vector<uint8_t>(1039, 'x'));
    // The scripted 1039 bytes are one short of an entry, so no whole entry fits. The result is an
    // empty but valid list, not the JSON error that other commands give for a short answer.
    EXPECT_EQ(get("/2007").body, "{\"IPC\":[],\"maxIPCNums\":32}");
}

TEST_F(ChannelAnswers, search_sends_the_protocol_and_blanks_names_the_browser_cannot_show)
{
    Payload a(760), b(760);
    a.text(0, "10.2.0.1").text(32, "m1").i32(64, 80).i32(68, 0).text(632, "Lobby").i32(520, 4).text(620, "eth0");
    // The name holds a two-byte UTF-8 letter and must come back blank. The 64 bytes filled from
    // 696 end exactly at 760, the end of the last entry, so a text read without a bound would
    // leave the payload.
    b.text(0, "10.2.0.2").text(632, "Caf\xc3\xa9").fill(696, 64, 'R');
    daemon->answer(3200, concat(a.b, b.b));
    auto o = parse(post_json("/2006", "{\"protocol\":2,\"nic\":\"eth1\"}").body);
    // The request holds the protocol alone. The "nic" value from the body does not reach the
    // daemon.
    EXPECT_EQ(sent(3200), ints({2}));
    EXPECT_EQ(str(member(o.get(), "resultString")), "\"OK\"");
    json_object *list = member(o.get(), "IPC");
    ASSERT_EQ(json_object_array_length(list), 2u);
    json_object *e0 = json_object_array_get_idx(list, 0);
    EXPECT_EQ(keys_of(e0), (std::vector<std::string>{"ipAddr", "managePort", "protocol", "macAddr", "vendor", "sn",
                                                     "fwVersion", "model", "modelId", "netmask", "dns", "gateway",
                                                     "netif", "active_status", "name", "snReal"}));
    EXPECT_EQ(str(member(e0, "name")), "\"Lobby\"");
    EXPECT_EQ(json_object_get_int(member(e0, "modelId")), 4);
    json_object *e1 = json_object_array_get_idx(list, 1);
    EXPECT_EQ(str(member(e1, "name")), "\"\"");
    EXPECT_EQ(str(member(e1, "snReal")), "\"" + std::string(64, 'R') + "\"");

    daemon->clear();
    // 100 bytes hold no whole 760-byte entry. Finding nothing turns resultString into "NO" and
    // keeps the empty IPC array, so the browser still gets both members.
    daemon->answer(3200, std::vector<uint8_t>(100, 0));
    EXPECT_EQ(post_json("/2006", "{\"protocol\":0}").body, "{\"resultString\":\"NO\",\"IPC\":[]}");
    daemon->clear();
    // Protocols run from 0 to 7, so 8 and -1 lie just outside. A refused search produces no output
    // whatsoever, not even headers, which is why the raw response is compared and not the body.
    for (const char *bad : {"{\"protocol\":8}", "{\"protocol\":-1}", "{"})
        EXPECT_EQ(post_json("/2006", bad).raw, "") << bad;
    EXPECT_TRUE(daemon->messages(3200).empty());
}

TEST_F(ChannelAnswers, stream_capabilities_join_the_answer_and_the_stored_camera)
{
    put_osd_name(5, "Dock");
    // These values exist only in the stored camera record, not in the daemon's payload. Finding
    // 8080 and 443 in the reply proves that the two sources were joined for the same channel.
    edit_camera(5, [](CameraRecord &r) {
        r.sync_time = 1;
        r.protocol = 2;
        r.manage_port = 8080;
        snprintf(r.mac_addr, sizeof r.mac_addr, "%s", "0a:0b");
        r.transmit_protocol = 3;
        r.https_port = 443;
    });
    Payload p(620);
    p.i32(0, 0).i32(4, 5);
    // The main table is a run of width and height pairs starting at 8. The third pair has width 0
    // and ends the list, so 640*480 behind it must not appear and only two sizes are expected
    // below.
    p.i32(8, 1920).i32(12, 1080).i32(16, 1280).i32(20, 720).i32(24, 0).i32(28, 480).i32(32, 640).i32(36, 480);
    p.i32(200, 30).i32(204, 1).i32(208, 8192).i32(212, 64).i32(216, 1).i32(220, 1280).i32(224, 720);
    p.i32(228, 25).i32(232, 2048).i32(236, 50).i32(240, 1).i32(244, 2).i32(248, 100);
    // The sub stream's table starts at 252 and its current size stands at 464 and 468. Here that
    // is 640*360 while the table offers only 704*576, which exercises the lookup that finds no
    // match.
    p.i32(252, 704).i32(256, 576).i32(460, 2).i32(464, 640).i32(468, 360); // current sub size not offered
    p.i32(496, 1).i32(500, 1).i32(504, 1).i32(508, 3).i32(512, 1).i32(516, 1).i32(520, 1).i32(524, 1).i32(528, 3);
    p.i32(544, 50).i32(548, 30).i32(552, 10);
    daemon->answer(3204, p.b);
    CgiResponse res = post_json("/2009", "{\"chnid\":5}");
    EXPECT_EQ(sent(3204), ints({5}));
    auto o = parse(res.body);
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"stateCode", "id", "name", "subEnable", "audioEnable", "videoTypeEnable",
                                        "mainVideoType", "subVideoType", "ipc_type", "syncTime", "protocol",
                                        "managePort", "physicalport", "poechannel", "mac_addr", "transmitProtocol",
                                        "ddns", "httpsPort", "mainStream", "subStream", "SupportSmartStream",
                                        "SmartStream", "SmartStreamLevel", "SubSupportSmartStream", "SubSmartStream",
                                        "SubSmartStreamLevel", "main", "sub", "mainGop", "subGop", "thirdGop"}));
    EXPECT_EQ(str(member(o.get(), "name")), "\"Dock\"");
    EXPECT_EQ(json_object_get_int(member(o.get(), "protocol")), 2);
    EXPECT_EQ(json_object_get_int(member(o.get(), "managePort")), 8080);
    EXPECT_EQ(str(member(o.get(), "mac_addr")), "\"0a:0b\"");
    EXPECT_EQ(json_object_get_int(member(o.get(), "httpsPort")), 443);
    // curRes is an index into res, not a size: the current 1280*720 is the second pair offered, so
    // it becomes 1.
    EXPECT_EQ(str(member(o.get(), "main")),
              "{\"curRes\":1,\"res\":[{\"width\":1920,\"height\":1080,\"name\":\"1920*1080\"},{\"width\":1280,"
              "\"height\":720,\"name\":\"1280*720\"}],\"framerateMax\":30,\"framerateMin\":1,\"bitrateMax\":8192,"
              "\"bitrateMin\":64,\"framerate\":25,\"bitrate\":2048,\"iframeinterval\":50,\"iframeIntervalMin\":2,"
              "\"iframeIntervalMax\":100,\"bitrateCtrl\":1}");
    json_object *sub = member(o.get(), "sub");
    // With no matching size the index falls back to 0, the first entry, so it still points into
    // the list.
    EXPECT_EQ(json_object_get_int(member(sub, "curRes")), 0);
    EXPECT_EQ(json_object_array_length(member(sub, "res")), 1u);
    EXPECT_EQ(json_object_get_int(member(o.get(), "thirdGop")), 10);

    // A camera that cannot answer: the state alone. Full resolution tables stop at 24.
    daemon->answer(3204, Payload(620).i32(0, 3).i32(4, 5).b);
    // Any member after stateCode would describe a camera that gave no data, so a state other than
    // 0 (here 3) ends the answer early, although the channel has a stored record.
    EXPECT_EQ(post_json("/2009", "{\"chnid\":5}").body, "{\"stateCode\":3}");
    Payload full(620);
    // 48 integers make 24 pairs. The main table then reaches from 8 to 200 and the sub table from
    // 252 to 444, and neither contains a zero pair that could end the list before its bound.
    for (size_t i = 0; i < 48; ++i)
        full.i32(8 + 4 * i, 100 + static_cast<int32_t>(i)).i32(252 + 4 * i, 7);
    daemon->answer(3204, full.b);
    auto f = parse(post_json("/2009", "{\"chnid\":5}").body);
    EXPECT_EQ(json_object_array_length(member(member(f.get(), "main"), "res")), 24u);
    EXPECT_EQ(json_object_array_length(member(member(f.get(), "sub"), "res")), 24u);

    // One byte less than the 620-byte record is refused as a whole, so no field is taken from a
    // partly received answer.
    daemon->answer(3204, std::vector<uint8_t>(619, 0));
    EXPECT_EQ(post_json("/2009", "{\"chnid\":5}").body, kErrJson);
    daemon->clear();
    // Channels run from 0 to 63. This command answers a bad request with the JSON error, unlike
    // the search, which stays silent. The browser sees the difference, so the two forms are not
    // interchangeable.
    for (const char *bad : {"{\"chnid\":64}", "{\"chnid\":-1}", "{"})
        EXPECT_EQ(post_json("/2009", bad).body, kErrJson) << bad;
    EXPECT_TRUE(daemon->messages(3204).empty());
}

TEST_F(ChannelAnswers, stream_settings_of_one_channel_fill_every_field_of_the_request)
{
    // The daemon answers with a 64-bit mask, one bit per channel. Bits 7 and 63 check a low bit
    // and the top bit; the latter would be lost if the mask were handled in 32 bits.
    uint64_t mask = (uint64_t{1} << 7) | (uint64_t{1} << 63);
    std::vector<uint8_t> ans(8);
    memcpy(ans.data(), &mask, 8);
    daemon->answer(3203, ans);
    std::string body = obj({{"id", "7"}, {"videoTypeEnable", "1"}, {"subEnable", "1"}, {"audioEnable", "1"},
                            {"fisheyeType", "2"}, {"mainVideoType", "3"}, {"mainResWidth", "1920"},
                            {"mainResHeight", "1080"}, {"mainFramerate", "25"}, {"mainBitrate", "4096"},
                            {"IframeInterval", "50"}, {"bitrateControl", "1"}, {"SmartStream", "1"},
                            {"SmartStreamLevel", "2"}, {"recordtype", "1"}, {"etframerate", "30"},
                            {"etIframeinterval", "60"}, {"etbitrate", "8192"}, {"subVideoType", "4"},
                            {"subResWidth", "704"}, {"subResHeight", "576"}, {"subFramerate", "15"},
                            {"subBitrate", "512"}, {"subIframeInterval", "30"}, {"SubBitrateControl", "2"},
                            {"SubSmartStream", "1"}, {"SubSmartStreamLevel", "3"}});
    CgiResponse res = post_json("/2010", body);
    // The text runs from channel 0 on the left to channel 63 on the right, the reverse of how a
    // binary number is written: bit 7 becomes the eighth character and bit 63 the last.
    EXPECT_EQ(res.body, "{\"res\":\"0000000100000000000000000000000000000000000000000000000000000001\"}");
    std::vector<uint8_t> p = sent(3203);
    ASSERT_EQ(p.size(), 204u);
    std::string target(64, '0');
    target[7] = '1';
    // The single channel is sent as 64 flag characters, not as a number. The four bytes from 64
    // are zero, as the table below also checks, and they end the text.
    EXPECT_EQ(cstr_at(p, 0, 68), target);
    // Offsets from 68 step by four up to 200, which gives the 204-byte request. A -1 marks a
    // setting the body did not give, such as transmitProtocol at 68 and syncTime at 72, and so
    // keeps it apart from a real 0.
    struct { size_t off; int32_t v; } want[] = {
        {64, 0},    {68, -1},   {72, -1},  {76, -1},   {80, 1},    {84, 1},    {88, 2},   {92, 0},
        {96, 3},    {100, 1920}, {104, 1080}, {108, 25}, {112, 4096}, {116, 50}, {120, 1},  {124, 1},
        {128, 2},   {132, 1},   {136, 30}, {140, 60},  {144, 8192}, {148, 0},  {152, 4},  {156, 704},
        {160, 576}, {164, 15},  {168, 512}, {172, 30}, {176, 2},   {180, 1},   {184, 3},  {188, -1},
        {192, -1},  {196, -1},  {200, -1},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.v) << "offset " << w.off;

    daemon->clear();
    // After the unparsable body, each case starts from a valid minimum and breaks one thing: id
    // 64, a negative framerate, a missing height, a missing subEnable, or audioEnable 2. A case
    // with two faults would no longer show which check refused it.
    std::vector<std::string> bad = {
        "{",
        obj({{"id", "64"}, {"mainFramerate", "1"}, {"mainBitrate", "1"}, {"mainResWidth", "1"}, {"mainResHeight", "1"}, {"subEnable", "1"}, {"audioEnable", "0"}}),
        obj({{"id", "1"}, {"mainFramerate", "-1"}, {"mainBitrate", "1"}, {"mainResWidth", "1"}, {"mainResHeight", "1"}, {"subEnable", "1"}, {"audioEnable", "0"}}),
        obj({{"id", "1"}, {"mainFramerate", "1"}, {"mainBitrate", "1"}, {"mainResWidth", "1"}, {"subEnable", "1"}, {"audioEnable", "0"}}),
        obj({{"id", "1"}, {"mainFramerate", "1"}, {"mainBitrate", "1"}, {"mainResWidth", "1"}, {"mainResHeight", "1"}, {"audioEnable", "0"}}),
        obj({{"id", "1"}, {"mainFramerate", "1"}, {"mainBitrate", "1"}, {"mainResWidth", "1"}, {"mainResHeight", "1"}, {"subEnable", "1"}, {"audioEnable", "2"}}),
    };
    for (const std::string &b : bad)
        EXPECT_EQ(post_json("/2010", b).raw, "") << b;
    EXPECT_TRUE(daemon->messages(3203).empty());
}

TEST_F(ChannelAnswers, stream_settings_of_many_channels_take_at_most_64_flags)
{
    std::vector<uint8_t> ans(8, 0);
    daemon->answer(3203, ans);
    // Six mixed elements and 64 ones make 70 in total. A text or null counts as 0 and the number 2
    // counts as 1, so the first six become 100101. Then 58 ones fill the mask to 64 and the last
    // six elements are dropped.
    std::string chans = "[1,0,\"x\",1,null,2";
    for (int i = 6; i < 70; ++i)
        chans += ",1";
    chans += "]";
    // This form has its own key names. mainBitrateControl 1 arrives at 120 and subBitrateControl 0
    // at 176, while bitrateControl 5, which "/2010" reads, must not replace them.
    std::string body = obj({{"chans", chans}, {"transmitProtocol", "2"}, {"syncTime", "1"}, {"subEnable", "1"},
                            {"mainBitrateControl", "1"}, {"subBitrateControl", "0"}, {"bitrateControl", "5"},
                            {"recordtype", "9"}, {"fisheyeType", "3"}});
    EXPECT_EQ(post_json("/2030", body).body, "{\"res\":\"" + std::string(64, '0') + "\"}");
    std::vector<uint8_t> p = sent(3203);
    ASSERT_EQ(p.size(), 204u);
    EXPECT_EQ(cstr_at(p, 0, 68), "100101" + std::string(58, '1'));
    // The -1 at 132 shows that recordtype 9 is not taken over here, although the single-channel
    // form stores recordtype at that offset. Copying keys between the two forms would change what
    // the daemon receives.
    struct { size_t off; int32_t v; } want[] = {{68, 2}, {72, 1}, {76, -1}, {80, 1}, {84, 1}, {88, 0}, {120, 1},
                                              {132, -1}, {136, -1}, {140, -1}, {144, -1}, {176, 0}, {188, -1}};
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.v) << "offset " << w.off;
    EXPECT_EQ(post_json("/2030", "{").raw, "");
}

TEST_F(ChannelAnswers, address_change_sends_the_record_and_maps_each_result)
{
    // Two values are longer than what is sent: the password has 40 characters and the interface
    // name carries a suffix. The checks below expect 32 characters and "eth0:".
    std::string body = obj({{"macAddr", q("00:11:22:33:44:55")}, {"oldIpcAddr", q("10.0.0.2")},
                            {"newIpcAddr", q("10.0.0.3")}, {"netmask", q("255.255.255.0")},
                            {"gateway", q("10.0.0.1")}, {"primaryDNS", q("10.0.0.53")}, {"port", "80"},
                            {"username", q("admin")}, {"password", q(std::string(40, 'p'))}, {"protocol", "2"},
                            {"netif", q("eth0:12")}});
    // Results 0 to 4 have their own texts. 9 and -1 stand for values above and below that range,
    // and both fall to "ERROR", which is distinct from the "UNKNOWN_ERR" of result 3.
    struct { int32_t result; const char *text; } cases[] = {
        {0, "OK"}, {1, "NETWORK_ERR"}, {2, "INVALID_USER"}, {3, "UNKNOWN_ERR"}, {4, "PROTO_NOT_SUPPORT"},
        {9, "ERROR"}, {-1, "ERROR"},
    };
    for (auto &c : cases) {
        daemon->clear();
        daemon->answer(3205, ints({c.result}));
        CgiResponse res = post_json("/2011", body);
        EXPECT_EQ(res.body, std::string("{\"resultString\":\"") + c.text + "\"}");
        EXPECT_TRUE(res.has_header("Content-type: application/json")) << res.headers;
    }
    // The loop clears the daemon at the start of a pass and not at the end, so the message of the
    // last case is still there to be read. The body was the same in each pass.
    std::vector<uint8_t> p = sent(3205);
    ASSERT_EQ(p.size(), 388u);
    // The password field reaches from 276 to 312, where the protocol integer starts. With 32
    // characters sent, room for a terminator remains inside the field.
    struct { size_t off; size_t size; std::string v; } texts[] = {
        {0, 48, "00:11:22:33:44:55"}, {48, 32, "10.0.0.2"}, {80, 32, "10.0.0.3"}, {112, 32, "255.255.255.0"},
        {144, 32, "10.0.0.1"}, {176, 32, "10.0.0.53"}, {212, 64, "admin"}, {276, 36, std::string(32, 'p')},
        {380, 8, "eth0:"},
    };
    for (auto &t : texts)
        EXPECT_EQ(cstr_at(p, t.off, t.size), t.v) << "offset " << t.off;
    EXPECT_EQ(le32(p, 208), 80);
    EXPECT_EQ(le32(p, 312), 2);
    // These 64 bytes lie between the protocol and the interface name and belong to no request key.
    // They must go out as zeros and not as leftover memory.
    EXPECT_TRUE(video_test::all_zero(p, 316, 380));

    daemon->clear();
    // Parses the body afresh on each call, so removing one key does not carry over into the next
    // case.
    auto without = [&](const char *key) {
        auto o = parse(body);
        json_object_object_del(o.get(), key);
        return str(o.get());
    };
    std::vector<std::string> bad = {"{", without("macAddr"), without("password"), without("port"), without("protocol"),
                                    obj({{"port", "65536"}}), obj({{"protocol", "8"}})};
    for (const std::string &b : bad)
        EXPECT_EQ(post_json("/2011", b).raw, "") << b;
    // This body is complete apart from its port, so only the range check can refuse it: 65536 is
    // one above the highest port number, 65535.
    auto big_port = parse(body);
    json_object_object_add(big_port.get(), "port", json_object_new_int(65536));
    EXPECT_EQ(post_json("/2011", str(big_port.get())).raw, "");
    EXPECT_TRUE(daemon->messages(3205).empty());
}

TEST_F(ChannelAnswers, batch_address_change_sends_one_record_per_element_up_to_cnt_and_64)
{
    std::string one = obj({{"macAddr", q("m1")}, {"oldIpcAddr", q("10.0.0.2")}, {"newIpcAddr", q("10.0.0.3")},
                           {"port", "80"}, {"password", q("pw")}, {"channelId", "6"}, {"modifynum", "2"}});
    // cnt promises three records but the array holds two elements, and the second is a number
    // instead of an object. One message is expected, so neither the excess count nor the wrong
    // element yields an empty record.
    EXPECT_EQ(post_json("/2032", "{\"cnt\":3,\"oIPCAddr\":[" + one + ",7]}").body, "OK");
    ASSERT_TRUE(daemon->wait_for(3229));
    // The "OK" does not depend on a daemon answer, since none is scripted. Counting right after
    // the first message could miss an extra one that arrives a little later.
    daemon->settle();
    std::vector<DaemonMessage> m = daemon->messages(3229);
    ASSERT_EQ(m.size(), 1u);
    // The batch record starts like the 388-byte one of "/2011" and adds two integers, channelId at
    // 388 and modifynum at 392.
    ASSERT_EQ(m[0].payload.size(), 396u);
    EXPECT_EQ(cstr_at(m[0].payload, 0, 48), "m1");
    EXPECT_EQ(cstr_at(m[0].payload, 276, 36), "pw");
    EXPECT_EQ(le32(m[0].payload, 388), 6);
    EXPECT_EQ(le32(m[0].payload, 392), 2);

    daemon->clear();
    std::string many = "[" + one;
    for (int i = 1; i < 70; ++i)
        many += "," + one;
    many += "]";
    // Three limits meet: cnt 1000, an array of 70 and the maximum of 64. The smallest wins, so 64
    // messages go out.
    EXPECT_EQ(post_json("/2032", "{\"cnt\":1000,\"oIPCAddr\":" + many + "}").body, "OK");
    daemon->settle();
    EXPECT_EQ(daemon->messages(3229).size(), 64u);
    daemon->clear();
    // A negative cnt must count as none. Read as an unsigned number, -4 would be huge and send the
    // full 64 records. The answer remains "OK".
    EXPECT_EQ(post_json("/2032", "{\"cnt\":-4,\"oIPCAddr\":" + many + "}").body, "OK");
    daemon->settle();
    EXPECT_TRUE(daemon->messages(3229).empty());
}

TEST_F(ChannelAnswers, batch_address_results_are_bounded_by_the_answer)
{
    // 3344 bytes are a 16-byte head plus 64 results of 52 bytes, each a 48-byte address and an
    // integer. The count stands at 4, and the second result starts at 16 + 52 = 68.
    Payload p(3344);
    p.i32(4, 2).text(16, "m1").i32(16 + 48, 0).fill(68, 48, 'z').i32(68 + 48, 1);
    daemon->answer(3230, p.b);
    EXPECT_EQ(get("/2033").body,
              "{\"IPC\":[{\"mac\":\"m1\",\"result\":0},{\"mac\":\"" + std::string(48, 'z') + "\",\"result\":1}]}");
    daemon->answer(3230, Payload(3344).i32(4, 1000).b);
    // The count claims 1000 results but the payload has room for 64, so the list stops there. The
    // parsed tree is a temporary, so its length has to be taken within this one expression.
    EXPECT_EQ(json_object_array_length(member(parse(get("/2033").body).get(), "IPC")), 64u);
    daemon->answer(3230, Payload(3343).i32(4, 1).b);
    EXPECT_EQ(get("/2033").body, kErrJson);
}

TEST_F(ChannelAnswers, connection_tests_send_the_login_and_map_each_result)
{
    // Port 8 is below 80 on purpose. The two commands treat it differently: "/2014" sends it as
    // given, while "/2015" lifts it.
    std::string body = obj({{"ipAddr", q("10.0.0.8")}, {"managePort", "8"}, {"userName", q("admin")},
                            {"password", q(std::string(40, 'k'))}, {"camProtocol", "2"}});
    // Results 0 and 4 share "OK", and 3 stands for values without a text of their own. The replies
    // are bare words, not JSON, and are compared letter for letter.
    struct { int32_t result; const char *text; } cases[] = {
        {0, "OK"}, {4, "OK"}, {1, "NETWORKERROR"}, {2, "USERERROR"}, {5, "BANDWIDTHERROR"}, {3, "UNKOWNERROR"},
    };
    // The probe shares the writer: its last two results suffice.
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
        daemon->clear();
        daemon->answer(3202, ints({cases[i].result}));
        daemon->answer(3227, ints({cases[i].result}));
        EXPECT_EQ(post_json("/2014", body).body, cases[i].text);
        // With six cases this holds for i = 4 and 5, so the probe sees results 5 and 3 only. The
        // last pass runs both commands, which leaves both messages to be read after the loop.
        if (i + 2 >= n) {
            EXPECT_EQ(post_json("/2015", body).body, cases[i].text);
        }
    }
    std::vector<uint8_t> t = sent(3202);
    ASSERT_EQ(t.size(), 212u);
    EXPECT_EQ(cstr_at(t, 0, 32), "10.0.0.8");
    EXPECT_EQ(le32(t, 32), 8);
    EXPECT_EQ(cstr_at(t, 36, 64), "admin");
    EXPECT_EQ(cstr_at(t, 100, 36), std::string(32, 'k'));
    EXPECT_EQ(le32(t, 136), 2);
    std::vector<uint8_t> pr = sent(3227);
    // The probe puts an integer in front, so its fields sit four bytes later than in the 212-byte
    // test record: address 0 to 4, port 32 to 36, password 100 to 104, protocol 136 to 140.
    ASSERT_EQ(pr.size(), 148u);
    EXPECT_EQ(le32(pr, 0), 0);
    EXPECT_EQ(cstr_at(pr, 4, 32), "10.0.0.8");
    EXPECT_EQ(le32(pr, 36), 80); // raised to 80
    EXPECT_EQ(cstr_at(pr, 104, 36), std::string(32, 'k'));
    EXPECT_EQ(le32(pr, 140), 2);
    daemon->clear();
    daemon->answer(3227, ints({0}));
    auto o = parse(body);
    json_object_object_add(o.get(), "managePort", json_object_new_int(8080));
    EXPECT_EQ(post_json("/2015", str(o.get())).body, "OK");
    // A port above 80 passes unchanged, so 80 is a lower bound and not a fixed value.
    EXPECT_EQ(le32(sent(3227), 36), 8080);

    daemon->clear();
    std::vector<std::string> bad = {"{", obj({{"ipAddr", q("")}, {"managePort", "80"}, {"camProtocol", "0"}}),
                                    obj({{"managePort", "80"}, {"camProtocol", "0"}}),
                                    obj({{"ipAddr", q("a")}, {"managePort", "-1"}, {"camProtocol", "0"}}),
                                    obj({{"ipAddr", q("a")}, {"managePort", "80"}, {"camProtocol", "8"}}),
                                    obj({{"ipAddr", q("a")}, {"managePort", "80"}})};
    for (const std::string &b : bad)
        EXPECT_EQ(post_json("/2014", b).raw, "") << b;
    EXPECT_EQ(post_json("/2015", bad[1]).raw, ""); // the same checks
    // Asking without a command code covers both 3202 and 3227, so neither the test nor the probe
    // reached the daemon with a refused body.
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(ChannelAnswers, recording_calendar_sends_year_month_and_channel_and_refuses_bad_times)
{
    Payload a(132);
    // Day d of the month stands at offset 4 * d, so 4, 8 and 12 are days 1 to 3 and 124 is day 31.
    // The values 5, -1 and 2 check that anything other than 0 becomes 1.
    a.i32(4, 5).i32(8, 0).i32(12, -1).i32(124, 2);
    daemon->answer(3493, a.b);
    CgiResponse res = post_json("/2013", "{\"time\":\"2026-02-14 08:30:00\",\"chnid\":63,\"streamType\":1}");
    std::string days = "[1,0,1";
    // Three days are written out, the loop adds 27 zeros for days 4 to 30, and the closing 1 is
    // day 31. The array has 31 elements even for February.
    for (int d = 4; d < 31; ++d)
        days += ",0";
    days += ",1]";
    EXPECT_EQ(res.body, days);
    std::vector<uint8_t> p = sent(3493);
    // The request is three integers (stream type, year, month) and a 68-byte channel mask, 80
    // bytes together. That leaves no place for the day or the clock time, although the body must
    // contain both.
    ASSERT_EQ(p.size(), 80u);
    EXPECT_EQ(le32(p, 0), 1);
    EXPECT_EQ(le32(p, 4), 2026);
    EXPECT_EQ(le32(p, 8), 2);
    EXPECT_EQ(cstr_at(p, 12, 68), std::string(63, '0') + "1");
    daemon->clear();
    daemon->answer(3493, a.b);
    post_json("/2013", "{\"time\":\"2026-12-01 00:00:00\",\"chnid\":0,\"streamType\":0}");
    EXPECT_EQ(le32(sent(3493), 0), 0);

    daemon->clear();
    // The first four bodies fail on the time: month 13, no clock, text after the seconds, and an
    // empty text. The others fail on the channel range, a missing key or the syntax.
    for (const char *bad : {"{\"time\":\"2026-13-01 00:00:00\",\"chnid\":0,\"streamType\":0}",
                            "{\"time\":\"2026-02-14\",\"chnid\":0,\"streamType\":0}",
                            "{\"time\":\"2026-02-14 08:30:00 junk\",\"chnid\":0,\"streamType\":0}",
                            "{\"time\":\"\",\"chnid\":0,\"streamType\":0}",
                            "{\"time\":\"2026-02-14 08:30:00\",\"chnid\":64,\"streamType\":0}",
                            "{\"time\":\"2026-02-14 08:30:00\",\"chnid\":-1,\"streamType\":0}",
                            "{\"time\":\"2026-02-14 08:30:00\",\"streamType\":0}",
                            "{\"time\":\"2026-02-14 08:30:00\",\"chnid\":1}", "{"})
        EXPECT_EQ(post_json("/2013", bad).raw, "") << bad;
    EXPECT_TRUE(daemon->messages(3493).empty());
    daemon->silence(3493);
    // The request is valid here and only the daemon fails to answer, which gives the JSON error. A
    // refused request gives no output, so the two failures stay distinguishable.
    EXPECT_EQ(post_json("/2013", "{\"time\":\"2026-02-14 08:30:00\",\"chnid\":1,\"streamType\":0}").body, kErrJson);
    daemon->answer(3493, std::vector<uint8_t>(131, 1));
    EXPECT_EQ(post_json("/2013", "{\"time\":\"2026-02-14 08:30:00\",\"chnid\":1,\"streamType\":0}").body, kErrJson);
}
