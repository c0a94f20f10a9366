// The demo console's view of the simulated daemon's messages: only an administrator session of
// the product reads it, and no secret a command sent the daemon shows in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"

namespace {

const char *const kConsoleLog = NVR_CONSOLE_LOG;
const char kSecret[] = "Sx9-secret";

std::string hex_of(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class ConsoleLogTest : public NvrAdminSimTest {
protected:
    // The view as the console's page asks for it, with the given cookies.
    CgiResponse view(const std::string &who, const std::string &query = "after=0", const std::string &origin = "")
    {
        CgiRequest req;
        req.path = "";
        req.query = query;
        req.host = "127.0.0.1:8080";
        req.cookie = who.empty() ? "none=1" : who;
        req.env.push_back({"SERVER_PORT", "8080"});
        if (!origin.empty())
            req.env.push_back({"HTTP_ORIGIN", origin});
        return run_cgi(kConsoleLog, root->path(), req);
    }
};

TEST_F(ConsoleLogTest, only_an_administrator_session_reads_the_view)
{
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1, kRemoteRights)).body.rfind("id=", 0), 0u);
    std::string op = login_as("op", "op-pw");
    ASSERT_FALSE(op.empty());
    get("/6100"); // a message in the daemon's log
    struct {
        const char *what;
        std::string cookie, origin;
        const char *status;
    } cases[] = {
        {"no session", "", "", "Status: 401"},
        {"a session of an account that is no administrator", op, "", "Status: 403"},
        {"a made-up session", "userName=admin; sessionId=" + std::string(32, '1'), "", "Status: 401"},
        {"the administrator, from another site", cookie, "http://evil.example", "Status: 403"},
    };
    for (const auto &c : cases) {
        CgiResponse r = view(c.cookie, "after=0", c.origin);
        EXPECT_NE(r.headers.find(c.status), std::string::npos) << c.what << "\n" << r.raw;
        EXPECT_EQ(r.body.find("\"lines\""), std::string::npos) << c.what;
    }
    // Whatever the access check setting says.
    ASSERT_EQ(nvr_db({"set-param", "session_check", "0"}), 0);
    EXPECT_NE(view("").headers.find("Status: 401"), std::string::npos);
    // A page that names another host than this loopback server.
    CgiRequest other;
    other.host = "nvr.example:8080";
    other.cookie = cookie;
    other.env.push_back({"SERVER_PORT", "8080"});
    EXPECT_NE(run_cgi(kConsoleLog, root->path(), other).headers.find("Status: 403"), std::string::npos);

    CgiResponse ok = view(cookie);
    EXPECT_TRUE(ok.has_header("Content-Type: application/json")) << ok.raw;
    EXPECT_EQ(ok.body.rfind("{\"size\":", 0), 0u) << ok.body;
    EXPECT_NE(ok.body.find("\"code\":"), std::string::npos) << ok.body;
    CgiResponse size_only = view(cookie, "");
    EXPECT_NE(size_only.body.find("\"lines\":[]"), std::string::npos) << size_only.body;
}

// Every request that carries a password or pass phrase typed in the interface, and the mail link:
// the secret's bytes are masked in the view, the fields around it are shown.
TEST_F(ConsoleLogTest, secrets_sent_to_the_daemon_are_masked)
{
    const std::string s = kSecret;
    const std::string camera = R"({"ipAddr":"10.0.0.8","managePort":8,"userName":"camuser","password":")" + s +
                               R"(","camProtocol":2})";
    struct {
        const char *path;
        std::string body;
        int code;
        const char *kept = "camuser"; // a field beside the secret, shown as it was
    } cases[] = {
        {"/2014", camera, 3202},
        {"/2015", camera, 3227},
        {"/2011", R"({"macAddr":"00:11:22:33:44:55","oldIpcAddr":"10.0.0.2","newIpcAddr":"10.0.0.3",)"
                  R"("netmask":"255.255.255.0","gateway":"10.0.0.1","primaryDNS":"10.0.0.53","port":80,)"
                  R"("username":"camuser","password":")" + s + R"(","protocol":2,"netif":"eth0:12"})",
         3205},
        {"/2032", R"({"cnt":1,"oIPCAddr":[{"macAddr":"m1","oldIpcAddr":"10.0.0.2","newIpcAddr":"10.0.0.3",)"
                  R"("port":80,"username":"camuser","password":")" + s + R"(","channelId":6,"modifynum":2}]})",
         3229},
        {"/6182", R"({"chnid":5,"post_http_user":"camuser","post_http_password":")" + s + R"("})", 3290},
        {"/7080", R"({"InstallType":0,"CommonName":"camuser","Password":")" + s + R"("})", 3316},
        {"/6196", R"({"ipaddr":"127.0.0.2","username":"camuser","password":")" + s + R"(","port":8000})", 3373},
        {"/6197", R"({"ipaddr":"127.0.0.2","username":"camuser","password":")" + s + R"(","port":8000,"transfer":1})",
         3374},
        {"/2077", R"({"chnId":1,"httpUser":"camuser","httpPassword":")" + s + R"("})", 3381},
        {"/1018", s + "-mail-link", 3504, nullptr}, // the link logs in
    };
    for (const auto &c : cases)
        post_json(c.path, c.body);
    const std::string logged = root->read_file("/var/log/coresim.jsonl");
    const std::string shown = view(cookie).body;
    EXPECT_EQ(shown.find(hex_of(s)), std::string::npos) << shown;
    for (const auto &c : cases) {
        std::string head = "{\"code\":" + std::to_string(c.code) + ",";
        size_t sent = logged.find(head);
        ASSERT_NE(sent, std::string::npos) << c.path << " sent no " << c.code;
        EXPECT_NE(logged.substr(sent, logged.find('\n', sent) - sent).find(hex_of(s)), std::string::npos)
            << c.path << " sent no secret";
        size_t at = shown.find(head);
        ASSERT_NE(at, std::string::npos) << c.path << " not shown";
        std::string msg = shown.substr(at, shown.find('}', at) - at);
        // A long payload is shown cut; one shown whole shows the mask where the secret was, and
        // the fields around it as they were.
        if (msg.find("...") != std::string::npos)
            continue;
        if (c.kept) {
            EXPECT_NE(msg.find(hex_of(c.kept)), std::string::npos) << c.path << ": " << msg;
        }
        EXPECT_NE(msg.find(hex_of(std::string(s.size(), '*'))), std::string::npos) << c.path << ": " << msg;
    }
}

} // namespace
