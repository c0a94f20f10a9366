// Login ("/1000"), logout ("/1014"), the mail-link login ("/1018") and the language list
// ("/1001"), run through the program as the web server runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"

namespace {

// The answer test compares these names as a sequence, so a member that is added, dropped, renamed
// or moved fails it. Names that differ only in case, such as "localLiveView" and "localliveview",
// are separate members, and both must be there.
const std::vector<std::string> kLoginMembers = {
    "type", "userName", "permission",
    "localLiveView", "localPlayback", "localRetrieve", "localSmartAnalysis", "localEvent", "localCamera",
    "localStorage", "localSettings", "localStatus", "localShutdown",
    "localliveview", "localplayback", "remotePermisson",
    "remoteLiveView", "remotePlayback", "remoteRetrieve", "remoteSmartAnalysis", "remoteEvent", "remoteCamera",
    "remoteStorage", "remoteSettings", "remoteStatus", "remoteShutdown",
    "remoteliveview", "remoteplayback", "sessionId", "failoverMode", "sameChannel", "hardwareVersion",
    "softwareVersion", "model"};

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char can hold.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
    return s;
}

// An empty string passes too, so the callers check the length of 32 separately before they rely on
// a session number.
bool all_digits(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return isdigit(c) != 0; });
}

class LoginTest : public NvrAdminTest {
protected:
    // A login request without the administrator's cookies.
    CgiResponse login(const std::string &body)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = "/1000";
        req.content_type = "application/json";
        req.body = body;
        // This cookie has neither a userName nor a sessionId, so the outcome of the login rests on
        // the body alone.
        req.cookie = "none=1";
        return run(req);
    }

    // An accepted account is answered with "id=" at the very start of the body; rfind with
    // position 0 looks at nothing but that prefix. ASSERT_EQ leaves only this helper when it
    // fails, so the failure is recorded but the calling test goes on.
    void add_account(const std::string &body) { ASSERT_EQ(post_json("/6071", body).body.rfind("id=", 0), 0u); }

    // The query goes in as given, so callers write it percent-encoded. The host plays the part of
    // the browser's Host header, from which the domain of the session cookies is taken; the
    // default has a port so that its removal is tested as well.
    CgiResponse mail_login(const std::string &query, const std::string &host = "192.168.1.10:8080")
    {
        CgiRequest req;
        req.path = "/1018";
        req.query = query;
        req.host = host;
        req.cookie = "none=1";
        return run(req);
    }
};

// Each row is one login with the "type" it must be answered with: the account's own type on
// success, -1 for a refusal, -2 for the locked account. A locked account gets -2 with the right
// hash as well as with a wrong one, so the answer does not tell whether the password matched.
TEST_F(LoginTest, login_table)
{
    add_account(account_body("op", "op-pw", 1));
    add_account(account_body("locked", "locked-pw", 3));
    add_account(account_body("nohash", "", 2));
    // The body is written out here so that the stored hash is in upper case; together with the
    // upper-case row for "admin" this tests that the comparison ignores case on both sides.
    add_account("{\"name\":\"upper\",\"password\":\"" + upper(md5_hex("u-pw")) +
                "\",\"type\":1,\"permission\":0,\"remotePermission\":0}");
    // The mask the interface shows for secrets is never stored as the hash.
    add_account("{\"name\":\"masked\",\"password\":\"********\",\"type\":1,\"permission\":0,"
                "\"remotePermission\":0}");
    // Drops what the daemon received while the accounts were added, so that the count of log
    // messages at the end starts with the logins.
    daemon->clear();
    const std::string admin = md5_hex("test-admin-pw");
    // "type" is the expected answer. The rows for "ghost", which has no account, expect the same
    // -1 as a wrong password, so names cannot be probed, and "Admin" shows that names are
    // case-sensitive although hashes are not.
    struct Case {
        std::string name;
        std::string md5;
        int type;
    } cases[] = {
        {"admin", admin, 0},
        {"admin", upper(admin), 0},
        {"admin", md5_hex("wrong"), -1},
        {"admin", "", -1},
        {"Admin", admin, -1},
        {"ghost", "", -1},
        {"ghost", admin, -1},
        {"op", md5_hex("op-pw"), 1},
        {"upper", md5_hex("u-pw"), 1}, // stored in upper case, sent in lower case
        {"upper", md5_hex("u-pw").substr(0, 31), -1},
        {"locked", md5_hex("wrong"), -2},
        {"locked", md5_hex("locked-pw"), -2},
        {"nohash", "", -1}, // an account without a stored hash never logs in
        {"masked", "********", -1},
        {"masked", "", -1},
    };
    // Counted from the table instead of being fixed, so new rows need no change below. With the
    // present rows it ends at 4: "admin" twice, "op" and "upper".
    size_t successes = 0;
    for (const Case &c : cases) {
        CgiResponse r = login(login_body(c.name, c.md5));
        EXPECT_TRUE(r.has_header("Content-type: text/plain")) << c.name;
        EXPECT_EQ(member_text(r.body, "type"), std::to_string(c.type)) << c.name << " " << c.md5 << "\n" << r.raw;
        // A refused login must carry nothing besides "type": no session number, no permissions and
        // no device facts.
        if (c.type < 0) {
            EXPECT_EQ(member_names(r.body), std::vector<std::string>{"type"}) << c.name;
        } else {
            ++successes;
            std::string sid = member_text(r.body, "sessionId");
            EXPECT_EQ(sid.size(), 32u);
            EXPECT_TRUE(all_digits(sid)) << sid;
        }
    }
    // Only successful logins are logged.
    ASSERT_TRUE(daemon->wait_for(3485, successes));
    EXPECT_EQ(daemon->messages(3485).size(), successes);
}

