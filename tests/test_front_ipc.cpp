// The daemon client as a CGI process sees it: request bytes on the socket, waiting for and taking
// answers, the failure response when none comes, and the simulated daemon's log.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/zusocket.h"
#include "tests/harness/nvr_test.h"

namespace {

// The probe program fills its request payloads by the same formula, so both sides can compute the
// expected bytes without sharing data. The first values are 3, 10 and 17; 7 is odd, so the
// sequence runs through all 256 byte values before it repeats.
uint8_t pattern_byte(size_t i)
{
    return static_cast<uint8_t>((i * 7 + 3) & 0xff);
}

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = pattern_byte(i);
    return b;
}

// Builds the payload of a status answer: the 32-bit status in host byte order, then the text
// without a terminator. Empty text gives exactly four bytes, a status with nothing after it.
std::vector<uint8_t> status_then_text(int32_t status, const std::string &text)
{
    // Sized once: growing a 4-byte vector trips a false array-bounds warning of GCC 12 at -O2.
    std::vector<uint8_t> p(4 + text.size());
    memcpy(p.data(), &status, 4);
    if (!text.empty())
        memcpy(p.data() + 4, text.data(), text.size());
    return p;
}

// The probe reports how long cgi_start_ipc took, in microseconds; -1 when it did not say.
long waited_us(const CgiResponse &res)
{
    size_t at = res.stderr_text.find("probe: waited ");
    if (at == std::string::npos)
        return -1;
    // 14 is the length of "probe: waited ", so the parse starts at the first digit. The marker and
    // this number must change together.
    return strtol(res.stderr_text.c_str() + at + 14, nullptr, 10);
}

class IpcTest : public NvrTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, so that the two assignments below are not overwritten by
        // its own setup.
        NvrTest::SetUp();
        exe = kNvrEchoCgi;
        // A wait lasts 1000 steps, so with 1 ms steps an unanswered request fails after about a
        // second. Tests about timing set their own step before they call probe().
        step_ms = "1";
    }

    CgiResponse probe(const std::string &query) { return get("/9001", query); }
};

} // namespace

TEST_F(IpcTest, RequestHeaderAndPayloadBytes)
{
    CgiResponse res = probe("code=3433&len=10&nowait=1");
    EXPECT_EQ(res.body, "SENT");
    ASSERT_TRUE(daemon->wait_for(3433));
    DaemonMessage m = daemon->messages(3433).at(0);
    // The header is 32 bytes of little-endian 32-bit words. The second word is the header's own
    // length, the fourth the code (3433 is 0x0D69, hence 69 0D) and the sixth the payload length,
    // here 10. The last two words stay zero.
    const std::vector<uint8_t> want_header = {
        0x31, 0x52, 0x56, 0x4E, 32, 0, 0, 0, 1, 0, 0, 0, 0x69, 0x0D, 0, 0,
        1,    0,    0,    0,    10, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0,
    };
    EXPECT_EQ(m.header, want_header);
    EXPECT_EQ(m.payload, pattern(10));
}

TEST_F(IpcTest, LinkLeftOpenAtExitEndsCleanly)
{
    daemon->answer_status(3600, 1);
    // Two ways to reach the exit with the link open: after waiting for the answer, and without
    // waiting for it.
    for (const char *nowait : {"0", "1"}) {
        CgiResponse res = probe(std::string("code=3600&stop=0&nowait=") + nowait);
        EXPECT_EQ(res.exit_status, 0) << nowait;
        EXPECT_EQ(res.term_signal, 0) << nowait;
    }
}

TEST_F(IpcTest, LargeRequestPayloadArrivesWhole)
{
    CgiResponse res = probe("code=3600&len=1048576&nowait=1");
    EXPECT_EQ(res.body, "SENT");
    ASSERT_TRUE(daemon->wait_for(3600));
    // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would try to print the vectors on a
    // mismatch. 1 << 20 is the 1048576 of the query.
    EXPECT_TRUE(daemon->messages(3600).at(0).payload == pattern(1 << 20));
}

