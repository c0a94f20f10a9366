// The daemon check's relay: runs one nvr.cgi request as a web server would, with the scratch
// root's message socket served by the relay, which connects each link nvr.cgi opens to the
// daemon's socket and copies the bytes both ways unchanged, recording every message.
//
// NOTES ON THE RELAY
//
// 1. nvr.cgi's socket path resolves under its NVR_ROOT, the scratch root: the relay listens there
//    and opens one daemon link per link nvr.cgi opens, so each request and its answers stay on
//    one connection, as between nvr.cgi and the daemon directly.
// 2. Bytes go through as they come (nothing waits for a whole message); a parser per direction
//    only watches them. A side whose bytes stop forming messages is still relayed as it is.
// 3. The daemon ending its link is passed on once what it sent has been delivered, so nvr.cgi
//    sees the close as it would. nvr.cgi ending its link closes the daemon's side at once, unless
//    a waited request on it is still unanswered: then the daemon's side stays open for the late
//    margin, so that an answer past nvr.cgi's wait is seen (and reported late) rather than lost.
// 4. One request runs at a time: every link accepted while it runs is its own.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/daemoncheck/trace.h"
#include "tools/daemoncheck/verdict.h"

// One request as the web server hands it to the CGI.
struct CgiCall {
    std::string method = "GET";
    std::string path;
    std::string query;
    std::string content_type;
    std::string body;
    std::string cookie;
};

class Relay {
public:
    Relay() = default;
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Listens on listen_path (a real path) and relays to daemon_path. False with *why.
    bool start(const std::string &listen_path, const std::string &daemon_path, std::string *why);

    // Runs `cgi` for one request with exactly `env` (plus the CGI variables of the call), relays
    // its links and returns how it ended; *links gets what crossed. A run past deadline_ms is
    // killed. `waited` maps each request code the command waits for to its answer codes (note 3).
    RunOutcome run(const std::string &cgi, const std::vector<std::string> &env, const CgiCall &call,
                   double deadline_ms, double late_ms, const std::map<int32_t, std::vector<int32_t>> &waited,
                   std::vector<TraceLink> *links);

private:
    int listen_fd_ = -1;
    std::string listen_path_;
    std::string daemon_path_;
};

// Connects to a Unix socket at a real path: the descriptor, or -1.
int connect_unix_path(const std::string &path);

// Runs a program with exactly `env`, standard input from /dev/null and its output collected (at
// most 64 KiB of each). The exit status, or -1 when it could not run or did not exit normally.
int run_tool(const std::string &exe, const std::vector<std::string> &args, const std::vector<std::string> &env,
             std::string *out);
