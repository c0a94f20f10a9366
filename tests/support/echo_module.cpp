// Test-only module: every path below answers with the path and the exact request text it got, so
// intake tests see what a handler receives. Never linked into nvr.cgi.
#include <cstdio>
#include <cstring>

#include "front/cgi.h"
#include "front/dispatchreq.h"

namespace {

void echo(char *request)
{
    fprintf(cgiOut, "Content-type: text/plain\r\n\r\n%s\n%s", cgiPathInfo, request ? request : "(null)");
    fflush(cgiOut);
}

WebRes echo_cmds[] = {
    {"/6100", echo}, {"/6012", echo}, {"/1008", echo}, {"/1010", echo}, {"/1019", echo},
    {"/oem", echo},  {"/6082", echo}, {"/2079", echo}, {"/json", echo}, {"/vb.htm", echo},
    {"/6300", echo},
};

__attribute__((constructor)) void register_echo()
{
    WebResRegister(echo_cmds, sizeof echo_cmds / sizeof echo_cmds[0]);
}

} // namespace
