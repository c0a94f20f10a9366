// The request intake: CGI environment and body together, through the whole front (access check,
// intake by method and content type, dispatch, release).
//
// Input: lines NAME=VALUE naming CGI variables (others are ignored), an empty line, then the body
// (standard input). "@SID@" in HTTP_COOKIE stands for the template administrator's session id, so
// that seeds reach the commands behind the access check. The daemon stays silent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "core/ipc.h"
#include "front/cgi.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

const char *const kVariables[] = {
    "REQUEST_METHOD", "PATH_INFO",  "QUERY_STRING",    "CONTENT_TYPE", "CONTENT_LENGTH",
    "HTTP_COOKIE",    "REMOTE_ADDR", "HTTP_HOST",      "HTTP_REFERER", "HTTP_USER_AGENT",
    "SCRIPT_NAME",    "SERVER_NAME", "SERVER_PORT",    "HTTP_ACCEPT",  "REMOTE_HOST",
};

int g_body_fd = -1;

bool known(const std::string &name)
{
    for (const char *v : kVariables)
        if (name == v)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup_once();
    g_body_fd = memfd_create("body", 0);
    if (g_body_fd < 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const char *v : kVariables)
        unsetenv(v);
    const char *text = reinterpret_cast<const char *>(data);
    size_t at = 0;
    while (at < size) {
        const char *nl = static_cast<const char *>(memchr(text + at, '\n', size - at));
        size_t end = nl ? static_cast<size_t>(nl - text) : size;
        std::string line(text + at, end - at);
        at = nl ? end + 1 : size;
        if (line.empty())
            break;
        size_t eq = line.find('=');
        if (eq == std::string::npos || line.find('\0') != std::string::npos)
            continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (!known(name))
            continue;
        if (name == "HTTP_COOKIE") {
            size_t sid;
            while ((sid = value.find("@SID@")) != std::string::npos)
                value.replace(sid, 5, fuzz_session_id());
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

    if (ftruncate(g_body_fd, 0) != 0 || lseek(g_body_fd, 0, SEEK_SET) != 0)
        abort();
    size_t done = 0;
    while (done < size - at) {
        ssize_t n = write(g_body_fd, data + at + done, size - at - done);
        if (n <= 0)
            abort();
        done += static_cast<size_t>(n);
    }
    lseek(g_body_fd, 0, SEEK_SET);
    dup2(g_body_fd, 0);
    clearerr(stdin);

    fuzz_reset_root();
    fuzz_response_clear();
    fuzz_daemon_script(nullptr, 0);
    fuzz_run_begin();
    cgiMain();
    fuzz_run_end();
    cgi_stop_ipc();
    return 0;
}
