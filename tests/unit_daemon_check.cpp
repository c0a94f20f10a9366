// The daemon check's pure parts: the message parser over any cut of the byte stream, the verdicts
// drawn from a trace, the response forms and the kinds of device change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/zusocket.h"
#include "tools/daemoncheck/trace.h"
#include "tools/daemoncheck/verdict.h"

namespace {

// Builds wire messages and recorded traces by hand and checks what the daemon check makes of them,
// with no daemon or nvr.cgi running. Messages made here are joined into byte streams and fed to a
// WireParser in pieces, which must give whole messages or stop for good. The verdict tests skip
// the bytes: they put ready TraceMsg values on a TraceLink and pass it to evaluate() with a small
// contract and a run outcome. The response form and the kinds of device change are judged apart,
// from a run's output and a command's request codes alone.
std::vector<uint8_t> frame(int32_t code, uint32_t seq, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out(kZuMsgHeaderLen);
    zu_wire_encode_header(out.data(), 1, code, seq, static_cast<int>(payload.size()), 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace

TEST(DaemonCheckTrace, messages_come_out_whole_however_the_stream_is_cut)
{
    // Values 1 to 40 are all different and none is zero, so a lost, doubled or swapped byte would
    // show in the kept head.
    std::vector<uint8_t> payload(40);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i + 1);
    // A message without payload comes first, so the parser must finish it on its header alone and
    // not wait for more bytes.
    std::vector<uint8_t> stream = frame(3433, 7, {});
    std::vector<uint8_t> second = frame(8403, 8, payload);
    stream.insert(stream.end(), second.begin(), second.end());
    for (size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
        // Starting at cut1 makes the middle piece empty on the first pass. The first cut visits
        // every offset, so each header and payload boundary is split at least once.
        for (size_t cut2 = cut1; cut2 <= stream.size(); cut2 += 7) {
            // Unfinished bytes are carried from one feed to the next, so each pair of cuts needs a
            // new parser.
            WireParser p;
            std::vector<TraceMsg> msgs;
            // With cut1 at 0 this feed gets no bytes at all. That must count as success, not as
            // the end of the stream.
            ASSERT_TRUE(p.feed(stream.data(), cut1, false, 1, &msgs));
            ASSERT_TRUE(p.feed(stream.data() + cut1, cut2 - cut1, false, 2, &msgs));
            ASSERT_TRUE(p.feed(stream.data() + cut2, stream.size() - cut2, false, 3, &msgs));
            ASSERT_EQ(msgs.size(), 2u) << cut1 << " " << cut2;
            EXPECT_EQ(msgs[0].code, 3433);
            EXPECT_EQ(msgs[0].size, 0);
            EXPECT_TRUE(msgs[0].head.empty());
            EXPECT_EQ(msgs[1].code, 8403);
            EXPECT_EQ(msgs[1].seq, 8u);
            EXPECT_EQ(msgs[1].size, 40);
            // Only the first bytes are kept, in order.
            ASSERT_EQ(msgs[1].head.size(), kTraceHeadBytes);
            // The size above still reports all 40 bytes although the head is shorter. Taking the
            // range from the payload needs kTraceHeadBytes to be at most 40.
            EXPECT_EQ(msgs[1].head, std::vector<uint8_t>(payload.begin(), payload.begin() + kTraceHeadBytes));
            EXPECT_EQ(p.pending(), 0u);
        }
    }
}

TEST(DaemonCheckTrace, a_stream_out_of_step_stops_with_a_reason)
{
    struct Case {
        const char *what;
        uint32_t magic, hdr_len;
        int32_t size;
    };
    // Each row spoils one header field and leaves the others valid, so a refusal can only come
    // from that field. The last size is the first one past the limit.
    const Case cases[] = {
        {"wrong magic", 0x12345678, 32, 0},
        {"wrong header length", kZuMsgMagic, 28, 0},
        {"negative size", kZuMsgMagic, 32, -1},
        {"size over 16 MiB", kZuMsgMagic, 32, kZuMaxPayload + 1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> h(32, 0);
        // Stores the low byte first, as the header is laid out on the wire: 0x12345678 becomes 78
        // 56 34 12.
        auto put = [&](size_t off, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                h[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(0, c.magic);
        put(4, c.hdr_len);
        put(12, 8433);
        // The cast keeps the bit pattern, so -1 goes out as four FF bytes and must be read back as
        // a signed number to be refused.
        put(20, static_cast<uint32_t>(c.size));
        // Good messages stand on both sides of the bad header: the first must still be delivered,
        // the last must not.
        std::vector<uint8_t> stream = frame(3433, 1, {});
        stream.insert(stream.end(), h.begin(), h.end());
        std::vector<uint8_t> after = frame(3433, 2, {});
        stream.insert(stream.end(), after.begin(), after.end());
        WireParser p;
        std::vector<TraceMsg> msgs;
        EXPECT_FALSE(p.feed(stream.data(), stream.size(), true, 0, &msgs)) << c.what;
        EXPECT_EQ(msgs.size(), 1u) << c.what; // the message before it, nothing after
        EXPECT_FALSE(p.why().empty()) << c.what;
        // The failure is lasting. After a bad header nothing tells where the next message starts,
        // so even well-formed bytes fed later are refused.
        EXPECT_FALSE(p.feed(after.data(), after.size(), true, 0, &msgs)) << c.what;
        EXPECT_EQ(msgs.size(), 1u) << c.what;
    }
}

namespace {

// A module with a list answer, a one-record answer, a status answer and a header-sized one, and
// a command that waits for the first two and notifies the log.
Contract small_contract()
{
    Contract k;
    ContractModule m;
    m.name = "storage";
    auto route = [](int32_t code, const char *writer, size_t rec, size_t least) {
        ContractRoute r;
        r.code = code;
        r.writer_name = writer;
        r.record_size = rec;
        r.least = least;
        // Whole records are asked for when the least size is zero or one full record. 8433 (464,
        // 0) and 8403 (40, 40) qualify, while 8440 (16388, 4) does not. This is what makes 929
        // bytes under 8433 a Partial answer and 928 a good one.
        r.whole_records = rec > 1 && (least == 0 || least == rec);
        return r;
    };
    m.routes = {route(8433, "on_list_cb", 464, 0), route(8403, "on_smart_cb", 40, 40),
                route(8434, "on_format_cb", 4, 4), route(8440, "on_search_cb", 16388, 4)};
    k.modules.push_back(m);
    ContractCommand c;
    c.path = "/6100";
    auto waits = [](int32_t code, int32_t answer) {
        ContractRequest q;
        q.code = code;
        q.waits = true;
        // The wait is counted in steps. evaluate() gets the step's length as its last argument, so
        // 1000 steps of 2 ms give a bound of 2000 ms.
        q.wait_steps = 1000;
        q.answers = {answer};
        return q;
    };
    // Only the code is set, and no answer is named for it. Such a request is reported as a Notice
    // instead of Unanswered.
    ContractRequest notice;
    notice.code = 3485;
    c.requests = {waits(3433, 8433), waits(3403, 8403), notice};
    k.commands.push_back(c);
    return k;
}

// Sets only direction, code, size and time, which is all the verdict tests vary. The times are
// milliseconds on the same clock as a link's closing times.
TraceMsg msg(bool to_daemon, int32_t code, int32_t size, double at)
{
    TraceMsg m;
    m.to_daemon = to_daemon;
    m.code = code;
    m.size = size;
    m.at_ms = at;
    return m;
}

// A run that ends normally with a JSON body, so a failed verdict in a trace case comes from the
// trace and not from the run.
RunOutcome clean_run()
{
    RunOutcome r;
    r.started = true;
    r.exit_status = 0;
    r.out = "Content-type: application/json\r\n\r\n{\"a\":1}";
    r.out_bytes = r.out.size();
    return r;
}

struct TraceCase {
    const char *name;
    std::vector<TraceMsg> msgs;
    // Closing times in milliseconds. The rows give -1 for the daemon when it did not close the
    // link.
    double cgi_closed, daemon_closed;
    bool unreachable;
    Outcome outcome;
    const char *detail; // a part of what the report says
};

} // namespace

TEST(DaemonCheckVerdict, each_way_a_waited_request_can_go_is_named)
{
    const Contract k = small_contract();
    const ContractCommand &c = k.commands[0];
    // The step is 2 ms: the bound of 1000 steps is 2000 ms.
    const TraceCase cases[] = {
        {"answered", {msg(true, 3433, 0, 1), msg(false, 8433, 928, 4)}, 6, -1, false, Outcome::Ok,
         "3433 -> 8433 in 3.0 ms, 928 B (2 x 464)"},
        {"empty list", {msg(true, 3433, 0, 1), msg(false, 8433, 0, 4)}, 6, -1, false, Outcome::Ok, "0 B"},
        {"empty record", {msg(true, 3403, 4, 1), msg(false, 8403, 0, 4)}, 6, -1, false, Outcome::Empty,
         "empty (a failed answer)"},
        {"an empty answer the module drops", {msg(true, 3403, 4, 1), msg(false, 8403, 0, 4)}, 2002, -1, false,
         Outcome::NotTaken, "8403 of 0 bytes came in 3.0 ms, yet nvr.cgi waited out its 2000 ms bound"},
        {"an answer just in time", {msg(true, 3433, 0, 1), msg(false, 8433, 464, 1990)}, 1992, -1, false, Outcome::Ok,
         "3433 -> 8433 in 1989 ms"},
        {"one byte short", {msg(true, 3403, 4, 1), msg(false, 8403, 39, 4)}, 6, -1, false, Outcome::Short,
         "8403 of 39 bytes, fewer than the 40"},
        {"record grown", {msg(true, 3433, 0, 1), msg(false, 8433, 929, 4)}, 6, -1, false, Outcome::Partial,
         "not a whole number of 464-byte records"},
        {"silence", {msg(true, 3433, 0, 1)}, 2001, -1, false, Outcome::Unanswered, "no answer (8433)"},
        {"after nvr.cgi gave up", {msg(true, 3433, 0, 1), msg(false, 8433, 928, 2300)}, 2001, -1, false,
         Outcome::Late, "came after 2299 ms, past the 2000 ms bound"},
        {"past the bound, link still open", {msg(true, 3433, 0, 1), msg(false, 8433, 928, 2100)}, 2200, -1, false,
         Outcome::Late, "past the 2000 ms bound"},
        {"another code, not routed", {msg(true, 3433, 0, 1), msg(false, 8999, 928, 3)}, 2001, -1, false,
         Outcome::OtherCode, "answered 8999 (not routed), expected 8433; no 8433 came"},
        {"another code reaching another writer first",
         {msg(true, 3433, 0, 1), msg(false, 8434, 4, 3), msg(false, 8433, 928, 4)}, 6, -1, false,
         Outcome::OtherCode, "answered 8434 (routed to on_format_cb), expected 8433"},
        {"the daemon hangs up", {msg(true, 3433, 0, 1)}, 9, 5, false, Outcome::Closed,
         "the daemon closed the link after 4.0 ms without answering"},
        {"no daemon", {msg(true, 3433, 0, 1)}, 3, 0, true, Outcome::Unreachable, "could not be reached"},
        {"a notice", {msg(true, 3485, 680, 1)}, 2, -1, false, Outcome::Notice, "3485 notice"},
        {"a code the row does not list", {msg(true, 1234, 0, 1)}, 2, -1, false, Outcome::Unlisted,
         "sent 1234, which the command's asks row does not list"},
    };
    for (const TraceCase &tc : cases) {
        TraceLink link;
        link.msgs = tc.msgs;
        // The closing time can decide the outcome on its own. The two empty 8403 answers have the
        // same messages, but closing at 6 ms gives Empty, and closing at 2002 ms, 2001 ms after
        // the request, shows that nvr.cgi kept waiting and gives NotTaken.
        link.cgi_closed_ms = tc.cgi_closed;
        link.daemon_closed_ms = tc.daemon_closed;
        link.daemon_unreachable = tc.unreachable;
        // Delays run from the request, not from the start of the trace. A request at 1 ms answered
        // at 1990 took 1989 ms and is in time, while an answer at 2300 took 2299 ms and is Late.
        CommandResult r = evaluate(k, c, {link}, clean_run(), 2);
        // The daemon's messages are attached to the request they follow, so a row with two answers
        // still yields one request.
        ASSERT_EQ(r.requests.size(), 1u) << tc.name;
        EXPECT_EQ(r.requests[0].outcome, tc.outcome) << tc.name << ": " << r.requests[0].detail;
        EXPECT_NE(r.requests[0].detail.find(tc.detail), std::string::npos) << tc.name << ": " << r.requests[0].detail;
        // The verdict is derived through outcome_failed(), so a change to which outcomes count as
        // failures needs no change in this table.
        EXPECT_EQ(r.verdict, outcome_failed(tc.outcome) ? Verdict::Failed : Verdict::Ok) << tc.name;
        EXPECT_EQ(r.module, "storage");
    }
}

TEST(DaemonCheckVerdict, requests_are_judged_per_link_and_the_unsent_are_listed)
{
    const Contract k = small_contract();
    // A first link with the queued notice and the waited request, a second one that the daemon
    // answers under another code: the answer of one link is never taken for the other's.
    TraceLink a, b;
    a.msgs = {msg(true, 3485, 680, 1), msg(true, 3433, 0, 1), msg(false, 8433, 464, 2)};
    a.cgi_closed_ms = 3;
    b.msgs = {msg(true, 3433, 0, 4), msg(false, 8403, 40, 5)};
    // The second link closes 2000 ms after its request at 4 ms, so the wait has run out in full
    // and 8403 cannot pass for the missing 8433.
    b.cgi_closed_ms = 2004;
    CommandResult r = evaluate(k, k.commands[0], {a, b}, clean_run(), 2);
    ASSERT_EQ(r.requests.size(), 3u);
    EXPECT_EQ(r.requests[0].outcome, Outcome::Notice);
    EXPECT_EQ(r.requests[1].outcome, Outcome::Ok);
    // Links are counted from 0 here, while the problem texts count from 1, as in "link 1:" for a
    // first link.
    EXPECT_EQ(r.requests[1].link, 0u);
    EXPECT_EQ(r.requests[2].outcome, Outcome::OtherCode);
    EXPECT_EQ(r.requests[2].link, 1u);
    EXPECT_EQ(r.verdict, Verdict::Failed);
    ASSERT_EQ(r.problems.size(), 1u);
    // The contract's 3403 is on neither link. Listing it does not fail the command: the "answered"
    // case above leaves it unsent as well and passes.
    EXPECT_EQ(r.not_sent, std::vector<int32_t>{3403});
    // The daemon's answer under a code routed to another writer still has its fit judged.
    ASSERT_EQ(r.requests[2].answers.size(), 1u);
    // Fit and expectation are separate. 40 bytes are exactly one 8403 record, so the size fits,
    // though 3433 waits for 8433.
    EXPECT_EQ(r.requests[2].answers[0].fit, Fit::Fits);
    EXPECT_FALSE(r.requests[2].answers[0].expected);
}

TEST(DaemonCheckVerdict, a_crash_a_kill_and_a_broken_stream_fail_the_command)
{
    const Contract k = small_contract();
    TraceLink ok;
    ok.msgs = {msg(true, 3433, 0, 1), msg(false, 8433, 464, 2)};
    ok.cgi_closed_ms = 3;
    RunOutcome crashed = clean_run();
    crashed.exit_status = -1;
    crashed.term_signal = 11;
    RunOutcome killed = clean_run();
    killed.timed_out = true;
    // Copied from the good link, so its request is still answered in time and only the broken text
    // can fail the command.
    TraceLink broken = ok;
    broken.broken = "the daemon's messages: a header with a wrong magic, length or size";
    struct Case {
        const char *name;
        TraceLink link;
        RunOutcome run;
        const char *problem;
    } cases[] = {
        {"crash", ok, crashed, "nvr.cgi crashed (signal 11)"},
        {"deadline", ok, killed, "did not end by the check's deadline"},
        {"broken stream", broken, clean_run(), "link 1: the daemon's messages"},
    };
    for (const Case &c : cases) {
        CommandResult r = evaluate(k, k.commands[0], {c.link}, c.run, 2);
        EXPECT_EQ(r.verdict, Verdict::Failed) << c.name;
        ASSERT_FALSE(r.problems.empty()) << c.name;
        EXPECT_NE(r.problems.back().find(c.problem), std::string::npos) << c.name << ": " << r.problems.back();
    }
}

TEST(DaemonCheckVerdict, the_response_form_is_named)
{
    struct Case {
        const char *out;
        int exit_status, signal;
        bool success;
        const char *form;
    };
    // An exit status of 0 is not enough for success: an empty output, a {"res":-1} body and a 503
    // all end normally and still count as failures. In the last row the signal outweighs the
    // output that had begun.
    const Case cases[] = {
        {"Content-type: application/json\r\n\r\n{\"HDD\":[]}", 0, 0, true, "json"},
        {"Content-type: text/plain\r\n\r\nOK", 0, 0, true, "text"},
        {"Content-type: text/plain\r\n\r\nCGI ERROR", 0, 0, false, "CGI ERROR"},
        {"Content-type: application/json\r\n\r\n{status:\"CGI ERROR\"}", 0, 0, false, "{status:\"CGI ERROR\"}"},
        {"Content-type: application/json\r\n\r\n{\"res\":-1}", 0, 0, false, "failure {\"res\":-1}"},
        {"Status: 503 Service Unavailable\r\nRetry-After: 2\r\nContent-type: text/plain\r\n\r\nBUSY", 0, 0,
         false, "503 BUSY"},
        {"Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= a.avi\r\n\r\nRIFF", 0,
         0, true, "download"},
        {"", 0, 0, false, "nothing"},
        {"Content-type: text/plain\r\n\r\nO", -1, 6, false, "crashed (signal 6)"},
    };
    for (const Case &c : cases) {
        RunOutcome run;
        run.started = true;
        run.exit_status = c.exit_status;
        run.term_signal = c.signal;
        run.out = c.out;
        run.out_bytes = run.out.size();
        ResponseSeen r = classify_response(run);
        EXPECT_EQ(r.success, c.success) << c.out;
        EXPECT_EQ(r.form, c.form) << c.out;
    }
}

TEST(DaemonCheckVerdict, commands_that_change_the_device_are_known_by_their_requests)
{
    struct Case {
        std::vector<int32_t> codes;
        std::vector<std::string> kinds;
        const char *what;
    };
    // Kinds come in a fixed order, not in request order: the third row sends 1703 last, yet
    // restart is named before firmware. Within a kind the codes keep their request order, as in
    // 1721, 1713. The 3485 notice adds no kind.
    const Case cases[] = {
        {{3434, 3485}, {"format"}, "format (3434)"},
        {{1703, 3311, 3410, 3485}, {"restart", "factory"}, "restart (1703), factory (3311, 3410)"},
        {{1721, 1713, 1703}, {"restart", "firmware"}, "restart (1703), firmware (1721, 1713)"},
        {{3433, 3485}, {}, ""},
    };
    for (const Case &c : cases) {
        ContractCommand cmd;
        for (int32_t code : c.codes) {
            ContractRequest q;
            q.code = code;
            cmd.requests.push_back(q);
        }
        std::string what;
        EXPECT_EQ(device_changes_of(cmd, &what), c.kinds) << c.what;
        EXPECT_EQ(what, c.what);
    }
}
