// The message socket layer of the fuzz build: no socket and no thread. A send hands the message to
// the daemon script, which answers through the owner's callback before the send returns, as the
// receiving thread would. A callback still may not send or close the link.
#include "platform/zusocket.h"

#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_env.h"

namespace {

ZuSockCallback g_cb = nullptr;
void *g_arg = nullptr;
bool g_open = false;
bool g_delivering = false;
uint32_t g_seq = 0;
const uint8_t *g_script = nullptr;
size_t g_script_left = 0;

constexpr int kMostAnswersPerMessage = 64;

uint8_t take_byte()
{
    if (!g_script_left)
        return 0;
    --g_script_left;
    return *g_script++;
}

void deliver(int code, uint32_t seq, const std::vector<uint8_t> &payload)
{
    if (!g_cb)
        return;
    static const uint8_t kEmpty[1] = {0};
    ZuMsgHeader head;
    memset(&head, 0, sizeof head);
    head.magic = kZuMsgMagic;
    head.hdr_len = kZuMsgHeaderLen;
    head.target = 1;
    head.code = code;
    head.seq = seq;
    head.size = static_cast<int32_t>(payload.size());
    g_delivering = true;
    g_cb(g_arg, &head, payload.empty() ? kEmpty : payload.data());
    g_delivering = false;
}

void answer(int request_code, uint32_t seq)
{
    for (int n = 0; n < kMostAnswersPerMessage && g_script_left; ++n) {
        uint8_t flags = take_byte();
        uint8_t kind = flags & 3;
        if (kind == 1)
            return;
        int code = request_code + 5000;
        if (kind == 2) {
            code = take_byte();
            code |= take_byte() << 8;
        }
        size_t size = take_byte();
        size |= static_cast<size_t>(take_byte()) << 8;
        // Large answers (more records than an array holds) without as many input bytes.
        if (flags & 4)
            size <<= 4;
        // Exactly the announced size, so that a read past it is caught.
        std::vector<uint8_t> payload(size, 0);
        size_t have = size < g_script_left ? size : g_script_left;
        if (have)
            memcpy(payload.data(), g_script, have);
        g_script += have;
        g_script_left -= have;
        deliver(code, seq, payload);
        if (kind != 3)
            return;
    }
}

} // namespace

void fuzz_daemon_script(const uint8_t *data, size_t size)
{
    g_script = data;
    g_script_left = data ? size : 0;
    g_seq = 0;
}

int fuzz_daemon_sends(void)
{
    return static_cast<int>(g_seq);
}

int zu_sock_init(ZuSockCallback cb, void *arg, int, const char *)
{
    if (g_delivering)
        return -1;
    g_cb = cb;
    g_arg = arg;
    g_open = true;
    return 0;
}

int zu_sock_send_msg(int, int code, const void *payload, int len, int)
{
    if (g_delivering || !g_open || len < 0 || len > kZuMaxPayload || (len > 0 && !payload))
        return -1;
    // The daemon reads every byte the sender announced.
    std::vector<uint8_t> sent(static_cast<size_t>(len));
    if (len > 0)
        memcpy(sent.data(), payload, static_cast<size_t>(len));
    answer(code, ++g_seq);
    return 0;
}

int zu_sock_uninit(void)
{
    if (g_delivering)
        return -1;
    g_cb = nullptr;
    g_arg = nullptr;
    g_open = false;
    return 0;
}

uint64_t zu_sock_link_generation(void)
{
    return g_open ? 1 : 0;
}

void zu_sock_set_closed_hook(void (*)(uint64_t)) {}
