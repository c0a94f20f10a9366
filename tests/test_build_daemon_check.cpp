// nvr-daemon-check as an integrator runs it: against the simulated daemon, with mismatches
// planted between the check and the daemon (an answer one byte short, one byte long or empty,
// under another code, late, never, or a link closed), each named for its command and code; the
// device's own store never changes; the commands that change the device run only when allowed;
// no daemon is a failure of the run itself.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/zusocket.h"
#include "tests/harness/nvr_test.h"

namespace {

// What is done to an answer of the simulated daemon on its way back.
struct Plant {
    // Shorter takes off the last payload byte, Longer adds a zero byte and Emptied leaves the
    // header alone. Drop swallows the answer, while HangUp closes the check's connection in place
    // of answering. The fields are filled by position, so a delay is written {Plant::Delay, 0,
    // 1300}.
    enum Kind { Shorter, Longer, Emptied, Recode, Delay, Drop, HangUp } kind = Shorter;
    int32_t code = 0;  // Recode: the code it goes under
    int delay_ms = 0;  // Delay
};

// Sits between the check and nvr-coresim on another root: copies requests through and answers
// back, changing the answers of the planted codes. One thread, one poll loop.
class PlantingRelay {
public:
    PlantingRelay(const std::string &listen_path, const std::string &upstream, std::map<int32_t, Plant> plants)
        : upstream_(upstream), plants_(std::move(plants))
    {
        sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", listen_path.c_str());
        // Non-blocking, so an accept cannot stall the single thread when a client has gone again
        // between poll and accept4.
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // A socket file left at the path would make bind fail with "address in use".
        unlink(listen_path.c_str());
        EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listen_fd_, 16), 0);
        EXPECT_EQ(pipe2(wake_, O_CLOEXEC), 0);
        // Started last, because loop() reads the listening socket and the pipe at once. The socket
        // already listens when the constructor returns, so a check started afterwards can connect.
        thread_ = std::thread([this] { loop(); });
    }
    ~PlantingRelay()
    {
        // One byte makes the pipe readable, which ends loop() at its next poll. The join has to
        // come before the closes below, since the thread uses those descriptors and pairs_ without
        // a lock.
        EXPECT_EQ(write(wake_[1], "x", 1), 1);
        thread_.join();
        for (Pair &p : pairs_)
            close(p.down), close(p.up);
        close(listen_fd_);
        close(wake_[0]);
        close(wake_[1]);
    }

