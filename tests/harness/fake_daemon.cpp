// The in-test daemon: one thread that accepts, reads and answers every connection. Reading all
// connections in accept order keeps messages in the order a process sent them, even when it sends
// each on a fresh link (its earlier link's bytes are queued before the next link exists). It parses
// request headers itself, not through the client's wire code, so a fault there cannot hide here.
#include "tests/harness/fake_daemon.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/zusocket.h"

// Runs a message daemon on one background thread: each pass of loop() polls, accepts new links,
// reads each link until it would block, lets take_frames log and answer what arrived, sends the
// delayed answers now due, and drops closed links. Test threads share only the cues, the log and
// the counters with it, all under mu_, and sleep on cv_ until the loop reports progress. Links and
// waiting answers are local to the loop thread and need no lock. A link's descriptor closes with
// its Conn, once the last shared_ptr to it is gone.
struct FakeDaemon::Conn {
    int fd;
    std::vector<uint8_t> in; // bytes received, not yet a whole frame
    bool closed = false;
    explicit Conn(int f) : fd(f) {}
    ~Conn() { close(fd); }
};

// An answer waiting for its delay.
struct FakeDaemon::Pending {
    std::chrono::steady_clock::time_point due;
    // Weak, so that a waiting answer does not keep a dropped link's descriptor open; lock() then
    // gives null and the answer is discarded.
    std::weak_ptr<Conn> conn;
    DaemonMessage req;
    DaemonReply cue;
};

namespace {

uint32_t le32_at(const uint8_t *p)
{
    // Each byte is widened before its shift: as a plain int, p[3] << 24 would overflow for bytes
    // from 0x80 up. The bytes 88 13 00 00 give 0x1388, which is 5000.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes all bytes on a non-blocking socket, waiting for room up to a few seconds in all.
bool write_exact(int fd, const uint8_t *buf, size_t len)
{
    size_t done = 0;
    int stalls = 0;
    while (done < len) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would
        // end the whole test process.
        ssize_t n = send(fd, buf + done, len - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // stalls counts over the whole call and is not reset by progress: 50 waits of 100 ms make
        // about 5 seconds at most. The loop thread serves no other link meanwhile.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls++ < 50) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

std::vector<uint8_t> frame(int32_t code, uint32_t seq, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out(kZuMsgHeaderLen + payload.size(), 0);
    // Eight little-endian words at offsets 0 to 28, in the order take_frames reads them: code at
    // 12, sequence number at 16, payload size at 20. The request's sequence number comes back here
    // so that the client can match the answer.
    uint32_t fields[8] = {kZuMsgMagic, kZuMsgHeaderLen, 1, static_cast<uint32_t>(code), seq,
                          static_cast<uint32_t>(payload.size()), 0, 0};
    for (size_t f = 0; f < 8; ++f)
        for (size_t i = 0; i < 4; ++i)
            out[f * 4 + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!payload.empty())
        memcpy(out.data() + kZuMsgHeaderLen, payload.data(), payload.size());
    return out;
}

} // namespace

FakeDaemon::FakeDaemon(const std::string &socket_path) : path_(socket_path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating NUL has to fit as well, so a path exactly as long as sun_path is refused
    // too.
    if (path_.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long: " + path_);
    memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // A socket file left at this path would make bind fail with EADDRINUSE.
    unlink(path_.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Both pipe ends are non-blocking: the loop drains the read end until it is empty, and a
    // writer must not hang on a full pipe.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0 || pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("fake daemon cannot listen on " + path_);
    // Started last, because loop() uses the listening socket and the pipe from its first pass.
    acceptor_ = std::thread([this] { loop(); });
}

FakeDaemon::~FakeDaemon()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    // Threads inside settle() also watch stopping_ and return on this wake-up.
    cv_.notify_all();
    if (write(wake_pipe_[1], "x", 1) < 0) {
        // The loop also wakes on its own within 200 ms.
    }
    // The loop must have returned before the descriptors it polls are closed below.
    if (acceptor_.joinable())
        acceptor_.join();
    close(listen_fd_);
    close(wake_pipe_[0]);
    close(wake_pipe_[1]);
    unlink(path_.c_str());
}

void FakeDaemon::loop()
{
    std::vector<std::shared_ptr<Conn>> conns;
    std::vector<Pending> pending;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        int timeout = 200;
        for (const Pending &p : pending) {
            // The cast drops the fraction, so one is added: an answer due in 49.6 ms gives 49 + 1
            // = 50, and poll does not wake just too early and spin. An overdue answer gives a
            // negative number, which becomes 0.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
            timeout = std::max(0, std::min(timeout, static_cast<int>(ms) + 1));
        }
        std::vector<struct pollfd> fds = {{wake_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const auto &c : conns)
            fds.push_back({c->fd, POLLIN, 0});
        // The result is not looked at: the descriptors are non-blocking, so each step below simply
        // tries its work and finds nothing if nothing came.
        poll(fds.data(), fds.size(), timeout);
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_)
                return;
        }
        char drain[64];
        while (read(wake_pipe_[0], drain, sizeof drain) > 0) {
        }
        // New links first: a process's earlier link already holds all it sent on it, and is read
        // before the new one below.
        for (;;) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                break;
            conns.push_back(std::make_shared<Conn>(fd));
            std::lock_guard<std::mutex> lock(mu_);
            ++accepted_;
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
                // A closed link still goes through take_frames below, so requests sent just before
                // the peer exited are logged.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    c->closed = true;
                break;
            }
            if (!take_frames(c, &pending))
                c->closed = true;
        }
        // Taken again because reading and answering may have used up time since the pass began.
        now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].due > now) {
                ++i;
                continue;
            }
            if (auto c = pending[i].conn.lock())
                if (!c->closed)
                    send_reply(*c, pending[i].req, pending[i].cue);
            pending.erase(pending.begin() + static_cast<long>(i));
        }
        for (size_t i = 0; i < conns.size();) {
            if (conns[i]->closed)
                conns.erase(conns.begin() + static_cast<long>(i));
            else
                ++i;
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Counted only after the whole pass, since settle() takes a completed pass as proof
            // that links were accepted and read.
            ++passes_;
        }
        cv_.notify_all();
    }
}

