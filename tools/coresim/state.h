// The simulated device: what a real core daemon knows live (cameras, disks, network, uptime,
// its log) and what handlers change. One process-wide object; handlers run under its lock.
#pragma once
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

constexpr int kSimChannels = 64;
constexpr size_t kSimLogKeep = 1000;

struct SimChannel {
    bool online = false;
    std::string name;
    std::string ip;
    int32_t port = 80;
    int32_t recording = 0;
    int32_t motion = 0;
    int32_t video_loss = 0;
};

struct SimDisk {
    int32_t id = 0;
    int32_t port = 0;
    std::string model;
    int64_t capacity_mb = 0;
    int64_t free_mb = 0;
    int32_t status = 0; // 0 normal, 1 unformatted, 2 error
    int32_t type = 0;   // 0 local, 1 network, 2 eSATA
    int32_t raid = 0;
};

struct SimNetwork {
    int32_t dhcp = 0;
    std::string ip = "192.168.1.100";
    std::string netmask = "255.255.255.0";
    std::string gateway = "192.168.1.1";
    std::string dns1 = "192.168.1.1";
    std::string dns2 = "8.8.8.8";
    std::string mac = "00:12:34:56:78:9A";
    int32_t http_port = 80;
    int32_t https_port = 443;
    int32_t rtsp_port = 554;
};

// One log entry as received (request code and raw record).
struct SimLogEntry {
    int32_t code = 0;
    std::vector<uint8_t> record;
};

struct SimState {
    std::mutex mu;
    SimChannel channels[kSimChannels];
    std::vector<SimDisk> disks;
    SimNetwork network;
    time_t boot_time = 0;
    int32_t restarts = 0;
    std::deque<SimLogEntry> log;              // newest last, at most kSimLogKeep
    std::map<std::string, int> section_changes; // area name -> notices received
    std::map<std::string, std::string> values;  // free-form state for handlers without a struct

    SimState();
    int64_t uptime_seconds() const;
    void add_log(int32_t code, const uint8_t *data, size_t size);
};

SimState &sim_state();

// A record kept in SimState::values under `key`: sim_stored fills rec and returns true only when
// a record of exactly that size was kept; sim_keep replaces it.
template <typename T> bool sim_stored(const std::string &key, T *rec)
{
    auto &values = sim_state().values;
    auto it = values.find(key);
    if (it == values.end() || it->second.size() != sizeof(T))
        return false;
    memcpy(rec, it->second.data(), sizeof(T));
    return true;
}
template <typename T> void sim_keep(const std::string &key, const T &rec)
{
    sim_state().values[key] = std::string(reinterpret_cast<const char *>(&rec), sizeof rec);
}
