// Fields that carry a right above that of a command writing their record: the port record's SSH
// switch and port are the administrator's whether "/3300", "/7051" or "/7031" writes the record.
// Walked over every writer of the record with a Settings-only account and the administrator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/accounts.h"
#include "tests/test_network.h"

namespace {

PortRecord stored_ports()
{
    PortRecord p;
    memset(&p, 0, sizeof p);
    p.enableSsh = 0;
    p.sshPort = 22;
    p.httpPort = 80;
    p.rtspPort = 554;
    p.servicePort = 6036;
    p.httpsPort = 443;
    snprintf(p.hostName, sizeof p.hostName, "%s", "mailhost");
    return p;
}

std::string ports_body(int ssh_on, int ssh_port, int http)
{
    return "{\"enableSsh\":" + std::to_string(ssh_on) + ",\"sshPort\":" + std::to_string(ssh_port) +
           ",\"httpPort\":" + std::to_string(http) +
           ",\"rtspPort\":554,\"servicePort\":6036,\"httpsPort\":443,\"enableMsg\":1,\"pushType\":9}";
}

class FieldRightsTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        if (HasFatalFailure())
            return;
        CgiResponse added = post_json("/6071", account_body("op", "op-pw", 1, {"remoteSettings"}));
        ASSERT_EQ(added.body.rfind("id=", 0), 0u) << added.raw;
        op = login_as("op", "op-pw");
        ASSERT_FALSE(op.empty());
        admin = cookie;
    }

    CgiResponse post_as(const std::string &who, const std::string &path, const std::string &body)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = path;
        req.content_type = "application/json";
        req.body = body;
        req.cookie = who;
        return run(req);
    }

    std::string op, admin;
};

TEST_F(FieldRightsTest, ssh_fields_keep_the_administrators_right_whichever_command_writes_the_record)
{
    const std::string mail = "{\"enable\":1,\"smtpPort\":25,\"enableTls\":0,\"enableAttach\":0,\"captureInterval\":5,"
                             "\"enableHostName\":1,\"hostName\":\"newhost\"}";
    struct Case {
        const char *path;
        std::string body;
        bool as_admin;
        bool refused;
        int32_t ssh_on, ssh_port, http; // the stored port record afterwards
    } cases[] = {
        {"/7051", ports_body(1, 22, 80), false, true, 0, 22, 80},       // switch SSH on
        {"/7051", ports_body(0, 47222, 80), false, true, 0, 22, 80},    // move SSH
        {"/7051", ports_body(1, 47222, 47280), false, true, 0, 22, 80}, // both, with a port of its own
        {"/7051", ports_body(0, 22, 47280), false, false, 0, 22, 47280}, // SSH sent back as stored
        {"/7051", ports_body(1, 47222, 47280), true, false, 1, 47222, 47280},
        {"/7031", mail, false, false, 0, 22, 80}, // the mail host name only
        {"/3300", "{\"sshEnable\":1}", false, true, 0, 22, 80},
        {"/3300", "{\"sshEnable\":1}", true, false, 1, 22, 80},
    };
    for (const Case &c : cases) {
        seed(stored_ports(), write_port);
        set_param("push_type", "0");
        daemon->clear();
        CgiResponse r = post_as(c.as_admin ? admin : op, c.path, c.body);
        std::string what = std::string(c.path) + (c.as_admin ? " admin " : " op ") + c.body;
        EXPECT_EQ(r.has_header("Status: 403 Forbidden"), c.refused) << what << "\n" << r.raw;
        EXPECT_EQ(r.body, c.refused ? "FORBIDDEN" : "OK") << what;
        std::vector<uint8_t> p = stored<PortRecord>(read_port);
        ASSERT_EQ(p.size(), sizeof(PortRecord));
        EXPECT_EQ(le32(p, 0), c.ssh_on) << what;
        EXPECT_EQ(le32(p, 4), c.ssh_port) << what;
        EXPECT_EQ(le32(p, 8), c.http) << what;
        if (c.refused) {
            // Nothing of the request is stored or sent.
            EXPECT_EQ(cstr_at(p, 20, 256), "mailhost") << what;
            EXPECT_EQ(param("push_type"), "0") << what;
            ASSERT_TRUE(daemon->settle());
            EXPECT_TRUE(daemon->messages().empty()) << what;
        }
    }
    // The mail settings still set the host name beside the SSH fields they leave alone.
    seed(stored_ports(), write_port);
    EXPECT_EQ(post_as(op, "/7031", mail).body, "OK");
    EXPECT_EQ(cstr_at(stored<PortRecord>(read_port), 20, 256), "newhost");
}

} // namespace
