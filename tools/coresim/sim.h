// The simulated core daemon's handler registry. Each module's simulation lives in its own
// sim_<module>.cpp and registers its request codes with SIM_HANDLERS; nothing central changes.
// Handlers run one at a time (under the state lock), so they read and change sim_state() freely.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/coresim/state.h"

// One received request; the payload is exactly `size` bytes.
struct SimRequest {
    int32_t code = 0;
    uint32_t seq = 0;
    const uint8_t *payload = nullptr;
    size_t size = 0;

    // Little-endian field readers; a field beyond the payload reads as 0 / "".
    int32_t i32(size_t off) const;
    uint64_t u64(size_t off) const;
    std::string text(size_t off, size_t max) const;
    // Copies the payload into a record when it is at least that large (a short one is refused).
    template <typename T> bool as(T *rec) const
    {
        if (size < sizeof(T))
            return false;
        memcpy(rec, payload, sizeof(T));
        return true;
    }
};

// Collects the answers of one request; they go out after the handler returns, in order.
class SimReply {
public:
    void send(int32_t code, const void *data, size_t len);
    template <typename T> void send_record(int32_t code, const T &rec) { send(code, &rec, sizeof rec); }
    void send_records(int32_t code, const void *data, size_t count, size_t rec_size)
    {
        send(code, data, count * rec_size);
    }
    // The usual status answer: one signed 32-bit number under the request code + 5000.
    void status(int32_t request_code, int32_t value);

    struct Msg {
        int32_t code;
        std::vector<uint8_t> payload;
    };
    const std::vector<Msg> &messages() const { return msgs_; }

private:
    std::vector<Msg> msgs_;
};

typedef void (*SimHandler)(const SimRequest &req, SimReply &reply);

struct SimEntry {
    int32_t code;
    SimHandler handler;
};

// Adds entries to the registry; a code registered twice keeps the later handler. Returns count.
int sim_register(const SimEntry *entries, size_t count);
// The handler of a code, or null.
SimHandler sim_find(int32_t code);

#define SIM_CAT2(a, b) a##b
#define SIM_CAT(a, b) SIM_CAT2(a, b)
// SIM_HANDLERS({1702, on_section_changed}, {1703, on_restart}) at file scope.
#define SIM_HANDLERS(...)                                                                      \
    namespace {                                                                                \
    const SimEntry SIM_CAT(sim_entries_, __LINE__)[] = {__VA_ARGS__};                          \
    const int SIM_CAT(sim_registered_, __LINE__) = sim_register(                               \
        SIM_CAT(sim_entries_, __LINE__),                                                       \
        sizeof SIM_CAT(sim_entries_, __LINE__) / sizeof SIM_CAT(sim_entries_, __LINE__)[0]);   \
    }
