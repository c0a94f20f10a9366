// Channel rights, checked by the front before a handler runs: every command that names a channel
// (live view, playback, PTZ), walked with an account limited to one channel; channels out of
// range before rights; lists filtered to the channels the account may see; and the commands that
// sent unchecked channel and output numbers to the daemon.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "modules/playback/playback_records.h"
#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"

namespace {

constexpr int kGranted = 5;  // the one channel the limited account may use
constexpr int kRefused = 2;
constexpr const char *kJsonError = "{status:\"CGI ERROR\"}";

std::string n(int v) { return std::to_string(v); }

// A 64-character channel text with '1' at the given positions.
std::string channel_text(std::initializer_list<int> on)
{
    std::string t(64, '0');
    for (int c : on)
        t[static_cast<size_t>(c)] = '1';
    return t;
}

struct Command {
    const char *path;
    std::function<std::string(int)> body; // the request naming a channel; a query text unless it
                                          // starts with '{'
    const char *invalid;                  // the answer to channel 64; null: a list, whose
                                          // entries out of range are the handler's to skip
    bool runs = true;                     // false: the granted request would start a download
};

// Every command that names a channel, with a request that names it.
const std::vector<Command> &commands()
{
    static const std::vector<Command> kCommands = {
        {"/3000", [](int c) { return "{\"chnid\":" + n(c) + "}"; }, ""},
        {"/3001", [](int c) { return "{\"id\":" + n(c) + ",\"brightness\":1,\"contrast\":1,\"saturation\":1}"; }, ""},
        {"/3002", [](int c) { return n(c); }, ""},
        {"/4000",
         [](int c) { return "{\"channelId\":" + n(c) + ",\"sid\":-1,\"streamType\":0,\"time\":\"a\",\"endTime\":\"b\"}"; },
         ""},
        {"/4001",
         [](int c) {
             return "{\"channelId\":" + n(c) + ",\"sid\":1,\"startTime\":\"a\",\"endTime\":\"b\",\"playTime\":\"c\"}";
         },
         ""},
        {"/4007", [](int c) { return "{\"chind\":[" + n(c) + "],\"num\":1,\"sessionId\":[6],\"speed\":[4]}"; }, nullptr},
        {"/4008", [](int c) { return "{\"chind\":[" + n(c) + "],\"num\":1,\"speed\":3}"; }, nullptr},
        {"/4009", [](int c) { return "{\"jumpTime\":\"t\",\"sid\":[6],\"chnid\":[" + n(c) + "],\"num\":1}"; }, nullptr},
        {"/4010", [](int c) { return "{\"id\":" + n(c) + ",\"streamType\":0,\"streamFrom\":0}"; }, ""},
        {"/4011", [](int c) { return "{\"id\":" + n(c) + ",\"streamType\":0,\"streamFrom\":0}"; }, ""},
        {"/4013",
         [](int c) {
             return "{\"id\":" + n(c) + ",\"startTime\":\"2024-01-02T00:00:00Z\",\"endTime\":\"2024-01-02T01:00:00Z\"}";
         },
         "", false},
        {"/4014", [](int c) { return n(c); }, ""},
        {"/4015", [](int c) { return n(c); }, ""},
        {"/4016", [](int c) { return n(c); }, ""},
        {"/4017", [](int c) { return n(c); }, ""},
        {"/4020",
         [](int c) {
             std::string b = "{\"playTime\":\"2024-03-04 05:06:07\"";
             for (int k = 0; k < 8; ++k)
                 b += ",\"mask" + n(k) + "\":" + n(k == c / 32 ? 1 << (c % 32) : 0);
             return b + "}";
         },
         nullptr},
        {"/4024", [](int c) { return n(c); }, ""},
        {"/4025", [](int c) { return "{\"ch\":" + n(c) + ",\"sid\":1}"; }, kJsonError},
        {"/4026", [](int c) { return "{\"ch\":" + n(c) + ",\"sid\":1}"; }, kJsonError},
        {"/5000",
         [](int c) {
             return "{\"channelId\":" + n(c) +
                    ",\"action\":1,\"panSpeed\":2,\"tiltSpeed\":2,\"zoomSpeed\":2,\"focusSpeed\":2}";
         },
         ""},
        {"/5001",
         [](int c) {
             return "{\"channelId\":" + n(c) +
                    ",\"presetId\":1,\"action\":1,\"panSpeed\":1,\"tiltSpeed\":1,\"zoomSpeed\":1,\"focusSpeed\":1}";
         },
         ""},
        {"/5002", [](int c) { return "{\"chn\":" + n(c) + ",\"tourid\":1}"; }, ""},
        {"/5003", [](int c) { return "{\"chn\":" + n(c) + ",\"tourid\":1}"; }, ""},
        {"/5004", [](int c) { return "{\"chn\":" + n(c) + ",\"action\":0,\"tourid\":1}"; }, ""},
        {"/5005", [](int c) { return "{\"chn\":" + n(c) + "}"; }, ""},
        {"/5006", [](int c) { return "{\"channelId\":" + n(c) + ",\"action\":1}"; }, ""},
        {"/5007", [](int c) { return "{\"camId\":" + n(c) + ",\"Zoom\":1,\"ZoomSpeed\":1}"; }, ""},
        {"/5008", [](int c) { return "{\"chn\":" + n(c) + ",\"Speed\":2}"; }, ""},
        {"/5009", [](int c) { return "{\"chnid\":" + n(c) + ",\"ptzCmd\":1}"; }, kJsonError},
        {"/5010", [](int c) { return "{\"chnid\":" + n(c) + "}"; }, kJsonError},
        {"/5011", [](int c) { return "{\"chnId\":" + n(c) + "}"; }, kJsonError},
        {"/5012", [](int c) { return "{\"chnId\":" + n(c) + ",\"channelMask\":\"" + channel_text({}) + "\"}"; },
         kJsonError},
        // The mask names channels too: a granted chnId does not carry it.
        {"/5012",
         [](int c) {
             return "{\"chnId\":" + n(kGranted) + ",\"channelMask\":\"" + channel_text({kGranted, c % 64}) + "\"}";
         },
         nullptr},
        {"/6055", [](int c) { return "{\"chn\":" + n(c) + ",\"tourid\":1,\"rowsize\":0,\"path\":[]}"; }, ""},
        {"/6056", [](int c) { return "{\"chn\":" + n(c) + ",\"tourid\":1,\"streamId\":0,\"rowsize\":0}"; }, ""},
        {"/6057", [](int c) { return "{\"chn\":" + n(c) + ",\"tourid\":1}"; }, ""},
    };
    return kCommands;
}

class ChannelRightsTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        if (HasFatalFailure())
            return;
        // Waited requests are answered at once (zeros, a whole record of every answer).
        std::vector<uint8_t> zeros(16 * 1024, 0);
        for (int code : {3002, 1159, 1161, 1162, 3502, 1171, 3500, 1176, 1177, 3226, 1265, 1268, 3361, 3363, 1270,
                         1271})
            daemon->answer(code, zeros);
        DaemonReply started;
        started.code = 8103;
        started.payload = zeros;
        daemon->on(3109, started);
        limited = login_limited(channel_text({kGranted}));
        daemon->clear();
    }

    // An account of type 1 with every remote right whose live-view and playback texts grant
    // only the channels marked in `channels`; its session cookie.
    std::string login_limited(const std::string &channels)
    {
        std::string extra = ",\"remoteliveview\":\"" + channels + "\",\"remoteplayback\":\"" + channels + "\"";
        CgiResponse added = post_json("/6071", account_body("limited", "limited-pw", 1, kRemoteRights, extra));
        EXPECT_EQ(added.body.rfind("id=", 0), 0u) << added.raw;
        std::string session = login_as("limited", "limited-pw");
        EXPECT_FALSE(session.empty());
        return session;
    }

    static CgiRequest request(const std::string &path, const std::string &body, const std::string &who)
    {
        CgiRequest req;
        req.path = path;
        req.cookie = who;
        if (!body.empty() && body[0] == '{') {
            req.method = "POST";
            req.content_type = "application/json";
            req.body = body;
        } else {
            req.query = body;
        }
        req.env = {{"NVR_IPC_STEP_MS", "2"}};
        return req;
    }

    // Runs every request as its own process, a few at a time; answers in request order.
    std::vector<CgiResponse> run_all(const std::vector<CgiRequest> &reqs)
    {
        std::vector<CgiResponse> out(reqs.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&] {
                for (size_t i = next++; i < reqs.size(); i = next++)
                    out[i] = run_cgi(exe, root->path(), reqs[i]);
            });
        for (std::thread &w : workers)
            w.join();
        return out;
    }

    static bool is_403(const CgiResponse &r) { return r.has_header("Status: 403 Forbidden") && r.body == "FORBIDDEN"; }

    std::string limited;
};

