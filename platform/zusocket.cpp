// The message socket library: one framed Unix-stream link per process to the core daemon, a
// receiving thread that hands each answer to the owner's callback, and the wire helpers that the
// daemon simulator and the tests share. Callbacks must never send or close the link.
#include "platform/zusocket.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/paths.h"

namespace {

void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes every byte of the vector, across short writes and EINTR. Sockets use MSG_NOSIGNAL so
// that a daemon that went away yields EPIPE instead of killing the process.
int write_all(int fd, struct iovec *iov, int iovcnt)
{
    bool is_socket = true;
    while (iovcnt > 0) {
        if (iov->iov_len == 0) {
            ++iov;
            --iovcnt;
            continue;
        }
        ssize_t n;
        if (is_socket) {
            struct msghdr msg;
            memset(&msg, 0, sizeof msg);
            msg.msg_iov = iov;
            msg.msg_iovlen = static_cast<size_t>(iovcnt);
            n = sendmsg(fd, &msg, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                is_socket = false;
                continue;
            }
        } else {
            n = writev(fd, iov, iovcnt);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        size_t left = static_cast<size_t>(n);
        while (iovcnt > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --iovcnt;
        }
        if (iovcnt > 0) {
            iov->iov_base = static_cast<uint8_t *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

// 0 when all `len` bytes arrived, -1 on end of stream or error.
int read_all(int fd, uint8_t *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = read(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The process's one link. `mu` guards every field and serialises writes; the reader thread
// touches only its own copy of the descriptor and `dead`.
struct Link {
    std::mutex mu;
    int fd = -1;
    std::thread reader;
    std::atomic<bool> dead{false};
    ZuSockCallback cb = nullptr;
    void *arg = nullptr;
    std::string path; // resolved socket path of the last zu_sock_init
    uint32_t seq = 0;
    uint64_t generation = 0; // of the open connection (0: none)
    uint64_t made = 0;       // connections made so far

    // A handler that returns without closing the link must not end the process in an abort
    // (a joinable thread being destroyed): close it here.
    ~Link();
};

Link g_link;
std::atomic<void (*)(uint64_t)> g_closed_hook{nullptr};

void reader_loop(int fd, ZuSockCallback cb, void *arg, uint64_t generation)
{
    static const uint8_t kEmpty[1] = {0};
    ZuMsgHeader head;
    std::vector<uint8_t> payload;
    // Answers are read until the link is closed; a broken frame ends the link, since the stream
    // can no longer be trusted to be in step.
    while (zu_wire_read(fd, &head, &payload) == 0) {
        if (cb)
            cb(arg, &head, payload.empty() ? kEmpty : payload.data());
    }
    g_link.dead = true;
    shutdown(fd, SHUT_RDWR);
    if (auto hook = g_closed_hook.load())
        hook(generation);
}

// Caller holds g_link.mu.
void close_locked()
{
    if (g_link.fd >= 0)
        shutdown(g_link.fd, SHUT_RDWR);
    if (g_link.reader.joinable())
        g_link.reader.join();
    if (g_link.fd >= 0)
        close(g_link.fd);
    g_link.fd = -1;
    g_link.dead = false;
    g_link.generation = 0;
}

// Caller holds g_link.mu. 0 when connected and the reader runs.
int connect_locked()
{
    if (g_link.path.empty())
        return -1;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (g_link.path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, g_link.path.c_str(), g_link.path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    g_link.fd = fd;
    g_link.seq = 0;
    g_link.dead = false;
    g_link.generation = ++g_link.made;
    try {
        g_link.reader = std::thread(reader_loop, fd, g_link.cb, g_link.arg, g_link.generation);
    } catch (...) {
        close(fd);
        g_link.fd = -1;
        g_link.generation = 0;
        return -1;
    }
    return 0;
}

Link::~Link()
{
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();
        else
            reader.join();
    }
    if (fd >= 0)
        close(fd);
}

bool on_reader_thread()
{
    return g_link.reader.joinable() && g_link.reader.get_id() == std::this_thread::get_id();
}

} // namespace

void zu_wire_encode_header(uint8_t out[kZuMsgHeaderLen], int target, int code, uint32_t seq, int len,
                           int flags)
{
    put_le32(out + 0, kZuMsgMagic);
    put_le32(out + 4, kZuMsgHeaderLen);
    put_le32(out + 8, static_cast<uint32_t>(target));
    put_le32(out + 12, static_cast<uint32_t>(code));
    put_le32(out + 16, seq);
    put_le32(out + 20, static_cast<uint32_t>(len));
    put_le32(out + 24, static_cast<uint32_t>(flags));
    put_le32(out + 28, 0);
}

int zu_wire_decode_header(const uint8_t raw[kZuMsgHeaderLen], ZuMsgHeader *head)
{
    ZuMsgHeader h;
    h.magic = get_le32(raw + 0);
    h.hdr_len = get_le32(raw + 4);
    h.target = static_cast<int32_t>(get_le32(raw + 8));
    h.code = static_cast<int32_t>(get_le32(raw + 12));
    h.seq = get_le32(raw + 16);
    h.size = static_cast<int32_t>(get_le32(raw + 20));
    h.flags = static_cast<int32_t>(get_le32(raw + 24));
    h.reserved = get_le32(raw + 28);
    *head = h;
    return h.magic == kZuMsgMagic && h.hdr_len == kZuMsgHeaderLen && h.size >= 0 && h.size <= kZuMaxPayload
               ? 0
               : -1;
}

int zu_wire_write(int fd, int target, int code, uint32_t seq, const void *payload, int len, int flags)
{
    if (fd < 0 || len < 0 || len > kZuMaxPayload || (len > 0 && !payload))
        return -1;
    uint8_t head[kZuMsgHeaderLen];
    zu_wire_encode_header(head, target, code, seq, len, flags);
    struct iovec iov[2];
    iov[0].iov_base = head;
    iov[0].iov_len = sizeof head;
    iov[1].iov_base = const_cast<void *>(payload);
    iov[1].iov_len = static_cast<size_t>(len);
    return write_all(fd, iov, len > 0 ? 2 : 1);
}

int zu_wire_read(int fd, ZuMsgHeader *head, std::vector<uint8_t> *payload)
{
    if (fd < 0 || !head || !payload)
        return -1;
    uint8_t raw[kZuMsgHeaderLen];
    if (read_all(fd, raw, sizeof raw) != 0)
        return -1;
    ZuMsgHeader h;
    if (zu_wire_decode_header(raw, &h) != 0)
        return -1;
    try {
        payload->resize(static_cast<size_t>(h.size));
    } catch (...) {
        return -1;
    }
    if (h.size > 0 && read_all(fd, payload->data(), payload->size()) != 0)
        return -1;
    *head = h;
    return 0;
}

int zu_sock_init(ZuSockCallback cb, void *arg, int, const char *path)
{
    std::lock_guard<std::mutex> lock(g_link.mu);
    if (on_reader_thread())
        return -1;
    std::string resolved = nvr_path(path ? path : ZU_SOCKET_PATH);
    if (g_link.fd >= 0 && !g_link.dead && g_link.cb == cb && g_link.arg == arg && g_link.path == resolved)
        return 0;
    close_locked();
    g_link.cb = cb;
    g_link.arg = arg;
    g_link.path = resolved;
    return connect_locked();
}

int zu_sock_send_msg(int target, int code, const void *payload, int len, int flags)
{
    std::lock_guard<std::mutex> lock(g_link.mu);
    if (on_reader_thread() || len < 0 || len > kZuMaxPayload || (len > 0 && !payload))
        return -1;
    if (g_link.fd < 0 || g_link.dead) {
        // Not reachable at init, or the daemon went away: try a fresh connection.
        close_locked();
        if (connect_locked() != 0)
            return -1;
    }
    uint32_t seq = ++g_link.seq;
    if (zu_wire_write(g_link.fd, target, code, seq, payload, len, flags) != 0) {
        // A partly written frame leaves the stream out of step: start over on the next attempt.
        close_locked();
        return -1;
    }
    return 0;
}

int zu_sock_uninit(void)
{
    std::lock_guard<std::mutex> lock(g_link.mu);
    if (on_reader_thread())
        return -1;
    close_locked();
    g_link.cb = nullptr;
    g_link.arg = nullptr;
    g_link.path.clear();
    return 0;
}

uint64_t zu_sock_link_generation(void)
{
    std::lock_guard<std::mutex> lock(g_link.mu);
    return g_link.fd >= 0 ? g_link.generation : 0;
}

void zu_sock_set_closed_hook(void (*hook)(uint64_t generation))
{
    g_closed_hook = hook;
}
