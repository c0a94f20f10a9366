// nvr-db run as a process on a fresh root: creating the databases, the administrator account
// (checked byte by byte in the stored record), parameters, the listing that never shows a
// secret, and many writers at once.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"

namespace {

// Drives the command line tool through nvr_db() and judges it by exit code, printed text and what
// ends up on disk under the test's root. stored_record() goes round the tool and queries SQLite
// itself, so a record's layout is checked independently of the code that wrote it, while param()
// goes back through get-param. A case has to run init or set-param before it looks at stored data,
// because a fresh root holds no databases.
class DbTool : public NvrTest {
protected:
    // The stored bytes of one record, read straight from the file.
    std::vector<uint8_t> stored_record(const char *file, const char *kind, int id1)
    {
        std::vector<uint8_t> out;
        sqlite3 *db = nullptr;
        // A read-only open never creates a missing file, so looking cannot change what is looked
        // at. A failed open returns the same empty vector as a missing row.
        if (sqlite3_open_v2(root->at(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "SELECT data FROM records WHERE kind = ?1 AND id1 = ?2 AND id2 = 0", -1, &st,
                               nullptr);
            sqlite3_bind_text(st, 1, kind, -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, id1);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(st, 0));
                // Copied before the finalize below, which ends the life of the blob SQLite handed
                // out.
                out.assign(p, p + sqlite3_column_bytes(st, 0));
            }
            sqlite3_finalize(st);
        }
        // Outside the branch because a failed open usually still yields a handle to release;
        // closing null does nothing.
        sqlite3_close(db);
        return out;
    }
    std::string param(const std::string &key)
    {
        std::string out;
        EXPECT_EQ(nvr_db({"get-param", key}, &out), 0) << key;
        // Drops just the one newline the tool prints, so an empty value comes back as "".
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
};

const char *const kDbFiles[] = {"/mnt/nand/app/zudb.db", "/mnt/nand/app/anpr.db", "/mnt/nand2/oem.db"};

} // namespace

TEST_F(DbTool, init_creates_private_databases_with_defaults_and_keeps_what_is_stored)
{
    ASSERT_EQ(nvr_db({"init"}), 0);
    for (const char *f : kDbFiles) {
        struct stat st;
        ASSERT_EQ(stat(root->at(f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_EQ(param("max_cameras"), "32");
    EXPECT_EQ(param("alarm_in"), "16");
    EXPECT_EQ(param("alarm_out"), "4");
    EXPECT_EQ(param("software_version"), "7x.7.0.9");

    // 8 differs from the default of 32, so a second init that wrote its defaults again would show.
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "8"}), 0);
    ASSERT_EQ(nvr_db({"init"}), 0);
    EXPECT_EQ(param("max_cameras"), "8");
}

TEST_F(DbTool, admin_password_creates_a_full_administrator)
{
    ASSERT_EQ(nvr_db({"init", "--admin-password", "first"}), 0);
    std::vector<uint8_t> rec = stored_record("/mnt/nand/app/zudb.db", "user", 0);
    // Fatal on mismatch, since the fixed offsets below reach the very end: the last mask starts at
    // 536 and takes 8 bytes.
    ASSERT_EQ(rec.size(), 544u);
    EXPECT_EQ(le32(rec, 0), 0);                    // id
    EXPECT_EQ(le32(rec, 4), 1);                    // enable
    EXPECT_EQ(cstr_at(rec, 8, 64), "admin");
    EXPECT_EQ(cstr_at(rec, 72, 33), md5_hex("first"));
    EXPECT_EQ(le32(rec, 108), 0);                  // type
    // Four fields of 65 bytes back to back (112 + 65 = 177, and so on), each 64 characters and a
    // terminator.
    for (size_t text : {112u, 177u, 242u, 307u})
        EXPECT_EQ(cstr_at(rec, text, 65), std::string(64, '1')) << text;
    EXPECT_EQ(cstr_at(rec, 405, 16), "0");
    // Twenty int32 flags, 424 to 500, ending where the permission field starts at 504.
    for (size_t right = 424; right < 504; right += 4)
        EXPECT_EQ(le32(rec, right), 1) << right;
    EXPECT_EQ(le32(rec, 504), -1);                 // permission
    EXPECT_EQ(le32(rec, 508), -1);                 // remotePermission
    for (size_t mask = 512; mask < 544; mask += 8)
        EXPECT_EQ(le64(rec, mask), ~0ULL) << mask;

    // Again with another password: the same account is reset, nothing is added.
    ASSERT_EQ(nvr_db({"init", "--admin-password", "second"}), 0);
    rec = stored_record("/mnt/nand/app/zudb.db", "user", 0);
    EXPECT_EQ(cstr_at(rec, 72, 33), md5_hex("second"));
    EXPECT_TRUE(stored_record("/mnt/nand/app/zudb.db", "user", 1).empty());
}

TEST_F(DbTool, parameters_and_usage)
{
    std::string out;
    // An unknown key exits with 1, which keeps it apart from the 2 of a usage error.
    EXPECT_EQ(nvr_db({"get-param", "missing"}, &out), 1);
    ASSERT_EQ(nvr_db({"set-param", "brand_new", "value with spaces"}), 0);
    EXPECT_EQ(param("brand_new"), "value with spaces");
    // An empty value counts as stored: param() still expects exit code 0, not the 1 of a missing
    // key.
    ASSERT_EQ(nvr_db({"set-param", "brand_new", ""}), 0);
    EXPECT_EQ(param("brand_new"), "");

    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"get-param"},
        {"get-param", "a", "b"},
        {"set-param", "a"},
        {"init", "--admin-password"},
        {"init", "--admin-password", ""},
        {"init", "--other", "x"},
        {"dump", "extra"},
    };
    for (const auto &args : bad) {
        EXPECT_EQ(nvr_db(args, &out), 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(out.find("usage"), std::string::npos);
    }
    EXPECT_EQ(nvr_db({"--help"}, &out), 0);
    EXPECT_NE(out.find("usage"), std::string::npos);
}

