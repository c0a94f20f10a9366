// Playback control through the CGI: search requests and answers, the two-phase starts, the
// steering commands' session lists, jumps and play times, and the channel rights of each.
#include <gtest/gtest.h>

#include "platform/zusocket.h"
#include "tests/playback_test.h"

namespace {

// Runs CGI commands against a scripted daemon and checks both ends: the text the caller gets back
// and the exact bytes the daemon received. A test first registers the daemon's reply for a request
// code, then calls `post` or `query`, then reads the recorded messages. Those recordings add up
// over a test, so loops and later steps clear them before relying on `at(0)` or on an empty list.
// Two kinds of failure are kept apart: an empty `raw` means that nothing was written, not even
// headers, while `kJsonError` is an answer with a body. Payload checks use byte offsets, so moving
// a field in a request record breaks them.
PlaybackSection section(int32_t chn, int32_t sid, const char *start, const char *end, int32_t type, int32_t lock)
{
    // The record is sent as raw bytes, so it starts zeroed: whatever the lines below leave alone,
    // such as the bytes behind a short text, has a known value.
    PlaybackSection s = zeroed<PlaybackSection>();
    s.channel = chn;
    s.sid = sid;
    s.recordType = type;
    s.lock = lock;
    // A full time such as "2024-01-02 01:00:00" has 19 characters and with its terminator exactly
    // fills the 20-byte field; `snprintf` would cut anything longer instead of running into the
    // next field.
    snprintf(s.startTime, sizeof s.startTime, "%s", start);
    snprintf(s.endTime, sizeof s.endTime, "%s", end);
    return s;
}

const std::string kSearch =
    "{\"channelId\":3,\"sid\":-1,\"streamType\":1,\"time\":\"2024-01-02 00:00:00\",\"endTime\":\"2024-01-02 23:59:59\"}";

TEST_F(PlaybackTest, search_sends_the_channel_mask_and_answers_sections_in_order)
{
    // The two records differ in every field, so a mixed-up pair would show in the answer. The
    // reply has to be in place before `post`, because the daemon is asked while `post` runs.
    daemon->answer(kReqSearch, records_of(std::vector<PlaybackSection>{
                                   section(3, 11, "2024-01-02 01:00:00", "2024-01-02 02:00:00", 1, 0),
                                   section(4, 12, "2024-01-02 03:00:00", "2024-01-02 04:00:00", 2, 1)}));
    CgiResponse r = post("/4000", kSearch);
    EXPECT_TRUE(r.has_header("Content-type: application/json"));
    // The whole body is compared, which also pins the member order. The top-level "sid" is 11,
    // taken from the first record, although the second carries 12.
    EXPECT_EQ(r.body, "{\"status\":\"OK\",\"camId\":4,\"sectionNum\":2,\"sid\":11,\"section\":["
                      "{\"startTime\":\"2024-01-02 01:00:00\",\"endTime\":\"2024-01-02 02:00:00\",\"recordType\":1,\"lock\":0},"
                      "{\"startTime\":\"2024-01-02 03:00:00\",\"endTime\":\"2024-01-02 04:00:00\",\"recordType\":2,\"lock\":1}]}");
    // "sid" -1 closes nothing.
    EXPECT_EQ(codes(), std::vector<int32_t>{kReqSearch});
    // `at(0)` throws when no such message was recorded, so a missing request fails the test
    // instead of reading outside the vector.
    std::vector<uint8_t> p = daemon->messages(kReqSearch).at(0).payload;
    // The size must hold before the offsets below are read. The parts add up to 216 bytes: 148 up
    // to the end of the second text and 68 zero bytes behind it.
    ASSERT_EQ(p.size(), sizeof(PlaybackSearch));
    // Default channel count 32: '0' below it, '1' for the channel, NUL from 32 on.
    std::string mask(reinterpret_cast<const char *>(p.data()), 64);
    std::string want(32, '0');
    want[3] = '1';
    // The count-and-character form is needed because a string built from a plain literal would
    // stop at the first NUL. 32 digits and 32 NULs make up the 64 bytes of the mask.
    want += std::string(32, '\0');
    EXPECT_EQ(mask, want);
    // Each pair is a byte offset and the 32-bit value expected there, starting right behind the
    // 64-byte mask. Offset 72 follows "streamType": 1 here, 0 in the next test, which sends 0.
    expect_fields(p, {{64, 0}, {68, 1}, {72, 1}, {76, -1}, {80, -1}});
    EXPECT_EQ(cstr_at(p, 84, 32), "2024-01-02 00:00:00");
    EXPECT_EQ(cstr_at(p, 116, 32), "2024-01-02 23:59:59");
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 148, p.end()), std::vector<uint8_t>(68, 0));
}

