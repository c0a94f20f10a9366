// nvr-coresim: a simulated core daemon. Serves $NVR_ROOT/var/run/zusocket until SIGTERM/SIGINT,
// logs every received message as one JSON line to $NVR_ROOT/var/log/coresim.jsonl and answers
// from the handlers that the sim_*.cpp files register. Requests without a handler stay unanswered.
// Single-threaded: handlers are quick, and one loop keeps every process's messages in order; an
// answer a scenario delays waits in a queue the loop serves, so nothing else waits for it.
//
//   nvr-coresim [--scenario FILE]
//
// A scenario (scenario.h) is put in force at start with --scenario and replaced while it runs
// through the control socket $NVR_ROOT/var/run/coresim.ctl: one JSON line in, one JSON line out,
//   {"show":true}            -> {"ok":true,"scenario":{...the one in force, with rule hits...}}
//   {"scenario":{...}|null}  -> the same after the switch, or {"ok":false,"error":"..."}
// What was answered to each logged message (or why nothing was) is one line of
// $NVR_ROOT/var/log/coresim-answers.jsonl: {"request":OFFSET,"code":N,"size":N,"payload":"<hex>"}
// with OFFSET the byte offset of the request's line in coresim.jsonl, "rule" the scenario rule
// that applied and "delay_ms" its delay; {"request":OFFSET,"none":"why"} for no answer. Payloads
// longer than 4 KiB are cut there ("cut":true); the size stays the whole size.
#include <json-c/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "platform/zudb.h"
#include "platform/zusocket.h"
#include "tools/coresim/scenario.h"
#include "tools/coresim/sim.h"

namespace {

const char *const kLogPath = "/var/log/coresim.jsonl";
const char *const kAnswerLogPath = "/var/log/coresim-answers.jsonl";
const char *const kControlPath = "/var/run/coresim.ctl";
constexpr size_t kAnswerLogBytes = 4096;
constexpr size_t kControlMax = 1 << 20;

std::mutex g_log_mu;
FILE *g_log = nullptr;
FILE *g_answer_log = nullptr;

void append_hex(std::string *line, const uint8_t *data, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        line->push_back(hex[data[i] >> 4]);
        line->push_back(hex[data[i] & 15]);
    }
}

// Appends the message's line; the byte offset the line starts at, or -1 when nothing is logged.
long log_message(const ZuMsgHeader &head, const std::vector<uint8_t> &payload)
{
    std::string line;
    line.reserve(64 + payload.size() * 2);
    line += "{\"code\":" + std::to_string(head.code) + ",\"size\":" + std::to_string(payload.size()) +
            ",\"payload\":\"";
    append_hex(&line, payload.data(), payload.size());
    line += "\"}\n";
    std::lock_guard<std::mutex> lock(g_log_mu);
    if (!g_log || fseek(g_log, 0, SEEK_END) != 0)
        return -1;
    long at = ftell(g_log);
    fwrite(line.data(), 1, line.size(), g_log);
    fflush(g_log);
    return at;
}

void log_answer_line(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_log_mu);
    if (g_answer_log) {
        fwrite(line.data(), 1, line.size(), g_answer_log);
        fflush(g_answer_log);
    }
}

std::string answer_head(long request, int rule)
{
    std::string line = "{\"request\":" + std::to_string(request);
    if (rule >= 0)
        line += ",\"rule\":" + std::to_string(rule + 1);
    return line;
}

void log_answer(long request, int rule, int32_t delay_ms, int32_t code, const std::vector<uint8_t> &payload)
{
    if (request < 0)
        return;
    std::string line = answer_head(request, rule);
    if (delay_ms > 0)
        line += ",\"delay_ms\":" + std::to_string(delay_ms);
    line += ",\"code\":" + std::to_string(code) + ",\"size\":" + std::to_string(payload.size()) + ",\"payload\":\"";
    append_hex(&line, payload.data(), std::min(payload.size(), kAnswerLogBytes));
    line += payload.size() > kAnswerLogBytes ? "\",\"cut\":true}\n" : "\"}\n";
    log_answer_line(line);
}

