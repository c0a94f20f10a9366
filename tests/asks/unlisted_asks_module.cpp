// A test-only module linked beside the product's modules into nvr-asks.cgi (checking builds):
// handlers that send the daemon what their command's row does or does not list, to show that a
// checking build stops a handler its command's row does not describe.
//
//   /9101                 sends 3433 as a notice under its own path, which has no row
//   /9102?as=P&code=N&wait=W
//                         sends N (waiting when W is 1) as if command P were running
// Both write "SENT" when the send returned.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ipc.h"
#include "front/dispatchreq.h"

namespace {

void ignore_answers(void *, const ZuMsgHeader *, const void *) {}

std::string query_text(const char *request, const char *key)
{
    std::string q = request ? request : "";
    std::string want = std::string(key) + "=";
    for (size_t at = 0; at < q.size();) {
        size_t end = q.find('&', at);
        if (end == std::string::npos)
            end = q.size();
        if (q.compare(at, want.size(), want) == 0)
            return q.substr(at + want.size(), end - at - want.size());
        at = end + 1;
    }
    return "";
}

void on_unlisted_notice(char *)
{
    cgi_start_ipc(ignore_answers, 3433, 0, nullptr, 1);
    cgi_stop_ipc();
    cgi_writeback_webserver(0, "SENT");
}

void on_send_as(char *request)
{
    static char as[8];
    std::string path = query_text(request, "as");
    strncpy(as, path.c_str(), sizeof as - 1);
    g_dispatched_path = as;
    int code = atoi(query_text(request, "code").c_str());
    int nowait = query_text(request, "wait") == "1" ? 0 : 1;
    cgi_start_ipc(ignore_answers, code, 0, nullptr, nowait);
    cgi_stop_ipc();
    cgi_writeback_webserver(0, "SENT");
}

WebRes unlisted_cmds[] = {
    {"/9101", on_unlisted_notice},
    {"/9102", on_send_as},
};

__attribute__((constructor)) void register_unlisted()
{
    WebResRegister(unlisted_cmds, sizeof unlisted_cmds / sizeof unlisted_cmds[0]);
}

} // namespace