TEST_F(IpcTest, SeveralSendsKeepTheirOrder)
{
    // Notices go out after the request's commit, in the order the handler named them, numbered
    // on one link: a handler that closes the link between them does not split them.
    struct Case {
        int reopen;
        std::vector<uint32_t> seqs;
        size_t links;
    } cases[] = {{0, {1, 2, 3, 4, 5}, 1}, {1, {1, 2, 3, 4, 5}, 1}};
    for (const Case &c : cases) {
        daemon->clear();
        // The connection count is compared as a difference, so links made by the previous case do
        // not count towards this one.
        size_t before = daemon->connections();
        CgiResponse res = get("/9002", "code=3610&count=5&reopen=" + std::to_string(c.reopen));
        EXPECT_EQ(res.body, "SENT");
        // Five messages starting at 3610 end with 3614. Waiting for the last one is enough, since
        // the earlier four must already be there if the order holds; the size check below fails
        // otherwise.
        ASSERT_TRUE(daemon->wait_for(3614));
        std::vector<DaemonMessage> got = daemon->messages();
        ASSERT_EQ(got.size(), 5u);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, 3610 + static_cast<int>(i)) << c.reopen;
            EXPECT_EQ(got[i].seq, c.seqs[i]) << c.reopen;
            EXPECT_EQ(le32(got[i].payload, 0), static_cast<int32_t>(i));
        }
        EXPECT_EQ(daemon->connections() - before, c.links) << c.reopen;
    }
}

TEST_F(IpcTest, NoWaitDoesNotWait)
{
    // A wait of 1000 steps of 1 s would outlast the test's process timeout.
    step_ms = "1000";
    CgiResponse res = probe("code=3600&nowait=1");
    EXPECT_EQ(res.body, "SENT");
    // A missing report gives -1, which would pass the upper bound alone; this lower bound rules
    // that out.
    EXPECT_GE(waited_us(res), 0);
    EXPECT_LT(waited_us(res), 500000);
}

TEST_F(IpcTest, AnswerEndsTheWaitWithoutFinishingTheStep)
{
    // With steps of one second, a wait that slept its step to the end would exceed the half-second
    // bound below. The answer itself has to interrupt the step.
    step_ms = "1000";
    daemon->answer_status(3600, 7);
    CgiResponse res = probe("code=3600&kind=1");
    EXPECT_TRUE(res.has_header("Content-type: application/json"));
    EXPECT_EQ(res.body, "{ \"status\": 7 }");
    EXPECT_GE(waited_us(res), 0);
    EXPECT_LT(waited_us(res), 500000);
}

TEST_F(IpcTest, AnswerDelayedSeveralStepsIsTaken)
{
    step_ms = "20";
    // At 20 ms a step, a delay of 150 ms falls in the eighth step, so the wait has to survive
    // seven steps without an answer. The negative status also shows that the sign is kept.
    daemon->answer_status(3600, -4, 150);
    CgiResponse res = probe("code=3600&kind=1");
    EXPECT_EQ(res.body, "{ \"status\": -4 }");
    EXPECT_GE(waited_us(res), 150000);
}

TEST_F(IpcTest, FlagStoredWithoutWakeUpEndsTheWaitAtTheNextStep)
{
    step_ms = "20"; // 1000 steps: 20 s if the flag were missed
    daemon->answer(3603, {});
    CgiResponse res = probe("code=3603");
    EXPECT_EQ(res.body, "direct");
    // The bound is loose enough for a slow machine, yet far below the 20 s of a full wait.
    EXPECT_LT(waited_us(res), 5 * 1000 * 1000);
}

TEST_F(IpcTest, CommonResultCallbacks)
{
    // A negative status gives "ERROR", zero or more gives "OK", and the data part is left out when
    // no text follows. Text ends at its first zero byte: "ab\0cd" is shown as "ab". In the last
    // case the whole body is cut at 255 characters; the prefix up to "data:[" takes 25, which
    // leaves 230 of the 300 x's and no closing bracket.
    struct Case {
        int code;
        std::vector<uint8_t> payload;
        const char *header;
        std::string body;
    } cases[] = {
        {3600, status_then_text(7, ""), "Content-type: application/json", "{ \"status\": 7 }"},
        {3600, status_then_text(-2, "\x05\0\0\0"), "Content-type: application/json", "{ \"status\": -2 }"},
        {3601, status_then_text(-3, "abc"), "Content-type: text/plain", "CGI ERROR status:[-3], data:[abc]"},
        {3601, status_then_text(0, ""), "Content-type: text/plain", "CGI OK status:[0]"},
        {3601, status_then_text(12, std::string("ab\0cd", 5)), "Content-type: text/plain",
         "CGI OK status:[12], data:[ab]"},
        {3601, status_then_text(5, std::string(300, 'x')), "Content-type: text/plain",
         "CGI OK status:[5], data:[" + std::string(255 - 25, 'x')},
    };
    for (const Case &c : cases) {
        // Set again before each probe, as several cases share a code and differ only in the
        // payload.
        daemon->answer(c.code, c.payload);
        CgiResponse res = probe("code=" + std::to_string(c.code));
        EXPECT_TRUE(res.has_header(c.header)) << c.body << "\n" << res.raw;
        EXPECT_EQ(res.body, c.body);
    }
}

