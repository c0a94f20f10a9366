// Terminal table, summary and JSON report of the daemon check.
#include "tools/daemoncheck/report.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {

std::string response_text(const ResponseSeen &r)
{
    if (r.success)
        return "success (" + r.form + ")";
    return "error form: " + r.form;
}

std::string line_detail(const CommandResult &c)
{
    switch (c.verdict) {
    case Verdict::Skipped:
        return "changes the device: " + c.skipped_for;
    case Verdict::NoExample:
        return "no example";
    case Verdict::NotRun:
        return "not run";
    case Verdict::Failed: {
        std::string out;
        for (const std::string &p : c.problems)
            out += (out.empty() ? "" : "; ") + p;
        return out + " | " + response_text(c.response);
    }
    case Verdict::Ok:
        break;
    }
    std::string waited, notices;
    for (const RequestSeen &r : c.requests) {
        if (r.outcome == Outcome::Ok || r.outcome == Outcome::Empty)
            waited += (waited.empty() ? "" : "; ") + r.detail;
        else if (r.outcome == Outcome::Notice && notices.find(std::to_string(r.code)) == std::string::npos)
            notices += (notices.empty() ? "notices " : ", ") + std::to_string(r.code);
    }
    std::string out = waited;
    if (!notices.empty())
        out += (out.empty() ? "" : "; ") + notices;
    if (out.empty())
        out = "asked the daemon nothing";
    return out + " | " + response_text(c.response);
}

json_object *jstr(const std::string &s)
{
    return json_object_new_string_len(s.data(), static_cast<int>(s.size()));
}

// Milliseconds to a tenth, as they are measured.
json_object *jms(double ms)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f", ms);
    return json_object_new_double_s(ms, text);
}

std::string hex(const std::vector<uint8_t> &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t x : b) {
        out.push_back(digits[x >> 4]);
        out.push_back(digits[x & 15]);
    }
    return out;
}

const char *fit_name(Fit f)
{
    switch (f) {
    case Fit::Fits: return "fits";
    case Fit::Short: return "short";
    case Fit::Partial: return "partial record";
    case Fit::Unrouted: return "not routed";
    }
    return "?";
}

json_object *answer_json(const AnswerSeen &a)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "code", json_object_new_int(a.code));
    json_object_object_add(o, "size", json_object_new_int(a.size));
    json_object_object_add(o, "after_ms", jms(a.after_ms));
    json_object_object_add(o, "expected", json_object_new_boolean(a.expected));
    json_object_object_add(o, "late", json_object_new_boolean(a.late));
    json_object_object_add(o, "routed", json_object_new_boolean(a.route != nullptr));
    if (a.route) {
        json_object_object_add(o, "writer", jstr(a.route->writer_name));
        json_object_object_add(o, "record_size", json_object_new_int64(static_cast<int64_t>(a.route->record_size)));
        json_object_object_add(o, "least", json_object_new_int64(static_cast<int64_t>(a.route->least)));
        json_object_object_add(o, "whole_records", json_object_new_boolean(a.route->whole_records));
    }
    json_object_object_add(o, "fit", json_object_new_string(fit_name(a.fit)));
    json_object_object_add(o, "head", jstr(hex(a.head)));
    return o;
}

