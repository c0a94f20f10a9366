// The access check in front of every command: a live session named by the cookies, the right the
// command needs, idle expiry, and the operation log's user taken from the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

#include <openssl/evp.h>

#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"
#include "tests/store_file.h"

namespace {

// Every command path of the program, from the module tables' ranges; with ends_only, the first
// and last path of each range and the named paths.
std::vector<std::string> all_command_paths(bool ends_only = false)
{
    // Both ends of a range are included. The ranges give 416 paths and the named ones 5, which is
    // the 421 the walk test asserts; a command added here changes that number too.
    const std::vector<std::pair<int, int>> ranges = {
        {6100, 6109}, {6200, 6210}, {6220, 6227},                                         // storage
        {8000, 8011},                                                                     // status
        {6000, 6002}, {6010, 6019}, {6090, 6098}, {6112, 6154}, {6157, 6186}, {6189, 6198}, // video
        {6996, 6999},
        {2000, 2001}, {2003, 2082},                                                       // camera
        {6030, 6031}, {6040, 6047},                                                       // record
        {7000, 7001}, {7010, 7011}, {7020, 7021}, {7030, 7034}, {7040, 7044}, {7050, 7051}, // network
        {7060, 7062}, {7070, 7071}, {7080, 7087}, {7089, 7096},
        {3000, 3004}, {4000, 4027},                                                       // playback
        {5000, 5012}, {6050, 6057},                                                       // ptz
        {1000, 1024}, {1030, 1034}, {6070, 6077}, {6080, 6089}, {6300, 6301}, {6310, 6311}, // system
        {6320, 6325},
        {3300, 3304},                                                                     // misc
        {6020, 6029}, {6032, 6034}, {6060, 6064},                                         // alarm
    };
    std::vector<std::string> paths;
    // With ends_only, {6000, 6002} yields /6000 and /6002 but not /6001. The two tests are joined
    // by "or", so a range of one number would still be added once.
    for (const auto &r : ranges)
        for (int n = r.first; n <= r.second; ++n)
            if (!ends_only || n == r.first || n == r.second)
                paths.push_back("/" + std::to_string(n));
    for (const char *named : {"/json", "/vb.htm", "/oem", "/dw.cgi", "/ipc"})
        paths.push_back(named);
    return paths;
}

// Paths that answer without a session. The walks over all commands skip them, and
// public_commands_need_no_session covers them.
const std::set<std::string> kPublic = {"/1000", "/1018", "/json", "/1005", "/dw.cgi"};

// Runs the requests on a few threads at once (each is its own process) and returns the answers in
// request order; a walk over every command stays quick.
std::vector<CgiResponse> run_all(const std::string &exe, const std::string &root, std::vector<CgiRequest> reqs)
{
    // Sized up front, so each worker writes to its own element and the vector never moves; no lock
    // is needed.
    std::vector<CgiResponse> out(reqs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            // next++ returns the old value atomically, so no two workers get the same index. Each
            // worker stops at its first index past the end.
            for (size_t i = next++; i < reqs.size(); i = next++) {
                // Changes the request itself, which is why run_all takes the vector by value: the
                // caller's copy stays as it was for its failure messages.
                reqs[i].env.emplace_back("NVR_IPC_STEP_MS", "2");
                out[i] = run_cgi(exe, root, reqs[i]);
            }
        });
    // The workers hold references to local variables, so they must be finished before the function
    // returns.
    for (std::thread &w : workers)
        w.join();
    return out;
}

// Needs both the status line and the exact body, so a refusal that carries extra output does not
// count as one.
bool refused(const CgiResponse &r, const std::string &status, const std::string &text)
{
    return r.has_header("Status: " + status) && r.body == text;
}

bool is_401(const CgiResponse &r) { return refused(r, "401 Unauthorized", "UNAUTHORIZED"); }
bool is_403(const CgiResponse &r) { return refused(r, "403 Forbidden", "FORBIDDEN"); }

class AccessTest : public NvrAdminTest {
protected:
    void add_account(const std::string &body)
    {
        CgiResponse r = post_json("/6071", body);
        // A successful add answers "id=" and the new number. The assert leaves just this helper,
        // so the calling test goes on and fails at its own later checks.
        ASSERT_EQ(r.body.rfind("id=", 0), 0u) << r.raw;
    }