void log_no_answer(long request, int rule, const char *why)
{
    if (request >= 0)
        log_answer_line(answer_head(request, rule) + ",\"none\":\"" + why + "\"}\n");
}

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One client link: bytes received that do not yet form a whole message.
struct Conn {
    int fd;
    std::vector<uint8_t> in;
    bool closed = false;
    uint64_t id = 0;      // names the link for answers sent later
    bool control = false; // a link of the control socket
};

// An answer a scenario delays: sent on its link at `due` unless the link has gone.
struct Pending {
    int64_t due;
    uint64_t conn;
    std::vector<uint8_t> bytes;
};
std::deque<Pending> g_pending;

// Writes a whole answer on a non-blocking link, waiting a few seconds at most for room.
bool send_all(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    int stalls = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls++ < 50) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> frame(int32_t code, uint32_t seq, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out(kZuMsgHeaderLen + payload.size(), 0);
    zu_wire_encode_header(out.data(), 1, code, seq, static_cast<int>(payload.size()), 0);
    if (!payload.empty())
        memcpy(out.data() + kZuMsgHeaderLen, payload.data(), payload.size());
    return out;
}

void handle(Conn &conn, const ZuMsgHeader &head, const std::vector<uint8_t> &payload)
{
    long at = log_message(head, payload);
    SimDecision d;
    SimReply reply;
    SimHandler handler = sim_find(head.code);
    {
        std::lock_guard<std::mutex> lock(sim_state().mu);
        d = sim_scenario_decide(head.code, payload.data(), payload.size());
        if (d.action.silent) {
            log_no_answer(at, d.rule, "silent");
            return;
        }
        if (d.action.has_status) {
            int32_t status = d.action.status;
            reply.send(d.action.answer_code ? d.action.answer_code : head.code + 5000, &status, sizeof status);
        } else if (!handler) {
            fprintf(stderr, "nvr-coresim: no handler for request %d (%d bytes)\n", head.code, head.size);
            log_no_answer(at, d.rule, "no handler");
            return;
        } else {
            SimRequest req;
            req.code = head.code;
            req.seq = head.seq;
            req.payload = payload.data();
            req.size = payload.size();
            try {
                // Each message is a request of its own to the store: no failure or wait carries over.
                zudb_failure_reset();
                handler(req, reply);
            } catch (const std::exception &e) {
                fprintf(stderr, "nvr-coresim: handler of %d failed: %s\n", head.code, e.what());
                log_no_answer(at, d.rule, "handler failed");
                return;
            }
        }
    }
    if (reply.messages().empty())
        log_no_answer(at, d.rule, "the handler answered nothing");
    for (const SimReply::Msg &m : reply.messages()) {
        int32_t code = d.action.answer_code && !d.action.has_status ? d.action.answer_code : m.code;
        log_answer(at, d.rule, d.action.delay_ms, code, m.payload);
        if (m.payload.size() > static_cast<size_t>(kZuMaxPayload) || conn.closed) {
            conn.closed = true;
            return;
        }
        if (d.action.delay_ms > 0) {
            g_pending.push_back({now_ms() + d.action.delay_ms, conn.id, frame(code, head.seq, m.payload)});
        } else if (!send_all(conn.fd, frame(code, head.seq, m.payload))) {
            conn.closed = true;
            return;
        }
    }
}

// Takes every whole message buffered on a link; false when the link broke the framing.
bool take_messages(Conn &conn)
{
    size_t at = 0;
    bool ok = true;
    while (conn.in.size() - at >= kZuMsgHeaderLen) {
        const uint8_t *raw = conn.in.data() + at;
        ZuMsgHeader head;
        if (zu_wire_decode_header(raw, &head) != 0) {
            ok = false;
            break;
        }
        if (conn.in.size() - at - kZuMsgHeaderLen < static_cast<size_t>(head.size))
            break;
        std::vector<uint8_t> payload(raw + kZuMsgHeaderLen, raw + kZuMsgHeaderLen + head.size);
        at += kZuMsgHeaderLen + static_cast<size_t>(head.size);
        handle(conn, head, payload);
    }
    conn.in.erase(conn.in.begin(), conn.in.begin() + static_cast<long>(at));
    return ok;
}

