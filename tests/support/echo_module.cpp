// Test-only module: every path below answers with the path and the exact request text it got, so
// intake tests see what a handler receives. Never linked into nvr.cgi.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "front/cgi.h"
#include "front/command.h"
#include "front/dispatchreq.h"

namespace {

void echo(char *request)
{
    fprintf(cgiOut, "Content-type: text/plain\r\n\r\n%s\n%s", cgiPathInfo, request ? request : "(null)");
    fflush(cgiOut);
}

// As echo, plus the size of the file that the request text names before " & " while the handler
// runs ("file:none" when it is missing), so tests see an upload that is gone afterwards, and
// whether the intake vouches for it.
void echo_file(char *request)
{
    std::string text = request ? request : "";
    std::string name = text.substr(0, text.find(" & "));
    struct stat st;
    fprintf(cgiOut, "Content-type: text/plain\r\n\r\n%s\n%s\n", cgiPathInfo, text.c_str());
    if (stat(name.c_str(), &st) == 0)
        fprintf(cgiOut, "file:%lld", static_cast<long long>(st.st_size));
    else
        fprintf(cgiOut, "file:none");
    // Whether the intake vouches for the path as this request's own upload.
    fprintf(cgiOut, " stored:%d", cgiIsStoredUpload(name.c_str()) ? 1 : 0);
    fflush(cgiOut);
}

// As echo, for a command that hands its stored upload on: it stays after the request.
void echo_handed_on(char *request)
{
    cgiUploadHandedOn();
    echo(request);
}

// The product's paths, each taking an upload the way the product's command does.
constexpr NvrCommand echo_cmds[] = {
    nvr_command("/6100", echo, Right::Public),
    nvr_command("/6012", echo, Right::Public),
    nvr_command("/1008", echo_handed_on, Right::Public).upload(UploadKind::Stored),
    nvr_command("/1010", echo, Right::Public).upload(UploadKind::Unread),
    nvr_command("/1019", echo_file, Right::Public).upload(UploadKind::Temp),
    nvr_command("/oem", echo, Right::Public).upload(UploadKind::Temp),
    nvr_command("/6082", echo, Right::Public).upload(UploadKind::Raw),
    nvr_command("/2079", echo, Right::Public).upload(UploadKind::Raw),
    nvr_command("/json", echo, Right::Public),
    nvr_command("/vb.htm", echo, Right::Public),
    nvr_command("/6300", echo, Right::Public),
    nvr_command("/6321", echo_file, Right::Public).upload(UploadKind::Stored),
    nvr_command("/1000", echo, Right::Public),
};

__attribute__((constructor)) void register_echo()
{
    WebResRegisterCommands(echo_cmds, sizeof echo_cmds / sizeof echo_cmds[0], nullptr);
}

} // namespace
