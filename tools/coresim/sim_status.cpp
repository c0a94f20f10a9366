// Simulated status answers: streams of the online cameras, the device's one interface and its
// traffic, alarm states from the channels' motion and video loss, disk usage from the disks,
// channel support and the one logged-in user the simulation knows.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "modules/status/status_records.h"
#include "tools/coresim/scenario.h"
#include "tools/coresim/sim.h"

namespace {

// The array size is deduced, so a plain pointer does not compile here. Longer text is cut to N - 1
// characters and always terminated: a 16-byte field holds 15.
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    snprintf(field, N, "%s", text.c_str());
}

// Offline channels are left out, so an entry's position is not its channel; chnid says which it
// is. With channels 0 and 3 online, the second entry has chnid 3.
void on_camera_status(const SimRequest &, SimReply &reply)
{
    std::vector<ChannelStreamEntry> entries;
    for (int c = 0; c < kSimChannels; ++c) {
        const SimChannel &ch = sim_state().channels[c];
        if (!ch.online)
            continue;
        ChannelStreamEntry e;
        memset(&e, 0, sizeof e);
        e.main = {1920, 1080, 25, 4096, 1, 1};
        e.sub = {704, 576, 15, 512, 1, 1};
        e.recordOn = ch.recording;
        e.alarmOn = ch.motion;
        e.chnid = c;
        entries.push_back(e);
    }
    reply.send_records(8300, entries.data(), entries.size(), sizeof(ChannelStreamEntry));
}

// The addresses and the DHCP switch follow the simulated network settings; the link figures are
// fixed.
void on_netif_status(const SimRequest &, SimReply &reply)
{
    const SimNetwork &n = sim_state().network;
    NetifEntry e;
    memset(&e, 0, sizeof e);
    put(e.ifname, "eth0");
    e.state = 1;
    e.speedMode = 1000;
    e.duplex = 1;
    e.enable = 1;
    e.dhcpEnable = n.dhcp;
    put(e.ipAddr, n.ip);
    put(e.MAC, n.mac);
    put(e.primaryDNS, n.dns1);
    put(e.secondDNS, n.dns2);
    put(e.gateway, n.gateway);
    put(e.netmask, n.netmask);
    e.mtu = 1500;
    reply.send_record(8301, e);
}

void on_net_speed(const SimRequest &, SimReply &reply)
{
    NetSpeedEntry e;
    memset(&e, 0, sizeof e);
    put(e.ifname, "eth0");
    int online = 0;
    for (const SimChannel &c : sim_state().channels)
        online += c.online ? 1 : 0;
    // Received traffic grows by 4096 for each online camera, so three give 12288; sent traffic is
    // constant.
    e.RxSpeed = online * 4096;
    e.TxSpeed = 256;
    reply.send_record(8302, e);
}

void on_alarm_status(const SimRequest &, SimReply &reply)
{
    // The answer has a fixed total size with the head at its start, and everything after the head
    // stays zero.
    std::vector<uint8_t> answer(kAlarmStatusSize, 0);
    AlarmStatusHead s;
    memset(&s, 0, sizeof s);
    for (int c = 0; c < kSimChannels; ++c) {
        const SimChannel &ch = sim_state().channels[c];
        // Bit c stands for channel c, so motion on channels 0 and 2 gives 5. The 64-bit one is
        // needed because shifting a plain int breaks down at the high channels.
        if (ch.video_loss)
            s.videoloss |= 1ULL << c;
        if (ch.motion)
            s.motion |= 1ULL << c;
    }
    for (int32_t i = 0; i < 32; ++i)
        if (sim_alarm_input_raised(i))
            s.alarm_in |= 1u << i;
    memcpy(answer.data(), &s, sizeof s);
    reply.send(8305, answer.data(), answer.size());
}

void on_disk_usage(const SimRequest &, SimReply &reply)
{
    int64_t total = 0, free_mb = 0;
    for (const SimDisk &d : sim_state().disks) {
        // Only disks of type 0 and status 0 count, and a port the scenario has failed or removed
        // drops out at once.
        if (d.type != 0 || d.status != 0 || sim_disk_failed(d.port) || sim_disk_removed(d.port))
            continue;
        total += d.capacity_mb;
        free_mb += d.free_mb;
    }
    // Sums are kept in 64 bits and narrowed only here. Disks of 1000 and 2000 MB with 400 and 600
    // free give 3000, 1000 and 2000.
    DiskUsageAnswer a = {static_cast<int32_t>(total), static_cast<int32_t>(free_mb),
                         static_cast<int32_t>(total - free_mb)};
    reply.send_record(8306, a);
}

void on_channel_support(const SimRequest &, SimReply &reply)
{
    std::vector<ChannelSupportEntry> entries(kStatusChannels);
    // The same byte count clears and sends the table, so it must not exceed the size of
    // kStatusChannels entries. Offline channels keep their place here, unlike in on_camera_status.
    memset(entries.data(), 0, kChannelSupportSize);
    for (int c = 0; c < kStatusChannels; ++c) {
        entries[c].support = sim_state().channels[c].online ? 1 : 0;
        entries[c].type = sim_state().channels[c].online ? 1 : 0;
    }
    reply.send(8263, entries.data(), kChannelSupportSize);
}

void on_online_users(const SimRequest &, SimReply &reply)
{
    OnlineUserEntry e;
    memset(&e, 0, sizeof e);
    put(e.userName, "admin");
    put(e.ipaddr, "127.0.0.1");
    struct tm tm;
    // The login time is the simulated boot time in UTC, so it stays the same from call to call.
    time_t boot = sim_state().boot_time;
    gmtime_r(&boot, &tm);
    strftime(e.loginTime, sizeof e.loginTime, "%Y-%m-%d %H:%M:%S", &tm);
    reply.send(6719, &e, sizeof e);
}

} // namespace

// Each answer code is the request code plus 5000, such as 3300 answered by 8300 and 1719 by 6719.
// The handlers write the answer code out themselves, so a changed entry here needs the same change
// there.
SIM_HANDLERS({3300, on_camera_status}, {3301, on_netif_status}, {3302, on_net_speed}, {3305, on_alarm_status},
             {3306, on_disk_usage}, {3263, on_channel_support}, {1719, on_online_users})