// An empty body, JSON that is cut off and a form-encoded body are all met with no output. The
// check is on the raw output, so even headers would fail it.
TEST_F(LoginTest, unparsable_request_writes_nothing)
{
    for (const char *body : {"", "{\"userName\":", "userName=admin"})
        EXPECT_EQ(login(body).raw, "") << body;
}

TEST_F(LoginTest, answer_members_in_order_with_device_facts)
{
    // These parameters are what the login answer reports about the device, and they are set before
    // the login that must show them. Each call has to return 0, or the checks below would compare
    // against old values.
    ASSERT_EQ(nvr_db({"set-param", "failover_mode", "3"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "same_channel_exist", "2"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "hardware_version", std::string(40, 'H')}), 0);
    ASSERT_EQ(nvr_db({"set-param", "software_version", "9.9.9"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "model", "NVR-64"}), 0);
    CgiResponse r = login(login_body("admin", md5_hex("test-admin-pw")));
    EXPECT_EQ(member_names(r.body), kLoginMembers);
    EXPECT_EQ(member_text(r.body, "userName"), "admin");
    EXPECT_EQ(member_text(r.body, "remoteliveview"), std::string(64, '1'));
    EXPECT_EQ(member_text(r.body, "failoverMode"), "3");
    // The answer does not repeat the stored number: 2 comes back as "1", and the second login at
    // the end shows that a stored 1 comes back as "0".
    EXPECT_EQ(member_text(r.body, "sameChannel"), "1");
    // 40 characters were stored and 31 come back, so a long version is cut and does not make the
    // login fail.
    EXPECT_EQ(member_text(r.body, "hardwareVersion"), std::string(31, 'H'));
    EXPECT_EQ(member_text(r.body, "softwareVersion"), "9.9.9");
    EXPECT_EQ(member_text(r.body, "model"), "NVR-64");
    // The search covers the whole body, so the password hash may not turn up under any member
    // name.
    EXPECT_EQ(r.body.find(md5_hex("test-admin-pw")), std::string::npos);

    ASSERT_EQ(nvr_db({"set-param", "same_channel_exist", "1"}), 0);
    EXPECT_EQ(member_text(login(login_body("admin", md5_hex("test-admin-pw"))).body, "sameChannel"), "0");
}

