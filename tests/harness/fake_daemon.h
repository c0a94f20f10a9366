// An in-test core daemon on the message socket: records every message it receives and answers
// on cue (reply code, payload, delay, or silence).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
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
};

struct DaemonReply {
    int32_t code = 0;               // response code; 0 means request code + 5000
    std::vector<uint8_t> payload;
    int delay_ms = 0;
    bool silent = false;            // record, never answer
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
    bool wait_for(int32_t code, size_t count = 1, int timeout_ms = 2000) const;
    void clear();

private:
    void accept_loop();
    void serve(int fd);

    std::string path_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::thread acceptor_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::map<int32_t, DaemonReply> cues_;
    std::vector<DaemonMessage> log_;
    std::vector<std::thread> workers_;
    std::vector<int> conns_;
    bool stopping_ = false;
};
