// nvr-daemon-check: does the core daemon on $NVR_ROOT/var/run/zusocket answer what nvr.cgi
// expects? Sends every command's example through nvr.cgi on a scratch copy of the device's store,
// watches each message and answer on the way (relay.h) and judges them against the modules' own
// asks and answer-routing tables and the daemon client's wait bounds (verdict.h), which this
// program links as the catalogue does.
#include <json-c/json.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "platform/digest.h"
#include "platform/paths.h"
#include "platform/zusocket.h"
#include "tools/catalogue/contract.h"
#include "tools/daemoncheck/relay.h"
#include "tools/daemoncheck/report.h"
#include "tools/daemoncheck/scratch.h"

// www/examples.json as it was at build time (examples.cpp, written by the build).
extern const unsigned char kBuiltInExamples[];
extern const size_t kBuiltInExamplesSize;

namespace {

const char kUsage[] =
    "usage: nvr-daemon-check [options]\n"
    "Checks the core daemon on $NVR_ROOT/var/run/zusocket against what nvr.cgi expects of it: every\n"
    "command's example is sent through nvr.cgi on a scratch copy of the device's store, and each\n"
    "request and answer is judged (answered within the command's wait, under a routed code, with a\n"
    "payload its writer can read). Exit status 0 when everything fits, 1 when a waited request went\n"
    "unanswered or an answer did not fit, 2 when the check could not run.\n"
    "  --json FILE           write the JSON report to FILE (- for standard output)\n"
    "  --only PATHS          only these commands, comma-separated (/6100,/6206)\n"
    "  --allow KINDS         also run the commands that change the device for real, comma-separated:\n"
    "                        format, restart, factory, firmware, or all\n"
    "  --step-ms N           nvr.cgi's wait step in ms (default $NVR_IPC_STEP_MS, else 40): every\n"
    "                        wait bound is a number of steps\n"
    "  --late-ms N           how long an answer is still watched for after nvr.cgi gave up (2000)\n"
    "  --cgi PATH            nvr.cgi to run (default: beside this program)\n"
    "  --nvr-db PATH         nvr-db to prepare the scratch store with (default: beside this program)\n"
    "  --examples FILE       the examples to send (default: those built in)\n"
    "  --scratch DIR         the scratch folder to make (default: a new one in /tmp)\n"
    "  --keep-scratch        leave the scratch folder in place\n"
    "  --live-store          run on the device's own store: every change the examples make is KEPT\n"
    "  --user NAME           with --live-store: the account to log in as (admin)\n"
    "  --password-file FILE  with --live-store: its password, the first line (- for standard input)\n"
    "  --quiet               the table's lines of failed commands only, and the summary\n";

struct Options {
    std::string json_path;
    std::set<std::string> only;
    std::set<std::string> allow;
    int step_ms = 40;
    double late_ms = 2000;
    std::string cgi, nvr_db, examples, scratch;
    bool keep_scratch = false;
    bool live_store = false;
    std::string user = "admin";
    std::string password_file;
    bool quiet = false;
};

struct Example {
    std::string mode, text;
};

volatile sig_atomic_t g_stop = 0;

void on_stop_signal(int)
{
    g_stop = 1;
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep))
        if (!item.empty())
            out.push_back(item);
    return out;
}

