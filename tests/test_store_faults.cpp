// The store under faults, through the real CGI: a full or read-only disk, a failed sync, a crash
// at any point of a request, another process holding the store, a damaged or missing file, a
// daemon that is not there. What users trust: an "OK" is stored, durable and whole; a failure is
// answered as one; a damaged store is repaired, never a locked-out device.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/slow_client.h"
#include "tests/store_file.h"

namespace {

const char kPassword[] = "test-admin-pw"; // the harness's administrator

bool have_strace()
{
    struct stat st;
    return stat("/usr/bin/strace", &st) == 0;
}

std::string motion_set(int chn, int interval)
{
    return "{\"camId\":" + std::to_string(chn) +
           ",\"enable\":1,\"sensitivity\":6,\"triChannels\":\"1010\",\"triAlarms\":3,\"interval\":" +
           std::to_string(interval) + ",\"motionTable\":\"ffee\",\"enableZU\":0}";
}

// "/6112": channel 0's motion settings copied to channels 1..63.
std::string copy_to_all(int interval)
{
    std::string chans;
    for (int c = 1; c < 64; ++c)
        chans += (c > 1 ? "," : "") + std::to_string(c);
    return "{\"chnid\":0,\"copyCnt\":63,\"copyChn\":[" + chans + "],\"dialog\":{\"chnid\":0,\"interval\":" +
           std::to_string(interval) + "}}";
}

constexpr size_t kMotionInterval = 388; // int32 of the stored motion record

class StoreFaultTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        if (HasFatalFailure())
            return;
        // Every motion answer is a notice; nothing is waited for.
        daemon->clear();
    }

    std::string store_path() const { return root->at("/mnt/nand/app/zudb.db"); }

    // The stored interval of a channel's motion record; -1 when none is stored.
    int stored_interval(int chn)
    {
        StoreFile f(store_path());
        std::vector<uint8_t> rec = f.record("motion", chn);
        return rec.size() >= kMotionInterval + 4 ? le32(rec, kMotionInterval) : -1;
    }

    // A wrapper that runs nvr.cgi under strace with the given options (output to the root).
    std::string traced(const std::string &options, const std::string &name = "traced-cgi")
    {
        std::string wrapper = root->at("/" + name);
        std::ofstream w(wrapper);
        w << "#!/bin/sh\nexec strace -f -qq " << options << " '" << kNvrCgi << "'\n";
        w.close();
        chmod(wrapper.c_str(), 0700);
        return wrapper;
    }

    CgiResponse post_with(const std::string &program, const std::string &path, const std::string &body)
    {
        std::string plain = exe;
        exe = program;
        CgiResponse res = post_json(path, body);
        exe = plain;
        return res;
    }

    CgiResponse login(const std::string &md5)
    {
        CgiRequest r;
        r.method = "POST";
        r.path = "/1000";
        r.content_type = "application/json";
        r.body = "{\"userName\":\"admin\",\"md5\":\"" + md5 + "\"}";
        return run_cgi(exe, root->path(), r);
    }

    // Settles the daemon and returns the codes it received since the last clear.
    std::vector<int32_t> received()
    {
        daemon->settle();
        std::vector<int32_t> codes;
        for (const DaemonMessage &m : daemon->messages())
            codes.push_back(m.code);
        return codes;
    }
};

bool is_failure(const CgiResponse &r, const std::string &text)
{
    return r.headers.find("Status: 503") != std::string::npos && r.body == text;
}

} // namespace

// ---- a change that cannot be stored is never "OK" ----