// Checks the 680-byte log record at fixed offsets, since the daemon reads it as raw bytes. The
// request is built by hand because login() sets its own cookie and no remote address.
TEST_F(LoginTest, login_log_record_bytes)
{
    daemon->clear();
    CgiRequest req;
    req.method = "POST";
    req.path = "/1000";
    req.content_type = "application/json";
    req.body = login_body("admin", md5_hex("test-admin-pw"));
    req.cookie = "userName=someone-else";
    // The address has 55 characters, more than the 46-byte field at offset 44 can hold. 45 of them
    // and the terminator fit, so the stored text ends right after "enp0s31f6".
    req.remote_addr = "fe80::1234:5678:9abc:def0:1234:5678%enp0s31f6-long-zone";
    ASSERT_EQ(member_text(run(req).body, "type"), "0");
    ASSERT_TRUE(daemon->wait_for(3485));
    std::vector<uint8_t> p = daemon->messages(3485)[0].payload;
    ASSERT_EQ(p.size(), 680u);
    EXPECT_EQ(le32(p, 0), 4);                 // main type operation
    // 201 is the sub-type of a login; the logout test expects 202 in the same place.
    EXPECT_EQ(static_cast<int64_t>(le64(p, 8)), 201);
    // Offset 24 is the time of the entry, and the program sends it as 0.
    EXPECT_EQ(static_cast<int64_t>(le64(p, 24)), 0);
    EXPECT_EQ(le32(p, 32), 900);
    EXPECT_EQ(le32(p, 36), 1);                // remote
    EXPECT_EQ(le32(p, 40), 0);
    EXPECT_EQ(cstr_at(p, 44, 46), req.remote_addr.substr(0, 45));
    EXPECT_EQ(cstr_at(p, 90, 64), "admin");   // the name logged in, not the cookie
    EXPECT_EQ(le32(p, 156), 0);
}

// A second login of the same user must neither reuse the first session nor end it. Both numbers
// are therefore tried after both logins are done.
TEST_F(LoginTest, each_login_gets_its_own_session)
{
    std::string a = member_text(login(login_body("admin", md5_hex("test-admin-pw"))).body, "sessionId");
    std::string b = member_text(login(login_body("admin", md5_hex("test-admin-pw"))).body, "sessionId");
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // Both stay usable side by side.
    for (const std::string &sid : {a, b}) {
        CgiRequest req;
        req.path = "/6070";
        req.cookie = "userName=admin; sessionId=" + sid;
        // A body that starts with "[" is the list the request asks for; a refused session would
        // get a status line and no array.
        EXPECT_EQ(run(req).body.rfind("[", 0), 0u);
    }
}

// get() sends the administrator's cookies, so this logout ends the fixture's own session. Every
// request after it in this test is refused, which is why the log record is checked first and the
// two 401 answers last.
TEST_F(LoginTest, logout_logs_and_ends_the_session)
{
    daemon->clear();
    CgiResponse r = get("/1014");
    EXPECT_TRUE(r.has_header("Content-type: text/plain"));
    EXPECT_EQ(r.body, "OK");
    ASSERT_TRUE(daemon->wait_for(3485));
    std::vector<uint8_t> p = daemon->messages(3485)[0].payload;
    ASSERT_EQ(p.size(), 680u);
    EXPECT_EQ(static_cast<int64_t>(le64(p, 8)), 202);
    EXPECT_EQ(le32(p, 32), 900);
    EXPECT_EQ(cstr_at(p, 90, 64), "admin");
    EXPECT_TRUE(get("/6070").has_header("Status: 401 Unauthorized"));
    EXPECT_TRUE(get("/1014").has_header("Status: 401 Unauthorized"));
}

