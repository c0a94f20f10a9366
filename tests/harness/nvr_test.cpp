// Harness implementation: temporary roots, running CGI processes, byte helpers, base fixture.
#include "tests/harness/nvr_test.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json-c/json.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

// Gives each test a throwaway product root, starts the built programs against it, and turns what
// they print and how they end into values a test can check. A request made through the fixture
// helpers goes to run(), which fills in cookie and environment and hands it to run_cgi(); that
// spawns the program, collects its output under a time limit and splits it into headers and body.
// Launch supplies the command line for each started program and, once the process has been waited
// for, judges its memcheck log. The root must exist before the daemon or a program uses it, and it
// goes away last. Administrator logins start from a cached database template, so nvr-db seldom has
// to run.
TempRoot::TempRoot()
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nvrtest.XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable,
    // NUL-terminated buffer and not the string's c_str().
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    // Each name starts with a slash and is joined as plain text, which keeps it below path_;
    // joining with the filesystem "/" operator would make an absolute name replace the root.
    for (const char *d : {"/tmp", "/tmp/log", "/var/run", "/var/log", "/mnt/nand/app", "/mnt/nand2",
                          "/dev/shm", "/opt/app/www/webfile/json", "/www"})
        fs::create_directories(path_ + d);
}

const TempRoot &unit_test_root()
{
    // Both statics are initialised once, in this order, because setenv needs the finished root's
    // path. The root lives until the program exits, when its destructor removes the folder.
    static TempRoot root;
    static const bool set = setenv("NVR_ROOT", root.path().c_str(), 1) == 0;
    (void)set;
    return root;
}

TempRoot::~TempRoot()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempRoot::write_file(const std::string &abs, const std::string &content) const
{
    // Parent folders are made on demand, so a test may write to a path the constructor did not
    // prepare. An existing file is replaced whole.
    fs::create_directories(fs::path(at(abs)).parent_path());
    std::ofstream f(at(abs), std::ios::binary | std::ios::trunc);
    f << content;
}

