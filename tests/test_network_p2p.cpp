// The P2P connection test through the CGI against a local fake registration server: what the
// device sends (header and device information, sealed), each outcome, the registration text passed
// to the daemon with a bound, and failures of the network, the keys and the server's answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "platform/p2p.h"
#include "tests/test_network.h"

namespace {

// The server and the device load the same text: P2pTest::SetUp writes it as the device's key file,
// and a default Scenario hands it to the server. Its 64 hex digits are 32 bytes, and the line
// break at the end must not make the key invalid.
const char kKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";
// Differs from kKeyHex in the first byte only, so a server using it shares no key with the device.
const char kOtherKeyHex[] = "ff112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The outcome table fills this by position, so the order of the members matters.
struct Scenario {
    const char *name;
    std::string key_hex = kKeyHex;
    bool close_after_keys = false;
    int64_t status = 0;
    std::string block;          // sent after a status 0 answer
    int64_t block_size = -1;    // announced sealed size; -1: the true one
};

// One connection, served on its own thread; what the device sent is kept.
class FakeP2pServer {
public:
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname reads
    // back; if any step fails, port stays 0 and the test has to check it. The socket listens
    // before the thread starts, so a device may connect before accept is reached.
    explicit FakeP2pServer(Scenario sc) : sc_(std::move(sc))
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket makes a blocked accept return on Linux, so the join ends
    // even when no device connected. The descriptor is closed only after the thread has stopped
    // using it.
    ~FakeP2pServer()
    {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    int port = 0;
    P2pMsgHeader head{};
    P2pDeviceInfo info{};
    bool got_info = false;

private:
    void serve()
    {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        // Each receive gives up after 5 seconds, so a device that stays silent does not hold up
        // serve() and the destructor's join for good, including the last wait for the device to
        // close.
        struct timeval tv = {5, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The process id and the port keep the names of servers running side by side apart. The
        // file is needed only while the key is loaded and is removed straight after.
        std::string key_path = "/tmp/p2p-test-key-" + std::to_string(getpid()) + "-" + std::to_string(port);
        FILE *fp = fopen(key_path.c_str(), "w");
        fputs(sc_.key_hex.c_str(), fp);
        fclose(fp);
        P2pSession s;
        int k = p2p_create_keyfile(&s, key_path.c_str());
        unlink(key_path.c_str());
        // The order matters: close_after_keys is looked at only once the key exchange has
        // succeeded, so that scenario breaks off after the keys but before any message is read.
        if (k != 0 || p2p_srv_switch_keyfile(&s, c) != 0 || sc_.close_after_keys) {
            close(c);
            return;
        }
        uint8_t work[4096];
        // The device sends the header first and the device information second, each sealed.
        // p2p_recv is told the sealed length, and must return the plain size for the message to
        // count.
        if (p2p_recv(&s, c, rsa_cal_ensize(sizeof head), work, sizeof work, &head, sizeof head) ==
                static_cast<int>(sizeof head) &&
            p2p_recv(&s, c, rsa_cal_ensize(sizeof info), work, sizeof work, &info, sizeof info) ==
                static_cast<int>(sizeof info)) {
            got_info = true;
            P2pMsgHeader ans;
            memset(&ans, 0, sizeof ans);
            ans.type = 2;
            ans.status = sc_.status;
            // The announced size may be false on purpose: 100000 promises far more than is sent,
            // and 0 promises nothing although a block follows. With -1 it is the sealed length of
            // the real block.
            ans.size = sc_.block_size >= 0 ? sc_.block_size : rsa_cal_ensize(sc_.block.size());
            ans.one = 1;
            p2p_send(&s, c, &ans, sizeof ans, work, sizeof work);
            if (sc_.status == 0 && !sc_.block.empty())
                p2p_send(&s, c, sc_.block.data(), sc_.block.size(), work, sizeof work);
        }
        char drain[16];
        recv(c, drain, sizeof drain, 0); // until the device closes
        close(c);
    }
    Scenario sc_;
    int fd_ = -1;
    std::thread thread_;
};

class P2pTest : public NetworkTest {
protected:
    // Leaves a valid key and the loopback host in place. Each test sets the port itself, since it
    // is known only once a server or probe socket is bound.
    void SetUp() override
    {
        NetworkTest::SetUp();
        root->write_file("/mnt/nand/p2p.key", kKeyHex);
        set_param("p2p_key_file", "/mnt/nand/p2p.key");
        set_param("p2p_server_host", "127.0.0.1");
    }
};

} // namespace

// Status 0 with a readable block gives "0" and passes the text on; status 2 gives "2"; status 5
// also gives "0" but passes nothing. A connection that breaks off, a key that does not match, or a
// block size that cannot be right gives "3".
TEST_F(P2pTest, outcomes_against_a_local_server)
{
    P2pInfoRecord stored;
    memset(&stored, 0, sizeof stored);
    snprintf(stored.text1, sizeof stored.text1, "uuid");
    snprintf(stored.text4, sizeof stored.text4, "t4");
    seed(stored, write_p2p_info);
    std::string long_text(300, 'T');
    // The text passed on ends at the first zero byte, so the 11 bytes of "reg-ok\0tail" become
    // "reg-ok", and 300 letters are cut to 128.
    struct {
        Scenario sc;
        const char *answer;
        std::string passed; // text of request 3700; "" for none
    } cases[] = {
        {{"registered", kKeyHex, false, 0, std::string("reg-ok\0tail", 11)}, "0", "reg-ok"},
        {{"long text", kKeyHex, false, 0, long_text}, "0", std::string(128, 'T')},
        {{"refused", kKeyHex, false, 2, "", -1}, "2", ""},
        {{"other status", kKeyHex, false, 5, ""}, "0", ""},
        {{"closed after keys", kKeyHex, true, 0, ""}, "3", ""},
        {{"wrong key", kOtherKeyHex, false, 0, "x"}, "3", ""},
        {{"oversized block", kKeyHex, false, 0, "x", 100000}, "3", ""},
        {{"no block", kKeyHex, false, 0, "x", 0}, "3", ""},
    };
    for (auto &c : cases) {
        FakeP2pServer server(c.sc);
        ASSERT_GT(server.port, 0);
        set_param("p2p_server_port", std::to_string(server.port));
        daemon->clear();
        // Both texts are longer than their fields: 80 letters must end up as 63 in 64 bytes, and
        // 40 as 31 in 32 bytes, leaving room for the terminator.
        CgiResponse res =
            post_json("/7062", "{\"sn\":\"" + std::string(80, 'S') + "\",\"deviceName\":\"" + std::string(40, 'D') + "\"}");
        EXPECT_EQ(res.body, c.answer) << c.sc.name;
        std::vector<DaemonMessage> sent = daemon->messages(3700);
        if (c.passed.empty()) {
            EXPECT_TRUE(sent.empty()) << c.sc.name;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.sc.name;
            EXPECT_EQ(std::string(sent[0].payload.begin(), sent[0].payload.end()), c.passed) << c.sc.name;
        }
        if (std::string(c.sc.name) == "registered") {
            ASSERT_TRUE(server.got_info);
            // The header is read as five little-endian 64-bit words. The third is the sealed
            // length of the device information, whose plain size is 568: its last field starts at
            // 504 and takes 64 bytes.
            std::vector<uint8_t> h = bytes_of(server.head);
            EXPECT_EQ(le64(h, 0), 2u);
            EXPECT_EQ(le64(h, 8), 0u);
            EXPECT_EQ(le64(h, 16), static_cast<uint64_t>(rsa_cal_ensize(568)));
            EXPECT_EQ(le64(h, 24), 0u);
            EXPECT_EQ(le64(h, 32), 1u);
            std::vector<uint8_t> i = bytes_of(server.info);
            EXPECT_EQ(cstr_at(i, 0, 24).size(), 17u);
            EXPECT_EQ(cstr_at(i, 24, 32), std::string(31, 'D'));
            EXPECT_EQ(cstr_at(i, 56, 64), std::string(63, 'S'));
            EXPECT_EQ(cstr_at(i, 120, 128), "uuid");
            EXPECT_EQ(cstr_at(i, 504, 64), "t4");
        }
    }
}

TEST_F(P2pTest, network_and_key_failures)
{
    // Nothing listens on the port.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
    int free_port = ntohs(a.sin_port);
    // The port was free a moment ago and its socket never listened, so a connection to it is
    // refused.
    close(probe);
    set_param("p2p_server_port", std::to_string(free_port));
    EXPECT_EQ(post_json("/7062", "{\"sn\":\"1\",\"deviceName\":\"d\"}").body, "3");

    set_param("p2p_server_host", "");
    EXPECT_EQ(post_json("/7062", "{}").body, "3");
    // Names under .invalid are reserved and never resolve, so this fails at the lookup, before any
    // connection.
    set_param("p2p_server_host", "host.invalid");
    EXPECT_EQ(post_json("/7062", "{}").body, "3");

    // The key file is missing or not a key: outcome 4 once connected.
    set_param("p2p_server_host", "127.0.0.1");
    // The server keeps its own valid key, so the failure is the device's alone. "00zz" has
    // characters that are not hex digits, and "0011" is only 2 bytes long.
    for (const char *key : {"", "00zz", "0011"}) {
        Scenario sc;
        sc.name = "keys";
        sc.close_after_keys = true;
        FakeP2pServer server(sc);
        set_param("p2p_server_port", std::to_string(server.port));
        root->write_file("/mnt/nand/p2p.key", key);
        EXPECT_EQ(post_json("/7062", "{}").body, "4") << key;
    }
    set_param("p2p_key_file", "/mnt/nand/none.key");
    Scenario sc;
    sc.name = "no key file";
    FakeP2pServer server(sc);
    set_param("p2p_server_port", std::to_string(server.port));
    EXPECT_EQ(post_json("/7062", "{}").body, "4");
    // The recorded messages were not cleared in this test, so this covers every failure above.
    EXPECT_TRUE(daemon->messages(3700).empty());
}
