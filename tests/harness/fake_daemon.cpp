// The in-test daemon: a listener thread, one worker per connection, and one per delayed answer.
// It parses request headers itself (not through the client's wire code), so a fault in that code
// cannot hide behind the same fault here.
#include "tests/harness/fake_daemon.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/zusocket.h"

struct FakeDaemon::Conn {
    int fd;
    std::mutex write_mu;
    explicit Conn(int f) : fd(f) {}
    ~Conn() { close(fd); }
};

namespace {

uint32_t le32_at(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool read_exact(int fd, uint8_t *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = read(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_exact(int fd, const uint8_t *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = send(fd, buf + done, len - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

FakeDaemon::FakeDaemon(const std::string &socket_path) : path_(socket_path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long: " + path_);
    memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    unlink(path_.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0 || pipe(wake_pipe_) != 0)
        throw std::runtime_error("fake daemon cannot listen on " + path_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeDaemon::~FakeDaemon()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
        for (auto &w : live_)
            if (auto c = w.lock())
                shutdown(c->fd, SHUT_RDWR);
    }
    cv_.notify_all();
    if (write(wake_pipe_[1], "x", 1) < 0) {
        // The acceptor also polls with a timeout; nothing else to do.
    }
    if (acceptor_.joinable())
        acceptor_.join();
    // No new worker can start now; end the ones still running.
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto &w : live_)
            if (auto c = w.lock())
                shutdown(c->fd, SHUT_RDWR);
    }
    for (std::thread &t : workers_)
        if (t.joinable())
            t.join();
    close(listen_fd_);
    close(wake_pipe_[0]);
    close(wake_pipe_[1]);
    unlink(path_.c_str());
}

void FakeDaemon::spawn(std::function<void()> fn)
{
    // Caller holds mu_. Joins workers that have ended, then starts the new one.
    for (size_t i = 0; i < workers_.size();) {
        if (finished_[i]->load()) {
            workers_[i].join();
            workers_.erase(workers_.begin() + static_cast<long>(i));
            finished_.erase(finished_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    auto flag = std::make_shared<std::atomic<bool>>(false);
    finished_.push_back(flag);
    workers_.emplace_back([fn = std::move(fn), flag] {
        fn();
        *flag = true;
    });
}

void FakeDaemon::accept_loop()
{
    for (;;) {
        struct pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        int r = poll(p, 2, 200);
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_)
                return;
        }
        if (r <= 0 || !(p[0].revents & POLLIN))
            continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto conn = std::make_shared<Conn>(fd);
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_)
            return;
        ++accepted_;
        live_.push_back(conn);
        for (size_t i = 0; i < live_.size();)
            live_[i].expired() ? (void)live_.erase(live_.begin() + static_cast<long>(i)) : (void)++i;
        spawn([this, conn] { serve(conn); });
    }
}

void FakeDaemon::serve(std::shared_ptr<Conn> conn)
{
    for (;;) {
        uint8_t head[kZuMsgHeaderLen];
        if (!read_exact(conn->fd, head, sizeof head))
            break;
        int32_t size = static_cast<int32_t>(le32_at(head + 20));
        if (le32_at(head) != kZuMsgMagic || le32_at(head + 4) != kZuMsgHeaderLen || size < 0 ||
            size > kZuMaxPayload)
            break;
        DaemonMessage msg;
        msg.header.assign(head, head + sizeof head);
        msg.target = static_cast<int32_t>(le32_at(head + 8));
        msg.code = static_cast<int32_t>(le32_at(head + 12));
        msg.seq = le32_at(head + 16);
        msg.flags = static_cast<int32_t>(le32_at(head + 24));
        msg.payload.resize(static_cast<size_t>(size));
        if (size > 0 && !read_exact(conn->fd, msg.payload.data(), msg.payload.size()))
            break;

        DaemonReply cue;
        bool answer = false;
        {
            std::lock_guard<std::mutex> lock(mu_);
            log_.push_back(msg);
            auto it = cues_.find(msg.code);
            if (it != cues_.end() && !it->second.silent) {
                cue = it->second;
                answer = true;
            }
        }
        cv_.notify_all();
        if (!answer)
            continue;
        if (cue.delay_ms <= 0) {
            reply(conn, msg, cue);
            if (cue.hang_up)
                break;
            continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_)
            break;
        spawn([this, conn, msg, cue] {
            std::unique_lock<std::mutex> lk(mu_);
            if (cv_.wait_for(lk, std::chrono::milliseconds(cue.delay_ms), [this] { return stopping_; }))
                return;
            lk.unlock();
            reply(conn, msg, cue);
            if (cue.hang_up)
                shutdown(conn->fd, SHUT_RDWR);
        });
    }
    shutdown(conn->fd, SHUT_RDWR);
}

void FakeDaemon::reply(const std::shared_ptr<Conn> &conn, const DaemonMessage &req, const DaemonReply &cue)
{
    std::lock_guard<std::mutex> lock(conn->write_mu);
    if (!cue.raw.empty()) {
        write_exact(conn->fd, cue.raw.data(), cue.raw.size());
        return;
    }
    int32_t code = cue.code != 0 ? cue.code : req.code + 5000;
    zu_wire_write(conn->fd, 1, code, req.seq, cue.payload.data(), static_cast<int>(cue.payload.size()), 0);
}

void FakeDaemon::on(int32_t request_code, DaemonReply reply)
{
    std::lock_guard<std::mutex> lock(mu_);
    cues_[request_code] = std::move(reply);
}

void FakeDaemon::answer(int32_t request_code, std::vector<uint8_t> payload, int delay_ms)
{
    DaemonReply r;
    r.payload = std::move(payload);
    r.delay_ms = delay_ms;
    on(request_code, std::move(r));
}

void FakeDaemon::answer_status(int32_t request_code, int32_t status, int delay_ms)
{
    std::vector<uint8_t> p(4);
    uint32_t v = static_cast<uint32_t>(status);
    for (int i = 0; i < 4; ++i)
        p[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    answer(request_code, std::move(p), delay_ms);
}

void FakeDaemon::silence(int32_t request_code)
{
    DaemonReply r;
    r.silent = true;
    on(request_code, std::move(r));
}

std::vector<DaemonMessage> FakeDaemon::messages() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

std::vector<DaemonMessage> FakeDaemon::messages(int32_t code) const
{
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<DaemonMessage> out;
    for (const DaemonMessage &m : log_)
        if (m.code == code)
            out.push_back(m);
    return out;
}

bool FakeDaemon::wait_for(int32_t code, size_t count, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        size_t n = 0;
        for (const DaemonMessage &m : log_)
            n += m.code == code;
        return n >= count;
    });
}

void FakeDaemon::clear()
{
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
}

size_t FakeDaemon::connections() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return accepted_;
}