private:
    struct Pair {
        // down leads to the check, up to the simulated daemon. -1 marks a side that has ended;
        // poll skips negative descriptors, so such an entry may stay in the list.
        int down = -1, up = -1;
        std::vector<uint8_t> from_up; // answers not yet whole
    };
    // An answer already encoded, with the time it may leave. Undelayed answers pass through here
    // too, so there is one sending path.
    struct Due {
        std::chrono::steady_clock::time_point at;
        int fd;
        std::vector<uint8_t> bytes;
    };

    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return, where SIGPIPE would kill the test process; the rest of the bytes is then
    // dropped quietly.
    void send_all(int fd, const std::vector<uint8_t> &b)
    {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // Whole answers from the daemon, planted or not, onto the due list.
    void take_answers(Pair &p)
    {
        // One recv can bring several answers or a piece of one. Whole ones are taken off the front
        // in turn, and an incomplete tail waits in from_up for the next read.
        while (p.from_up.size() >= kZuMsgHeaderLen) {
            ZuMsgHeader h;
            if (zu_wire_decode_header(p.from_up.data(), &h) != 0 ||
                p.from_up.size() < kZuMsgHeaderLen + static_cast<size_t>(h.size))
                return;
            // Copied out before the erase below, which moves the following bytes to the front.
            std::vector<uint8_t> payload(p.from_up.begin() + kZuMsgHeaderLen,
                                         p.from_up.begin() + kZuMsgHeaderLen + h.size);
            p.from_up.erase(p.from_up.begin(), p.from_up.begin() + kZuMsgHeaderLen + h.size);
            int32_t code = h.code;
            auto at = std::chrono::steady_clock::now();
            // Looked up by the code the daemon sent. Recode changes only the local copy that goes
            // into the new header.
            auto it = plants_.find(h.code);
            if (it != plants_.end()) {
                const Plant &pl = it->second;
                // The message is already off the buffer, so the next one is handled as usual.
                if (pl.kind == Plant::Drop)
                    continue;
                if (pl.kind == Plant::HangUp) {
                    close(p.down);
                    p.down = -1;
                    return;
                }
                // An empty payload has no byte to lose and goes through unchanged.
                if (pl.kind == Plant::Shorter && !payload.empty())
                    payload.pop_back();
                if (pl.kind == Plant::Longer)
                    payload.push_back(0);
                if (pl.kind == Plant::Emptied)
                    payload.clear();
                if (pl.kind == Plant::Recode)
                    code = pl.code;
                if (pl.kind == Plant::Delay)
                    at += std::chrono::milliseconds(pl.delay_ms);
            }
            // The header is built anew because the payload's size may have changed. Target,
            // sequence number and flags are carried over, so the planted change is the only
            // difference the check sees.
            std::vector<uint8_t> out(kZuMsgHeaderLen);
            zu_wire_encode_header(out.data(), h.target, code, h.seq, static_cast<int>(payload.size()), h.flags);
            out.insert(out.end(), payload.begin(), payload.end());
            if (p.down >= 0)
                due_.push_back({at, p.down, out});
        }
    }

    void loop()
    {
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            // Upper limit of one wait in milliseconds, lowered below to the time left until the
            // next due answer.
            int wait = 200;
            for (auto it = due_.begin(); it != due_.end();) {
                if (it->at <= now) {
                    send_all(it->fd, it->bytes);
                    it = due_.erase(it);
                } else {
                    // The cast cuts fractions off: with 0.6 ms left it gives 0, and poll would
                    // return at once again and again. The added 1 sleeps past the due time
                    // instead.
                    wait = std::min(wait, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               it->at - now).count()) + 1);
                    ++it;
                }
            }
            // Rebuilt on each turn, as pairs come and sides close. Slot 0 is the pipe and slot 1
            // the listener; pair i has its down side at 2 + 2i and its up side at 3 + 2i, so pair
            // 1 uses slots 4 and 5.
            std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
            for (Pair &p : pairs_) {
                fds.push_back({p.down, POLLIN, 0});
                fds.push_back({p.up, POLLIN, 0});
            }
            // An interrupted poll leaves no valid revents, so the turn starts over.
            if (poll(fds.data(), fds.size(), wait) < 0)
                continue;
            // Checked before any traffic: answers still waiting in due_ are not sent once the
            // relay is being taken down.
            if (fds[0].revents)
                return;
            uint8_t buf[65536];
            for (size_t i = 0; i < pairs_.size(); ++i) {
                Pair &p = pairs_[i];
                // Any event counts, since poll also reports hang-ups and errors that were not
                // asked for. The recv then tells data from an ended connection.
                if (p.down >= 0 && fds[2 + 2 * i].revents) {
                    ssize_t n = recv(p.down, buf, sizeof buf, 0);
                    if (n > 0) {
                        // Requests go on as raw bytes. Only answers are split into messages,
                        // because only they are changed.
                        send_all(p.up, std::vector<uint8_t>(buf, buf + n));
                    } else {
                        // The check's side ended: a delayed answer still goes out on it first.
                        close(p.down);
                        p.down = -1;
                    }
                }
                if (p.up >= 0 && fds[3 + 2 * i].revents) {
                    ssize_t n = recv(p.up, buf, sizeof buf, 0);
                    if (n > 0) {
                        p.from_up.insert(p.from_up.end(), buf, buf + n);
                        take_answers(p);
                    } else {
                        close(p.up);
                        p.up = -1;
                    }
                }
            }
            // Accepting comes after the walk over the pairs: a pair added earlier would have no
            // slots in fds, and the indexing above would run past its end.
            if (fds[1].revents) {
                int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    Pair p;
                    p.down = c;
                    // Each connection of the check gets its own to the daemon, so an answer
                    // returns on the link its request came by.
                    p.up = connect_unix(upstream_);
                    pairs_.push_back(p);
                }
            }
        }
    }

    std::string upstream_;
    std::map<int32_t, Plant> plants_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<Pair> pairs_;
    std::vector<Due> due_;
    std::thread thread_;
};

