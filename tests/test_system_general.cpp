// The general page and its "/6081" request sequence, language sections of "/json", UPnP,
// automatic reboot, the update flags and the address filter.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "modules/system/system_records.h"
#include "tests/test_network.h"

namespace {

// Posts general settings and compares the stored records, the parameters and the order of daemon
// messages with what the request should cause. general() supplies a complete valid body, so a test
// varies just the volume or appends members, and codes() gives the message order once the daemon
// has settled.
class GeneralTest : public NetworkTest {
protected:
    std::vector<int32_t> codes()
    {
        // Needed before reading the list, because a message can be sent after the page has
        // answered, as the restart 1703 is.
        daemon->settle();
        std::vector<int32_t> out;
        for (const DaemonMessage &m : daemon->messages())
            out.push_back(m.code);
        return out;
    }
    // extra is pasted in ahead of the closing brace, so it has to begin with a comma.
    static std::string general(int volume, const std::string &extra = "")
    {
        return R"({"mainResolution":3,"audioOutputOn":1,"audioVolume":)" + std::to_string(volume) +
               R"(,"hdmiAudioOn":1,"subResolution":2,"wizardEnable":1,"hostname":"nvr-hall","deviceId":7,)"
               R"("displayMode":1,"subEnable":0,"hdmihotplug":0,"streamInfo":1,"audioStereo":1)" +
               extra + "}";
    }
};

TEST_F(GeneralTest, general_page_defaults_in_member_order)
{
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(get("/6080").body,
              R"({"displayMode":0,"hdmihotplug":1,"mainResolution":0,"hdmiAudioOn":0,"homologous":1,)"
              R"("curControl":0,"subEnable":0,"subResolution":0,"audioOutputOn":0,"audioVolume":0,)"
              R"("deviceId":255,"hostname":"","wizardEnable":0})");
}

TEST_F(GeneralTest, invalid_general_settings_write_nothing)
{
    const std::string base = general(50);
    // Each settings object breaks one rule while its other members stay valid, so a refusal can be
    // traced to that member. 55 lies within 0..100 but is not a multiple of ten, while 110 and -10
    // are multiples outside the range.
    struct {
        const char *what;
        std::string body;
    } cases[] = {
        {"volume 55", general(55)},
        {"volume 110", general(110)},
        {"volume -10", general(-10)},
        {"device id 257", R"({"mainResolution":3,"audioOutputOn":1,"audioVolume":10,"hdmiAudioOn":1,"subResolution":2,)"
                          R"("wizardEnable":1,"hostname":"h","deviceId":257,"displayMode":1,"subEnable":0})"},
        {"no host name", R"({"mainResolution":3,"audioOutputOn":1,"audioVolume":10,"hdmiAudioOn":1,"subResolution":2,)"
                         R"("wizardEnable":1,"deviceId":1,"displayMode":1,"subEnable":0})"},
        {"audio output 2", R"({"mainResolution":3,"audioOutputOn":2,"audioVolume":10,"hdmiAudioOn":1,"subResolution":2,)"
                           R"("wizardEnable":1,"hostname":"h","deviceId":1,"displayMode":1,"subEnable":0})"},
        {"not JSON", "{"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(post_json("/6081", c.body).body, "") << c.what;
        // Compared with a record of default values: one member saved ahead of the failed check
        // would already differ.
        EXPECT_EQ(stored<DisplayRecord>(read_display), bytes_of(DisplayRecord{})) << c.what;
    }
    // Covers the whole loop, as the list is not cleared between cases.
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(param("deviceid"), "255"); // the default stands
}

TEST_F(GeneralTest, general_settings_request_sequence)
{
    // Both ends of the volume range are accepted. These requests also store the resolutions 3 and
    // 2, which the next request repeats, and so leave it nothing to change there.
    for (int volume : {0, 100})
        EXPECT_EQ(post_json("/6081", general(volume)).body, "OK") << volume;
    daemon->clear();
    EXPECT_EQ(post_json("/6081", general(40)).body, "OK");
    // Resolutions unchanged since the last request: no 1001/1015.
    std::vector<int32_t> want = {1705, 1702, 1002, 3485};
    EXPECT_EQ(codes(), want);

    // Puts resolutions 1 and 1 back into the record, so the same body now changes both outputs and
    // 1001 is sent twice, once for each. The memset clears the members not set here, so the record
    // starts from known values.
    DisplayRecord disp;
    memset(&disp, 0, sizeof disp);
    disp.mainResolution = 1;
    disp.subResolution = 1;
    disp.subEnable = 1;
    seed(disp, write_display);
    daemon->clear();
    EXPECT_EQ(post_json("/6081", general(30)).body, "OK");
    // subEnable stays 1 in the record and 0 was asked, with the main output in control: 1023.
    want = {1023, 1705, 1702, 1001, 1001, 1015, 1002, 3485};
    EXPECT_EQ(codes(), want);
    EXPECT_EQ(daemon->messages(1023).at(0).payload, bytes_of(int32_t{0}));
    EXPECT_EQ(daemon->messages(1705).at(0).payload, bytes_of(int32_t{7}));
    EXPECT_EQ(sections(), std::vector<std::string>{"hostname"});
    std::vector<DaemonMessage> res = daemon->messages(1001);
    // Output number, then resolution: output 0 gets 3 and output 1 gets 2, as asked in
    // mainResolution and subResolution.
    EXPECT_EQ(res.at(0).payload, bytes_of(std::array<int32_t, 2>{0, 3}));
    EXPECT_EQ(res.at(1).payload, bytes_of(std::array<int32_t, 2>{1, 2}));
    EXPECT_TRUE(daemon->messages(1015).at(0).payload.empty());
    EXPECT_EQ(daemon->messages(1002).at(0).payload, bytes_of(std::array<int32_t, 3>{1, 1, 30}));
    EXPECT_EQ(log_entries(), (std::vector<std::vector<int64_t>>{{4, 204, 913}}));

    std::vector<uint8_t> rec = stored<DisplayRecord>(read_display);
    // Read by byte offset instead of by member, so that a change in the layout of the stored
    // record fails here. The values that occur once in the request show the mapping: 3 at offset 0
    // is the main resolution, 30 at 20 the volume and 2 at 32 the secondary resolution.
    struct {
        size_t off;
        int32_t value;
    } fields[] = {{0, 3}, {12, 1}, {16, 1}, {20, 30}, {24, 1}, {28, 1}, {32, 2}, {68, 0}};
    for (auto &f : fields)
        EXPECT_EQ(le32(rec, f.off), f.value) << "offset " << f.off;
    std::vector<uint8_t> net = stored<NetworkRecord>(read_network);
    EXPECT_EQ(cstr_at(net, 4, 132), "nvr-hall");
    for (auto kv : {std::pair<const char *, const char *>{"deviceid", "7"}, {"wizard_enable", "1"},
                    {"display_mode", "1"}, {"hdmihotplug", "0"}, {"stream_information", "1"}})
        EXPECT_EQ(param(kv.first), kv.second) << kv.first;
    EXPECT_EQ(get("/6080").body,
              R"({"displayMode":1,"hdmihotplug":0,"mainResolution":3,"hdmiAudioOn":1,"homologous":1,)"
              R"("curControl":0,"subEnable":1,"subResolution":2,"audioOutputOn":1,"audioVolume":30,)"
              R"("deviceId":7,"hostname":"nvr-hall","wizardEnable":1})");
}

TEST_F(GeneralTest, homologous_change_and_secondary_control)
{
    EXPECT_EQ(post_json("/6081", general(10, R"(,"isHomologousChanged":1,"homologous":0)")).body, "OK");
    std::vector<int32_t> got = codes();
    // back() on an empty list is undefined, so stop here if no message came.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 1703); // the restart comes last, after the answer
    // The fresh record has subEnable 0 and the request asks for 0, so there is nothing to switch.
    EXPECT_TRUE(daemon->messages(1023).empty());
    EXPECT_EQ(param("homologous"), "0");
    EXPECT_EQ(param("quick_screen"), "1");
    EXPECT_EQ(le32(stored<DisplayRecord>(read_display), 28), 1);

    DisplayRecord disp;
    memset(&disp, 0, sizeof disp);
    disp.curControl = 1;
    seed(disp, write_display);
    daemon->clear();
    // general() already writes subEnable 0, so the name stands twice in this body, with the added
    // 1 last. Without isHomologousChanged no restart follows.
    EXPECT_EQ(post_json("/6081", general(10, R"(,"subEnable":1)")).body, "SUB");
    EXPECT_TRUE(daemon->messages(1703).empty());
    EXPECT_TRUE(daemon->messages(1023).empty()); // the secondary output is in control
}

TEST_F(GeneralTest, language_sections)
{
    // A section lies between "{//name.json" and "}//name.json". A page with a sub page is looked
    // up as "page=sub", here "setup=net".
    root->write_file("/opt/app/www/webfile/json/en.json",
                     "{//live.json\n\"a\":\"Live\",\n\"b\":\"View\"\n}//live.json\n"
                     "{//setup=net.json\n\"c\":\"Network\"\n}//setup=net.json\n");
    // The markers are cut off and the braces stay. The answer has one newline more ahead of the
    // closing brace than the file.
    std::string section = "{\n\"a\":\"Live\",\n\"b\":\"View\"\n\n}";
    // The members may come in either order. A missing or empty page is an error, while a page not
    // found in the file gives an empty body. A lang holding a path or an encoded NUL is answered
    // like an unknown language.
    struct {
        std::string query, body;
    } cases[] = {
        {"lang=en&page=live", section},
        {"page=live&lang=en", section},
        {"lang=en&page=setup&sub=net", "{\n\"c\":\"Network\"\n\n}"},
        {"lang=en&page=none", ""},
        {"lang=en", "ERROR PAGE."},
        {"lang=en&page=", "ERROR PAGE."},
        {"lang=../webfile/json/en&page=live", "ERROR LANG."},
        {"lang=en.json%00&page=live", "ERROR LANG."},
        {"lang=fr&page=live", "ERROR LANG."},
        {"page=live", "ERROR LANG."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get("/json", c.query).body, c.body) << c.query;
    // Public: the login page reads it before anyone is logged in.
    cookie.clear();
    CgiResponse r = get("/json", "lang=en&page=live");
    EXPECT_EQ(r.body, section);
    EXPECT_TRUE(r.has_header("Content-type: application/json"));
}

TEST_F(GeneralTest, upnp_reboot_flags_and_address_filter)
{
    UpnpRecord upnp;
    memset(&upnp, 0, sizeof upnp);
    upnp.type = 1;
    // A mark in bytes that the page does not show: it must still be there after the save, which
    // proves that the stored record is updated and not built anew. The two status values serve the
    // same end, as the request does not carry them.
    upnp.reserved[5] = 0x33;
    upnp.httpStatus = 2;
    upnp.rtspStatus = 3;
    seed(upnp, write_upnp);
    PortRecord port;
    memset(&port, 0, sizeof port);
    port.httpPort = 80;
    port.rtspPort = 554;
    seed(port, write_port);
    EXPECT_EQ(get("/1030").body, R"({"enable":0,"type":1,"external_http_port":0,"http_status":2,)"
                                 R"("external_rtsp_port":0,"rtsp_status":3,"http_port":80,"rtsp_port":554})");
    EXPECT_EQ(post_json("/1031", R"({"enable":1,"type":0,"external_http_port":8080,"external_rtsp_port":10554})").body,
              "OK");
    ASSERT_TRUE(daemon->wait_for(3720));
    std::vector<uint8_t> p = daemon->messages(3720).at(0).payload;
    // Two int32 values, 128 reserved bytes and four more int32 values: 8 + 128 + 16. The external
    // HTTP port therefore starts at 136.
    ASSERT_EQ(p.size(), 152u);
    EXPECT_EQ(le32(p, 0), 1);
    EXPECT_EQ(le32(p, 4), 0);
    EXPECT_EQ(p[8 + 5], 0x33);
    EXPECT_EQ(le32(p, 136), 8080);
    EXPECT_EQ(le32(p, 140), 2);
    EXPECT_EQ(le32(p, 144), 10554);
    EXPECT_EQ(le32(p, 148), 3);

    EXPECT_EQ(get("/1032").body, R"({"enable":0,"wday":0,"hour":0,"minutes":0,"seconds":0})");
    EXPECT_EQ(post_json("/1033", R"({"enable":1,"wday":3,"hour":4,"minutes":5,"seconds":6})").body, "OK");
    ASSERT_TRUE(daemon->wait_for(1718));
    EXPECT_EQ(get("/1032").body, R"({"enable":1,"wday":3,"hour":4,"minutes":5,"seconds":6})");

    // Both flags are raised first, so that the zeros read below can only come from the two
    // requests.
    set_param("zufs_dbup", "1");
    set_param("permission_update", "1");
    EXPECT_EQ(get("/1023").body, "OK");
    EXPECT_EQ(get("/1024").body, "OK");
    EXPECT_EQ(param("zufs_dbup"), "0");
    EXPECT_EQ(param("permission_update"), "0");

    EXPECT_EQ(get("/6300").body, R"({"filterEnable":0,"filterType":1,"filterList":[]})");
    std::string list;
    for (int i = 0; i < 105; ++i)
        list += (i ? "," : "") + std::string(R"({"address_type":1,"address":"10.0.0.)") + std::to_string(i) + "\"}";
    // Longer than the address field: 31 of the 40 digits come back.
    std::string long_addr(40, '9');
    EXPECT_EQ(post_json("/6301", R"({"filterEnable":1,"filterType":0,"filterList":[7,{"address_type":0,"address":")" +
                                     long_addr + "\"}," + list + "]}")
                  .body,
              "OK");
    ASSERT_TRUE(daemon->wait_for(1722));
    std::string got = get("/6300").body;
    EXPECT_EQ(got.rfind(R"({"filterEnable":1,"filterType":0,"filterList":[{"address_type":0,"address":")" +
                            std::string(31, '9') + R"("},{"address_type":1,"address":"10.0.0.0"})",
                        0),
              0u)
        << got;
    // 100 entries at most: the non-object element skipped, the last five dropped.
    EXPECT_NE(got.find("10.0.0.98\"}]}"), std::string::npos) << got;
    EXPECT_EQ(got.find("10.0.0.99\""), std::string::npos);
}

} // namespace
