// The handler registry and the request/answer helpers of the simulated daemon.
#include "tools/coresim/sim.h"

#include <map>

namespace {

// Function-local so that registrations from other files' static initialisers find it built.
std::map<int32_t, SimHandler> &registry()
{
    static std::map<int32_t, SimHandler> handlers;
    return handlers;
}

} // namespace

int sim_register(const SimEntry *entries, size_t count)
{
    // A null handler is passed over, so it never replaces one registered earlier, yet it still
    // counts in the returned number.
    for (size_t i = 0; i < count; ++i)
        if (entries[i].handler)
            registry()[entries[i].code] = entries[i].handler;
    return static_cast<int>(count);
}

SimHandler sim_find(int32_t code)
{
    // find() is used because operator[] would insert a null handler for each unknown code asked
    // about.
    auto it = registry().find(code);
    return it == registry().end() ? nullptr : it->second;
}

int32_t SimRequest::i32(size_t off) const
{
    // off > size is tested first because size - off is unsigned and would wrap to a huge number
    // otherwise.
    if (!payload || off > size || size - off < 4)
        return 0;
    const uint8_t *p = payload + off;
    // Bytes 10 27 00 00 (hex) give 0x2710, which is 10000.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint64_t SimRequest::u64(size_t off) const
{
    if (!payload || off > size || size - off < 8)
        return 0;
    uint64_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | payload[off + static_cast<size_t>(i)];
    return v;
}

std::string SimRequest::text(size_t off, size_t max) const
{
    std::string s;
    for (size_t i = off; payload && i < size && i - off < max && payload[i]; ++i)
        s.push_back(static_cast<char>(payload[i]));
    return s;
}

void SimReply::send(int32_t code, const void *data, size_t len)
{
    Msg m;
    m.code = code;
    // Null or zero-length data still queues a message, with an empty payload; handlers use that as
    // the failed answer.
    if (data && len > 0)
        m.payload.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + len);
    msgs_.push_back(std::move(m));
}

void SimReply::status(int32_t request_code, int32_t value)
{
    send(request_code + 5000, &value, sizeof value);
}
