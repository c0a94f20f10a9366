// Login ("/1000"), the mail-link login ("/1018"), logout ("/1014") and the interface's language
// list ("/1001"). A login compares the password hash in constant time and starts a session; no
// hash, password, link text or session id is ever logged.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "core/ipc.h"
#include "core/json.h"
#include "core/oplog.h"
#include "core/user_store.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "modules/system/session.h"
#include "modules/system/system.h"
#include "platform/paths.h"
#include "platform/digest.h"
#include "platform/zudb.h"

namespace {

constexpr int32_t kLogSubLogin = 201;
constexpr int32_t kLogSubLogout = 202;
// A login name locked out for a client address after repeated failures.
constexpr int32_t kLogParamLoginLocked = 930;
constexpr int kLoginMaxFailuresDefault = 5;
constexpr int kLoginLockSecondsDefault = 300;
constexpr int kMailCookieSeconds = 600;

const char kLangFile[] = "/opt/app/www/webfile/json/languages.json";
const char kLockFile[] = "/tmp/cgilockfile";

// Status of answer 8504, handed from the receiving thread to the handler.
std::atomic<int32_t> g_mail_status{-1};

// The stored hash and the one sent match, ignoring the case of letters. Both are folded into
// equal-size buffers and compared in constant time; an empty hash never matches.
bool hash_matches(const char *stored, size_t stored_size, const char *given)
{
    char a[33] = {0};
    char b[33] = {0};
    size_t na = strnlen(stored, stored_size < 32 ? stored_size : 32);
    size_t nb = strnlen(given, 32);
    for (size_t i = 0; i < na; ++i)
        a[i] = static_cast<char>(tolower(static_cast<unsigned char>(stored[i])));
    for (size_t i = 0; i < nb; ++i)
        b[i] = static_cast<char>(tolower(static_cast<unsigned char>(given[i])));
    bool same = CRYPTO_memcmp(a, b, sizeof a) == 0;
    OPENSSL_cleanse(a, sizeof a);
    OPENSSL_cleanse(b, sizeof b);
    return same && na > 0;
}

// Failed logins in a row of one name from one client address, stored under a digest of both.
// They live in the volatile store: guessing costs no flash write and no sync, and a restart
// clears the counts (the lock settings stay in the configuration).
struct LoginFailures {
    uint8_t digest[32]; // SHA-256 of name, NUL, address
    int32_t count;      // failures in a row since the last success or lock
    int32_t reserved;
    int64_t lockedUntil; // UTC seconds; 0 when not locked
} __attribute__((packed));
static_assert(sizeof(LoginFailures) == 48);
static_assert(offsetof(LoginFailures, count) == 32);
static_assert(offsetof(LoginFailures, lockedUntil) == 40);
const ZudbKind kLoginFailuresKind = {"login_failures", sizeof(LoginFailures)};

class LoginGuard {
public:
    LoginGuard(const char *name, const char *addr)
    {
        std::string key = std::string(name) + '\0' + std::string(addr ? addr : "");
        memset(&rec_, 0, sizeof rec_);
        nvr_sha256(key.data(), key.size(), rec_.digest);
        uint64_t k = 0;
        for (int i = 0; i < 8; ++i)
            k = (k << 8) | rec_.digest[i];
        key_ = static_cast<int64_t>(k & 0x7FFFFFFFFFFFFFFFULL);
        LoginFailures stored;
        if (zudb_record_read(VOLATILE_DB_FILE, kLoginFailuresKind, key_, 0, &stored) == 0 &&
            CRYPTO_memcmp(stored.digest, rec_.digest, sizeof rec_.digest) == 0)
            rec_ = stored;
    }

    bool locked(int64_t now) const { return rec_.lockedUntil > now; }

    // Counts a failure in one atomic step, so that parallel guesses all count; true when it
    // locks the name out now. A count that cannot be stored fails the request (the store's
    // failure answer), never lets guessing go on uncounted.
    bool fail(int64_t now)
    {
        int most = get_param_int(SQLITE_FILE_NAME, "login_max_failures", kLoginMaxFailuresDefault);
        int lock = get_param_int(SQLITE_FILE_NAME, "login_lock_seconds", kLoginLockSecondsDefault);
        if (most <= 0)
            most = kLoginMaxFailuresDefault;
        bool locks = false;
        LoginFailures stored;
        int rc = zudb_record_update(VOLATILE_DB_FILE, kLoginFailuresKind, key_, 0, &stored, [&](void *p) {
            LoginFailures *r = static_cast<LoginFailures *>(p);
            // Another name under the same key (practically never) starts a count of its own.
            if (CRYPTO_memcmp(r->digest, rec_.digest, sizeof rec_.digest) != 0) {
                memset(r, 0, sizeof *r);
                memcpy(r->digest, rec_.digest, sizeof r->digest);
            }
            locks = ++r->count >= most;
            if (locks) {
                r->count = 0;
                r->lockedUntil = now + (lock > 0 ? lock : 0);
            }
        });
        if (rc == 0)
            rec_ = stored;
        return rc == 0 && locks;
    }

