// The daemon client: one request per call, sent over the message socket; requests with an answer
// wait a bounded time, per request code, until a result callback has written the response.
//
// NOTES ON THE DESIGN OF THE DAEMON LINK
//
// 1. A notice (a request sent without waiting: a changed setting, a log record) is not sent when
//    the handler names it. It is queued, with a copy of its payload, and goes out after the
//    request's changes are committed, in the order the handler named it: the daemon never reloads
//    a setting that is not stored, and a request that dies or fails to commit notifies nothing.
// 2. A request the handler waits for first commits the store and sends the queued notices ahead
//    of it (the daemon must see what this request stored, and no wait may hold the write lock).
//    Only a handler that changes the store before such a wait is stored in two steps.
// 3. While a waited request is open the link is in one of four states: sent (the main thread
//    waits; only the receiving thread writes the response, through a result callback), answered
//    (a callback stored g_callback_done: the wait ends), timed out (the wait bound passed: the
//    link is closed, which joins a callback that may be writing, before the handler writes its
//    failure response) or closed (the daemon ended the connection: the wait ends at once, as if
//    timed out).
// 4. A daemon that cannot be reached is found once per request: sends are retried for about a
//    second (a daemon restarting is ridden out), then the daemon counts as absent and every later
//    send of the request fails at once; a waited request then writes its "no answer" form at once.
// 5. On the receiving thread only one function runs: the answer router of the module that asked
//    (nvr_route_answer, modules/common/kit.cpp), which every module callback is. It writes in the
//    sent state alone: it drops every answer once g_callback_done is set (one response per
//    request), ignores a code its module has no row for, answers a payload shorter than the row's
//    least size with the row's failed form and marks the request answered, and otherwise hands
//    the records to the row's writer. The "no answer" form is written by the asking handler
//    (nvr_ask) on the main thread after a wait that ended in the timed-out or closed state, when
//    the link is already closed and no callback can run. A module that takes only the answer of
//    the request being waited for (the system module) has the awaited code set before the send
//    and cleared only after the link is closed. Stream pieces (an export) are routed in every
//    state until cgi_stop_ipc closes the link; they never mark the request answered.
#include "core/ipc.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/request_codes.h"
#include "platform/zudb.h"

std::atomic<int> g_callback_done{0};
#ifdef NVR_CHECK_ASKS
void (*g_ipc_send_check)(int code, int nowait) = nullptr;
#endif

namespace {

constexpr int kSendAttempts = 3000;
// Failed attempts in a row (10 ms apart at the default step) after which the daemon is absent.
constexpr int kRideOutAttempts = 100;
constexpr int kDefaultStepMs = 40;

std::mutex g_done_mu;
std::condition_variable g_done_cv;
// The link generation whose end the receiving thread reported (note 3).
uint64_t g_closed_generation = 0;
bool g_daemon_absent = false;

struct Notice {
    IpcModuleCallback cb;
    int code;
    std::vector<uint8_t> payload;
};
std::vector<Notice> g_notices;
// The first queued notices whose changes an answer has reported stored (they go out whatever
// happens to later changes).
size_t g_decided = 0;

// Length of one wait step; NVR_IPC_STEP_MS shortens it so that "no answer" cases end quickly.
int step_ms()
{
    static const int ms = [] {
        const char *env = getenv("NVR_IPC_STEP_MS");
        if (!env || !*env)
            return kDefaultStepMs;
        char *end = nullptr;
        long v = strtol(env, &end, 10);
        if (*end != '\0' || v < 1 || v > 60000)
            return kDefaultStepMs;
        return static_cast<int>(v);
    }();
    return ms;
}

// Spacing between failed send attempts: 10 ms at the 40 ms step, in proportion otherwise.
std::chrono::microseconds retry_spacing()
{
    return std::chrono::microseconds(static_cast<long>(step_ms()) * 250);
}

bool done() { return g_callback_done.load() != 0; }

void on_link_closed(uint64_t generation)
{
    {
        std::lock_guard<std::mutex> lock(g_done_mu);
        g_closed_generation = generation;
    }
    g_done_cv.notify_all();
}

// Hands one message over (note 4). True when it was sent.
bool send_now(IpcModuleCallback cb, int code, int len, const void *payload)
{
    if (g_daemon_absent)
        return false;
    zu_sock_set_closed_hook(on_link_closed);
    zu_sock_init(cb, nullptr, 3, ZU_SOCKET_PATH);
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (zu_sock_send_msg(1, code, payload, len, 0) == 0)
            return true;
        if (attempt + 1 >= kRideOutAttempts) {
            g_daemon_absent = true;
            return false;
        }
        std::this_thread::sleep_for(retry_spacing());
    }
    return false;
}

} // namespace