// Owns the report and releases it at the end. A copy would release it twice, so check() takes a
// pointer, and each run gets its own object because check() overwrites the field without releasing
// an earlier report.
struct CheckRun {
    // Stays -1 when the check could not be started or was ended by a signal.
    int status = -1;
    std::string out, err;
    json_object *report = nullptr;
    ~CheckRun() { json_object_put(report); }

    // The report's entry of a command, or null.
    json_object *command(const std::string &path) const
    {
        // The entry returned belongs to the report and must not be used after the CheckRun is
        // gone.
        json_object *cmds = nullptr;
        if (!report || !json_object_object_get_ex(report, "commands", &cmds))
            return nullptr;
        for (size_t i = 0; i < json_object_array_length(cmds); ++i) {
            json_object *c = json_object_array_get_idx(cmds, i), *p = nullptr;
            if (json_object_object_get_ex(c, "path", &p) && path == json_object_get_string(p))
                return c;
        }
        return nullptr;
    }
    // The line of the terminal table for a command.
    std::string line(const std::string &path) const
    {
        // The space after the path keeps a path from matching a longer one with the same
        // beginning. A command without a line gives "", on which the searches in the tests fail.
        std::istringstream in(out);
        std::string l;
        while (std::getline(in, l))
            if (l.rfind(path + " ", 0) == 0)
                return l;
        return "";
    }
};

