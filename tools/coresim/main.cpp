// nvr-coresim: a simulated core daemon. Serves $NVR_ROOT/var/run/zusocket until SIGTERM/SIGINT,
// logs every received message as one JSON line to $NVR_ROOT/var/log/coresim.jsonl and answers
// from the handlers that the sim_*.cpp files register. Requests without a handler stay unanswered.
#include <atomic>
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
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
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

void serve(int fd)
{
    ZuMsgHeader head;
    std::vector<uint8_t> payload;
    while (zu_wire_read(fd, &head, &payload) == 0) {
        log_message(head, payload);
        SimHandler handler = sim_find(head.code);
        if (!handler) {
            fprintf(stderr, "nvr-coresim: no handler for request %d (%d bytes)\n", head.code, head.size);
            continue;
        }
        SimRequest req;
        req.code = head.code;
        req.seq = head.seq;
        req.payload = payload.data();
        req.size = payload.size();
        SimReply reply;
        try {
            std::lock_guard<std::mutex> lock(sim_state().mu);
            handler(req, reply);
        } catch (const std::exception &e) {
            fprintf(stderr, "nvr-coresim: handler of %d failed: %s\n", head.code, e.what());
            continue;
        }
        for (const SimReply::Msg &m : reply.messages()) {
            if (zu_wire_write(fd, 1, m.code, head.seq, m.payload.data(), static_cast<int>(m.payload.size()),
                              0) != 0)
                return;
        }
    }
}

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    int fd;
};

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
    int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

    std::vector<Worker> workers;
    for (;;) {
        struct pollfd p[2] = {{listen_fd, POLLIN, 0}, {sig_fd, POLLIN, 0}};
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (p[1].revents & POLLIN))
            break;
        if (!(p[0].revents & POLLIN))
            continue;
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        for (size_t i = 0; i < workers.size();) {
            if (workers[i].done->load()) {
                workers[i].thread.join();
                close(workers[i].fd);
                workers.erase(workers.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            workers.push_back({std::thread([fd, done] {
                                   serve(fd);
                                   *done = true;
                               }),
                               done, fd});
        } catch (...) {
            close(fd);
        }
    }

    close(listen_fd);
    unlink(sock_path.c_str());
    for (Worker &w : workers)
        shutdown(w.fd, SHUT_RDWR);
    for (Worker &w : workers) {
        w.thread.join();
        close(w.fd);
    }
    if (g_log)
        fclose(g_log);
    fprintf(stderr, "nvr-coresim: stopped\n");
    return 0;
}
