// Upload throughput: builds a multipart body holding one random firmware-sized file and times the
// intake storing it (nvr-echo.cgi, path "/1008") against `cat body > file` on the same disk.
// Usage: upload_bench [MiB, default 256] [path of nvr-echo.cgi]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef NVR_ECHO_CGI_PATH
#define NVR_ECHO_CGI_PATH ""
#endif

namespace {

// The body puts two more dashes in front of this string, while CONTENT_TYPE carries it bare. Both
// are built from this constant, so they cannot drift apart.
const char kBoundary[] = "----nvrbench7MA4YWxkTrZu0gW";

struct Timing {
    double wall;
    double cpu; // user + system time of the child
};

// Runs argv[0] with `in` as stdin and `out` as stdout, timed from before the fork until the child
// is reaped. `env` is the child's entire environment; nothing is inherited. A child that ends with
// anything but exit code 0 stops the whole benchmark, as its time would not be comparable.
Timing run(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &in,
           const std::string &out)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int ifd = open(in.c_str(), O_RDONLY);
        int ofd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves alone the exit handlers and stdio buffers copied from the parent, which
        // would otherwise run or be flushed twice.
        if (ifd < 0 || ofd < 0)
            _exit(126);
        dup2(ifd, 0);
        dup2(ofd, 1);
        std::vector<char *> a, e;
        for (const std::string &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        for (const std::string &s : env)
            e.push_back(const_cast<char *>(s.c_str()));
        e.push_back(nullptr);
        // execve does not search PATH, so argv[0] must be a path. It returns only on failure,
        // which the parent then sees as exit code 127.
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    // wait4 gives the usage of this one child, where getrusage(RUSAGE_CHILDREN) would add up the
    // earlier rounds as well.
    wait4(pid, &status, 0, &ru);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Whole seconds and microseconds are summed apart: 1.25 s user and 0.50 s system give 1 +
    // 750000 / 1e6 = 1.75.
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        exit(1);
    }
    return {secs, cpu};
}

// True when the `len` bytes of `a` after `skip_a` are exactly the whole of `b`. A file that cannot
// be opened or a short read counts as a difference.
bool same_file(const std::string &a, const std::string &b, size_t skip_a, size_t len)
{
    FILE *fa = fopen(a.c_str(), "rb"), *fb = fopen(b.c_str(), "rb");
    bool same = fa && fb && fseek(fa, static_cast<long>(skip_a), SEEK_SET) == 0;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same && len > 0) {
        size_t n = len < ba.size() ? len : ba.size();
        same = fread(ba.data(), 1, n, fa) == n && fread(bb.data(), 1, n, fb) == n &&
               memcmp(ba.data(), bb.data(), n) == 0;
        len -= n;
    }
    // The loop has compared only `len` bytes, so a longer `b` shows up here as one more readable
    // byte.
    if (same)
        same = fgetc(fb) == EOF;
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 256;
    std::string cgi = argc > 2 ? argv[2] : NVR_ECHO_CGI_PATH;
    if (mib == 0 || cgi.empty()) {
        fprintf(stderr, "usage: %s [MiB] [nvr-echo.cgi]\n", argv[0]);
        return 2;
    }
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nvrbench.XXXXXX";
    // mkdtemp replaces the X's in place, so the directory's name can be taken from tmpl only after
    // this call.
    if (!mkdtemp(&tmpl[0]))
        return 1;
    const std::string dir = tmpl;
    mkdir((dir + "/tmp").c_str(), 0700);
    const std::string body = dir + "/body", copy = dir + "/copy", upload = dir + "/tmp/fw.bin";

    // Random content has a CR every 256 bytes on average, so the boundary matcher really works.
    std::string head = std::string("--") + kBoundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n";
    std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
    size_t content = mib << 20;
    FILE *f = fopen(body.c_str(), "wb");
    if (!f)
        return 1;
    fwrite(head.data(), 1, head.size(), f);
    std::vector<uint64_t> chunk(1 << 17);
    // The seed must not be zero: the shift and xor steps below turn zero into zero for ever. Being
    // fixed, it gives the same content in each run.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t done = 0; done < content;) {
        for (uint64_t &w : chunk) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        // The buffer is 2^17 words of 8 bytes, 1 MiB, and the content is a whole number of MiB, so
        // 256 MiB takes 256 full writes.
        size_t n = content - done < chunk.size() * 8 ? content - done : chunk.size() * 8;
        fwrite(chunk.data(), 1, n, f);
        done += n;
    }
    fwrite(tail.data(), 1, tail.size(), f);
    fclose(f);
    size_t total = head.size() + content + tail.size();

    std::vector<std::string> env = {
        "NVR_ROOT=" + dir,
        "REQUEST_METHOD=POST",
        "PATH_INFO=/1008",
        std::string("CONTENT_TYPE=multipart/form-data; boundary=") + kBoundary,
        "CONTENT_LENGTH=" + std::to_string(total),
    };
    Timing best_cat = {1e9, 1e9}, best_cgi = {1e9, 1e9};
    // Each run starts with the other's output gone and nothing left to write back, so neither
    // pays for the other's dirty pages.
    for (int round = 0; round < 5; ++round) {
        unlink(upload.c_str());
        sync();
        Timing c = run({"/bin/cat"}, {}, body, copy);
        unlink(copy.c_str());
        sync();
        Timing g = run({cgi}, env, body, "/dev/null");
        // The two minimums are taken separately, so the best wall time and the best cpu time may
        // come from different rounds.
        best_cat = {std::min(best_cat.wall, c.wall), std::min(best_cat.cpu, c.cpu)};
        best_cgi = {std::min(best_cgi.wall, g.wall), std::min(best_cgi.cpu, g.cpu)};
    }
    // Uploads are removed before a round, not after it, so the last round's file is still there to
    // compare. Skipping head.size() bytes leaves out the part headers of the body.
    bool ok = same_file(body, upload, head.size(), content);
    unlink(copy.c_str());
    double mb = static_cast<double>(total) / (1 << 20);
    printf("body %zu MiB, best of 5 (wall / cpu)\n", mib);
    printf("cat body > file : %.3f s / %.3f s (%.0f MiB/s)\n", best_cat.wall, best_cat.cpu, mb / best_cat.wall);
    printf("nvr-echo.cgi    : %.3f s / %.3f s (%.0f MiB/s)\n", best_cgi.wall, best_cgi.cpu, mb / best_cgi.wall);
    printf("ratio           : %.2fx of cat (cpu %.2fx)\n", best_cgi.wall / best_cat.wall, best_cgi.cpu / best_cat.cpu);
    printf("upload content  : %s\n", ok ? "identical" : "DIFFERENT");

    unlink(body.c_str());
    unlink(copy.c_str());
    unlink(upload.c_str());
    // rmdir takes only empty directories, so the files go first, then the inner directory, then
    // the outer one.
    rmdir((dir + "/tmp").c_str());
    rmdir(dir.c_str());
    return ok ? 0 : 1;
}
