// The CGI intake: captures the request from the environment, assembles the request text for GET,
// POST and multipart uploads, hands it to the dispatcher and cleans up. It never decodes a body,
// never lets a client file name leave /tmp, and writes nothing when a request is refused.
#include "front/cgi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/ipc.h"
#include "front/command.h"
#include "front/dispatchreq.h"
#include "front/multipart.h"
#include "front/response.h"
#include "platform/paths.h"
#include "platform/zudb.h"
#include "platform/zudb_kinds.h"

const char *cgiServerSoftware = "";
const char *cgiServerName = "";
const char *cgiGatewayInterface = "";
const char *cgiServerProtocol = "";
const char *cgiServerPort = "";
const char *cgiRequestMethod = "";
const char *cgiPathInfo = "";
const char *cgiPathTranslated = "";
const char *cgiScriptName = "";
const char *cgiQueryString = "";
const char *cgiRemoteHost = "";
const char *cgiRemoteAddr = "";
const char *cgiAuthType = "";
const char *cgiRemoteUser = "";
const char *cgiRemoteIdent = "";
const char *cgiServerAddr = "";
const char *cgiContentType = "";
int32_t cgiContentLength = 0;
const char *cgiAccept = "";
const char *cgiUserAgent = "";
const char *cgiReferrer = "";
const char *cgiCookie = "";
char cgiContentTypeData[1024];
const char *cgiMultipartBoundary = "";
FILE *cgiIn = nullptr;
FILE *cgiOut = nullptr;

