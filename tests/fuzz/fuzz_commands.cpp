// Every registered command with arbitrary request text and arbitrary daemon answers.
//
// Input: the command's path on the first line (a path that is not registered picks a command by
// its bytes, so every input runs one), the request text up to the first NUL, then the daemon
// script (fuzz_env.h). Each input starts from the template store and runs the handler in-process
// as the request front would after a passed access check, with the administrator's session.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ipc.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "platform/zudb.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

std::vector<std::string> g_paths; // registered paths, sorted
std::string g_cookie;
constexpr size_t kPostSize = 30720; // the front's body buffer
FILE *g_answers = nullptr;          // NVR_FUZZ_ANSWERS: one line per input (replaying a corpus)

// "<path> <response bytes> <first body line>": which commands answer what to a corpus.
void log_answer(const std::string &path)
{
    std::string r = fuzz_response();
    size_t body = r.find("\r\n\r\n");
    std::string first = body == std::string::npos ? r : r.substr(body + 4);
    first = first.substr(0, first.find_first_of("\r\n"));
    if (first.size() > 80)
        first.resize(80);
    fprintf(g_answers, "%s %zu %s\n", path.c_str(), r.size(), first.c_str());
    fflush(g_answers);
}

const std::string &pick_command(const std::string &line)
{
    auto it = std::lower_bound(g_paths.begin(), g_paths.end(), line);
    if (it != g_paths.end() && *it == line)
        return *it;
    uint32_t h = 2166136261u;
    for (unsigned char c : line)
        h = (h ^ c) * 16777619u;
    return g_paths[h % g_paths.size()];
}

// No response, or only one of the error texts of the response writers and the handlers.
bool is_refusal(const std::string &response)
{
    if (response.empty())
        return true;
    size_t body = response.find("\r\n\r\n");
    if (body == std::string::npos)
        return false;
    std::string text = response.substr(body + 4);
    static const char *const kErrors[] = {"CGI ERROR", "{status:\"CGI ERROR\"}", "ERROR", "Error", "error",
                                          "FAILED", "{\"status\":\"CGI ERROR\"}", "{\"status\":-1}"};
    for (const char *e : kErrors)
        if (text == e)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup_once();
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot)
        if (g_webres_used[slot] && g_webres_table[slot].handler)
            g_paths.emplace_back(g_webres_table[slot].path);
    std::sort(g_paths.begin(), g_paths.end());
    if (g_paths.empty())
        abort();
    g_cookie = "userName=admin; sessionId=" + fuzz_session_id();
    if (const char *log = getenv("NVR_FUZZ_ANSWERS"))
        g_answers = fopen(log, "a");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const char *nl = static_cast<const char *>(memchr(text, '\n', size));
    size_t line_len = nl ? static_cast<size_t>(nl - text) : std::min<size_t>(size, 8);
    std::string path = pick_command(std::string(text, line_len));
    size_t at = nl ? line_len + 1 : line_len;
    const char *req = text + at;
    size_t left = size - at;
    const char *nul = static_cast<const char *>(memchr(req, '\0', left));
    size_t req_len = nul ? static_cast<size_t>(nul - req) : left;
    size_t script_at = at + req_len + (nul ? 1 : 0);

    fuzz_reset_root();
    fuzz_response_clear();
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", "application/json", 1);
    setenv("PATH_INFO", path.c_str(), 1);
    setenv("HTTP_COOKIE", g_cookie.c_str(), 1);
    cgiCaptureEnvironment();

    // The handler gets the front's buffer, as a POST body would fill it.
    char *request = static_cast<char *>(calloc(kPostSize, 1));
    memcpy(request, req, std::min(req_len, kPostSize - 1));
    fuzz_daemon_script(data + script_at, size - script_at);

    fuzz_run_begin();
    DispatchWebReq(path.c_str(), request);
    cgi_request_end();
    fuzz_run_end();

    free(request);
    cgiReleaseRequest();
    cgi_stop_ipc();
    zudb_close_all();
    // A request refused by its own checks (no answer or an error text, nothing asked of the
    // daemon) stores nothing.
    if (fuzz_daemon_sends() == 0 && is_refusal(fuzz_response())) {
        std::string changed = fuzz_store_changed();
        if (!changed.empty()) {
            fprintf(stderr, "%s refused the request without asking the daemon, but changed %s\n",
                    path.c_str(), changed.c_str());
            abort();
        }
    }
    fuzz_daemon_script(nullptr, 0);
    if (g_answers)
        log_answer(path);
    return 0;
}