json_object *command_json(const CommandResult &c)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "path", jstr(c.cmd->path));
    json_object_object_add(o, "module", jstr(c.module));
    json_object_object_add(o, "handler", jstr(c.cmd->handler));
    json_object_object_add(o, "verdict", json_object_new_string(verdict_name(c.verdict)));
    if (c.verdict == Verdict::Skipped)
        json_object_object_add(o, "changes_device", jstr(c.skipped_for));
    json_object *problems = json_object_new_array();
    for (const std::string &p : c.problems)
        json_object_array_add(problems, jstr(p));
    json_object_object_add(o, "problems", problems);
    json_object *reqs = json_object_new_array();
    for (const RequestSeen &r : c.requests) {
        json_object *q = json_object_new_object();
        json_object_object_add(q, "code", json_object_new_int(r.code));
        json_object_object_add(q, "waits", json_object_new_boolean(r.waits));
        json_object_object_add(q, "size", json_object_new_int(r.size));
        json_object_object_add(q, "sent_ms", jms(r.sent_ms));
        if (r.waits)
            json_object_object_add(q, "bound_ms", jms(r.bound_ms));
        json_object_object_add(q, "link", json_object_new_int(static_cast<int>(r.link) + 1));
        json_object_object_add(q, "outcome", json_object_new_string(outcome_name(r.outcome)));
        json_object_object_add(q, "detail", jstr(r.detail));
        json_object *ans = json_object_new_array();
        for (const AnswerSeen &a : r.answers)
            json_object_array_add(ans, answer_json(a));
        json_object_object_add(q, "answers", ans);
        json_object_array_add(reqs, q);
    }
    json_object_object_add(o, "requests", reqs);
    json_object *not_sent = json_object_new_array();
    for (int32_t code : c.not_sent)
        json_object_array_add(not_sent, json_object_new_int(code));
    json_object_object_add(o, "listed_not_sent", not_sent);
    if (c.verdict == Verdict::Ok || c.verdict == Verdict::Failed) {
        json_object *resp = json_object_new_object();
        json_object_object_add(resp, "success", json_object_new_boolean(c.response.success));
        json_object_object_add(resp, "form", jstr(c.response.form));
        json_object_object_add(resp, "status", json_object_new_int(c.response.status));
        json_object_object_add(resp, "bytes", json_object_new_int64(static_cast<int64_t>(c.response.bytes)));
        json_object_object_add(resp, "excerpt", jstr(c.response.excerpt));
        json_object_object_add(o, "response", resp);
        json_object_object_add(o, "exit_status", json_object_new_int(c.run.exit_status));
        json_object_object_add(o, "elapsed_ms", jms(c.run.elapsed_ms));
        if (!c.run.err.empty())
            json_object_object_add(o, "stderr", jstr(c.run.err));
    }
    return o;
}

// Per request code over every command that sent it.
struct CodeTally {
    bool waits = false;
    std::set<std::string> commands;
    int sent = 0;
    std::map<std::string, int> outcomes;
    std::set<int32_t> answer_codes;
    int32_t min_size = -1, max_size = -1;
    double bound_ms = 0;
    double slowest_ms = 0;
    bool failed = false;
};

std::map<std::pair<int32_t, bool>, CodeTally> tally(const std::vector<CommandResult> &results)
{
    std::map<std::pair<int32_t, bool>, CodeTally> codes;
    for (const CommandResult &c : results)
        for (const RequestSeen &r : c.requests) {
            CodeTally &t = codes[{r.code, r.waits}];
            t.waits = r.waits;
            t.commands.insert(c.cmd->path);
            ++t.sent;
            ++t.outcomes[outcome_name(r.outcome)];
            t.bound_ms = r.bound_ms;
            t.failed = t.failed || outcome_failed(r.outcome);
            for (const AnswerSeen &a : r.answers) {
                t.answer_codes.insert(a.code);
                if (!a.expected)
                    continue;
                t.min_size = t.min_size < 0 ? a.size : std::min(t.min_size, a.size);
                t.max_size = std::max(t.max_size, a.size);
                t.slowest_ms = std::max(t.slowest_ms, a.after_ms);
            }
        }
    return codes;
}

} // namespace

bool any_failed(const std::vector<CommandResult> &results)
{
    for (const CommandResult &c : results)
        if (c.verdict == Verdict::Failed)
            return true;
    return false;
}

void print_table(FILE *out, const std::vector<CommandResult> &results, bool failed_only)
{
    if (failed_only && !any_failed(results))
        return;
    fprintf(out, "%-8s %-9s %-10s %s\n", "command", "module", "verdict", "requests and answers | response");
    for (const CommandResult &c : results)
        if (!failed_only || c.verdict == Verdict::Failed)
            fprintf(out, "%-8s %-9s %-10s %s\n", c.cmd->path.c_str(), c.module.c_str(), verdict_name(c.verdict),
                line_detail(c).c_str());
}