    void succeed() { zudb_record_delete(VOLATILE_DB_FILE, kLoginFailuresKind, key_, 0); }

private:
    LoginFailures rec_;
    int64_t key_ = 0;
};

void add_login_members(json_object *o, const UserRecord &u, const char *session_id)
{
    answer_add_int(o, "type", u.type);
    answer_add_text(o, "userName", record_text(u.name, sizeof u.name).c_str());
    answer_add_account_rights(o, u, "remotePermisson"); // the interface reads this spelling
    answer_add_text(o, "sessionId", session_id);

    char buf[256];
    answer_add_int(o, "failoverMode", get_param_int(SQLITE_FILE_NAME, "failover_mode", 0));
    answer_add_int(o, "sameChannel", get_param_int(SQLITE_FILE_NAME, "same_channel_exist", 0) == 2 ? 1 : 0);
    get_param_value(SQLITE_FILE_NAME, "hardware_version", buf, 32, "V1.1");
    answer_add_text(o, "hardwareVersion", buf);
    get_param_value(SQLITE_FILE_NAME, "software_version", buf, sizeof buf, "7x.7.0.9");
    answer_add_text(o, "softwareVersion", buf);
    get_param_value(SQLITE_FILE_NAME, "model", buf, sizeof buf, "");
    answer_add_text(o, "model", buf);
}

void send_login_log(const char *name, int32_t parameter = kLogParamAll)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.subType = kLogSubLogin;
    rec.parameter = parameter;
    // The browser has no session yet: the log names the user who logged in.
    size_t n = strnlen(name, sizeof rec.user - 1);
    memset(rec.user, 0, sizeof rec.user);
    memcpy(rec.user, name, n);
    nvr_log_record(&rec);
}

bool nonempty_string(json_object *v)
{
    return v && json_object_is_type(v, json_type_string) && json_object_get_string_len(v) > 0;
}

bool check_language_list(json_object *obj)
{
    if (!obj || !json_object_is_type(obj, json_type_object))
        return false;
    if (!nonempty_string(json_member(obj, "defaultLan")))
        return false;
    json_object *list = json_member(obj, "list");
    if (!list || !json_object_is_type(list, json_type_array) || json_array_len(list) == 0)
        return false;
    for (size_t i = 0; i < json_array_len(list); ++i) {
        json_object *item = json_array_at(list, i);
        json_object *def = json_member(item, "isDefault");
        if (!nonempty_string(json_member(item, "value")) || !nonempty_string(json_member(item, "name")) ||
            !def || !json_object_is_type(def, json_type_boolean))
            return false;
    }
    return true;
}

// Writes text and a line feed to a new file beside the live one and moves it over it; true only
// when every byte was written and the move took place. The new file is created exclusively under
// a fresh name (no link or earlier file is ever followed or reused) with its mode set whatever
// the umask.
bool replace_language_file(const char *text)
{
    std::string live = nvr_path(kLangFile);
    std::string tmp = live.substr(0, live.rfind('/') + 1) + ".languages.XXXXXX";
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0644) == 0;
    std::string data = std::string(text) + "\n";
    for (size_t off = 0; ok && off < data.size();) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            off += static_cast<size_t>(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), live.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

// The cookie domain: the host of "HTTP_HOST" when it is a plain name or address (letters,
// digits, '.', '-', or a bracketed IPv6 address); "" otherwise, and the cookie goes without one.
std::string cookie_domain(const char *host_header)
{
    std::string host(host_header ? host_header : "");
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos || close > 48)
            return "";
        for (size_t i = 1; i < close; ++i)
            if (!isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.')
                return "";
        return close > 1 ? host.substr(0, close + 1) : "";
    }
    host = host.substr(0, host.find(':')).substr(0, 49);
    for (char c : host)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            return "";
    return host;
}

void set_cookie(const char *name, const char *value, const std::string &domain)
{
    if (!domain.empty()) {
        cgiHeaderCookieSetString(name, value, kMailCookieSeconds, "/", domain.c_str());
        return;
    }
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t when = time(nullptr) + kMailCookieSeconds;
    struct tm t;
    gmtime_r(&when, &t);
    FILE *out = cgi_response_begin();
    if (!out)
        return;
    fprintf(out,
            "Set-Cookie: %s=%s; expires=%s, %02d-%s-%04d %02d:%02d:%02d GMT; path=%s; SameSite=Lax\r\n", name, value,
            days[t.tm_wday], t.tm_mday, months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min,
            t.tm_sec, "/");
}

} // namespace