TEST_F(DbTool, dump_lists_defaults_and_accounts_but_never_a_secret)
{
    ASSERT_EQ(nvr_db({"init", "--admin-password", "hunter2"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "poepsd", "CamPw1"}), 0);
    ASSERT_EQ(nvr_db({"set-param", "smtp_password", "MailPw2"}), 0);
    std::string out;
    ASSERT_EQ(nvr_db({"dump"}, &out), 0);
    EXPECT_NE(out.find("\"max_cameras\" = \"32\""), std::string::npos) << out;
    EXPECT_NE(out.find("name \"admin\" password (set)"), std::string::npos) << out;
    EXPECT_NE(out.find("\"poepsd\" = (set)"), std::string::npos) << out;
    // The hash is searched for as well, because the account record stores the password as its MD5.
    for (const std::string &secret : {md5_hex("hunter2"), std::string("hunter2"), std::string("CamPw1"),
                                      std::string("MailPw2")})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;

    // Asking for the secret by name succeeds but is masked just as in the listing.
    ASSERT_EQ(nvr_db({"get-param", "poepsd"}, &out), 0);
    EXPECT_EQ(out, "(set)\n");
}

TEST_F(DbTool, dump_of_a_fresh_root_creates_nothing)
{
    std::string out;
    EXPECT_EQ(nvr_db({"dump"}, &out), 0);
    for (const char *f : kDbFiles)
        EXPECT_FALSE(root->exists(f)) << f;
}

// The 32-process race on one file is in unit_db; this one runs the real tool.
TEST_F(DbTool, many_writers_at_once_all_land)
{
    const int kProcs = 12;
    std::vector<pid_t> pids;
    std::vector<std::unique_ptr<Launch>> launches;
    for (int i = 0; i < kProcs; ++i) {
        std::string key = "w" + std::to_string(i), value = "v" + std::to_string(i);
        // Held by pointer so each Launch stays at its address while the vector grows; it is needed
        // again after the wait.
        launches.push_back(std::make_unique<Launch>(kNvrDb, std::vector<std::string>{"set-param", key, value}));
        Launch &l = *launches.back();
        // No child is waited for until all twelve are started, so that their writes can overlap.
        pid_t pid = fork();
        if (pid == 0) {
            setenv("NVR_ROOT", root->path().c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execv(l.path(), l.argv());
            // Reached only if execv fails. _exit skips the exit handlers and buffers copied from
            // the test process, and 127 fails the check in the wait loop.
            _exit(127);
        }
        pids.push_back(pid);
    }
    for (size_t i = 0; i < pids.size(); ++i) {
        int st = 0;
        waitpid(pids[i], &st, 0);
        launches[i]->check(st);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    std::string out;
    ASSERT_EQ(nvr_db({"dump"}, &out), 0);
    for (int i = 0; i < kProcs; ++i) {
        // The quotes and newline make the match exact: a bare w1 would also be found in w10 or
        // w11.
        std::string line = "\"w" + std::to_string(i) + "\" = \"v" + std::to_string(i) + "\"\n";
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
}
