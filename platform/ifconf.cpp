// Interface settings read with the kernel's interface queries and /proc/net/route.
#include "platform/ifconf.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace {

void ipv4_text(const struct sockaddr &sa, char *buf, size_t size)
{
    struct sockaddr_in in;
    memcpy(&in, &sa, sizeof in);
    if (in.sin_family != AF_INET || !inet_ntop(AF_INET, &in.sin_addr, buf, static_cast<socklen_t>(size)))
        buf[0] = '\0';
}

bool query(int fd, unsigned long req, struct ifreq *ifr, const char *name)
{
    if (ioctl(fd, req, ifr) == 0)
        return true;
    fprintf(stderr, "[%s] ioctl: %s\n", name, strerror(errno));
    return false;
}

} // namespace

int if_route_gateway(const char *route_text, const char *ifname, char *buf, size_t size)
{
    if (!route_text || !ifname || !buf || size == 0)
        return -1;
    buf[0] = '\0';
    const char *line = strchr(route_text, '\n'); // the header line
    while (line && *line) {
        ++line;
        char iface[32];
        unsigned long dest = 1, gw = 0;
        if (sscanf(line, "%31s %lx %lx", iface, &dest, &gw) == 3 && dest == 0 && strcmp(iface, ifname) == 0) {
            struct in_addr a;
            a.s_addr = static_cast<in_addr_t>(gw); // the kernel prints it in network order
            return inet_ntop(AF_INET, &a, buf, static_cast<socklen_t>(size)) ? 0 : -1;
        }
        line = strchr(line, '\n');
    }
    return -1;
}

int if_get_netconf(const char *ifname, IfNetConf *conf)
{
    if (!ifname || !conf)
        return -1;
    memset(conf, 0, sizeof *conf);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct ifreq ifr;
    auto reset = [&] {
        memset(&ifr, 0, sizeof ifr);
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
    };
    reset();
    if (query(fd, SIOCGIFMTU, &ifr, "SIOCGIFMTU"))
        conf->mtu = ifr.ifr_mtu;
    reset();
    if (query(fd, SIOCGIFFLAGS, &ifr, "SIOCGIFFLAGS"))
        conf->up = (ifr.ifr_flags & IFF_UP) ? 1 : 0;
    reset();
    if (query(fd, SIOCGIFADDR, &ifr, "SIOCGIFADDR"))
        ipv4_text(ifr.ifr_addr, conf->ipaddr, sizeof conf->ipaddr);
    reset();
    if (query(fd, SIOCGIFHWADDR, &ifr, "SIOCGIFHWADDR")) {
        const unsigned char *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
        snprintf(conf->hwaddr, sizeof conf->hwaddr, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                 m[5]);
    }
    reset();
    if (query(fd, SIOCGIFNETMASK, &ifr, "SIOCGIFNETMASK"))
        ipv4_text(ifr.ifr_netmask, conf->netmask, sizeof conf->netmask);
    reset();
    if (query(fd, SIOCGIFBRDADDR, &ifr, "SIOCGIFBRDADDR"))
        ipv4_text(ifr.ifr_broadaddr, conf->broadcast, sizeof conf->broadcast);
    close(fd);

    FILE *f = fopen("/proc/net/route", "re");
    if (f) {
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20))
            text.append(chunk, n);
        fclose(f);
        if_route_gateway(text.c_str(), ifname, conf->gateway, sizeof conf->gateway);
    }
    return 0;
}
