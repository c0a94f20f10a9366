// An in-test core daemon on the message socket: records every message it receives and answers
// on cue (reply code, payload, delay, or silence).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DaemonMessage {
    int32_t target = 0;
    int32_t code = 0;
    uint32_t seq = 0;
    int32_t flags = 0;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> header; // the 32 header bytes as received
};

struct DaemonReply {
    int32_t code = 0;               // response code; 0 means request code + 5000
    std::vector<uint8_t> payload;
    int delay_ms = 0;
    bool silent = false;            // record, never answer
    std::vector<uint8_t> raw;       // when set: these bytes as they are instead of a framed answer
    bool hang_up = false;           // close the connection after answering
};

class FakeDaemon {
public:
    // Listens on socket_path (a real path) until destroyed.
    explicit FakeDaemon(const std::string &socket_path);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon &) = delete;
    FakeDaemon &operator=(const FakeDaemon &) = delete;

    // Cue for a request code; replaces an earlier one. Codes without a cue are not answered.
    void on(int32_t request_code, DaemonReply reply);
    void answer(int32_t request_code, std::vector<uint8_t> payload, int delay_ms = 0);
    void answer_status(int32_t request_code, int32_t status, int delay_ms = 0);
    void silence(int32_t request_code);

    std::vector<DaemonMessage> messages() const;
    std::vector<DaemonMessage> messages(int32_t code) const;
    // Waits until at least `count` messages of `code` arrived; false on timeout.
    bool wait_for(int32_t code, size_t count = 1, int timeout_ms = 10000) const;
    // Returns once every byte that reached the socket before the call has been read and recorded:
    // after a process has exited, all it sent is in messages(). False on timeout.
    bool settle(int timeout_ms = 10000) const;
    // Forgets the recorded messages (cues stay), after settling so that a late message of an earlier
    // request cannot land in the fresh log.
    void clear();
    // Connections accepted so far.
    size_t connections() const;

private:
    struct Conn;
    struct Pending;
    void loop();
    // Parses the complete frames buffered on a connection; false when it must be dropped.
    bool take_frames(const std::shared_ptr<Conn> &conn, std::vector<Pending> *pending);
    void send_reply(Conn &conn, const DaemonMessage &req, const DaemonReply &cue);

    std::string path_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::thread acceptor_; // the one thread: accepts, reads and answers in arrival order
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::map<int32_t, DaemonReply> cues_;
    std::vector<DaemonMessage> log_;
    bool stopping_ = false;
    size_t accepted_ = 0;
    uint64_t passes_ = 0; // loop passes completed
};