// Every command that names a channel refuses one the account may not use with 403 and sends
// nothing; the channel it may use goes through.
TEST_F(ChannelRightsTest, every_command_naming_a_channel_checks_the_accounts_channel)
{
    std::vector<CgiRequest> refused;
    for (const Command &c : commands())
        refused.push_back(request(c.path, c.body(kRefused), limited));
    std::vector<CgiResponse> answers = run_all(refused);
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_TRUE(is_403(answers[i])) << refused[i].path << " " << refused[i].body << refused[i].query << "\n"
                                        << answers[i].raw;
    ASSERT_TRUE(daemon->settle());
    EXPECT_TRUE(daemon->messages().empty()) << daemon->messages().size() << " messages, the first "
                                            << daemon->messages().at(0).code;

    std::vector<CgiRequest> granted;
    for (const Command &c : commands())
        if (c.runs)
            granted.push_back(request(c.path, c.body(kGranted), limited));
    answers = run_all(granted);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].exit_status, 0) << granted[i].path;
        EXPECT_FALSE(answers[i].has_header("Status: 403 Forbidden") || answers[i].has_header("Status: 401 Unauthorized"))
            << granted[i].path << " " << granted[i].body << granted[i].query << "\n" << answers[i].raw;
    }
    ASSERT_TRUE(daemon->settle());
    EXPECT_FALSE(daemon->messages().empty());
}