bool FakeDaemon::take_frames(const std::shared_ptr<Conn> &conn, std::vector<Pending> *pending)
{
    size_t at = 0;
    bool ok = true;
    while (conn->in.size() - at >= kZuMsgHeaderLen) {
        const uint8_t *head = conn->in.data() + at;
        // Read as signed, so a size field from 0x80000000 up turns negative and is refused with
        // the oversized ones.
        int32_t size = static_cast<int32_t>(le32_at(head + 20));
        if (le32_at(head) != kZuMsgMagic || le32_at(head + 4) != kZuMsgHeaderLen || size < 0 ||
            size > kZuMaxPayload) {
            ok = false;
            break;
        }
        // The subtraction cannot wrap, because the loop condition has shown that a full header is
        // there.
        if (conn->in.size() - at - kZuMsgHeaderLen < static_cast<size_t>(size))
            break; // the rest of the payload is still on its way
        DaemonMessage msg;
        msg.header.assign(head, head + kZuMsgHeaderLen);
        msg.target = static_cast<int32_t>(le32_at(head + 8));
        msg.code = static_cast<int32_t>(le32_at(head + 12));
        msg.seq = le32_at(head + 16);
        msg.flags = static_cast<int32_t>(le32_at(head + 24));
        msg.payload.assign(head + kZuMsgHeaderLen, head + kZuMsgHeaderLen + size);
        at += kZuMsgHeaderLen + static_cast<size_t>(size);

        DaemonReply cue;
        bool answer = false;
        {
            // The request is logged before it is answered, so a test that has seen the answer also
            // finds the request. The cue is copied, so on() may replace it while the answer is
            // being sent.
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
        // A delayed answer is queued instead of slept on, so later requests may be answered before
        // it.
        if (cue.delay_ms > 0) {
            Pending p;
            p.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(cue.delay_ms);
            p.conn = conn;
            p.req = std::move(msg);
            p.cue = std::move(cue);
            pending->push_back(std::move(p));
        } else if (!conn->closed) {
            send_reply(*conn, msg, cue);
        }
    }
    // Consumed frames go in one erase after the loop, as head points into this buffer until then.
    // A partial frame stays at the front for the next pass.
    conn->in.erase(conn->in.begin(), conn->in.begin() + static_cast<long>(at));
    return ok;
}

void FakeDaemon::send_reply(Conn &conn, const DaemonMessage &req, const DaemonReply &cue)
{
    // Raw bytes win over code and payload. Without them, a cue with code 0 answers request 1000
    // with code 6000.
    bool sent = cue.raw.empty() ? [&] {
        std::vector<uint8_t> out = frame(cue.code != 0 ? cue.code : req.code + 5000, req.seq, cue.payload);
        return write_exact(conn.fd, out.data(), out.size());
    }()
                                : write_exact(conn.fd, cue.raw.data(), cue.raw.size());
    if (!sent || cue.hang_up) {
        // The peer sees the end at once, although the descriptor itself stays open until the loop
        // drops the link.
        shutdown(conn.fd, SHUT_RDWR);
        conn.closed = true;
    }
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
    // Unsigned, so that the shifts are well defined for negative values: -1 becomes four ff bytes,
    // 5 becomes 05 00 00 00.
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
    // The caller gets a copy, taken under the lock, because the loop may append to log_ at any
    // moment.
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
        // Counts over the whole log since the last clear(), so messages that came before the call
        // count too.
        for (const DaemonMessage &m : log_)
            n += m.code == code;
        return n >= count;
    });
}

bool FakeDaemon::settle(int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mu_);
    // The pass running now may have polled before the bytes arrived; the one after it starts later,
    // accepts every queued link and reads every link to its end.
    uint64_t target = passes_ + 2;
    lock.unlock();
    if (write(wake_pipe_[1], "s", 1) < 0) {
        // A full pipe already wakes the loop.
    }
    lock.lock();
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return passes_ >= target || stopping_; });
}

void FakeDaemon::clear()
{
    // Must come before the lock: settle() takes mu_ itself, and the mutex is not recursive.
    settle();
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
}

size_t FakeDaemon::connections() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return accepted_;
}