    CgiResponse get_as(const std::string &cookie_text, const std::string &path)
    {
        CgiRequest req;
        req.path = path;
        // run() sends the administrator's cookies with a request that has none.
        req.cookie = cookie_text.empty() ? "none=1" : cookie_text;
        return run(req);
    }

    // Skips the 10 characters of "sessionId=" and takes everything after them, so the id has to be
    // the last cookie in the text.
    std::string sid() const { return cookie.substr(cookie.find("sessionId=") + 10); }

    // The stored session of the administrator's login (the only one).
    std::vector<uint8_t> admin_session_record()
    {
        StoreFile db(root->at("/mnt/nand/app/zudb.db"));
        auto all = db.records("session");
        // Anything but exactly one session gives an empty vector, which callers catch with their
        // check for 172 bytes.
        return all.size() == 1 ? all[0].second : std::vector<uint8_t>();
    }

    void set_last_use(int64_t when)
    {
        StoreFile db(root->at("/mnt/nand/app/zudb.db"));
        auto all = db.records("session");
        ASSERT_EQ(all.size(), 1u);
        std::vector<uint8_t> rec = all[0].second;
        ASSERT_EQ(rec.size(), 204u);
        memcpy(&rec[164], &when, 8);
        ASSERT_TRUE(db.put("session", all[0].first, 0, rec));
    }
};

// Based on NvrTest and not on NvrAdminTest: the test creates the account itself and never logs in,
// so the daemon can be expected to see no connection at all.
class AccessWalkTest : public NvrTest {};