int cgi_ipc_wait_steps(int code)
{
    for (const NvrWaitBound &w : kNvrLongWaits)
        if (w.code == code)
            return w.steps;
    return kNvrDefaultWaitSteps;
}

void cgi_set_callback_done(int value)
{
    {
        std::lock_guard<std::mutex> lock(g_done_mu);
        g_callback_done = value;
    }
    g_done_cv.notify_all();
}

void cgi_ipc_notices_decided(void)
{
    g_decided = g_notices.size();
}

int cgi_ipc_send_notices(bool all)
{
    std::vector<Notice> queued;
    queued.swap(g_notices);
    if (!all)
        queued.resize(std::min(g_decided, queued.size()));
    g_decided = 0;
    int lost = 0;
    for (const Notice &n : queued)
        if (!send_now(n.cb, n.code, static_cast<int>(n.payload.size()), n.payload.data()))
            ++lost;
    zu_sock_uninit();
    return lost;
}

void cgi_ipc_drop_notices(void)
{
    g_notices.clear();
    g_decided = 0;
}

bool cgi_ipc_daemon_absent(void)
{
    return g_daemon_absent;
}

void cgi_ipc_reset(void)
{
    cgi_ipc_drop_notices();
    g_daemon_absent = false;
}

namespace {

bool valid_send(IpcModuleCallback cb, int len, const void *payload)
{
    // A length the payload cannot back would be refused by every attempt; refuse it once.
    return cb && len >= 0 && len <= kZuMaxPayload && (len == 0 || payload);
}

// Note 2: what this request stored goes first, then the notices queued so far, then the request.
// False when nothing was sent: a store that failed notifies and asks nothing.
bool send_after_commit(IpcModuleCallback cb, int code, int len, const void *payload)
{
    cgi_set_callback_done(0);
    if (zudb_commit_all() != 0 || zudb_failure() != kZudbFine) {
        cgi_ipc_drop_notices();
        return false;
    }
    for (const Notice &n : g_notices)
        send_now(n.cb, n.code, static_cast<int>(n.payload.size()), n.payload.data());
    cgi_ipc_drop_notices();
    return send_now(cb, code, len, payload);
}

} // namespace

int cgi_start_ipc_stream(IpcModuleCallback cb, int code, int len, const void *payload)
{
    if (!valid_send(cb, len, payload))
        return -1;
#ifdef NVR_CHECK_ASKS
    if (g_ipc_send_check)
        g_ipc_send_check(code, 1);
#endif
    return send_after_commit(cb, code, len, payload) ? 0 : -1;
}

int cgi_start_ipc(IpcModuleCallback cb, int code, int len, const void *payload, int nowait)
{
    if (!valid_send(cb, len, payload))
        return -1;
#ifdef NVR_CHECK_ASKS
    if (g_ipc_send_check)
        g_ipc_send_check(code, nowait);
#endif
    if (nowait == 1) {
        const uint8_t *p = static_cast<const uint8_t *>(payload);
        g_notices.push_back(Notice{cb, code, std::vector<uint8_t>(p, p + len)});
        return 0;
    }
    if (!send_after_commit(cb, code, len, payload))
        return 0;
    const uint64_t generation = zu_sock_link_generation();

    // Wakes as soon as a callback reports through cgi_set_callback_done, or the daemon closes the
    // link; a callback that only stores the flag is still seen at the next step boundary.
    const auto step = std::chrono::milliseconds(step_ms());
#ifdef NVR_IPC_NO_WAIT
    // Fuzz build: its daemon answers before the send returns, so a wait could only end in silence.
    const int steps = 0;
#else
    const int steps = cgi_ipc_wait_steps(code);
#endif
    {
        // Step ends are fixed from the start, so the whole wait stays steps x step long.
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(g_done_mu);
        auto over = [&] { return done() || g_closed_generation == generation; };
        for (int i = 1; i <= steps && !over(); ++i)
            g_done_cv.wait_until(lock, start + i * step, over);
    }
    if (!done()) {
        // Closing the link joins a callback that may be writing right now, so the handler's
        // failure response can never interleave with a late answer.
        zu_sock_uninit();
    }
    return 0;
}

void cgi_stop_ipc(void)
{
    zu_sock_uninit();
}