TEST_F(StoreFaultTest, a_write_or_sync_that_fails_answers_store_error_stores_and_notifies_nothing)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(post_json("/6012", motion_set(5, 20)).body, "OK");
    ASSERT_EQ(post_json("/6112", copy_to_all(20)).body, "OK");
    struct Fault {
        const char *what;
        const char *inject;
    } faults[] = {
        {"disk full", "-e trace=pwrite64,write -e inject=pwrite64:error=ENOSPC"},
        {"failed sync", "-e trace=fsync,fdatasync -e inject=fsync,fdatasync:error=EIO"},
        {"input/output error", "-e trace=pwrite64 -e inject=pwrite64:error=EIO:when=3+"},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        std::string program = traced(std::string("-o /dev/null ") + f.inject);
        daemon->clear();
        CgiResponse set = post_with(program, "/6012", motion_set(5, 55));
        EXPECT_TRUE(is_failure(set, "STORE ERROR")) << set.raw;
        CgiResponse copy = post_with(program, "/6112", copy_to_all(77));
        EXPECT_TRUE(is_failure(copy, "STORE ERROR")) << copy.raw;
        EXPECT_TRUE(received().empty()) << "a change that was not stored reached the daemon";
        EXPECT_EQ(stored_interval(5), 20);
        for (int c : {0, 1, 32, 63})
            EXPECT_EQ(stored_interval(c), 20) << "channel " << c;
    }
    // The same requests without the fault are stored and answered as before.
    EXPECT_EQ(post_json("/6012", motion_set(5, 55)).body, "OK");
    EXPECT_EQ(stored_interval(5), 55);
}

TEST_F(StoreFaultTest, a_login_whose_failure_cannot_be_counted_is_refused)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    std::string program = traced("-o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC");
    std::string plain = exe;
    exe = program;
    // Neither a guess nor the right password goes through while nothing can be stored: an
    // uncounted guess would let guessing go on for ever.
    for (const std::string &md5 : {std::string(32, '0'), md5_hex(kPassword)}) {
        CgiResponse r = login(md5);
        EXPECT_TRUE(is_failure(r, "STORE ERROR")) << r.raw;
    }
    exe = plain;
    EXPECT_NE(login(md5_hex(kPassword)).body.find("sessionId"), std::string::npos);
}

// ---- durable on "OK" ----

TEST_F(StoreFaultTest, the_commit_point_is_synced_before_the_answer_leaves)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    // The journal's deletion is the commit point of a rollback journal: it and its folder's sync
    // must come before the first byte of "OK", or a power cut right after the answer rolls the
    // setting back.
    std::string log = root->at("/commit.trace");
    std::string program =
        traced("-y -o '" + log + "' -e trace=unlink,unlinkat,fsync,fdatasync,write,writev,openat");
    ASSERT_EQ(post_with(program, "/6012", motion_set(3, 31)).body, "OK");
    std::ifstream f(log);
    std::string line;
    const std::string journal = "zudb.db-journal";
    const std::string folder = root->at("/mnt/nand/app") + ">";
    int unlinked = -1, folder_synced = -1, answered = -1, n = 0;
    while (std::getline(f, line)) {
        ++n;
        if (unlinked < 0 && line.find("unlink") != std::string::npos && line.find(journal) != std::string::npos)
            unlinked = n;
        if (unlinked > 0 && folder_synced < 0 && line.find("sync(") != std::string::npos &&
            line.find(folder) != std::string::npos)
            folder_synced = n;
        if (answered < 0 && line.find("write(1<") != std::string::npos && line.find("OK") != std::string::npos)
            answered = n;
    }
    ASSERT_GT(unlinked, 0) << "the journal was not deleted";
    ASSERT_GT(folder_synced, 0) << "the folder of the store was not synced after the journal's deletion";
    ASSERT_GT(answered, 0) << "no answer in the trace";
    EXPECT_LT(unlinked, answered);
    EXPECT_LT(folder_synced, answered);
    EXPECT_EQ(stored_interval(3), 31);
}

// ---- one request, one transaction ----

TEST_F(StoreFaultTest, a_copy_killed_at_any_point_is_stored_whole_or_not_at_all)
{
    auto copy = [&](int value) {
        CgiRequest r;
        r.method = "POST";
        r.path = "/6112";
        r.content_type = "application/json";
        r.cookie = cookie;
        r.body = copy_to_all(value);
        r.env = {{"NVR_IPC_STEP_MS", "2"}};
        return r;
    };
    ASSERT_EQ(post_json("/6112", copy_to_all(10)).body, "OK");
    // How long a whole copy takes here, run as the killed ones are (the fixture's request helper
    // also waits for the fake daemon to settle), so that the kills fall all over it.
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_cgi(exe, root->path(), copy(11)).body, "OK");
    int whole_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    std::mt19937 rng(20270104);
    int interval = 11, killed = 0;
    for (int run = 0; run < 40; ++run) {
        int next = 100 + run;
        CgiRequest r = copy(next);
        daemon->clear();
        int at = 1 + static_cast<int>(rng() % static_cast<unsigned>(whole_ms + 5));
        CgiResponse res = run_cgi(exe, root->path(), r, at);
        if (res.term_signal != 0)
            ++killed;
        std::vector<int32_t> codes = received();
        // Every channel holds the same one of the two states: nothing half-applied.
        int first = stored_interval(1);
        ASSERT_TRUE(first == interval || first == next) << "run " << run << ": " << first;
        for (int c = 2; c < 64; ++c)
            ASSERT_EQ(stored_interval(c), first) << "run " << run << " channel " << c << " killed after " << at << " ms";
        if (first == interval) {
            EXPECT_TRUE(codes.empty()) << "run " << run << ": a change that was not stored was notified";
        }
        if (res.body == "OK") {
            EXPECT_EQ(first, next) << "run " << run << ": answered OK, not stored";
        }
        interval = first;
    }
    EXPECT_GT(killed, 0) << "no run was killed before its end; the test proved nothing";
}

