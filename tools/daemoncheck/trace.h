// What the daemon check saw of one command on the message socket: every link nvr.cgi opened,
// the messages in both directions with their times, and when each side closed. The relay fills
// it while it copies the bytes through unchanged; the verdicts are drawn from it afterwards.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One whole message as it crossed the relay.
struct TraceMsg {
    bool to_daemon = false;  // sent by nvr.cgi; else an answer (or other message) of the daemon
    int32_t code = 0;
    uint32_t seq = 0;
    int32_t size = 0;        // payload bytes
    double at_ms = 0;        // when its last byte arrived, from the start of the command
    std::vector<uint8_t> head; // the first payload bytes (at most kTraceHeadBytes)
};

constexpr size_t kTraceHeadBytes = 16;

// One connection nvr.cgi made to the daemon's socket.
struct TraceLink {
    double opened_ms = 0;
    double cgi_closed_ms = -1;    // nvr.cgi closed its end; -1 while open
    double daemon_closed_ms = -1; // the daemon closed its end; -1 while open (or never reached)
    bool daemon_unreachable = false;
    std::string broken;           // a side whose bytes stopped forming messages, and why
    std::vector<TraceMsg> msgs;   // in arrival order
};

// Cuts one direction's byte stream into messages, in whatever pieces the bytes arrive.
class WireParser {
public:
    // Feeds bytes; each whole message is appended to *out with time `now_ms`. Returns false once
    // the stream stops forming messages (a wrong magic or header length, a size outside
    // 0..16 MiB); later bytes are then ignored and why() says what was wrong.
    bool feed(const uint8_t *data, size_t len, bool to_daemon, double now_ms, std::vector<TraceMsg> *out);
    const std::string &why() const { return why_; }
    // Bytes of a message begun but not ended.
    size_t pending() const { return have_ + (in_payload_ ? got_ : 0); }

private:
    uint8_t header_[32] = {};
    size_t have_ = 0;      // header bytes collected
    bool in_payload_ = false;
    TraceMsg msg_;
    size_t got_ = 0;       // payload bytes of msg_ seen
    bool broken_ = false;
    std::string why_;
};
