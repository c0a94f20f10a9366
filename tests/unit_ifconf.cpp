// The interface probe of the packet capture: the route table reader and the loopback interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ifconf.h"

TEST(IfConf, default_gateway_from_the_route_table)
{
    // The address columns are hex with the lowest byte first: 0101A8C0 read backwards is
    // C0.A8.01.01, or 192.168.1.1. The upper eth0 row has a non-zero destination, so it is no
    // default route and must be passed over; of the two default rows below it, the first one wins.
    const char *table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                        "eth1\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n"
                        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"
                        "eth0\t00000000\t0105A8C0\t0003\t0\t0\t0\t00000000\n"
                        "eth0\t00000000\t0205A8C0\t0003\t0\t0\t0\t00000000\n";
    struct {
        const char *ifname;
        int rc;
        const char *gateway;
    } cases[] = {{"eth0", 0, "192.168.5.1"}, {"eth1", 0, "192.168.1.1"}, {"eth2", -1, ""}, {"eth", -1, ""}};
    // "eth" is a mere prefix of the names in the table and must not match. The "junk" preset shows
    // that a miss empties the buffer.
    for (auto &c : cases) {
        char gw[24] = "junk";
        EXPECT_EQ(if_route_gateway(table, c.ifname, gw, sizeof gw), c.rc) << c.ifname;
        EXPECT_STREQ(gw, c.gateway) << c.ifname;
    }
    char gw[24];
    // A table without a single row and a null table fail alike.
    EXPECT_EQ(if_route_gateway("header only", "eth0", gw, sizeof gw), -1);
    EXPECT_EQ(if_route_gateway(nullptr, "eth0", gw, sizeof gw), -1);
}

TEST(IfConf, loopback_and_missing_interfaces)
{
    IfNetConf c;
    ASSERT_EQ(if_get_netconf("lo", &c), 0);
    EXPECT_STREQ(c.ipaddr, "127.0.0.1");
    EXPECT_STREQ(c.netmask, "255.0.0.0");
    EXPECT_EQ(c.up, 1);
    EXPECT_GT(c.mtu, 0);
    EXPECT_STREQ(c.hwaddr, "00:00:00:00:00:00");

    // Every query fails: the fields stay empty, the probe still answers 0.
    memset(&c, 'x', sizeof c);
    EXPECT_EQ(if_get_netconf("nosuch9", &c), 0);
    EXPECT_STREQ(c.ipaddr, "");
    EXPECT_STREQ(c.hwaddr, "");
    EXPECT_EQ(c.mtu, 0);
    EXPECT_EQ(if_get_netconf(nullptr, &c), -1);
    EXPECT_EQ(if_get_netconf("lo", nullptr), -1);
}
