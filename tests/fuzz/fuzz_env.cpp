// Shared set-up of the fuzz targets: see fuzz_env.h.
#include "tests/fuzz/fuzz_env.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <vector>

#include <openssl/evp.h>

#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "platform/zudb.h"

namespace {

std::string g_base;
std::string g_root;
std::string g_session;
pthread_t g_input_thread;
volatile bool g_in_run = false;

// The template, kept in memory: every directory and regular file under the root after set-up.
struct Entry {
    std::string rel;
    bool dir;
    mode_t mode;
    std::string data;
    // The file as the last reset left it: any change to it moves its change time.
    ino_t ino = 0;
    off_t size = -1;
    struct timespec ctime = {0, 0};
};
std::vector<Entry> g_template;
std::map<std::string, size_t> g_template_index; // by relative path

[[noreturn]] void die(const char *what)
{
    fprintf(stderr, "fuzz set-up: %s: %s\n", what, strerror(errno));
    abort();
}

std::string md5_hex(const std::string &text)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), d, &len, EVP_md5(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < len; ++i) {
        snprintf(hex, sizeof hex, "%02x", d[i]);
        out += hex;
    }
    return out;
}

void run_db_tool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string tool = NVR_FUZZ_DB_TOOL;
    argv.push_back(const_cast<char *>(tool.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string root_env = "NVR_ROOT=" + g_root;
    char *envp[] = {const_cast<char *>(root_env.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), envp) != 0)
        die("nvr-db");
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("nvr-db failed");
}

bool unchanged(const Entry &e, const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_ino == e.ino && st.st_size == e.size &&
           st.st_ctim.tv_sec == e.ctime.tv_sec && st.st_ctim.tv_nsec == e.ctime.tv_nsec;
}

// Removes what the template does not hold, and template files that a run changed (rewritten
// after the walk).
int sweep_entry(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
    if (ftw->level == 0)
        return 0;
    auto it = g_template_index.find(path + g_root.size());
    if (it != g_template_index.end()) {
        const Entry &e = g_template[it->second];
        if (e.dir ? type == FTW_DP : unchanged(e, *st))
            return 0;
    }
    remove(path);
    return 0;
}

void write_entry(Entry &e)
{
    std::string path = g_root + e.rel;
    struct stat st;
    if (e.dir) {
        if (lstat(path.c_str(), &st) != 0)
            mkdir(path.c_str(), e.mode);
        return;
    }
    if (lstat(path.c_str(), &st) == 0 && unchanged(e, st))
        return;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, e.mode);
    if (fd < 0)
        die(path.c_str());
    size_t done = 0;
    while (done < e.data.size()) {
        ssize_t n = write(fd, e.data.data() + done, e.data.size() - done);
        if (n <= 0)
            die(path.c_str());
        done += static_cast<size_t>(n);
    }
    if (fchmod(fd, e.mode) != 0 || fstat(fd, &st) != 0)
        die(path.c_str());
    close(fd);
    e.ino = st.st_ino;
    e.size = st.st_size;
    e.ctime = st.st_ctim;
}

int keep_entry(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
    if (ftw->level == 0)
        return 0;
    Entry e;
    e.rel = path + g_root.size();
    e.mode = st->st_mode & 07777;
    e.dir = type == FTW_D;
    if (!e.dir) {
        if (!S_ISREG(st->st_mode))
            return 0;
        FILE *f = fopen(path, "rb");
        if (!f)
            die(path);
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            e.data.append(buf, n);
        fclose(f);
    }
    g_template.push_back(std::move(e));
    return 0;
}

// Logs the administrator in through the real command and keeps the session id it answered.
void login_admin(const std::string &password)
{
    std::string body = "{\"userName\":\"admin\",\"md5\":\"" + md5_hex(password) + "\"}";
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("PATH_INFO", "/1000", 1);
    setenv("CONTENT_TYPE", "application/json", 1);
    cgiCaptureEnvironment();
    char *out_text = nullptr;
    size_t out_size = 0;
    FILE *out = open_memstream(&out_text, &out_size);
    cgiOut = out;
    std::vector<char> req(body.begin(), body.end());
    req.push_back('\0');
    DispatchWebReq("/1000", req.data());
    fclose(out);
    cgiOut = stdout;
    zudb_close_all();
    const char *at = out_text ? strstr(out_text, "\"sessionId\"") : nullptr;
    if (at)
        at = strchr(at + 11, '"');
    if (at) {
        const char *end = strchr(at + 1, '"');
        if (end)
            g_session.assign(at + 1, end);
    }
    free(out_text);
    if (g_session.empty()) {
        errno = 0;
        die("the administrator login gave no session");
    }
}

// NVR_FUZZ_VERIFY_RESET: after every reset, the root must hold exactly the template (slow; for
// checking the reset itself).
bool g_verify_reset = false;
size_t g_seen = 0;

int count_entry(const char *path, const struct stat *, int, struct FTW *ftw)
{
    if (ftw->level > 0 && !g_template_index.count(path + g_root.size())) {
        fprintf(stderr, "reset left %s\n", path);
        abort();
    }
    ++g_seen;
    return 0;
}

