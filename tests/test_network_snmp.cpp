// SNMP, multicast, default route and the IP-conflict probes through the CGI: stored bytes, daemon
// payloads, answers with member order, secrets masked and kept, error forms of missing or short
// answers; and the simulated daemon's side of the channel access switch and the probes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "tests/test_network.h"

namespace {

// Builds an answer from raw bytes, so that a test can send a payload too short for its record, or
// none. The members not set here keep their defaults.
DaemonReply reply_of(int32_t code, std::vector<uint8_t> payload, bool silent = false)
{
    DaemonReply r;
    r.code = code;
    r.payload = std::move(payload);
    r.silent = silent;
    return r;
}

// Clearing the whole record first makes padding and unused text bytes zero, so tests can compare
// it byte by byte. read_pri_password is left empty on purpose, next to secrets that are set, so
// that both ways of showing a secret are covered.
SnmpRecord sample_snmp()
{
    SnmpRecord s;
    memset(&s, 0, sizeof s);
    s.v1_enable = 1;
    s.v2c_enable = 1;
    snprintf(s.write_community, sizeof s.write_community, "%s", "private-w");
    snprintf(s.read_community, sizeof s.read_community, "%s", "public-r");
    s.v3_enable = 1;
    snprintf(s.read_security_name, sizeof s.read_security_name, "%s", "reader");
    s.read_level_security = 2;
    snprintf(s.read_auth_password, sizeof s.read_auth_password, "%s", "ra-secret");
    snprintf(s.write_security_name, sizeof s.write_security_name, "%s", "writer");
    snprintf(s.write_pri_password, sizeof s.write_pri_password, "%s", "wp-secret");
    s.port = 161;
    return s;
}

// Takes a UDP port on the loopback address, chosen by the kernel, and returns its number, or 0 on
// failure. The port is busy only while *fd stays open, so the caller must keep the socket during
// the test and close it afterwards.
int busy_port(int *fd)
{
    *fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(*fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

} // namespace

TEST_F(NetworkTest, get_snmp_masks_secrets_and_adds_the_ports)
{
    seed(sample_snmp(), write_snmp);
    PortRecord p;
    memset(&p, 0, sizeof p);
    // These four ports belong to the port record, not to the SNMP record, and the answer lists
    // them after the SNMP port.
    p.sshPort = 22, p.httpPort = 80, p.rtspPort = 554, p.httpsPort = 443;
    seed(p, write_port);
    NetJson j(get("/7090").body);
    EXPECT_EQ(j.keys(), split_keys("v1_enable,v2c_enable,write_community,read_community,v3_enable,"
                                   "read_security_name,read_level_security,read_auth_algorithm,read_auth_password,"
                                   "read_pri_algorithm,read_pri_password,write_security_name,write_level_security,"
                                   "write_auth_algorithm,write_auth_password,write_pri_algorithm,write_pri_password,"
                                   "port,sshPort,httpPort,rtspPort,httpsPort"));
    // A secret that is set shows as the mask, but an empty one stays empty, so a client can tell
    // whether one exists. The community strings count as secrets; the security name is shown as it
    // is.
    struct {
        const char *key, *shown;
    } texts[] = {{"write_community", "********"}, {"read_community", "********"},
                 {"read_auth_password", "********"}, {"read_pri_password", ""},
                 {"write_pri_password", "********"}, {"read_security_name", "reader"}};
    for (auto &t : texts)
        EXPECT_EQ(j.str(t.key), t.shown) << t.key;
    EXPECT_EQ(j.num("port"), 161);
    EXPECT_EQ(j.num("httpsPort"), 443);
    EXPECT_EQ(j.num("read_level_security"), 2);
}

// The new record starts empty and takes only what the request carries. A missing secret is
// therefore lost, and only the mask brings the old one back.
TEST_F(NetworkTest, set_snmp_rebuilds_the_record_and_keeps_masked_secrets)
{
    seed(sample_snmp(), write_snmp);
    EXPECT_EQ(post_json("/7091", "{\"v2c_enable\":1,\"write_community\":\"********\",\"read_community\":\"newread\","
                                 "\"read_security_name\":\"r2\",\"write_pri_password\":\"********\",\"port\":161,"
                                 "\"write_auth_algorithm\":3}")
                  .body,
              "OK");
    std::vector<uint8_t> b = stored<SnmpRecord>(read_snmp);
    // The masks at 8 and 484 keep the seeded texts, while 72 takes the new one. The read password
    // at 212 was "ra-secret" and the write name at 344 was "writer"; neither was sent, so both are
    // now empty.
    struct {
        size_t off;
        const char *text;
    } texts[] = {{8, "private-w"}, {72, "newread"}, {140, "r2"}, {212, ""}, {344, ""}, {484, "wp-secret"}};
    for (auto &t : texts)
        EXPECT_EQ(cstr_at(b, t.off, 64), t.text) << "offset " << t.off;
    // The switches at 0 and 136 were 1 and the security level at 204 was 2. All three fall to 0
    // because the request leaves them out.
    struct {
        size_t off;
        int32_t value;
    } ints[] = {{0, 0}, {4, 1}, {136, 0}, {204, 0}, {412, 3}, {548, 161}};
    for (auto &i : ints)
        EXPECT_EQ(le32(b, i.off), i.value) << "offset " << i.off;
    EXPECT_EQ(sections(), std::vector<std::string>{"snmp"});
    // The body breaks off in the middle, so it cannot be parsed and nothing is answered.
    EXPECT_EQ(post_json("/7091", "{\"port\":").raw, "");
}

// The availability test must run only when the port changes. Otherwise saving any other setting
// would fail, since the port already in use counts as taken.
TEST_F(NetworkTest, set_snmp_port_test)
{
    int fd = -1;
    int port = busy_port(&fd);
    ASSERT_GT(port, 0);
    // With 4 PoE cameras the reserved range includes 23003 but no longer 23005, so the last two
    // cases lie on either side of its end.
    set_param("max_poe_num", "4");
    struct {
        int stored, wanted;
        const char *answer;
    } cases[] = {
        {port, port, "OK"},               // unchanged, though in use
        {161, port, "POE_Port_Error"},    // taken on the device
        {161, 23003, "POE_Port_Error"},   // reserved for PoE cameras
        {161, 23005, "OK"},
    };
    for (auto &c : cases) {
        SnmpRecord s = sample_snmp();
        s.port = c.stored;
        // Each pass starts from a fresh record, so an accepted port of one case does not become
        // the old port of the next.
        seed(s, write_snmp);
        daemon->clear();
        // v1_enable is sent as 0 while the sample has 1, so a refused request that had still
        // written part of its data would show up in the comparison below.
        EXPECT_EQ(post_json("/7091", "{\"v1_enable\":0,\"port\":" + std::to_string(c.wanted) + "}").body, c.answer);
        std::vector<uint8_t> b = stored<SnmpRecord>(read_snmp);
        if (std::string(c.answer) == "OK") {
            EXPECT_EQ(le32(b, 548), c.wanted);
        } else {
            EXPECT_EQ(b, bytes_of(s));
            // A refusal must also leave the daemon alone: no request 1702 goes out for settings
            // that were not stored.
            EXPECT_TRUE(daemon->messages(1702).empty());
        }
    }
    // The socket has to stay open until here, or the port would be free again during the cases.
    close(fd);
}

TEST_F(NetworkTest, multicast_updates_the_keys_present_and_reports_the_result)
{
    MulticastRecord m;
    memset(&m, 0, sizeof m);
    m.enable = 1;
    snprintf(m.ip, sizeof m.ip, "%s", "239.0.0.1");
    seed(m, write_multicast);
    EXPECT_EQ(NetJson(get("/7033").body).keys(), split_keys("enable,ip"));

    daemon->answer_status(1729, 0);
    // Only the address is sent, so enable must keep its seeded 1, unlike the SNMP settings, where
    // a missing switch becomes 0.
    EXPECT_EQ(post_json("/7034", "{\"ip\":\"239.1.2.3\"}").body, "{ \"res\": 0 }");
    ASSERT_EQ(daemon->messages(1729).size(), 1u);
    std::vector<uint8_t> p = daemon->messages(1729)[0].payload;
    // A 4-byte switch and a 65-byte address make 69 bytes, padded to 72. The daemon gets the whole
    // record, exactly as it is stored.
    ASSERT_EQ(p.size(), 72u);
    EXPECT_EQ(le32(p, 0), 1);
    EXPECT_EQ(cstr_at(p, 4, 65), "239.1.2.3");
    EXPECT_EQ(stored<MulticastRecord>(read_multicast), p);
    NetJson j(get("/7033").body);
    EXPECT_EQ(j.num("enable"), 1);
    EXPECT_EQ(j.str("ip"), "239.1.2.3");

    // The daemon's result is passed on unchanged, negative values included. The record is already
    // updated by then: enable reads back as 0 although the daemon reported -5.
    daemon->answer_status(1729, -5);
    EXPECT_EQ(post_json("/7034", "{\"enable\":0}").body, "{ \"res\": -5 }");
    EXPECT_EQ(NetJson(get("/7033").body).num("enable"), 0);

    daemon->silence(1729);
    EXPECT_EQ(post_json("/7034", "{}").body, kJsonError);
    daemon->on(1729, reply_of(6729, {1, 2})); // shorter than a result
    EXPECT_EQ(post_json("/7034", "{}").body, kJsonError);
    EXPECT_EQ(post_json("/7034", "nope").body, kJsonError);
}

TEST_F(NetworkTest, default_route_rewrites_the_record_and_reports_the_result)
{
    NetworkRecord r;
    memset(&r, 0, sizeof r);
    // The mode and the bond address are set only so that the test can see them survive.
    r.mode = 1;
    snprintf(r.bond.ip, sizeof r.bond.ip, "%s", "10.0.0.9");
    seed(r, write_network);
    daemon->answer_status(1724, 0);
    EXPECT_EQ(post_json("/7096", "{\"defaultRoute\":1}").body, "{ \"res\": 0 }");
    // The request carries the new flag alone, not the network record.
    EXPECT_EQ(daemon->messages(1724).at(0).payload, status_bytes(1));
    // Changing the one field in the local copy and comparing all bytes proves that nothing else in
    // the stored record moved.
    r.defaultRoute = 1;
    EXPECT_EQ(stored<NetworkRecord>(read_network), bytes_of(r));
    daemon->silence(1724);
    EXPECT_EQ(post_json("/7096", "{\"defaultRoute\":0}").body, kJsonError);
}

// The probes turn the daemon's status into two answers: 0 gives "0", and a nonzero status, 1 or 2
// here, gives "-1".
TEST_F(NetworkTest, ip_conflict_probes)
{
    daemon->answer_status(3005, 1);
    EXPECT_EQ(post_json("/7070", "{\"ip\":\"192.168.1.100\"}").body, "-1");
    std::vector<uint8_t> p = daemon->messages(3005).at(0).payload;
    ASSERT_EQ(p.size(), 20u);
    EXPECT_EQ(cstr_at(p, 0, 20), "192.168.1.100");
    // Without this, at(0) below would find the first probe's message again.
    daemon->clear();
    daemon->answer_status(3005, 0);
    EXPECT_EQ(post_json("/7070", "{\"ip\":\"1234567890123456789012345\"}").body, "0");
    p = daemon->messages(3005).at(0).payload;
    EXPECT_EQ(cstr_at(p, 0, 20), "1234567890123456789"); // 19 characters at most

    daemon->answer_status(3006, 2);
    EXPECT_EQ(post_json("/7071", "{\"dev\":\"eth1-with-a-long-name\",\"ip\":\"10.0.0.1\"}").body, "-1");
    p = daemon->messages(3006).at(0).payload;
    // Two 16-byte fields, the device name and then the address. The name is cut to 15 characters,
    // so it cannot run on into the address.
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(cstr_at(p, 0, 16), "eth1-with-a-lon");
    EXPECT_EQ(cstr_at(p, 16, 16), "10.0.0.1");

    struct {
        const char *path;
        DaemonReply reply;
    } failures[] = {
        {"/7070", reply_of(8005, {})},  // an answer without its record
        {"/7071", reply_of(8006, {0})},
        {"/7070", reply_of(0, {}, true)}, // no answer
    };
    for (auto &f : failures) {
        // Each path has its own request code, 3005 for /7070 and 3006 for /7071, and the prepared
        // answer must sit on the one that the path will send.
        daemon->on(f.path == std::string("/7070") ? 3005 : 3006, f.reply);
        CgiResponse res = post_json(f.path, "{\"ip\":\"10.0.0.2\"}");
        EXPECT_EQ(res.body, "CGI ERROR") << f.path;
        EXPECT_TRUE(res.has_header("Content-type: text/plain"));
    }
}

// Runs the same CGI against SimDaemon, which works out its answers itself instead of having them
// prepared. The daemon pointer is null in these tests, so they can check answers only, not
// recorded messages.
class NetworkSim : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // The simulated daemon was built on *root, so it has to go before the base class takes the
        // environment down.
        sim_.reset();
        NetworkTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

TEST_F(NetworkSim, daemon_stores_the_access_switch_and_answers_probes)
{
    std::string body = "{\"enableSsh\":0,\"sshPort\":22,\"httpPort\":80,\"rtspPort\":554,\"servicePort\":6036,"
                       "\"enableMsg\":1,\"enableAccess\":1}";
    EXPECT_EQ(post_json("/7051", body).body, "OK");
    std::string access;
    // The daemon stores the switch some time after the request has been answered, so the test asks
    // repeatedly. 300 tries with 20 ms between them allow at least 6 seconds, and the loop ends as
    // soon as the value is there.
    for (int i = 0; i < 300 && access != "{ \"access\": 1 }"; ++i) {
        access = get("/7092").body;
        usleep(20000);
    }
    EXPECT_EQ(access, "{ \"access\": 1 }");
    EXPECT_EQ(post_json("/7070", "{\"ip\":\"192.168.1.100\"}").body, "-1"); // the device's own
    EXPECT_EQ(post_json("/7070", "{\"ip\":\"192.168.77.77\"}").body, "0");  // nobody answers
    EXPECT_EQ(post_json("/7071", "{\"dev\":\"eth0\",\"ip\":\"192.168.1.101\"}").body, "-1"); // a camera
    // No answers are prepared here, so a result of 0 means that the simulated daemon handled the
    // request itself.
    EXPECT_EQ(post_json("/7034", "{\"enable\":1,\"ip\":\"239.9.9.9\"}").body, "{ \"res\": 0 }");
    EXPECT_EQ(post_json("/7096", "{\"defaultRoute\":1}").body, "{ \"res\": 0 }");
}

TEST_F(NetworkSim, daemon_answers_time_mail_p2p_and_certificates)
{
    EXPECT_EQ(post_json("/7001", "{\"ntpEnable\":0,\"dstEnable\":0,\"timeZone\":\"GMT\",\"timeZoneName\":\"UTC\","
                                 "\"syncEnable\":0,\"syncInterval\":0,\"syncPc\":0,\"manualTime\":\"2024-01-02 03:04:05\"}")
                  .body,
              "OK");
    EXPECT_EQ(get("/7032").body, "OK");
    EXPECT_EQ(get("/7094").body, "{ \"status\": 0 }");
    // Switching P2P on with a region answers "ERR_OK", while switching it off below answers plain
    // "OK". Clients see two different texts for success.
    EXPECT_EQ(post_json("/7061", "{\"enableP2P\":1,\"region\":2}").body, "ERR_OK");
    NetJson st(get("/7060").body);
    EXPECT_EQ(st.num("enable"), 1);
    EXPECT_EQ(st.num("region"), 2);
    EXPECT_EQ(post_json("/7061", "{\"enableP2P\":0}").body, "OK");
    EXPECT_EQ(NetJson(get("/7060").body).num("enable"), 0);
    EXPECT_EQ(get("/7095").body, "{ \"res\": 0 }");

    // A certificate request, then a self-signed certificate, as the daemon makes them.
    EXPECT_EQ(post_json("/7080", "{\"InstallType\":2,\"Country\":\"NL\",\"CommonName\":\"req.local\"}").body, "OK");
    EXPECT_EQ(NetJson(get("/7089").body).str("common_name_req"), "req.local");
    EXPECT_NE(get("/7082").body.find("CN=req.local"), std::string::npos);
    EXPECT_EQ(post_json("/7080", "{\"InstallType\":0,\"Country\":\"NL\",\"CommonName\":\"nvr.local\",\"Validity\":30,"
                                 "\"Password\":\"pp\",\"startTime\":\"20240101\",\"endTime\":\"20240131\"}")
                  .body,
              "OK");
    NetJson info(get("/7081").body);
    EXPECT_EQ(info.str("checkfile"), "OK");
    EXPECT_EQ(info.str("common_name"), "nvr.local");
    // The dates shown are the startTime and endTime texts as they were sent.
    EXPECT_EQ(info.str("dates"), "20240101 - 20240131");
    EXPECT_EQ(post_json("/7086", "{\"httpsenable\":1}").body, "OK");
    // Removes the certificate, even though HTTPS has just been switched on. The state then changes
    // from "OK" to "NOFILE", so this step must come after the checks of the certificate.
    EXPECT_EQ(get("/7085").body, "OK");
    EXPECT_EQ(NetJson(get("/7081").body).str("checkfile"), "NOFILE");
}
