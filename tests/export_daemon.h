// A daemon for export tests and the export benchmark: serves one connection at a time, records
// every message, and answers request 1173 with prepared bytes written with blocking sends, as a
// real daemon streams an export (however long the reader takes).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "modules/playback/playback_records.h"
#include "platform/zusocket.h"

// Plays the daemon's end of a Unix stream socket from a background thread. The constructor binds
// and listens before it starts the thread, so a client can connect as soon as it returns. The
// thread accepts a connection, logs what it reads under the mutex, and returns to accepting when
// the peer is done. A pipe carries the stop request from the destructor into both of the thread's
// waits.
class ExportDaemon {
public:
    struct Msg {
        int32_t code;
        std::vector<uint8_t> payload;
    };

    // export_answer goes out byte for byte with no header added, so build it with frame().
    ExportDaemon(const std::string &socket_path, std::vector<uint8_t> export_answer)
        : path_(socket_path), answer_(std::move(export_answer))
    {
        // A socket file left at this path would make bind fail.
        unlink(path_.c_str());
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0)
            throw std::runtime_error("export daemon cannot listen on " + path_);
        // By now mu_ and log_ exist too, although they are declared after thread_.
        thread_ = std::thread([this] { loop(); });
    }

    ~ExportDaemon()
    {
        // Nobody reads this byte, so the pipe stays readable and ends the wait in serve() and then
        // the one in loop().
        if (write(stop_[1], "x", 1) < 0) {
        }
        // Join before closing, since the thread still polls these descriptors.
        thread_.join();
        close(fd_);
        close(stop_[0]);
        close(stop_[1]);
        unlink(path_.c_str());
    }

    std::vector<Msg> messages(int32_t code) const
    {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<Msg> out;
        for (const Msg &m : log_)
            if (m.code == code)
                out.push_back(m);
        return out;
    }

    // Frames messages one after another into `raw`, as they travel on the socket.
    static void frame(std::vector<uint8_t> *raw, int32_t code, const void *payload, size_t len)
    {
        uint8_t head[kZuMsgHeaderLen];
        zu_wire_encode_header(head, 1, code, 1, static_cast<int>(len), 0);
        raw->insert(raw->end(), head, head + sizeof head);
        const uint8_t *p = static_cast<const uint8_t *>(payload);
        raw->insert(raw->end(), p, p + len);
    }

private:
    bool wait_readable(int fd)
    {
        struct pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // Stop wins even when fd is ready as well.
        return poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN);
    }

    void serve(int conn)
    {
        ZuMsgHeader head;
        std::vector<uint8_t> payload;
        while (wait_readable(conn) && zu_wire_read(conn, &head, &payload) == 0) {
            {
                // Logged before answering, so a client holding the answer finds its request in
                // messages(). The lock ends before the slow send.
                std::lock_guard<std::mutex> lock(mu_);
                log_.push_back({head.code, payload});
            }
            if (head.code != kReqExport)
                continue;
            size_t done = 0;
            while (done < answer_.size()) {
                // A vanished reader gives an error here instead of a SIGPIPE that would kill the
                // process.
                ssize_t n = send(conn, answer_.data() + done, answer_.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                done += static_cast<size_t>(n);
            }
        }
    }

    void loop()
    {
        while (wait_readable(fd_)) {
            int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0)
                continue;
            serve(conn);
            close(conn);
        }
    }

    std::string path_;
    std::vector<uint8_t> answer_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<Msg> log_;
};