void verify_reset()
{
    g_seen = 0;
    nftw(g_root.c_str(), count_entry, 32, FTW_PHYS);
    for (const Entry &e : g_template) {
        if (e.dir)
            continue;
        std::string now;
        FILE *f = fopen((g_root + e.rel).c_str(), "rb");
        char buf[65536];
        size_t n;
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
            now.append(buf, n);
        if (f)
            fclose(f);
        if (now != e.data) {
            fprintf(stderr, "reset left %s changed\n", e.rel.c_str());
            abort();
        }
    }
}

} // namespace

void fuzz_setup_once(void)
{
    if (!g_root.empty())
        return;
    g_input_thread = pthread_self();
    char base[] = "/dev/shm/nvr-fuzz.XXXXXX";
    if (!mkdtemp(base))
        die("mkdtemp");
    g_base = base;
    g_root = g_base + "/root";
    std::string bin = g_base + "/bin";
    if (mkdir(g_root.c_str(), 0700) != 0 || mkdir(bin.c_str(), 0700) != 0)
        die("mkdir");
    setenv("NVR_ROOT", g_root.c_str(), 1);
    // No outside program is ever found, whatever a handler asks to run.
    setenv("PATH", bin.c_str(), 1);
    setenv("REMOTE_ADDR", "127.0.0.1", 1);
    unsetenv("NVR_IPC_STEP_MS");

    const std::string password = "fuzz-admin-pw";
    run_db_tool({"init", "--admin-password", password});
    // Sessions of the template must stay live for the whole campaign.
    run_db_tool({"set-param", "session_idle_timeout", "604800"});
    login_admin(password);
    nftw(g_root.c_str(), keep_entry, 32, FTW_PHYS);
    for (size_t i = 0; i < g_template.size(); ++i)
        g_template_index[g_template[i].rel] = i;
    g_verify_reset = getenv("NVR_FUZZ_VERIFY_RESET") != nullptr;
    fuzz_reset_root();

    // A handler that reads standard input finds it empty (the intake target puts the body there).
    int in_fd = open("/dev/null", O_RDONLY);
    if (in_fd < 0 || dup2(in_fd, 0) < 0)
        die("/dev/null");
    close(in_fd);
    // The response goes to a memory file, emptied before every input.
    int out_fd = memfd_create("response", MFD_CLOEXEC);
    if (out_fd < 0 || dup2(out_fd, 1) < 0)
        die("response file");
    close(out_fd);
    // Leave nothing behind in /dev/shm when the campaign ends.
    atexit([] {
        if (!g_base.empty())
            nftw(g_base.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p), 0; },
                 32, FTW_DEPTH | FTW_PHYS);
    });
}

void fuzz_reset_root(void)
{
    zudb_close_all();
    // Only what a run changed is removed and written again.
    nftw(g_root.c_str(), sweep_entry, 32, FTW_DEPTH | FTW_PHYS);
    for (Entry &e : g_template)
        write_entry(e);
    if (g_verify_reset)
        verify_reset();
}

void fuzz_response_clear(void)
{
    fflush(stdout);
    if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0)
        die("response file");
}

std::string fuzz_response(void)
{
    fflush(stdout);
    std::string text;
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(1, buf, sizeof buf, at)) > 0 && text.size() < (1u << 20)) {
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

std::string fuzz_store_changed(void)
{
    zudb_close_all();
    for (const Entry &e : g_template) {
        if (e.dir || e.rel.size() < 3 || e.rel.compare(e.rel.size() - 3, 3, ".db") != 0)
            continue;
        struct stat st;
        if (lstat((g_root + e.rel).c_str(), &st) != 0 || !unchanged(e, st))
            return e.rel;
    }
    return "";
}

const std::string &fuzz_session_id(void)
{
    return g_session;
}

void fuzz_run_begin(void)
{
    g_in_run = true;
}

void fuzz_run_end(void)
{
    g_in_run = false;
}

namespace {

bool skip_sleep()
{
    return g_in_run && pthread_equal(pthread_self(), g_input_thread);
}

} // namespace

// Guards of the fuzz build. A handler's pause costs no real time on the input's thread (other
// threads, the fuzzer's own among them, sleep for real); nothing outside the process is signalled
// or reached over a network, whatever address a fuzzed setting names.
extern "C" {

int nanosleep(const struct timespec *req, struct timespec *rem)
{
    if (skip_sleep())
        return 0;
    return static_cast<int>(syscall(SYS_nanosleep, req, rem));
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem)
{
    if (skip_sleep())
        return 0;
    long rc = syscall(SYS_clock_nanosleep, clock, flags, req, rem);
    return rc == 0 ? 0 : errno;
}

unsigned int sleep(unsigned int seconds)
{
    struct timespec ts = {static_cast<time_t>(seconds), 0};
    nanosleep(&ts, nullptr);
    return 0;
}

int usleep(useconds_t usec)
{
    struct timespec ts = {static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
    return nanosleep(&ts, nullptr);
}

int kill(pid_t pid, int sig)
{
    if (pid == getpid())
        return static_cast<int>(syscall(SYS_kill, pid, sig));
    errno = EPERM;
    return -1;
}

int nice(int)
{
    return 0;
}

int connect(int fd, const struct sockaddr *addr, socklen_t len)
{
    if (!addr || addr->sa_family != AF_UNIX) {
        errno = ENETUNREACH;
        return -1;
    }
    return static_cast<int>(syscall(SYS_connect, fd, addr, len));
}

} // extern "C"
