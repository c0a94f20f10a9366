// Whole-process cost of requests, side by side with a reference command: each row runs its two
// commands in turn (A B A B ...) after a warm-up and prints the medians of wall and cpu time, the
// median of the per-pair wall and cpu ratios, and the largest resident size of each. A row whose
// command does not answer what the row means fails the whole run: a benchmark of refusals
// measures nothing.
//
// Usage: request_cost [-n RUNS] [-t SECONDS] CASEFILE   (-t: the longest one run may take, 60)
// A case file holds blocks of lines, one block per row:
//   row <label>
//   a <exe>            b <exe>          the two programs (no shell, no arguments)
//   a_env KEY=VALUE    b_env KEY=VALUE  their whole environment, one variable per line
//   a_in <file>        b_in <file>      standard input (default /dev/null)
//   a_pipe <file>      b_pipe <file>    standard input through a pipe fed with the file, as a
//                                       web server passes a body; several files separated by
//                                       commas are fed in turn (a set that stores what is
//                                       stored already changes nothing and commits nothing)
//   a_out <file>       b_out <file>     standard output (default /dev/null)
//   a_rm <file>        b_rm <file>      a file removed before each run (what the last one left)
//   a_expect <text>    b_expect <text>  every run's output must contain the text
//   a_reject <text>    b_reject <text>  no run's output may contain the text ("Status: 5")
//   check <exe> [args]                  run once after the row (arguments split at spaces); it
//                                       must exit 0 (the change really happened, the daemon got
//                                       its messages)
//   end
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    std::string exe;
    std::vector<std::string> env;
    std::string in = "/dev/null";
    std::vector<std::string> pipes; // a_pipe's files, one a run in turn
    bool pipe_in = false;
    std::string out = "/dev/null";
    std::vector<std::string> rm;
    std::vector<std::string> expect, reject;
};

struct Row {
    std::string label;
    Command a, b;
    std::vector<std::string> check;
};

struct Sample {
    double wall = 0, cpu = 0;
    long rss_kib = 0;
    int status = 0;
    bool timed_out = false;
    std::string why; // what made the run fail ("" when it answered as the row means)
};

double g_run_limit = 60; // seconds

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Copies a file into a pipe's write end (a child of its own, so the timed process reads as fast
// as it can, and a process that answers without reading all of it never blocks the bench: the
// feeder holds no read end, so its write fails once the reader is gone).
pid_t feed(const std::string &file, int rfd, int wfd)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    close(rfd);
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0)
        _exit(1);
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) {
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(wfd, buf.data() + off, static_cast<size_t>(n - off));
            if (w <= 0)
                _exit(0); // the reader stopped early
            off += w;
        }
    }
    _exit(0);
}

// The start of an answer, for its checks. Small on purpose: a child's peak resident size counts
// the pages of the bench it was forked from, so the bench itself must stay small.
std::string read_text(const std::string &path)
{
    static char buf[16384];
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "";
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Runs a command once. Its output goes to its out file, or, when the row checks the output, to
// a scratch file that is read afterwards.
Sample run(const Command &c, const std::string &scratch, int turn)
{
    Sample s;
    const std::string in = c.pipe_in ? c.pipes[static_cast<size_t>(turn) % c.pipes.size()] : c.in;
    for (const std::string &f : c.rm)
        unlink(f.c_str());
    const bool checked = !c.expect.empty() || !c.reject.empty();
    const std::string out = checked && c.out == "/dev/null" ? scratch : c.out;
    int p[2] = {-1, -1};
    pid_t feeder = -1;
    if (c.pipe_in) {
        if (pipe(p) != 0)
            return s;
        feeder = feed(in, p[0], p[1]);
    }
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        int ifd = c.pipe_in ? p[0] : open(in.c_str(), O_RDONLY);
        int ofd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (ifd < 0 || ofd < 0)
            _exit(126);
        dup2(ifd, 0);
        dup2(ofd, 1);
        if (c.pipe_in)
            close(p[1]);
        std::vector<char *> argv{const_cast<char *>(c.exe.c_str()), nullptr};
        std::vector<char *> envp;
        for (const std::string &e : c.env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        execve(c.exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (c.pipe_in) {
        close(p[0]);
        close(p[1]);
    }
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    int status = 0;
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &ru);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (now() - start > g_run_limit) {
            kill(pid, SIGKILL);
            while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
            }
            s.timed_out = true;
            break;
        }
        struct timespec nap = {0, 200000};
        nanosleep(&nap, nullptr);
    }
    s.wall = now() - start;
    if (feeder > 0) {
        kill(feeder, SIGKILL);
        waitpid(feeder, nullptr, 0);
    }
    s.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    s.rss_kib = ru.ru_maxrss;
    s.status = status;
    if (s.timed_out)
        s.why = "took longer than the run limit";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        s.why = "ended with status " + std::to_string(status);
    if (s.why.empty() && checked) {
        std::string text = read_text(out);
        for (const std::string &e : c.expect)
            if (text.find(e) == std::string::npos)
                s.why = "answered without \"" + e + "\": " + text.substr(0, 160);
        for (const std::string &r : c.reject)
            if (s.why.empty() && text.find(r) != std::string::npos)
                s.why = "answered \"" + r + "\": " + text.substr(0, 160);
    }
    return s;
}

