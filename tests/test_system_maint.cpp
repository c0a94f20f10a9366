// Maintenance through the program: restart and its state, restore defaults, configuration
// export, import (the uploaded path one argument of the tool) and download, the device's facts
// and identity, retention of logs and pictures; a round trip through our own profile tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "modules/system/admin.h"
#include "tests/accounts.h"
#include "tests/config_archive.h"
#include "tests/store_file.h"
#include "tests/system_admin_test.h"

namespace {

// These tests run the maintenance commands against a scripted daemon, a settings database under
// the test root and a configuration tool found through PATH. That tool is either a small fake that
// records its arguments or the project's own, so the same commands are checked first for how they
// call it and later for what a real export and import do to the data. The daemon's message list
// shows what was done and in which order; the database is opened directly to see what was stored.
// Import cases build an archive from a changed copy of the live database, upload it and then look
// at the live one.
const char kStore[] = "/mnt/nand/app/zudb.db";

// Fixture for the maintenance commands. The login's messages are dropped during set-up, so a test
// may compare the whole message list from its first request on.
class MaintTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        step_ms = "1"; // "no answer" cases wait 1000 steps
        NvrAdminTest::SetUp();
        daemon->clear(); // the login's log entry
    }
    // A request with its own PATH in the program's environment, which decides which tool the
    // program finds by name. The test process keeps its own PATH.
    CgiResponse get_with_path(const std::string &path, const std::string &path_env)
    {
        CgiRequest req;
        req.path = path;
        req.env.push_back({"PATH", path_env});
        return run(req);
    }
    CgiResponse upload(const std::string &filename, const std::string &content, const std::string &path_env)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = "/1008";
        req.content_type = "multipart/form-data; boundary=XyZzy";
        req.body = upload_body("XyZzy", filename, content);
        req.env.push_back({"PATH", path_env});
        return run(req);
    }
    // Folds each operation log message into one number, the sub-type at byte 8 times 1000 plus the
    // last three digits of the parameter at byte 32. Sub-type 200 with parameter 900 gives 200900,
    // so a test can compare type and parameter at once.
    std::vector<int64_t> log_entries()
    {
        std::vector<int64_t> subs;
        for (const DaemonMessage &m : daemon->messages(kReqOperationLog))
            subs.push_back(le32(m.payload, 8) * 1000 + le32(m.payload, 32) % 1000);
        return subs;
    }
    // A login as `name` without cookies: the answer's session cookie, or "" when refused.
    // True when the session is accepted (a command any session may send is not refused).
    bool works(const std::string &session)
    {
        CgiRequest req;
        req.path = "/1001";
        // A refused login gives an empty string. It is replaced by a cookie that belongs to no
        // session, so the request is judged as a stranger's and the answer is false.
        req.cookie = session.empty() ? "none=1" : session;
        return run(req).headers.find("Status: 401") == std::string::npos;
    }
    // This device's settings database as a file of its own, changed by `change` (given the copy),
    // and packed as a configuration archive.
    template <typename Change> std::string archive_of_store(Change change)
    {
        // The change is made to a copy, so building an archive leaves the live database alone and
        // only an upload can alter it.
        root->write_file("/work/zudb.db", root->read_file(kStore));
        {
            // The inner block closes the copy before its bytes are read for the archive, so that
            // the changes are in the file by then.
            StoreFile copy(root->at("/work/zudb.db"));
            change(copy);
        }
        return config_archive({{"zudb.db", root->read_file("/work/zudb.db")}});
    }
    // The codes of all messages in the order they came, for checks where the sequence matters and
    // not just the presence.
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> c;
        for (const DaemonMessage &m : daemon->messages())
            c.push_back(m.code);
        return c;
    }
};

} // namespace

