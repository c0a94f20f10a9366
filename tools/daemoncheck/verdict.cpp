// Verdicts of the daemon check. A waited request is matched with the daemon's messages that came
// after it on its link and before nvr.cgi's next message there: the first one under an answer
// code of the request decides (in time, and its payload fits), one under another code that the
// module routes would have reached the wrong writer first.
#include "tools/daemoncheck/verdict.h"

#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Table order is the order in which device_change_kinds() and device_changes_of() list the kinds.
// A code placed under two kinds would be reported under both.
struct ChangeKind {
    const char *kind;
    std::vector<int32_t> codes;
};

// Requests whose effect on the device no copy of the store can take back: formatting or
// rearranging disks, a restart, the factory defaults, new firmware.
const ChangeKind kChangeKinds[] = {
    {"format", {3420, 3421, 3423, 3424, 3425, 3434, 3496, 3535}},
    {"restart", {1703}},
    {"factory", {3311, 3410}},
    {"firmware", {1713, 1716, 1721, 3350, 3379, 3385}},
};

// One decimal below 10 ms, none from there on: 7.5 gives "7.5 ms", 1234.4 gives "1234 ms".
std::string fmt_ms(double ms)
{
    char buf[32];
    snprintf(buf, sizeof buf, ms < 10 ? "%.1f ms" : "%.0f ms", ms);
    return buf;
}

std::string route_text(const ContractRoute *route)
{
    if (!route)
        return "not routed";
    return "routed to " + (route->writer_name.empty() ? std::string("a writer") : route->writer_name);
}

// Joins the accepted answer codes for a message: 11 and 12 become "11 or 12".
std::string expected_text(const ContractRequest &q)
{
    std::string out;
    for (int32_t a : q.answers)
        out += (out.empty() ? "" : " or ") + std::to_string(a);
    return out;
}

// The short "what differed" of a fit that is not Fits.
std::string fit_text(const AnswerSeen &a)
{
    // Null when the code is not routed. fit_of() gives Unrouted in that case, so the Short and
    // Partial branches, which read through r, have a route.
    const ContractRoute *r = a.route;
    std::string what = std::to_string(a.code) + " of " + std::to_string(a.size) + " bytes";
    switch (a.fit) {
    case Fit::Short:
        return what + ", fewer than the " + std::to_string(r->least) + " its writer reads";
    case Fit::Partial:
        return what + ", not a whole number of " + std::to_string(r->record_size) + "-byte records";
    case Fit::Unrouted:
        return what + ", not routed";
    case Fit::Fits:
        break;
    }
    return what;
}

std::string summary_of(const AnswerSeen &a)
{
    std::string out = std::to_string(a.code) + " in " + fmt_ms(a.after_ms) + ", " + std::to_string(a.size) + " B";
    // Adds the record count only when there is more than one record's worth: 36 bytes of 12-byte
    // records show "(3 x 12)", a single record shows nothing extra.
    if (a.route && a.route->whole_records && a.size > 0 && a.route->record_size > 0 &&
        static_cast<size_t>(a.size) != a.route->record_size)
        out += " (" + std::to_string(static_cast<size_t>(a.size) / a.route->record_size) + " x " +
               std::to_string(a.route->record_size) + ")";
    return out;
}

// nvr.cgi ends its wait as soon as an answer is written, and closes the link right after; a
// link held until about the bound, well after the answer came, shows a wait the answer did not
// end (the module dropped it: an empty payload some modules ignore, say).
bool kept_waiting(const TraceLink &link, const RequestSeen &r, const AnswerSeen &a)
{
    // Still open at the end of the trace, so there is no closing time to judge by.
    if (link.cgi_closed_ms < 0)
        return false;
    // A tenth of the bound, at most 100 ms. With a 2000 ms bound, an answer after 50 ms and a
    // close after 1950 ms count as kept waiting (1950 >= 1900, and 1900 > 100). An answer after
    // 1900 ms with the same close does not, as only 50 ms passed between them.
    const double slack = std::min(100.0, r.bound_ms / 10);
    const double answered_at = r.sent_ms + a.after_ms;
    return link.cgi_closed_ms - r.sent_ms >= r.bound_ms - slack && link.cgi_closed_ms - answered_at > slack;
}