// An "sid" other than -1 names an earlier search. Its search and its session are both closed
// before the new request goes out, and the order of the three codes is part of the check.
TEST_F(PlaybackTest, search_with_an_id_closes_that_search_first)
{
    // The setting decides how many digits the mask gets, so it must be stored before the request
    // runs.
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "8"}), 0);
    // An empty payload is a valid answer with zero sections and gives "NO MATCHES". It is not the
    // same as a daemon that stays silent, which ends in `kJsonError`.
    daemon->answer(kReqSearch, {});
    CgiResponse r = post("/4000", "{\"channelId\":0,\"sid\":5,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}");
    EXPECT_EQ(r.body, "{\"status\":\"NO MATCHES\"}");
    EXPECT_EQ(codes(), (std::vector<int32_t>{kReqCloseSearch, kReqCloseSession, kReqSearch}));
    std::vector<uint8_t> list = daemon->messages(kReqCloseSearch).at(0).payload;
    ASSERT_EQ(list.size(), 1040u);
    // The closed search travels as a session list: ids from offset 0 in steps of 4, the number of
    // ids at 1032. Here that is the single id 5, a zero entry behind it and a count of 1.
    expect_fields(list, {{0, 5}, {4, 0}, {1032, 1}});
    EXPECT_EQ(daemon->messages(kReqCloseSession).at(0).payload, i32_bytes(5));
    std::vector<uint8_t> p = daemon->messages(kReqSearch).at(0).payload;
    // With 8 cameras the mask is eight digits, channel 0 set, and the ninth byte is already NUL.
    // The explicit length 9 keeps that NUL in the expected string.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.data()), 9), std::string("10000000\0", 9));
    EXPECT_EQ(le32(p, 72), 0);
}

TEST_F(PlaybackTest, search_refuses_bad_requests_silently_and_reports_no_answer)
{
    // The bodies cover a channel just past either end of 0..63, a missing "sid", a missing
    // "endTime" and text that is not JSON.
    for (const std::string &body : {
             std::string("{\"channelId\":64,\"sid\":-1,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}"),
             std::string("{\"channelId\":-1,\"sid\":-1,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}"),
             std::string("{\"channelId\":1,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}"),
             std::string("{\"channelId\":1,\"sid\":-1,\"streamType\":0,\"time\":\"a\"}"),
             std::string("not json"),
         }) {
        CgiResponse r = post("/4000", body);
        EXPECT_EQ(r.raw, "") << body;
    }
    EXPECT_TRUE(daemon->messages().empty());
    // A well-formed search without a scripted reply does get an error body, so silence is reserved
    // for requests that fail their check. This must follow the check for no messages, because it
    // sends one.
    EXPECT_EQ(post("/4000", kSearch).body, kJsonError);
}

TEST_F(PlaybackTest, search_page_payload_and_answer)
{
    // The payload is one bare record with no count set anywhere, so "sectionNum" 1 comes from the
    // payload's size. The request names no channel either; "camId" 7 is the record's own.
    daemon->answer(kReqSearchPage, bytes_of(section(7, 9, "s", "e", 0, 0)));
    CgiResponse r = post("/4023", "{\"sid\":9,\"page\":2}");
    EXPECT_EQ(r.body, "{\"status\":\"OK\",\"camId\":7,\"sectionNum\":1,\"sid\":9,\"section\":["
                      "{\"startTime\":\"s\",\"endTime\":\"e\",\"recordType\":0,\"lock\":0}]}");
    std::vector<uint8_t> p = daemon->messages(kReqSearchPage).at(0).payload;
    ASSERT_EQ(p.size(), 20u);
    expect_fields(p, {{0, 9}, {4, 2}, {8, 0}, {12, 0}, {16, 0}});
}

TEST_F(PlaybackTest, search_answer_texts_are_read_within_their_fields)
{
    PlaybackSection s = section(1, 2, "", "", 0, 0);
    memset(s.startTime, 'x', sizeof s.startTime); // no terminator: the end time follows
    daemon->answer(kReqSearchPage, bytes_of(s));
    CgiResponse r = post("/4023", "{\"sid\":2,\"page\":0}");
    // Five members, as in a normal answer: status, camId, sectionNum, sid and section. The
    // unterminated text must not upset the JSON around it.
    EXPECT_EQ(member_names(r.body).size(), 5u) << r.body;
    EXPECT_NE(r.body.find("\"startTime\":\"" + std::string(20, 'x') + "\""), std::string::npos) << r.body;
}

// The three times differ, so that swapping two of them would show at payload offsets 16, 48 and
// 80.
const std::string kStart = "{\"channelId\":5,\"sid\":21,\"startTime\":\"2024-01-02 00:00:00\","
                           "\"endTime\":\"2024-01-02 10:00:00\",\"playTime\":\"2024-01-02 08:00:00\"}";

