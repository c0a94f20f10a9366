// Live view through the CGI: live stream requests and their answers with the log entry after the
// wait, stream addresses with the cameras' credentials, picture settings with the log detail,
// transcoding, busy state, the live-view log commands and channel rights.
#include <gtest/gtest.h>

#include "tests/playback_test.h"

namespace {

// Builds the daemon's answer to a live request. Zeroing first leaves no stray bytes in the record
// or behind the two texts, so the same arguments give the same payload. The channel goes into both
// texts, which lets a test see that the answer belongs to the channel it asked for.
LiveStreamInfo live_info(int32_t chn, int32_t status)
{
    LiveStreamInfo l = zeroed<LiveStreamInfo>();
    l.channel = chn;
    l.port = 554;
    l.direct = 1;
    l.status = status;
    snprintf(l.rtspAddr, sizeof l.rtspAddr, "rtsp://10.0.0.5:554/ch%d", chn);
    snprintf(l.resPath, sizeof l.resPath, "/ch%d/main", chn);
    return l;
}

const std::string kLive = "{\"id\":5,\"streamType\":1,\"streamFrom\":0}";

TEST_F(PlaybackTest, live_stream_answer_and_its_log_entry)
{
    daemon->answer(kReqLive, bytes_of(live_info(5, 0)));
    CgiResponse r = post("/4010", kLive);
    EXPECT_EQ(r.body, "{\"status\":\"OK\",\"port\":554,\"direct\":1,\"rtspAddr\":\"rtsp://10.0.0.5:554/ch5\",\"resPath\":\"/ch5/main\"}");
    std::vector<uint8_t> p = daemon->messages(kReqLive).at(0).payload;
    // Three 32-bit words: the id, the stream type and a third word that is 0 here.
    ASSERT_EQ(p.size(), 12u);
    expect_fields(p, {{0, 5}, {4, 1}, {8, 0}});
    // The log entry goes out from the handler after its wait, on a link of its own.
    ASSERT_TRUE(daemon->wait_for(3485));
    // The log entry counts channels from one, so id 5 is logged as 6 at offset 40. Offset 8 holds
    // the sub type, 208 for a live start.
    expect_fields(daemon->messages(3485).at(0).payload, {{0, 4}, {8, 208}, {32, 900}, {40, 6}});
    EXPECT_EQ(codes(), std::vector<int32_t>{kReqLive});

    // Three ways a live start can fail: the daemon reports status -1, its payload is 100 zero
    // bytes, or it does not answer. Only the first gives a status answer. The zero bytes carry no
    // failing status, so that refusal has to come from the payload's form.
    struct Case {
        DaemonReply reply;
        std::string body;
    } failures[] = {
        {reply_as(kAnsLive, bytes_of(live_info(5, -1))), "{\"status\":\"ERROR\"}"},
        {reply_as(kAnsLive, std::vector<uint8_t>(100, 0)), kJsonError},
        {no_answer(), kJsonError},
    };
    for (const Case &c : failures) {
        // Drops the log entry of the successful start and of the case before, so the emptiness
        // check below speaks for this case alone.
        daemon->clear();
        daemon->on(kReqLive, c.reply);
        EXPECT_EQ(post("/4010", kLive).body, c.body);
        // The log entry of a success goes out after the wait, so looking for it at once could miss
        // a late one. Settling first gives the check its meaning.
        daemon->settle();
        EXPECT_TRUE(daemon->messages(3485).empty());
    }
}

TEST_F(PlaybackTest, live_requests_check_channel_type_and_source)
{
    // Ids outside 0 to 63, a stream type or source of 2, a missing member and a body that is not
    // an object are all refused by the start and the stop command alike. The refusal is an empty
    // raw response, not an error body.
    for (const char *body : {"{\"id\":64,\"streamType\":0,\"streamFrom\":0}", "{\"id\":-1,\"streamType\":0,\"streamFrom\":0}",
                             "{\"id\":1,\"streamType\":2,\"streamFrom\":0}", "{\"id\":1,\"streamType\":0,\"streamFrom\":2}",
                             "{\"id\":1,\"streamType\":0}", "{\"streamType\":0,\"streamFrom\":0}", "[]"}) {
        EXPECT_EQ(post("/4010", body).raw, "") << body;
        EXPECT_EQ(post("/4011", body).raw, "") << body;
    }
    // Checked once after the loop: none of the refused bodies may have caused a message to the
    // daemon.
    EXPECT_TRUE(daemon->messages().empty());

    EXPECT_EQ(post("/4011", "{\"id\":7,\"streamType\":1,\"streamFrom\":1}").body, "OK");
    // The OK answer does not show that the daemon has the request yet. The wait comes first
    // because at(0) throws on an empty list.
    ASSERT_TRUE(daemon->wait_for(kReqStopLive));
    std::vector<uint8_t> p = daemon->messages(kReqStopLive).at(0).payload;
    ASSERT_EQ(p.size(), 12u);
    // The third word is 0 although the request said streamFrom 1, so it is not a copy of that
    // member.
    expect_fields(p, {{0, 7}, {4, 1}, {8, 0}});
    EXPECT_EQ(query("/4012", "").body, "OK");
    ASSERT_TRUE(daemon->wait_for(kReqStopAllLive));
    EXPECT_TRUE(daemon->messages(kReqStopAllLive).at(0).payload.empty());
}

// Fills one camera's record with values that differ in each field: the main stream gets ports 101
// to 105 and the sub stream 201 to 205, and the tag marks the texts. A swapped field or a mixed-up
// camera then shows in the answer.
StreamAddresses addresses(const char *tag)
{
    StreamAddresses a = zeroed<StreamAddresses>();
    snprintf(a.mainUrl, sizeof a.mainUrl, "rtsp://%s/main", tag);
    snprintf(a.subUrl, sizeof a.subUrl, "rtsp://%s/sub", tag);
    int32_t base = 100;
    for (StreamEndpoint *e : {&a.main, &a.sub}) {
        e->port = base + 1;
        e->externalPort = base + 2;
        e->ddnsPort = base + 3;
        e->externalHttpPort = base + 4;
        e->ddnsHttpPort = base + 5;
        snprintf(e->user, sizeof e->user, "%s-user", tag);
        snprintf(e->password, sizeof e->password, "%s-secret", tag);
        snprintf(e->resPath, sizeof e->resPath, "/%s/%d", tag, base);
        base += 100;
    }
    return a;
}

TEST_F(PlaybackTest, stream_addresses_carry_each_cameras_endpoints_in_order)
{
    StreamAddresses a = addresses("cam1");
    // Texts that fill their field are read within it.
    memset(a.sub.password, 'p', sizeof a.sub.password);
    daemon->answer(kReqStreamAddresses, records_of(std::vector<StreamAddresses>{a, addresses("cam2")}));
    CgiResponse r = query("/4018", "");
    std::string first =
        "{\"ipc\":{\"main\":\"rtsp://cam1/main\",\"sub\":\"rtsp://cam1/sub\"},\"nvr\":{"
        "\"mainUsername\":\"cam1-user\",\"mainPassword\":\"cam1-secret\",\"mainPort\":101,\"mainExternalPort\":102,"
        "\"mainDDNSPort\":103,\"mainResPath\":\"/cam1/100\",\"mainExternalHttpPort\":104,\"mainDDNSHttpPort\":105,"
        "\"subUsername\":\"cam1-user\",\"subPassword\":\"" + std::string(32, 'p') + "\",\"subPort\":201,"
        "\"subExternalPort\":202,\"subDDNSPort\":203,\"subResPath\":\"/cam1/200\",\"subExternalHttpPort\":204,"
        "\"subDDNSHttpPort\":205}}";
    // The opening text before the first camera is 13 characters long, so the compared prefix is
    // those 13 plus the first camera's object. This also proves that cam1 comes first.
    EXPECT_EQ(r.body.substr(0, 13 + first.size()), "{\"rtspaddr\":[" + first) << r.body;
    EXPECT_NE(r.body.find("\"mainPassword\":\"cam2-secret\""), std::string::npos);
    EXPECT_EQ(r.body.substr(r.body.size() - 3), "}]}");
    EXPECT_TRUE(daemon->messages(kReqStreamAddresses).at(0).payload.empty());
    // The credentials reach the player only: no file of the device holds them.
    for (const std::string &f : root->files_under("/"))
        EXPECT_EQ(root->read_file("/" + f).find("cam1-secret"), std::string::npos) << f;

    // An empty payload gives the JSON error, not an empty camera list.
    daemon->answer(kReqStreamAddresses, {});
    EXPECT_EQ(query("/4018", "").body, kJsonError);
}

TEST_F(PlaybackTest, ports_busy_state_and_transcoding_answers)
{
    // Channel 3, session 9, state 2. The same record answers both transcoding commands, and only
    // the start command adds a status member to it.
    TranscodeState ts = {3, 9, 2};
    daemon->answer(kReqExternPorts, records_of(std::vector<int32_t>{8554, 9554}));
    daemon->on(kReqBusyState, reply_as(kAnsBusyState, i32_bytes(1)));
    daemon->answer(kReqTranscode, bytes_of(ts));
    daemon->answer(kReqTranscodeState, bytes_of(ts));
    // Bodies that do not parse get the JSON error here, unlike the live commands, which answer
    // out-of-range values with nothing at all.
    struct Case {
        std::string path;
        std::string body;
        std::string answer;
    } cases[] = {
        {"/4021", "", "{\"upnp_extern_port\":8554,\"ddns_extern_port\":9554}"},
        {"/3004", "", "{\"status\":\"BUSY\"}"},
        {"/4025", "{\"ch\":3,\"sid\":9,\"trancodingmode\":1,\"framesize\":2,\"bitrate\":512,\"framerate\":15}",
         "{\"ch\":3,\"sid\":9,\"state\":2,\"status\":\"OK\"}"},
        {"/4026", "{\"ch\":3,\"sid\":9}", "{\"ch\":3,\"sid\":9,\"state\":2}"},
        {"/4025", "not json", kJsonError},
        {"/4026", "{", kJsonError},
    };
    for (const Case &c : cases)
        EXPECT_EQ(post(c.path, c.body).body, c.answer) << c.path << " " << c.body;
    expect_fields(daemon->messages(kReqTranscode).at(0).payload, {{0, 3}, {4, 9}, {8, 1}, {12, 2}, {16, 512}, {20, 15}});
    std::vector<uint8_t> st = daemon->messages(kReqTranscodeState).at(0).payload;
    ASSERT_EQ(st.size(), 8u);
    expect_fields(st, {{0, 3}, {4, 9}});
    // Two posts went to /4025, but the one that did not parse must not reach the daemon.
    EXPECT_EQ(daemon->messages(kReqTranscode).size(), 1u);

    // The daemon's word decides the answer: 1 gave BUSY above, 0 gives OK, and silence gives the
    // JSON error.
    daemon->on(kReqBusyState, reply_as(kAnsBusyState, i32_bytes(0)));
    EXPECT_EQ(query("/3004", "").body, "{\"status\":\"OK\"}");
    for (int32_t code : {kReqBusyState, kReqExternPorts, kReqTranscode})
        daemon->silence(code);
    EXPECT_EQ(query("/3004", "").body, kJsonError);
    EXPECT_EQ(query("/4021", "").body, kJsonError);
    EXPECT_EQ(post("/4025", "{\"ch\":1}").body, kJsonError);
}

TEST_F(PlaybackTest, picture_settings_query_set_and_reset)
{
    // The five picture values all differ, so an exchanged pair would show in the answer.
    PictureInfo pic = {0, 10, 20, 30, 40, 50, 1, 0};
    daemon->answer(kReqPictureQuery, bytes_of(pic));
    EXPECT_EQ(post("/3000", "{\"chnid\":4}").body,
              "{\"status\":\"OK\",\"brightness\":10,\"contrast\":20,\"saturation\":30,\"Sharpness\":40,"
              "\"NoiseReduction\":50,\"i2ddnr\":1}");
    EXPECT_EQ(daemon->messages(kReqPictureQuery).at(0).payload, i32_bytes(4));
    pic.status = -1;
    daemon->answer(kReqPictureQuery, bytes_of(pic));
    EXPECT_EQ(post("/3000", "{\"chnid\":4}").body, "{\"status\":\"ERROR\"}");
    daemon->silence(kReqPictureQuery);
    EXPECT_EQ(post("/3000", "{\"chnid\":4}").body, kJsonError);

    daemon->clear();
    EXPECT_EQ(post("/3001", "{\"id\":2,\"brightness\":128,\"contrast\":255,\"saturation\":0,\"Sharpness\":2,"
                            "\"NoiseReduction\":1,\"i2ddnr\":1}").body, "OK");
    ASSERT_TRUE(daemon->wait_for(kReqPicture));
    std::vector<uint8_t> p = daemon->messages(kReqPicture).at(0).payload;
    // Seven 32-bit words: the channel, the five picture values and i2ddnr, in the order of the
    // JSON members.
    ASSERT_EQ(p.size(), 28u);
    expect_fields(p, {{0, 2}, {4, 128}, {8, 255}, {12, 0}, {16, 2}, {20, 1}, {24, 1}});
    ASSERT_TRUE(daemon->wait_for(3485));
    // The percentages are taken of 255: 128 gives 50.2 and so 50, 2 gives 0.78 and so 1, 1 gives
    // 0.39 and so 0. The 24 at offset 156 matches the size of the detail that follows, six 32-bit
    // words from offset 160.
    std::vector<uint8_t> log = daemon->messages(3485).at(0).payload;
    // Detail kind 107 and the five values as whole percentages, rounded half up.
    expect_fields(log, {{8, 217}, {32, 900}, {40, 3}, {156, 24}, {160, 107}, {164, 50}, {168, 100}, {172, 0}, {176, 1},
                        {180, 0}});

    daemon->clear();
    // The reset takes the bare channel number as its query and sends the same request as the set
    // command, with 128 for each of the five values and i2ddnr 0.
    EXPECT_EQ(query("/3002", "9").body,
              "{\"ChannelId\":9,\"Brightness\":128,\"Contrast\":128,\"Saturation\":128,\"Sharpness\":128,\"NoiseReduction\":128}");
    ASSERT_TRUE(daemon->wait_for(kReqPicture));
    expect_fields(daemon->messages(kReqPicture).at(0).payload, {{0, 9}, {4, 128}, {8, 128}, {12, 128}, {16, 128}, {20, 128}, {24, 0}});

    daemon->clear();
    // Values run from 0 to 255, and brightness, contrast and saturation must be present. The last
    // body fails only because saturation is missing.
    for (const char *body : {"{\"id\":2,\"brightness\":256,\"contrast\":1,\"saturation\":1}",
                             "{\"id\":2,\"brightness\":-1,\"contrast\":1,\"saturation\":1}",
                             "{\"id\":64,\"brightness\":1,\"contrast\":1,\"saturation\":1}",
                             "{\"id\":2,\"brightness\":1,\"contrast\":1}"})
        EXPECT_EQ(post("/3001", body).raw, "") << body;
    EXPECT_EQ(post("/3000", "{\"chnid\":64}").raw, "");
    // The query must be a plain decimal number in range: an empty text, trailing letters and
    // leading zeros are refused too.
    for (const char *q : {"64", "-1", "", "1x", "007"})
        EXPECT_EQ(query("/3002", q).raw, "") << q;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PlaybackTest, live_view_log_and_check_commands)
{
    struct Case {
        const char *path;
        int32_t sub_type; // 0: no log entry
    } cases[] = {{"/4014", 205}, {"/4017", 218}, {"/4024", 208}, {"/4015", 0}, {"/4016", 0}};
    for (const Case &c : cases) {
        daemon->clear();
        EXPECT_EQ(query(c.path, "12").body, "OK") << c.path;
        // Needed for both kinds of case: it gives a log entry time to arrive, and it makes the
        // zero count for /4015 and /4016 mean something.
        daemon->settle();
        std::vector<DaemonMessage> logs = daemon->messages(3485);
        ASSERT_EQ(logs.size(), c.sub_type ? 1u : 0u) << c.path;
        if (c.sub_type)
            expect_fields(logs[0].payload, {{0, 4}, {8, c.sub_type}, {32, 900}, {40, 13}}, c.path);
        EXPECT_EQ(query(c.path, "64").raw, "") << c.path;
        EXPECT_EQ(query(c.path, "x").raw, "") << c.path;
    }
}

TEST_F(PlaybackTest, channels_outside_the_accounts_live_view_text_are_forbidden)
{
    // One character per channel, 64 in all: channels 0, 1 and 3 are allowed and channel 2 is not.
    // The cases below therefore all use channel 2, and the counterchecks at the end use 3 and 1.
    std::string who = limited_user("1101" + std::string(60, '0'));
    struct Case {
        const char *path;
        std::string body; // POST body, or the query when it does not start with '{'
    } cases[] = {
        {"/4010", "{\"id\":2,\"streamType\":0,\"streamFrom\":0}"},
        {"/4011", "{\"id\":2,\"streamType\":0,\"streamFrom\":0}"},
        {"/3000", "{\"chnid\":2}"},
        {"/3001", "{\"id\":2,\"brightness\":1,\"contrast\":1,\"saturation\":1}"},
        {"/4025", "{\"ch\":2,\"sid\":1}"},
        {"/4026", "{\"ch\":2,\"sid\":1}"},
        {"/3002", "2"}, {"/4014", "2"}, {"/4015", "2"}, {"/4016", "2"}, {"/4017", "2"}, {"/4024", "2"},
    };
    for (const Case &c : cases) {
        // Every JSON body here starts with a brace, so the first character picks POST or query.
        CgiResponse r = c.body[0] == '{' ? post(c.path, c.body, who) : query(c.path, c.body, who);
        EXPECT_TRUE(is_403(r)) << c.path << "\n" << r.raw;
    }
    daemon->settle();
    // A forbidden command must stop before the daemon: neither a request nor a log entry may go
    // out.
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_EQ(query("/4015", "3", who).body, "OK");
    EXPECT_EQ(query("/4015", "64", who).raw, ""); // out of range: the command's own silence
    // Shows that the account is limited by channel and not shut out of the command: channel 1 gets
    // its live stream.
    daemon->answer(kReqLive, bytes_of(live_info(1, 0)));
    EXPECT_EQ(member_text(post("/4010", "{\"id\":1,\"streamType\":0,\"streamFrom\":0}", who).body, "status"), "OK");
}

} // namespace

