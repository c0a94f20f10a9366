// The relay and the process runner of the daemon check (see the notes in relay.h). One thread,
// one poll loop: nvr.cgi's output, its links and their daemon sides.
#include "tools/daemoncheck/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kKeepOut = 64 * 1024;         // standard output kept for the verdict
constexpr size_t kKeepErr = 4 * 1024;          // the end of standard error kept for the report
constexpr size_t kHoldBytes = 4 * 1024 * 1024; // a side that has this much unread waits to be read
// A process that ended but left its output open (a child of its own holding it) is not waited
// for longer than this.
constexpr double kPipeLingerMs = 500;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One direction's pending bytes.
struct Outbox {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    size_t size() const { return bytes.size() - at; }
    void add(const uint8_t *p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    void clear() { bytes.clear(), at = 0; }
};

struct Link {
    size_t trace = 0;   // index into the run's links
    int cgi_fd = -1;
    int daemon_fd = -1;
    Outbox to_cgi, to_daemon;
    WireParser from_cgi, from_daemon;
    bool cgi_parse_ok = true, daemon_parse_ok = true;
    bool passing_close = false; // the daemon ended: nvr.cgi is told once its bytes are out
    double late_until = -1;
};

void close_fd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

void set_nonblock(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// A waited request on the link has had no answer under one of its codes yet.
bool awaiting(const TraceLink &t, const std::map<int32_t, std::vector<int32_t>> &waited)
{
    const std::vector<int32_t> *pending = nullptr;
    for (const TraceMsg &m : t.msgs) {
        if (m.to_daemon) {
            auto it = waited.find(m.code);
            pending = it == waited.end() ? nullptr : &it->second;
        } else if (pending && std::find(pending->begin(), pending->end(), m.code) != pending->end()) {
            pending = nullptr;
        }
    }
    return pending != nullptr;
}

// Writes what the outbox holds as far as the socket takes it. False when the peer is gone.
bool flush(int fd, Outbox *box)
{
    while (box->size() > 0) {
        ssize_t n = send(fd, box->bytes.data() + box->at, box->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            box->at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    box->clear();
    return true;
}

void keep_tail(std::string *s, const char *p, size_t n, size_t max)
{
    s->append(p, n);
    if (s->size() > max)
        s->erase(0, s->size() - max);
}

// Spawns exe with the descriptors given for 0, 1, 2. The process id, or -1.
pid_t spawn(const std::string &exe, const std::vector<std::string> &args, const std::vector<std::string> &env,
            int in_fd, int out_fd, int err_fd)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    // The child starts with the default signal dispositions, whatever this process ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

} // namespace

int connect_unix_path(const std::string &path)
{
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    while (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno == EINTR)
            continue;
        close(fd);
        return -1;
    }
    return fd;
}

int run_tool(const std::string &exe, const std::vector<std::string> &args, const std::vector<std::string> &env,
             std::string *out)
{
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int fds[2];
    if (null_fd < 0 || pipe2(fds, O_CLOEXEC) != 0) {
        if (null_fd >= 0)
            close(null_fd);
        return -1;
    }
    pid_t pid = spawn(exe, args, env, null_fd, fds[1], fds[1]);
    close(null_fd);
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (out && out->size() < kKeepOut)
            out->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (pid < 0)
        return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

Relay::~Relay()
{
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(listen_path_.c_str());
    }
}

bool Relay::start(const std::string &listen_path, const std::string &daemon_path, std::string *why)
{
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (listen_path.size() >= sizeof addr.sun_path) {
        *why = "the scratch socket path is too long: " + listen_path;
        return false;
    }
    memcpy(addr.sun_path, listen_path.c_str(), listen_path.size() + 1);
    unlink(listen_path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        *why = "cannot listen on " + listen_path + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    listen_fd_ = fd;
    listen_path_ = listen_path;
    daemon_path_ = daemon_path;
    return true;
}

RunOutcome Relay::run(const std::string &cgi, const std::vector<std::string> &env, const CgiCall &call,
                      double deadline_ms, double late_ms, const std::map<int32_t, std::vector<int32_t>> &waited,
                      std::vector<TraceLink> *links)
{
    RunOutcome res;
    links->clear();
    std::vector<std::string> full = env;
    for (const char *v :
         {"GATEWAY_INTERFACE=CGI/1.1", "SERVER_PROTOCOL=HTTP/1.1", "SERVER_SOFTWARE=nvr-daemon-check",
          "REMOTE_ADDR=127.0.0.1", "HTTP_HOST=127.0.0.1", "SCRIPT_NAME=/cgi-bin/nvr.cgi"})
        full.push_back(v);
    full.push_back("REQUEST_METHOD=" + call.method);
    full.push_back("PATH_INFO=" + call.path);
    full.push_back("QUERY_STRING=" + call.query);
    full.push_back("CONTENT_LENGTH=" + std::to_string(call.body.size()));
    if (!call.content_type.empty())
        full.push_back("CONTENT_TYPE=" + call.content_type);
    if (!call.cookie.empty())
        full.push_back("HTTP_COOKIE=" + call.cookie);

    // The body from a file, so that a program that reads little cannot hold the loop up.
    FILE *body = tmpfile();
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (!body || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        if (body)
            fclose(body);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0)
                close(fd);
        return res;
    }
    if (!call.body.empty())
        fwrite(call.body.data(), 1, call.body.size(), body);
    fflush(body);
    lseek(fileno(body), 0, SEEK_SET);

    const Clock::time_point t0 = Clock::now();
    pid_t pid = spawn(cgi, {}, full, fileno(body), out_pipe[1], err_pipe[1]);
    fclose(body);
    close(out_pipe[1]);
    close(err_pipe[1]);
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    set_nonblock(out_fd);
    set_nonblock(err_fd);
    res.started = pid > 0;
    bool exited = pid <= 0;
    double exited_ms = exited ? 0 : -1;
    bool killed = false;
    std::vector<Link> live;

    for (;;) {
        double now = since(t0);
        if (!exited) {
            int st = 0;
            pid_t w = waitpid(pid, &st, WNOHANG);
            if (w == pid) {
                exited = true;
                exited_ms = now;
                res.elapsed_ms = now;
                if (WIFEXITED(st))
                    res.exit_status = WEXITSTATUS(st);
                else
                    res.exit_status = -1, res.term_signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
            } else if (!killed && now > deadline_ms) {
                kill(pid, SIGKILL);
                killed = true;
                res.timed_out = true;
            }
        }
        if (exited && now - exited_ms > kPipeLingerMs) {
            close_fd(&out_fd);
            close_fd(&err_fd);
        }
        // Ends of links (note 3).
        for (Link &l : live) {
            TraceLink &t = (*links)[l.trace];
            if (l.cgi_fd < 0 && l.daemon_fd >= 0 && l.to_daemon.size() == 0) {
                if (l.late_until < 0)
                    l.late_until = now + (awaiting(t, waited) ? late_ms : 0);
                bool answered_now = !awaiting(t, waited);
                if (answered_now || now >= l.late_until)
                    close_fd(&l.daemon_fd);
            }
            if (l.passing_close && l.cgi_fd >= 0 && l.to_cgi.size() == 0) {
                shutdown(l.cgi_fd, SHUT_WR);
                l.passing_close = false;
            }
        }
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [](const Link &l) { return l.cgi_fd < 0 && l.daemon_fd < 0; }),
                   live.end());
        if (exited && out_fd < 0 && err_fd < 0 && live.empty())
            break;

        std::vector<pollfd> fds;
        fds.push_back({listen_fd_, POLLIN, 0});
        fds.push_back({out_fd, POLLIN, 0});
        fds.push_back({err_fd, POLLIN, 0});
        for (Link &l : live) {
            // A side is read only while the other side takes what it sent.
            short ce = static_cast<short>((l.to_daemon.size() < kHoldBytes ? POLLIN : 0) |
                                          (l.to_cgi.size() ? POLLOUT : 0));
            short de = static_cast<short>((l.to_cgi.size() < kHoldBytes ? POLLIN : 0) |
                                          (l.to_daemon.size() ? POLLOUT : 0));
            fds.push_back({l.cgi_fd, ce, 0});
            fds.push_back({l.daemon_fd, de, 0});
        }
        double wait = 1000;
        if (!exited)
            wait = std::min(wait, killed ? 20.0 : std::max(0.0, deadline_ms - now));
        if (!exited && out_fd < 0 && err_fd < 0)
            wait = std::min(wait, 2.0); // its output is closed: only its exit is still to come
        if (exited && (out_fd >= 0 || err_fd >= 0))
            wait = std::min(wait, std::max(0.0, kPipeLingerMs - (now - exited_ms)));
        for (const Link &l : live)
            if (l.late_until >= 0 && l.daemon_fd >= 0)
                wait = std::min(wait, std::max(0.0, l.late_until - now));
        // A waited-for exit is seen at the next pass: the pipes end with it in practice.
        if (!exited && (out_fd >= 0 || err_fd >= 0))
            wait = std::min(wait, 50.0);
        int n = poll(fds.data(), fds.size(), static_cast<int>(wait + 0.999));
        if (n < 0 && errno != EINTR)
            break;
        now = since(t0);
        char buf[65536];
        auto readable = [](const pollfd &p) { return p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)); };

        if (readable(fds[1])) {
            ssize_t r = read(out_fd, buf, sizeof buf);
            if (r > 0) {
                size_t keep = std::min(static_cast<size_t>(r), kKeepOut - std::min(kKeepOut, res.out.size()));
                res.out.append(buf, keep);
                res.out_bytes += static_cast<size_t>(r);
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                close_fd(&out_fd);
            }
        }
        if (readable(fds[2])) {
            ssize_t r = read(err_fd, buf, sizeof buf);
            if (r > 0)
                keep_tail(&res.err, buf, static_cast<size_t>(r), kKeepErr);
            else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                close_fd(&err_fd);
        }
        for (size_t i = 0; i < live.size(); ++i) {
            Link &l = live[i];
            TraceLink &t = (*links)[l.trace];
            const pollfd &pc = fds[3 + 2 * i], &pd = fds[4 + 2 * i];
            if (pc.fd >= 0 && (pc.revents & POLLOUT) && !flush(l.cgi_fd, &l.to_cgi)) {
                l.to_cgi.clear();
            }
            if (pd.fd >= 0 && (pd.revents & POLLOUT) && !flush(l.daemon_fd, &l.to_daemon)) {
                l.to_daemon.clear();
            }
            if (readable(pc) && l.cgi_fd >= 0) {
                ssize_t r = recv(l.cgi_fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r > 0) {
                    const uint8_t *p = reinterpret_cast<const uint8_t *>(buf);
                    if (l.cgi_parse_ok &&
                        !(l.cgi_parse_ok = l.from_cgi.feed(p, static_cast<size_t>(r), true, now, &t.msgs)))
                        t.broken = "nvr.cgi's messages: " + l.from_cgi.why();
                    if (l.daemon_fd >= 0) {
                        l.to_daemon.add(p, static_cast<size_t>(r));
                        if (!flush(l.daemon_fd, &l.to_daemon))
                            l.to_daemon.clear();
                    }
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    t.cgi_closed_ms = now;
                    close_fd(&l.cgi_fd);
                    l.to_cgi.clear();
                }
            }
            if (readable(pd) && l.daemon_fd >= 0) {
                ssize_t r = recv(l.daemon_fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r > 0) {
                    const uint8_t *p = reinterpret_cast<const uint8_t *>(buf);
                    if (l.daemon_parse_ok &&
                        !(l.daemon_parse_ok = l.from_daemon.feed(p, static_cast<size_t>(r), false, now, &t.msgs)))
                        t.broken = "the daemon's messages: " + l.from_daemon.why();
                    if (l.cgi_fd >= 0) {
                        l.to_cgi.add(p, static_cast<size_t>(r));
                        if (!flush(l.cgi_fd, &l.to_cgi))
                            l.to_cgi.clear();
                    }
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    t.daemon_closed_ms = now;
                    close_fd(&l.daemon_fd);
                    l.to_daemon.clear();
                    l.passing_close = true;
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                int c = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c < 0)
                    break;
                Link l;
                l.trace = links->size();
                l.cgi_fd = c;
                TraceLink t;
                t.opened_ms = now;
                l.daemon_fd = connect_unix_path(daemon_path_);
                if (l.daemon_fd < 0) {
                    // nvr.cgi sees its link end at once, as with no daemon at all.
                    t.daemon_unreachable = true;
                    t.daemon_closed_ms = now;
                    l.passing_close = true;
                } else {
                    set_nonblock(l.daemon_fd);
                }
                links->push_back(t);
                live.push_back(std::move(l));
            }
        }
    }
    for (Link &l : live) {
        close_fd(&l.cgi_fd);
        close_fd(&l.daemon_fd);
    }
    close_fd(&out_fd);
    close_fd(&err_fd);
    if (!exited && pid > 0) {
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
    }
    if (res.elapsed_ms == 0)
        res.elapsed_ms = since(t0);
    return res;
}
