// Times "/6112": one channel's whole motion configuration (record, six week schedules, white
// light, HTTP notification, PTZ actions) copied to the 63 other channels, as the web server runs
// it: a fresh nvr.cgi process against a fresh root with the simulated daemon. The copy writes
// about 10 MB in one database transaction and must stay well under a second.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Plays the web server's part around the CGI program. main builds a throwaway root, prepares its
// database, starts the simulator, then sends alternating small and full copy requests through
// post. Each request gets a new process with CGI variables in its environment, the JSON body on
// stdin and the response on a pipe. g_root must be set before any helper runs, because base_env
// and post build their values from it. The exit code is 0 when the median full copy stays under
// 1000 ms, 2 when it does not, and 1 when a step fails.
std::string g_root;

std::vector<std::string> base_env()
{
    // This is the child's whole environment, not an addition to the inherited one. The fallback
    // matters because building a std::string from a null getenv result is undefined.
    return {"NVR_ROOT=" + g_root, std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int in_fd, int out_fd)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A negative descriptor leaves the child with the stream it inherited.
    if (in_fd >= 0)
        dup2(in_fd, 0);
    if (out_fd >= 0)
        dup2(out_fd, 1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    // The arrays hold pointers into the caller's strings, which stay alive until execve replaces
    // the process image.
    std::vector<char *> a, e;
    for (const std::string &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string &s : env)
        e.push_back(const_cast<char *>(s.c_str()));
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    // Reached only when execve fails; _exit keeps the child from flushing stdio buffers copied
    // from the parent.
    _exit(127);
}

int run(const std::vector<std::string> &argv)
{
    pid_t pid = spawn(argv, base_env(), -1, -1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One request through nvr.cgi; returns the response body, and the wall time in *ms.
std::string post(const std::string &path, const std::string &body, double *ms)
{
    std::string in_path = g_root + "/tmp/bench-body";
    FILE *f = fopen(in_path.c_str(), "wb");
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    int in_fd = open(in_path.c_str(), O_RDONLY);
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return "";
    std::vector<std::string> env = base_env();
    env.insert(env.end(), {"REQUEST_METHOD=POST", "PATH_INFO=" + path, "CONTENT_TYPE=application/json",
                           "CONTENT_LENGTH=" + std::to_string(body.size()), "REMOTE_ADDR=127.0.0.1",
                           "GATEWAY_INTERFACE=CGI/1.1"});
    // The body is already on disk here, so the time covers fork, exec, the whole response and the
    // process exit, but not preparing the input.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({NVR_CGI_PATH}, env, in_fd, pipe_fd[1]);
    // The parent must drop its write end, or read would never report end of file after the child
    // exits.
    close(pipe_fd[1]);
    close(in_fd);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(pipe_fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ms)
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    size_t at = out.find("\r\n\r\n");
    // Skips the four bytes of the blank line, so headers followed by "OK" yield just "OK"; output
    // without that separator comes back whole.
    return at == std::string::npos ? out : out.substr(at + 4);
}

std::string schedule(int seed)
{
    std::string s = "[";
    for (int d = 0; d < 8; ++d) {
        s += d ? ",[" : "[";
        for (int g = 0; g < 12; ++g) {
            char seg[64];
            // With seed 1, day 0 and segment 1 this gives ["01:04","02:04",1], after a comma.
            snprintf(seg, sizeof seg, "%s[\"%02d:%02d\",\"%02d:%02d\",%d]", g ? "," : "", (seed + d) % 24, g * 4,
                     (seed + d + 1) % 24, g * 4, g % 5);
            s += seg;
        }
        s += "]";
    }
    return s + "]";
}

std::string dialog()
{
    std::string white = "[", ptz = "[";
    for (int i = 0; i < 64; ++i) {
        white += (i ? "," : "") + std::string("[") + std::to_string(i) + ",1,30]";
        // White light entries count channels from 0, PTZ entries from 1, so i = 0 gives [0,1,30]
        // and channel 1.
        ptz += (i ? ",{" : "{") + std::string("\"acto_ptz_channel\":") + std::to_string(i + 1) +
               ",\"acto_ptz_type\":1,\"acto_ptz_preset\":3}";
    }
    white += "]";
    ptz += "]";
    return "{\"chnid\":0,\"enable\":1,\"triAlarms\":3,\"triChannels\":\"1111\",\"effective\":" + schedule(1) +
           ",\"audible\":" + schedule(2) + ",\"email\":" + schedule(3) + ",\"ptz\":" + schedule(4) +
           ",\"white\":" + schedule(5) + ",\"httpSche\":" + schedule(6) + ",\"whiteInfo\":" + white +
           ",\"httpParams\":{\"url\":\"http://10.0.0.1/hook\",\"username\":\"u\",\"password\":\"p\"}"
           ",\"ptzChnId\":0,\"ptzType\":1,\"ptzParams\":" +
           ptz + "}";
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/nvr-copy-bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_root = tmpl;
    for (const char *d : {"/tmp", "/var/run", "/var/log", "/mnt/nand/app", "/mnt/nand2"})
        fs::create_directories(g_root + d);
    // The database must exist before a parameter can be set; the session check is turned off
    // because the requests carry no session.
    if (run({NVR_DB_PATH, "init"}) != 0 || run({NVR_DB_PATH, "set-param", "session_check", "0"}) != 0) {
        fprintf(stderr, "copy_bench: nvr-db failed\n");
        return 1;
    }
    pid_t sim = spawn({NVR_CORESIM_PATH}, base_env(), -1, -1);
    // Polls for the simulator's socket every 10 ms, for at most 200 tries or about 2 seconds.
    for (int i = 0; i < 200 && !fs::exists(g_root + "/var/run/zusocket"); ++i)
        usleep(10000);

    double ms = 0;
    std::string d = dialog();
    if (post("/6112", "{\"chnid\":0,\"copyCnt\":0,\"dialog\":" + d + "}", &ms) != "OK") {
        fprintf(stderr, "copy_bench: the source channel could not be set\n");
        return 1;
    }
    std::string chans;
    // Lists 1 to 63, leaving out source channel 0; the number of entries must agree with copyCnt
    // in copy_all.
    for (int c = 1; c < 64; ++c)
        chans += (c > 1 ? "," : "") + std::to_string(c);
    std::string copy_all = "{\"chnid\":0,\"enableZU\":1,\"sensitivity\":5,\"motionTable\":\"ff\",\"copyCnt\":63,"
                           "\"copyChn\":[" + chans + "],\"dialog\":" + d + "}";
    std::string copy_none = "{\"chnid\":0,\"enableZU\":1,\"sensitivity\":5,\"motionTable\":\"ff\",\"copyCnt\":0,"
                            "\"dialog\":" + d + "}";

    std::vector<double> none, all;
    for (int r = 0; r < rounds; ++r) {
        if (post("/6112", copy_none, &ms) != "OK")
            return 1;
        none.push_back(ms);
        if (post("/6112", copy_all, &ms) != "OK")
            return 1;
        all.push_back(ms);
    }
    // Sorting puts the best time first and the median at size / 2: index 2 for 5 rounds, the upper
    // middle value for an even count. At least one round runs, so both indexes exist.
    std::sort(none.begin(), none.end());
    std::sort(all.begin(), all.end());
    uintmax_t db_size = fs::file_size(g_root + "/mnt/nand/app/zudb.db");
    printf("copy to 0 channels:  median %.1f ms, best %.1f ms (%d rounds)\n", none[none.size() / 2], none[0], rounds);
    printf("copy to 63 channels: median %.1f ms, best %.1f ms (%d rounds)\n", all[all.size() / 2], all[0], rounds);
    printf("database after the copies: %.1f MB\n", static_cast<double>(db_size) / 1e6);

    // The simulator is stopped and reaped before the root it runs in is deleted.
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return all[all.size() / 2] < 1000.0 ? 0 : 2;
}
