// The simulated device's initial state: 64 channels (the first eight online), two local disks
// and one network disk, a fixed network setting.
#include "tools/coresim/state.h"

#include <algorithm>
#include <cstring>

SimState::SimState() : boot_time(time(nullptr))
{
    for (int i = 0; i < kSimChannels; ++i) {
        SimChannel &c = channels[i];
        c.online = i < 8;
        c.name = "CH" + std::to_string(i + 1);
        c.ip = "192.168.1." + std::to_string(101 + i);
    }
    disks.push_back({0, 1, "SIM-HDD-4000", 3815447, 2097152, 0, 0, 0});
    disks.push_back({1, 2, "SIM-HDD-2000", 1907729, 1907729, 1, 0, 0});
    disks.push_back({2, 0, "nas://192.168.1.20/rec", 953869, 500000, 0, 1, 0});
}

int64_t SimState::uptime_seconds() const
{
    return static_cast<int64_t>(time(nullptr) - boot_time);
}

void SimState::add_log(int32_t code, const uint8_t *data, size_t size)
{
    SimLogEntry e;
    e.code = code;
    if (data && size > 0)
        e.record.assign(data, data + size);
    // The daemon stamps an entry's time (int64 at byte 24) when the sender left it zero.
    if (e.record.size() >= 32 && std::all_of(e.record.begin() + 24, e.record.begin() + 32, [](uint8_t b) { return b == 0; })) {
        int64_t now = static_cast<int64_t>(time(nullptr));
        memcpy(e.record.data() + 24, &now, sizeof now);
    }
    log.push_back(std::move(e));
    while (log.size() > kSimLogKeep)
        log.pop_front();
}

SimState &sim_state()
{
    static SimState state;
    return state;
}
