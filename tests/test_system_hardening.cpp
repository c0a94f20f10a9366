// The request front and the session layer under hostile use: slow and lingering bodies, requests
// from other sites, sessions of changed accounts, guessed logins, stray daemon answers, the
// language file, the last administrator and bytes that are no UTF-8.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/zusocket.h"
#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"
#include "tests/slow_client.h"

namespace {

// One framed daemon answer, as the daemon writes it on the wire.
std::vector<uint8_t> frame(int32_t code, int32_t status)
{
    std::vector<uint8_t> out(kZuMsgHeaderLen + 4);
    zu_wire_encode_header(out.data(), 1, code, 1, 4, 0);
    memcpy(out.data() + kZuMsgHeaderLen, &status, 4);
    return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool valid_json(const std::string &text)
{
    json_tokener *tok = json_tokener_new();
    json_tokener_set_flags(tok, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
    json_object *o = json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size()));
    bool ok = o && json_tokener_get_error(tok) == json_tokener_success;
    if (o)
        json_object_put(o);
    json_tokener_free(tok);
    return ok;
}

class HardeningTest : public NvrAdminTest {
protected:
    // A login without cookies from a client address; the session cookie, or "" when refused.
    std::string login_as(const std::string &name, const std::string &password, const std::string &addr = "127.0.0.1",
                         CgiResponse *out = nullptr)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = "/1000";
        req.content_type = "application/json";
        req.body = login_body(name, md5_hex(password));
        req.remote_addr = addr;
        req.cookie = "none=1";
        CgiResponse r = run(req);
        if (out)
            *out = r;
        std::string sid = member_text(r.body, "sessionId");
        return sid.empty() ? "" : "userName=" + name + "; sessionId=" + sid;
    }

    CgiResponse get_as(const std::string &who, const std::string &path)
    {
        CgiRequest req;
        req.path = path;
        req.cookie = who;
        return run(req);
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

    // The session is accepted (whatever rights its account holds).
    bool works(const std::string &who) { return !get_as(who, "/6070").has_header("Status: 401 Unauthorized"); }

    int add_account(const std::string &body)
    {
        std::string r = post_json("/6071", body).body;
        return r.rfind("id=", 0) == 0 ? std::stoi(r.substr(3)) : -1;
    }

    CgiRequest slow_post(const std::string &path, size_t length)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = path;
        req.content_type = "application/json";
        req.cookie = cookie;
        req.env.emplace_back("CONTENT_LENGTH", std::to_string(length));
        return req;
    }
};

} // namespace

// A client that trickles its body holds no transaction: another request writes meanwhile.
TEST_F(HardeningTest, slow_body_does_not_hold_the_store)
{
    const std::string body = "{\"id\":0}";
    SlowCgi slow(kNvrCgi, root->path(), slow_post("/6072", body.size()), step_ms);
    slow.send("{");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past its access check
    EXPECT_EQ(post_json("/6071", account_body("op", "op-pw", 1)).body, "id=1");
    slow.send(body.substr(1));
    slow.close_input();
    EXPECT_TRUE(slow.finish(30000));
}

// A JSON body is read to CONTENT_LENGTH and no further: a login whose announced length cuts the
// body logs nobody in, and a client that keeps its connection open does not hold the request.
TEST_F(HardeningTest, body_is_read_to_content_length_only)
{
    CgiRequest req;
    req.method = "POST";
    req.path = "/1000";
    req.content_type = "application/json";
    req.body = login_body("admin", md5_hex("test-admin-pw"));
    req.cookie = "none=1";
    req.set_content_length = false;
    req.env.emplace_back("CONTENT_LENGTH", "5");
    EXPECT_EQ(run(req).raw, "");

    CgiRequest open_req = slow_post("/1000", req.body.size());
    open_req.cookie = "none=1";
    SlowCgi lingering(kNvrCgi, root->path(), open_req, step_ms);
    lingering.send(req.body);
    ASSERT_TRUE(lingering.finish(20000)) << "the request waited for the client to close";
    EXPECT_EQ(member_text(lingering.output.substr(lingering.output.find("\r\n\r\n") + 4), "type"), "0");
}