bool parse_int(const char *text, int lo, int hi, int *out)
{
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

// 0 parsed, else the exit status for a bad command line.
int parse_options(int argc, char **argv, Options *o)
{
    const char *env_step = getenv("NVR_IPC_STEP_MS");
    if (env_step && *env_step && !parse_int(env_step, 1, 60000, &o->step_ms))
        o->step_ms = 40;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char **out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        int n = 0;
        if (a == "--keep-scratch") {
            o->keep_scratch = true;
        } else if (a == "--live-store") {
            o->live_store = true;
        } else if (a == "--quiet") {
            o->quiet = true;
        } else if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return -1;
        } else if (!value(&v)) {
            fprintf(stderr, "nvr-daemon-check: unknown option or missing value: %s\n", a.c_str());
            return usage();
        } else if (a == "--json") {
            o->json_path = v;
        } else if (a == "--only") {
            for (const std::string &p : split(v, ','))
                o->only.insert(p);
        } else if (a == "--allow") {
            const std::vector<std::string> kinds = device_change_kinds();
            for (const std::string &k : split(v, ',')) {
                if (k == "all") {
                    o->allow.insert(kinds.begin(), kinds.end());
                } else if (std::find(kinds.begin(), kinds.end(), k) != kinds.end()) {
                    o->allow.insert(k);
                } else {
                    fprintf(stderr, "nvr-daemon-check: --allow takes format, restart, factory, firmware or all\n");
                    return usage();
                }
            }
        } else if (a == "--step-ms" && parse_int(v, 1, 60000, &n)) {
            o->step_ms = n;
        } else if (a == "--late-ms" && parse_int(v, 0, 600000, &n)) {
            o->late_ms = n;
        } else if (a == "--cgi") {
            o->cgi = v;
        } else if (a == "--nvr-db") {
            o->nvr_db = v;
        } else if (a == "--examples") {
            o->examples = v;
        } else if (a == "--scratch") {
            o->scratch = v;
        } else if (a == "--user") {
            o->user = v;
        } else if (a == "--password-file") {
            o->password_file = v;
        } else {
            fprintf(stderr, "nvr-daemon-check: bad option %s %s\n", a.c_str(), v);
            return usage();
        }
    }
    if (o->live_store && o->password_file.empty()) {
        fprintf(stderr, "nvr-daemon-check: --live-store needs --password-file\n");
        return usage();
    }
    return 0;
}

// A program installed beside this one.
std::string beside_self(const char *name)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return name;
    self[n] = '\0';
    std::string dir(self);
    dir.resize(dir.rfind('/') + 1);
    return dir + name;
}

