// The access check that runs in main before the intake reads anything, handed to the front at
// start-up (system_access_start): the cookies "sessionId" and "userName" must name a live session
// of that user, and its account must hold the right the command's row names. A refused request
// gets 401 or 403 and nothing else happens.
#include "front/access.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/oplog.h"
#include "core/user_store.h"
#include "front/cgi.h"
#include "front/response.h"
#include "modules/system/rights.h"
#include "modules/system/session.h"
#include "platform/url.h"
#include "platform/zudb.h"

namespace {

// What the check established for this process.
struct AccessState {
    bool checked = false;  // a session was accepted (false: check off or a public path)
    SessionRecord session;
    UserRecord account;    // the session's account as stored now (account sessions)
};

AccessState g_access;

// A refusal goes through the front's response door: a store that could not be read answers as
// such, never as a wrong session.
void refuse(const char *status, const char *text)
{
    cgi_refuse(status, text);
}

// The session's last use is kept best effort: a store that is busy or cannot be written just now
// leaves it older (the session idles out a little sooner) and holds nothing up.
void touch_session(SessionRecord *s)
{
    if (zudb_failure() != kZudbFine)
        return;
    zudb_wait_for_others(false);
    session_touch(s);
    int committed = zudb_commit_all();
    zudb_wait_for_others(true);
    if (committed != 0) {
        zudb_failure_forgive(kZudbBusy);
        zudb_failure_forgive(kZudbError);
    }
}

// Percent-decodes a cookie value; false when it holds a malformed escape or a NUL, or when the
// decoded text does not fit.
bool percent_decode(const char *in, char *dst, size_t size)
{
    for (const char *p = strchr(in, '%'); p; p = strchr(p + 1, '%'))
        if (!isxdigit(static_cast<unsigned char>(p[1])) || !isxdigit(static_cast<unsigned char>(p[2])) ||
            (p[1] == '0' && p[2] == '0'))
            return false;
    std::string text(in);
    int n = get_url_decode(&text[0]);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return false;
    memcpy(dst, text.c_str(), static_cast<size_t>(n) + 1);
    return true;
}

bool channel_granted(const char *text, size_t size, int channel)
{
    return channel >= 0 && static_cast<size_t>(channel) < strnlen(text, size) && text[channel] == '1';
}

// The session's account as it is stored now: a deleted, renamed, replaced or type-3 account,
// or one whose password is no longer the one the session was opened with, ends the session.
bool current_account(const SessionRecord &s, UserRecord *acc)
{
    memset(acc, 0, sizeof *acc);
    if (read_user_by_name(SQLITE_FILE_NAME, s.user, acc) != 0)
        return false;
    return acc->enable != 0 && acc->id == s.userId && acc->type != 3 &&
           session_credential_holds(s, acc->password, sizeof acc->password);
}

// The operation log's user: the one of the accepted session, never the cookie.
int session_username(char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    size_t n = strnlen(g_access.session.user, size - 1);
    memcpy(buf, g_access.session.user, n);
    buf[n] = '\0';
    return 0;
}

bool holds(const AccessState &st, Right need)
{
    if (need == Right::Session)
        return true;
    if (st.session.kind == kSessionMailLink)
        return need == Right::LiveView;
    if (st.account.type == 0)
        return true;
    int idx = right_index(need);
    return idx >= 0 && st.account.remoteRights[idx] != 0;
}

// A request another origin made the browser send: marked anything but same-origin or typed by
// the user ("none") by the browser, or from an origin that is not this host. "same-site" is
// refused too: another port of this device or a sibling host under the same domain is another
// origin. Clients that send neither header (tools, older browsers) pass.
bool from_another_site(const char *origin)
{
    const char *site = "";
    cgiGetEnv(&site, "HTTP_SEC_FETCH_SITE");
    if (site[0] && !cgiEqualsNoCase(site, "same-origin") && !cgiEqualsNoCase(site, "none"))
        return true;
    if (!origin[0])
        return false;
    const char *host = strstr(origin, "://");
    if (!host)
        return true; // "null" or anything that names no origin
    host += 3;
    return !cgiEqualsNoCase(host, cgiServerAddr);
}

// An origin the setting "allowed_origins" names exactly (origins separated by spaces or commas;
// an administrator lists a development server there). "null" never counts: any sandboxed page or
// local file sends it.
bool origin_listed(const char *origin)
{
    if (!origin[0] || strcmp(origin, "null") == 0)
        return false;
    char list[4096];
    if (get_param_value(SQLITE_FILE_NAME, "allowed_origins", list, sizeof list, "") != 0)
        return false;
    size_t len = strlen(origin);
    for (char *p = list; *p;) {
        p += strspn(p, " ,\t\r\n");
        size_t n = strcspn(p, " ,\t\r\n");
        if (n == len && strncmp(p, origin, n) == 0)
            return true;
        p += n;
    }
    return false;
}

// Refused when from another site, unless the request names a listed origin: that one passes and
// its answer carries the CORS headers for it (front/response.h). The setting is read only for a
// request that would be refused otherwise, so with the list empty nothing changes.
bool cross_site_request(void)
{
    const char *origin = "";
    cgiGetEnv(&origin, "HTTP_ORIGIN");
    if (!from_another_site(origin))
        return false;
    if (!origin_listed(origin))
        return true;
    cgi_response_allow_origin(origin);
    return false;
}

// The browser's preflight of a listed origin's request: allowed with credentials, the methods the
// commands take and the headers it asks for when they are plain header names.
void answer_preflight(const char *origin)
{
    const char *asked = "";
    cgiGetEnv(&asked, "HTTP_ACCESS_CONTROL_REQUEST_HEADERS");
    size_t n = strlen(asked);
    bool plain = n > 0 && n < 256 &&
                 strspn(asked, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_, ") == n;
    cgi_response_allow_origin(origin);
    FILE *out = cgi_response_begin();
    if (!out)
        return;
    fprintf(out,
            "Status: 204 No Content\r\nAccess-Control-Allow-Methods: GET, POST\r\n"
            "Access-Control-Allow-Headers: %s\r\nAccess-Control-Max-Age: 600\r\n\r\n",
            plain ? asked : "Content-Type");
    fflush(out);
}

int check_session(Right need);

int check_request(const char *, const NvrCommand *row)
{
    g_access = AccessState();
    cgi_set_username_source(nullptr);
    // A preflight of a listed origin is answered here; any other OPTIONS request goes the usual way.
    const char *origin = "";
    cgiGetEnv(&origin, "HTTP_ORIGIN");
    if (cgiEqualsNoCase(cgiRequestMethod, "OPTIONS") && origin[0] && origin_listed(origin)) {
        answer_preflight(origin);
        return -1;
    }
    // A command the row opens to other sites (the mail-link login, opened from a mail client).
    if (!(row && row->cross_site) && cross_site_request()) {
        refuse("403 Forbidden", "FORBIDDEN");
        return -1;
    }
    Right need = row ? row->right : Right::Admin;
    if (need == Right::Public)
        return 0;
    if (get_param_int(SQLITE_FILE_NAME, "session_check", 1) == 0)
        return 0;
    return check_session(need);
}

int check_admin_session(void)
{
    g_access = AccessState();
    cgi_set_username_source(nullptr);
    if (cross_site_request()) {
        refuse("403 Forbidden", "FORBIDDEN");
        return -1;
    }
    return check_session(Right::Admin);
}

// The request must name a live session whose account holds `need`; the refusal is written here.
int check_session(Right need)
{
    char id[kSessionIdLen + 1];
    char user[64];
    char decoded[64];
    AccessState st;
    bool found = cookie_value(cgiCookie, "sessionId", id, sizeof id) == 0 &&
                 cookie_value(cgiCookie, "userName", user, sizeof user) == 0 &&
                 (session_find(id, user, &st.session) == 0 ||
                  (percent_decode(user, decoded, sizeof decoded) &&
                   session_find(id, decoded, &st.session) == 0));
    if (found && st.session.kind == kSessionAccount)
        found = current_account(st.session, &st.account);
    if (!found) {
        refuse("401 Unauthorized", "UNAUTHORIZED");
        return -1;
    }
    if (!holds(st, need)) {
        refuse("403 Forbidden", "FORBIDDEN");
        return -1;
    }
    touch_session(&st.session);
    st.checked = true;
    g_access = st;
    cgi_set_username_source(session_username);
    return 0;
}

bool channel_granted_to_session(CgiChannelRight right, int channel)
{
    if (channel < 0 || channel > 63)
        return false;
    const AccessState &st = g_access;
    if (!st.checked || (st.session.kind == kSessionAccount && st.account.type == 0))
        return true;
    if (st.session.kind == kSessionMailLink)
        return right == kChannelLiveView;
    const UserRecord &a = st.account;
    return right == kChannelPlayback ? channel_granted(a.remoteplayback, sizeof a.remoteplayback, channel)
                                     : channel_granted(a.remoteliveview, sizeof a.remoteliveview, channel);
}

int check_field_rights(const char *kind, const void *stored, const void *rec, size_t size)
{
    if (!kind || !stored || !rec || !g_access.checked)
        return 0;
    size_t count = 0;
    const FieldRight *rows = field_rights(&count);
    for (size_t i = 0; i < count; ++i) {
        const FieldRight &f = rows[i];
        if (strcmp(f.kind, kind) != 0 || f.offset + f.size > size)
            continue;
        const uint8_t *a = static_cast<const uint8_t *>(stored) + f.offset;
        const uint8_t *b = static_cast<const uint8_t *>(rec) + f.offset;
        if (memcmp(a, b, f.size) != 0 && !holds(g_access, f.right)) {
            refuse("403 Forbidden", "FORBIDDEN");
            return -1;
        }
    }
    return 0;
}

const CgiAccessOps kAccessOps = {check_request, check_admin_session, channel_granted_to_session, check_field_rights};

} // namespace

void system_access_start(void)
{
    cgi_set_access_ops(&kAccessOps);
}

// Ends the sessions of an account slot; the session of this request stays when keep_current,
// bound to the account's password as stored now (it may be the one this request changed).
int cgi_end_account_sessions(int user_id, bool keep_current)
{
    const uint8_t *keep = keep_current && g_access.checked ? g_access.session.digest : nullptr;
    int ended = session_end_account(user_id, keep);
    UserRecord acc;
    if (keep && g_access.session.kind == kSessionAccount && g_access.session.userId == user_id &&
        read_user(SQLITE_FILE_NAME, &acc, user_id) == 0 &&
        session_rebind(&g_access.session, acc.password, sizeof acc.password) != 0)
        return -1;
    return ended;
}

// Ends the session this request was accepted with (logout). 0 when one was removed.
int cgi_end_current_session(void)
{
    char id[kSessionIdLen + 1];
    if (cookie_value(cgiCookie, "sessionId", id, sizeof id) != 0)
        return -1;
    if (g_access.checked)
        g_access.checked = false;
    return session_delete(id);
}