// Sets outcome and detail from r->answers in arrival order. Code, times, bound and the late flags
// must be filled in before the call, as evaluate() does.
void judge_waited(const ContractRequest &q, const TraceLink &link, RequestSeen *r)
{
    const std::string name = std::to_string(r->code) + " waited";
    const AnswerSeen *decides = nullptr;
    const AnswerSeen *wrong_first = nullptr; // a routed answer of another code before it
    // Stops at the first expected answer, so wrong_first can only be a routed message that came
    // before it. Unrouted messages ahead of the answer do not count against it.
    for (const AnswerSeen &a : r->answers) {
        if (a.expected) {
            decides = &a;
            break;
        }
        if (a.route && !wrong_first)
            wrong_first = &a;
    }
    // The tests run from timing to content: a late answer is reported as late whatever its
    // payload, and one nvr.cgi did not act on is reported so before its size is looked at.
    if (decides && !wrong_first) {
        if (decides->late) {
            r->outcome = Outcome::Late;
            r->detail = name + ": " + std::to_string(decides->code) + " came after " + fmt_ms(decides->after_ms) +
                        ", past the " + fmt_ms(r->bound_ms) + " bound";
        } else if (kept_waiting(link, *r, *decides)) {
            r->outcome = Outcome::NotTaken;
            r->detail = name + ": " + std::to_string(decides->code) + " of " + std::to_string(decides->size) +
                        " bytes came in " + fmt_ms(decides->after_ms) + ", yet nvr.cgi waited out its " +
                        fmt_ms(r->bound_ms) + " bound: its module does not take it as an answer";
        } else if (decides->size == 0 && decides->fit == Fit::Short) {
            r->outcome = Outcome::Empty;
            r->detail = std::to_string(r->code) + " -> " + std::to_string(decides->code) + " in " +
                        fmt_ms(decides->after_ms) + ", empty (a failed answer)";
        } else if (decides->fit == Fit::Short || decides->fit == Fit::Partial) {
            r->outcome = decides->fit == Fit::Short ? Outcome::Short : Outcome::Partial;
            r->detail = name + ": " + fit_text(*decides);
        } else {
            r->outcome = Outcome::Ok;
            r->detail = std::to_string(r->code) + " -> " + summary_of(*decides);
        }
        return;
    }
    // Reached with no expected answer, or with a routed one of another code ahead of it. The
    // routed one is named first; otherwise the first message of any code is shown.
    const AnswerSeen *other = wrong_first ? wrong_first : (r->answers.empty() ? nullptr : &r->answers.front());
    if (other) {
        r->outcome = Outcome::OtherCode;
        r->detail = name + ": answered " + std::to_string(other->code) + " (" + route_text(other->route) +
                    "), expected " + expected_text(q);
        // Left out when the expected answer did come, only after the wrong one.
        if (!decides)
            r->detail += "; no " + expected_text(q) + " came";
        return;
    }
    if (link.daemon_unreachable) {
        r->outcome = Outcome::Unreachable;
        r->detail = name + ": the daemon could not be reached";
    } else if (link.daemon_closed_ms >= 0 && (link.cgi_closed_ms < 0 || link.daemon_closed_ms <= link.cgi_closed_ms)) {
        r->outcome = Outcome::Closed;
        r->detail = name + ": the daemon closed the link after " + fmt_ms(link.daemon_closed_ms - r->sent_ms) +
                    " without answering";
    } else {
        r->outcome = Outcome::Unanswered;
        r->detail = name + ": no answer (" + expected_text(q) + ") within the " + fmt_ms(r->bound_ms) + " bound";
    }
}