// ---- another process holds the store ----

namespace {

// Holds a lock on a store file from this test process for `ms`, as another program would.
class Holder {
public:
    Holder(const std::string &path, const char *begin, int ms)
    {
        sqlite3_open(path.c_str(), &db_);
        held_ = db_ && sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
        if (held_ && strcmp(begin, "BEGIN EXCLUSIVE") != 0)
            sqlite3_exec(db_, "UPDATE params SET value = value WHERE key = 'max_cameras'", nullptr, nullptr, nullptr);
        until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    ~Holder()
    {
        release();
        sqlite3_close(db_);
    }
    bool held() const { return held_; }
    void wait_and_release()
    {
        std::this_thread::sleep_until(until_);
        release();
    }

private:
    void release()
    {
        if (held_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        held_ = false;
    }
    sqlite3 *db_ = nullptr;
    bool held_ = false;
    std::chrono::steady_clock::time_point until_;
};

} // namespace

TEST_F(StoreFaultTest, a_held_write_lock_answers_busy_to_changes_and_logins_and_lets_reads_through)
{
    ASSERT_EQ(post_json("/6012", motion_set(4, 40)).body, "OK");
    daemon->clear();
    // Held longer than a request waits in all (10 s).
    Holder holder(store_path(), "BEGIN IMMEDIATE", 12000);
    ASSERT_TRUE(holder.held());
    auto set = std::async(std::launch::async, [&] { return post_json("/6012", motion_set(4, 41)); });
    auto right = std::async(std::launch::async, [&] { return login(md5_hex(kPassword)); });
    auto wrong = std::async(std::launch::async, [&] { return login(std::string(32, '0')); });
    CgiResponse read = post_json("/6010", "{\"chnid\":4}");
    EXPECT_NE(read.body.find("\"interval\": 40"), std::string::npos) << read.raw;
    CgiResponse s = set.get();
    CgiResponse r = right.get();
    CgiResponse w = wrong.get();
    EXPECT_TRUE(is_failure(s, "BUSY")) << s.raw;
    EXPECT_TRUE(s.has_header("Retry-After: 2")) << s.raw;
    EXPECT_TRUE(is_failure(r, "BUSY")) << "the right password is never answered as a wrong one:\n" << r.raw;
    EXPECT_TRUE(is_failure(w, "BUSY")) << "a guess is not judged while its count cannot be kept:\n" << w.raw;
    holder.wait_and_release();
    EXPECT_EQ(stored_interval(4), 40) << "nothing of the refused change is kept";
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(post_json("/6012", motion_set(4, 42)).body, "OK");
    EXPECT_NE(login(md5_hex(kPassword)).body.find("sessionId"), std::string::npos);
}

TEST_F(StoreFaultTest, a_store_held_against_readers_answers_busy_never_unauthorized)
{
    Holder holder(store_path(), "BEGIN EXCLUSIVE", 12000);
    ASSERT_TRUE(holder.held());
    CgiResponse read = post_json("/6010", "{\"chnid\":4}");
    EXPECT_TRUE(is_failure(read, "BUSY")) << read.raw;
    holder.wait_and_release();
    EXPECT_NE(post_json("/6010", "{\"chnid\":4}").body.find("\"chnid\""), std::string::npos);
}

// ---- a damaged or missing store ----

namespace {

struct Damage {
    const char *what;
    void (*apply)(const std::string &path);
    bool requests_notice; // a request meets the damage (else only the check finds it)
};

void truncate_half(const std::string &path)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(truncate(path.c_str(), st.st_size / 2), 0);
}

void overwrite(const std::string &path, off_t at, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> junk(n);
    std::mt19937 rng(7);
    for (uint8_t &b : junk)
        b = static_cast<uint8_t>(rng());
    ASSERT_EQ(pwrite(fd, junk.data(), n, at), static_cast<ssize_t>(n));
    close(fd);
}

void garbage_header(const std::string &path) { overwrite(path, 0, 100); }

void garbage_middle(const std::string &path)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    overwrite(path, (st.st_size / 2) & ~4095, 8192);
}

void empty_file(const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }

void delete_file(const std::string &path) { ASSERT_EQ(unlink(path.c_str()), 0); }

} // namespace

