// Live network probes: interface addresses, IPv6 routes and whether a local port is taken. Read
// from the kernel (getifaddrs, /proc/net); nothing here changes the system.
#pragma once

// IPv4 address of an interface as dotted text into buf. 0, or -1 (buf "") when it has none.
int net_get_ifaddr(const char *ifname, char *buf, int size);

// IPv6 address (64-byte buffer) and prefix length as decimal text (16-byte buffer) of an
// interface: kind 0 a global address, kind 1 a link-local one. 0, or -1 when there is none.
int net_get_ipv6_ifaddr(int kind, const char *ifname, char *addr, char *prefix);

// IPv6 gateway of an interface into a 64-byte buffer from /proc/net/ipv6_route: kind 0 the
// default route's next hop, kind 1 the next hop of any route through the interface. 0 or -1.
int net_get_ipv6_gateway2(int kind, const char *ifname, char *gw);

// 1 when the kernel has IPv6 (any interface address), else 0.
int net_is_haveipv6(void);

// Non-zero when a TCP or UDP socket (IPv4 or IPv6) holds the local port. Ports outside 1..65535
// are never in use. When the kernel tables cannot be read, a trial bind decides.
int is_port_use(int port);

// The device's stored MAC address text (setting "mac_addr") into a 32-byte buffer. 0 or -1.
int read_mac_conf(char *buf);
