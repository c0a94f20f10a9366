// The front's side of the access check: the command's row says what it needs, the operations the
// account module handed over decide (access.h). Without them nothing is allowed.
#include "front/access.h"

#include <cstdio>

#include "front/response.h"

namespace {

const CgiAccessOps *g_ops = nullptr;

} // namespace

void cgi_set_access_ops(const CgiAccessOps *ops)
{
    g_ops = ops;
}

void cgi_refuse(const char *status, const char *text)
{
    cgi_answer_status(status, text);
}

int cgi_check_access(const char *path)
{
    if (!g_ops || !g_ops->check_request) {
        cgi_refuse("403 Forbidden", "FORBIDDEN");
        return -1;
    }
    return g_ops->check_request(path, cgi_command_of(path));
}

int cgi_check_admin_session(void)
{
    if (!g_ops || !g_ops->check_admin_session) {
        cgi_refuse("403 Forbidden", "FORBIDDEN");
        return -1;
    }
    return g_ops->check_admin_session();
}

bool cgi_channel_granted(CgiChannelRight right, int channel)
{
    return g_ops && g_ops->channel_granted && g_ops->channel_granted(right, channel);
}

int cgi_check_channel_access(CgiChannelRight right, int channel)
{
    if (cgi_channel_granted(right, channel))
        return 0;
    cgi_refuse("403 Forbidden", "FORBIDDEN");
    return -1;
}

int cgi_check_field_rights(const char *kind, const void *stored, const void *rec, size_t size)
{
    if (!g_ops || !g_ops->check_field_rights) {
        cgi_refuse("403 Forbidden", "FORBIDDEN");
        return -1;
    }
    return g_ops->check_field_rights(kind, stored, rec, size);
}