TEST_F(StoreFaultTest, a_damaged_store_answers_so_and_the_check_brings_the_last_good_copy_back)
{
    // The start-up check keeps a copy of the sound store.
    ASSERT_EQ(post_json("/6012", motion_set(6, 66)).body, "OK");
    std::string out;
    ASSERT_EQ(nvr_db({"check"}, &out), 0) << out;
    EXPECT_NE(out.find("/mnt/nand/app/zudb.db: sound"), std::string::npos) << out;
    ASSERT_TRUE(root->exists("/mnt/nand/app/zudb.db.last-good"));
    std::string good = root->read_file("/mnt/nand/app/zudb.db.last-good");

    const Damage damages[] = {
        {"truncated", truncate_half, true},
        {"garbage over the header", garbage_header, true},
        {"8 KiB of garbage in the middle", garbage_middle, false},
        {"emptied", empty_file, false},
        {"deleted", delete_file, false},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        root->write_file("/mnt/nand/app/zudb.db.last-good", good);
        ASSERT_EQ(nvr_db({"init"}), 0); // the store as the copy holds it
        d.apply(store_path());
        if (d.requests_notice) {
            CgiResponse r = post_json("/6010", "{\"chnid\":6}");
            EXPECT_TRUE(is_failure(r, "STORE DAMAGED")) << "never 401 for a damaged store:\n" << r.raw;
            CgiResponse l = login(md5_hex(kPassword));
            EXPECT_TRUE(is_failure(l, "STORE DAMAGED")) << "never a wrong password:\n" << l.raw;
        }
        std::vector<std::string> before = root->files_under("/mnt/nand/app");
        out.clear();
        EXPECT_EQ(nvr_db({"check"}, &out), 0) << out;
        EXPECT_NE(out.find("restored from its last good copy"), std::string::npos) << out;
        if (std::string(d.what) != "deleted") {
            // The damaged file is kept for analysis, never deleted.
            bool kept = false;
            for (const std::string &f : root->files_under("/mnt/nand/app"))
                kept = kept || f.find("zudb.db.damaged-") == 0;
            EXPECT_TRUE(kept) << out;
        }
        CgiResponse l = login(md5_hex(kPassword));
        ASSERT_NE(l.body.find("sessionId"), std::string::npos) << l.raw;
        EXPECT_EQ(stored_interval(6), 66);
    }
}

TEST_F(StoreFaultTest, without_a_copy_the_check_makes_the_defaults_and_keeps_the_accounts)
{
    ASSERT_EQ(post_json("/6012", motion_set(6, 66)).body, "OK");
    unlink(root->at("/mnt/nand/app/zudb.db.last-good").c_str());
    garbage_middle(store_path());
    std::string out;
    EXPECT_EQ(nvr_db({"check"}, &out), 0) << out;
    EXPECT_NE(out.find("created again with the defaults"), std::string::npos) << out;
    EXPECT_NE(out.find("account record(s) kept"), std::string::npos) << out;
    // The administrator logs in with the same password; the store is a fresh device's otherwise.
    CgiResponse l = login(md5_hex(kPassword));
    ASSERT_NE(l.body.find("sessionId"), std::string::npos) << l.raw;
    EXPECT_EQ(stored_interval(6), -1);
    std::string value;
    EXPECT_EQ(nvr_db({"get-param", "max_cameras"}, &value), 0);
    EXPECT_EQ(value, "32\n");
    EXPECT_TRUE(root->exists("/mnt/nand/app/zudb.db.last-good")) << "the repaired store gets its copy";
}