TEST_F(IpcTest, LargeAnswerPayloadIsDelivered)
{
    daemon->answer(3602, pattern(1 << 20));
    CgiResponse res = probe("code=3602");
    EXPECT_EQ(res.body, "blob 1048576 bytes, 0 wrong");
}

TEST_F(IpcTest, WithoutUsableAnswerTheWaitEndsInCgiError)
{
    // Each case waits its 1000 steps (1 ms each here) and then writes the failure response.
    DaemonReply unknown;
    unknown.code = 8999;
    unknown.payload = status_then_text(0, "");
    DaemonReply empty_status; // a status answer with no record
    struct Case {
        const char *name;
        int code;
        bool silent;
        DaemonReply reply;
    } cases[] = {
        {"no answer", 3600, true, {}},
        {"unknown answer code", 3600, false, unknown},
        {"status answer without records", 3600, false, empty_status},
        {"text answer shorter than a status", 3601, false, empty_status},
    };
    for (const Case &c : cases) {
        if (c.silent)
            daemon->silence(c.code);
        else
            daemon->on(c.code, c.reply);
        // Both failure forms once; the kind does not change when the wait ends.
        for (int kind : c.silent ? std::vector<int>{0, 1} : std::vector<int>{0}) {
            CgiResponse res = probe("code=" + std::to_string(c.code) + "&kind=" + std::to_string(kind));
            if (kind == 0) {
                EXPECT_TRUE(res.has_header("Content-type: text/plain")) << c.name;
                EXPECT_EQ(res.body, "CGI ERROR") << c.name;
            } else {
                EXPECT_TRUE(res.has_header("Content-type: application/json")) << c.name;
                EXPECT_EQ(res.body, "{status:\"CGI ERROR\"}") << c.name;
            }
            // An answer that cannot be used must not cut the wait short: 1000 steps of 1 ms are at
            // least 1000000 microseconds.
            EXPECT_GE(waited_us(res), 1000 * 1000) << c.name;
        }
    }
}

