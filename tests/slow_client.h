// A CGI process whose standard input the test holds open, as a slow or lingering client's
// connection: the body goes in when the test says, and the pipe stays open until it closes it.
#pragma once
#include <chrono>
#include <csignal>
#include <memory>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/harness/nvr_test.h"

class SlowCgi {
public:
    SlowCgi(const std::string &exe, const std::string &root, const CgiRequest &req, const std::string &step_ms)
    {
        std::vector<std::string> env = {
            "NVR_ROOT=" + root,
            std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
            "NVR_IPC_STEP_MS=" + step_ms,
            "REQUEST_METHOD=" + req.method,
            "PATH_INFO=" + req.path,
            "QUERY_STRING=" + req.query,
            "REMOTE_ADDR=" + req.remote_addr,
            "HTTP_HOST=" + req.host,
            "CONTENT_TYPE=" + req.content_type,
        };
        if (!req.cookie.empty())
            env.push_back("HTTP_COOKIE=" + req.cookie);
        for (const auto &kv : req.env)
            env.push_back(kv.first + "=" + kv.second);
        for (const char *pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (getenv(pass))
                env.push_back(std::string(pass) + "=" + getenv(pass));
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        launch_ = std::make_unique<Launch>(exe, std::vector<std::string>{}, "nvr.cgi " + req.path);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execve(launch_->path(), launch_->argv(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }

    ~SlowCgi()
    {
        close_input();
        // A reaped pid may belong to another process by now, so exited_ guards the kill.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // Ends the process at once (SIGKILL) unless it has ended already: true when it was still
    // running. What it wrote before stays readable through finish().
    bool kill_now()
    {
        if (pid_ <= 0 || exited_)
            return false;
        bool running = waitpid(pid_, nullptr, WNOHANG) == 0;
        if (running) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        exited_ = true;
        return running;
    }

    void send(const std::string &bytes)
    {
        if (in_ >= 0 && !bytes.empty())
            (void)!write(in_, bytes.data(), bytes.size());
    }

    void close_input()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }

    // Reads the output until the process closes it or the time is up; true when it exited.
    bool finish(int timeout_ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[4096];
        while (out_ >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return false;
            struct pollfd p = {out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) {
                close(out_);
                out_ = -1;
                break;
            }
            output.append(buf, static_cast<size_t>(n));
        }
        if (pid_ > 0 && !exited_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            exited_ = true;
            launch_->check(status);
        }
        return true;
    }

    std::string output;

private:
    std::unique_ptr<Launch> launch_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool exited_ = false;
};