namespace {

const int kPathSize = 128;
const int kQuerySize = 1024;
const size_t kPostSize = 30720;
const int kPostLines = 128;
const int kUploadTextSize = 1088;
const int kParamSize = 256;

FormPart *g_parts = nullptr;
char *g_post_body = nullptr;

const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Decimal like atoi, but a value outside 32 bits is not a number.
int32_t parse_length(const char *text)
{
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
        return 0;
    return static_cast<int32_t>(v);
}

// Copies at most size-1 characters, always terminated.
void copy_cut(char *dest, const char *src, size_t size)
{
    size_t n = strlen(src);
    if (n >= size)
        n = size - 1;
    memcpy(dest, src, n);
    dest[n] = '\0';
}

// A header field must stay on its line.
std::string one_line(const char *text)
{
    std::string s = text ? text : "";
    size_t cut = s.find_first_of("\r\n");
    if (cut != std::string::npos)
        s.resize(cut);
    return s;
}

// The upload keeps the client's base name as its file name in /tmp; a name that could mean
// something else to the file system, or hide the file, is refused.
bool usable_base_name(const char *base)
{
    if (!base[0] || base[0] == '.')
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(base); *p; ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

// How the command of `path` takes an upload (its row); a path without one takes none.
UploadKind upload_kind(const char *path)
{
    const NvrCommand *row = cgi_command_of(path);
    return row ? row->upload_kind : UploadKind::None;
}

// Plain fields are small JSON texts; a file may be as large as the largest firmware image.
const int64_t kFieldTotalMax = 1024 * 1024;
const int kUploadMaxDefault = 256 * 1024 * 1024;

// The file this request stored under its client name, until it is handed on or removed.
struct StoredUpload {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    bool handed_on = false;
};
StoredUpload g_stored;

// Stored uploads are remembered by name with their file's identity, so that a later upload of
// the same name may replace our own earlier file but never any other file in /tmp.
// Inode numbers are reused at once: the change time (to the nanosecond) tells a new file with
// the same number apart.
struct UploadMark {
    char name[128];
    uint64_t dev;
    uint64_t ino;
    int64_t ctimeSec;
    int64_t ctimeNsec;
} __attribute__((packed));
static_assert(sizeof(UploadMark) == 160);
static_assert(offsetof(UploadMark, dev) == 128);
static_assert(offsetof(UploadMark, ino) == 136);
static_assert(offsetof(UploadMark, ctimeSec) == 144);
static_assert(offsetof(UploadMark, ctimeNsec) == 152);
const ZudbKind kUploadMarkKind = {"upload_mark", sizeof(UploadMark)};
ZUDB_LIST_LOCAL_KIND(kUploadMarkKind)

int64_t mark_key(const char *name)
{
    // FNV-1a: a stable key per name; the stored name is compared as well.
    uint64_t h = 1469598103934665603ULL;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
        h = (h ^ *p) * 1099511628211ULL;
    return static_cast<int64_t>(h & 0x7FFFFFFFFFFFFFFFULL);
}

bool is_our_upload(const char *base, const struct stat &st)
{
    UploadMark m;
    if (zudb_record_read(SQLITE_FILE_NAME, kUploadMarkKind, mark_key(base), 0, &m) != 0)
        return false;
    m.name[sizeof m.name - 1] = '\0';
    return strcmp(m.name, base) == 0 && m.dev == static_cast<uint64_t>(st.st_dev) &&
           m.ino == static_cast<uint64_t>(st.st_ino) && m.ctimeSec == static_cast<int64_t>(st.st_ctim.tv_sec) &&
           m.ctimeNsec == static_cast<int64_t>(st.st_ctim.tv_nsec);
}

void remember_upload(const char *base, const struct stat &st)
{
    UploadMark m;
    memset(&m, 0, sizeof m);
    copy_cut(m.name, base, sizeof m.name);
    m.dev = static_cast<uint64_t>(st.st_dev);
    m.ino = static_cast<uint64_t>(st.st_ino);
    m.ctimeSec = static_cast<int64_t>(st.st_ctim.tv_sec);
    m.ctimeNsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    zudb_record_write(SQLITE_FILE_NAME, kUploadMarkKind, mark_key(base), 0, &m);
    zudb_commit_all();
}

// A file a command keeps in /tmp after its request, under a name and a purpose of its own, is
// remembered like a stored upload, so that a later request takes that very file and no other.
struct KeptMark {
    char purpose[32];
    char name[128];
    uint64_t dev;
    uint64_t ino;
    int64_t ctimeSec;
    int64_t ctimeNsec;
} __attribute__((packed));
static_assert(sizeof(KeptMark) == 192);
static_assert(offsetof(KeptMark, name) == 32);
static_assert(offsetof(KeptMark, dev) == 160);
static_assert(offsetof(KeptMark, ctimeNsec) == 184);
const ZudbKind kKeptMarkKind = {"kept_file", sizeof(KeptMark)};
ZUDB_LIST_LOCAL_KIND(kKeptMarkKind)

int64_t kept_key(const char *purpose, const char *name)
{
    std::string both = std::string(purpose) + '/' + name;
    return mark_key(both.c_str());
}

bool same_file(const KeptMark &m, const struct stat &st)
{
    return m.dev == static_cast<uint64_t>(st.st_dev) && m.ino == static_cast<uint64_t>(st.st_ino) &&
           m.ctimeSec == static_cast<int64_t>(st.st_ctim.tv_sec) &&
           m.ctimeNsec == static_cast<int64_t>(st.st_ctim.tv_nsec);
}

// A plain name directly in /tmp that fits a mark.
bool kept_name_ok(const char *purpose, const char *name)
{
    return purpose && name && strlen(purpose) < sizeof(KeptMark::purpose) &&
           strlen(name) < sizeof(KeptMark::name) && usable_base_name(name) && !strchr(name, '/');
}

// True when /tmp/<name> is the regular file kept under purpose and name; *st is its state.
bool is_kept(const char *purpose, const char *name, struct stat *st)
{
    if (!kept_name_ok(purpose, name) || lstat(nvr_path((std::string("/tmp/") + name).c_str()).c_str(), st) != 0 ||
        !S_ISREG(st->st_mode))
        return false;
    KeptMark m;
    if (zudb_record_read(SQLITE_FILE_NAME, kKeptMarkKind, kept_key(purpose, name), 0, &m) != 0)
        return false;
    m.purpose[sizeof m.purpose - 1] = '\0';
    m.name[sizeof m.name - 1] = '\0';
    return strcmp(m.purpose, purpose) == 0 && strcmp(m.name, name) == 0 && same_file(m, *st);
}

int remember_kept(const char *purpose, const char *name)
{
    struct stat st;
    if (lstat(nvr_path((std::string("/tmp/") + name).c_str()).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    KeptMark m;
    memset(&m, 0, sizeof m);
    copy_cut(m.purpose, purpose, sizeof m.purpose);
    copy_cut(m.name, name, sizeof m.name);
    m.dev = static_cast<uint64_t>(st.st_dev);
    m.ino = static_cast<uint64_t>(st.st_ino);
    m.ctimeSec = static_cast<int64_t>(st.st_ctim.tv_sec);
    m.ctimeNsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    if (zudb_record_write(SQLITE_FILE_NAME, kKeptMarkKind, kept_key(purpose, name), 0, &m) != 0)
        return -1;
    return zudb_commit_all();
}

// Renames without ever replacing what is at `to`: the kernel's no-replace rename, or where the
// file system lacks it, a hard link (which fails on an existing name) and the old name removed.
int rename_noreplace(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (link(from.c_str(), to.c_str()) != 0)
        return -1;
    unlink(from.c_str());
    return 0;
}

void answer_upload_refused(const char *status, const char *text)
{
    cgi_answer_status(status, text);
}

// Gives the temporary upload its client name in /tmp. A name that is free is created by a hard
// link (never replaces anything); a name in use is replaced only when it is a regular file that
// an earlier upload stored. 0, or -1 with the refusal written.
int store_upload(const char *temp, const char *base, const std::string &target)
{
    if (link(temp, target.c_str()) != 0) {
        struct stat old;
        if (errno != EEXIST || lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode) ||
            !is_our_upload(base, old) || rename(temp, target.c_str()) != 0) {
            answer_upload_refused("409 Conflict", "FILE EXISTS");
            return -1;
        }
    } else {
        unlink(temp);
    }
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    g_stored.path = target;
    g_stored.dev = st.st_dev;
    g_stored.ino = st.st_ino;
    g_stored.handed_on = false;
    remember_upload(base, st);
    return 0;
}

// Removes the stored upload unless a command handed it on; only the very file we stored.
void drop_stored_upload(void)
{
    if (g_stored.path.empty())
        return;
    struct stat st;
    if (!g_stored.handed_on && lstat(g_stored.path.c_str(), &st) == 0 && st.st_dev == g_stored.dev &&
        st.st_ino == g_stored.ino)
        unlink(g_stored.path.c_str());
    g_stored = StoredUpload();
}

void split_content_type(void)
{
    cgiContentType = cgiContentTypeData;
    cgiMultipartBoundary = "";
    char *p = cgiContentTypeData;
    while ((p = strchr(p, ';')) != nullptr) {
        *p++ = '\0';
        while (is_space(*p))
            ++p;
        if (cgiBeginsNoCase(p, "boundary=")) {
            char *b = p + strlen("boundary=");
            char *end = b;
            while (*end && !is_space(*end))
                ++end;
            *end = '\0';
            cgiMultipartBoundary = b;
            break;
        }
    }
}

} // namespace

void cgiGetEnv(const char **global, const char *name)
{
    if (!global)
        return;
    const char *v = name ? getenv(name) : nullptr;
    *global = v ? v : "";
}

bool cgiEqualsNoCase(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b)
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool cgiBeginsNoCase(const char *text, const char *prefix)
{
    if (!text || !prefix)
        return false;
    for (; *prefix; ++text, ++prefix)
        if (!*text || lower(static_cast<unsigned char>(*text)) != lower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

void cgiCaptureEnvironment(void)
{
    cgiGetEnv(&cgiServerSoftware, "SERVER_SOFTWARE");
    cgiGetEnv(&cgiServerName, "SERVER_NAME");
    cgiGetEnv(&cgiGatewayInterface, "GATEWAY_INTERFACE");
    cgiGetEnv(&cgiServerProtocol, "SERVER_PROTOCOL");
    cgiGetEnv(&cgiServerPort, "SERVER_PORT");
    cgiGetEnv(&cgiRequestMethod, "REQUEST_METHOD");
    cgiGetEnv(&cgiPathInfo, "PATH_INFO");
    cgiGetEnv(&cgiPathTranslated, "PATH_TRANSLATED");
    cgiGetEnv(&cgiScriptName, "SCRIPT_NAME");
    cgiGetEnv(&cgiQueryString, "QUERY_STRING");
    cgiGetEnv(&cgiRemoteHost, "REMOTE_HOST");
    cgiGetEnv(&cgiRemoteAddr, "REMOTE_ADDR");
    cgiGetEnv(&cgiAuthType, "AUTH_TYPE");
    cgiGetEnv(&cgiRemoteUser, "REMOTE_USER");
    cgiGetEnv(&cgiRemoteIdent, "REMOTE_IDENT");
    cgiGetEnv(&cgiServerAddr, "HTTP_HOST");
    cgiGetEnv(&cgiAccept, "HTTP_ACCEPT");
    cgiGetEnv(&cgiUserAgent, "HTTP_USER_AGENT");
    cgiGetEnv(&cgiReferrer, "HTTP_REFERER");
    cgiGetEnv(&cgiCookie, "HTTP_COOKIE");

    const char *type = "";
    cgiGetEnv(&type, "CONTENT_TYPE");
    copy_cut(cgiContentTypeData, type, sizeof cgiContentTypeData);
    split_content_type();

    const char *length = "";
    cgiGetEnv(&length, "CONTENT_LENGTH");
    cgiContentLength = parse_length(length);

    cgiFreeFormParts(&g_parts);
    cgiIn = stdin;
    cgiOut = stdout;
    // A new request: nothing of an earlier one's answer, store failure or notices carries over.
    cgi_response_reset();
    zudb_failure_reset();
    cgi_ipc_reset();
}

void strrpl(char *dest, const char *src, const char *from, const char *to)
{
    if (!dest)
        return;
    if (!src) {
        dest[0] = '\0';
        return;
    }
    size_t flen = from ? strlen(from) : 0;
    size_t tlen = to ? strlen(to) : 0;
    char *out = dest;
    while (*src) {
        if (flen && strncmp(src, from, flen) == 0) {
            memcpy(out, to, tlen);
            out += tlen;
            src += flen;
        } else {
            *out++ = *src++;
        }
    }
    *out = '\0';
}

void cgiDealGet(void)
{
    char path[kPathSize];
    copy_cut(path, cgiPathInfo, sizeof path);
    if (!path[0])
        return;
    char query[kQuerySize];
    copy_cut(query, cgiQueryString, sizeof query);
    // Only shrinks, so the second buffer of the same size always holds it.
    char text[kQuerySize];
    strrpl(text, query, "%22", "\"");
    DispatchWebReq(path, text);
}

void cgiDealPost(void)
{
    char path[kPathSize];
    copy_cut(path, cgiPathInfo, sizeof path);
    if (!path[0])
        return;
    free(g_post_body);
    g_post_body = static_cast<char *>(calloc(kPostSize, 1));
    if (!g_post_body)
        return;
    // Exactly CONTENT_LENGTH bytes (cut to the buffer): a client that keeps its connection open
    // after the body must not hold the request, and bytes past the announced length are not ours.
    size_t want = cgiContentLength > 0 ? static_cast<size_t>(cgiContentLength) : 0;
    if (want > kPostSize - 1)
        want = kPostSize - 1;
    int fd = fileno(cgiIn ? cgiIn : stdin);
    size_t len = 0;
    while (len < want) {
        ssize_t n = read(fd, g_post_body + len, want - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    g_post_body[len] = '\0';
    // At most 128 lines reach the handler, as before; a NUL ends the text.
    char *p = g_post_body;
    for (int line = 0; line < kPostLines && p; ++line) {
        p = strchr(p, '\n');
        if (p)
            ++p;
    }
    if (p)
        *p = '\0';
    DispatchWebReq(path, g_post_body);
}

int cgiParseMultipartBody(void)
{
    if (cgiContentLength <= 0)
        return 0;
    MultipartReader *mp = static_cast<MultipartReader *>(malloc(sizeof(MultipartReader)));
    if (!mp)
        return 1;
    int rc = mpInitFd(mp, fileno(cgiIn ? cgiIn : stdin), cgiContentLength);
    if (rc == 0) {
        mpSetLimits(mp, kFieldTotalMax, cgiUploadFileMax());
        rc = cgiParseMultipart(mp, cgiMultipartBoundary, &g_parts);
    }
    mpRelease(mp);
    free(mp);
    return rc;
}

FormPart *cgiFindFormPart(const char *name)
{
    return cgiFindPartIn(g_parts, name);
}

int cgiFormFileName(const char *name, char *buf, int size)
{
    if (buf && size > 0)
        buf[0] = '\0';
    FormPart *p = cgiFindFormPart(name);
    if (!p)
        return 4;
    if (!p->fileName || !p->fileName[0])
        return 8;
    if (!buf || size <= 0)
        return 1;
    copy_cut(buf, p->fileName, static_cast<size_t>(size));
    return strlen(p->fileName) >= static_cast<size_t>(size) ? 1 : 0;
}

bool cgiIsRawUploadPath(void)
{
    UploadKind kind = upload_kind(cgiPathInfo);
    return kind == UploadKind::Raw || kind == UploadKind::Unread;
}

int cgiGetQueryParam(const char *text, const char *key, char *dest, int size)
{
    if (!text || !key || !dest || !text[0] || !key[0] || size <= 0)
        return -1;
    const char *at = strstr(text, key);
    if (!at)
        return -1;
    at += strlen(key);
    int n = 0;
    while (at[n] && at[n] != '&' && n < size - 1) {
        dest[n] = at[n];
        ++n;
    }
    dest[n] = '\0';
    return 0;
}

void cgiDealUpload(void)
{
    char path[kPathSize];
    copy_cut(path, cgiPathInfo, sizeof path);
    if (!path[0])
        return;

    const UploadKind kind = upload_kind(path);
    if (kind == UploadKind::None)
        return;
    char text[kUploadTextSize];
    if (kind == UploadKind::Raw || kind == UploadKind::Unread) {
        snprintf(text, sizeof text, "%s & %s", "temp", cgiQueryString);
        DispatchWebReq(path, text);
        return;
    }

    char client_name[kPathSize];
    if (cgiFormFileName("file", client_name, sizeof client_name) != 0)
        return;
    const char *base = client_name;
    for (const char *p = client_name; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    char base_name[kPathSize];
    copy_cut(base_name, base, sizeof base_name);

    FormPart *file = cgiFindFormPart("file");
    if (kind == UploadKind::Temp) {
        snprintf(text, sizeof text, "%s & %s", file->tfileName, cgiQueryString);
        DispatchWebReq(path, text);
        return;
    }

    if (!usable_base_name(base_name))
        return;
    std::string target = nvr_path((std::string("/tmp/") + base_name).c_str());
    if (store_upload(file->tfileName, base_name, target) != 0)
        return;
    // The temporary name is gone; the stored file is released at the end unless handed on.
    file->tfileName[0] = '\0';
    int n = snprintf(text, sizeof text, "%s", target.c_str());
    char param[kParamSize];
    if (n >= 0 && static_cast<size_t>(n) < sizeof text &&
        cgiGetQueryParam(cgiQueryString, "param:", param, sizeof param) == 0)
        snprintf(text + n, sizeof text - static_cast<size_t>(n), " & %s", param);
    DispatchWebReq(path, text);
}

bool cgiTakesUpload(const char *path)
{
    const NvrCommand *row = cgi_command_of(path);
    return row && (row->methods & kMethodMultipart) && row->upload_kind != UploadKind::None;
}

bool cgiReadsUploadBody(const char *path)
{
    return upload_kind(path) != UploadKind::Unread;
}

int64_t cgiUploadFileMax(void)
{
    int64_t most = get_param_int(SQLITE_FILE_NAME, "upload_max_size", kUploadMaxDefault);
    zudb_commit_all(); // the body is read next: hold no transaction while the client sends it
    if (most < 0)
        most = 0;
    struct statvfs vfs;
    nvr_make_parent_dirs("/tmp/x");
    if (statvfs(nvr_path("/tmp").c_str(), &vfs) == 0) {
        int64_t free_bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
        if (free_bytes < most)
            most = free_bytes;
    }
    return most;
}

void cgiAnswerUploadTooLarge(void)
{
    answer_upload_refused("413 Payload Too Large", "FILE TOO LARGE");
}

bool cgiIsStoredUpload(const char *path)
{
    if (!path || !path[0])
        return false;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!g_stored.path.empty() && g_stored.path == path)
        return st.st_dev == g_stored.dev && st.st_ino == g_stored.ino;
    // A temporary file of this request's parts (the commands that take it by that name).
    for (FormPart *p = g_parts; p; p = p->next)
        if (p->tfileName && p->tfileName[0] && strcmp(p->tfileName, path) == 0)
            return true;
    return false;
}

void cgiUploadHandedOn(void)
{
    g_stored.handed_on = true;
}

int cgiKeepUpload(const char *purpose, const char *name)
{
    struct stat st, old;
    if (g_stored.path.empty() || !kept_name_ok(purpose, name) || lstat(g_stored.path.c_str(), &st) != 0 ||
        st.st_dev != g_stored.dev || st.st_ino != g_stored.ino)
        return -1;
    std::string target = nvr_path((std::string("/tmp/") + name).c_str());
    if (target == g_stored.path) {
        g_stored.handed_on = true;
        return remember_kept(purpose, name);
    }
    // An earlier file kept under the same purpose and name gives way; nothing else does.
    if (is_kept(purpose, name, &old))
        unlink(target.c_str());
    if (rename_noreplace(g_stored.path, target) != 0)
        return -1;
    g_stored.handed_on = true;
    return remember_kept(purpose, name);
}

int cgiRenameKept(const char *purpose, const char *name, const char *to)
{
    struct stat st;
    if (!is_kept(purpose, name, &st) || !kept_name_ok(purpose, to))
        return -1;
    std::string from = nvr_path((std::string("/tmp/") + name).c_str());
    std::string target = nvr_path((std::string("/tmp/") + to).c_str());
    if (from != target && rename_noreplace(from, target) != 0)
        return -1;
    cgiForgetKept(purpose, name);
    return remember_kept(purpose, to);
}

void cgiForgetKept(const char *purpose, const char *name)
{
    if (!kept_name_ok(purpose, name))
        return;
    zudb_record_delete(SQLITE_FILE_NAME, kKeptMarkKind, kept_key(purpose, name), 0);
    zudb_commit_all();
}

void cgiReleaseRequest(void)
{
    drop_stored_upload();
    cgiFreeFormParts(&g_parts);
    free(g_post_body);
    g_post_body = nullptr;
}

void cgiHeaderCookieSetString(const char *name, const char *value, int seconds, const char *path,
                              const char *domain)
{
    time_t when = time(nullptr) + seconds;
    struct tm t;
    if (!gmtime_r(&when, &t))
        memset(&t, 0, sizeof t);
    FILE *out = cgi_response_begin();
    if (!out)
        return;
    fprintf(out, "Set-Cookie: %s=%s; domain=%s; expires=%s, %02d-%s-%04d %02d:%02d:%02d GMT; path=%s; SameSite=Lax\r\n",
            one_line(name).c_str(), one_line(value).c_str(), one_line(domain).c_str(),
            days[t.tm_wday % 7], t.tm_mday, months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min,
            t.tm_sec, one_line(path).c_str());
}

void cgiHeaderLocation(const char *address)
{
    FILE *out = cgi_response_begin();
    if (!out)
        return;
    fprintf(out, "Location: %s\r\n\r\n", one_line(address).c_str());
    fflush(out);
}
