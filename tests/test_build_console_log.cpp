// The demo console's view of the simulated daemon's messages: only an administrator session of
// the product reads it, and no secret a command sent the daemon shows in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"

namespace {

// Runs the console log program as a CGI on the test root and checks what it lets out and to whom.
// Product requests made through the fixture leave messages in the simulated daemon's log, and the
// view then renders that log for the cookie it is given. The tests therefore send first and view
// second, comparing the view with the raw log or with the decoded JSON. The scenario test works in
// the other direction: a switch made through the console changes what a later product request
// answers.
const char *const kConsoleLog = NVR_CONSOLE_LOG;
// Ten plain characters, so its hex form has twenty digits and its mask is ten asterisks. None of
// them needs JSON escaping, which lets the bodies below splice it in as it stands.
const char kSecret[] = "Sx9-secret";

// Two lower-case digits per byte, high half first: 'S' is 0x53 and gives "53". The searches below
// depend on the log and the view writing payload bytes in this same form.
std::string hex_of(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Taken as unsigned, since a negative char shifted right would index before the table.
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
        // An empty name stands for a visitor without a session: a cookie naming neither user nor
        // session goes out in its place.
        req.cookie = who.empty() ? "none=1" : who;
        req.env.push_back({"SERVER_PORT", "8080"});
        // The origin is added only when a test gives one, so the default request looks like one
        // that came without the header.
        if (!origin.empty())
            req.env.push_back({"HTTP_ORIGIN", origin});
        return run_cgi(kConsoleLog, root->path(), req);
    }
};

TEST_F(ConsoleLogTest, only_an_administrator_session_reads_the_view)
{
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1, kRemoteRights)).body.rfind("id=", 0), 0u);
    std::string op = login_as("op", "op-pw");
    // An empty cookie would be replaced in view() and turn the 403 case below into a second 401
    // case.
    ASSERT_FALSE(op.empty());
    get("/6100"); // a message in the daemon's log
    // 401 is expected where no valid session is presented, 403 where the session is real but the
    // account or the origin is not accepted. The last case carries the fixture's own administrator
    // cookie, so the origin alone can be what refuses it.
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
        // The status alone would not show a refusal that still sent the messages along, so the
        // body is searched too.
        EXPECT_EQ(r.body.find("\"lines\""), std::string::npos) << c.what;
    }
    // Whatever the access check setting says.
    ASSERT_EQ(nvr_db({"set-param", "session_check", "0"}), 0);
    EXPECT_NE(view("").headers.find("Status: 401"), std::string::npos);
    // A page that names another host than this loopback server.
    CgiRequest other;
    // Cookie and port are the good ones, which leaves the host name as the reason for the refusal.
    other.host = "nvr.example:8080";
    other.cookie = cookie;
    other.env.push_back({"SERVER_PORT", "8080"});
    EXPECT_NE(run_cgi(kConsoleLog, root->path(), other).headers.find("Status: 403"), std::string::npos);

    // The same cookie that was refused above with a foreign origin or host is accepted here, so
    // those refusals did not come from a bad session.
    CgiResponse ok = view(cookie);
    EXPECT_TRUE(ok.has_header("Content-Type: application/json")) << ok.raw;
    EXPECT_EQ(ok.body.rfind("{\"size\":", 0), 0u) << ok.body;
    EXPECT_NE(ok.body.find("\"code\":"), std::string::npos) << ok.body;
    // Without "after" the view gives the sizes and no lines. The decoding test uses this to find
    // where to start reading.
    CgiResponse size_only = view(cookie, "");
    EXPECT_NE(size_only.body.find("\"lines\":[]"), std::string::npos) << size_only.body;
}

