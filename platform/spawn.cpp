// fork/exec runner used for every outside program; no text ever reaches a shell.
#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Starts argv with stdin and stderr on /dev/null and stdout on out_fd (or /dev/null when -1).
// The child's id, or -1.
pid_t spawn_with_output(const std::vector<std::string> &argv, int out_fd)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

    // The child starts with default signal handling whatever this process changed.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

int wait_status(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : -1;
}

int spawn_and_wait(const std::vector<std::string> &argv, std::string *out, size_t max_bytes)
{
    if (!out) {
        pid_t pid = spawn_with_output(argv, -1);
        return pid > 0 ? wait_status(pid) : -1;
    }
    int pid = -1;
    int fd = start_program_reader(argv, &pid);
    if (fd < 0)
        return -1;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size_t room = max_bytes > out->size() ? max_bytes - out->size() : 0;
        out->append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
    close(fd);
    return finish_program(pid, false);
}

} // namespace

int start_program_reader(const std::vector<std::string> &argv, int *pid)
{
    int pipefd[2] = {-1, -1};
    if (!pid || pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    pid_t child = spawn_with_output(argv, pipefd[1]);
    close(pipefd[1]);
    if (child <= 0) {
        close(pipefd[0]);
        return -1;
    }
    *pid = child;
    return pipefd[0];
}

int finish_program(int pid, bool kill_first)
{
    if (pid <= 0)
        return -1;
    if (kill_first)
        kill(pid, SIGKILL);
    return wait_status(pid);
}

int run_program(const std::vector<std::string> &argv)
{
    return spawn_and_wait(argv, nullptr, 0);
}

int run_program_output(const std::vector<std::string> &argv, std::string *out, size_t max_bytes)
{
    if (!out)
        return -1;
    out->clear();
    return spawn_and_wait(argv, out, max_bytes);
}

int web_system(const std::vector<std::string> &argv)
{
    return run_program(argv);
}

int zu_system(const std::vector<std::string> &argv)
{
    return run_program(argv);
}
