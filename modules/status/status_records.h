// The daemon's status answers as fixed layouts. Every status request has an empty payload.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kStatusChannels = 64;
constexpr int kStatusMaxInterfaces = 16; // interface entries an answer may list
constexpr int kStatusMaxUsers = 128;     // online users an answer may list

// Answer 8306.
struct DiskUsageAnswer {
    int32_t total;
    int32_t free;
    int32_t used;
} __attribute__((packed));
static_assert(sizeof(DiskUsageAnswer) == 12);

// Answer 8301: one per interface.
struct NetifEntry {
    char ifname[12];
    int32_t id;
    int32_t state;
    int32_t speedMode;
    int32_t duplex;
    int32_t enable;
    int32_t dhcpEnable;
    char ipAddr[24];
    char MAC[24];
    char primaryDNS[24];
    char secondDNS[24];
    char gateway[24];
    char netmask[24];
    int32_t mtu;
    uint8_t ip6mode;
    char ip6address[67];
    int32_t ip6prefix;
    char ip6gateway[64];
} __attribute__((packed));
static_assert(sizeof(NetifEntry) == 320);
static_assert(offsetof(NetifEntry, id) == 12);
static_assert(offsetof(NetifEntry, dhcpEnable) == 32);
static_assert(offsetof(NetifEntry, ipAddr) == 36);
static_assert(offsetof(NetifEntry, MAC) == 60);
static_assert(offsetof(NetifEntry, primaryDNS) == 84);
static_assert(offsetof(NetifEntry, secondDNS) == 108);
static_assert(offsetof(NetifEntry, gateway) == 132);
static_assert(offsetof(NetifEntry, netmask) == 156);
static_assert(offsetof(NetifEntry, mtu) == 180);
static_assert(offsetof(NetifEntry, ip6mode) == 184);
static_assert(offsetof(NetifEntry, ip6address) == 185);
static_assert(offsetof(NetifEntry, ip6prefix) == 252);
static_assert(offsetof(NetifEntry, ip6gateway) == 256);

// Answer 8302: one per interface.
struct NetSpeedEntry {
    char ifname[12];
    int32_t RxSpeed;
    int32_t TxSpeed;
    int32_t id;
} __attribute__((packed));
static_assert(sizeof(NetSpeedEntry) == 24);

struct StreamStatus {
    int32_t width;
    int32_t height;
    int32_t framerate;
    int32_t bitrate;
    int32_t connection;
    int32_t connectStatus;
} __attribute__((packed));
static_assert(sizeof(StreamStatus) == 24);

// Answer 8300: one per reported channel, in ascending channel order.
struct ChannelStreamEntry {
    StreamStatus main;
    StreamStatus sub;
    int32_t recordOn;
    int32_t alarmOn;
    int32_t chnid;
    int32_t reserved;
} __attribute__((packed));
static_assert(sizeof(ChannelStreamEntry) == 64);
static_assert(offsetof(ChannelStreamEntry, sub) == 24);
static_assert(offsetof(ChannelStreamEntry, recordOn) == 48);
static_assert(offsetof(ChannelStreamEntry, chnid) == 56);

// Answer 8305: the leading part this program reads; the whole answer is kAlarmStatusSize bytes.
constexpr size_t kAlarmStatusSize = 70344;
struct AlarmStatusHead {
    uint64_t videoloss;
    uint64_t motion;
    uint32_t alarm_out;  // bit i = recorder output i
    uint32_t alarm_in;   // bit i = recorder input i
    uint64_t entrance;
    uint64_t exiting;
    uint64_t advanced_motion;
    uint64_t tamper;
    uint64_t line_crossing;
    uint64_t loitering;
    uint64_t human;
    uint64_t object_left_removed;
    uint8_t reserved[8];
    int32_t io[kStatusChannels][2]; // {in, out} per channel
    uint64_t cam_in_state[4];
    uint64_t cam_out_state[2];
    uint64_t cam_in_type[4];
    uint64_t cam_out_type[2];
} __attribute__((packed));
static_assert(offsetof(AlarmStatusHead, alarm_out) == 16);
static_assert(offsetof(AlarmStatusHead, alarm_in) == 20);
static_assert(offsetof(AlarmStatusHead, entrance) == 24);
static_assert(offsetof(AlarmStatusHead, object_left_removed) == 80);
static_assert(offsetof(AlarmStatusHead, io) == 96);
static_assert(offsetof(AlarmStatusHead, cam_in_state) == 608);
static_assert(offsetof(AlarmStatusHead, cam_out_state) == 640);
static_assert(offsetof(AlarmStatusHead, cam_in_type) == 656);
static_assert(offsetof(AlarmStatusHead, cam_out_type) == 688);
static_assert(sizeof(AlarmStatusHead) == 704);

// Answer 8263: entry c for channel c.
struct ChannelSupportEntry {
    int32_t reserved0;
    int32_t support;
    int32_t type;
    uint8_t reserved1[32];
} __attribute__((packed));
static_assert(sizeof(ChannelSupportEntry) == 44);
constexpr size_t kChannelSupportSize = sizeof(ChannelSupportEntry) * kStatusChannels;

// Answer 6719: one per logged-in user.
struct OnlineUserEntry {
    char userName[64];
    int32_t userLevel;
    char ipaddr[64];
    char loginTime[20];
} __attribute__((packed));
static_assert(sizeof(OnlineUserEntry) == 152);
static_assert(offsetof(OnlineUserEntry, ipaddr) == 68);
static_assert(offsetof(OnlineUserEntry, loginTime) == 132);