TEST_F(IpcTest, ImpossibleLengthIsRefusedWithoutSending)
{
    // One length below zero and one just past the limit: 16 MiB is 16777216 bytes.
    for (const char *len : {"-1", "16777217"}) {
        CgiResponse res = probe(std::string("code=3600&nowait=1&len=") + len);
        EXPECT_EQ(res.body, "REFUSED") << len;
    }
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(IpcTest, DaemonNotRunningStillEndsWithCgiError)
{
    // The daemon pointer is empty from here on, so the rest of the test must not use it.
    daemon.reset(); // no socket at all
    CgiResponse res = probe("code=3600&kind=0");
    EXPECT_EQ(res.exit_status, 0);
    EXPECT_EQ(res.body, "CGI ERROR");
    res = probe("code=3600&nowait=1");
    // Without waiting, "SENT" does not prove delivery: the reply is the same with nobody
    // listening.
    EXPECT_EQ(res.body, "SENT");
}

TEST_F(IpcTest, PeerSendingGarbageIsDroppedWithoutCrash)
{
    // Makes a 32-byte header from its first six words and leaves the rest zero. The vector stays
    // 32 bytes long whatever hdr_len and size claim, so a header can announce more payload than
    // follows it.
    auto header = [](uint32_t magic, uint32_t hdr_len, int32_t size) {
        std::vector<uint8_t> h(32, 0);
        uint32_t v[6] = {magic, hdr_len, 1, 8600, 1, static_cast<uint32_t>(size)};
        memcpy(h.data(), v, sizeof v);
        return h;
    };
    std::vector<uint8_t> truncated = header(kZuMsgMagic, 32, 4);
    truncated.push_back(7); // one byte of four, then the daemon hangs up
    // Every broken header form is a unit case of the wire reader; here the process must survive.
    struct Case {
        const char *name;
        std::vector<uint8_t> raw;
        bool hang_up;
    } cases[] = {
        {"bad magic", header(0x12345678, 32, 4), false},
        {"size above 16 MiB", header(kZuMsgMagic, 32, kZuMaxPayload + 1), false},
        {"truncated payload", truncated, true},
    };
    for (const Case &c : cases) {
        DaemonReply r;
        r.raw = c.raw;
        // Hanging up makes the short payload final. With the link open, the client could still
        // expect the three missing bytes.
        r.hang_up = c.hang_up;
        daemon->on(3600, r);
        CgiResponse res = probe("code=3600");
        EXPECT_EQ(res.exit_status, 0) << c.name;
        EXPECT_EQ(res.body, "CGI ERROR") << c.name;
    }
}

// ---- the simulated daemon ----

namespace {

// Text after the last newline is dropped: "a\nb" gives only "a". A log line still being written is
// therefore not counted by the polling loop below.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}


} // namespace

TEST(CoresimTest, LogsEveryMessageAndStopsCleanly)
{
    // Declared before the daemon, so it is destroyed after it and the folder outlives the process
    // using it.
    TempRoot root;
    root.write_file("/var/log/.keep", ""); // the log folder may exist or not
    SimDaemon sim(root);
    ASSERT_TRUE(sim.listening()) << "nvr-coresim did not start";

    // A peer that breaks the framing is dropped; the daemon keeps serving others.
    int bad = connect_unix(root.at("/var/run/zusocket"));
    ASSERT_GE(bad, 0);
    // The text is exactly 32 bytes, one full header, so the daemon has enough to judge it. The
    // descriptor stays open while the other clients are served.
    ASSERT_EQ(write(bad, "garbage garbage garbage garbage!", 32), 32);

    // Several clients at once, each with its own messages.
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&root, c] {
            int fd = connect_unix(root.at("/var/run/zusocket"));
            ASSERT_GE(fd, 0);
            char area[32] = {0};
            snprintf(area, sizeof area, "area%d", c);
            EXPECT_EQ(zu_wire_write(fd, 1, 1702, 1, area, sizeof area, 0), 0);
            close(fd);
        });
    // Joining first puts the four client messages ahead of the CGI requests, whose log lines are
    // checked by position further down.
    for (std::thread &t : clients)
        t.join();

    CgiRequest req;
    req.path = "/9001";
    req.query = "code=3485&len=3&nowait=1";
    req.env.emplace_back("NVR_IPC_STEP_MS", "1");
    CgiResponse res = run_cgi(kNvrEchoCgi, root.path(), req);
    EXPECT_EQ(res.body, "SENT");
    // One process, a fresh link per message: handled in the order sent.
    req.path = "/9002";
    req.query = "code=3700&count=4&reopen=1";
    EXPECT_EQ(run_cgi(kNvrEchoCgi, root.path(), req).body, "SENT");

    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        lines = lines_of(root.read_file("/var/log/coresim.jsonl"));
        // Four clients, one message from "/9001" and four from "/9002" make nine lines. The daemon
        // writes its log in its own time, so this polls for up to about ten seconds.
        if (lines.size() >= 9)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(lines.size(), 9u) << root.read_file("/var/log/coresim.jsonl");
    // The last four lines must follow the sending order. Each payload is the message's index as a
    // little-endian 32-bit number: code 3702 carries "02000000".
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[5 + static_cast<size_t>(i)], "{\"code\":" + std::to_string(3700 + i) +
                                                         ",\"size\":4,\"payload\":\"0" + std::to_string(i) +
                                                         "000000\"}");
    // "area0" is 6172656130 in hex; the other 27 bytes of the zero-filled buffer give 54 zeros.
    // The clients ran at once, so the line is searched for rather than expected at a fixed place.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "{\"code\":1702,\"size\":32,\"payload\":\"6172656130" + std::string(54, '0') + "\"}"),
              1);
    // Three pattern bytes, 3, 10 and 17, appear as 030a11.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "{\"code\":3485,\"size\":3,\"payload\":\"030a11\"}"),
              lines.end());
    close(bad);

    // A clean stop means exit status 0 and the socket file removed.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(root.exists("/var/run/zusocket"));
}