// Status 0 from the daemon means that it accepts the link. The test then follows the whole path:
// the query handed to the daemon, the cookies, the redirect, and what the new session may do.
TEST_F(LoginTest, mail_link_accepted_sets_session_cookies_then_redirects)
{
    daemon->answer_status(3504, 0);
    CgiResponse r = mail_login("token=%22abc%22&x=1");
    ASSERT_TRUE(daemon->wait_for(3504));
    std::vector<uint8_t> p = daemon->messages(3504)[0].payload;
    ASSERT_EQ(p.size(), 256u);
    // The daemon gets the complete query and not just the token, with %22 already decoded to a
    // quotation mark and the rest of the 256-byte field after the terminator.
    EXPECT_EQ(cstr_at(p, 0, 256), "token=\"abc\"&x=1");

    // The search for each cookie starts where the line of the previous one ended, so the cookies
    // must come in this order. "sessionId=" has no value here because it differs from login to
    // login.
    const char *names[] = {"userName=temp;", "userType=2;", "permission=0;", "sessionId=", "language=en-US;"};
    size_t at = 0;
    for (const char *n : names) {
        size_t pos = r.headers.find(std::string("Set-Cookie: ") + n, at);
        ASSERT_NE(pos, std::string::npos) << n << "\n" << r.raw;
        size_t end = r.headers.find("\r\n", pos);
        std::string line = r.headers.substr(pos, end - pos);
        EXPECT_NE(line.find("; domain=192.168.1.10; expires="), std::string::npos) << line;
        const std::string tail = " GMT; path=/; SameSite=Lax";
        // A line shorter than the tail is compared whole. The subtraction would otherwise wrap
        // around and substr would throw, hiding the text that failed.
        EXPECT_EQ(line.size() > tail.size() ? line.substr(line.size() - tail.size()) : line, tail) << line;
        at = end;
    }
    EXPECT_GT(r.headers.find("Location: ../../html/index.html"), at);
    // The output ends with the blank line that closes the headers, so the redirect has no body.
    EXPECT_EQ(r.raw.substr(r.raw.size() - 4), "\r\n\r\n");

    // The cookie carries a real session of "temp", which may view live video and nothing else.
    size_t sp = r.headers.find("sessionId=") + 10;
    std::string sid = r.headers.substr(sp, r.headers.find(';', sp) - sp);
    ASSERT_EQ(sid.size(), 32u);
    ASSERT_TRUE(all_digits(sid));
    std::string temp = "userName=temp; sessionId=" + sid;
    CgiRequest req;
    req.cookie = temp;
    req.path = "/6070";
    // 403 and not 401: the session is known, but its user lacks the permission. The live video
    // request below must get neither of the two; what else it answers does not matter here.
    EXPECT_TRUE(run(req).has_header("Status: 403 Forbidden"));
    req.path = "/7001";
    EXPECT_TRUE(run(req).has_header("Status: 403 Forbidden"));
    req.path = "/4012";
    CgiResponse live = run(req);
    EXPECT_FALSE(live.has_header("Status: 403 Forbidden") || live.has_header("Status: 401 Unauthorized"));
}