// One control request (a JSON line, see the top of this file); the answer line.
std::string control_answer(const std::string &line)
{
    std::unique_ptr<json_object, void (*)(json_object *)> req(json_tokener_parse(line.c_str()),
                                                              [](json_object *o) { json_object_put(o); });
    json_object *scenario = nullptr;
    std::string error;
    std::lock_guard<std::mutex> lock(sim_state().mu);
    if (!req || !json_object_is_type(req.get(), json_type_object)) {
        error = "the control request is not a JSON object";
    } else if (json_object_object_get_ex(req.get(), "scenario", &scenario)) {
        SimScenario next;
        if (!scenario) {
            sim_scenario_apply(SimScenario());
            fprintf(stderr, "nvr-coresim: no scenario in force\n");
        } else if (sim_scenario_parse(json_object_to_json_string_ext(scenario, JSON_C_TO_STRING_PLAIN), "", &next,
                                      &error)) {
            sim_scenario_apply(std::move(next));
            fprintf(stderr, "nvr-coresim: scenario \"%s\" in force\n", sim_scenario().name.c_str());
        }
    } else if (!json_object_object_get_ex(req.get(), "show", &scenario)) {
        error = "a control request is {\"show\":true} or {\"scenario\":{...} or null}";
    }
    if (!error.empty()) {
        std::unique_ptr<json_object, void (*)(json_object *)> e(json_object_new_string(error.c_str()),
                                                                [](json_object *o) { json_object_put(o); });
        return std::string("{\"ok\":false,\"error\":") + json_object_to_json_string(e.get()) + "}\n";
    }
    return "{\"ok\":true,\"scenario\":" + sim_scenario_json() + "}\n";
}

// A control link answers once its line is whole, then closes.
void take_control(Conn &conn)
{
    auto nl = std::find(conn.in.begin(), conn.in.end(), '\n');
    if (nl == conn.in.end()) {
        if (conn.in.size() > kControlMax)
            conn.closed = true;
        return;
    }
    std::string answer = control_answer(std::string(conn.in.begin(), nl));
    send_all(conn.fd, std::vector<uint8_t>(answer.begin(), answer.end()));
    conn.closed = true;
}

bool listen_on(const std::string &path, int *fd_out)
{
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    *fd_out = fd;
    return true;
}

// Sends the delayed answers that are due; the milliseconds until the next one (-1: none waits).
int send_due(std::vector<std::unique_ptr<Conn>> &conns)
{
    int64_t now = now_ms();
    int wait = -1;
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        if (it->due > now) {
            int64_t left = it->due - now;
            wait = wait < 0 || left < wait ? static_cast<int>(left) : wait;
            ++it;
            continue;
        }
        for (const auto &c : conns)
            if (c->id == it->conn && !c->closed && !send_all(c->fd, it->bytes))
                c->closed = true;
        it = g_pending.erase(it);
    }
    return wait;
}

bool read_file(const char *path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return !in.bad();
}

// True when a live daemon already answers on the path (a stale socket file is not).
bool someone_listens(const sockaddr_un &addr)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool live = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return live;
}

} // namespace

