// Test harness: a temporary NVR_ROOT, the real nvr.cgi run as a process the way a web server runs
// it, and an in-test fake daemon on the message socket.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/zudb.h"
#include "tests/harness/fake_daemon.h"

// Paths of the built programs, set by CMake.
extern const char *const kNvrCgi;
extern const char *const kNvrEchoCgi; // nvr.cgi's front with an echo module (tests only)
// Checking builds: nvr.cgi with a test-only module whose handlers break their rows' requests (else
// null).
extern const char *const kNvrAsksCgi;
extern const char *const kNvrCoresim;
extern const char *const kNvrDb;

// A fresh product root with the folders the product expects; removed on destruction.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &path() const { return path_; }
    std::string at(const std::string &abs) const { return path_ + abs; }
    void write_file(const std::string &abs, const std::string &content) const;
    std::string read_file(const std::string &abs) const;
    bool exists(const std::string &abs) const;
    // Regular files below a folder of the root (relative names, sorted).
    std::vector<std::string> files_under(const std::string &abs_dir) const;

private:
    std::string path_;
};

struct CgiRequest {
    std::string method = "GET";
    std::string path;          // PATH_INFO
    std::string query;         // QUERY_STRING
    std::string content_type;  // CONTENT_TYPE
    std::string body;          // standard input
    std::string cookie;        // HTTP_COOKIE
    std::string remote_addr = "127.0.0.1";
    std::string host = "127.0.0.1";
    bool set_content_length = true;
    std::vector<std::pair<std::string, std::string>> env; // extra or overriding variables
};

struct CgiResponse {
    int exit_status = -1;  // 0..255, or -1 when killed by a signal
    int term_signal = 0;
    std::string raw;       // everything written to standard output
    std::string headers;   // up to the blank line ("" when there is none)
    std::string body;      // after the blank line (all of raw when there is no blank line)
    std::string stderr_text;
    bool has_header(const std::string &line) const;
};

// The one product root of a unit test program, made on first use with NVR_ROOT pointing at it
// (the product reads the root once per process, so every unit test shares it).
const TempRoot &unit_test_root();

// The one way the tests start a program of this build (nvr.cgi and its test variants,
// nvr-coresim, nvr-db); any other program runs as it is. With NVR_TEST_MEMCHECK naming a folder
// (scripts/test --memcheck), each such program runs under valgrind's memcheck with a log of its
// own there, and check() fails the running test on any report, naming the program and the
// command. Build it before forking; the child only calls exec with path() and argv().
class Launch {
public:
    explicit Launch(const std::string &exe, const std::vector<std::string> &args = {}, std::string what = "");
    Launch(const Launch &) = delete;
    Launch &operator=(const Launch &) = delete;
    const char *path() const { return words_[0].c_str(); }
    char *const *argv() { return ptrs_.data(); }
    // After waitpid: the process's wait status. Removes a clean log.
    void check(int wait_status) const;
    bool checked() const { return !log_.empty(); }

private:
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
    std::string log_, what_;
};
// True when this run starts the product under the memory checker.
bool memcheck_run();

// Runs a CGI program with exactly the CGI variables of the request (plus NVR_ROOT, PATH and the
// given extras) and returns what it wrote. Kills it after timeout_ms.
CgiResponse run_cgi(const std::string &exe, const std::string &root, const CgiRequest &req,
                    int timeout_ms = 30000);

// Little-endian byte helpers for payload tables.
int32_t le32(const std::vector<uint8_t> &b, size_t off);
uint64_t le64(const std::vector<uint8_t> &b, size_t off);
std::string cstr_at(const std::vector<uint8_t> &b, size_t off, size_t max);
template <typename T> std::vector<uint8_t> bytes_of(const T &rec)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&rec);
    return std::vector<uint8_t>(p, p + sizeof rec);
}

// Connects to a Unix socket; the descriptor, or -1.
int connect_unix(const std::string &path);

// nvr-coresim serving a root's socket for the life of the object (stderr to /dev/null).
class SimDaemon {
public:
    explicit SimDaemon(const TempRoot &root, const std::vector<std::string> &args = {});
    ~SimDaemon() { stop(); }
    SimDaemon(const SimDaemon &) = delete;
    SimDaemon &operator=(const SimDaemon &) = delete;
    bool listening() const;
    // SIGTERM and wait; the exit status, or -1 when it did not exit normally (or already stopped).
    int stop();

private:
    const TempRoot &root_;
    pid_t pid_ = -1;
    std::unique_ptr<Launch> launch_;
};

// Copies every regular file of one root into another (a device in the same state, sessions too).
bool copy_root_files(const TempRoot &from, const TempRoot &to);

// Lower-case hex MD5 of a text (the password hash the browser sends).
std::string md5_hex(const std::string &text);

// Base fixture: a root, a fake daemon on its socket, and request helpers. The wait step of the
// daemon client is shortened so that "no answer" cases end in well under a second.
class NvrTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CgiResponse run(CgiRequest req);
    CgiResponse post_json(const std::string &path, const std::string &body);
    CgiResponse get(const std::string &path, const std::string &query = "");
    // Runs nvr-db with the root set; returns its exit status and fills *out with its output.
    int nvr_db(const std::vector<std::string> &args, std::string *out = nullptr);

    // Runs fn against the store of this test's root in a forked child (the product reads its root
    // once per process) and returns the bytes fn produced.
    template <typename Fn> std::vector<uint8_t> in_store(Fn fn)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            setenv("NVR_ROOT", root->path().c_str(), 1);
            std::vector<uint8_t> out = fn();
            zudb_close_all();
            size_t done = 0;
            while (done < out.size()) {
                ssize_t n = write(fds[1], out.data() + done, out.size() - done);
                if (n <= 0)
                    _exit(1);
                done += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        std::vector<uint8_t> out;
        uint8_t buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
        close(fds[0]);
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        return out;
    }

    // Creates the databases with an administrator account and logs it in through "/1000", so that
    // later requests carry its session cookies. Fails the test when the login is refused.
    void login_admin();
    // Logs an account in through "/1000" and returns the cookie text of its session, "" when the
    // login is refused. The fixture's own cookie is left as it is.
    std::string login_as(const std::string &name, const std::string &password);

    std::unique_ptr<TempRoot> root;
    std::unique_ptr<FakeDaemon> daemon;
    std::string exe = kNvrCgi;
    std::string step_ms = "2";
    std::string cookie; // sent with every request made through the helpers
};

// A fixture whose requests run as a logged-in administrator.
class NvrAdminTest : public NvrTest {
protected:
    void SetUp() override
    {
        NvrTest::SetUp();
        login_admin();
    }
};

// A logged-in administrator against the simulated daemon (nvr-coresim) instead of the fake one.
class NvrAdminSimTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        if (HasFatalFailure())
            return;
        daemon.reset(); // the simulated daemon takes the socket
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        sim_.reset();
        NvrAdminTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};