// A channel outside 0..63 is the command's own invalid request (silence or its error text), for
// the administrator as for anyone, before rights are looked at; nothing is sent.
TEST_F(ChannelRightsTest, channels_out_of_range_get_the_commands_invalid_answer_first)
{
    std::vector<CgiRequest> reqs;
    std::vector<const Command *> which;
    for (const Command &c : commands()) {
        if (!c.invalid)
            continue;
        for (int chn : {64, -1}) {
            reqs.push_back(request(c.path, c.body(chn), limited));
            reqs.push_back(request(c.path, c.body(chn), cookie));
            which.push_back(&c);
            which.push_back(&c);
        }
    }
    std::vector<CgiResponse> answers = run_all(reqs);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].exit_status, 0) << reqs[i].path;
        EXPECT_EQ(answers[i].body, which[i]->invalid) << reqs[i].path << " " << reqs[i].body << reqs[i].query;
    }
    ASSERT_TRUE(daemon->settle());
    EXPECT_TRUE(daemon->messages().empty());
}

// A member the handlers read as channel 0 when absent, or a value that is no integer, cannot
// slip past the check.
TEST_F(ChannelRightsTest, absent_or_odd_channel_values_are_read_as_the_handler_reads_them)
{
    struct Case {
        const char *path;
        std::string body;
        bool forbidden; // else: the invalid answer
        const char *answer;
    } cases[] = {
        {"/5006", "{\"action\":1}", true, "FORBIDDEN"},             // absent: channel 0
        {"/5006", "{\"channelId\":\"5\",\"action\":1}", false, ""}, // a text is no channel
        {"/5006", "{\"channelId\":null,\"action\":1}", true, "FORBIDDEN"},
        {"/5006", "{\"channelId\":2.5,\"action\":1}", true, "FORBIDDEN"},
        {"/5006", "{\"channelId\":5,\"channelId\":2,\"action\":1}", true, "FORBIDDEN"}, // the last one counts
        {"/5009", "not json", false, kJsonError},
        {"/4014", "05x", false, ""},
        {"/4014", "002", false, ""},
    };
    for (const Case &c : cases) {
        CgiResponse r = run(request(c.path, c.body, limited));
        EXPECT_EQ(is_403(r), c.forbidden) << c.path << " " << c.body << "\n" << r.raw;
        EXPECT_EQ(r.body, c.answer) << c.path << " " << c.body;
    }
    ASSERT_TRUE(daemon->settle());
    EXPECT_TRUE(daemon->messages().empty());
    // The same texts from the administrator: the check lets what it read reach the handler.
    EXPECT_EQ(run(request("/5006", "{\"channelId\":5,\"channelId\":2,\"action\":1}", cookie)).body, "OK");
    ASSERT_TRUE(daemon->wait_for(1266));
    EXPECT_EQ(le32(daemon->messages(1266).at(0).payload, 0), 2);
}