TEST_F(StoreFaultTest, init_finds_garbage_that_requests_never_touch)
{
    ASSERT_EQ(nvr_db({"check"}), 0);
    garbage_middle(store_path());
    std::string out;
    EXPECT_EQ(nvr_db({"init"}, &out), 0) << out;
    bool kept = false;
    for (const std::string &f : root->files_under("/mnt/nand/app"))
        kept = kept || f.find("zudb.db.damaged-") == 0;
    EXPECT_TRUE(kept) << "init left a corrupt store in place";
    out.clear();
    EXPECT_EQ(nvr_db({"check"}, &out), 0);
    EXPECT_NE(out.find("/mnt/nand/app/zudb.db: sound"), std::string::npos) << out;
}

// ---- a daemon that is not there ----

TEST_F(StoreFaultTest, a_missing_daemon_is_given_up_once_per_request)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    daemon.reset();
    std::string log = root->at("/connect.trace");
    std::string program = traced("-o '" + log + "' -e trace=connect");
    // A set with four notices: stored and answered; its notices are tried for about a second,
    // then given up together, not each for half a minute.
    CgiResponse r = post_with(program, "/6012", motion_set(2, 22));
    EXPECT_EQ(r.body, "OK");
    EXPECT_EQ(stored_interval(2), 22);
    std::ifstream f(log);
    std::stringstream all;
    all << f.rdbuf();
    size_t connects = 0;
    for (size_t at = all.str().find("connect("); at != std::string::npos; at = all.str().find("connect(", at + 1))
        ++connects;
    EXPECT_GE(connects, 50u) << "a daemon restarting for a moment is ridden out";
    EXPECT_LE(connects, 110u) << "the daemon was tried again for every notice";
}

TEST_F(StoreFaultTest, a_daemon_that_closes_the_link_ends_the_wait_at_once)
{
    // A daemon that hangs up without a whole answer ends the wait at once; the request would be
    // killed otherwise.
    DaemonReply broken;
    broken.raw = {0x31, 0x52, 0x56, 0x4e, 32, 0}; // the start of a header, then the link closes
    broken.hang_up = true;
    daemon->on(3433, broken);
    CgiRequest r;
    r.method = "GET";
    r.path = "/6100";
    r.cookie = cookie;
    r.env = {{"NVR_IPC_STEP_MS", "40"}}; // 40 s of wait for 3433 unless the close ends it
    CgiResponse res = run_cgi(exe, root->path(), r, 20000);
    EXPECT_EQ(res.term_signal, 0) << "the request waited for an answer that could not come";
    EXPECT_NE(res.body.find("CGI ERROR"), std::string::npos) << res.raw;
}

// ---- real file systems: full, read-only, and a full /tmp ----

namespace {

// A small tmpfs over a folder of the root, holding what the folder held; unmounted at the end.
// Skips the test where this machine does not let it mount.
class Mounted {
public:
    Mounted(const TempRoot &root, const std::string &abs, const std::string &options) : dir_(root.at(abs))
    {
        std::vector<std::pair<std::string, std::string>> kept;
        for (const std::string &f : root.files_under(abs))
            if (f.find('/') == std::string::npos)
                kept.emplace_back(f, root.read_file(abs + "/" + f));
        if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return;
        mounted_ = true;
        for (const auto &f : kept)
            root.write_file(abs + "/" + f.first, f.second);
    }
    ~Mounted()
    {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    bool read_only() { return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    // Takes every byte that is left.
    void fill()
    {
        std::string filler = dir_ + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
        std::vector<char> block(4096, 'x');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && write(fd, block.data(), 1) > 0) {
        }
        if (fd >= 0)
            close(fd);
    }

private:
    std::string dir_;
    bool mounted_ = false;
};

} // namespace

TEST_F(StoreFaultTest, a_full_or_read_only_store_answers_store_error_and_still_serves_reads)
{
    ASSERT_EQ(post_json("/6012", motion_set(5, 20)).body, "OK");
    for (bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "full");
        Mounted m(*root, "/mnt/nand/app", "size=64m,mode=0700");
        if (!m.ok())
            GTEST_SKIP() << "cannot mount a small file system here (needs root and CAP_SYS_ADMIN)";
        if (read_only)
            ASSERT_TRUE(m.read_only());
        else
            m.fill();
        daemon->clear();
        CgiResponse set = post_json("/6012", motion_set(5, 55));
        EXPECT_TRUE(is_failure(set, "STORE ERROR")) << set.raw;
        CgiResponse copy = post_json("/6112", copy_to_all(77));
        EXPECT_TRUE(is_failure(copy, "STORE ERROR")) << copy.raw;
        EXPECT_TRUE(received().empty());
        CgiResponse read = post_json("/6010", "{\"chnid\":5}");
        EXPECT_NE(read.body.find("\"interval\": 20"), std::string::npos) << read.raw;
        CgiResponse l = login(md5_hex(kPassword));
        EXPECT_TRUE(is_failure(l, "STORE ERROR")) << "a session that cannot be stored is no login:\n" << l.raw;
        EXPECT_EQ(stored_interval(5), 20);
    }
}