// The port is cut off, while the brackets of an IPv6 address stay. A host with a semicolon, a
// space or a quotation mark could add attributes to the cookie, so the domain is left out; the
// cookie itself is still set and the login still works.
TEST_F(LoginTest, mail_link_cookie_domain_only_for_plain_hosts)
{
    daemon->answer_status(3504, 0);
    struct Case {
        std::string host;
        std::string domain; // "" means no domain attribute
    } cases[] = {
        {"192.168.1.10:8080", "192.168.1.10"},
        {"nvr-1.example.test", "nvr-1.example.test"},
        {"[fe80::1]:8443", "[fe80::1]"},
        {"evil.test;x=1", ""},
        {"evil test", ""},
        {"a\"b", ""},
        {"[fe80::1;x]", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        CgiResponse r = mail_login("token=abc", c.host);
        size_t pos = r.headers.find("Set-Cookie: userName=temp;");
        ASSERT_NE(pos, std::string::npos) << c.host << "\n" << r.raw;
        std::string line = r.headers.substr(pos, r.headers.find("\r\n", pos) - pos);
        if (c.domain.empty())
            EXPECT_EQ(line.find("domain="), std::string::npos) << c.host << ": " << line;
        else
            EXPECT_NE(line.find("; domain=" + c.domain + "; expires="), std::string::npos) << line;
    }
}

// Three outcomes that must not log anyone in. A status other than 0 and an answer of two bytes,
// too short for a status, both lead to the home page without cookies; no answer at all gives a
// plain error text and no redirect.
TEST_F(LoginTest, mail_link_refused_or_unanswered)
{
    daemon->answer_status(3504, 5);
    CgiResponse r = mail_login("token=bad");
    EXPECT_EQ(r.headers.find("Set-Cookie"), std::string::npos);
    EXPECT_TRUE(r.has_header("Location: ../../html/home.html"));

    // An answer too short for its status counts as refused.
    daemon->answer(3504, {1, 0});
    r = mail_login("token=bad");
    EXPECT_EQ(r.headers.find("Set-Cookie"), std::string::npos);
    EXPECT_TRUE(r.has_header("Location: ../../html/home.html"));

    daemon->silence(3504);
    r = mail_login("token=abc");
    EXPECT_TRUE(r.has_header("Content-type: text/plain"));
    EXPECT_EQ(r.body, "CGI ERROR");
}

// The stored file is compared with this text byte for byte, so its spacing and member order count.
const char kLanguages[] =
    "{\"defaultLan\":\"en-US\",\"list\":[{\"value\":\"en-US\",\"name\":\"English\",\"isDefault\":true},"
    "{\"value\":\"de-DE\",\"name\":\"Deutsch\",\"isDefault\":false}]}";

TEST_F(LoginTest, language_list_replaced_under_lock)
{
    root->write_file("/opt/app/www/webfile/json/languages.json", "old\n");
    CgiResponse r = post_json("/1001", kLanguages);
    EXPECT_TRUE(r.has_header("Content-type: text/plain"));
    EXPECT_EQ(r.body, "OK");
    // The list is stored as it was sent, with one line feed added.
    EXPECT_EQ(root->read_file("/opt/app/www/webfile/json/languages.json"), std::string(kLanguages) + "\n");
    // The working copy must be gone once the new list is in place. The lock file is different: it
    // stays behind, readable and writable by its owner alone.
    EXPECT_FALSE(root->exists("/opt/app/www/webfile/json/languages_bak.json"));
    struct stat st;
    ASSERT_EQ(stat(root->at("/tmp/cgilockfile").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Nearly every body breaks a single rule and is valid otherwise, so a failure points to the check
// that is missing. One bad element spoils the whole list, as the row with the 5 after a valid
// entry shows, and isDefault must be a real boolean, so 1 is refused.
TEST_F(LoginTest, invalid_language_list_writes_nothing)
{
    root->write_file("/opt/app/www/webfile/json/languages.json", "old\n");
    const char *bodies[] = {
        "not json",
        "[]",
        "{\"list\":[{\"value\":\"en\",\"name\":\"E\",\"isDefault\":true}]}",
        "{\"defaultLan\":\"\",\"list\":[{\"value\":\"en\",\"name\":\"E\",\"isDefault\":true}]}",
        "{\"defaultLan\":\"en\",\"list\":[]}",
        "{\"defaultLan\":\"en\",\"list\":{}}",
        "{\"defaultLan\":\"en\",\"list\":[{\"value\":\"en\",\"name\":\"E\",\"isDefault\":1}]}",
        "{\"defaultLan\":\"en\",\"list\":[{\"value\":\"\",\"name\":\"E\",\"isDefault\":true}]}",
        "{\"defaultLan\":\"en\",\"list\":[{\"value\":\"en\",\"isDefault\":true}]}",
        "{\"defaultLan\":\"en\",\"list\":[{\"value\":\"en\",\"name\":\"E\",\"isDefault\":true},5]}",
        "{\"defaultLan\":7,\"list\":[{\"value\":\"en\",\"name\":\"E\",\"isDefault\":true}]}",
    };
    for (const char *b : bodies)
        EXPECT_EQ(post_json("/1001", b).raw, "") << b;
    EXPECT_EQ(root->read_file("/opt/app/www/webfile/json/languages.json"), "old\n");
}

TEST_F(LoginTest, language_file_that_cannot_be_replaced_keeps_the_old_one_and_leaves_nothing)
{
    // The live file's place is taken by a folder: the new list cannot be moved there.
    ASSERT_EQ(mkdir(root->at("/opt/app/www/webfile/json/languages.json").c_str(), 0700), 0);
    // A file inside keeps the folder from being empty, so it cannot be replaced by a rename and
    // any removal of it would show.
    root->write_file("/opt/app/www/webfile/json/languages.json/inside", "old\n");
    EXPECT_EQ(post_json("/1001", kLanguages).raw, "");
    EXPECT_EQ(root->read_file("/opt/app/www/webfile/json/languages.json/inside"), "old\n");
    // The whole folder is listed, so a working copy left behind under any name would fail here.
    EXPECT_EQ(root->files_under("/opt/app/www/webfile/json"), std::vector<std::string>{"languages.json/inside"});
}

TEST_F(LoginTest, login_creates_the_certificate_folders)
{
    login(login_body("admin", md5_hex("test-admin-pw")));
    EXPECT_TRUE(root->exists("/mnt/nand/ssl"));
    EXPECT_TRUE(root->exists("/mnt/nand/ssl/tmp"));
}


// The simulated daemon's side of the login and account requests: mail links it issued, the PoE
// password change and the account notices.
class LoginSimTest : public LoginTest {
protected:
    // The order matters: the base class creates the root and its own daemon, that daemon must
    // release the socket, and only then can the simulated one listen on it. From here on "daemon"
    // is null, so tests of this class must not use it.
    void SetUp() override
    {
        LoginTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    // The simulated daemon was started on the root, so it is stopped before the base class takes
    // its part down.
    void TearDown() override
    {
        sim_.reset();
        LoginTest::TearDown();
    }

    // The codes of the messages the simulated daemon received, from its log.
    std::vector<int> received_codes()
    {
        std::vector<int> codes;
        std::string log = root->read_file("/var/log/coresim.jsonl");
        // The marker {"code": has 8 characters, so the number starts at at + 8 and atoi stops at
        // the first character after it. The same step moves the search past this hit; an empty log
        // gives an empty list.
        for (size_t at = 0; (at = log.find("{\"code\":", at)) != std::string::npos; at += 8)
            codes.push_back(atoi(log.c_str() + at + 8));
        return codes;
    }

    std::unique_ptr<SimDaemon> sim_;
};

TEST_F(LoginSimTest, mail_links_issued_by_the_daemon_log_in_others_do_not)
{
    std::string issued = root->read_file("/var/log/coresim-maillinks.txt");
    // The first line holds one issued link in the form of a query. Without a line feed, find
    // returns npos and the whole text is taken.
    std::string link = issued.substr(0, issued.find('\n'));
    ASSERT_EQ(link.rfind("token=", 0), 0u) << issued;
    // The first two rows use the same link, so it still works after a first login, and another
    // parameter may stand before it. A token that was not issued, one that is a character short
    // and an empty query are refused.
    struct Case {
        std::string query;
        bool accepted;
    } cases[] = {
        {link, true},
        {"lang=en&" + link, true},
        {"token=" + std::string(32, '0'), false},
        {link.substr(0, link.size() - 1), false},
        {"", false},
    };
    for (const Case &c : cases) {
        CgiResponse r = mail_login(c.query);
        EXPECT_EQ(r.has_header("Location: ../../html/index.html"), c.accepted) << c.query << "\n" << r.raw;
        EXPECT_EQ(r.has_header("Location: ../../html/home.html"), !c.accepted) << c.query;
    }
}

TEST_F(LoginSimTest, poe_password_answered_and_notices_taken)
{
    CgiResponse r = get("/6075");
    EXPECT_TRUE(r.has_header("Content-type: text/plain"));
    EXPECT_EQ(r.body, "0");
    EXPECT_EQ(get("/6076").body, "OK");
    EXPECT_EQ(get("/6077").body, "OK");
    EXPECT_EQ(post_json("/6072", "{\"id\":0,\"type\":0}").body, "OK");
    std::vector<int> codes;
    // The notices are answered without waiting for the daemon, so their messages may show up in
    // its log later. The loop reads the log again every 10 ms, up to about 10 seconds, and the
    // exact counts below then catch doubled messages.
    for (int i = 0; i < 1000; ++i) {
        codes = received_codes();
        if (std::count(codes.begin(), codes.end(), 3505) >= 2 && std::count(codes.begin(), codes.end(), 3267) >= 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 3265), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 3267), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 3505), 2);
    // The daemon is still there after the requests it does not answer.
    EXPECT_EQ(get("/6075").body, "0");
}

} // namespace