std::string lower(std::string s)
{
    // tolower and isspace are undefined for negative values other than EOF, hence the cast to
    // unsigned char here and in trim().
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// One line of printable text, at most `max` characters.
std::string one_line(const std::string &s, size_t max)
{
    std::string out;
    for (char c : s) {
        // The dots are added on top of max: a 40-character text with max 30 gives 30 characters
        // and "...".
        if (out.size() >= max) {
            out += "...";
            break;
        }
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes outside printable ASCII, line breaks and each byte of a UTF-8 character among
        // them, become one space each.
        out.push_back(u >= 0x20 && u < 0x7f ? c : ' ');
    }
    return out;
}

// A JSON answer whose status, result or res only reports a failure.
bool json_reports_failure(const std::string &body)
{
    // Gives null for text that is not JSON; the function then returns false, and json_object_put
    // accepts the null.
    json_object *o = json_tokener_parse(body.c_str());
    bool failed = false;
    if (o && json_object_is_type(o, json_type_object)) {
        for (const char *key : {"status", "result", "res", "resultString"}) {
            json_object *v = nullptr;
            if (!json_object_object_get_ex(o, key, &v))
                continue;
            // The text belongs to the JSON object, so it is copied into t before use; a JSON null
            // yields no text and becomes "".
            const char *text = json_object_get_string(v);
            std::string t = text ? text : "";
            // One failing key is enough, and a later good one does not undo it. The number -1
            // counts, the string "-1" does not; words are compared with exact case.
            failed = failed || (json_object_is_type(v, json_type_int) && json_object_get_int(v) == -1) ||
                     (json_object_is_type(v, json_type_string) &&
                      (t == "CGI ERROR" || t == "ERROR" || t == "FAILED" || t == "Error" || t == "NO"));
        }
    }
    json_object_put(o);
    return failed;
}

} // namespace

std::vector<std::string> device_change_kinds()
{
    std::vector<std::string> out;
    for (const ChangeKind &k : kChangeKinds)
        out.push_back(k.kind);
    return out;
}

std::vector<std::string> device_changes_of(const ContractCommand &cmd, std::string *what)
{
    std::vector<std::string> kinds;
    std::string text;
    for (const ChangeKind &k : kChangeKinds) {
        std::string codes;
        // A command may list one code both as waited and as notice; the set keeps it from
        // appearing twice in the text.
        std::set<int32_t> listed;
        for (const ContractRequest &q : cmd.requests)
            if (std::find(k.codes.begin(), k.codes.end(), q.code) != k.codes.end() && listed.insert(q.code).second)
                codes += (codes.empty() ? "" : ", ") + std::to_string(q.code);
        if (codes.empty())
            continue;
        kinds.push_back(k.kind);
        // For a command that asks 3420, 3421 and 1703 this builds "format (3420, 3421), restart
        // (1703)".
        text += (text.empty() ? "" : ", ") + std::string(k.kind) + " (" + codes + ")";
    }
    if (what)
        *what = text;
    return kinds;
}

// With least 12 and 12-byte records, 8 bytes are Short, 24 fit and 30 are Partial (6 left over). A
// size of zero or less counts as 0 bytes, which fits only if least is 0. The record_size test also
// guards the division.
Fit fit_of(const ContractRoute *route, int32_t size)
{
    if (!route)
        return Fit::Unrouted;
    size_t n = size > 0 ? static_cast<size_t>(size) : 0;
    if (n < route->least)
        return Fit::Short;
    if (route->whole_records && route->record_size > 0 && n % route->record_size != 0)
        return Fit::Partial;
    return Fit::Fits;
}