// Also reads values that are not strings: json-c renders a boolean as "true" or "false", which is
// how the tests compare "success" and "passed". A missing object or key gives "".
std::string text_of(json_object *o, const char *key)
{
    json_object *v = nullptr;
    return o && json_object_object_get_ex(o, key, &v) ? json_object_get_string(v) : "";
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DaemonCheck : public NvrTest {
protected:
    void SetUp() override
    {
        NvrTest::SetUp();
        daemon.reset(); // the device's socket is the planting relay's, or nobody's
        ASSERT_EQ(nvr_db({"init"}), 0);
        // The copy follows the init, so both roots begin with the same initialised store.
        sim_root_ = std::make_unique<TempRoot>();
        ASSERT_TRUE(copy_root_files(*root, *sim_root_));
    }
    void TearDown() override
    {
        // The relay goes first, as its thread holds connections to the daemon; then the daemon,
        // and last the root it runs on.
        relay_.reset();
        sim_.reset();
        sim_root_.reset();
        NvrTest::TearDown();
    }

    // The simulated daemon on its own root, reached through the planting relay on the device's
    // socket.
    void start_daemon(std::map<int32_t, Plant> plants)
    {
        // The daemon must be listening before the relay exists, since the relay connects to it for
        // each connection it accepts.
        sim_ = std::make_unique<SimDaemon>(*sim_root_);
        ASSERT_TRUE(sim_->listening());
        relay_ = std::make_unique<PlantingRelay>(root->at("/var/run/zusocket"), sim_root_->at("/var/run/zusocket"),
                                                 std::move(plants));
    }

    // Runs the check with NVR_ROOT set to the device's root; the JSON report is read back.
    void check(const std::vector<std::string> &args, CheckRun *run)
    {
        std::string report = root->path() + "/report.json";
        // A wait step of 1 ms shortens the waits for answers that never come. The mismatch test
        // counts on the 1000 ms bound that follows from it.
        std::vector<std::string> argv_s = {NVR_DAEMON_CHECK_PATH, "--json", report, "--scratch", scratch(),
                                           "--step-ms", "1", "--late-ms", "1000"};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        // The pointers lead into argv_s, which must not grow after this: a reallocation would
        // leave them dangling. The same holds for env_s and envp.
        std::vector<char *> argv;
        for (std::string &a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The environment is built from nothing, so no other setting of the test process can
        // influence the check. The sanitizer options are passed on when set.
        std::vector<std::string> env_s = {"NVR_ROOT=" + root->path(),
                                          std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin")};
        for (const char *pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (getenv(pass))
                env_s.push_back(std::string(pass) + "=" + getenv(pass));
        std::vector<char *> envp;
        for (std::string &e : env_s)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string out_path = root->path() + "/check.out", err_path = root->path() + "/check.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both streams go to files, not pipes: the test can simply wait for the end, with no pipe
        // that fills up and blocks the check.
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        // posix_spawn returns the error number itself. On failure the assertion leaves check()
        // here, with the run still at its defaults.
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int st = 0;
        waitpid(pid, &st, 0);
        run->status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        run->out = read_file(out_path);
        run->err = read_file(err_path);
        // Null when no report was written or it does not parse; the test without a daemon relies
        // on that.
        run->report = json_object_from_file(report.c_str());
        // Removed so that a second check in the same test cannot pick up the report of the first.
        unlink(report.c_str());
        // Sanitizer output fails the calling test even where the exit status is the expected one.
        EXPECT_EQ(run->err.find("Sanitizer"), std::string::npos) << run->err;
        EXPECT_EQ(run->err.find("runtime error"), std::string::npos) << run->err;
    }

    std::string scratch() const { return root->path() + "/check-scratch"; }

    // The request codes the simulated daemon received.
    std::vector<int32_t> daemon_got() const
    {
        // Taken from the log on the daemon's own root. It gathers the requests of every check made
        // since the daemon started, not just the last.
        std::vector<int32_t> codes;
        std::istringstream in(sim_root_->read_file("/var/log/coresim.jsonl"));
        std::string l;
        while (std::getline(in, l)) {
            json_object *o = json_tokener_parse(l.c_str()), *c = nullptr;
            if (o && json_object_object_get_ex(o, "code", &c))
                codes.push_back(json_object_get_int(c));
            // Runs for lines that did not parse as well; json_object_put accepts null.
            json_object_put(o);
        }
        return codes;
    }

    // Declared in this order so that destruction, which runs backwards, also takes relay, daemon
    // and root in turn.
    std::unique_ptr<TempRoot> sim_root_;
    std::unique_ptr<SimDaemon> sim_;
    std::unique_ptr<PlantingRelay> relay_;
};

bool has(const std::vector<int32_t> &v, int32_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

} // namespace

// Answer codes are the request's plus 5000, so the plant on 8403 spoils what 3403 gets back. Seven
// commands are spoiled and two are left alone, which shows that a failure stays with its own
// command in a shared run.
TEST_F(DaemonCheck, planted_mismatches_name_their_command_and_code)
{
    // With a wait step of 1 ms a default request waits 1000 ms: the late answer comes at 1300.
    start_daemon({{8403, {Plant::Shorter}},
                  {8433, {Plant::Longer}},
                  {8431, {Plant::Recode, 8999}},
                  {8529, {Plant::Delay, 0, 1300}},
                  {8540, {Plant::Drop}},
                  {8457, {Plant::HangUp}},
                  {8301, {Plant::Emptied}}});
    CheckRun run;
    // One run covers all nine, so the report and the table are each checked with good and bad
    // entries side by side.
    check({"--only", "/6206,/6100,/6205,/6208,/6227,/6223,/8000,/2001,/6101"}, &run);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    ASSERT_NE(run.report, nullptr) << run.err;
    // The verdict belongs to the command, the outcome to one of its requests. A 40-byte answer
    // less one byte gives the 39 in the first line. A delay of 1300 ms ends 300 ms past the bound
    // and counts as "late", whereas the dropped 8540 counts as "unanswered".
    struct Expect {
        const char *path;
        const char *verdict;
        int32_t code;       // the request judged
        const char *outcome;
        const char *line;   // what the table says
    };
    const Expect cases[] = {
        {"/6206", "FAILED", 3403, "short", "8403 of 39 bytes, fewer than the 40 its writer reads"},
        {"/6100", "FAILED", 3433, "partial record", "not a whole number of 464-byte records"},
        {"/6205", "FAILED", 3431, "other code", "answered 8999 (not routed), expected 8431"},
        {"/6208", "FAILED", 3529, "late", "3529 waited: 8529 came after"},
        {"/6227", "FAILED", 3540, "unanswered", "3540 waited: no answer (8540) within the 1000 ms bound"},
        {"/6223", "FAILED", 3457, "closed", "3457 waited: the daemon closed the link after"},
        // The status module takes an empty payload for no answer and waits on.
        {"/8000", "FAILED", 3301, "not taken", "8301 of 0 bytes came in"},
        {"/2001", "ok", 3201, "ok", "3201 -> 8201"},
        {"/6101", "ok", 3435, "notice", "notices 3435, 3485"},
    };
    for (const Expect &e : cases) {
        SCOPED_TRACE(e.path);
        json_object *c = run.command(e.path);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(text_of(c, "verdict"), e.verdict);
        json_object *reqs = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(c, "requests", &reqs));
        // A command can send several requests, as /6101 does with 3435 and 3485, so the judged one
        // is found by its code and must exist.
        bool found = false;
        for (size_t i = 0; i < json_object_array_length(reqs); ++i) {
            json_object *q = json_object_array_get_idx(reqs, i), *code = nullptr;
            if (json_object_object_get_ex(q, "code", &code) && json_object_get_int(code) == e.code) {
                found = true;
                EXPECT_EQ(text_of(q, "outcome"), e.outcome);
            }
        }
        EXPECT_TRUE(found) << "request " << e.code << " is not in the report";
        std::string line = run.line(e.path);
        EXPECT_NE(line.find(e.verdict), std::string::npos) << line;
        EXPECT_NE(line.find(e.line), std::string::npos) << line;
    }
    // The per-code part names the failing request codes with their commands.
    json_object *codes = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(run.report, "codes", &codes));
    std::map<int32_t, std::string> verdicts;
    for (size_t i = 0; i < json_object_array_length(codes); ++i) {
        json_object *c = json_object_array_get_idx(codes, i), *code = nullptr;
        json_object_object_get_ex(c, "code", &code);
        verdicts[json_object_get_int(code)] = text_of(c, "verdict");
    }
    // A code missing from the report reads as an empty verdict here and fails the comparison.
    for (int32_t code : {3403, 3433, 3431, 3529, 3540, 3457, 3301})
        EXPECT_EQ(verdicts[code], "FAILED") << code;
    EXPECT_EQ(verdicts[3201], "ok");
    EXPECT_NE(run.out.find("request 3403 (waited): short 1; sent by /6206"), std::string::npos) << run.out;
}

TEST_F(DaemonCheck, a_clean_run_passes_and_leaves_the_device_store_alone)
{
    start_daemon({});
    // Taken before the run, to be compared byte for byte afterwards.
    const std::string store = root->read_file("/mnt/nand/app/zudb.db");
    CheckRun run;
    // Two changes of settings (notices only) and two reads the daemon answers.
    check({"--only", "/6101,/6012,/6100,/2001"}, &run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_NE(run.report, nullptr) << run.err;
    for (const char *path : {"/6101", "/6012", "/6100", "/2001"}) {
        EXPECT_EQ(text_of(run.command(path), "verdict"), "ok") << path << "\n" << run.out;
        json_object *resp = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(run.command(path), "response", &resp));
        EXPECT_EQ(text_of(resp, "success"), "true") << path << " " << text_of(resp, "form");
    }
    // The changes reached the daemon as notices, and only the scratch copy of the store.
    std::vector<int32_t> got = daemon_got();
    EXPECT_TRUE(has(got, 3435) && has(got, 1403)) << "the daemon did not get the notices";
    // Compared inside EXPECT_TRUE, so a failure does not print two binary databases.
    EXPECT_TRUE(root->read_file("/mnt/nand/app/zudb.db") == store) << "the device's own store changed";
    EXPECT_FALSE(root->exists("/check-scratch")) << "the scratch folder stayed";
    json_object *summary = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(run.report, "summary", &summary));
    EXPECT_EQ(text_of(summary, "passed"), "true");
    EXPECT_EQ(text_of(run.report, "store"), "scratch copy");
}

TEST_F(DaemonCheck, each_example_starts_from_the_same_store_and_session)
{
    start_daemon({});
    CheckRun run;
    // The logout ends the check's session in the scratch store; the read after it still has one,
    // and the store it ran on is the one the run started from.
    check({"--only", "/1014,/6100,/6101", "--keep-scratch"}, &run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    json_object *resp = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(run.command("/6100"), "response", &resp)) << run.out;
    // A JSON form shows that the read was answered as for a logged-in user, although the logout
    // ran before it.
    EXPECT_EQ(text_of(resp, "form"), "json") << run.line("/6100");
    // --keep-scratch leaves both files in place for this comparison. /6101 runs last, so without a
    // reset after it its change would still be in the scratch store.
    EXPECT_EQ(root->read_file("/check-scratch/root/mnt/nand/app/zudb.db"), root->read_file("/check-scratch/pristine/0"))
        << "the change of /6101 stayed in the scratch store";
}

TEST_F(DaemonCheck, on_the_live_store_the_changes_stay_and_the_store_outlives_the_scratch)
{
    // A second init over the one in SetUp, to give the administrator a password the test knows and
    // can hand to the check.
    ASSERT_EQ(nvr_db({"init", "--admin-password", "live-pw"}), 0);
    root->write_file("/password", "live-pw\n");
    start_daemon({});
    // Read after that init, so a later difference comes from the check and not from the new
    // password.
    const std::string before = root->read_file("/mnt/nand/app/zudb.db");
    CheckRun run;
    // The logout ends the check's session on the device: the next example logs in again.
    check({"--only", "/1014,/6101", "--live-store", "--password-file", root->path() + "/password"}, &run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(text_of(run.command("/6101"), "verdict"), "ok") << run.out;
    json_object *resp = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(run.command("/6101"), "response", &resp)) << run.out;
    EXPECT_EQ(text_of(resp, "excerpt"), "OK") << run.line("/6101");
    EXPECT_EQ(text_of(run.report, "store"), "the device's own");
    EXPECT_FALSE(root->exists("/check-scratch"));
    const std::string after = root->read_file("/mnt/nand/app/zudb.db");
    // Tested apart from the next line, which an empty or lost store would also satisfy.
    EXPECT_FALSE(after.empty()) << "removing the scratch folder reached the device's store";
    EXPECT_NE(after, before) << "the change of /6101 did not reach the device's store";

    // The same command as before with only the password changed, so the login is what stops the
    // run. Exit status 2 means the check could not do its work, as against 1 for mismatches found.
    root->write_file("/password", "not-the-password\n");
    CheckRun refused;
    check({"--only", "/6101", "--live-store", "--password-file", root->path() + "/password"}, &refused);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("the login as admin was refused"), std::string::npos) << refused.err;
}

