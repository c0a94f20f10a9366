// Export download throughput: "/4013" streaming N MiB of recording through nvr.cgi (daemon
// socket -> piece reassembly -> frame queue -> writer task -> AVI on a pipe) against `cat` of the
// same AVI bytes into a pipe. Goal: the export reaches at least half of cat's rate.
//
// Run after a build (it finds nvr.cgi and nvr-db beside itself):
//     build/bin/export_bench [MiB=256] [runs=5]
// A daemon thread in this program answers request 1173 with full 614400-byte frames, one piece
// each, written with blocking sends as fast as the CGI takes them.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "modules/playback/playback_records.h"
#include "platform/avi.h"

extern char **environ;

namespace {

std::string g_bin; // folder of this program, nvr.cgi and nvr-db
double g_cpu = 0;  // user + system seconds of the last program run_counted ran

void put_header(std::vector<uint8_t> *raw, int32_t code, int32_t size)
{
    uint32_t h[8] = {0x4E565231u, 32, 1, static_cast<uint32_t>(code), 1, static_cast<uint32_t>(size), 0, 0};
    const uint8_t *p = reinterpret_cast<const uint8_t *>(h);
    raw->insert(raw->end(), p, p + sizeof h);
}

// The daemon's whole answer: `frames` frames of one full piece each, then the end piece.
std::vector<uint8_t> export_answer(size_t frames)
{
    std::vector<uint8_t> raw;
    raw.reserve((frames + 1) * (32 + sizeof(ExportPiece)));
    std::vector<uint8_t> rec(sizeof(ExportPiece), 0);
    ExportPiece *piece = reinterpret_cast<ExportPiece *>(rec.data());
    for (size_t i = 0; i < rec.size(); ++i)
        rec[i] = static_cast<uint8_t>(i * 7);
    AviFrameHeader h;
    memset(&h, 0, sizeof h);
    h.fourcc = kAviDefaultFourcc;
    h.width = 1920;
    h.height = 1080;
    h.dataLength = kExportPieceMax;
    for (size_t i = 0; i < frames; ++i) {
        h.sequence = static_cast<uint32_t>(i);
        memcpy(piece->header, &h, sizeof h);
        piece->position = 0;
        piece->length = kExportPieceMax;
        put_header(&raw, kAnsExportData, static_cast<int32_t>(rec.size()));
        raw.insert(raw.end(), rec.begin(), rec.end());
    }
    memset(piece->header, 0, sizeof piece->header);
    piece->position = 0;
    piece->length = kExportPieceEnd;
    put_header(&raw, kAnsExportData, static_cast<int32_t>(rec.size()));
    raw.insert(raw.end(), rec.begin(), rec.end());
    return raw;
}

bool read_exact(int fd, void *buf, size_t len)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (len) {
        ssize_t n = read(fd, p, len);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Serves connections one at a time until `stop` is readable; answers 1173 with `answer`.
void daemon_loop(int listen_fd, int stop, const std::vector<uint8_t> *answer)
{
    for (;;) {
        struct pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN))
            return;
        int conn = accept(listen_fd, nullptr, nullptr);
        if (conn < 0)
            continue;
        uint32_t h[8];
        std::vector<uint8_t> payload;
        while (read_exact(conn, h, sizeof h) && h[5] <= 16u * 1024 * 1024) {
            payload.resize(h[5]);
            if (h[5] && !read_exact(conn, payload.data(), h[5]))
                break;
            if (static_cast<int32_t>(h[3]) != kReqExport)
                continue;
            size_t done = 0;
            while (done < answer->size()) {
                ssize_t n = send(conn, answer->data() + done, answer->size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
        }
        close(conn);
    }
}

// Runs argv with stdin from `input` and stdout into a pipe that is read and counted. Seconds from
// start to the end of the output and of the process; *bytes gets the count, *out (optional) the data.
double run_counted(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &input,
                   size_t *bytes, std::string *out = nullptr)
{
    int in[2], outp[2];
    if (pipe(in) != 0 || pipe(outp) != 0)
        exit(1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, outp[0]);
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.empty() ? environ : envp.data()) != 0)
        exit(1);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(outp[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        exit(1);
    close(in[1]);
    static std::vector<char> buf(1 << 20);
    *bytes = 0;
    for (ssize_t n; (n = read(outp[0], buf.data(), buf.size())) > 0;) {
        *bytes += static_cast<size_t>(n);
        if (out)
            out->append(buf.data(), static_cast<size_t>(n));
    }
    close(outp[0]);
    int status = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    wait4(pid, &status, 0, &ru);
    g_cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 256;
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    if (mib == 0 || runs < 1)
        return 2;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    g_bin = std::string(self).substr(0, std::string(self).rfind('/'));

    char tmpl[] = "/tmp/nvr-export-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string root = tmpl;
    std::vector<std::string> env = {"NVR_ROOT=" + root, "PATH=/usr/bin:/bin", "TZ=UTC"};
    for (const char *dir : {"/var", "/var/run", "/tmp", "/mnt", "/mnt/nand", "/mnt/nand/app"})
        mkdir((root + dir).c_str(), 0755);
    size_t ignored = 0;
    run_counted({g_bin + "/nvr-db", "init"}, env, "", &ignored);
    run_counted({g_bin + "/nvr-db", "set-param", "session_check", "0"}, env, "", &ignored);

    size_t frames = mib * 1024 * 1024 / kExportPieceMax + 1;
    std::vector<uint8_t> answer = export_answer(frames);
    std::string sock = root + "/var/run/zusocket";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    int stop[2];
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        pipe(stop) != 0)
        return 1;
    std::thread daemon(daemon_loop, fd, stop[0], &answer);

    const std::string body = "{\"id\":0,\"streamType\":0,\"startTime\":\"2024-01-02T03:04:05Z\",\"endTime\":\"2024-01-02T04:04:05Z\"}";
    std::vector<std::string> cgi_env = env;
    cgi_env.push_back("REQUEST_METHOD=POST");
    cgi_env.push_back("CONTENT_TYPE=application/json");
    cgi_env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    cgi_env.push_back("PATH_INFO=/4013");

    // One export kept as the file cat reads: the same bytes the download carries.
    std::string first;
    size_t bytes = 0;
    run_counted({g_bin + "/nvr.cgi"}, cgi_env, body, &bytes, &first);
    std::string file = root + "/export.avi";
    FILE *f = fopen(file.c_str(), "wb");
    if (!f || fwrite(first.data(), 1, first.size(), f) != first.size())
        return 1;
    fclose(f);
    size_t want = 224 + frames * (8 + kExportPieceMax);
    size_t body_bytes = first.size() - first.find("\r\n\r\n") - 4;
    printf("export of %zu frames: %zu bytes of AVI (%s)\n", frames, body_bytes,
           body_bytes == want ? "complete" : "INCOMPLETE");

    // cat runs at the export's priority (the export lowers its own with nice 19).
    std::vector<double> cgi, cat, cgi_cpu, cat_cpu;
    for (int i = 0; i < runs; ++i) {
        cgi.push_back(run_counted({g_bin + "/nvr.cgi"}, cgi_env, body, &bytes));
        cgi_cpu.push_back(g_cpu);
        size_t cat_bytes = 0;
        cat.push_back(run_counted({"nice", "-n", "19", "cat", file}, env, "", &cat_bytes));
        cat_cpu.push_back(g_cpu);
    }
    double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    double t_cgi = median(cgi), t_cat = median(cat);
    printf("nvr.cgi /4013: %.3f s median, %.0f MiB/s, %.3f s cpu\n", t_cgi, mb / t_cgi, median(cgi_cpu));
    printf("cat:           %.3f s median, %.0f MiB/s, %.3f s cpu\n", t_cat, mb / t_cat, median(cat_cpu));
    printf("export rate / cat rate: %.2f (goal >= 0.50)\n", t_cat / t_cgi);

    if (write(stop[1], "x", 1) < 0) {
    }
    daemon.join();
    close(fd);
    run_counted({"rm", "-rf", root}, env, "", &ignored);
    return 0;
}