// Every request that carries a password or pass phrase typed in the interface, and the mail link:
// the secret's bytes are masked in the view, the fields around it are shown.
TEST_F(ConsoleLogTest, secrets_sent_to_the_daemon_are_masked)
{
    // A std::string, so that + joins it to the raw literals around it.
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
    // The replies are not looked at: what counts is that each request left its message in the log,
    // which the loop further down asserts.
    for (const auto &c : cases)
        post_json(c.path, c.body);
    // Read straight from the root, past the view, so it still holds the secrets. It proves there
    // was something to mask.
    const std::string logged = root->read_file("/var/log/coresim.jsonl");
    const std::string shown = view(cookie).body;
    EXPECT_EQ(shown.find(hex_of(s)), std::string::npos) << shown;
    for (const auto &c : cases) {
        // The comma closes the number, so a longer code that begins with the same digits does not
        // match.
        std::string head = "{\"code\":" + std::to_string(c.code) + ",";
        size_t sent = logged.find(head);
        ASSERT_NE(sent, std::string::npos) << c.path << " sent no " << c.code;
        // The search stays within one log line, so a secret sent by another command cannot satisfy
        // it.
        EXPECT_NE(logged.substr(sent, logged.find('\n', sent) - sent).find(hex_of(s)), std::string::npos)
            << c.path << " sent no secret";
        size_t at = shown.find(head);
        ASSERT_NE(at, std::string::npos) << c.path << " not shown";
        // Cut at the first closing brace after the code, which keeps the checks below from
        // matching a neighbouring message.
        std::string msg = shown.substr(at, shown.find('}', at) - at);
        // A long payload is shown cut; one shown whole shows the mask where the secret was, and
        // the fields around it as they were.
        if (msg.find("...") != std::string::npos)
            continue;
        if (c.kept) {
            EXPECT_NE(msg.find(hex_of(c.kept)), std::string::npos) << c.path << ": " << msg;
        }
        // The mask has the length of the secret: ten asterisks, "2a" ten times over in hex.
        EXPECT_NE(msg.find(hex_of(std::string(s.size(), '*'))), std::string::npos) << c.path << ": " << msg;
    }
}

} // namespace