// A mail-link session may view any channel and steer none.
TEST_F(ChannelRightsTest, mail_link_session_views_but_does_not_steer)
{
    daemon->answer_status(3504, 0);
    CgiRequest mail;
    mail.path = "/1018";
    mail.query = "token=1";
    CgiResponse m = run(mail);
    size_t at = m.headers.find("sessionId=");
    ASSERT_NE(at, std::string::npos) << m.raw;
    std::string sid = m.headers.substr(at + 10, 32);
    std::string temp = "userName=temp; sessionId=" + sid;
    daemon->clear();
    EXPECT_EQ(run(request("/4015", n(kRefused), temp)).body, "OK");
    for (const char *path : {"/5006", "/6057"}) {
        CgiResponse r = run(request(path, "{\"channelId\":2,\"chn\":2,\"tourid\":1,\"action\":1}", temp));
        EXPECT_TRUE(is_403(r)) << path << "\n" << r.raw;
    }
    ASSERT_TRUE(daemon->settle());
    EXPECT_TRUE(daemon->messages().empty());
}

// The stream addresses hold the cameras' stream credentials: a channel the account may not view
// keeps its place in the list, empty.
TEST_F(ChannelRightsTest, stream_addresses_only_of_channels_the_account_may_view)
{
    std::vector<uint8_t> payload;
    for (int chn = 0; chn < 64; ++chn) {
        StreamAddresses a;
        memset(&a, 0, sizeof a);
        snprintf(a.mainUrl, sizeof a.mainUrl, "rtsp://cam%d/main", chn);
        snprintf(a.main.user, sizeof a.main.user, "viewer%d", chn);
        snprintf(a.main.password, sizeof a.main.password, "secret%d", chn);
        a.main.port = 554;
        std::vector<uint8_t> b = bytes_of(a);
        payload.insert(payload.end(), b.begin(), b.end());
    }
    daemon->answer(3503, payload);
    auto entries = [&](const std::string &who) {
        std::vector<std::string> out;
        CgiResponse r = run(request("/4018", "", who));
        json_object *o = json_tokener_parse(r.body.c_str());
        json_object *arr = nullptr;
        if (o && json_object_object_get_ex(o, "rtspaddr", &arr))
            for (size_t i = 0; i < json_object_array_length(arr); ++i)
                out.push_back(json_object_to_json_string_ext(json_object_array_get_idx(arr, i), JSON_C_TO_STRING_PLAIN));
        if (o)
            json_object_put(o);
        return out;
    };
    std::vector<std::string> mine = entries(limited);
    ASSERT_EQ(mine.size(), 64u);
    EXPECT_NE(mine[kGranted].find("secret5"), std::string::npos) << mine[kGranted];
    EXPECT_EQ(mine[kRefused], "{\"ipc\":{\"main\":\"\",\"sub\":\"\"},\"nvr\":{\"mainUsername\":\"\",\"mainPassword\":\"\","
                              "\"mainPort\":0,\"mainExternalPort\":0,\"mainDDNSPort\":0,\"mainResPath\":\"\","
                              "\"mainExternalHttpPort\":0,\"mainDDNSHttpPort\":0,\"subUsername\":\"\",\"subPassword\":\"\","
                              "\"subPort\":0,\"subExternalPort\":0,\"subDDNSPort\":0,\"subResPath\":\"\","
                              "\"subExternalHttpPort\":0,\"subDDNSHttpPort\":0}}");
    for (size_t i = 0; i < mine.size(); ++i) {
        if (i != kGranted) {
            EXPECT_EQ(mine[i].find("secret"), std::string::npos) << i;
        }
    }
    std::vector<std::string> all = entries(cookie);
    ASSERT_EQ(all.size(), 64u);
    EXPECT_NE(all[kRefused].find("secret2"), std::string::npos);
}

// A page of a search is asked for by the search's id alone: only sections of channels the
// account may play are answered.
TEST_F(ChannelRightsTest, search_pages_only_of_channels_the_account_may_play)
{
    auto section = [](int32_t chn, int32_t sid, const char *start) {
        PlaybackSection s;
        memset(&s, 0, sizeof s);
        s.channel = chn;
        s.sid = sid;
        snprintf(s.startTime, sizeof s.startTime, "%s", start);
        return bytes_of(s);
    };
    std::vector<uint8_t> page = section(kRefused, 7, "2024-01-02 01:00:00");
    std::vector<uint8_t> mine = section(kGranted, 8, "2024-01-02 02:00:00");
    page.insert(page.end(), mine.begin(), mine.end());
    daemon->answer(1161, page);
    CgiResponse r = run(request("/4023", "{\"sid\":7,\"page\":0}", limited));
    EXPECT_EQ(member_text(r.body, "sectionNum"), "1") << r.body;
    EXPECT_EQ(member_text(r.body, "camId"), n(kGranted));
    EXPECT_EQ(member_text(r.body, "sid"), "8");
    EXPECT_EQ(r.body.find("01:00:00"), std::string::npos) << r.body;
    EXPECT_EQ(member_text(run(request("/4023", "{\"sid\":7,\"page\":0}", cookie)).body, "sectionNum"), "2");

    daemon->answer(1161, section(kRefused, 7, "2024-01-02 01:00:00"));
    EXPECT_EQ(run(request("/4023", "{\"sid\":7,\"page\":0}", limited)).body, "{\"status\":\"NO MATCHES\"}");
}