int main(int argc, char **argv)
{
    const char *scenario_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
            scenario_file = argv[++i];
        } else {
            fprintf(stderr, "usage: nvr-coresim [--scenario FILE]\n");
            return 2;
        }
    }
    if (scenario_file) {
        std::string text, error;
        SimScenario s;
        std::string base = scenario_file;
        base = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
        if (base.size() > 5 && base.compare(base.size() - 5, 5, ".json") == 0)
            base.resize(base.size() - 5);
        if (!read_file(scenario_file, &text)) {
            fprintf(stderr, "nvr-coresim: cannot read the scenario %s\n", scenario_file);
            return 1;
        }
        if (!sim_scenario_parse(text, base, &s, &error)) {
            fprintf(stderr, "nvr-coresim: %s is no scenario: %s\n", scenario_file, error.c_str());
            return 1;
        }
        std::lock_guard<std::mutex> lock(sim_state().mu);
        sim_scenario_apply(std::move(s));
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked before any thread starts, so that only the signalfd sees them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int sig_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (sig_fd < 0) {
        perror("nvr-coresim: signalfd");
        return 1;
    }

    std::string sock_path = nvr_path(ZU_SOCKET_PATH);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (sock_path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "nvr-coresim: socket path too long: %s\n", sock_path.c_str());
        return 1;
    }
    memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    if (nvr_make_parent_dirs(ZU_SOCKET_PATH) != 0 || nvr_make_parent_dirs(kLogPath) != 0) {
        fprintf(stderr, "nvr-coresim: cannot create the folders under '%s'\n", nvr_root());
        return 1;
    }
    if (someone_listens(addr)) {
        fprintf(stderr, "nvr-coresim: a daemon already serves %s\n", sock_path.c_str());
        return 1;
    }
    unlink(sock_path.c_str());
    int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd, 128) != 0) {
        fprintf(stderr, "nvr-coresim: cannot listen on %s: %s\n", sock_path.c_str(), strerror(errno));
        return 1;
    }
    int control_fd = -1;
    if (!listen_on(nvr_path(kControlPath), &control_fd))
        fprintf(stderr, "nvr-coresim: cannot listen on %s; no scenario can be switched\n", nvr_path(kControlPath).c_str());
    g_log = fopen(nvr_path(kLogPath).c_str(), "a");
    if (!g_log)
        fprintf(stderr, "nvr-coresim: cannot open %s; messages are not logged\n", nvr_path(kLogPath).c_str());
    g_answer_log = g_log ? fopen(nvr_path(kAnswerLogPath).c_str(), "a") : nullptr;
    sim_state(); // boot time starts now
    fprintf(stderr, "nvr-coresim: serving %s\n", sock_path.c_str());
    if (!sim_scenario().name.empty())
        fprintf(stderr, "nvr-coresim: scenario \"%s\" in force\n", sim_scenario().name.c_str());

    // One loop serves every link. New links are accepted before the known ones are read, and
    // links are read in accept order, so what one process sends over successive links is handled
    // in the order it was sent.
    std::vector<std::unique_ptr<Conn>> conns;
    uint64_t next_id = 1;
    for (;;) {
        std::vector<struct pollfd> fds = {{sig_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}, {control_fd, POLLIN, 0}};
        for (const auto &c : conns)
            fds.push_back({c->fd, POLLIN, 0});
        int r = poll(fds.data(), fds.size(), send_due(conns));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[0].revents & POLLIN))
            break;
        for (int lfd : {listen_fd, control_fd}) {
            for (;;) {
                int fd = lfd < 0 ? -1 : accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                conns.push_back(std::make_unique<Conn>(Conn{fd, {}, false, next_id++, lfd == control_fd}));
            }
        }
        for (const auto &c : conns) {
            uint8_t buf[65536];
            for (;;) {
                ssize_t n = read(c->fd, buf, sizeof buf);
                if (n > 0) {
                    c->in.insert(c->in.end(), buf, buf + n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    c->closed = true;
                break;
            }
            if (c->control) {
                take_control(*c);
            } else if (!take_messages(*c)) {
                fprintf(stderr, "nvr-coresim: dropped a link that broke the message framing\n");
                c->closed = true;
            }
        }
        send_due(conns);
        for (size_t i = 0; i < conns.size();) {
            if (conns[i]->closed) {
                close(conns[i]->fd);
                conns.erase(conns.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }

    close(listen_fd);
    unlink(sock_path.c_str());
    if (control_fd >= 0) {
        close(control_fd);
        unlink(nvr_path(kControlPath).c_str());
    }
    for (const auto &c : conns)
        close(c->fd);
    if (g_log)
        fclose(g_log);
    if (g_answer_log)
        fclose(g_answer_log);
    fprintf(stderr, "nvr-coresim: stopped\n");
    return 0;
}
