// The interface probe of the packet capture: a network interface's IPv4 settings as texts.
#pragma once
#include <cstddef>
#include <cstdint>

struct IfNetConf {
    char ipaddr[16];    // dotted
    char reserved0[8];
    char hwaddr[24];    // "aa:bb:cc:dd:ee:ff", lower case
    char gateway[24];   // default gateway through this interface, dotted
    char netmask[24];
    char broadcast[24];
    int32_t up;         // 1 when the interface is up
    int32_t mtu;
} __attribute__((packed));
static_assert(sizeof(IfNetConf) == 128);
static_assert(offsetof(IfNetConf, hwaddr) == 24);
static_assert(offsetof(IfNetConf, gateway) == 48);
static_assert(offsetof(IfNetConf, netmask) == 72);
static_assert(offsetof(IfNetConf, broadcast) == 96);
static_assert(offsetof(IfNetConf, up) == 120);
static_assert(offsetof(IfNetConf, mtu) == 124);

// Fills conf (zeroed first) from the kernel. Each failed query is reported on standard error with
// its name and the next one is still made; what failed stays empty. 0 when the query socket
// opened, -1 for a missing name or record or no socket.
int if_get_netconf(const char *ifname, IfNetConf *conf);

// The default gateway of an interface from a /proc/net/route text: the first line after the
// header whose destination is 0 and whose interface is ifname. 0 and dotted text, or -1.
int if_route_gateway(const char *route_text, const char *ifname, char *buf, size_t size);
