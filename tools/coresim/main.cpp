// nvr-coresim: a simulated core daemon. Serves $NVR_ROOT/var/run/zusocket until SIGTERM/SIGINT,
// logs every received message as one JSON line to $NVR_ROOT/var/log/coresim.jsonl and answers
// from the handlers that the sim_*.cpp files register. Requests without a handler stay unanswered.
// Single-threaded: handlers are quick, and one loop keeps every process's messages in order.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "platform/zudb.h"
#include "platform/zusocket.h"
#include "tools/coresim/sim.h"

namespace {

const char *const kLogPath = "/var/log/coresim.jsonl";

std::mutex g_log_mu;
FILE *g_log = nullptr;

void log_message(const ZuMsgHeader &head, const std::vector<uint8_t> &payload)
{
    static const char hex[] = "0123456789abcdef";
    std::string line;
    line.reserve(64 + payload.size() * 2);
    line += "{\"code\":" + std::to_string(head.code) + ",\"size\":" + std::to_string(payload.size()) +
            ",\"payload\":\"";
    for (uint8_t b : payload) {
        line.push_back(hex[b >> 4]);
        line.push_back(hex[b & 15]);
    }
    line += "\"}\n";
    std::lock_guard<std::mutex> lock(g_log_mu);
    if (g_log) {
        fwrite(line.data(), 1, line.size(), g_log);
        fflush(g_log);
    }
}

// One client link: bytes received that do not yet form a whole message.
struct Conn {
    int fd;
    std::vector<uint8_t> in;
    bool closed = false;
};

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
    log_message(head, payload);
    SimHandler handler = sim_find(head.code);
    if (!handler) {
        fprintf(stderr, "nvr-coresim: no handler for request %d (%d bytes)\n", head.code, head.size);
        return;
    }
    SimRequest req;
    req.code = head.code;
    req.seq = head.seq;
    req.payload = payload.data();
    req.size = payload.size();
    SimReply reply;
    try {
        std::lock_guard<std::mutex> lock(sim_state().mu);
        // Each message is a request of its own to the store: no failure or wait carries over.
        zudb_failure_reset();
        handler(req, reply);
    } catch (const std::exception &e) {
        fprintf(stderr, "nvr-coresim: handler of %d failed: %s\n", head.code, e.what());
        return;
    }
    for (const SimReply::Msg &m : reply.messages()) {
        if (m.payload.size() > static_cast<size_t>(kZuMaxPayload) || conn.closed ||
            !send_all(conn.fd, frame(m.code, head.seq, m.payload))) {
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

int main()
{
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
    g_log = fopen(nvr_path(kLogPath).c_str(), "a");
    if (!g_log)
        fprintf(stderr, "nvr-coresim: cannot open %s; messages are not logged\n", nvr_path(kLogPath).c_str());
    sim_state(); // boot time starts now
    fprintf(stderr, "nvr-coresim: serving %s\n", sock_path.c_str());

    // One loop serves every link. New links are accepted before the known ones are read, and
    // links are read in accept order, so what one process sends over successive links is handled
    // in the order it was sent.
    std::vector<std::unique_ptr<Conn>> conns;
    for (;;) {
        std::vector<struct pollfd> fds = {{sig_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
        for (const auto &c : conns)
            fds.push_back({c->fd, POLLIN, 0});
        int r = poll(fds.data(), fds.size(), -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[0].revents & POLLIN))
            break;
        for (;;) {
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                break;
            conns.push_back(std::make_unique<Conn>(Conn{fd, {}, false}));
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
            if (!take_messages(*c)) {
                fprintf(stderr, "nvr-coresim: dropped a link that broke the message framing\n");
                c->closed = true;
            }
        }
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
    for (const auto &c : conns)
        close(c->fd);
    if (g_log)
        fclose(g_log);
    fprintf(stderr, "nvr-coresim: stopped\n");
    return 0;
}