// Describes what nvr.cgi printed. The order of the tests matters: how the process ended comes
// first, then the HTTP status, then downloads, and only then the body text. success is set only
// for a download or a body that reports no failure.
ResponseSeen classify_response(const RunOutcome &run)
{
    ResponseSeen r;
    if (!run.started) {
        r.form = "not started";
        return r;
    }
    // Tested before the exit status, so that a run stopped at the deadline is not described as a
    // crash.
    if (run.timed_out) {
        r.form = "killed at the deadline";
        return r;
    }
    if (run.exit_status < 0) {
        r.form = "crashed (signal " + std::to_string(run.term_signal) + ")";
        return r;
    }
    std::string headers, body = run.out;
    size_t cut = run.out.find("\r\n\r\n"), skip = 4;
    size_t lf = run.out.find("\n\n");
    // The earlier blank line ends the headers, so an empty line inside a body does not move the
    // cut. With no blank line at all, the whole output is taken as body and headers stays empty.
    if (lf != std::string::npos && (cut == std::string::npos || lf < cut))
        cut = lf, skip = 2;
    size_t body_bytes = run.out_bytes;
    if (cut != std::string::npos) {
        headers = lower(run.out.substr(0, cut));
        body = run.out.substr(cut + skip);
        // Counted from out_bytes, not from the text held in run.out; the min keeps the unsigned
        // subtraction from wrapping below zero.
        body_bytes = run.out_bytes - std::min(run.out_bytes, cut + skip);
    }
    r.bytes = body_bytes;
    std::string text = trim(body);
    r.excerpt = one_line(text, 60);
    size_t st = headers.find("status:");
    // headers is already in lower case, so any spelling of the field name matches. atoi skips the
    // space and stops at the reason text: "status: 404 not found" gives 404.
    if (st != std::string::npos)
        r.status = atoi(headers.c_str() + st + 7);
    if (run.out_bytes == 0) {
        r.form = "nothing";
        return r;
    }
    if (r.status >= 400) {
        r.form = std::to_string(r.status) + (text.empty() ? "" : " " + one_line(text, 30));
        return r;
    }
    // Settled before the body is examined, so the contents of a downloaded file are not searched
    // for failure words.
    if (headers.find("content-disposition: attachment") != std::string::npos) {
        r.success = true;
        r.form = "download";
        return r;
    }
    static const std::set<std::string> kFailureTexts = {
        "CGI ERROR", "{status:\"CGI ERROR\"}", "{\"status\":\"CGI ERROR\"}", "ERROR", "Error", "error", "FAILED",
        "Failed", "failed", "NO", "PARAM ERROR", "Param ERROR", "UNAUTHORIZED", "FORBIDDEN", "{\"status\":-1}"};
    if (text.empty()) {
        // The set needs the whole trimmed body to match; the two rfind calls at position 0 are
        // prefix tests, so "CGI ERROR" with more text after it fails too.
        r.form = "empty body";
    } else if (kFailureTexts.count(text) || text.rfind("CGI ERROR", 0) == 0 ||
               text.rfind("NG ", 0) == 0) {
        r.form = one_line(text, 30);
    } else if (json_reports_failure(text)) {
        r.form = "failure " + one_line(text, 40);
    } else {
        r.success = true;
        r.form = headers.find("application/json") != std::string::npos ? "json" : "text";
    }
    return r;
}

