// The daemon client: one request per call, sent over the message socket; requests with an answer
// wait a bounded time, per request code, until a result callback has written the response.
#include "core/ipc.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/zudb.h"

std::atomic<int> g_callback_done{0};
#ifdef NVR_CHECK_ASKS
void (*g_ipc_send_check)(int code, int nowait) = nullptr;
#endif

namespace {

constexpr int kSendAttempts = 3000;
constexpr int kDefaultStepMs = 40;

std::mutex g_done_mu;
std::condition_variable g_done_cv;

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

} // namespace

int cgi_ipc_wait_steps(int code)
{
    switch (code) {
    case 3700: case 3702:
        return 1500;
    case 1153: case 1171: case 3102: case 3104: case 3223: case 3259: case 3263: case 3360:
    case 3365: case 3401: case 3535:
        return 3000;
    case 1701: case 1713: case 1716: case 3200: case 3201: case 3202: case 3203: case 3204:
    case 3205: case 3227: case 3402: case 3409: case 3420: case 3440: case 3528:
        return 6000;
    case 3230: case 3350: case 3434: case 3494: case 3495:
        return 15000;
    case 3379:
        return 30000;
    default:
        return 1000;
    }
}

void cgi_set_callback_done(int value)
{
    {
        std::lock_guard<std::mutex> lock(g_done_mu);
        g_callback_done = value;
    }
    g_done_cv.notify_all();
}

int cgi_start_ipc(IpcModuleCallback cb, int code, int len, const void *payload, int nowait)
{
    if (!cb)
        return -1;
    // A length the payload cannot back would be refused by every attempt; refuse it once.
    if (len < 0 || len > kZuMaxPayload || (len > 0 && !payload))
        return -1;
#ifdef NVR_CHECK_ASKS
    if (g_ipc_send_check)
        g_ipc_send_check(code, nowait);
#endif
    // The daemon must see what the handler stored, and no wait may hold the write lock.
    zudb_commit_all();
    zu_sock_init(cb, nullptr, 3, ZU_SOCKET_PATH);
    cgi_set_callback_done(0);

    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (zu_sock_send_msg(1, code, payload, len, 0) == 0)
            break;
        std::this_thread::sleep_for(retry_spacing());
    }
    if (nowait == 1)
        return 0;

    // Wakes as soon as a callback reports through cgi_set_callback_done; a callback that only
    // stores the flag is still seen at the next step boundary.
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
        for (int i = 1; i <= steps && !done(); ++i)
            g_done_cv.wait_until(lock, start + i * step, done);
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