// All five ports are different, so each port member of the start answer can be traced to its own
// field. The id 77 also differs from the search ids used in the tests (21 and 88), which shows
// which of them ends up where.
PlaybackSessionInfo session_info()
{
    PlaybackSessionInfo s = zeroed<PlaybackSessionInfo>();
    s.sid = 77;
    s.port = 554;
    s.externalPort = 1554;
    s.externalHttpPort = 8080;
    s.ddnsPort = 2554;
    s.ddnsHttpPort = 9080;
    snprintf(s.sourcePath, sizeof s.sourcePath, "/playback/77");
    return s;
}

// A start sends `kReqStart` and, unless that is refused or unanswered, `kReqOpenSession`. The rows
// combine the outcomes of both phases; the second one is scripted even where it must not be
// reached, so an unwanted open would succeed and be noticed.
TEST_F(PlaybackTest, two_phase_start_matrix)
{
    // "realPlayTime" repeats the "playTime" of the request here, since the session record sets no
    // time. The start by masks takes it from the daemon's answer instead.
    const std::string ok_json = "{\"sessionId\":77,\"sourcePath\":\"/playback/77\",\"port\":554,\"status\":\"OK\","
                                "\"realPlayTime\":\"2024-01-02 08:00:00\",\"external_port\":1554,"
                                "\"external_http_port\":8080,\"ddns_port\":2554,\"ddns_http_port\":9080}";
    // What the daemon does in a phase: stay silent, answer -1, answer with success, or answer with
    // no payload at all. Silence and an empty answer must stay distinct, as they lead to different
    // results.
    enum Phase { None, Refused, Accepted, Empty };
    struct Case {
        Phase first;
        Phase second;
        std::string body;
        bool opens; // request 3502 sent
    } cases[] = {
        {None, Accepted, kJsonError, false},
        {Refused, Accepted, kJsonError, false},
        {Accepted, Accepted, ok_json, true},
        {Empty, Accepted, ok_json, true}, // a result without a record counts as accepted
        {Accepted, None, kJsonError, true},
        {Accepted, Empty, "", true},      // a start answer without a record writes nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " second " << c.second);
        // Without this, `at(0)` below would still return the message of the first row.
        daemon->clear();
        if (c.first == None)
            daemon->silence(kReqStart);
        else
            daemon->answer(kReqStart, c.first == Empty ? std::vector<uint8_t>() : i32_bytes(c.first == Refused ? -1 : 0));
        // The session record comes back under an answer code of its own, hence `on` with
        // `reply_as`; the same form picks the answer code in the mask start and the jump tests.
        if (c.second == None)
            daemon->silence(kReqOpenSession);
        else
            daemon->on(kReqOpenSession, reply_as(kAnsOpenSession, c.second == Empty ? std::vector<uint8_t>()
                                                                                        : bytes_of(session_info())));
        CgiResponse r = post("/4001", kStart);
        EXPECT_EQ(r.body, c.body);
        std::vector<uint8_t> p = daemon->messages(kReqStart).at(0).payload;
        ASSERT_EQ(p.size(), 112u);
        expect_fields(p, {{0, 5}, {4, 21}, {8, 0}, {12, 0}});
        EXPECT_EQ(cstr_at(p, 16, 32), "2024-01-02 00:00:00");
        EXPECT_EQ(cstr_at(p, 48, 32), "2024-01-02 10:00:00");
        EXPECT_EQ(cstr_at(p, 80, 32), "2024-01-02 08:00:00");
        std::vector<DaemonMessage> open = daemon->messages(kReqOpenSession);
        // The count is asserted first because `open[0]` is read below.
        ASSERT_EQ(open.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(open[0].payload, i32_bytes(21)); // the search id becomes the session id
            // Message 3485 is waited for, as it need not have been recorded when `post` returns.
            // It is expected whenever the open was sent, even if that got no answer. Offset 40
            // holds 6 for channel 5, one higher than the request's number.
            ASSERT_TRUE(daemon->wait_for(3485));
            std::vector<uint8_t> log = daemon->messages(3485).at(0).payload;
            expect_fields(log, {{0, 4}, {8, 209}, {32, 900}, {40, 6}});
        } else {
            EXPECT_TRUE(daemon->messages(3485).empty());
        }
    }
}

TEST_F(PlaybackTest, start_checks_its_request_before_anything_is_sent)
{
    for (const std::string &body : {
             std::string("{\"channelId\":64,\"sid\":1,\"startTime\":\"a\",\"endTime\":\"b\",\"playTime\":\"c\"}"),
             std::string("{\"channelId\":-1,\"sid\":1,\"startTime\":\"a\",\"endTime\":\"b\",\"playTime\":\"c\"}"),
             std::string("{\"channelId\":1,\"startTime\":\"a\",\"endTime\":\"b\",\"playTime\":\"c\"}"),
             std::string("{\"channelId\":1,\"sid\":1,\"startTime\":\"a\",\"endTime\":\"b\"}"),
         })
        EXPECT_EQ(post("/4001", body).raw, "") << body;
    EXPECT_TRUE(daemon->messages().empty());
}