TEST_F(DaemonCheck, commands_that_change_the_device_run_only_when_allowed)
{
    start_daemon({});
    {
        CheckRun run;
        check({"--only", "/1004,/6102"}, &run);
        // Skipped commands do not count as failures: the run passes with nothing but skips.
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(text_of(run.command("/1004"), "verdict"), "skipped");
        EXPECT_EQ(text_of(run.command("/1004"), "changes_device"), "restart (1703)");
        EXPECT_EQ(text_of(run.command("/6102"), "changes_device"), "format (3434)");
        EXPECT_NE(run.out.find("skipped (restart; run with --allow restart): /1004"), std::string::npos) << run.out;
        json_object *skipped = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(run.report, "skipped", &skipped));
        EXPECT_EQ(json_object_array_length(skipped), 2u);
        // The daemon's own log is asked as well, since a report of "skipped" does not prove that
        // nothing was sent.
        std::vector<int32_t> got = daemon_got();
        EXPECT_FALSE(has(got, 1703) || has(got, 3434)) << "a skipped command reached the daemon";
    }
    CheckRun run;
    // Permission is given by kind: allowing the restart lets /1004 run and leaves the format of
    // /6102 skipped.
    check({"--only", "/1004,/6102", "--allow", "restart"}, &run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(text_of(run.command("/1004"), "verdict"), "ok") << run.out;
    EXPECT_EQ(text_of(run.command("/6102"), "verdict"), "skipped");
    // The log still covers the first run, but that run was shown to hold no 1703, so this one
    // comes from the second.
    std::vector<int32_t> got = daemon_got();
    EXPECT_TRUE(has(got, 1703));
    EXPECT_FALSE(has(got, 3434));
}

TEST_F(DaemonCheck, no_daemon_stops_the_run_before_it_starts)
{
    CheckRun run;
    // No start_daemon() here, and SetUp has dropped the fixture's daemon, so nobody listens on the
    // device's socket.
    check({"--only", "/6100"}, &run);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no daemon answers on " + root->path() + "/var/run/zusocket"), std::string::npos)
        << run.err;
    // No report and no scratch folder: the run ended before it prepared anything that would have
    // to be cleared away.
    EXPECT_EQ(run.report, nullptr);
    EXPECT_FALSE(root->exists("/check-scratch"));
}
