// Test-only commands that drive the daemon client the way handlers do, with the request code,
// payload length and wait mode taken from the query text. Never linked into nvr.cgi.
//   /9001 code=N&len=N&nowait=N&kind=0|1   one request; payload byte i is (i * 7 + 3) & 0xff;
//         &stop=0 leaves the link open at exit
//   /9002 code=N&count=N&reopen=0|1        count no-wait requests, codes code, code+1, ...,
//                                          payload = the index as 4 bytes; reopen=1 closes the
//                                          link after each, as handlers do
// After a waiting request that got no answer the failure response of `kind` is written. The
// wait's length goes to standard error as "probe: waited <us> us".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ipc.h"
#include "front/dispatchreq.h"

namespace {

// Answer codes the probe's module callback knows: request 3600 -> status JSON, 3601 -> status
// text with optional data text, 3602 -> a checked blob, 3603 -> "direct".
constexpr int kJsonAnswer = 8600;
constexpr int kTextAnswer = 8601;
constexpr int kBlobAnswer = 8602;
constexpr int kDirectAnswer = 8603; // stores 2 in the flag itself, without the wake-up

uint8_t pattern_byte(size_t i)
{
    return static_cast<uint8_t>((i * 7 + 3) & 0xff);
}

long query_int(const char *text, const char *key, long def)
{
    if (!text)
        return def;
    size_t klen = strlen(key);
    for (const char *p = text; *p;) {
        if (strncmp(p, key, klen) == 0 && p[klen] == '=')
            return strtol(p + klen + 1, nullptr, 10);
        const char *amp = strchr(p, '&');
        if (!amp)
            break;
        p = amp + 1;
    }
    return def;
}

void on_blob_cb(int size, const void *payload)
{
    const uint8_t *b = static_cast<const uint8_t *>(payload);
    size_t bad = 0;
    for (size_t i = 0; i < static_cast<size_t>(size); ++i)
        bad += b[i] != pattern_byte(i);
    char text[128];
    snprintf(text, sizeof text, "blob %d bytes, %zu wrong", size, bad);
    cgi_writeback_webserver(0, text);
    cgi_set_callback_done(1);
}

void on_probe_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload || head->size < 0)
        return;
    switch (head->code) {
    case kJsonAnswer:
        on_cgi_common_json_cb(head->size / 4, payload);
        break;
    case kTextAnswer: {
        if (head->size < 4)
            return;
        int32_t status;
        memcpy(&status, payload, sizeof status);
        // Data text: what follows the status, bounded by the payload.
        std::string data(static_cast<const char *>(payload) + 4, static_cast<size_t>(head->size) - 4);
        data.resize(strnlen(data.c_str(), data.size()));
        on_cgi_common_text_cb(nullptr, status, head->size > 4 ? data.c_str() : nullptr);
        break;
    }
    case kBlobAnswer:
        on_blob_cb(head->size, payload);
        break;
    case kDirectAnswer:
        cgi_writeback_webserver(0, "direct");
        g_callback_done = 2;
        break;
    default:
        break; // unknown answers are ignored, as modules do
    }
}

void on_probe_request(char *request)
{
    int code = static_cast<int>(query_int(request, "code", 3600));
    long len = query_int(request, "len", 0);
    int nowait = static_cast<int>(query_int(request, "nowait", 0));
    int kind = static_cast<int>(query_int(request, "kind", 0));
    std::vector<uint8_t> payload(len > 0 && len <= kZuMaxPayload ? static_cast<size_t>(len) : 0);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = pattern_byte(i);

    auto start = std::chrono::steady_clock::now();
    int rc = cgi_start_ipc(on_probe_ipc_callback, code, static_cast<int>(len), payload.data(), nowait);
    long us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    fprintf(stderr, "probe: waited %ld us\n", us);
    if (rc != 0)
        cgi_writeback_webserver(0, "REFUSED");
    else if (nowait == 1)
        cgi_writeback_webserver(0, "SENT");
    else if (g_callback_done == 0)
        cgi_error_to_webserver(kind);
    if (query_int(request, "stop", 1) != 0)
        cgi_stop_ipc();
}

void on_probe_sequence(char *request)
{
    int code = static_cast<int>(query_int(request, "code", 3600));
    int count = static_cast<int>(query_int(request, "count", 1));
    bool reopen = query_int(request, "reopen", 0) == 1;
    for (int32_t i = 0; i < count && i < 1000; ++i) {
        cgi_start_ipc(on_probe_ipc_callback, code + i, sizeof i, &i, 1);
        if (reopen)
            cgi_stop_ipc();
    }
    cgi_stop_ipc();
    cgi_writeback_webserver(0, "SENT");
}

WebRes probe_cmds[] = {
    {"/9001", on_probe_request},
    {"/9002", on_probe_sequence},
};

__attribute__((constructor)) void register_probe()
{
    WebResRegister(probe_cmds, sizeof probe_cmds / sizeof probe_cmds[0]);
}

} // namespace