// Requests the browser marks as made by another origin (cross-site, same-site or anything but
// same-origin and none), or whose origin is another host, are refused before anything runs;
// requests without those headers pass; the mail-link login stays open to them.
TEST_F(HardeningTest, cross_site_requests_are_refused_before_anything_runs)
{
    int id = add_account(account_body("victim", "v-pw", 1));
    ASSERT_GT(id, 0);
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool refused;
    } cases[] = {
        {{{"HTTP_SEC_FETCH_SITE", "cross-site"}}, true},
        {{{"HTTP_SEC_FETCH_SITE", "same-site"}}, true}, // another port or a sibling host
        {{{"HTTP_SEC_FETCH_SITE", "Same-Site"}}, true},
        {{{"HTTP_SEC_FETCH_SITE", "something-new"}}, true},
        {{{"HTTP_SEC_FETCH_SITE", "Same-Origin"}}, false},
        {{{"HTTP_ORIGIN", "http://attacker.example"}}, true},
        {{{"HTTP_ORIGIN", "null"}}, true},
        {{{"HTTP_ORIGIN", "http://127.0.0.1:8080"}}, true}, // another port is another origin
        {{{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://127.0.0.1"}}, false},
        {{{"HTTP_SEC_FETCH_SITE", "none"}}, false},
        {{}, false},
    };
    for (const Case &c : cases) {
        CgiRequest req;
        req.path = "/6070";
        req.cookie = cookie;
        req.env = c.headers;
        CgiResponse r = run(req);
        std::string what = c.headers.empty() ? "none" : c.headers[0].second;
        EXPECT_EQ(r.has_header("Status: 403 Forbidden"), c.refused) << what;
        if (c.refused) {
            EXPECT_EQ(r.body, "FORBIDDEN") << what;
        }
    }
    // A cross-site delete through GET changes nothing; a login from another site gets no session.
    CgiRequest del;
    del.path = "/6073";
    del.query = "{%22id%22:" + std::to_string(id) + ",%22type%22:1}";
    del.cookie = cookie;
    del.env = {{"HTTP_SEC_FETCH_SITE", "cross-site"}};
    EXPECT_EQ(run(del).body, "FORBIDDEN");
    EXPECT_NE(get("/6070").body.find("\"victim\""), std::string::npos);
    // An <img> on another port of the device (no Origin, "same-site") adds no account; the
    // browser's own GET set (same-origin) does.
    CgiRequest add;
    add.path = "/6071";
    add.query = "{%22name%22:%22intruder%22,%22password%22:%22x%22,%22type%22:0,%22permission%22:0,"
                "%22remotePermission%22:0}";
    add.cookie = cookie;
    add.env = {{"HTTP_SEC_FETCH_SITE", "same-site"}};
    EXPECT_EQ(run(add).body, "FORBIDDEN");
    EXPECT_EQ(get("/6070").body.find("\"intruder\""), std::string::npos);
    add.env = {{"HTTP_SEC_FETCH_SITE", "same-origin"}};
    EXPECT_EQ(run(add).body.rfind("id=", 0), 0u);
    CgiRequest login;
    login.method = "POST";
    login.path = "/1000";
    login.content_type = "application/json";
    login.body = login_body("admin", md5_hex("test-admin-pw"));
    login.env = {{"HTTP_ORIGIN", "http://attacker.example"}};
    EXPECT_EQ(run(login).body, "FORBIDDEN");

    daemon->answer_status(3504, 0);
    CgiRequest mail;
    mail.path = "/1018";
    mail.query = "token=1";
    mail.env = {{"HTTP_SEC_FETCH_SITE", "cross-site"}, {"HTTP_ORIGIN", "null"}};
    CgiResponse r = run(mail);
    EXPECT_NE(r.headers.find("Location: ../../html/index.html"), std::string::npos) << r.raw;
}

// A password change ends the account's other sessions (the changing one stays); deleting,
// renaming or replacing an account ends all its sessions for good.
TEST_F(HardeningTest, sessions_end_with_what_they_stand_for)
{
    const std::string other_admin = login_as("admin", "test-admin-pw");
    ASSERT_TRUE(works(other_admin));
    ASSERT_EQ(post_json("/6072", "{\"id\":0,\"password\":\"" + md5_hex("new-admin-pw") + "\"}").body, "OK");
    EXPECT_TRUE(works(cookie));
    EXPECT_FALSE(works(other_admin));

    struct Case {
        const char *what;
        std::string change; // "/6072" body for the account, or "" to delete it
    } cases[] = {
        {"password set by another", "\"password\":\"" + md5_hex("other") + "\""},
        {"renamed", "\"name\":\"op2\""},
        {"deleted", ""},
    };
    for (const Case &c : cases) {
        int id = add_account(account_body("op", "op-pw", 1));
        ASSERT_GT(id, 0) << c.what;
        std::string op = login_as("op", "op-pw");
        ASSERT_TRUE(works(op)) << c.what;
        if (c.change.empty())
            ASSERT_EQ(post_json("/6073", "{\"id\":" + std::to_string(id) + ",\"type\":1}").body, "OK");
        else
            ASSERT_EQ(post_json("/6072", "{\"id\":" + std::to_string(id) + "," + c.change + "}").body, "OK");
        EXPECT_FALSE(works(op)) << c.what;
        // A new account of the same name in the same slot never revives the old session.
        post_json("/6073", "{\"id\":" + std::to_string(id) + ",\"type\":1}");
        ASSERT_EQ(add_account(account_body("op", "op-pw", 1)), id) << c.what;
        EXPECT_FALSE(works(op)) << c.what;
        post_json("/6073", "{\"id\":" + std::to_string(id) + ",\"type\":1}");
    }

    // A password replaced by any other path (the database tool here, an import as well) ends the
    // sessions opened with the one before; a login with the new password works.
    ASSERT_TRUE(works(cookie));
    ASSERT_EQ(nvr_db({"init", "--admin-password", "tool-pw"}), 0);
    EXPECT_FALSE(works(cookie));
    EXPECT_TRUE(works(login_as("admin", "tool-pw")));
}

// After login_max_failures wrong logins in a row for a name from one address, that name is
// refused there for login_lock_seconds whatever the password, with the wrong-password answer;
// other addresses are not locked out; a success resets the count; every lock is logged.
TEST_F(HardeningTest, repeated_failed_logins_lock_the_name_for_that_address)
{
    ASSERT_GT(add_account(account_body("op", "op-pw", 1)), 0);
    daemon->clear();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(login_as("op", "wrong", "10.0.0.1"), "");
    EXPECT_NE(login_as("op", "op-pw", "10.0.0.1"), ""); // the fifth is right: the count starts over
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(login_as("op", "wrong", "10.0.0.1"), "");
    CgiResponse r;
    EXPECT_EQ(login_as("op", "op-pw", "10.0.0.1", &r), "");
    EXPECT_EQ(member_text(r.body, "type"), "-1");
    EXPECT_NE(login_as("op", "op-pw", "10.0.0.2"), "");
    EXPECT_NE(login_as("admin", "test-admin-pw", "10.0.0.1"), "");

    // The lock is logged once, naming the user.
    ASSERT_TRUE(daemon->settle());
    int locks = 0;
    for (const DaemonMessage &m : daemon->messages(3485))
        if (m.payload.size() == 680 && le32(m.payload, 32) == 930) {
            ++locks;
            EXPECT_EQ(static_cast<int64_t>(le64(m.payload, 8)), 201);
            EXPECT_EQ(cstr_at(m.payload, 90, 64), "op");
        }
    EXPECT_EQ(locks, 1);

    // Both are settings. Under the memory checker a login takes seconds: the lock lasts longer.
    const int lock_s = memcheck_run() ? 30 : 2;
    ASSERT_EQ(nvr_db({"set-param", "login_max_failures", "2"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "login_lock_seconds", std::to_string(lock_s)}), 0);
    for (int i = 0; i < 2; ++i)
        login_as("admin", "wrong", "10.0.0.3");
    EXPECT_EQ(login_as("admin", "test-admin-pw", "10.0.0.3"), "");
    std::this_thread::sleep_for(std::chrono::seconds(lock_s + 1));
    EXPECT_NE(login_as("admin", "test-admin-pw", "10.0.0.3"), "");
}

// The system module acts only on the answer its request waits for, and writes one response.
TEST_F(HardeningTest, stray_and_repeated_daemon_answers_are_ignored)
{
    DaemonReply twice;
    twice.raw = frame(8265, 0) + frame(8265, 7);
    daemon->on(3265, twice);
    CgiResponse r = get("/6075");
    EXPECT_EQ(r.body, "0");
    EXPECT_EQ(count_of(r.raw, "Content-type"), 1u);

    DaemonReply other;
    other.raw = frame(8504, 0);
    daemon->on(3265, other);
    EXPECT_EQ(get("/6075").body, "{status:\"CGI ERROR\"}");

    DaemonReply mixed;
    mixed.raw = frame(8265, 0) + frame(8504, 0);
    daemon->on(3504, mixed);
    CgiRequest mail;
    mail.path = "/1018";
    mail.query = "token=1";
    r = run(mail);
    EXPECT_EQ(r.raw.rfind("Set-Cookie: ", 0), 0u) << r.raw;
    EXPECT_EQ(count_of(r.raw, "Content-type"), 0u) << r.raw;
    EXPECT_NE(r.headers.find("Location: ../../html/index.html"), std::string::npos) << r.raw;
}

// The language list is written to a new file beside the live one and moved over it: a link
// planted anywhere is never followed, and the file's mode does not depend on the umask.
TEST_F(HardeningTest, language_file_follows_no_link_and_ignores_the_umask)
{
    const char kLanguages[] = "{\"defaultLan\":\"en\",\"list\":[{\"value\":\"en\",\"name\":\"English\",\"isDefault\":true}]}";
    const std::string dir = "/opt/app/www/webfile/json";
    root->write_file("/victim", "keep");
    root->write_file(dir + "/languages.json", "old\n");
    ASSERT_EQ(symlink(root->at("/victim").c_str(), root->at(dir + "/languages_bak.json").c_str()), 0);
    mode_t old_mask = umask(0);
    CgiResponse r = post_json("/1001", kLanguages);
    umask(old_mask);
    EXPECT_EQ(r.body, "OK");
    EXPECT_EQ(root->read_file("/victim"), "keep");
    struct stat st;
    ASSERT_EQ(lstat(root->at(dir + "/languages.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(root->read_file(dir + "/languages.json"), std::string(kLanguages) + "\n");
    EXPECT_EQ(root->files_under(dir).size(), 2u); // the list and the planted link, nothing left over
}

// The last enabled administrator can be neither deleted nor demoted; with a second one both work.
TEST_F(HardeningTest, last_administrator_stays)
{
    EXPECT_EQ(post_json("/6073", "{\"id\":0,\"type\":0}").raw, "");
    EXPECT_EQ(post_json("/6072", "{\"id\":0,\"type\":1}").raw, "");
    std::string list = get("/6070").body;
    json_object *arr = json_tokener_parse(list.c_str());
    ASSERT_TRUE(arr && json_object_is_type(arr, json_type_array)) << list;
    ASSERT_EQ(json_object_array_length(arr), 1u);
    std::string admin = json_object_to_json_string(json_object_array_get_idx(arr, 0));
    json_object_put(arr);
    EXPECT_EQ(member_text(admin, "name"), "admin");
    EXPECT_EQ(member_text(admin, "type"), "0");
    EXPECT_TRUE(works(cookie));

    int second = add_account(account_body("root2", "r-pw", 0));
    ASSERT_GT(second, 0);
    EXPECT_EQ(post_json("/6072", "{\"id\":0,\"type\":1}").body, "OK");
    // root2 is now the last one.
    std::string r2 = login_as("root2", "r-pw");
    EXPECT_EQ(post_as(r2, "/6073", "{\"id\":" + std::to_string(second) + ",\"type\":0}").raw, "");
    EXPECT_TRUE(works(r2));
}

// Every JSON answer is valid UTF-8, also for names stored as raw bytes.
TEST_F(HardeningTest, answers_are_valid_utf8)
{
    ASSERT_GT(add_account(std::string("{\"name\":\"x\xff\xfe\",\"password\":\"") + md5_hex("p") +
                          "\",\"type\":1,\"permission\":0,\"remotePermission\":0}"),
              0);
    std::string list = get("/6070").body;
    EXPECT_TRUE(valid_json(list)) << list;
    EXPECT_NE(list.find("x\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos) << list;
}