// Builds a start-by-masks body. In the first two masks, bit n stands for channel n and channel 32
// + n: the default 6 selects channels 1 and 2, and a `mask1` of 1 selects channel 32.
std::string mask_body(const std::string &play, int32_t mask0 = 6, int32_t mask1 = 0)
{
    std::string b = "{\"playTime\":\"" + play + "\"";
    // Masks 2 to 7 get ten times their index, 20 up to 70, so each can be recognised at its own
    // offset in the payload.
    for (int i = 0; i < 8; ++i)
        b += ",\"mask" + std::to_string(i) + "\":" + std::to_string(i == 0 ? mask0 : i == 1 ? mask1 : i * 10);
    return b + "}";
}

TEST_F(PlaybackTest, start_by_masks_takes_the_session_from_its_answer)
{
    PlaybackMaskResult res = zeroed<PlaybackMaskResult>();
    res.sid = 88;
    // Seven seconds before the requested 05:06:07, so the check on "realPlayTime" can only pass
    // with the daemon's value, not with an echo of the request.
    snprintf(res.realPlayTime, sizeof res.realPlayTime, "2024-03-04 05:06:00");
    daemon->on(kReqStartMask, reply_as(kAnsStartMask, bytes_of(res)));
    daemon->on(kReqOpenSession, reply_as(kAnsOpenSession, bytes_of(session_info())));
    CgiResponse r = post("/4020", mask_body("2024-03-04 05:06:07"));
    EXPECT_EQ(member_text(r.body, "realPlayTime"), "2024-03-04 05:06:00") << r.body;
    std::vector<uint8_t> p = daemon->messages(kReqStartMask).at(0).payload;
    // 72 bytes: 8 for the time as a number, 32 for its text and eight masks of 4 bytes each.
    ASSERT_EQ(p.size(), 72u);
    // 2024-03-04 05:06:07 in UTC as seconds since 1970. Text and number must describe the same
    // moment.
    EXPECT_EQ(le64(p, 0), 1709528767u);
    EXPECT_EQ(cstr_at(p, 8, 32), "2024-03-04 05:06:07");
    expect_fields(p, {{40, 6}, {44, 0}, {48, 20}, {52, 30}, {56, 40}, {60, 50}, {64, 60}, {68, 70}});
    // The session to open is the 88 from the mask answer; the request itself carries no id.
    EXPECT_EQ(daemon->messages(kReqOpenSession).at(0).payload, i32_bytes(88));
    ASSERT_TRUE(daemon->wait_for(3485));
    // Offset 40 is 0 here, where a start for a single channel has that channel's number plus one.
    expect_fields(daemon->messages(3485).at(0).payload, {{8, 209}, {32, 900}, {40, 0}});

    // A refusing status ends the start; the session is not opened.
    daemon->clear();
    // The record used above was zeroed, so its status 0 was the accepting case. Any valid id still
    // in the record must not matter once the status refuses.
    res.status = 3;
    daemon->on(kReqStartMask, reply_as(kAnsStartMask, bytes_of(res)));
    EXPECT_EQ(post("/4020", mask_body("2024-03-04 05:06:07")).body, kJsonError);
    EXPECT_TRUE(daemon->messages(kReqOpenSession).empty());
}

TEST_F(PlaybackTest, start_by_masks_refuses_a_play_time_that_does_not_parse)
{
    // A date without a time, a valid time with text behind it, plain words, and a well-formed date
    // before 1970, whose count of seconds would be negative.
    for (const char *play : {"2024-03-04", "2024-03-04 05:06:07 trailing", "yesterday", "1900-01-01 00:00:00"})
        EXPECT_EQ(post("/4020", mask_body(play)).raw, "") << play;
    std::string missing = mask_body("2024-03-04 05:06:07");
    // Renames one key to another of the same length, so the body stays valid JSON and lacks
    // nothing but "mask7".
    missing.replace(missing.find("\"mask7\""), 7, "\"maskX\"");
    EXPECT_EQ(post("/4020", missing).raw, "");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PlaybackTest, play_time_answers)
{
    // The answer is a 64-bit count of seconds: 1704164645 becomes 2024-01-02 03:04:05 UTC. Zero
    // and negative values are no play time and give the error body, as does a payload too short to
    // hold the number.
    struct Case {
        std::vector<uint8_t> answer;
        std::string body;
    } cases[] = {
        {i64_bytes(1704164645), "{\"status\":\"OK\",\"curPlayTime\":\"2024-01-02 03:04:05\"}"},
        {i64_bytes(0), kJsonError},
        {i64_bytes(-5), kJsonError},
        {{1, 2, 3}, kJsonError}, // shorter than its record
    };
    for (const Case &c : cases) {
        daemon->clear();
        daemon->answer(kReqPlayTime, c.answer);
        EXPECT_EQ(query("/4002", "42").body, c.body);
        EXPECT_EQ(daemon->messages(kReqPlayTime).at(0).payload, i32_bytes(42));
    }
    // The other play-time answer code is read the same way.
    daemon->on(kReqPlayTime, reply_as(kAnsPlayTime2, i64_bytes(1704164645)));
    EXPECT_EQ(member_text(query("/4002", "1").body, "curPlayTime"), "2024-01-02 03:04:05");
    // The successful query just above left a message behind, which would spoil the check for none
    // at the end.
    daemon->clear();
    // The whole query string must be an integer that fits 32 bits: "4x" fails on its last
    // character, 99999999999 is above 2147483647.
    for (const char *bad : {"", "abc", "4x", "99999999999"})
        EXPECT_EQ(query("/4002", bad).raw, "") << bad;
    EXPECT_TRUE(daemon->messages().empty());
}

