// Whole-process cost of requests, side by side with a reference command: each row runs its two
// commands in turn (A B A B ...) after a warm-up and prints the medians of wall and cpu time, the
// median of the per-pair wall and cpu ratios, and the largest resident size of each.
//
// Usage: request_cost [-n RUNS] CASEFILE
// A case file holds blocks of lines, one block per row:
//   row <label>
//   a <exe>            b <exe>          the two programs (no shell, no arguments)
//   a_env KEY=VALUE    b_env KEY=VALUE  their whole environment, one variable per line
//   a_in <file>        b_in <file>      standard input (default /dev/null)
//   a_pipe <file>      b_pipe <file>    standard input through a pipe fed with the file, as a
//                                       web server passes a body
//   a_out <file>       b_out <file>     standard output (default /dev/null)
//   a_rm <file>        b_rm <file>      a file removed before each run (what the last one left)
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
    bool pipe_in = false;
    std::string out = "/dev/null";
    std::vector<std::string> rm;
};

struct Row {
    std::string label;
    Command a, b;
};

struct Sample {
    double wall = 0, cpu = 0;
    long rss_kib = 0;
    int status = 0;
};

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Copies a file into a pipe's write end (a child of its own, so the timed process reads as fast
// as it can).
pid_t feed(const std::string &file, int wfd)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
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

Sample run(const Command &c)
{
    Sample s;
    for (const std::string &f : c.rm)
        unlink(f.c_str());
    int p[2] = {-1, -1};
    pid_t feeder = -1;
    if (c.pipe_in) {
        if (pipe(p) != 0)
            return s;
        feeder = feed(c.in, p[1]);
    }
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        int ifd = c.pipe_in ? p[0] : open(c.in.c_str(), O_RDONLY);
        int ofd = open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    int status = 0;
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    s.wall = now() - start;
    if (feeder > 0)
        waitpid(feeder, nullptr, 0);
    s.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    s.rss_kib = ru.ru_maxrss;
    s.status = status;
    return s;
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
        else if (what == "_pipe")
            c.in = val, c.pipe_in = true;
        else if (what == "_out")
            c.out = val;
        else if (what == "_rm")
            c.rm.push_back(val);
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
    if (argi + 1 < argc && strcmp(argv[argi], "-n") == 0) {
        runs = std::max(1, atoi(argv[argi + 1]));
        argi += 2;
    }
    if (argi >= argc) {
        fprintf(stderr, "usage: request_cost [-n RUNS] CASEFILE\n");
        return 2;
    }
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
        run(r.a); // warm-up
        run(r.b);
        std::vector<double> aw, bw, ratio_w, ratio_c;
        long a_rss = 0, b_rss = 0;
        for (int i = 0; i < runs; ++i) {
            Sample a = run(r.a);
            Sample b = run(r.b);
            if (!WIFEXITED(a.status) || WEXITSTATUS(a.status) != 0 || !WIFEXITED(b.status) ||
                WEXITSTATUS(b.status) != 0)
                ++failed;
            aw.push_back(a.wall * 1000);
            bw.push_back(b.wall * 1000);
            ratio_w.push_back(b.wall > 0 ? a.wall / b.wall : 0);
            ratio_c.push_back(b.cpu > 0 ? a.cpu / b.cpu : 0);
            a_rss = std::max(a_rss, a.rss_kib);
            b_rss = std::max(b_rss, b.rss_kib);
        }
        printf("%-44s %10.2f %10.2f %8.2f %8.2f %9ld %9ld\n", r.label.c_str(), median(aw), median(bw),
               median(ratio_w), median(ratio_c), a_rss, b_rss);
        fflush(stdout);
    }
    if (failed)
        printf("note: %d runs ended with a non-zero status\n", failed);
    return failed ? 1 : 0;
}