std::string TempRoot::read_file(const std::string &abs) const
{
    // A file that cannot be opened reads as "", the same as an empty one; use exists() where the
    // difference matters.
    std::ifstream f(at(abs), std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool TempRoot::exists(const std::string &abs) const
{
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(at(abs).c_str(), &st) == 0;
}

std::vector<std::string> TempRoot::files_under(const std::string &abs_dir) const
{
    std::vector<std::string> out;
    std::error_code ec;
    fs::path base(at(abs_dir));
    if (!fs::exists(base, ec))
        return out;
    for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec)
            break;
        if (it->is_regular_file(ec) || it->is_symlink(ec))
            out.push_back(fs::relative(it->path(), base, ec).string());
    }
    // Directory iteration has no defined order; sorting lets a test compare the result with a
    // fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

bool CgiResponse::has_header(const std::string &line) const
{
    // run_cgi() keeps the line end of the last header in headers, so the appended CRLF matches the
    // last line as well as the earlier ones. The CRLF also ties the match to the end of a line:
    // "Status: 20" does not match "Status: 200". Case matters.
    return headers.find(line + "\r\n") != std::string::npos;
}

namespace {

// Reads until end of file or an error and returns what arrived by then; an interrupted read is
// retried. On a pipe, end of file comes only after every write end is closed, so the caller must
// close its own copy first.
std::string read_all_fd(int fd)
{
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

} // namespace

namespace {

const char *memcheck_dir()
{
    const char *d = getenv("NVR_TEST_MEMCHECK");
    // An empty variable counts as unset, and null means that programs run without the checker.
    return d && *d ? d : nullptr;
}

// valgrind's full path (posix_spawn does not search PATH), found once.
const std::string &valgrind_path()
{
    static const std::string path = [] {
        const char *p = getenv("PATH");
        // Empty PATH entries are skipped. When no entry holds an executable valgrind, the usual
        // location is returned unchecked, and a wrong guess shows up later as a failed start.
        std::istringstream dirs(p ? p : "/usr/bin:/bin");
        for (std::string d; std::getline(dirs, d, ':');)
            if (!d.empty() && access((d + "/valgrind").c_str(), X_OK) == 0)
                return d + "/valgrind";
        return std::string("/usr/bin/valgrind");
    }();
    return path;
}

bool built_program(const std::string &exe)
{
    // The paths are compared as exact text, so another spelling of the same file is not
    // recognised. The null test is needed because kNvrAsksCgi is null in some builds.
    for (const char *p : {kNvrCgi, kNvrEchoCgi, kNvrAsksCgi, kNvrCoresim, kNvrDb})
        if (p && exe == p)
            return true;
    return false;
}

// The handler the catalogue names for a command path ("" when unknown).
std::string handler_of(const std::string &command)
{
    // The catalogue is parsed on the first call and kept for the life of the process, since later
    // lookups walk the same tree. If loading fails, each lookup answers "".
    static json_object *catalogue = json_object_from_file(NVR_CATALOGUE_PATH);
    json_object *list = nullptr;
    if (!catalogue || !json_object_object_get_ex(catalogue, "commands", &list))
        return "";
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object *c = json_object_array_get_idx(list, i), *path = nullptr, *handler = nullptr;
        if (json_object_object_get_ex(c, "path", &path) && command == json_object_get_string(path) &&
            json_object_object_get_ex(c, "handler", &handler))
            return json_object_get_string(handler);
    }
    return "";
}

constexpr int kMemcheckExit = 86; // the checker's exit status when it reported something

} // namespace

bool memcheck_run()
{
    return memcheck_dir() != nullptr;
}

Launch::Launch(const std::string &exe, const std::vector<std::string> &args, std::string what) : what_(std::move(what))
{
    const char *dir = memcheck_dir();
    if (dir && built_program(exe)) {
        // The process id separates test programs running in parallel and the counter separates
        // launches within one program, so no two running launches share a log file.
        static std::atomic<unsigned> serial{0};
        std::string name = exe.substr(exe.rfind('/') + 1);
        log_ = std::string(dir) + "/" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".log";
        // Leaks are not reported: every program here is a short process or is ended by a signal.
        words_ = {valgrind_path(), "--tool=memcheck", "--error-exitcode=" + std::to_string(kMemcheckExit),
                  "--leak-check=no", "--track-origins=yes", "--num-callers=30", "--child-silent-after-fork=yes",
                  "--log-file=" + log_};
        if (what_.empty())
            what_ = name;
    }
    // The program follows the checker's options, so valgrind takes it and the rest as the command
    // to run. Without checking it is the first word, which is why path() can return words_[0] in
    // both cases.
    words_.push_back(exe);
    words_.insert(words_.end(), args.begin(), args.end());
    // The pointers are taken only once words_ is complete: a growing vector moves its strings, and
    // a short string keeps its characters inside the object. Adding a word after this point would
    // leave argv() dangling.
    for (std::string &w : words_)
        ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
}

// Does nothing for an unchecked launch. A run passes when the log's last summary says 0 errors and
// the exit status is not kMemcheckExit; its log is then deleted. Any failing log stays on disk for
// reading.
void Launch::check(int wait_status) const
{
    if (log_.empty())
        return;
    std::ifstream f(log_);
    std::stringstream text;
    text << f.rdbuf();
    const std::string report = text.str();
    size_t at = report.rfind("ERROR SUMMARY: ");
    // The offset 15 is the length of "ERROR SUMMARY: ", so "ERROR SUMMARY: 3 errors" gives 3. With
    // no summary the count is -1, which is a failure if the process exited by itself.
    long errors = at == std::string::npos ? -1 : strtol(report.c_str() + at + 15, nullptr, 10);
    bool exited = WIFEXITED(wait_status);
    if (errors == 0 && (!exited || WEXITSTATUS(wait_status) != kMemcheckExit)) {
        unlink(log_.c_str());
        return;
    }
    if (errors < 0 && !exited)
        return; // ended by a signal before the checker could sum up (a test's time limit)
    std::string handler;
    // run_cgi() labels a launch "nvr.cgi /1000", so the text after the first space is the command
    // path to look up. A label such as "nvr-db init" normally finds no handler, and the message
    // leaves that part out.
    size_t space = what_.find(' ');
    if (space != std::string::npos)
        handler = handler_of(what_.substr(space + 1));
    ADD_FAILURE() << "memcheck reported " << errors << " error(s) in " << what_
                  << (handler.empty() ? "" : " (handler " + handler + ")") << "; log " << log_ << "\n"
                  << report.substr(0, 12000);
}

CgiResponse run_cgi(const std::string &exe, const std::string &root, const CgiRequest &req, int timeout_ms)
{
    CgiResponse res;
    // The body goes through a file so that a program that reads little cannot block the test.
    char in_tmpl[] = "/tmp/nvrbody.XXXXXX";
    int in_fd = mkstemp(in_tmpl);
    if (in_fd < 0)
        return res;
    // The name is removed at once; the open descriptor keeps the data alive, so no return path
    // below has a file to clean up.
    unlink(in_tmpl);
    size_t done = 0;
    while (done < req.body.size()) {
        ssize_t n = write(in_fd, req.body.data() + done, req.body.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // The child inherits the file offset along with the descriptor. Without the rewind it would
    // start at the end and see an empty body.
    lseek(in_fd, 0, SEEK_SET);
    char err_tmpl[] = "/tmp/nvrerr.XXXXXX";
    int err_fd = mkstemp(err_tmpl);
    unlink(err_tmpl);

    // The environment is built from nothing, so variables of the test process reach the program
    // only when they are listed here, passed on below or given in req.env.
    std::vector<std::string> env = {
        "NVR_ROOT=" + root,
        std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
        "GATEWAY_INTERFACE=CGI/1.1",
        "SERVER_PROTOCOL=HTTP/1.1",
        "SERVER_SOFTWARE=nvrtest",
        "REQUEST_METHOD=" + req.method,
        "PATH_INFO=" + req.path,
        "QUERY_STRING=" + req.query,
        "REMOTE_ADDR=" + req.remote_addr,
        "HTTP_HOST=" + req.host,
        "SCRIPT_NAME=/cgi-bin/nvr.cgi",
    };
    if (!req.content_type.empty())
        env.push_back("CONTENT_TYPE=" + req.content_type);
    // A test can clear set_content_length to send a body whose length is not announced.
    if (req.set_content_length)
        env.push_back("CONTENT_LENGTH=" + std::to_string(req.body.size()));
    if (!req.cookie.empty())
        env.push_back("HTTP_COOKIE=" + req.cookie);
    for (const char *pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (getenv(pass))
            env.push_back(std::string(pass) + "=" + getenv(pass));
    // An extra replaces an entry of the same name, because with duplicates the winner would depend
    // on how the program searches. The "=" belongs to the prefix: {"PATH", "x"} changes "PATH="
    // but leaves "PATH_INFO=" alone. For a name given twice the later value stands.
    for (const auto &kv : req.env) {
        std::string prefix = kv.first + "=";
        bool replaced = false;
        for (std::string &e : env)
            if (e.compare(0, prefix.size(), prefix) == 0) {
                e = prefix + kv.second;
                replaced = true;
            }
        if (!replaced)
            env.push_back(prefix + kv.second);
    }
    // The pointers refer into env, so they are collected only after its last change.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        return res;
    // posix_spawn rather than fork: the suite starts thousands of programs, and forking a
    // sanitized test process copies its page tables each time.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: the pipe end must be duplicated onto 1 before
    // the original descriptor is closed.
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
    Launch launch(exe, {}, exe.substr(exe.rfind('/') + 1) + " " + req.path);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, launch.path(), &actions, nullptr, launch.argv(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading starts, or the loop below would never see end
    // of file and each run would last until the timeout.
    close(out_pipe[1]);
    // posix_spawn returns the error number itself. A program that could not be started is reported
    // as 127, the status a shell uses for a command it cannot find.
    if (spawned != 0) {
        close(out_pipe[0]);
        close(in_fd);
        if (err_fd >= 0)
            close(err_fd);
        res.exit_status = 127;
        return res;
    }
    close(in_fd);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    for (;;) {
        // The remaining time is worked out anew on each pass, so the limit covers the whole run
        // and not each read. With 30000 ms and output arriving after 29000, the next poll waits at
        // most 1000.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            // Output read so far is kept. The waitpid below reaps the process, and the result
            // shows exit_status -1 with SIGKILL as term_signal.
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {out_pipe[0], POLLIN, 0};
        int pr = poll(&p, 1, left);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0)
            continue;
        ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        res.raw.append(buf, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    launch.check(status);
    if (WIFEXITED(status)) {
        res.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        res.exit_status = -1;
        res.term_signal = WTERMSIG(status);
    }
    // Standard error went to a file, so a talkative program cannot stall while only its output
    // pipe is being read. It is read after the process has ended, and rewound first because the
    // offset is shared.
    if (err_fd >= 0) {
        lseek(err_fd, 0, SEEK_SET);
        res.stderr_text = read_all_fd(err_fd);
        close(err_fd);
    }
    size_t sep = res.raw.find("\r\n\r\n");
    if (sep != std::string::npos) {
        // The two extra characters keep the last header's line end, which has_header() relies on.
        // For "A: b\r\n\r\nhi" sep is 4, headers becomes "A: b\r\n" and the body starts at 8 with
        // "hi".
        res.headers = res.raw.substr(0, sep + 2);
        res.body = res.raw.substr(sep + 4);
    } else {
        res.body = res.raw;
    }
    return res;
}

// The bytes 78 56 34 12 give 0x12345678, and four FF bytes give -1. A read past the end yields
// INT32_MIN instead of touching memory outside the vector. The value is assembled unsigned so that
// the top byte can be shifted into the sign bit.
int32_t le32(const std::vector<uint8_t> &b, size_t off)
{
    if (off + 4 > b.size())
        return INT32_MIN;
    uint32_t v = static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
                 static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
    return static_cast<int32_t>(v);
}

uint64_t le64(const std::vector<uint8_t> &b, size_t off)
{
    if (off + 8 > b.size())
        return UINT64_MAX;
    uint64_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one; the byte at off
    // ends up lowest.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[off + static_cast<size_t>(i)];
    return v;
}

std::string cstr_at(const std::vector<uint8_t> &b, size_t off, size_t max)
{
    std::string s;
    // Stops at a zero byte, after max bytes or at the end of the data, whichever comes first, so a
    // field filled to its full width needs no terminator.
    for (size_t i = off; i < b.size() && i < off + max && b[i]; ++i)
        s.push_back(static_cast<char>(b[i]));
    return s;
}

void NvrTest::SetUp()
{
    root = std::make_unique<TempRoot>();
    daemon = std::make_unique<FakeDaemon>(root->at("/var/run/zusocket"));
}

void NvrTest::TearDown()
{
    // Reverse of SetUp: the daemon's socket lies inside the root, so the daemon goes before the
    // folder is removed.
    daemon.reset();
    root.reset();
}

namespace {

// With NVR_TEST_RECORD_REQUESTS naming a file, every request a test sends to the product is
// appended to it as one JSON line (scripts/console-examples picks the console's examples from
// them). One write per line on an O_APPEND descriptor, so parallel tests do not interleave.
void record_request(const CgiRequest &req, const CgiResponse &res)
{
    const char *file = getenv("NVR_TEST_RECORD_REQUESTS");
    if (!file || !*file || req.body.size() > 16384)
        return;
    bool upload = req.content_type.rfind("multipart/", 0) == 0;
    json_object *o = json_object_new_object();
    json_object_object_add(o, "path", json_object_new_string(req.path.c_str()));
    json_object_object_add(o, "method", json_object_new_string(req.method.c_str()));
    json_object_object_add(o, "content_type", json_object_new_string(req.content_type.c_str()));
    json_object_object_add(o, "query", json_object_new_string(req.query.c_str()));
    std::string body = upload ? "" : req.body; // an upload's file is no example
    // The length is passed explicitly so that a body with zero bytes is recorded whole.
    json_object_object_add(o, "body", json_object_new_string_len(body.data(), static_cast<int>(body.size())));
    json_object_object_add(o, "upload", json_object_new_boolean(upload));
    json_object_object_add(o, "exit", json_object_new_int(res.exit_status));
    json_object_object_add(o, "headers", json_object_new_string(res.headers.c_str()));
    // The plain form escapes line breaks inside strings, which keeps the record on one line. The
    // text belongs to the object, so it is copied before json_object_put releases it.
    std::string line = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
    json_object_put(o);
    line += '\n';
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line.data(), line.size()) < 0) {
        // A lost line costs one candidate example, nothing else.
    }
    close(fd);
}

} // namespace

CgiResponse NvrTest::run(CgiRequest req)
{
    // Only an empty cookie is filled in. A request that must not carry the fixture's session needs
    // some other non-empty text, as login_as() does.
    if (req.cookie.empty())
        req.cookie = cookie;
    // Added last, so it wins over a value the test put in req.env; change step_ms to alter the
    // wait.
    req.env.emplace_back("NVR_IPC_STEP_MS", step_ms);
    CgiResponse res = run_cgi(exe, root->path(), req);
    if (exe == kNvrCgi)
        record_request(req, res);
    // The daemon is null once a fixture has given its socket to the simulated one.
    if (daemon)
        daemon->settle();
    EXPECT_NE(res.exit_status, -1) << "killed by signal " << res.term_signal << "\n" << res.stderr_text;
    // The undefined-behaviour sanitizer by default prints its report and lets the program carry
    // on, so the exit status alone would not reveal it.
    EXPECT_EQ(res.stderr_text.find("runtime error"), std::string::npos) << res.stderr_text;
    EXPECT_EQ(res.stderr_text.find("Sanitizer"), std::string::npos) << res.stderr_text;
    return res;
}

CgiResponse NvrTest::post_json(const std::string &path, const std::string &body)
{
    CgiRequest req;
    req.method = "POST";
    req.path = path;
    req.content_type = "application/json";
    req.body = body;
    return run(req);
}

CgiResponse NvrTest::get(const std::string &path, const std::string &query)
{
    CgiRequest req;
    req.method = "GET";
    req.path = path;
    req.query = query;
    return run(req);
}

namespace {

// Output and errors share one pipe and come back as one text. The result is the tool's exit
// status, 127 when exec failed, or -1 when there was no pipe or a signal ended it. There is no
// time limit.
int run_nvr_db(const std::string &root_path, const std::vector<std::string> &args, std::string *out)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    Launch launch(kNvrDb, args, "nvr-db " + (args.empty() ? std::string() : args[0]));
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        setenv("NVR_ROOT", root_path.c_str(), 1);
        execv(launch.path(), launch.argv());
        _exit(127);
    }
    // The parent's copy must be closed before reading, since read_all_fd() returns only when no
    // writer is left.
    close(pipefd[1]);
    std::string text = read_all_fd(pipefd[0]);
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    launch.check(status);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char kTemplateMark[] = ".template-complete";

// Copies every regular file below src (but the template's mark) into the same place below dst.
bool copy_tree_files(const fs::path &src, const fs::path &dst)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Leaving the mark out keeps a test's root equal to what nvr-db itself would have made.
        if (!it->is_regular_file() || it->path().filename() == kTemplateMark)
            continue;
        fs::path to = dst / fs::relative(it->path(), src);
        fs::create_directories(to.parent_path(), ec);
        if (!fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec))
            return false;
    }
    return !ec;
}

// The databases `nvr-db init --admin-password <password>` makes in an empty root, made once per
// build of nvr-db and kept beside it: every fixture that logs in starts from a copy instead of
// running the tool again (the suite runs hundreds of fixtures under the sanitizers). The folder
// is keyed by the tool's identity, so a rebuilt tool (new defaults) gets a new one; concurrent
// test processes each build in a staging folder and the first rename wins.
std::string store_template(const std::string &password)
{
    struct stat st;
    if (stat(kNvrDb, &st) != 0)
        return "";
    fs::path base = fs::path(kNvrDb).parent_path().parent_path() / "db-templates";
    char key[160];
    // Three numbers of at most 16 hex digits, three dashes and a 32-character hash make 83
    // characters, well within the buffer. The password is part of the key because the databases
    // depend on it.
    snprintf(key, sizeof key, "%llx-%llx-%llx-%s", (unsigned long long)st.st_ino,
             (unsigned long long)st.st_mtim.tv_sec * 1000000000ull + (unsigned long long)st.st_mtim.tv_nsec,
             (unsigned long long)st.st_size, md5_hex(password).c_str());
    fs::path final_dir = base / key;
    std::error_code ec;
    if (fs::exists(final_dir / kTemplateMark, ec))
        return final_dir.string();
    fs::create_directories(base, ec);
    // The staging folder sits in the same parent as the final one, so the rename stays within one
    // file system and the template appears in a single step.
    std::string stage_tmpl = (base / ".stage.XXXXXX").string();
    std::vector<char> buf(stage_tmpl.begin(), stage_tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "";
    std::string stage = buf.data();
    if (run_nvr_db(stage, {"init", "--admin-password", password}, nullptr) != 0) {
        fs::remove_all(stage, ec);
        return "";
    }
    // The mark is written only after the tool has succeeded and before the rename, so a folder
    // found under its final name with the mark is complete.
    std::ofstream(stage + "/" + kTemplateMark) << "nvr-db init\n";
    // Renaming onto a folder that already has files fails, so a process that comes second drops
    // its own copy and uses the one in place.
    if (rename(stage.c_str(), final_dir.c_str()) != 0)
        fs::remove_all(stage, ec); // another process was first
    return fs::exists(final_dir / kTemplateMark, ec) ? final_dir.string() : "";
}

} // namespace

bool copy_root_files(const TempRoot &from, const TempRoot &to)
{
    return copy_tree_files(from.path(), to.path());
}

int NvrTest::nvr_db(const std::vector<std::string> &args, std::string *out)
{
    return run_nvr_db(root->path(), args, out);
}

std::string md5_hex(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // MD5 yields 16 bytes and so 32 characters; each byte gives its high half first, so 0x3f
    // becomes "3f".
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

void NvrTest::login_admin()
{
    const std::string password = "test-admin-pw";
    std::string tmpl = store_template(password);
    // Without a usable template the tool runs directly on the test's root, which is slower but
    // gives the same kind of store.
    if (tmpl.empty() || !copy_tree_files(tmpl, root->path())) {
        ASSERT_EQ(nvr_db({"init", "--admin-password", password}), 0);
    }
    CgiResponse res = post_json("/1000", "{\"userName\":\"admin\",\"md5\":\"" + md5_hex(password) + "\"}");
    json_object *obj = json_tokener_parse(res.body.c_str());
    json_object *sid = nullptr;
    if (obj && json_object_object_get_ex(obj, "sessionId", &sid))
        cookie = "userName=admin; sessionId=" + std::string(json_object_get_string(sid));
    if (obj)
        json_object_put(obj);
    // A fatal failure here only leaves this function. A derived SetUp that goes on afterwards has
    // to ask HasFatalFailure(), as NvrAdminSimTest does.
    ASSERT_FALSE(cookie.empty()) << "the administrator login yielded no session:\n" << res.raw;
}

std::string NvrTest::login_as(const std::string &name, const std::string &password)
{
    CgiRequest req;
    req.method = "POST";
    req.path = "/1000";
    req.content_type = "application/json";
    req.body = "{\"userName\":\"" + name + "\",\"md5\":\"" + md5_hex(password) + "\"}";
    req.cookie = "none=1";
    CgiResponse res = run(req);
    json_object *obj = json_tokener_parse(res.body.c_str());
    json_object *sid = nullptr;
    std::string out;
    // An empty sessionId is treated like a missing one, so the caller can test the returned text
    // for "".
    if (obj && json_object_object_get_ex(obj, "sessionId", &sid) && json_object_get_string_len(sid) > 0)
        out = "userName=" + name + "; sessionId=" + json_object_get_string(sid);
    if (obj)
        json_object_put(obj);
    return out;
}

int connect_unix(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits for the daemon by trying up to 1500 times with 10 ms pauses, about 15 seconds, and returns
// even if it never answers; callers check listening() afterwards. The root is held by reference
// and must outlive this object.
SimDaemon::SimDaemon(const TempRoot &root, const std::vector<std::string> &args)
    : root_(root), launch_(std::make_unique<Launch>(kNvrCoresim, args))
{
    pid_ = fork();
    if (pid_ == 0) {
        setenv("NVR_ROOT", root.path().c_str(), 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execv(launch_->path(), launch_->argv());
        _exit(127);
    }
    for (int i = 0; i < 1500 && !listening(); ++i)
        usleep(10000);
}

bool SimDaemon::listening() const
{
    // Makes a real connection, because a socket file alone does not show that a process is
    // accepting on it. The daemon sees each probe as a client that leaves at once.
    int fd = connect_unix(root_.at("/var/run/zusocket"));
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

int SimDaemon::stop()
{
    // Guards the call made by the destructor after an explicit stop(): kill() with -1 would signal
    // every process the user may signal. For the same reason pid_ is reset once the child has been
    // reaped.
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    launch_->check(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