// The steering commands that send a session list: which code, which list, which count.
TEST_F(PlaybackTest, steering_commands_send_bounded_session_lists)
{
    // Seventy ids, 100 to 169, to go past the 64 that a list holds.
    std::string seventy = "[";
    for (int i = 0; i < 70; ++i)
        seventy += (i ? "," : "") + std::to_string(100 + i);
    seventy += "]";
    // `num` is the count expected in the message, not the one in the request. A "num" of 9 with
    // [4,"x",null,6] sends 4 and 6 side by side and the count 2; a negative "num" or an "sid" that
    // is no array sends an empty list. An empty `sids` compares no single entries.
    struct Case {
        std::string path;
        std::string body;
        int32_t code;
        std::vector<int32_t> sids;
        int32_t num;
    } cases[] = {
        {"/4004", "{\"num\":2,\"sid\":[4,5]}", kReqPause, {4, 5}, 2},
        {"/4006", "{\"num\":1,\"sid\":[4,5]}", kReqStepForward, {4}, 1},
        {"/4004", "{\"num\":9,\"sid\":[4,\"x\",null,6]}", kReqPause, {4, 6}, 2},
        {"/4006", "{\"num\":100,\"sid\":" + seventy + "}", kReqStepForward, {}, 64},
        {"/4004", "{\"num\":-3,\"sid\":[1]}", kReqPause, {}, 0},
        {"/4004", "{\"num\":2,\"sid\":7}", kReqPause, {}, 0},
        {"/3003", "{\"sessionId\":[8,9,10]}", kReqStepBatch, {8, 9, 10}, 0},
    };
    for (const Case &c : cases) {
        daemon->clear();
        CgiResponse r = post(c.path, c.body);
        EXPECT_EQ(r.body, "OK") << c.body;
        // These commands say "OK" without any scripted answer from the daemon, so the message may
        // still be on its way when `post` returns.
        ASSERT_TRUE(daemon->wait_for(c.code)) << c.body;
        std::vector<uint8_t> p = daemon->messages(c.code).at(0).payload;
        ASSERT_EQ(p.size(), 1040u);
        EXPECT_EQ(le32(p, 1032), c.num) << c.body;
        for (size_t i = 0; i < c.sids.size(); ++i)
            EXPECT_EQ(le32(p, 4 * i), c.sids[i]) << c.body << " entry " << i;
        // The last of the 64 ids sits at 63 * 4 = 252 and is 100 + 63 = 163. The word after it
        // must be zero, so id 164 was not written past the limit.
        if (c.num == 64) {
            EXPECT_EQ(le32(p, 252), 163);
            EXPECT_EQ(le32(p, 256), 0);
        }
        EXPECT_EQ(std::vector<uint8_t>(p.begin() + 516, p.begin() + 1032), std::vector<uint8_t>(516, 0));
    }
}