// A row's check: a program with its arguments, no shell. 0 when it exited 0.
int run_check(const std::vector<std::string> &words)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &w : words)
            argv.push_back(const_cast<char *>(w.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool parse(const char *path, std::vector<Row> *rows)
{
    std::ifstream f(path);
    if (!f)
        return false;
    std::string line;
    Row cur;
    bool open_row = false;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        std::string val = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "row") {
            cur = Row();
            cur.label = val;
            open_row = true;
            continue;
        }
        if (key == "check") {
            if (!open_row)
                return false;
            std::string w;
            for (size_t at = 0; at <= val.size(); ++at) {
                if (at == val.size() || val[at] == ' ') {
                    if (!w.empty())
                        cur.check.push_back(w);
                    w.clear();
                } else {
                    w += val[at];
                }
            }
            continue;
        }
        if (key == "end") {
            if (open_row)
                rows->push_back(cur);
            open_row = false;
            continue;
        }
        if (!open_row || key.size() < 1 || (key[0] != 'a' && key[0] != 'b'))
            return false;
        Command &c = key[0] == 'a' ? cur.a : cur.b;
        std::string what = key.substr(1);
        if (what.empty())
            c.exe = val;
        else if (what == "_env")
            c.env.push_back(val);
        else if (what == "_in")
            c.in = val;
        else if (what == "_pipe") {
            c.pipe_in = true;
            c.pipes.clear();
            for (size_t at = 0; at <= val.size();) {
                size_t comma = val.find(',', at);
                c.pipes.push_back(val.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                at = comma == std::string::npos ? val.size() + 1 : comma + 1;
            }
        }
        else if (what == "_out")
            c.out = val;
        else if (what == "_rm")
            c.rm.push_back(val);
        else if (what == "_expect")
            c.expect.push_back(val);
        else if (what == "_reject")
            c.reject.push_back(val);
        else
            return false;
    }
    return !open_row;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 21;
    int argi = 1;
    while (argi + 1 < argc && argv[argi][0] == '-') {
        if (strcmp(argv[argi], "-n") == 0)
            runs = std::max(1, atoi(argv[argi + 1]));
        else if (strcmp(argv[argi], "-t") == 0)
            g_run_limit = std::max(0.1, atof(argv[argi + 1]));
        else
            break;
        argi += 2;
    }
    if (argi >= argc) {
        fprintf(stderr, "usage: request_cost [-n RUNS] [-t SECONDS] CASEFILE\n");
        return 2;
    }
    char scratch_tmpl[] = "/tmp/request_cost.XXXXXX";
    int scratch_fd = mkstemp(scratch_tmpl);
    if (scratch_fd < 0)
        return 2;
    close(scratch_fd);
    const std::string scratch = scratch_tmpl;
    std::vector<Row> rows;
    if (!parse(argv[argi], &rows) || rows.empty()) {
        fprintf(stderr, "request_cost: cannot read %s\n", argv[argi]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    printf("%-44s %10s %10s %8s %8s %9s %9s\n", "row (A against B)", "A wall ms", "B wall ms", "wall A/B",
           "cpu A/B", "A peak KiB", "B peak KiB");
    int failed = 0;
    for (const Row &r : rows) {
        std::string why;
        auto note = [&](const Sample &s, const char *which) {
            if (!s.why.empty() && why.empty())
                why = std::string(which) + " " + s.why;
            return s;
        };
        note(run(r.a, scratch, 0), "A"); // warm-up
        note(run(r.b, scratch, 0), "B");
        std::vector<double> aw, bw, ratio_w, ratio_c;
        long a_rss = 0, b_rss = 0;
        for (int i = 0; i < runs && why.empty(); ++i) {
            Sample a = note(run(r.a, scratch, i + 1), "A");
            Sample b = note(run(r.b, scratch, i + 1), "B");
            aw.push_back(a.wall * 1000);
            bw.push_back(b.wall * 1000);
            ratio_w.push_back(b.wall > 0 ? a.wall / b.wall : 0);
            ratio_c.push_back(b.cpu > 0 ? a.cpu / b.cpu : 0);
            a_rss = std::max(a_rss, a.rss_kib);
            b_rss = std::max(b_rss, b.rss_kib);
        }
        if (why.empty() && !r.check.empty() && run_check(r.check) != 0)
            why = "its check failed: " + r.check[0];
        if (!why.empty()) {
            fprintf(stderr, "request_cost: row \"%s\": %s\n", r.label.c_str(), why.c_str());
            printf("%-44s %10s\n", r.label.c_str(), "FAILED");
            ++failed;
            continue;
        }
        printf("%-44s %10.2f %10.2f %8.2f %8.2f %9ld %9ld\n", r.label.c_str(), median(aw), median(bw),
               median(ratio_w), median(ratio_c), a_rss, b_rss);
        fflush(stdout);
    }
    unlink(scratch.c_str());
    return failed ? 1 : 0;
}
