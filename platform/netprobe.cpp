// Network probes over getifaddrs and the kernel's /proc/net tables.
#include "platform/netprobe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/zudb.h"

namespace {

int prefix_len(const struct sockaddr_in6 *mask)
{
    int bits = 0;
    for (unsigned char b : mask->sin6_addr.s6_addr)
        for (int i = 7; i >= 0 && (b >> i) & 1; --i)
            ++bits;
    return bits;
}

// 32 hex digits of /proc/net/ipv6_route into an address; false for anything else.
bool parse_hex_addr(const char *hex, struct in6_addr *out)
{
    if (strlen(hex) != 32)
        return false;
    for (int i = 0; i < 16; ++i) {
        char byte[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        char *end = nullptr;
        unsigned long v = strtoul(byte, &end, 16);
        if (*end != '\0')
            return false;
        out->s6_addr[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// Whether a /proc/net/{tcp,udp}[6] table lists the local port; -1 when it cannot be read.
int table_has_port(const char *file, int port)
{
    FILE *fp = fopen(file, "r");
    if (!fp)
        return -1;
    char line[512];
    int found = 0;
    if (!fgets(line, sizeof line, fp)) { // header
        fclose(fp);
        return 0;
    }
    while (!found && fgets(line, sizeof line, fp)) {
        // "  0: 0100007F:1F90 00000000:0000 0A ..."
        char local[64];
        if (sscanf(line, "%*s %63s", local) != 1)
            continue;
        const char *colon = strrchr(local, ':');
        if (!colon)
            continue;
        char *end = nullptr;
        long p = strtol(colon + 1, &end, 16);
        if (*end == '\0' && p == port)
            found = 1;
    }
    fclose(fp);
    return found;
}

bool bind_refused(int family, int type, int port)
{
    int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int rc;
    if (family == AF_INET) {
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        rc = bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
    } else {
        struct sockaddr_in6 a;
        memset(&a, 0, sizeof a);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        rc = bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
    }
    bool refused = rc != 0 && errno == EADDRINUSE;
    close(fd);
    return refused;
}

} // namespace

int net_get_ifaddr(const char *ifname, char *buf, int size)
{
    if (!buf || size <= 0)
        return -1;
    buf[0] = '\0';
    if (!ifname)
        return -1;
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int rc = -1;
    for (struct ifaddrs *i = list; i && rc != 0; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || strcmp(i->ifa_name, ifname) != 0)
            continue;
        const auto *a = reinterpret_cast<const struct sockaddr_in *>(i->ifa_addr);
        if (inet_ntop(AF_INET, &a->sin_addr, buf, static_cast<socklen_t>(size)))
            rc = 0;
        else
            buf[0] = '\0';
    }
    freeifaddrs(list);
    return rc;
}

int net_get_ipv6_ifaddr(int kind, const char *ifname, char *addr, char *prefix)
{
    if (!ifname || !addr || !prefix)
        return -1;
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int rc = -1;
    for (struct ifaddrs *i = list; i && rc != 0; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6 || strcmp(i->ifa_name, ifname) != 0)
            continue;
        const auto *a = reinterpret_cast<const struct sockaddr_in6 *>(i->ifa_addr);
        bool link_local = IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr);
        if (link_local != (kind == 1))
            continue;
        char text[INET6_ADDRSTRLEN];
        if (!inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text))
            continue;
        snprintf(addr, 64, "%s", text);
        int bits = i->ifa_netmask ? prefix_len(reinterpret_cast<const struct sockaddr_in6 *>(i->ifa_netmask)) : 128;
        snprintf(prefix, 16, "%d", bits);
        rc = 0;
    }
    freeifaddrs(list);
    return rc;
}

int net_get_ipv6_gateway2(int kind, const char *ifname, char *gw)
{
    if (!ifname || !gw)
        return -1;
    FILE *fp = fopen("/proc/net/ipv6_route", "r");
    if (!fp)
        return -1;
    char line[512];
    int rc = -1;
    while (rc != 0 && fgets(line, sizeof line, fp)) {
        char dest[40], dlen[8], src[40], slen[8], hop[40], metric[16], ref[16], use[16], flags[16], dev[32];
        if (sscanf(line, "%39s %7s %39s %7s %39s %15s %15s %15s %15s %31s", dest, dlen, src, slen, hop, metric,
                   ref, use, flags, dev) != 10)
            continue;
        if (strcmp(dev, ifname) != 0)
            continue;
        struct in6_addr next;
        if (!parse_hex_addr(hop, &next) || IN6_IS_ADDR_UNSPECIFIED(&next))
            continue;
        if (kind == 0 && (strcmp(dest, "00000000000000000000000000000000") != 0 || strcmp(dlen, "00") != 0))
            continue;
        char text[INET6_ADDRSTRLEN];
        if (inet_ntop(AF_INET6, &next, text, sizeof text)) {
            snprintf(gw, 64, "%s", text);
            rc = 0;
        }
    }
    fclose(fp);
    return rc;
}

int net_is_haveipv6(void)
{
    FILE *fp = fopen("/proc/net/if_inet6", "r");
    if (!fp)
        return 0;
    int c = fgetc(fp);
    fclose(fp);
    return c == EOF ? 0 : 1;
}

int is_port_use(int port)
{
    if (port < 1 || port > 65535)
        return 0;
    static const char *const kTables[] = {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"};
    int readable = 0;
    for (const char *t : kTables) {
        int r = table_has_port(t, port);
        if (r > 0)
            return 1;
        if (r == 0)
            ++readable;
    }
    if (readable > 0)
        return 0;
    return bind_refused(AF_INET, SOCK_STREAM, port) || bind_refused(AF_INET6, SOCK_STREAM, port) ||
           bind_refused(AF_INET, SOCK_DGRAM, port) || bind_refused(AF_INET6, SOCK_DGRAM, port);
}

int read_mac_conf(char *buf)
{
    if (!buf)
        return -1;
    return get_param_value(SQLITE_FILE_NAME, "mac_addr", buf, 32, "");
}