// Every byte of a session list behind its count is zero: none of the process's memory reaches
// the daemon.
TEST_F(PlaybackTest, session_lists_carry_zeros_behind_their_count)
{
    auto put = [](std::vector<uint8_t> &p, size_t off, int32_t v) { memcpy(p.data() + off, &v, 4); };
    struct Case {
        std::string path;
        std::string body;
        int32_t code;
        // Where a request keeps its ids and their count. The lists have ids at 0 and the count at
        // 1032; the speed request has ids at 8, and 64 of them end at 8 + 256 = 264, where its
        // count follows.
        size_t ids_at, count_at, size;
        int32_t count; // as sent (request 1113 carries none)
        int32_t speed; // at 0 (request 1167)
    } cases[] = {
        {"/4003", "{\"num\":2,\"sid\":[5,6],\"close\":1}", kReqStop, 0, 1032, 1040, 2, 0},
        {"/4003", "{\"num\":2,\"sid\":[5,6],\"close\":1}", kReqCloseSearch, 0, 1032, 1040, 2, 0},
        {"/4004", "{\"num\":2,\"sid\":[5,6]}", kReqPause, 0, 1032, 1040, 2, 0},
        {"/4006", "{\"num\":2,\"sid\":[5,6]}", kReqStepForward, 0, 1032, 1040, 2, 0},
        {"/3003", "{\"sessionId\":[5,6]}", kReqStepBatch, 0, 1032, 1040, 0, 0},
        {"/4022", "{\"num\":2,\"sid\":[5,6],\"speed\":3}", kReqSpeed, 8, 264, 268, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.code));
        daemon->clear();
        EXPECT_EQ(post(c.path, c.body).body, "OK");
        ASSERT_TRUE(daemon->wait_for(c.code));
        std::vector<uint8_t> want(c.size, 0);
        // The speed has to be written before the ids. In the plain lists offset 0 belongs to the
        // first id, so the 0 put here is then replaced by 5.
        put(want, 0, c.speed);
        put(want, c.ids_at, 5);
        put(want, c.ids_at + 4, 6);
        put(want, c.count_at, c.count);
        std::vector<uint8_t> p = daemon->messages(c.code).at(0).payload;
        ASSERT_EQ(p.size(), c.size);
        // Compares word by word rather than the vectors as a whole, so a failure names the offset.
        // Both sizes, 1040 and 268, are multiples of 4.
        for (size_t off = 0; off < c.size; off += 4)
            EXPECT_EQ(le32(p, off), le32(want, off)) << "offset " << off;
    }
}