namespace {

// Finds the first message with the code, or null. Nothing is released here: the caller keeps the
// document in a JsonPtr while it uses the result.
json_object *line_of(json_object *doc, int code)
{
    json_object *lines = json_member(doc, "lines");
    for (size_t i = 0; i < json_array_len(lines); ++i)
        if (json_object_get_int(json_member(json_array_at(lines, i), "code")) == code)
            return json_array_at(lines, i);
    return nullptr;
}

json_object *field_named(json_object *decoded, const std::string &name)
{
    json_object *fields = json_member(decoded, "fields");
    for (size_t i = 0; i < json_array_len(fields); ++i)
        if (json_object_get_string(json_member(json_array_at(fields, i), "name")) == name)
            return json_array_at(fields, i);
    return nullptr;
}

// Each message shows decoded into its record's fields, and so does what the daemon answered to it.
TEST_F(ConsoleLogTest, messages_and_their_answers_show_decoded)
{
    // Takes the current sizes first, so that the next view begins after whatever the fixture
    // already caused and shows the one exchange made below.
    JsonPtr sizes = json_parse_text(view(cookie, "").body.c_str());
    ASSERT_TRUE(sizes);
    // Messages and answers have separate positions, and both must be passed on.
    std::string from = "after=" + std::to_string(json_object_get_int64(json_member(sizes.get(), "size"))) +
                       "&answers=" + std::to_string(json_object_get_int64(json_member(sizes.get(), "answers_size")));
    ASSERT_NE(get("/6100").body.find("\"HDD\":["), std::string::npos);
    JsonPtr doc = json_parse_text(view(cookie, from).body.c_str());
    ASSERT_TRUE(doc);
    EXPECT_TRUE(json_object_get_boolean(json_member(doc.get(), "decoded")));
    json_object *req = line_of(doc.get(), 3433);
    ASSERT_TRUE(req);
    json_object *answers = json_member(req, "answers");
    ASSERT_GE(json_array_len(answers), 1u);
    json_object *ans = json_array_at(answers, 0);
    // The answer's code is the request's plus 5000: 3433 is answered by 8433.
    EXPECT_EQ(json_object_get_int(json_member(ans, "code")), 8433);
    json_object *decoded = json_member(ans, "decoded");
    EXPECT_STREQ(json_object_get_string(json_member(decoded, "type")), "StorageRecord");
    // The offsets count from the start of the payload, not of the record: "[1].port" at 464 is the
    // first field of the second 464-byte record, as "[0].port" at 0 is of the first.
    struct {
        const char *name;
        int offset;
        const char *type;
    } want[] = {{"[0].port", 0, "int32_t"}, {"[0].vendor", 4, "char[64]"}, {"[0].total_bytes", 272, "uint64_t"},
                {"[1].port", 464, "int32_t"}};
    for (const auto &w : want) {
        json_object *f = field_named(decoded, w.name);
        ASSERT_TRUE(f) << w.name;
        EXPECT_EQ(json_object_get_int(json_member(f, "offset")), w.offset) << w.name;
        EXPECT_STREQ(json_object_get_string(json_member(f, "type")), w.type) << w.name;
    }
    EXPECT_EQ(json_object_get_int(json_member(field_named(decoded, "[0].port"), "value")), 1);
    EXPECT_STREQ(json_object_get_string(json_member(field_named(decoded, "[0].vendor"), "value")), "SIM-SATA-4000");
}

// The scenario switch: the shipped scenarios by name, one put in force (and shown in force), none
// again; for an administrator session only, and only a shipped name.
TEST_F(ConsoleLogTest, scenarios_are_listed_and_switched_by_an_administrator)
{
    // An empty body makes a reading request, any other a form post that switches. Switching the
    // scenario off therefore needs "name=", not an empty string.
    auto scenario = [&](const std::string &who, const std::string &body) {
        CgiRequest req;
        req.path = "/scenario";
        req.host = "127.0.0.1:8080";
        req.cookie = who;
        req.env.push_back({"SERVER_PORT", "8080"});
        if (!body.empty()) {
            req.method = "POST";
            req.content_type = "application/x-www-form-urlencoded";
            req.body = body;
        }
        return run_cgi(kConsoleLog, root->path(), req);
    };
    CgiResponse list = scenario(cookie, "");
    for (const char *name : {"\"disk-failure\"", "\"camera-offline\"", "\"slow-daemon\"", "\"no-answers\""})
        EXPECT_NE(list.body.find(name), std::string::npos) << name << "\n" << list.body;
    // An empty name in the answer means no scenario is in force.
    EXPECT_NE(list.body.find("\"in_force\":{\"name\":\"\"}"), std::string::npos) << list.body;

    CgiResponse on = scenario(cookie, "name=disk-failure");
    EXPECT_NE(on.body.find("\"in_force\":{\"name\":\"disk-failure\""), std::string::npos) << on.raw;
    std::string disks = get("/6100").body;
    // Port 4 missing from the disk list shows that the scenario reached the daemon's answers and
    // not just the console's own state. The last check sees it return.
    EXPECT_EQ(disks.find("\"portId\":4"), std::string::npos) << disks;
    EXPECT_NE(scenario(cookie, "").body.find("\"in_force\":{\"name\":\"disk-failure\""), std::string::npos);

    // Three refusals with three causes: a name that is not shipped, a form without a name field,
    // and a valid form without a session.
    EXPECT_NE(scenario(cookie, "name=../../etc/passwd").headers.find("Status: 404"), std::string::npos);
    EXPECT_NE(scenario(cookie, "scenario=x").headers.find("Status: 400"), std::string::npos);
    EXPECT_NE(scenario("none=1", "name=").headers.find("Status: 401"), std::string::npos);
    EXPECT_NE(scenario(cookie, "").body.find("\"in_force\":{\"name\":\"disk-failure\""), std::string::npos)
        << "a refused switch changed the scenario";
    EXPECT_NE(scenario(cookie, "name=").body.find("\"in_force\":{\"name\":\"\"}"), std::string::npos);
    EXPECT_NE(get("/6100").body.find("\"portId\":4"), std::string::npos);
}

} // namespace