TEST_F(AccessWalkTest, every_command_without_session_is_refused_and_sends_nothing)
{
    ASSERT_EQ(nvr_db({"init", "--admin-password", "pw"}), 0);
    std::vector<std::string> paths = all_command_paths();
    // Catches a path list that was changed by accident, which would quietly shrink the walk.
    ASSERT_EQ(paths.size(), 421u);
    std::vector<CgiRequest> reqs;
    for (const std::string &path : paths) {
        if (kPublic.count(path))
            continue;
        CgiRequest req;
        req.method = "POST";
        req.path = path;
        req.content_type = "application/json";
        req.body = "{\"id\":0}";
        // Names an existing user but no session, so the name alone must not be enough.
        req.cookie = "userName=admin";
        reqs.push_back(req);
    }
    std::vector<CgiResponse> answers = run_all(exe, root->path(), reqs);
    for (size_t i = 0; i < reqs.size(); ++i)
        EXPECT_TRUE(is_401(answers[i])) << reqs[i].path << ":\n" << answers[i].raw << answers[i].stderr_text;
    // Not even a connection is allowed: the refusal has to come before the command does any work
    // with the daemon.
    EXPECT_EQ(daemon->connections(), 0u);
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(AccessTest, public_commands_need_no_session)
{
    for (const std::string &path : kPublic) {
        CgiResponse r = get_as("", path);
        // Only the 401 is ruled out, since these commands may well answer an empty request with
        // some other error.
        EXPECT_FALSE(r.has_header("Status: 401 Unauthorized")) << path;
    }
}

TEST_F(AccessTest, cookies_must_name_a_live_session_of_that_user)
{
    std::string id = sid();
    std::string changed = id;
    // Alters the last of the 32 characters, going from '9' back to '0', so the id keeps its length
    // but is certain to differ.
    changed[31] = changed[31] == '9' ? '0' : static_cast<char>(changed[31] + 1);
    // The accepted rows vary order, spacing and unrelated cookies, including one whose name merely
    // ends in "userName". The refused rows drop one of the two cookies, change the case or the
    // user, or make the id differ by one character, longer, shorter or prefixed.
    struct Case {
        std::string cookie;
        bool accepted;
    } cases[] = {
        {"userName=admin; sessionId=" + id, true},
        {"lang=en; userName=admin; sessionId=" + id + "; x=1", true},
        {" sessionId=" + id + " ;userName=admin ", true},
        {"xuserName=root; userName=admin; sessionId=" + id, true},
        {"userName=admin", false},
        {"sessionId=" + id, false},
        {"userName=Admin; sessionId=" + id, false},
        {"userName=root; sessionId=" + id, false},
        {"userName=admin; sessionId=" + changed, false},
        {"userName=admin; sessionId=" + id + "0", false},
        {"userName=admin; sessionId=" + id.substr(0, 31), false},
        {"userName=admin; sessionId=" + std::string(32, '0'), false},
        {"userName=admin; xsessionId=" + id, false},
        {"userName=admin; sessionId=0", false},
    };
    for (const Case &c : cases) {
        CgiResponse r = get_as(c.cookie, "/6070");
        // /6070 answers the administrator with a JSON array, so a leading "[" proves that the
        // command really ran.
        if (c.accepted)
            EXPECT_EQ(r.body.rfind("[", 0), 0u) << c.cookie << "\n" << r.raw;
        else
            EXPECT_TRUE(is_401(r)) << c.cookie << "\n" << r.raw;
    }
}

TEST_F(AccessTest, user_name_cookie_may_be_percent_encoded)
{
    add_account(account_body("Jo Ann", "jo-pw", 1, kRemoteRights));
    std::string jo = login_as("Jo Ann", "jo-pw");
    ASSERT_FALSE(jo.empty());
    std::string id = jo.substr(jo.find("sessionId=") + 10);
    // The name is decoded and then compared whole: "%4ao%20Ann" becomes "Jo Ann", while
    // "Jo%2520Ann" becomes "Jo%20Ann" and does not match. A cut or non-hex escape is refused.
    struct Case {
        std::string user;
        bool accepted;
    } cases[] = {
        {"Jo Ann", true},
        {"Jo%20Ann", true},
        {"%4ao%20Ann", true},   // either case of hex digit
        {"Jo%20Ann%00", false}, // a NUL never ends the name early
        {"Jo%2", false},
        {"Jo%zzAnn", false},
        {"Jo%2520Ann", false},  // decoded once only
        {"Jo%20An", false},
    };
    for (const Case &c : cases) {
        // The session id is right in all rows, so the name alone decides. /1009 is used because
        // this account is not an administrator.
        CgiResponse r = get_as("userName=" + c.user + "; sessionId=" + id, "/1009");
        EXPECT_EQ(is_401(r), !c.accepted) << c.user << "\n" << r.raw;
    }
}

TEST_F(AccessTest, unauthenticated_upload_leaves_no_file)
{
    // Taken before the requests, so files that the fixture itself created do not count.
    std::vector<std::string> before = root->files_under("/");
    const std::string boundary = "XyZbOuNdArY";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"evil.cfg\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\nPAYLOAD-BYTES\r\n--" +
                             boundary + "--\r\n";
    for (const char *path : {"/1008", "/oem", "/1019", "/6321", "/1010", "/6082", "/2079"}) {
        CgiRequest req;
        req.method = "POST";
        req.path = path;
        req.query = "param:abc";
        req.content_type = "multipart/form-data; boundary=" + boundary;
        req.body = body;
        // An id of the right length that belongs to no session, so the refusal comes from the
        // lookup and not from the form of the cookie.
        req.cookie = "userName=admin; sessionId=12345678901234567890123456789012";
        CgiResponse r = run(req);
        EXPECT_TRUE(is_401(r)) << path << "\n" << r.raw;
    }
    std::vector<std::string> after = root->files_under("/");
    // The database keeps its journal files between requests; nothing else may appear.
    auto strip = [](std::vector<std::string> v) {
        v.erase(std::remove_if(v.begin(), v.end(),
                               [](const std::string &f) { return f.find("zudb.db") != std::string::npos; }),
                v.end());
        return v;
    };
    // A 401 alone would not show that the upload was left unwritten; comparing the two listings
    // does.
    EXPECT_EQ(strip(after), strip(before));
}

TEST_F(AccessTest, unknown_path_needs_a_session_and_then_answers_nothing)
{
    EXPECT_TRUE(is_401(get_as("", "/9999")));
    CgiResponse r = get("/9999");
    // raw covers headers and body, so the program prints nothing at all. The first check shows
    // that without a session the answer is the same 401 as for a real command.
    EXPECT_EQ(r.raw, "");
}

TEST_F(AccessTest, account_without_rights_is_forbidden_all_but_logout)
{
    add_account(account_body("viewer", "viewer-pw", 1));
    std::string viewer = login_as("viewer", "viewer-pw");
    ASSERT_FALSE(viewer.empty());
    // Discards whatever creating the account and logging in may have sent, so that the later check
    // covers the refused commands alone.
    daemon->clear();
    std::vector<CgiRequest> reqs;
    // The ends of each range are enough here, and they keep the number of processes low.
    for (const std::string &path : all_command_paths(true)) {
        // /1014 has to work for any session, so it is left out of the refusals and called last,
        // when the session is no longer needed.
        if (kPublic.count(path) || path == "/1014")
            continue;
        CgiRequest req;
        req.path = path;
        req.cookie = viewer;
        reqs.push_back(req);
    }
    std::vector<CgiResponse> answers = run_all(exe, root->path(), reqs);
    for (size_t i = 0; i < reqs.size(); ++i)
        EXPECT_TRUE(is_403(answers[i])) << reqs[i].path << "\n" << answers[i].raw << answers[i].stderr_text;
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_EQ(get_as(viewer, "/1014").body, "OK");
}

TEST_F(AccessTest, administrator_commands_need_account_type_0)
{
    // op has all the remote rights but type 1, and boss has type 0 with no rights listed, so the
    // account type is the one thing that can explain the different answers.
    add_account(account_body("op", "op-pw", 1, kRemoteRights));
    add_account(account_body("boss", "boss-pw", 0));
    std::string op = login_as("op", "op-pw");
    std::string boss = login_as("boss", "boss-pw");
    ASSERT_FALSE(op.empty());
    ASSERT_FALSE(boss.empty());
    for (const char *path : {"/6070", "/6071", "/6072", "/6073", "/6074", "/6075", "/6076", "/6077", "/vb.htm",
                             "/oem", "/ipc", "/1019"}) {
        EXPECT_TRUE(is_403(get_as(op, path))) << path;
        // Excludes just the 403, because an empty request may fail in other ways once access is
        // granted.
        EXPECT_FALSE(is_403(get_as(boss, path))) << path;
    }
    // Type 0 holds every right without the right flags set.
    EXPECT_EQ(get_as(boss, "/6070").body.rfind("[", 0), 0u);
}

TEST_F(AccessTest, each_remote_right_opens_its_commands_only)
{
    // One command per right and one of another right; each ends early on an empty request.
    struct Case {
        const char *right;
        const char *own;
        const char *other;
    } cases[] = {
        {"remoteLiveView", "/4011", "/4003"},      {"remotePlayback", "/4003", "/4011"},
        {"remoteRetrieve", "/4027", "/4003"},      {"remoteSmartAnalysis", "/6132", "/6012"},
        {"remoteEvent", "/6012", "/6132"},         {"remoteCamera", "/2004", "/6101"},
        {"remoteStorage", "/6101", "/2004"},       {"remoteSettings", "/7001", "/1015"},
        {"remoteStatus", "/1015", "/7001"},        {"remoteShutdown", "/1004", "/1015"},
    };
    // Each round makes a new account that holds a single right, so a success cannot come from a
    // right given earlier. The pairs cross over: /4011 opens with remoteLiveView and is refused
    // with remotePlayback, and /4003 the other way round.
    for (const Case &c : cases) {
        std::string name = std::string("u") + c.right;
        add_account(account_body(name, "pw", 1, {c.right}));
        std::string session = login_as(name, "pw");
        ASSERT_FALSE(session.empty());
        CgiResponse own = get_as(session, c.own);
        // Rules out 401 too, otherwise a broken login would pass as access granted.
        EXPECT_FALSE(is_403(own) || is_401(own)) << c.right << " " << c.own;
        EXPECT_TRUE(is_403(get_as(session, c.other))) << c.right << " " << c.other;
    }
}

TEST_F(AccessTest, session_expires_after_idle_time)
{
    int64_t now = time(nullptr);
    set_last_use(now - 1000);
    EXPECT_EQ(get("/6070").body.rfind("[", 0), 0u);
    // An accepted request refreshes the last use.
    std::vector<uint8_t> rec = admin_session_record();
    ASSERT_EQ(rec.size(), 204u);
    int64_t last = 0;
    memcpy(&last, &rec[164], 8);
    EXPECT_GE(last, now);

    set_last_use(now - 1801);
    EXPECT_TRUE(is_401(get("/6070")));

    ASSERT_EQ(nvr_db({"set-param", "session_idle_timeout", "60"}), 0);
    set_last_use(now - 50);
    EXPECT_EQ(get("/6070").body.rfind("[", 0), 0u);
    set_last_use(now - 61);
    EXPECT_TRUE(is_401(get("/6070")));
}

TEST_F(AccessTest, session_record_keeps_a_digest_never_the_id)
{
    std::vector<uint8_t> rec = admin_session_record();
    ASSERT_EQ(rec.size(), 204u);
    std::string id = sid();
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(id.data(), id.size(), digest, &len, EVP_sha256(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.begin() + 32), std::vector<uint8_t>(digest, digest + 32));
    EXPECT_EQ(le32(rec, 32), 0);                         // account session
    EXPECT_EQ(le32(rec, 36), 0);                         // slot of admin
    EXPECT_EQ(cstr_at(rec, 40, 64), "admin");
    EXPECT_EQ(le32(rec, 104), 0);                        // type
    EXPECT_EQ(cstr_at(rec, 108, 46), "127.0.0.1");
    // The credential: SHA-256 of the id's digest and the account's stored hash.
    std::string hash = cstr_at(StoreFile(root->at("/mnt/nand/app/zudb.db")).record("user", 0), 72, 33);
    ASSERT_EQ(hash.size(), 32u);
    std::string bound = std::string(reinterpret_cast<char *>(digest), 32) + hash;
    unsigned char credential[32];
    EVP_Digest(bound.data(), bound.size(), credential, &len, EVP_sha256(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 172, rec.end()), std::vector<uint8_t>(credential, credential + 32));
    // No file of the device holds the id itself.
    for (const std::string &f : root->files_under("/"))
        EXPECT_EQ(root->read_file("/" + f).find(id), std::string::npos) << f;
}

TEST_F(AccessTest, check_can_be_switched_off)
{
    ASSERT_EQ(nvr_db({"set-param", "session_check", "0"}), 0);
    // No session is sent and /6070 is otherwise for administrators, so the setting lifts the check
    // of rights along with that of the session.
    EXPECT_EQ(get_as("", "/6070").body.rfind("[", 0), 0u);
}

TEST_F(AccessTest, operation_log_names_the_session_user_not_the_cookie)
{
    add_account(account_body("victim", "v-pw", 1));
    // Creating the account may have been logged too; without this, element 0 below could be that
    // record and not the one for the deletion.
    daemon->clear();
    // A cookie text from which a plain search for "userName" would read "mallory".
    CgiRequest req;
    req.method = "POST";
    req.path = "/6073";
    req.content_type = "application/json";
    // Id 1 is the account added above; the administrator sits in slot 0.
    req.body = "{\"id\":1,\"type\":1}";
    req.cookie = "xuserName=mallory; userName=admin; sessionId=" + sid();
    ASSERT_EQ(run(req).body, "OK");
    ASSERT_TRUE(daemon->wait_for(3485));
    std::vector<uint8_t> log = daemon->messages(3485)[0].payload;
    ASSERT_EQ(log.size(), 680u);
    EXPECT_EQ(cstr_at(log, 90, 64), "admin");
}

TEST_F(AccessTest, account_changes_end_its_sessions)
{
    // Each row makes an account, logs it in, changes it as administrator and then tries the old
    // cookies again.
    struct Case {
        const char *name;
        std::string change; // "/6072" body; empty deletes the account
    } cases[] = {
        {"gone", ""},
        {"renamed", "{\"id\":%d,\"name\":\"renamed2\"}"},
        {"demoted", "{\"id\":%d,\"type\":3}"},
    };
    for (const Case &c : cases) {
        CgiResponse added = post_json("/6071", account_body(c.name, "pw", 1, kRemoteRights));
        ASSERT_EQ(added.body.rfind("id=", 0), 0u);
        // "id=7" gives 7: the 3 characters of the prefix are skipped.
        int id = std::stoi(added.body.substr(3));
        std::string session = login_as(c.name, "pw");
        ASSERT_FALSE(session.empty());
        // Proves that the session worked before the change, so the 401 at the end is caused by the
        // change itself.
        ASSERT_FALSE(is_401(get_as(session, "/1009"))) << c.name;
        if (c.change.empty()) {
            ASSERT_EQ(post_json("/6073", "{\"id\":" + std::to_string(id) + ",\"type\":1}").body, "OK");
        } else {
            char body[128];
            // Uses the row's text as a format and puts the new id in place of its %d.
            snprintf(body, sizeof body, c.change.c_str(), id);
            ASSERT_EQ(post_json("/6072", body).body, "OK");
        }
        // The cookies still carry the old name and id. After the demotion both are unchanged, so
        // the session itself must have been ended.
        EXPECT_TRUE(is_401(get_as(session, "/1009"))) << c.name;
    }
}

} // namespace