TEST_F(PlaybackTest, stop_closes_each_session_and_optionally_the_search)
{
    // The id -1 gets no close request of its own, so only one `kReqCloseSession` is expected, yet
    // it stays in the list and is counted: 3, -1 and a count of 2.
    EXPECT_EQ(post("/4003", "{\"num\":2,\"sid\":[3,-1],\"close\":1}").body, "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{kReqCloseSession, kReqStop, kReqCloseSearch}));
    EXPECT_EQ(daemon->messages(kReqCloseSession).at(0).payload, i32_bytes(3));
    std::vector<uint8_t> stop = daemon->messages(kReqStop).at(0).payload;
    expect_fields(stop, {{0, 3}, {4, -1}, {1032, 2}});
    EXPECT_EQ(daemon->messages(kReqCloseSearch).at(0).payload, stop);

    daemon->clear();
    EXPECT_EQ(post("/4003", "{\"num\":1,\"sid\":[3],\"close\":0}").body, "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{kReqCloseSession, kReqStop}));
    EXPECT_EQ(post("/4003", "{").raw, "");
}

TEST_F(PlaybackTest, speed_resume_fast_and_slow_forward_payloads)
{
    // Speed has its flag at offset 4: 1 for one session at speed 2, 0 for two sessions or for
    // speed 4. Fast forward pairs ids and speeds by their place in the request: in [6,"x",7] with
    // [4,5], "x" is dropped along with its 5, and 7 has no speed left and gets 0. In slow forward
    // "num" limits the entries read, not those kept: of [1,70,2,3] the first three are read, 70 is
    // dropped, and 1 and 2 are sent.
    struct Case {
        std::string path;
        std::string body;
        int32_t code;
        size_t size;
        std::vector<Field> fields;
    } cases[] = {
        {"/4022", "{\"num\":1,\"sid\":[6],\"speed\":2}", kReqSpeed, 268, {{0, 2}, {4, 1}, {8, 6}, {264, 1}}},
        {"/4022", "{\"num\":2,\"sid\":[6,7],\"speed\":2}", kReqSpeed, 268, {{0, 2}, {4, 0}, {8, 6}, {12, 7}, {264, 2}}},
        {"/4022", "{\"num\":1,\"sid\":[6],\"speed\":4}", kReqSpeed, 268, {{0, 4}, {4, 0}, {264, 1}}},
        {"/4005", "{\"sid\":6,\"direction\":1}", kReqResume, 8, {{0, 6}, {4, 1}}},
        {"/4007", "{\"chind\":2,\"num\":2,\"sessionId\":[6,7],\"speed\":[4,8]}", kReqFastForward, 1040,
         {{0, 6}, {4, 7}, {260, 4}, {264, 8}, {1032, 2}}},
        {"/4007", "{\"chind\":[1,2],\"num\":3,\"sessionId\":[6,\"x\",7],\"speed\":[4,5]}", kReqFastForward, 1040,
         {{0, 6}, {4, 7}, {260, 4}, {264, 0}, {1032, 2}}},
        {"/4008", "{\"chind\":[1,70,2,3],\"num\":3,\"speed\":3}", kReqSlowForward, 268,
         {{0, 3}, {4, 0}, {8, 1}, {12, 2}, {16, 0}, {264, 2}}},
    };
    for (const Case &c : cases) {
        daemon->clear();
        EXPECT_EQ(post(c.path, c.body).body, "OK") << c.body;
        ASSERT_TRUE(daemon->wait_for(c.code)) << c.body;
        std::vector<uint8_t> p = daemon->messages(c.code).at(0).payload;
        ASSERT_EQ(p.size(), c.size) << c.body;
        for (const Field &f : c.fields)
            EXPECT_EQ(le32(p, f.off), f.value) << c.body << " offset " << f.off;
    }
    daemon->clear();
    // "chind" is required; as a number it must not be negative, and slow forward takes an array.
    for (const char *bad : {"{\"num\":1,\"sessionId\":[6],\"speed\":[4]}",
                                  "{\"chind\":-1,\"num\":1,\"sessionId\":[6],\"speed\":[4]}"})
        EXPECT_EQ(post("/4007", bad).raw, "") << bad;
    EXPECT_EQ(post("/4008", "{\"chind\":1,\"num\":1,\"speed\":3}").raw, "");
    EXPECT_TRUE(daemon->messages().empty());
}

const std::string kJump = "{\"jumpTime\":\"2024-01-02 03:04:05\",\"sid\":[6,7],\"chnid\":[1,2],\"num\":2}";

TEST_F(PlaybackTest, jump_payload_and_its_answers)
{
    // Two sessions one second apart, so the answers show that each time stays with its own id.
    PlaybackSessionTime t1 = zeroed<PlaybackSessionTime>(), t2 = zeroed<PlaybackSessionTime>();
    t1.sid = 6;
    t1.time = 1704164645;
    t2.sid = 7;
    t2.time = 1704164646;
    // The request is the same in each row; the code of the reply decides the shape of the answer.
    // An empty payload is an error for `kAnsJumpTimes` but a valid empty array for
    // `kAnsPlayTimes`.
    struct Case {
        DaemonReply reply;
        std::string body;
    } cases[] = {
        {reply_as(kAnsJump, i32_bytes(0)), "{\"status\":\"OK\"}"},
        {reply_as(kAnsJump, i32_bytes(1)), "{\"status\":\"ERROR\"}"},
        {reply_as(kAnsJumpTime, i64_bytes(1704164645)), "{\"status\":\"OK\",\"realJumpTime\":\"2024-01-02 03:04:05\"}"},
        {reply_as(kAnsJumpTimes, records_of(std::vector<PlaybackSessionTime>{t1, t2})),
         "{\"status\":\"OK\",\"JumpTime\":[{\"realJumpTime\":\"2024-01-02 03:04:05\",\"sid\":6},"
         "{\"realJumpTime\":\"2024-01-02 03:04:06\",\"sid\":7}]}"},
        {reply_as(kAnsJumpTimes, {}), kJsonError},
        {reply_as(kAnsPlayTimes, {}), "{\"status\":\"OK\",\"curPlayTime\":[]}"},
        {reply_as(kAnsPlayTimes, bytes_of(t2)), "{\"status\":\"OK\",\"curPlayTime\":[{\"PlayTime\":\"2024-01-02 03:04:06\",\"sid\":7}]}"},
        {no_answer(), kJsonError},
    };
    for (const Case &c : cases) {
        daemon->clear();
        daemon->on(kReqJump, c.reply);
        EXPECT_EQ(post("/4009", kJump).body, c.body);
        std::vector<uint8_t> p = daemon->messages(kReqJump).at(0).payload;
        ASSERT_EQ(p.size(), 580u);
        // Channels start at 0 and session ids at 256, with room for 64 of each (64 * 4 = 256), and
        // the count follows at 512. The jump time fills the last 64 bytes, 516 to 580.
        expect_fields(p, {{0, 1}, {4, 2}, {8, 0}, {256, 6}, {260, 7}, {264, 0}, {512, 2}});
        EXPECT_EQ(cstr_at(p, 516, 64), "2024-01-02 03:04:05");
    }
}

TEST_F(PlaybackTest, jump_entries_are_bounded_and_checked)
{
    daemon->on(kReqJump, reply_as(kAnsJump, i32_bytes(0)));
    // Entry 1 has a channel outside 0..63 and entry 2 a non-integer session: both skipped.
    EXPECT_EQ(post("/4009", "{\"jumpTime\":\"t\",\"sid\":[6,7,\"x\",9],\"chnid\":[1,64,3,4],\"num\":9}").body,
              "{\"status\":\"OK\"}");
    std::vector<uint8_t> p = daemon->messages(kReqJump).at(0).payload;
    // The pairs that remain move up together: channels 1 and 4 with sessions 6 and 9. The count is
    // 2, not the requested 9.
    expect_fields(p, {{0, 1}, {4, 4}, {256, 6}, {260, 9}, {512, 2}});
    daemon->clear();
    // With no pair left, whether through a "num" of 0 or because the only channel is out of range,
    // the command reports an error without asking the daemon. A missing "jumpTime" is refused
    // earlier and writes nothing.
    EXPECT_EQ(post("/4009", "{\"jumpTime\":\"t\",\"sid\":[6],\"chnid\":[1],\"num\":0}").body, kJsonError);
    EXPECT_EQ(post("/4009", "{\"jumpTime\":\"t\",\"sid\":[6],\"chnid\":[99],\"num\":1}").body, kJsonError);
    EXPECT_EQ(post("/4009", "{\"sid\":[6],\"chnid\":[1],\"num\":1}").raw, "");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PlaybackTest, a_late_second_answer_adds_nothing)
{
    std::vector<uint8_t> raw;
    // Appends one message as it looks on the wire, a 32-byte header and then the payload. Two
    // calls put both answers into one reply, so the second is there right behind the first.
    auto frame = [&raw](int32_t code, const std::vector<uint8_t> &payload) {
        uint8_t head[32];
        zu_wire_encode_header(head, 1, code, 1, static_cast<int>(payload.size()), 0);
        raw.insert(raw.end(), head, head + 32);
        raw.insert(raw.end(), payload.begin(), payload.end());
    };
    frame(kAnsJump, i32_bytes(0));
    frame(kAnsJumpTime, i64_bytes(1704164645));
    DaemonReply both;
    both.raw = raw;
    daemon->on(kReqJump, both);
    // Only the first answer becomes output; a second JSON object behind it would make the body
    // invalid.
    EXPECT_EQ(post("/4009", kJump).body, "{\"status\":\"OK\"}");
}

// Each command that names a channel refuses one the account may not play, and sends nothing.
TEST_F(PlaybackTest, channels_outside_the_accounts_playback_text_are_forbidden)
{
    // One character per channel, 64 in all: channels 0, 1 and 3 may be played, channel 2 and all
    // from 4 on may not.
    std::string who = limited_user("1101" + std::string(60, '0'));
    const std::string search2 = "{\"channelId\":2,\"sid\":-1,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}";
    // One channel without the right is enough to refuse the whole command, even next to granted
    // ones. Mask 0x5 is channels 0 and 2, and the second mask's 1 is channel 32.
    struct Case {
        std::string path;
        std::string body;
    } refused[] = {
        {"/4000", search2},
        {"/4001", "{\"channelId\":2,\"sid\":1,\"startTime\":\"a\",\"endTime\":\"b\",\"playTime\":\"c\"}"},
        {"/4020", mask_body("2024-03-04 05:06:07", 0x5)},
        {"/4020", mask_body("2024-03-04 05:06:07", 0, 1)},
        {"/4009", "{\"jumpTime\":\"t\",\"sid\":[6,7],\"chnid\":[1,2],\"num\":2}"},
        {"/4007", "{\"chind\":2,\"num\":1,\"sessionId\":[6],\"speed\":[4]}"},
        {"/4007", "{\"chind\":[0,2],\"num\":1,\"sessionId\":[6],\"speed\":[4]}"},
        {"/4008", "{\"chind\":[0,2],\"num\":2,\"speed\":3}"},
    };
    for (const Case &c : refused) {
        CgiResponse r = post(c.path, c.body, who);
        EXPECT_TRUE(is_403(r)) << c.path << " " << c.body << "\n" << r.raw;
    }
    EXPECT_TRUE(daemon->messages().empty());
    // Range checks come first: an out-of-range channel gets the command's own silence.
    EXPECT_EQ(post("/4000", "{\"channelId\":64,\"sid\":-1,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}", who).raw, "");
    // Granted channels go through; bits beyond channel 63 are not channels of the account.
    daemon->answer(kReqSearch, {});
    EXPECT_EQ(post("/4000", "{\"channelId\":3,\"sid\":-1,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}", who).body,
              "{\"status\":\"NO MATCHES\"}");
    // Channel 99 does not exist, so it is dropped like any out-of-range entry and does not cause a
    // 403.
    EXPECT_EQ(post("/4008", "{\"chind\":[0,1,99],\"num\":3,\"speed\":3}", who).body, "OK");
    daemon->on(kReqStartMask, reply_as(kAnsStartMask, {}));
    daemon->on(kReqOpenSession, reply_as(kAnsOpenSession, bytes_of(session_info())));
    // 0xB is channels 0, 1 and 3, all granted. `mask_body` still fills masks 2 to 7 with non-zero
    // values, and these must not count as forbidden channels.
    EXPECT_EQ(member_text(post("/4020", mask_body("2024-03-04 05:06:07", 0xB), who).body, "status"), "OK");
}

} // namespace