void print_summary(FILE *out, const std::vector<CommandResult> &results)
{
    std::map<Verdict, int> n;
    std::map<std::string, std::vector<std::string>> skipped;
    for (const CommandResult &c : results) {
        ++n[c.verdict];
        if (c.verdict == Verdict::Skipped)
            skipped[c.skipped_kinds].push_back(c.cmd->path);
    }
    fprintf(out, "\n%d commands: %d ok, %d FAILED, %d skipped, %d without an example\n",
            static_cast<int>(results.size()), n[Verdict::Ok], n[Verdict::Failed], n[Verdict::Skipped],
            n[Verdict::NoExample]);
    for (const auto &[kind, paths] : skipped) {
        std::string list;
        for (const std::string &p : paths)
            list += (list.empty() ? "" : " ") + p;
        fprintf(out, "skipped (%s; run with --allow %s): %s\n", kind.c_str(), kind.c_str(), list.c_str());
    }
    std::string empty;
    for (const CommandResult &c : results)
        for (const RequestSeen &r : c.requests)
            if (r.outcome == Outcome::Empty)
                empty += " " + c.cmd->path + " (" + std::to_string(r.code) + ")";
    if (!empty.empty())
        fprintf(out, "answered without a record (the daemon's failed answer):%s\n", empty.c_str());
    for (const auto &[key, t] : tally(results)) {
        if (!t.failed)
            continue;
        std::string outcomes, commands;
        for (const auto &[name, count] : t.outcomes)
            outcomes += (outcomes.empty() ? "" : ", ") + name + " " + std::to_string(count);
        for (const std::string &p : t.commands)
            commands += (commands.empty() ? "" : " ") + p;
        fprintf(out, "request %d (%s): %s; sent by %s\n", key.first, t.waits ? "waited" : "notice", outcomes.c_str(),
                commands.c_str());
    }
}

std::string report_json(const ReportSettings &settings, const std::vector<CommandResult> &results)
{
    json_object *root = json_object_new_object();
    json_object_object_add(root, "daemon", jstr(settings.daemon));
    json_object_object_add(root, "store", jstr(settings.store));
    json_object_object_add(root, "step_ms", json_object_new_int(settings.step_ms));
    json_object_object_add(root, "late_ms", jms(settings.late_ms));
    json_object *allowed = json_object_new_array();
    for (const std::string &k : settings.allowed)
        json_object_array_add(allowed, jstr(k));
    json_object_object_add(root, "allowed_changes", allowed);

    std::map<std::string, int> counts;
    json_object *skipped = json_object_new_array();
    json_object *cmds = json_object_new_array();
    for (const CommandResult &c : results) {
        ++counts[verdict_name(c.verdict)];
        if (c.verdict == Verdict::Skipped) {
            json_object *s = json_object_new_object();
            json_object_object_add(s, "path", jstr(c.cmd->path));
            json_object_object_add(s, "changes_device", jstr(c.skipped_for));
            json_object_array_add(skipped, s);
        }
        json_object_array_add(cmds, command_json(c));
    }
    json_object *summary = json_object_new_object();
    json_object_object_add(summary, "commands", json_object_new_int(static_cast<int>(results.size())));
    for (Verdict v : {Verdict::Ok, Verdict::Failed, Verdict::Skipped, Verdict::NoExample, Verdict::NotRun})
        json_object_object_add(summary, verdict_name(v), json_object_new_int(counts[verdict_name(v)]));
    json_object_object_add(summary, "passed", json_object_new_boolean(!any_failed(results)));
    json_object_object_add(root, "summary", summary);
    json_object_object_add(root, "skipped", skipped);
    json_object_object_add(root, "commands", cmds);

    json_object *codes = json_object_new_array();
    for (const auto &[key, t] : tally(results)) {
        json_object *o = json_object_new_object();
        json_object_object_add(o, "code", json_object_new_int(key.first));
        json_object_object_add(o, "waits", json_object_new_boolean(t.waits));
        json_object_object_add(o, "verdict", json_object_new_string(t.failed ? "FAILED" : "ok"));
        json_object_object_add(o, "sent", json_object_new_int(t.sent));
        json_object *by = json_object_new_object();
        for (const auto &[name, count] : t.outcomes)
            json_object_object_add(by, name.c_str(), json_object_new_int(count));
        json_object_object_add(o, "outcomes", by);
        json_object *paths = json_object_new_array();
        for (const std::string &p : t.commands)
            json_object_array_add(paths, jstr(p));
        json_object_object_add(o, "commands", paths);
        json_object *ans = json_object_new_array();
        for (int32_t a : t.answer_codes)
            json_object_array_add(ans, json_object_new_int(a));
        json_object_object_add(o, "answer_codes", ans);
        if (t.waits) {
            json_object_object_add(o, "bound_ms", jms(t.bound_ms));
            json_object_object_add(o, "slowest_ms", jms(t.slowest_ms));
            json_object_object_add(o, "min_size", json_object_new_int(t.min_size));
            json_object_object_add(o, "max_size", json_object_new_int(t.max_size));
        }
        json_object_array_add(codes, o);
    }
    json_object_object_add(root, "codes", codes);
    std::string text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE);
    json_object_put(root);
    return text + "\n";
}