void config_ssl_params(void)
{
    for (const char *dir : {"/mnt/nand/ssl", "/mnt/nand/ssl/tmp"}) {
        std::string real = nvr_path(dir);
        struct stat st;
        if (stat(real.c_str(), &st) != 0)
            mkdir(real.c_str(), 0700);
    }
}

int file_lock(const char *path)
{
    if (!path || !*path)
        return -1;
    int fd = open(nvr_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

void file_unlock(int fd)
{
    if (fd < 0)
        return;
    flock(fd, LOCK_UN);
    close(fd);
}

void on_user_login(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    config_ssl_params();

    char name[256];
    char md5[33];
    json_copy_string(json_member(req.get(), "userName"), name, sizeof name);
    json_copy_string(json_member(req.get(), "md5"), md5, sizeof md5);

    int64_t now = time(nullptr);
    LoginGuard guard(name, cgiRemoteAddr);
    UserRecord user;
    memset(&user, 0, sizeof user);
    bool found = read_user_by_name(SQLITE_FILE_NAME, name, &user) == 0 && user.enable != 0;
    // An unknown name is compared against a stand-in hash, so that it costs what a known one does.
    static const char kStandIn[33] = "00000000000000000000000000000000";
    bool match = hash_matches(found ? user.password : kStandIn, found ? sizeof user.password : sizeof kStandIn, md5);
    match = match && found;
    OPENSSL_cleanse(md5, sizeof md5);
    int type = match ? user.type : -1;
    if (guard.locked(now)) {
        type = -1; // as a wrong password, whatever was sent
    } else {
        if (found && user.type == 3)
            type = -2;
        if (!match) {
            if (guard.fail(now))
                send_login_log(name, kLogParamLoginLocked);
        } else {
            guard.succeed();
        }
    }

    JsonPtr ans(json_object_new_object());
    if (type == -1 || type == -2) {
        answer_add_int(ans.get(), "type", type);
        cgi_writeback_webserver(0, json_object_to_json_string(ans.get()));
        return;
    }
    char session_id[kSessionIdLen + 1];
    if (session_create(kSessionAccount, user.id, record_text(user.name, sizeof user.name).c_str(), user.type,
                       cgiRemoteAddr, user.password, sizeof user.password, session_id) != 0) {
        cgi_error_to_webserver(0);
        return;
    }
    add_login_members(ans.get(), user, session_id);
    send_login_log(name);
    cgi_writeback_webserver(0, json_object_to_json_string(ans.get()));
    OPENSSL_cleanse(session_id, sizeof session_id);
}

void on_change_language(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!check_language_list(req.get()))
        return;
    int fd = file_lock(kLockFile);
    bool ok = replace_language_file(request);
    file_unlock(fd);
    if (ok)
        cgi_writeback_webserver(0, "OK");
}

void on_user_logout(char *)
{
    nvr_log(kLogSubLogout, kLogParamAll, 0);
    cgi_end_current_session();
    cgi_writeback_webserver(0, "OK");
}

void on_user_login_from_mail(char *request)
{
    char link[kMailLinkSize];
    memset(link, 0, sizeof link);
    if (request)
        memcpy(link, request, strnlen(request, sizeof link - 1));
    g_mail_status = -1;
    // The link is closed before the answer is acted on: the session store is only touched from
    // the main thread.
    if (!nvr_ask(kReqMailLogin, link, sizeof link, kNvrFormText))
        return;
    char session_id[kSessionIdLen + 1];
    if (g_mail_status.load() != 0 ||
        session_create(kSessionMailLink, -1, "temp", 2, cgiRemoteAddr, nullptr, 0, session_id) != 0) {
        cgiHeaderLocation("../../html/home.html");
        return;
    }
    // The session must exist before the browser follows the redirect: the first header commits it.
    std::string domain = cookie_domain(cgiServerAddr);
    set_cookie("userName", "temp", domain);
    set_cookie("userType", "2", domain);
    set_cookie("permission", "0", domain);
    set_cookie("sessionId", session_id, domain);
    set_cookie("language", "en-US", domain);
    cgiHeaderLocation("../../html/index.html");
    OPENSSL_cleanse(session_id, sizeof session_id);
}

void on_user_login_from_mail_cb(const NvrAnswer &a)
{
    int32_t status = -1;
    if (a.count >= 1 && a.data)
        memcpy(&status, a.data, sizeof status);
    g_mail_status = status;
    cgi_set_callback_done(1);
}
