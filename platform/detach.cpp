// Detached start and checked end of outside programs (see detach.h).
#include "platform/detach.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Starts programs in a session of their own and ends them later. The kernel may reuse a pid, so a
// process is identified by pid plus start time: process_start_time() supplies the second half, and
// end_started_process() compares it again before each signal and while waiting.
extern char **environ;

pid_t spawn_detached(const std::vector<std::string> &argv)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<char *> args;
    // The pointers refer to the caller's strings without copying, so argv must stay unchanged
    // until the spawn returns.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Neither the response, the daemon link nor the store may stay open in the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    // Ignored signals and the blocked mask survive an exec, so both are reset for the child.
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // The attributes set above take effect only with their flags. SETSID also makes the child
    // leader of a group numbered by its pid, which end_started_process() relies on.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

uint64_t process_start_time(pid_t pid)
{
    if (pid <= 0)
        return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *f = fopen(path, "re");
    if (!f)
        return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    // The name may hold blanks and parentheses: the fields start after the last ')'.
    const char *p = strrchr(buf, ')');
    if (!p)
        return 0;
    char state = 0;
    uint64_t start = 0;
    // The name is field 2, so the first token after it is field 3, the state; field 22 is the
    // start time in clock ticks since boot.
    int field = 2;
    for (const char *tok = p + 1; *tok;) {
        while (*tok == ' ')
            ++tok;
        if (!*tok)
            break;
        ++field;
        if (field == 3)
            state = *tok;
        if (field == 22) {
            start = strtoull(tok, nullptr, 10);
            break;
        }
        while (*tok && *tok != ' ')
            ++tok;
    }
    // A zombie counts as gone, so waiting for the end does not depend on it being reaped.
    return (state == 'Z' || state == 'X') ? 0 : start;
}

bool end_started_process(pid_t pid, uint64_t start)
{
    if (pid <= 0 || start == 0 || process_start_time(pid) != start)
        return true;
    // A group leader is signalled with its whole group, so its helpers end too; otherwise only the
    // process itself is.
    bool leader = getpgid(pid) == pid;
    for (int sig : {SIGTERM, SIGKILL}) {
        if (process_start_time(pid) != start)
            return true;
        kill(leader ? -pid : pid, sig);
        // 200 waits of 10 ms give about 2 seconds after SIGTERM, and as long again after SIGKILL.
        for (int i = 0; i < 200; ++i) {
            if (process_start_time(pid) != start)
                return true;
            struct timespec ts = {0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
    return process_start_time(pid) != start;
}
