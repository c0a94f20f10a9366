// Helpers of the device administration tests (log, maintenance, upgrade): JSON answers, log
// records, uploads, a recording stand-in for outside programs, and a browser that goes away.
#pragma once
#include <json-c/json.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/oplog.h"
#include "core/request_codes.h"
#include "tests/harness/nvr_test.h"

// A parsed JSON answer, released with the object.
struct JsonAnswer {
    json_object *obj = nullptr;
    explicit JsonAnswer(const std::string &text) : obj(json_tokener_parse(text.c_str())) {}
    ~JsonAnswer()
    {
        if (obj)
            json_object_put(obj);
    }
    JsonAnswer(const JsonAnswer &) = delete;
    JsonAnswer &operator=(const JsonAnswer &) = delete;
    json_object *at(const char *key) const { return member(obj, key); }
    static json_object *member(json_object *o, const char *key)
    {
        json_object *v = nullptr;
        return o && json_object_object_get_ex(o, key, &v) ? v : nullptr;
    }
    // Member names in order.
    static std::vector<std::string> keys(json_object *o)
    {
        std::vector<std::string> k;
        if (o && json_object_is_type(o, json_type_object)) {
            json_object_object_foreach(o, key, val)
            {
                (void)val;
                k.push_back(key);
            }
        }
        return k;
    }
};

inline std::string str_of(json_object *v) { return v ? json_object_get_string(v) : "(missing)"; }
inline int64_t int_of(json_object *v) { return v ? json_object_get_int64(v) : -999999; }

// Seconds since 1970 of a local time text, as the program computes it.
inline int64_t local_seconds(const char *text, const char *form)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    strptime(text, form, &tm);
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

inline OperationLogRecord log_record(int32_t main_type, int64_t sub_type, int32_t parameter, int64_t time,
                                     const char *addr, const char *user, int32_t chn)
{
    OperationLogRecord r;
    memset(&r, 0, sizeof r);
    r.mainType = main_type;
    r.subType = sub_type;
    r.parameter = parameter;
    r.time = time;
    r.remote = 1;
    r.chnNo = chn;
    strncpy(r.addr, addr, sizeof r.addr - 1);
    strncpy(r.user, user, sizeof r.user - 1);
    return r;
}

inline std::string upload_body(const std::string &boundary, const std::string &filename, const std::string &content)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
}

// Writes an executable shell stand-in at root/bin/<name> that appends each argument on a line
// of its own to root/<name>.args, then runs `then` (shell text) and exits with `status`.
inline void fake_program(const TempRoot &root, const std::string &name, int status, const std::string &then = "")
{
    root.write_file("/bin/" + name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$NVR_ROOT/" +
                                        name + ".args\"\n" + then + "\nexit " + std::to_string(status) + "\n");
    chmod(root.at("/bin/" + name).c_str(), 0755);
}

inline std::string path_with(const TempRoot &root)
{
    return root.at("/bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
}

// Runs a request whose reader has gone before the answer: standard output is a pipe whose
// reading end is already closed. Returns the exit status (-1 when killed by a signal).
inline int run_cgi_reader_gone(const std::string &root, const CgiRequest &req, const std::string &step_ms)
{
    std::vector<std::string> env = {"NVR_ROOT=" + root,
                                    std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
                                    "NVR_IPC_STEP_MS=" + step_ms,
                                    "REQUEST_METHOD=" + req.method,
                                    "PATH_INFO=" + req.path,
                                    "QUERY_STRING=" + req.query,
                                    "REMOTE_ADDR=" + req.remote_addr,
                                    "HTTP_HOST=" + req.host,
                                    "CONTENT_TYPE=" + req.content_type,
                                    "CONTENT_LENGTH=" + std::to_string(req.body.size())};
    if (!req.cookie.empty())
        env.push_back("HTTP_COOKIE=" + req.cookie);
    for (const char *pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (getenv(pass))
            env.push_back(std::string(pass) + "=" + getenv(pass));
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return -2;
    close(out[0]); // the browser is gone before anything is written
    Launch launch(kNvrCgi, {}, "nvr.cgi " + req.path);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[1]);
        execve(launch.path(), launch.argv(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // Only this process ignores a closed stdin here; the child kept the default disposition.
    void (*old)(int) = signal(SIGPIPE, SIG_IGN);
    if (!req.body.empty())
        (void)!write(in[1], req.body.data(), req.body.size());
    close(in[1]);
    signal(SIGPIPE, old);
    int st = 0;
    waitpid(pid, &st, 0);
    launch.check(st);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