// Builds one RequestSeen for each message nvr.cgi sent, gathers problems from requests, links and
// the process end, and derives the verdict from them. The result keeps a pointer to cmd, so the
// command must outlive it.
CommandResult evaluate(const Contract &contract, const ContractCommand &cmd, const std::vector<TraceLink> &links,
                       const RunOutcome &run, int step_ms)
{
    CommandResult res;
    res.cmd = &cmd;
    res.module = cmd.module < contract.modules.size() ? contract.modules[cmd.module].name : "";
    res.run = run;
    res.response = classify_response(run);
    std::set<std::pair<int32_t, bool>> sent;
    for (size_t li = 0; li < links.size(); ++li) {
        const TraceLink &link = links[li];
        for (size_t i = 0; i < link.msgs.size(); ++i) {
            const TraceMsg &m = link.msgs[i];
            if (!m.to_daemon)
                continue;
            RequestSeen r;
            r.code = m.code;
            r.size = m.size;
            r.sent_ms = m.at_ms;
            r.link = li;
            const ContractRequest *waited = Contract::request(cmd, m.code, true);
            const ContractRequest *notice = Contract::request(cmd, m.code, false);
            // The daemon's messages up to nvr.cgi's next one on this link.
            for (size_t j = i + 1; j < link.msgs.size() && !link.msgs[j].to_daemon; ++j) {
                const TraceMsg &d = link.msgs[j];
                AnswerSeen a;
                a.code = d.code;
                a.size = d.size;
                a.after_ms = d.at_ms - m.at_ms;
                a.expected = waited && std::find(waited->answers.begin(), waited->answers.end(), d.code) !=
                                           waited->answers.end();
                a.route = contract.route(cmd.module, d.code);
                a.fit = fit_of(a.route, d.size);
                a.head = d.head;
                r.answers.push_back(a);
            }
            // A code listed both ways was waited for when one of its answers came.
            bool answered_as_waited = false;
            for (const AnswerSeen &a : r.answers)
                answered_as_waited = answered_as_waited || a.expected;
            // Listed only as waited: waits. Listed both ways: waits only if an expected answer
            // came, so silence makes it a notice and not an unanswered request.
            r.waits = waited && (!notice || answered_as_waited);
            if (r.waits) {
                // wait_steps times step_ms: 50 steps of 40 ms give a bound of 2000 ms.
                r.bound_ms = static_cast<double>(waited->wait_steps) * step_ms;
                // An answer within the bound is late as well if nvr.cgi had already closed the
                // link. The flags are set before judge_waited(), which reads them.
                for (AnswerSeen &a : r.answers)
                    a.late = a.after_ms > r.bound_ms ||
                             (link.cgi_closed_ms >= 0 && m.at_ms + a.after_ms > link.cgi_closed_ms);
                judge_waited(*waited, link, &r);
            } else if (notice) {
                r.outcome = Outcome::Notice;
                r.detail = std::to_string(r.code) + " notice";
            } else {
                r.outcome = Outcome::Unlisted;
                r.detail = "sent " + std::to_string(r.code) + ", which the command's asks row does not list";
            }
            // Kept with the way it was sent, so a code listed both ways and sent only as a notice
            // still has its waited entry in not_sent below.
            sent.insert({r.code, r.waits});
            if (outcome_failed(r.outcome))
                res.problems.push_back(r.detail);
            res.requests.push_back(r);
        }
        if (!link.broken.empty())
            res.problems.push_back("link " + std::to_string(li + 1) + ": " + link.broken);
    }
    // Requests listed but not sent are only recorded; they add no problem and do not change the
    // verdict.
    for (const ContractRequest &q : cmd.requests)
        if (!sent.count({q.code, q.waits}))
            res.not_sent.push_back(q.code);
    // At most one of these is added, with the deadline tested first as in classify_response(),
    // whose form text supplies the signal number.
    if (run.timed_out)
        res.problems.push_back("nvr.cgi did not end by the check's deadline (" + fmt_ms(run.elapsed_ms) + ")");
    else if (run.started && run.exit_status < 0)
        res.problems.push_back("nvr.cgi " + res.response.form);
    else if (!run.started)
        res.problems.push_back("nvr.cgi could not be started");
    // Follows from problems alone: a response that reports a failure does not fail the command
    // while its message exchange was in order.
    res.verdict = res.problems.empty() ? Verdict::Ok : Verdict::Failed;
    return res;
}

// Empty passes because the daemon did answer, if only to report a failure. The test names the
// passing outcomes, so a newly added one counts as failed until it is listed here.
bool outcome_failed(Outcome o)
{
    return o != Outcome::Ok && o != Outcome::Empty && o != Outcome::Notice;
}

const char *outcome_name(Outcome o)
{
    // No default label, so a compiler that checks enum switches can point out a missing outcome;
    // "?" is left for values outside the enum.
    switch (o) {
    case Outcome::Ok: return "ok";
    case Outcome::Empty: return "empty";
    case Outcome::NotTaken: return "not taken";
    case Outcome::Notice: return "notice";
    case Outcome::Unanswered: return "unanswered";
    case Outcome::Closed: return "closed";
    case Outcome::Unreachable: return "unreachable";
    case Outcome::Late: return "late";
    case Outcome::OtherCode: return "other code";
    case Outcome::Short: return "short";
    case Outcome::Partial: return "partial record";
    case Outcome::Unlisted: return "unlisted";
    }
    return "?";
}

// evaluate() itself gives only Ok or Failed; the other verdicts are for commands it did not judge.
const char *verdict_name(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return "ok";
    case Verdict::Failed: return "FAILED";
    case Verdict::Skipped: return "skipped";
    case Verdict::NoExample: return "no example";
    case Verdict::NotRun: return "not run";
    }
    return "?";
}