TEST_F(MaintTest, restart_restore_and_restart_state)
{
    EXPECT_EQ(post_json("/1004", "").body, "OK");
    // The log entry has to come before the restart request, since nothing can be counted on once
    // the device goes down. The restore below keeps the same order: first the flags saying what to
    // keep, then the defaults, the log entry, and the restart last.
    EXPECT_EQ(codes(), (std::vector<int32_t>{kReqOperationLog, kReqRestart}));
    EXPECT_EQ(log_entries(), (std::vector<int64_t>{200900}));
    EXPECT_TRUE(daemon->messages(kReqRestart)[0].payload.empty());

    daemon->clear();
    EXPECT_EQ(post_json("/1006", R"({"keepIp":1,"keepUser":0})").body, "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{kReqRestoreFlags, kReqRestoreDefaults, kReqOperationLog, kReqRestart}));
    std::vector<uint8_t> flags = daemon->messages(kReqRestoreFlags)[0].payload;
    ASSERT_EQ(flags.size(), 8u);
    EXPECT_EQ(le32(flags, 0), 1);
    EXPECT_EQ(le32(flags, 4), 0);
    EXPECT_EQ(log_entries(), (std::vector<int64_t>{215900}));
    daemon->clear();
    // A body that cannot be read must stop the command before its first message; a restore with
    // guessed flags could wipe the addresses or the accounts.
    EXPECT_EQ(post_json("/1006", "not json").raw, "");
    EXPECT_TRUE(daemon->messages().empty());

    // The state: "NO OK" without the daemon's marker, and channel 0's zero intervals become 20.
    {
        // The block closes this connection before the program opens the same database.
        StoreFile store(root->at(kStore));
        std::vector<uint8_t> m(700, 0);
        m[392] = 9; // a stored field beside the intervals stays
        ASSERT_TRUE(store.put("motion", 0, 0, m));
    }
    EXPECT_EQ(get("/1005").body, "NO OK");
    // Asking for the state also writes: the two zero intervals at bytes 388 and 468 are stored as
    // 20 even though the answer was "NO OK". The length and byte 392 show that the record was
    // changed in place and not built anew.
    std::vector<uint8_t> motion = StoreFile(root->at(kStore)).record("motion", 0);
    ASSERT_EQ(motion.size(), 700u);
    EXPECT_EQ(le32(motion, 388), 20);
    EXPECT_EQ(le32(motion, 468), 20);
    EXPECT_EQ(motion[392], 9);
    // The marker is an empty file, so its existence alone turns the answer to "OK".
    root->write_file("/tmp/zucore", "");
    EXPECT_EQ(get("/1005").body, "OK");
}

TEST_F(MaintTest, export_runs_the_tool_and_names_the_file)
{
    std::string path = path_with(*root);
    // The fake tool does what the program relies on: it leaves the path of the finished archive in
    // a file under /tmp. The program answers with the last part of that path only, so
    // /tmp/a/cfg_2024.tar becomes cfg_2024.tar.
    fake_program(*root, "razudoduv", 0, "printf '/tmp/a/cfg_2024.tar' > \"$NVR_ROOT/tmp/.export_down_file\"");
    CgiResponse r = get_with_path("/1007", path);
    EXPECT_EQ(r.body, "OK filename=cfg_2024.tar\r\n");
    EXPECT_EQ(root->read_file("/razudoduv.args"), "-e\n" + root->at("/tmp") + "\n");
    EXPECT_EQ(log_entries(), (std::vector<int64_t>{213900}));

    // A tool that succeeds but leaves no path still counts as a success; the answer then has no
    // file name.
    fake_program(*root, "razudoduv", 0, "rm -f \"$NVR_ROOT/tmp/.export_down_file\"");
    EXPECT_EQ(get_with_path("/1007", path).body, "OK");
    daemon->clear();
    // A non-zero exit status makes the command fail, and a failed export writes no log entry.
    fake_program(*root, "razudoduv", 3);
    EXPECT_EQ(get_with_path("/1007", path).body, "CGI ERROR");
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(MaintTest, import_hands_a_hostile_name_to_the_tool_as_one_argument)
{
    std::string path = path_with(*root);
    // The name has quotes, a semicolon, both forms of command substitution, an ampersand and a
    // pipe. A shell given this name would create one of the pwned files or split it into several
    // words; the recorded arguments must show it whole, on one line.
    const std::string hostile = "x'; touch pwned; $(touch pwned2) `id`&y.tar|z";
    fake_program(*root, "razudoduv", 0);
    EXPECT_EQ(upload(hostile, "CFG", path).body, "OK");
    EXPECT_EQ(root->read_file("/razudoduv.args"), "-i\n" + root->at("/tmp/" + hostile) + "\n");
    EXPECT_FALSE(root->exists("/pwned") || root->exists("/tmp/pwned") || root->exists("/pwned2"));
    EXPECT_FALSE(root->exists("/tmp/" + hostile));
    EXPECT_EQ(log_entries(), (std::vector<int64_t>{214900}));

    // A failed import keeps the file and logs nothing.
    daemon->clear();
    fake_program(*root, "razudoduv", 1);
    EXPECT_EQ(upload("bad.tar", "CFG", path).body, "CGI ERROR");
    EXPECT_EQ(root->read_file("/tmp/bad.tar"), "CFG");
    EXPECT_TRUE(daemon->messages().empty());

    // Only a file the upload intake stored for this request reaches the tool.
    unlink(root->at("/razudoduv.args").c_str());
    fake_program(*root, "razudoduv", 0);
    root->write_file("/tmp/victim.tar", "KEEP");
    // These bodies are no uploads but plain text naming a file that exists. The path must not be
    // taken from the body, or any file named there could be imported and then deleted.
    for (const std::string &text : {root->at("/tmp/victim.tar"), root->at("/tmp/victim.tar") + " & x", std::string("")}) {
        CgiRequest req;
        req.method = "POST";
        req.path = "/1008";
        req.content_type = "application/json";
        req.body = text;
        req.env.push_back({"PATH", path});
        EXPECT_EQ(run(req).body, "CGI ERROR") << text;
    }
    EXPECT_EQ(root->read_file("/tmp/victim.tar"), "KEEP");
    EXPECT_FALSE(root->exists("/razudoduv.args"));
}

TEST_F(MaintTest, download_serves_only_a_regular_file_in_the_export_folder)
{
    root->write_file("/tmp/cfg.tar", std::string(10000, 'c'));
    // The stored path ends in a line break, which must not become part of the name that is opened
    // or sent in the header.
    root->write_file("/tmp/.export_down_file", "/tmp/cfg.tar\n");
    CgiResponse r = get("/1013");
    EXPECT_TRUE(r.has_header("Content-Type:application/octet-stream")) << r.headers;
    EXPECT_TRUE(r.has_header("Content-Disposition: attachment; filename= cfg.tar")) << r.headers;
    EXPECT_EQ(r.body, std::string(10000, 'c'));
    EXPECT_FALSE(root->exists("/tmp/cfg.tar"));

    root->write_file("/mnt/nand/secret.bin", "S");
    root->write_file("/tmp/real.tar", "R");
    ASSERT_EQ(symlink(root->at("/mnt/nand/secret.bin").c_str(), root->at("/tmp/link.tar").c_str()), 0);
    mkdir(root->at("/tmp/dir").c_str(), 0700);
    // The list covers a path outside the folder, one that leaves it through "..", a link, the file
    // holding the path itself, a directory, a missing file, a relative path, the bare folder and
    // an empty text. Each must yield no output at all.
    for (const char *p : {"/mnt/nand/secret.bin", "/tmp/../mnt/nand/secret.bin", "/tmp/link.tar", "/tmp/.export_down_file",
                          "/tmp/dir", "/tmp/missing.tar", "tmp/real.tar", "/tmp/", ""}) {
        root->write_file("/tmp/.export_down_file", p);
        EXPECT_EQ(get("/1013").raw, "") << p;
    }
    // A refusal must not delete either: a download removes its file after sending, and that step
    // may not run for a path that was turned down.
    EXPECT_TRUE(root->exists("/mnt/nand/secret.bin"));
    EXPECT_TRUE(root->exists("/tmp/link.tar"));
    EXPECT_TRUE(root->exists("/tmp/real.tar"));

    // A browser gone before the download still gets the file deleted.
    root->write_file("/tmp/big.tar", std::string(300000, 'b'));
    root->write_file("/tmp/.export_down_file", "/tmp/big.tar");
    CgiRequest req;
    req.path = "/1013";
    req.cookie = cookie;
    EXPECT_EQ(run_cgi_reader_gone(root->path(), req, step_ms), 0);
    EXPECT_FALSE(root->exists("/tmp/big.tar"));
}

TEST_F(MaintTest, system_facts_from_the_daemon_record)
{
    DeviceInfoRecord s;
    memset(&s, 0, sizeof s);
    s.deviceId = 7;
    s.maxCameras = 32;
    s.maxSensor = 16;
    s.maxAlarm = 4;
    s.maxAudioOut = 1;
    s.displayNum = 2;
    s.maxRs485 = 1;
    s.maxNetworkLan = 2;
    s.oemVersion = 3;
    s.zuddns = 1;
    // The whole field is filled without a terminator. The answer must have exactly 65 letters;
    // reading on to the next zero would add bytes of the fields behind it.
    memset(s.sn, 'S', sizeof s.sn); // not terminated: read within its field
    snprintf(s.prefix, sizeof s.prefix, "PFX");
    snprintf(s.product, sizeof s.product, "NVR-32");
    snprintf(s.software, sizeof s.software, "V2");
    snprintf(s.hwver, sizeof s.hwver, "HW1");
    snprintf(s.mac, sizeof s.mac, "00:11:22:33:44:55");
    s.supportTalk = 1;
    daemon->answer(kReqSystemInfo, bytes_of(s));
    // The company name comes from the settings database while most other facts come from the
    // daemon's record, so both sources are filled.
    ASSERT_EQ(nvr_db({"set-param", "company", "Acme Systems"}), 0);
    std::string path = path_with(*root);
    // The uptime text is cut ahead of the user count, so this output must give " 10:01:02 up 3
    // days,  4:05", with the leading blank kept.
    fake_program(*root, "uptime", 0, "echo ' 10:01:02 up 3 days,  4:05,  2 users,  load average: 0.00'");

    for (const char *cmd : {"/1009", "/1020"}) {
        CgiResponse r = get_with_path(cmd, path);
        EXPECT_TRUE(r.has_header("Content-type: application/json"));
        JsonAnswer j(r.body);
        ASSERT_NE(j.obj, nullptr) << r.body;
        EXPECT_EQ(JsonAnswer::keys(j.obj),
                  (std::vector<std::string>{"hostName", "deviceName", "deviceId", "product", "hwver", "software",
                                            "oemversion", "sn", "prefix", "pluginVersion", "mpluginVersion",
                                            "macAddress", "zuddns", "uptime", "sncode", "resource", "zufsDbup",
                                            "transProtocol", "streamInfo", "oemonlineupdate", "company",
                                            "isSupportTalk"}));
        EXPECT_EQ(JsonAnswer::keys(j.at("resource")),
                  (std::vector<std::string>{"displayNum", "maxAudioOut", "maxNetworkLan", "maxSensor", "maxAlarm",
                                            "maxCameras", "masRs485"}));
        EXPECT_EQ(str_of(j.at("hostName")), "");
        EXPECT_EQ(str_of(j.at("deviceName")), "NVR-32");
        EXPECT_EQ(int_of(j.at("deviceId")), 7);
        EXPECT_EQ(str_of(j.at("sn")), std::string(65, 'S'));
        EXPECT_EQ(str_of(j.at("pluginVersion")), "1.0");
        EXPECT_EQ(str_of(j.at("macAddress")), "00:11:22:33:44:55");
        EXPECT_EQ(str_of(j.at("uptime")), " 10:01:02 up 3 days,  4:05");
        EXPECT_EQ(str_of(j.at("company")), "Acme Systems");
        EXPECT_EQ(int_of(JsonAnswer::member(j.at("resource"), "maxCameras")), 32);
        EXPECT_EQ(int_of(JsonAnswer::member(j.at("resource"), "masRs485")), 1);
        EXPECT_EQ(int_of(j.at("isSupportTalk")), 1);
    }
    // Outputs whose cut would fall before their start.
    struct Case {
        // With "users" in the output the cut goes back over the count before it, otherwise over
        // the ", " before the "l" of "load". " 1 user, load" thus keeps " 1 user". Where there is
        // too little text to go back over, the result is empty, and without either word the text
        // stays whole.
        const char *out;
        const char *uptime;
    } cases[] = {{"users", ""}, {"l", ""}, {" 1 user, load", " 1 user"}, {"nothing", "nothing"}};
    for (const Case &c : cases) {
        fake_program(*root, "uptime", 0, std::string("printf '") + c.out + "'");
        JsonAnswer j(get_with_path("/1009", path).body);
        EXPECT_EQ(str_of(j.at("uptime")), c.uptime) << c.out;
    }
    daemon->silence(kReqSystemInfo);
    EXPECT_EQ(get("/1009").body, "{status:\"CGI ERROR\"}");
}

TEST_F(MaintTest, identity_and_retention_are_validated_and_stored)
{
    // An overlong host name is shortened to 127 characters and not refused. The identifier 255 is
    // the highest value accepted; 0 and 256 are refused below.
    EXPECT_EQ(post_json("/1012", R"({"hostName":")" + std::string(200, 'h') + R"(","deviceId":255})").body, "OK");
    std::vector<uint8_t> net = StoreFile(root->at(kStore)).record("network", 0);
    ASSERT_EQ(net.size(), 900u);
    EXPECT_EQ(cstr_at(net, 4, 132), std::string(127, 'h'));
    std::string id;
    nvr_db({"get-param", "deviceid"}, &id);
    EXPECT_EQ(id, "255\n");
    ASSERT_EQ(daemon->messages(kReqDeviceId).size(), 1u);
    // The identifier travels as a four-byte little-endian number, so 255 is a single 255 followed
    // by three zeros.
    EXPECT_EQ(daemon->messages(kReqDeviceId)[0].payload, (std::vector<uint8_t>{255, 0, 0, 0}));
    std::vector<uint8_t> area = daemon->messages(kReqSectionChanged).at(0).payload;
    EXPECT_EQ(area.size(), 32u);
    EXPECT_EQ(cstr_at(area, 0, 32), "hostname");

    daemon->clear();
    for (const char *bad : {R"({"hostName":"a","deviceId":0})", R"({"hostName":"a","deviceId":256})",
                            R"({"hostName":"","deviceId":1})", R"({"deviceId":1})", R"({"hostName":"a"})",
                            R"({"hostName":5,"deviceId":1})", "x"})
        EXPECT_EQ(post_json("/1012", bad).raw, "") << bad;
    EXPECT_TRUE(daemon->messages().empty());

    // Retention takes certain values, not a range: 2 and 12 pass while 3, between them, does not.
    // -1 passes and -2 does not. The picture value stays at 4 throughout, so the outcome depends
    // on the log value alone.
    struct Case {
        int value;
        bool ok;
    } cases[] = {{-1, true}, {0, true}, {1, true}, {2, true}, {12, true}, {3, false}, {14, false}, {-2, false}};
    for (const Case &c : cases) {
        daemon->clear();
        std::string body = R"({"logRetention":)" + std::to_string(c.value) + R"(,"photoRetention":4})";
        EXPECT_EQ(post_json("/1017", body).body, c.ok ? "OK" : "") << c.value;
        // The daemon is told once about an accepted change and not at all about a refused one.
        // Accepted values are then read back through the program, which shows that they were
        // stored.
        EXPECT_EQ(daemon->messages(kReqMaintainChanged).size(), c.ok ? 1u : 0u) << c.value;
        if (c.ok) {
            JsonAnswer j(get("/1016").body);
            EXPECT_EQ(int_of(j.at("logRetention")), c.value);
            EXPECT_EQ(int_of(j.at("photoRetention")), 4);
        }
    }
    EXPECT_EQ(post_json("/1017", R"({"logRetention":2})").raw, "");
}

TEST_F(MaintTest, our_profile_tool_exports_and_imports_the_settings)
{
    std::string bin = kNvrCoresim;
    // Cuts the program path down to its folder, which then goes first in PATH so that the
    // project's own tool is found before any other of that name.
    bin.erase(bin.rfind('/'));
    std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    ASSERT_EQ(nvr_db({"set-param", "company", "First"}), 0);

    std::string answer = get_with_path("/1007", path).body;
    ASSERT_EQ(answer.compare(0, 19, "OK filename=config_"), 0) << answer;
    // "OK filename=" has 12 characters and the line break at the end has 2, so the name is what
    // remains after taking 14 from the length.
    std::string name = answer.substr(12, answer.size() - 14);
    struct stat st;
    ASSERT_EQ(stat(root->at("/tmp/" + name).c_str(), &st), 0);
    // The archive holds the settings database with its password hashes, so only the owner may read
    // it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string archive = get("/1013").body;
    ASSERT_GT(archive.size(), 2048u);
    // A tar header carries the word "ustar" at byte 257, so this shows a real archive and not an
    // error text.
    EXPECT_EQ(archive.compare(257, 5, "ustar"), 0);
    EXPECT_FALSE(root->exists("/tmp/" + name));

    ASSERT_EQ(nvr_db({"set-param", "company", "Second"}), 0);
    // A changed byte anywhere is refused and changes nothing.
    std::string tampered = archive;
    // Flips one bit in the middle, which keeps the length the same, so the change can be noticed
    // only by checking the content.
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_EQ(upload("tampered.tar", tampered, path).body, "CGI ERROR");
    EXPECT_EQ(upload("garbage.tar", "not an archive", path).body, "CGI ERROR");
    std::string company;
    nvr_db({"get-param", "company"}, &company);
    EXPECT_EQ(company, "Second\n");

    EXPECT_EQ(upload("saved.tar", archive, path).body, "OK");
    nvr_db({"get-param", "company"}, &company);
    EXPECT_EQ(company, "First\n");
    EXPECT_FALSE(root->exists("/tmp/saved.tar"));
    // The session of this request lived through the import.
    EXPECT_EQ(get("/1016").body.compare(0, 1, "{"), 0);
}

// The stored password hash of account slot `slot` in a store file set to the hash of `password`.
void set_stored_password(StoreFile &db, int slot, const std::string &password)
{
    // Reads the whole record, replaces the hash and writes the record back, so the account keeps
    // its other fields. The 33 bytes at offset 72 are 32 hex digits and the terminator.
    std::vector<uint8_t> user = db.record("user", slot);
    ASSERT_EQ(user.size(), 544u);
    std::string hash = md5_hex(password);
    memcpy(&user[72], hash.c_str(), 33);
    ASSERT_TRUE(db.put("user", slot, 0, user));
}

// The archive's schema never reaches the device: tables, triggers and views of the archive's own
// are dropped with the file, only its data is taken, and an archive that is not our data at all
// changes nothing.
TEST_F(MaintTest, import_takes_the_archives_data_never_its_schema)
{
    const std::string path = path_with_our_tools();
    // The SQL of each case adds objects that would act later, on the first login or the next
    // changed setting, and not during the upload. That is why every case goes on to use the device
    // after the import.
    struct Case {
        const char *what;
        const char *sql;
    } taken[] = {
        {"a trigger that deletes every account on the next insert",
         "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN DELETE FROM records WHERE kind = 'user'; END;"},
        {"triggers that freeze every setting",
         "CREATE TRIGGER freeze BEFORE UPDATE ON params BEGIN SELECT RAISE(ABORT, 'frozen'); END;"
         "CREATE TRIGGER freeze2 BEFORE INSERT ON params BEGIN SELECT RAISE(ABORT, 'frozen'); END;"},
        {"a table and an index of its own", "CREATE TABLE extra(x); CREATE INDEX by_data ON records(data);"},
    };
    for (const Case &c : taken) {
        std::string archive = archive_of_store([&](StoreFile &db) {
            // This must run before the case's own SQL: with the freezing triggers in place the
            // insert would be aborted. The value then shows that the archive's data did arrive.
            ASSERT_TRUE(db.exec("INSERT OR REPLACE INTO params VALUES('company', 'Imported')")) << c.what;
            ASSERT_TRUE(db.exec(c.sql)) << c.what;
        });
        EXPECT_EQ(upload("cfg.tar", archive, path).body, "OK") << c.what;
        std::string company;
        nvr_db({"get-param", "company"}, &company);
        EXPECT_EQ(company, "Imported\n") << c.what;
        // Logins insert sessions, settings are written: all as on any device.
        EXPECT_TRUE(works(login_as("admin", "test-admin-pw"))) << c.what;
        // A login stores a session in the records table. If the first trigger had survived, that
        // insert would have deleted the accounts, so a second login is needed to see the damage.
        EXPECT_TRUE(works(login_as("admin", "test-admin-pw"))) << c.what;
        ASSERT_EQ(nvr_db({"set-param", "company", "Changed"}), 0) << c.what;
        EXPECT_EQ(post_json("/1017", R"({"logRetention":2,"photoRetention":4})").body, "OK") << c.what;
        std::vector<std::string> schema;
        sqlite3 *db = nullptr;
        // Opened for reading only, so the check itself cannot alter the schema it lists.
        ASSERT_EQ(sqlite3_open_v2(root->at(kStore).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT type || ' ' || name FROM sqlite_master ORDER BY 1", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            schema.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        // The two automatic indexes are made by SQLite itself for the keys of the two tables.
        // Anything else in the list would have come from the archive.
        EXPECT_EQ(schema, (std::vector<std::string>{"index sqlite_autoindex_params_1",
                                                    "index sqlite_autoindex_records_1", "table params",
                                                    "table records"}))
            << c.what;
    }

    // Not our data: nothing is replaced, the device works as before.
    ASSERT_EQ(nvr_db({"set-param", "company", "Before"}), 0);
    // Each archive also sets the company name to "Imported", which by itself would be accepted. If
    // the name on the device is still "Before", nothing was written ahead of the refusal. The last
    // case clears the accounts with blobs of the right 544 bytes, so a check of sizes alone would
    // let it pass.
    struct Refused {
        const char *what;
        std::string sql;
    } refused[] = {
        {"a view named records", "ALTER TABLE records RENAME TO kept; CREATE VIEW records AS SELECT * FROM kept;"},
        {"a record of a known kind at another size", "INSERT OR REPLACE INTO records VALUES('motion', 3, 0, x'00')"},
        {"a record that is no blob", "INSERT OR REPLACE INTO records VALUES('motion', 3, 0, 'text')"},
        {"a setting that is no text", "INSERT OR REPLACE INTO params VALUES('company', x'00ff')"},
        {"no administrator left", "UPDATE records SET data = zeroblob(544) WHERE kind = 'user'"},
    };
    for (const Refused &c : refused) {
        std::string archive = archive_of_store([&](StoreFile &db) {
            ASSERT_TRUE(db.exec("INSERT OR REPLACE INTO params VALUES('company', 'Imported')")) << c.what;
            ASSERT_TRUE(db.exec(c.sql)) << c.what;
        });
        EXPECT_EQ(upload("bad.tar", archive, path).body, "CGI ERROR") << c.what;
        std::string company;
        nvr_db({"get-param", "company"}, &company);
        EXPECT_EQ(company, "Before\n") << c.what;
        // The accounts and sessions must be untouched too, so the session that sent the refused
        // archive still has to work.
        EXPECT_TRUE(works(cookie)) << c.what;
    }
}

// Only the record kinds this program stores are taken; device-local state in an archive (sessions,
// upload marks) never is, while the device's own lives through the import.
TEST_F(MaintTest, import_takes_only_known_records_and_no_device_state)
{
    std::vector<uint8_t> motion(700, 7);
    // One good record travels among the ones to be left out, so the import succeeds and the test
    // can tell skipping a record from refusing the archive.
    std::string archive = archive_of_store([&](StoreFile &db) {
        ASSERT_TRUE(db.put("motion", 5, 0, motion));
        ASSERT_TRUE(db.put("no_such_kind", 1, 0, std::vector<uint8_t>(16, 1)));
        ASSERT_TRUE(db.put("upload_mark", 42, 0, std::vector<uint8_t>(160, 2)));
        ASSERT_TRUE(db.put("kept_file", 42, 0, std::vector<uint8_t>(192, 3)));
        // The copy was taken from the live database and so contains the current session. Removing
        // it here means that the session found afterwards can only be the one the device kept.
        ASSERT_TRUE(db.exec("DELETE FROM records WHERE kind = 'session'"));
        ASSERT_TRUE(db.put("session", 42, 0, std::vector<uint8_t>(204, 4)));
    });
    EXPECT_EQ(upload("cfg.tar", archive, path_with_our_tools()).body, "OK");
    StoreFile live(root->at(kStore));
    EXPECT_EQ(live.record("motion", 5), motion);
    EXPECT_TRUE(live.records("no_such_kind").empty());
    EXPECT_TRUE(live.record("upload_mark", 42).empty());
    EXPECT_TRUE(live.record("kept_file", 42).empty());
    EXPECT_TRUE(live.record("session", 42).empty());
    EXPECT_EQ(live.records("session").size(), 1u); // this request's own
    EXPECT_TRUE(works(cookie));
}

// An import that changes a password ends the sessions opened with the old one, the importing
// session included; the new password logs in.
TEST_F(MaintTest, import_ends_the_sessions_of_passwords_it_changed)
{
    const std::string path = path_with_our_tools();
    // The second account must exist before the archive is built, because the archive is a copy of
    // the database at that moment and has to hold the same password for it.
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1)).body.rfind("id=", 0), 0u);
    std::string op = login_as("op", "op-pw");
    ASSERT_TRUE(works(op));
    // Only slot 0, the administrator's, gets a new hash. The two sessions then differ in just the
    // point under test: one password changed, the other did not.
    std::string archive = archive_of_store([&](StoreFile &db) { set_stored_password(db, 0, "imported-pw"); });
    EXPECT_EQ(upload("cfg.tar", archive, path).body, "OK");
    // The upload itself was answered with "OK", so the session ends only for the requests after
    // it.
    EXPECT_FALSE(works(cookie));
    EXPECT_TRUE(works(op)); // its password is the same in the archive
    EXPECT_EQ(login_as("admin", "test-admin-pw"), "");
    EXPECT_TRUE(works(login_as("admin", "imported-pw")));
}