bool load_examples(const std::string &file, std::map<std::string, Example> *out, std::string *why)
{
    std::string text;
    if (file.empty()) {
        text.assign(reinterpret_cast<const char *>(kBuiltInExamples), kBuiltInExamplesSize);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            *why = "cannot read " + file;
            return false;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    json_object *all = json_tokener_parse(text.c_str());
    if (!all || !json_object_is_type(all, json_type_object)) {
        json_object_put(all);
        *why = "the examples are not a JSON object";
        return false;
    }
    json_object_object_foreach(all, path, ex)
    {
        json_object *mode = nullptr, *body = nullptr;
        if (json_object_object_get_ex(ex, "mode", &mode) && json_object_object_get_ex(ex, "text", &body))
            (*out)[path] = {json_object_get_string(mode), json_object_get_string(body)};
    }
    json_object_put(all);
    return true;
}

// The request the web server would hand nvr.cgi for an example (as the console sends it).
CgiCall call_of(const std::string &path, const Example &e, const std::string &cookie)
{
    CgiCall c;
    c.path = path;
    c.cookie = cookie;
    if (e.mode == "json") {
        c.method = "POST";
        c.content_type = "application/json";
        c.body = e.text;
    } else if (e.mode == "file") {
        c.method = "POST";
        c.query = e.text;
        c.content_type = "multipart/form-data; boundary=DaemonCheck";
        c.body = "--DaemonCheck\r\nContent-Disposition: form-data; name=\"file\"; filename=\"example.bin\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\nexample\r\n--DaemonCheck--\r\n";
    } else {
        c.query = e.text;
    }
    return c;
}

std::string md5_hex(const std::string &text)
{
    uint8_t digest[16];
    nvr_md5(text.data(), text.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// A password for the scratch store's administrator, valid nowhere else.
bool one_time_password(std::string *out)
{
    FILE *f = fopen("/dev/urandom", "rb");
    uint8_t b[16];
    bool ok = f && fread(b, 1, sizeof b, f) == sizeof b;
    if (f)
        fclose(f);
    static const char hex[] = "0123456789abcdef";
    out->clear();
    for (uint8_t x : b) {
        out->push_back(hex[x >> 4]);
        out->push_back(hex[x & 15]);
    }
    return ok;
}

bool read_password(const std::string &file, std::string *out)
{
    std::ifstream f;
    std::istream *in = &std::cin;
    if (file != "-") {
        f.open(file);
        if (!f)
            return false;
        in = &f;
    }
    if (!std::getline(*in, *out))
        return false;
    while (!out->empty() && (out->back() == '\r' || out->back() == '\n'))
        out->pop_back();
    return !out->empty();
}

// Logs in through nvr.cgi's own login; the session cookies, or "" with *why.
std::string log_in(Relay &relay, const std::string &cgi, const std::vector<std::string> &env,
                   const std::string &user, const std::string &hash, std::string *why)
{
    json_object *req = json_object_new_object();
    json_object_object_add(req, "userName", json_object_new_string(user.c_str()));
    json_object_object_add(req, "md5", json_object_new_string(hash.c_str()));
    CgiCall call;
    call.method = "POST";
    call.path = "/1000";
    call.content_type = "application/json";
    call.body = json_object_to_json_string_ext(req, JSON_C_TO_STRING_PLAIN);
    json_object_put(req);
    std::vector<TraceLink> links;
    RunOutcome run = relay.run(cgi, env, call, 30000, 0, {}, &links);
    size_t at = run.out.find("\n\n");
    size_t at_crlf = run.out.find("\r\n\r\n");
    size_t body_at = at_crlf != std::string::npos && (at == std::string::npos || at_crlf < at) ? at_crlf + 4
                     : at != std::string::npos                                               ? at + 2
                                                                                             : 0;
    json_object *ans = json_tokener_parse(run.out.c_str() + body_at);
    json_object *sid = nullptr;
    std::string cookie;
    if (ans && json_object_object_get_ex(ans, "sessionId", &sid) && json_object_get_string(sid) &&
        *json_object_get_string(sid))
        cookie = "userName=" + user + "; sessionId=" + json_object_get_string(sid);
    json_object_put(ans);
    if (cookie.empty())
        *why = "the login as " + user + " was refused: " + run.out.substr(0, 200);
    return cookie;
}

constexpr int kDaemonReturnS = 120;

// True once the daemon's socket accepts a link, waiting up to kDaemonReturnS for it.
bool daemon_back(const std::string &daemon)
{
    for (int tenth = 0; tenth <= kDaemonReturnS * 10 && !g_stop; ++tenth) {
        int fd = connect_unix_path(daemon);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (tenth == 0)
            fprintf(stderr, "\nnvr-daemon-check: waiting for the daemon on %s\n", daemon.c_str());
        usleep(100000);
    }
    return false;
}

// The progress line: rewritten in place on a terminal, one line every 10 % otherwise.
class Progress {
public:
    explicit Progress(size_t total) : total_(total), tty_(isatty(2)) {}
    void step(size_t done, const std::string &path, size_t failed)
    {
        if (tty_) {
            fprintf(stderr, "\r\033[K[%zu/%zu] %s%s", done, total_, path.c_str(),
                    failed ? (" (" + std::to_string(failed) + " failed)").c_str() : "");
        } else if (total_ && (done * 10 / total_ != last_ * 10 / total_ || done == total_)) {
            fprintf(stderr, "nvr-daemon-check: %zu of %zu commands run, %zu failed\n", done, total_, failed);
        }
        last_ = done;
    }
    void end()
    {
        if (tty_ && total_)
            fputs("\r\033[K", stderr);
    }

private:
    size_t total_, last_ = 0;
    bool tty_;
};

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    int bad = parse_options(argc, argv, &opt);
    if (bad != 0)
        return bad < 0 ? 0 : bad;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    FunctionNames names;
    bool named = names.load(); // a stripped program reports its writers by code only
    Contract contract;
    std::string why = contract_load(named ? &names : nullptr, &contract);
    if (!why.empty()) {
        fprintf(stderr, "nvr-daemon-check: the tables do not hold together: %s\n", why.c_str());
        return 2;
    }
    std::map<std::string, Example> examples;
    if (!load_examples(opt.examples, &examples, &why)) {
        fprintf(stderr, "nvr-daemon-check: %s\n", why.c_str());
        return 2;
    }
    for (const std::string &p : opt.only)
        if (!contract.command(p)) {
            fprintf(stderr, "nvr-daemon-check: no command %s\n", p.c_str());
            return 2;
        }
    const std::string daemon = nvr_path(ZU_SOCKET_PATH);
    const std::string live_root = nvr_root();
    int probe = connect_unix_path(daemon);
    if (probe < 0) {
        fprintf(stderr, "nvr-daemon-check: no daemon answers on %s\n", daemon.c_str());
        return 2;
    }
    close(probe);
    const std::string cgi = opt.cgi.empty() ? beside_self("nvr.cgi") : opt.cgi;
    const std::string nvr_db = opt.nvr_db.empty() ? beside_self("nvr-db") : opt.nvr_db;
    if (access(cgi.c_str(), X_OK) != 0 || (!opt.live_store && access(nvr_db.c_str(), X_OK) != 0)) {
        fprintf(stderr, "nvr-daemon-check: %s or %s is missing (see --cgi, --nvr-db)\n", cgi.c_str(),
                nvr_db.c_str());
        return 2;
    }

    Scratch scratch;
    if (!scratch.make(opt.scratch, opt.keep_scratch, &why) ||
        !(opt.live_store ? scratch.link_stores(live_root, &why) : scratch.copy_stores(live_root, &why))) {
        fprintf(stderr, "nvr-daemon-check: %s\n", why.c_str());
        return 2;
    }
    std::vector<std::string> env = {"NVR_ROOT=" + scratch.root(), "PATH=" + scratch.no_programs(),
                                    "NVR_IPC_STEP_MS=" + std::to_string(opt.step_ms)};
    for (const char *pass : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (getenv(pass))
            env.push_back(std::string(pass) + "=" + getenv(pass));

    std::string user = opt.user, secret;
    if (opt.live_store) {
        if (!read_password(opt.password_file, &secret)) {
            fprintf(stderr, "nvr-daemon-check: no password in %s\n", opt.password_file.c_str());
            return 2;
        }
    } else {
        // The scratch store's administrator gets a password of this run: the device's own
        // accounts are neither needed nor touched.
        user = "admin";
        std::string out;
        if (!one_time_password(&secret) ||
            run_tool(nvr_db, {"init", "--admin-password", secret}, env, &out) != 0) {
            fprintf(stderr, "nvr-daemon-check: cannot prepare the scratch store with %s: %s\n", nvr_db.c_str(),
                    out.c_str());
            return 2;
        }
    }
    const std::string hash = md5_hex(secret);
    secret.assign(secret.size(), '\0');

    Relay relay;
    if (!relay.start(scratch.socket_path(), daemon, &why)) {
        fprintf(stderr, "nvr-daemon-check: %s\n", why.c_str());
        return 2;
    }
    std::string cookie = log_in(relay, cgi, env, user, hash, &why);
    if (cookie.empty() || (!opt.live_store && !scratch.snapshot(&why))) {
        fprintf(stderr, "nvr-daemon-check: %s\n", why.c_str());
        return 2;
    }

    // What runs: first the commands that tell the daemon of no change (they see the daemon as
    // it was), then those that do, then the allowed changes of the device, a restart last of all.
    // The report keeps the table's order.
    std::vector<CommandResult> results;
    std::vector<size_t> order, notifying, later, last;
    for (const ContractCommand &c : contract.commands) {
        if (!opt.only.empty() && !opt.only.count(c.path))
            continue;
        CommandResult r;
        r.cmd = &c;
        r.module = contract.modules[c.module].name;
        std::string what;
        std::vector<std::string> kinds = device_changes_of(c, &what);
        bool allowed = true;
        for (const std::string &k : kinds)
            allowed = allowed && opt.allow.count(k);
        if (!examples.count(c.path)) {
            r.verdict = Verdict::NoExample;
        } else if (!allowed) {
            r.verdict = Verdict::Skipped;
            r.skipped_for = what;
            for (const std::string &k : kinds)
                r.skipped_kinds += (r.skipped_kinds.empty() ? "" : ",") + k;
        } else {
            bool restarts = std::find(kinds.begin(), kinds.end(), "restart") != kinds.end();
            bool notifies = std::any_of(c.requests.begin(), c.requests.end(),
                                        [](const ContractRequest &q) { return !q.waits; });
            (restarts ? last : !kinds.empty() ? later : notifies ? notifying : order).push_back(results.size());
        }
        results.push_back(r);
    }
    order.insert(order.end(), notifying.begin(), notifying.end());
    order.insert(order.end(), later.begin(), later.end());
    order.insert(order.end(), last.begin(), last.end());

    Progress progress(order.size());
    size_t done = 0, failed = 0;
    bool stopped_early = false;
    for (size_t i : order) {
        if (g_stop)
            break;
        CommandResult &slot = results[i];
        const ContractCommand &c = *slot.cmd;
        // A daemon that went away (an allowed restart) is waited for; one that stays away ends
        // the run.
        if (!daemon_back(daemon)) {
            if (g_stop)
                break;
            fprintf(stderr, "\nnvr-daemon-check: the daemon on %s went away and did not come back in %d s\n",
                    daemon.c_str(), kDaemonReturnS);
            stopped_early = true;
            break;
        }
        std::map<int32_t, std::vector<int32_t>> waited;
        double bounds = 0;
        for (const ContractRequest &q : c.requests)
            if (q.waits) {
                waited[q.code] = q.answers;
                bounds += static_cast<double>(q.wait_steps) * opt.step_ms;
            }
        std::vector<TraceLink> links;
        RunOutcome run = relay.run(cgi, env, call_of(c.path, examples[c.path], cookie), 10000 + 2 * bounds,
                                   opt.late_ms, waited, &links);
        slot = evaluate(contract, c, links, run, opt.step_ms);
        // A session that ran out (the store's idle limit; on the live store an example's
        // logout) is renewed and the example sent again.
        if (slot.response.status == 401) {
            cookie = log_in(relay, cgi, env, user, hash, &why);
            if (cookie.empty() || (!opt.live_store && !scratch.snapshot(&why))) {
                fprintf(stderr, "\nnvr-daemon-check: %s\n", why.c_str());
                return 2;
            }
            run = relay.run(cgi, env, call_of(c.path, examples[c.path], cookie), 10000 + 2 * bounds, opt.late_ms,
                            waited, &links);
            slot = evaluate(contract, c, links, run, opt.step_ms);
        }
        if (slot.verdict == Verdict::Failed)
            ++failed;
        if (!opt.live_store && scratch.restore() < 0) {
            fprintf(stderr, "\nnvr-daemon-check: cannot put the scratch store back after %s\n", c.path.c_str());
            return 2;
        }
        progress.step(++done, c.path, failed);
    }
    progress.end();

    // With the report on standard output, the table goes to standard error.
    FILE *text = opt.json_path == "-" ? stderr : stdout;
    print_table(text, results, opt.quiet);
    print_summary(text, results);
    if (g_stop || stopped_early)
        fprintf(text, "%s: %zu of %zu commands run\n", g_stop ? "interrupted" : "stopped", done, order.size());
    if (!opt.json_path.empty()) {
        ReportSettings s;
        s.daemon = daemon;
        s.store = opt.live_store ? "the device's own" : "scratch copy";
        s.step_ms = opt.step_ms;
        s.late_ms = opt.late_ms;
        s.allowed.assign(opt.allow.begin(), opt.allow.end());
        std::string text = report_json(s, results);
        FILE *out = opt.json_path == "-" ? stdout : fopen(opt.json_path.c_str(), "w");
        bool ok = out && fputs(text.c_str(), out) >= 0;
        if (out && out != stdout)
            ok = fclose(out) == 0 && ok;
        if (!ok) {
            fprintf(stderr, "nvr-daemon-check: cannot write %s\n", opt.json_path.c_str());
            return 2;
        }
    }
    fflush(stdout);
    fflush(stderr);
    if (g_stop || stopped_early)
        return 2;
    return any_failed(results) ? 1 : 0;
}
