// Network interfaces and service ports through the CGI: the mode-dependent key mapping of the
// network record in both directions, the notices and log entries of a change, the stored MAC
// text, the port record with its push settings and the port-conflict rules.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/netprobe.h"
#include "tests/test_network.h"

namespace {

// These tests seed a complete network or port record, send a request and compare both the JSON
// view and the stored bytes at fixed offsets. The sample records give each interface its own
// addresses and MTU, so a value that lands in the wrong block is noticed at once. Port conflicts
// are tried with a real listening socket, and live IPv6 values with the same probe functions on
// the machine running the test. Loops that change a record seed it again for each case, so one
// case cannot hide the result of the next.
NetworkRecord sample_network(int32_t mode)
{
    NetworkRecord r;
    memset(&r, 0, sizeof r);
    r.mode = mode;
    snprintf(r.hostName, sizeof r.hostName, "%s", "recorder");
    r.primaryNet = 1;
    r.bond = {1, 0, "10.0.0.5", "255.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3", 1500};
    r.eth0 = {1, 1, "192.168.1.5", "255.255.255.0", "192.168.1.1", "192.168.1.2", "192.168.1.3", 1400};
    r.eth1 = {0, 0, "172.16.0.5", "255.255.0.0", "172.16.0.1", "172.16.0.2", "172.16.0.3", 1300};
    snprintf(r.eth0_6.addr, sizeof r.eth0_6.addr, "%s", "2001:db8::5");
    snprintf(r.eth0_6.prefix, sizeof r.eth0_6.prefix, "%s", "64");
    snprintf(r.eth0_6.gateway, sizeof r.eth0_6.gateway, "%s", "2001:db8::1");
    snprintf(r.eth1_6.addr, sizeof r.eth1_6.addr, "%s", "2001:db8:1::5");
    snprintf(r.eth1_6.prefix, sizeof r.eth1_6.prefix, "%s", "48");
    snprintf(r.bond_6.addr, sizeof r.bond_6.addr, "%s", "2001:db8:2::5");
    snprintf(r.bond_6.prefix, sizeof r.bond_6.prefix, "%s", "56");
    snprintf(r.bond_6.gateway, sizeof r.bond_6.gateway, "%s", "2001:db8:2::1");
    r.defaultRoute = 1;
    return r;
}

// The base record of the port tests. It is zeroed first because some tests compare it byte for
// byte with the stored one, which includes unused text space.
PortRecord sample_ports()
{
    PortRecord p;
    memset(&p, 0, sizeof p);
    p.enableSsh = 1;
    p.sshPort = 22;
    p.httpPort = 80;
    p.rtspPort = 554;
    p.servicePort = 6036;
    snprintf(p.hostName, sizeof p.hostName, "%s", "mail.host");
    p.enableHostName = 1;
    p.httpsPort = 443;
    return p;
}

// A TCP socket listening on a free port of the loopback interface, for the life of the object.
struct Listener {
    // The value -1 marks a socket that was never opened, so the destructor does not close a
    // descriptor it does not own.
    int fd = -1;
    // Stays 0 when a step of the setup fails; the user has to check for that before using the
    // port.
    int port = 0;
    // The address leaves its port at 0, so the system picks a free one on bind, and getsockname
    // then tells which. Listening matters, because the port has to look in use to the code being
    // tested.
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname reads this length as the space available, so it must be set before the call.
        socklen_t len = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Builds a body that has the required keys, with extra placed last and starting with its own
// comma. As json-c keeps the last value of a repeated key, an enableMsg in extra replaces the 1
// written here.
std::string ports_body(int ssh, int http, int https, const std::string &extra = "")
{
    return "{\"enableSsh\":1,\"sshPort\":" + std::to_string(ssh) + ",\"httpPort\":" + std::to_string(http) +
           ",\"rtspPort\":554,\"servicePort\":6036,\"httpsPort\":" + std::to_string(https) + ",\"enableMsg\":1" +
           extra + "}";
}

} // namespace

TEST_F(NetworkTest, get_network_shows_the_view_of_the_selected_mode_in_order)
{
    // The stored mode is 1, so a query of 0 or 2 shows another mode's view without a change to the
    // record.
    seed(sample_network(1), write_network);
    const std::string bond_keys = "mode,hostName,primaryNet,enableNetwork1,networkType,ipAddr,netmask,gateway,"
                                  "macAddr,DNS1,DNS2,mtu,ip6networkType,ip6Addr,ip6netmask,ip6gateway,defaultRoute";
    const std::string separate_keys =
        "mode,hostName,enableNetwork1,networkType,ipAddr,netmask,gateway,ip6networkType,ip6Addr,ip6netmask,"
        "ip6gateway,macAddr,DNS1,DNS2,mtu,enableNetwork2,networkType2,ipAddr2,netmask2,gateway2,ip6networkType2,"
        "ip6Addr2,ip6netmask2,ip6gateway2,macAddr2,DNS12,DNS22,mtu2,defaultRoute";
    struct {
        std::string query;
        std::string keys;
        const char *ip;
        int64_t mtu;
        const char *ip6;
    } cases[] = {
        {"7", bond_keys, "10.0.0.5", 1500, "2001:db8:2::5"}, // outside 0..2: the stored mode
        {"", bond_keys, "10.0.0.5", 1500, "2001:db8:2::5"},
        {"2", bond_keys, "10.0.0.5", 1500, "2001:db8:2::5"},
        {"0", separate_keys, "192.168.1.5", 1400, "2001:db8::5"},
    };
    for (auto &c : cases) {
        CgiResponse res = get("/7040", c.query);
        EXPECT_TRUE(res.has_header("Content-type: application/json")) << res.raw;
        NetJson j(res.body);
        EXPECT_EQ(j.keys(), split_keys(c.keys)) << "query " << c.query;
        EXPECT_EQ(j.str("ipAddr"), c.ip);
        EXPECT_EQ(j.num("mtu"), c.mtu);
        EXPECT_EQ(j.str("ip6Addr"), c.ip6);
        EXPECT_EQ(j.str("hostName"), "recorder");
        EXPECT_EQ(j.num("defaultRoute"), 1);
        // Six pairs of digits and five colons make 17 characters; the value itself depends on the
        // machine.
        EXPECT_EQ(j.str("macAddr").size(), 17u);
    }
    NetJson sep(get("/7040", "0").body);
    EXPECT_EQ(sep.num("mode"), 0);
    EXPECT_EQ(sep.str("ipAddr2"), "172.16.0.5");
    EXPECT_EQ(sep.str("DNS22"), "172.16.0.3");
    EXPECT_EQ(sep.num("mtu2"), 1300);
    EXPECT_EQ(sep.str("ip6netmask2"), "48");
    // The sample sets no IPv6 gateway for eth1, and an empty stored text is still shown as a key
    // with an empty value.
    EXPECT_EQ(sep.str("ip6gateway2"), "");
    EXPECT_NE(sep.str("macAddr2"), sep.str("macAddr"));
}

TEST_F(NetworkTest, get_network_asks_live_ipv6_data_and_leaves_out_what_is_missing)
{
    // Mode 0 is needed here because only the separate view shows eth0 and eth1 side by side.
    NetworkRecord r = sample_network(0);
    r.eth0_6type = 1;       // type 1 with an empty stored prefix: asked live (link-local)
    r.eth0_6.prefix[0] = '\0';
    r.eth1_6type = 3;       // any other type: asked live (global)
    seed(r, write_network);
    NetJson j(get("/7040", "0").body);
    // The kind matches the stored type: eth0 with type 1 is asked for its link-local address, eth1
    // with type 3 for its global one.
    struct {
        int kind;
        const char *ifname, *addr_key, *prefix_key, *gw_key;
    } cases[] = {{1, "eth0", "ip6Addr", "ip6netmask", "ip6gateway"},
                 {0, "eth1", "ip6Addr2", "ip6netmask2", "ip6gateway2"}};
    for (auto &c : cases) {
        // What the machine running the test has, asked the same way.
        char addr[64] = "", prefix[16] = "", gw[64] = "";
        // The expected result is worked out at run time, so the test holds on machines with and
        // without IPv6 or these interface names.
        if (net_get_ipv6_ifaddr(c.kind, c.ifname, addr, prefix) == 0) {
            EXPECT_EQ(j.str(c.addr_key), addr);
            EXPECT_EQ(j.str(c.prefix_key), prefix);
        } else {
            // A null result means the key is absent, which differs from a key with an empty text.
            EXPECT_EQ(j.at(c.addr_key), nullptr) << c.addr_key;
            EXPECT_EQ(j.at(c.prefix_key), nullptr) << c.prefix_key;
        }
        // The gateway is looked up in two ways, and the second is tried only if the first finds
        // nothing.
        if (net_get_ipv6_gateway2(0, c.ifname, gw) == 0 || net_get_ipv6_gateway2(1, c.ifname, gw) == 0)
            EXPECT_EQ(j.str(c.gw_key), gw);
        else
            EXPECT_EQ(j.at(c.gw_key), nullptr) << c.gw_key;
    }
    EXPECT_EQ(j.num("ip6networkType"), 1);
    EXPECT_EQ(j.num("ip6networkType2"), 3);
    // An interface that does not exist has nothing live.
    char addr[64], prefix[16], gw[64];
    EXPECT_EQ(net_get_ipv6_ifaddr(0, "nosuchif9", addr, prefix), -1);
    EXPECT_EQ(net_get_ipv6_gateway2(1, "nosuchif9", gw), -1);
}

TEST_F(NetworkTest, get_network_with_an_unknown_stored_mode_gives_only_the_route)
{
    // Mode 5 is written straight to the store, so the read side meets a value that has no view of
    // its own.
    seed(sample_network(5), write_network);
    EXPECT_EQ(NetJson(get("/7040").body).keys(), std::vector<std::string>{"defaultRoute"});
    // The sample stores a route of 1, yet this answer gives 0: the stored route is not shown for
    // an unknown mode.
    EXPECT_EQ(NetJson(get("/7040").body).num("defaultRoute"), 0);
    // This path returns the stored mode as it is, without a range check.
    EXPECT_EQ(get("/7042").body, "5");
}

TEST_F(NetworkTest, set_network_maps_keys_to_the_fields_of_each_mode)
{
    // One expected value at a byte offset. A set text is compared as a string; a null text means
    // that value is compared as a 32-bit integer.
    struct Field {
        size_t off;
        int32_t value; // int fields
        const char *text; // or a text field
    };
    // The three interface blocks lie 92 bytes apart, with the address at 148, 240 and 332 and the
    // MTU 80 bytes after it, at 228, 320 and 412. Some rows expect the seeded value although the
    // body sends another: in mode 1 the primary interface at 136 and the route at 896 both stay 1.
    struct {
        const char *body;
        std::vector<Field> want;
    } cases[] = {
        // Bonded: the plain keys land in the bond blocks; eth0 keeps its values.
        {"{\"mode\":1,\"ipAddr\":\"10.1.1.1\",\"mtu\":9000,\"DNS2\":\"1.1.1.1\",\"ip6networkType\":0,"
         "\"ip6Addr\":\"fd00::1\",\"ip6gateway\":\"fd00::fe\",\"primaryNet\":0,\"defaultRoute\":0}",
         {{0, 1, nullptr}, {148, 0, "10.1.1.1"}, {228, 9000, nullptr}, {212, 0, "1.1.1.1"}, {748, 0, "fd00::1"},
          {828, 0, "fd00::fe"}, {240, 0, "192.168.1.5"}, {320, 1400, nullptr}, {136, 1, nullptr},
          {896, 1, nullptr}}},
        // Mode 2 takes the primary interface; a bonded IPv6 type 2 keeps the stored gateway.
        {"{\"mode\":2,\"primaryNet\":0,\"ip6networkType\":2,\"ip6gateway\":\"fd00::fe\"}",
         {{0, 2, nullptr}, {136, 0, nullptr}, {892, 2, nullptr}, {828, 0, "2001:db8:2::1"}}},
        // Separate: plain keys to eth0, suffixed keys to eth1, the route is taken.
        {"{\"mode\":0,\"ipAddr\":\"192.168.9.9\",\"ipAddr2\":\"172.16.9.9\",\"mtu2\":1280,\"DNS12\":\"9.9.9.9\","
         "\"enableNetwork2\":1,\"ip6networkType2\":1,\"ip6Addr2\":\"fd01::2\",\"ip6gateway2\":\"fd01::1\","
         "\"ip6networkType\":2,\"ip6gateway\":\"fd00::9\",\"defaultRoute\":0,\"primaryNet\":0}",
         {{240, 0, "192.168.9.9"}, {332, 0, "172.16.9.9"}, {412, 1280, nullptr}, {380, 0, "9.9.9.9"},
          {324, 1, nullptr}, {744, 1, nullptr}, {596, 0, "fd01::2"}, {676, 0, "fd01::1"}, {740, 2, nullptr},
          {532, 0, "2001:db8::1"}, {896, 0, nullptr}, {136, 1, nullptr}, {148, 0, "10.0.0.5"}}},
    };
    for (auto &c : cases) {
        // Each case starts from the same mode 1 record, so a kept value can be told from one left
        // by the case before.
        seed(sample_network(1), write_network);
        EXPECT_EQ(post_json("/7041", c.body).body, "OK") << c.body;
        std::vector<uint8_t> b = stored<NetworkRecord>(read_network);
        // The offsets in the table hold only for this record size, so a changed layout stops the
        // test here.
        ASSERT_EQ(b.size(), 900u);
        for (const Field &f : c.want) {
            if (f.text)
                EXPECT_EQ(cstr_at(b, f.off, 64), f.text) << c.body << " offset " << f.off;
            else
                EXPECT_EQ(le32(b, f.off), f.value) << c.body << " offset " << f.off;
        }
    }
}

TEST_F(NetworkTest, set_network_with_only_a_mode_keeps_the_record_and_still_notifies)
{
    NetworkRecord r = sample_network(1);
    seed(r, write_network);
    // No address is sent, so the stored record may differ from the sample in its mode alone;
    // slaveClear is not stored but passed on in message 3023.
    EXPECT_EQ(post_json("/7041", "{\"mode\":0,\"slaveClear\":3}").body, "OK");
    r.mode = 0;
    EXPECT_EQ(stored<NetworkRecord>(read_network), bytes_of(r));
    ASSERT_EQ(daemon->messages(3023).size(), 1u);
    EXPECT_EQ(daemon->messages(3023)[0].payload, status_bytes(3));
    EXPECT_EQ(sections(), std::vector<std::string>{"network"});
    EXPECT_EQ(log_entries(), (std::vector<std::vector<int64_t>>{{4, 204, 914}}));

    daemon->clear();
    // Conflict adds a second log entry with main type 32 after the usual one. As slaveClear is
    // absent, 3023 now carries 0.
    EXPECT_EQ(post_json("/7041", "{\"Conflict\":1}").body, "OK");
    EXPECT_EQ(daemon->messages(3023).at(0).payload, status_bytes(0));
    EXPECT_EQ(log_entries(), (std::vector<std::vector<int64_t>>{{4, 204, 914}, {32, 406, 914}}));

    daemon->clear();
    // The cut-off body must give no output at all, not even headers, and cause no message of any
    // kind, log entries included.
    EXPECT_EQ(post_json("/7041", "{\"mode\":").raw, "");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(NetworkTest, restart_network_and_stored_mac)
{
    EXPECT_EQ(get("/7043").body, "OK");
    // This notice is waited for, since it may arrive after the OK has been returned.
    ASSERT_TRUE(daemon->wait_for(1712));
    // The 32-byte payload of zeros is a section name left empty.
    EXPECT_EQ(daemon->messages(1712).at(0).payload, std::vector<uint8_t>(32, 0));

    // A colon goes between pairs of characters, and letters keep their case. The last row is cut
    // inside a pair: ten pairs with ten colons make 30 characters, and one more digit fills the
    // limit of 31.
    struct {
        const char *stored;
        const char *shown;
    } macs[] = {
        {"001122334455", "00:11:22:33:44:55"},
        {"1A2B3C4D5E6F", "1A:2B:3C:4D:5E:6F"},
        {"", ""},
        {"0123456789ABCDEF0123456789ABCDEF", "01:23:45:67:89:AB:CD:EF:01:23:4"}, // 31 at most
    };
    for (auto &m : macs) {
        set_param("mac_addr", m.stored);
        NetJson j(get("/7044").body);
        EXPECT_EQ(j.str("mac0"), m.shown) << m.stored;
    }
}

TEST_F(NetworkTest, get_ports_in_order_with_push_settings)
{
    seed(sample_ports(), write_port);
    // The camera limit sets the length of the push array: three channels with a single event for
    // channel 1 give 0, 5, 0.
    set_param("max_cameras", "3");
    set_param("enable_push_msg", "7");
    set_param("ch_access", "1");
    in_store([] {
        PushMsgEvent ev = {1, 5};
        write_push_msg_event(SQLITE_FILE_NAME, &ev, 1);
        return std::vector<uint8_t>{};
    });
    CgiResponse res = get("/7050");
    NetJson j(res.body);
    EXPECT_EQ(j.keys(), split_keys("enableSsh,sshPort,httpPort,httpsPort,rtspPort,servicePort,enable_access,"
                                   "PushTypeArr,PushNvrAlarmInType,enableMsg,push_stream,pushNvrPos"));
    EXPECT_EQ(j.num("httpsPort"), 443);
    EXPECT_EQ(j.num("servicePort"), 6036);
    EXPECT_EQ(j.num("enable_access"), 1);
    EXPECT_STREQ(json_object_to_json_string_ext(j.at("PushTypeArr"), JSON_C_TO_STRING_PLAIN), "[0,5,0]");
    // No alarm input type was stored, so the default of 65535 is shown.
    EXPECT_EQ(j.num("PushNvrAlarmInType"), 65535);
    EXPECT_EQ(j.num("enableMsg"), 0); // outside 0..1

    // A limit of 1000 is cut to 64, the highest number of channels the answer lists.
    set_param("max_cameras", "1000");
    NetJson many(get("/7050").body);
    EXPECT_EQ(json_object_array_length(many.at("PushTypeArr")), 64u);
    EXPECT_EQ(get("/7092").body, "{ \"access\": 1 }");
    set_param("max_poe_num", "8");
    EXPECT_EQ(NetJson(get("/7093").body).num("max_poe_num"), 8);
}

TEST_F(NetworkTest, set_ports_stores_the_record_push_settings_and_notifies)
{
    seed(sample_ports(), write_port);
    // All three ports differ from the sample, and the push settings are sent along to show that
    // one request fills both the port record and the separate parameters.
    std::string body = ports_body(2222, 8080, 8443,
                                  ",\"enableAccess\":1,\"channel_num\":2,\"pushTypeArr\":[3,4],\"pushType\":9,"
                                  "\"PushTypeNvrAlarmIn\":7,\"pushNvrPos\":\"lobby\",\"pushVideoStream\":1,"
                                  "\"needReboot\":1");
    EXPECT_EQ(post_json("/7051", body).body, "OK");
    std::vector<uint8_t> b = stored<PortRecord>(read_port);
    // The HTTPS port lies at 280, behind the 256-byte host name at 20 and its switch at 276, and
    // not next to the other ports.
    struct {
        size_t off;
        int32_t value;
    } want[] = {{0, 1}, {4, 2222}, {8, 8080}, {12, 554}, {16, 6036}, {276, 1}, {280, 8443}};
    for (auto &w : want)
        EXPECT_EQ(le32(b, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(b, 20, 256), "mail.host"); // host-name fields pass through
    EXPECT_EQ(param("enable_push_msg"), "1");
    EXPECT_EQ(param("push_type"), "9");
    EXPECT_EQ(param("pushmsg_alarmin_type"), "7");
    EXPECT_EQ(param("video_push_stream"), "1");
    NetJson j(get("/7050").body);
    EXPECT_EQ(j.str("pushNvrPos"), "lobby");
    // Only the start is compared, because the length of the array depends on the camera limit,
    // which this test does not set.
    EXPECT_EQ(std::string(json_object_to_json_string_ext(j.at("PushTypeArr"), JSON_C_TO_STRING_PLAIN)).substr(0, 7),
              "[3,4,0,");

    ASSERT_EQ(daemon->messages(3618).size(), 1u);
    EXPECT_EQ(daemon->messages(3618)[0].payload, status_bytes(1));
    // The push switch travels as text in a fixed field of ten bytes, unlike the four-byte integer
    // of 3618.
    ASSERT_EQ(daemon->messages(3617).size(), 1u);
    std::vector<uint8_t> msg = daemon->messages(3617)[0].payload;
    EXPECT_EQ(msg.size(), 10u);
    EXPECT_EQ(cstr_at(msg, 0, 10), "1");
    EXPECT_EQ(sections(), std::vector<std::string>{"more"});
    // The body sets needReboot, and one 1703 is expected along with a second log entry after that
    // of the port change.
    EXPECT_EQ(daemon->messages(1703).size(), 1u);
    EXPECT_EQ(log_entries(), (std::vector<std::vector<int64_t>>{{4, 204, 918}, {4, 200, 900}}));
}

TEST_F(NetworkTest, set_ports_refuses_reserved_and_taken_ports)
{
    // The socket must stay open for the whole loop, or the busy port would be free again when the
    // last two cases run.
    Listener busy;
    ASSERT_GT(busy.port, 0);
    // With 8 PoE ports the numbers 23001 to 23008 are reserved: the cases refuse both ends and
    // accept 23009.
    set_param("max_poe_num", "8");
    PortRecord base = sample_ports();
    // The stored HTTP port already lies in the reserved range, so the first case can show that an
    // unchanged port passes.
    base.httpPort = 23005;
    struct {
        int ssh, http, https;
        const char *answer;
    } cases[] = {
        {22, 23005, 443, "OK"},             // unchanged reserved port stays
        {22, 23004, 443, "POE_Port_Error"}, // newly reserved
        {22, 23009, 443, "OK"},             // past the 8 reserved ports
        {23001, 23005, 443, "POE_Port_Error"},
        {22, 23005, 23008, "POE_Port_Error"},
        {22, busy.port, 443, "POE_Port_Error"}, // in use on the device
        {busy.port, 23005, 443, "POE_Port_Error"},
    };
    // Seeding restores the ports that an accepted case changed, and clearing makes the message
    // counts below belong to one case.
    for (auto &c : cases) {
        seed(base, write_port);
        daemon->clear();
        // The later enableMsg of 7 replaces the 1 from ports_body and is outside the allowed
        // range.
        std::string body = ports_body(c.ssh, c.http, c.https, ",\"enableAccess\":1,\"channel_num\":1,"
                                                              "\"pushTypeArr\":[6],\"enableMsg\":7");
        EXPECT_EQ(post_json("/7051", body).body, c.answer) << c.ssh << " " << c.http << " " << c.https;
        std::vector<uint8_t> b = stored<PortRecord>(read_port);
        if (std::string(c.answer) == "OK") {
            EXPECT_EQ(le32(b, 8), c.http);
            EXPECT_EQ(param("enable_push_msg"), "0"); // 7 is outside 0..1
            EXPECT_EQ(sections(), std::vector<std::string>{"more"});
        } else {
            EXPECT_EQ(b, bytes_of(base)) << "the port record stays";
            EXPECT_TRUE(daemon->messages(1702).empty());
            EXPECT_TRUE(daemon->messages(3617).empty());
            EXPECT_TRUE(log_entries().empty());
            // Push types and the access switch went out before the check.
            EXPECT_EQ(daemon->messages(3618).size(), 1u);
        }
    }
    set_param("max_poe_num", "5"); // not a PoE size: nothing reserved
    seed(base, write_port);
    // The same HTTP port would be refused with a PoE count of 8, so the OK comes from the count of
    // 5.
    EXPECT_EQ(post_json("/7051", ports_body(22, 23001, 443)).body, "OK");
}

TEST_F(NetworkTest, set_ports_validation_and_bounded_push_arrays)
{
    seed(sample_ports(), write_port);
    // In turn: a missing switch, a switch above 1, a negative port, a missing enableMsg and text
    // that is not JSON.
    const char *bad[] = {
        "{\"sshPort\":22,\"httpPort\":80,\"rtspPort\":554,\"servicePort\":1,\"enableMsg\":0}", // no enableSsh
        "{\"enableSsh\":2,\"sshPort\":22,\"httpPort\":80,\"rtspPort\":554,\"servicePort\":1,\"enableMsg\":0}",
        "{\"enableSsh\":1,\"sshPort\":-1,\"httpPort\":80,\"rtspPort\":554,\"servicePort\":1,\"enableMsg\":0}",
        "{\"enableSsh\":1,\"sshPort\":22,\"httpPort\":80,\"rtspPort\":554,\"servicePort\":1}",
        "not json",
    };
    for (const char *b : bad) {
        CgiResponse res = post_json("/7051", b);
        EXPECT_EQ(res.raw, "") << b;
    }
    // The list was not cleared inside the loop, so this one check covers the five refused bodies
    // together.
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_EQ(stored<PortRecord>(read_port), bytes_of(sample_ports()));

    // A count past 64 and holes in the array: 64 entries at most, non-integers skipped.
    std::string arr = "[\"x\",2";
    // Element i holds i % 7, so the array has 100 elements in total, 36 more than can be stored.
    for (int i = 2; i < 100; ++i)
        arr += "," + std::to_string(i % 7);
    arr += "]";
    EXPECT_EQ(post_json("/7051", ports_body(22, 80, 443, ",\"channel_num\":100000,\"pushTypeArr\":" + arr)).body, "OK");
    // Counts the stored events straight from the store, because the answer of the port request
    // fills channels without an event with 0 and would hide a gap.
    std::vector<uint8_t> n = in_store([] {
        int32_t count = zudb_record_each(SQLITE_FILE_NAME, zudb_kind_push_msg_event, -1,
                                         [](int64_t, int64_t, const void *) { return true; });
        return bytes_of(count);
    });
    EXPECT_EQ(le32(n, 0), 63); // element 0 was not an integer
    // The limit is raised to 64 so that the answer reaches the last channel that can be stored.
    set_param("max_cameras", "64");
    NetJson j(get("/7050").body);
    // Channel 1 still gets its own value 2, so a skipped element leaves a gap and does not shift
    // the later ones forward; channel 63 gets 63 % 7, which is 0.
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(j.at("PushTypeArr"), 1)), 2);
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(j.at("PushTypeArr"), 63)), 0);
}
