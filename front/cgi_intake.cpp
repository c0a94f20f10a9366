// The CGI intake: captures the request from the environment, assembles the request text for GET,
// POST and multipart uploads, hands it to the dispatcher and cleans up. It never decodes a body,
// never lets a client file name leave /tmp, and writes nothing when a request is refused.
#include "front/cgi.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "front/dispatchreq.h"
#include "front/multipart.h"
#include "platform/paths.h"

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

bool copy_file(const char *from, const char *to_dir_file)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Written under a fresh name beside the target, then renamed over it: a symbolic link or a
    // half-written file never stands in the target's place.
    std::string tmpl = std::string(to_dir_file);
    tmpl = tmpl.substr(0, tmpl.rfind('/') + 1) + ".cgicXXXXXX";
    int out = mkstemp(&tmpl[0]);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            ssize_t k = write(out, buf + off, static_cast<size_t>(n - off));
            if (k < 0 && errno == EINTR)
                continue;
            if (k <= 0) {
                ok = false;
                break;
            }
            off += k;
        }
        if (!ok)
            break;
    }
    close(in);
    if (close(out) != 0)
        ok = false;
    if (ok && rename(tmpl.c_str(), to_dir_file) != 0)
        ok = false;
    if (!ok)
        unlink(tmpl.c_str());
    return ok;
}

// Moves the upload to its new name; another file system gets a copy.
bool move_upload(const char *from, const char *to)
{
    if (rename(from, to) == 0)
        return true;
    if (errno != EXDEV || !copy_file(from, to))
        return false;
    unlink(from);
    return true;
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
    size_t len = 0;
    for (int line = 0; line < kPostLines && len < kPostSize - 1; ++line) {
        if (!fgets(g_post_body + len, static_cast<int>(kPostSize - len), cgiIn))
            break;
        len += strlen(g_post_body + len);
    }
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
    if (rc == 0)
        rc = cgiParseMultipart(mp, cgiMultipartBoundary, &g_parts);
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
    return strcmp(cgiPathInfo, "/1010") == 0 || strcmp(cgiPathInfo, "/6082") == 0 ||
           strcmp(cgiPathInfo, "/2079") == 0;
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

    char text[kUploadTextSize];
    if (cgiIsRawUploadPath()) {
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
    if (strcmp(path, "/1019") == 0 || strcmp(path, "/oem") == 0) {
        snprintf(text, sizeof text, "%s & %s", file->tfileName, cgiQueryString);
        DispatchWebReq(path, text);
        return;
    }

    if (!usable_base_name(base_name))
        return;
    std::string target = nvr_path((std::string("/tmp/") + base_name).c_str());
    if (!move_upload(file->tfileName, target.c_str()))
        return;
    // The file no longer carries its temporary name; the command that gets it owns it now.
    file->tfileName[0] = '\0';
    int n = snprintf(text, sizeof text, "%s", target.c_str());
    char param[kParamSize];
    if (n >= 0 && static_cast<size_t>(n) < sizeof text &&
        cgiGetQueryParam(cgiQueryString, "param:", param, sizeof param) == 0)
        snprintf(text + n, sizeof text - static_cast<size_t>(n), " & %s", param);
    DispatchWebReq(path, text);
}

void cgiReleaseRequest(void)
{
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
    FILE *out = cgiOut ? cgiOut : stdout;
    fprintf(out, "Set-Cookie: %s=%s; domain=%s; expires=%s, %02d-%s-%04d %02d:%02d:%02d GMT; path=%s\r\n",
            one_line(name).c_str(), one_line(value).c_str(), one_line(domain).c_str(),
            days[t.tm_wday % 7], t.tm_mday, months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min,
            t.tm_sec, one_line(path).c_str());
}

void cgiHeaderLocation(const char *address)
{
    fprintf(cgiOut ? cgiOut : stdout, "Location: %s\r\n\r\n", one_line(address).c_str());
}