namespace {

// The simulated daemon answers the whole module: a search finds the day's recording, a start
// opens a session on it, and live view, picture settings and transcoding round-trip.
TEST_F(PlaybackTest, simulated_daemon_serves_search_start_and_live_view)
{
    // The fixture's daemon is destroyed first, so the answers below come from the simulated one.
    // From here on the daemon pointer is null and must not be used in this test.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    CgiResponse found = post("/4000", "{\"channelId\":2,\"sid\":-1,\"streamType\":0,\"time\":\"2024-01-02 00:00:00\","
                                      "\"endTime\":\"2024-01-02 23:59:59\"}");
    EXPECT_EQ(member_text(found.body, "status"), "OK") << found.body;
    EXPECT_EQ(member_text(found.body, "camId"), "2");
    std::string sid = member_text(found.body, "sid");
    // The session id is pasted into the JSON bodies below as a number. An empty one would make
    // them malformed and hide the real failure, so the test stops here.
    ASSERT_FALSE(sid.empty());
    // The play time lies inside the requested hour and comes back unchanged as realPlayTime. The
    // session keeps the id that the search handed out.
    CgiResponse started = post("/4001", "{\"channelId\":2,\"sid\":" + sid + ",\"startTime\":\"2024-01-02 08:00:00\","
                                        "\"endTime\":\"2024-01-02 09:00:00\",\"playTime\":\"2024-01-02 08:30:00\"}");
    EXPECT_EQ(member_text(started.body, "sessionId"), sid) << started.body;
    EXPECT_EQ(member_text(started.body, "sourcePath"), "/playback/" + sid);
    EXPECT_EQ(member_text(started.body, "realPlayTime"), "2024-01-02 08:30:00");
    EXPECT_EQ(post("/4003", "{\"num\":1,\"sid\":[" + sid + "],\"close\":1}").body, "OK");

    // Stream type 1 leads to the sub stream's path.
    EXPECT_EQ(member_text(post("/4010", "{\"id\":2,\"streamType\":1,\"streamFrom\":0}").body, "resPath"), "/ch2/sub");
    // Sharpness, NoiseReduction and i2ddnr are left out, and the command still answers OK: only
    // the first three values are required.
    EXPECT_EQ(post("/3001", "{\"id\":2,\"brightness\":90,\"contrast\":80,\"saturation\":70}").body, "OK");
    EXPECT_EQ(member_text(post("/3000", "{\"chnid\":2}").body, "status"), "OK");
    EXPECT_EQ(post("/4025", "{\"ch\":2,\"sid\":1}").body, "{\"ch\":2,\"sid\":1,\"state\":1,\"status\":\"OK\"}");
    EXPECT_EQ(post("/4026", "{\"ch\":2,\"sid\":1}").body, "{\"ch\":2,\"sid\":1,\"state\":1}");
    EXPECT_EQ(query("/3004", "").body, "{\"status\":\"OK\"}");
}

} // namespace