// Commands that sent any channel or output number on to the daemon (and logged it plus one)
// end silently before anything is sent; the largest number no longer overflows the log entry.
TEST_F(ChannelRightsTest, channels_and_outputs_out_of_range_send_nothing)
{
    const std::string big = "2147483647";
    struct Case {
        const char *path;
        std::string body;
        const char *answer;
    } cases[] = {
        {"/5002", "{\"chn\":" + big + ",\"tourid\":1}", ""},
        {"/5003", "{\"chn\":" + big + ",\"tourid\":1}", ""},
        {"/5004", "{\"chn\":" + big + ",\"action\":1}", ""},
        {"/5005", "{\"chn\":" + big + "}", ""},
        {"/5006", "{\"channelId\":" + big + ",\"action\":1}", ""},
        {"/5007", "{\"camId\":" + big + ",\"Zoom\":1}", ""},
        {"/5008", "{\"chn\":" + big + ",\"Speed\":3}", ""},
        {"/5011", "{\"chnId\":" + big + "}", kJsonError},
        {"/6052", "{\"camId\":" + big + "}", ""},
        {"/6023", "{\"id\":" + big + ",\"enable\":1}", ""},
        {"/6023", "{\"id\":4,\"enable\":1}", ""}, // the device has outputs 0..3
        {"/6023", "{\"id\":-1,\"enable\":1}", ""},
        {"/6033", "{\"chnid\":64,\"alarmId\":0,\"state\":1}", "CGI ERROR"},
        {"/6033", "{\"chnid\":0,\"alarmId\":2,\"state\":1}", "CGI ERROR"},
    };
    for (const Case &c : cases) {
        CgiResponse r = run(request(c.path, c.body, cookie));
        EXPECT_EQ(r.exit_status, 0) << c.path << " " << c.body << "\n" << r.stderr_text.substr(0, 400);
        EXPECT_EQ(r.body, c.answer) << c.path << " " << c.body;
    }
    ASSERT_TRUE(daemon->settle());
    EXPECT_TRUE(daemon->messages().empty());
    // In range they go out with the output or channel as sent.
    EXPECT_EQ(run(request("/6023", "{\"id\":3,\"enable\":1}", cookie)).body, "OK");
    ASSERT_TRUE(daemon->wait_for(1409));
    EXPECT_EQ(le32(daemon->messages(1409).at(0).payload, 0), 3);
    EXPECT_EQ(run(request("/5002", "{\"chn\":63,\"tourid\":1}", cookie)).body, "OK");
    ASSERT_TRUE(daemon->wait_for(1260));
    EXPECT_EQ(le32(daemon->messages(1260).at(0).payload, 0), 63);
}

// The walk of every_command_naming_a_channel_checks_the_accounts_channel is every command whose
// row names a channel member (the catalogue prints the rows), so that a new command that names one
// is walked too. The catalogue is written by the plain builds.
TEST(ChannelRightsWalk, covers_every_command_whose_row_names_a_channel)
{
    JsonPtr catalogue(json_object_from_file(NVR_CATALOGUE_PATH));
    if (!catalogue)
        GTEST_SKIP() << "no catalogue in this build";
    std::set<std::string> named;
    json_object *list = json_member(catalogue.get(), "commands");
    for (size_t i = 0; i < json_array_len(list); ++i) {
        json_object *c = json_array_at(list, i);
        if (json_array_len(json_member(json_member(c, "channel"), "members")) > 0)
            named.insert(json_object_get_string(json_member(c, "path")));
    }
    std::set<std::string> walked;
    for (const Command &c : commands())
        walked.insert(c.path);
    EXPECT_FALSE(named.empty());
    EXPECT_EQ(walked, named);
}

} // namespace