TEST_F(StoreFaultTest, a_full_tmp_neither_stops_the_lock_out_nor_loses_an_upload_answer)
{
    Mounted m(*root, "/tmp", "size=4m,mode=1777");
    if (!m.ok())
        GTEST_SKIP() << "cannot mount a small file system here (needs root and CAP_SYS_ADMIN)";
    // An upload that fits when it starts, until /tmp runs out of room half-way: refused as too
    // large, never an empty answer, and nothing of it stays behind.
    std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n";
    std::string blob(2 * 1024 * 1024, 'a');
    std::string tail = "\r\n--XyZ--\r\n";
    CgiRequest up;
    up.method = "POST";
    up.path = "/6321";
    up.cookie = cookie;
    up.content_type = "multipart/form-data; boundary=XyZ";
    up.env = {{"CONTENT_LENGTH", std::to_string(head.size() + blob.size() + tail.size())}};
    signal(SIGPIPE, SIG_IGN); // a program that answers before the whole body is read
    {
        SlowCgi cgi(exe, root->path(), up, step_ms);
        cgi.send(head + blob.substr(0, 512 * 1024));
        for (int i = 0; i < 500 && root->files_under("/tmp").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(root->files_under("/tmp").empty()) << "the upload never started";
        m.fill();
        cgi.send(blob.substr(512 * 1024) + tail);
        cgi.close_input();
        ASSERT_TRUE(cgi.finish(20000));
        EXPECT_NE(cgi.output.find("Status: 413 Payload Too Large"), std::string::npos) << cgi.output.substr(0, 300);
    }
    for (const std::string &f : root->files_under("/tmp"))
        EXPECT_EQ(f, "filler") << "an upload's file was left behind";
    // With /tmp full, guesses are still counted: the fifth locks the name out.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(login(std::string(32, '0')).body, "{ \"type\": -1 }") << i;
    EXPECT_EQ(login(md5_hex(kPassword)).body, "{ \"type\": -1 }") << "the lock-out stopped counting";
}

TEST_F(StoreFaultTest, parallel_guesses_right_after_a_start_all_count_and_hold_nobody_up)
{
    // Right after a start the volatile store does not exist yet; guesses race to make it. Each is
    // counted (one atomic step each) and none waits on another for long.
    ASSERT_EQ(nvr_db({"set-param", "login_max_failures", "1000"}), 0);
    unlink(root->at("/var/run/nvr/volatile.db").c_str());
    const int kGuesses = 48;
    std::vector<std::future<CgiResponse>> guesses;
    for (int i = 0; i < kGuesses; ++i)
        guesses.push_back(std::async(std::launch::async, [&] { return login(std::string(32, '0')); }));
    // Meanwhile the administrator's own requests go on.
    CgiResponse read = post_json("/6010", "{\"chnid\":1}");
    EXPECT_NE(read.body.find("\"chnid\""), std::string::npos) << read.raw;
    int refused = 0;
    for (auto &g : guesses)
        refused += g.get().body == "{ \"type\": -1 }";
    EXPECT_EQ(refused, kGuesses);
    StoreFile volatile_store(root->at("/var/run/nvr/volatile.db"));
    auto counts = volatile_store.records("login_failures");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(le32(counts[0].second, 32), kGuesses) << "parallel guesses were lost from the count";
}
