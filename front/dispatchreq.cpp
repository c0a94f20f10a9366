// The command registry and dispatch, the response writers, the common result callbacks, the
// small JSON readers, the debug log and the interface hardware addresses.
#include "front/dispatchreq.h"

#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <ctime>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ipc.h"
#include "core/json.h"
#include "front/cgi.h"
#include "front/command.h"
#include "front/response.h"
#include "platform/paths.h"
#include "platform/zudb.h"

WebRes g_webres_table[MAX_WEBREQ_COUNT];
uint8_t g_webres_used[MAX_WEBREQ_COUNT];
int32_t g_webres_count;

namespace {

// A path as its 8 bytes cut at the terminator, for comparing in one step.
uint64_t path_key(const char *path, size_t size)
{
    char buf[8] = {};
    memcpy(buf, path, strnlen(path, size < sizeof buf ? size : sizeof buf));
    uint64_t k;
    memcpy(&k, buf, sizeof k);
    return k;
}

// Every process registers and removes every table, so removal must not walk all slots once per
// table: each slot's key is kept from its registration, and removal looks only at the slots
// between the lowest and the highest one in use. Beside each slot: its command's row and module.
uint64_t g_webres_key[MAX_WEBREQ_COUNT];
const NvrCommand *g_webres_row[MAX_WEBREQ_COUNT];
const NvrModule *g_webres_module[MAX_WEBREQ_COUNT];
const NvrCommand *g_dispatched_command = nullptr;
const NvrModule *g_dispatched_module = nullptr;
int g_webres_lo = MAX_WEBREQ_COUNT; // no slot below is in use
int g_webres_hi = -1;               // no slot above is in use

// Entry i of a table of bare slots or of command rows: its slot, its row.
WebRes slot_of(const WebRes *t, size_t i) { return t[i]; }
WebRes slot_of(const NvrCommand *t, size_t i)
{
    WebRes w;
    memcpy(w.path, t[i].path, sizeof w.path);
    w.handler = t[i].handler;
    return w;
}
const NvrCommand *row_of(const WebRes *, size_t) { return nullptr; }
const NvrCommand *row_of(const NvrCommand *t, size_t i) { return &t[i]; }

template <typename T> int register_table(const T *table, int count, const NvrModule *module)
{
    if (!table || count <= 0)
        return -1;
    if (g_webres_count + count >= MAX_WEBREQ_COUNT) {
        cgi_log("dispatchreq", 62, "", "%s",
                "[fen debug] WEBREQ exceeded maximum value(MAX_WEBREQ_COUNT)");
        return -1;
    }
    int next = 0;
    for (int slot = 0; slot < MAX_WEBREQ_COUNT && next < count; ++slot) {
        if (g_webres_used[slot])
            continue;
        g_webres_row[slot] = row_of(table, static_cast<size_t>(next));
        g_webres_table[slot] = slot_of(table, static_cast<size_t>(next++));
        g_webres_table[slot].path[sizeof g_webres_table[slot].path - 1] = '\0';
        g_webres_used[slot] = 1;
        g_webres_key[slot] = path_key(g_webres_table[slot].path, sizeof g_webres_table[slot].path);
        g_webres_module[slot] = module;
        if (slot < g_webres_lo)
            g_webres_lo = slot;
        if (slot > g_webres_hi)
            g_webres_hi = slot;
        ++g_webres_count;
    }
    return 0;
}

template <typename T> int unregister_table(const T *table, int count)
{
    if (!table || count <= 0)
        return -1;
    // Every process unregisters every table at exit: the table's paths go into a small open
    // hash first, so that each slot costs one probe instead of a walk over the table.
    constexpr size_t kBuckets = 1024; // more than twice the most paths a table can hold
    uint64_t keys[kBuckets];
    bool used[kBuckets] = {};
    size_t n = count < MAX_WEBREQ_COUNT ? static_cast<size_t>(count) : MAX_WEBREQ_COUNT;
    auto bucket = [](uint64_t k) { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 54); };
    for (size_t i = 0; i < n; ++i) {
        uint64_t k = path_key(table[i].path, sizeof table[i].path);
        size_t b = bucket(k);
        while (used[b] && keys[b] != k)
            b = (b + 1) % kBuckets;
        used[b] = true;
        keys[b] = k;
    }
    for (int slot = g_webres_lo; slot <= g_webres_hi; ++slot) {
        if (!g_webres_used[slot])
            continue;
        uint64_t k = g_webres_key[slot];
        size_t b = bucket(k);
        while (used[b] && keys[b] != k)
            b = (b + 1) % kBuckets;
        if (!used[b])
            continue;
        memset(&g_webres_table[slot], 0, sizeof g_webres_table[slot]);
        g_webres_used[slot] = 0;
        g_webres_row[slot] = nullptr;
        g_webres_module[slot] = nullptr;
        --g_webres_count;
    }
    while (g_webres_lo <= g_webres_hi && !g_webres_used[g_webres_lo])
        ++g_webres_lo;
    while (g_webres_hi >= g_webres_lo && !g_webres_used[g_webres_hi])
        --g_webres_hi;
    if (g_webres_lo > g_webres_hi) {
        g_webres_lo = MAX_WEBREQ_COUNT;
        g_webres_hi = -1;
    }
    return 0;
}

// The slot of a registered path, or -1.
int slot_of_path(const char *path)
{
    if (!path || strlen(path) >= sizeof(WebRes::path))
        return -1;
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot)
        if (g_webres_used[slot] && strcmp(g_webres_table[slot].path, path) == 0)
            return slot;
    return -1;
}

} // namespace

int WebResRegister(const WebRes *table, int count)
{
    return register_table(table, count, nullptr);
}

int WebResUnregister(const WebRes *table, int count)
{
    return unregister_table(table, count);
}

int WebResRegisterCommands(const NvrCommand *rows, int count, const NvrModule *module)
{
    return register_table(rows, count, module);
}

int WebResUnregisterCommands(const NvrCommand *rows, int count)
{
    return unregister_table(rows, count);
}

const NvrCommand *cgi_command_of(const char *path)
{
    int slot = slot_of_path(path);
    return slot < 0 ? nullptr : g_webres_row[slot];
}

const NvrCommand *cgi_dispatched_command(void)
{
    return g_dispatched_command;
}

const WebRes *FindWebRes(const char *path)
{
    if (!path)
        return nullptr;
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot) {
        if (strlen(path) < sizeof g_webres_table[slot].path &&
            strcmp(g_webres_table[slot].path, path) == 0)
            return &g_webres_table[slot];
    }
    return nullptr;
}

#ifdef NVR_CHECK_ASKS
const char *g_dispatched_path = nullptr;
#endif

const NvrModule *cgi_dispatched_module(void)
{
    return g_dispatched_module;
}

void DispatchWebReq(const char *path, char *request)
{
    if (!path || strlen(path) >= sizeof(WebRes::path))
        return;
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot) {
        if (!g_webres_used[slot] || strcmp(g_webres_table[slot].path, path) != 0)
            continue;
#ifdef NVR_CHECK_ASKS
        g_dispatched_path = g_webres_table[slot].path;
#endif
        const NvrCommand *row = g_webres_row[slot];
        g_dispatched_command = row;
        g_dispatched_module = g_webres_module[slot];
        // The row's checks come before the handler: a refused request reaches nothing.
        if (cgi_check_command_channels(row, request) != 0)
            return;
        zudb_expect_writes(row && row->writes);
        if (g_webres_table[slot].handler)
            g_webres_table[slot].handler(request);
        return;
    }
}

namespace {

bool ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool ascii_alnum(unsigned char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }

// A bare word that stands for a non-finite number, in any case.
bool non_finite_word(const char *w, size_t len)
{
    return (len == 3 && (strncasecmp(w, "nan", 3) == 0 || strncasecmp(w, "inf", 3) == 0)) ||
           (len == 8 && strncasecmp(w, "infinity", 8) == 0);
}

// Fills *out and returns true when the text needs a change; false: it goes out as it is (no copy
// of a large answer, whose fresh pages are a request's main cost after its start).
bool clean_answer(const char *text, std::string *out)
{
    const size_t n = strlen(text);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    // Every answer is UTF-8: a byte that starts no valid sequence becomes U+FFFD. An answer is
    // mostly ASCII and may be tens of kilobytes: ASCII is skipped eight bytes at a time, and a
    // copy is made only when something is replaced.
    std::string utf;
    bool replaced = false;
    size_t run = 0;
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            for (uint64_t w; i + 8 <= n; i += 8) {
                memcpy(&w, p + i, sizeof w);
                if (w & 0x8080808080808080ull)
                    break;
            }
            continue;
        }
        size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len == 3)
            ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] > 0x9F);
        if (ok && len == 4)
            ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] > 0x8F);
        if (!ok) {
            if (!replaced)
                utf.reserve(n + 16);
            replaced = true;
            utf.append(text + run, i - run);
            utf += "\xEF\xBF\xBD";
            ++i;
            run = i;
            continue;
        }
        i += len;
    }
    if (replaced)
        utf.append(text + run, n - run);
    const char *s = replaced ? utf.c_str() : text;
    const size_t size = replaced ? utf.size() : n;
    auto keep_utf = [&]() {
        if (!replaced)
            return false;
        *out = std::move(utf);
        return true;
    };
    size_t first = strspn(s, " \t\r\n");
    if (first >= size || (s[first] != '{' && s[first] != '['))
        return keep_utf();
    // A JSON answer holds no NaN or infinity: such a bare value becomes null. Strings are skipped
    // to their closing quote in one search each.
    std::string json;
    bool nulled = false;
    run = 0;
    for (size_t i = 0; i < size;) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            while (i < size) {
                i += strcspn(s + i, "\"\\");
                if (i >= size)
                    break;
                if (s[i] == '\\') {
                    i = std::min(i + 2, size);
                    continue;
                }
                ++i; // the closing quote
                break;
            }
            continue;
        }
        size_t start = i;
        size_t w = i;
        if ((c == '-' || c == '+') && w + 1 < size && ascii_alpha(static_cast<unsigned char>(s[w + 1])))
            ++w;
        if (w < size && ascii_alpha(static_cast<unsigned char>(s[w]))) {
            size_t end = w;
            while (end < size && ascii_alnum(static_cast<unsigned char>(s[end])))
                ++end;
            if (non_finite_word(s + w, end - w)) {
                if (!nulled)
                    json.reserve(size);
                nulled = true;
                json.append(s + run, start - run);
                json += "null";
                run = end;
            }
            i = end;
            continue;
        }
        i = start + 1;
    }
    if (!nulled)
        return keep_utf();
    json.append(s + run, size - run);
    *out = std::move(json);
    return true;
}

} // namespace

std::string cgi_clean_answer(const char *text)
{
    if (!text)
        return std::string();
    std::string out;
    return clean_answer(text, &out) ? out : std::string(text);
}

int cgi_writeback_webserver(int kind, const char *text)
{
    if (!text)
        return -1;
    // A setting answered "OK" must already be durable: the door commits first.
    FILE *out = cgi_response_begin();
    if (!out)
        return -1;
    fputs(kind == 1 ? "Content-type: application/json\r\n\r\n" : "Content-type: text/plain\r\n\r\n", out);
    std::string cleaned;
    fputs(clean_answer(text, &cleaned) ? cleaned.c_str() : text, out);
    fflush(out);
    return 0;
}

int cgi_error_to_webserver(int kind)
{
    if (kind == 1)
        cgi_writeback_webserver(1, "{status:\"CGI ERROR\"}");
    else
        cgi_writeback_webserver(0, "CGI ERROR");
    return 0;
}

void on_cgi_common_json_cb(int count, const void *payload)
{
    if (count < 1 || !payload)
        return;
    int32_t status;
    memcpy(&status, payload, sizeof status);
    JsonPtr obj(json_object_new_object());
    json_object_object_add(obj.get(), "status", json_object_new_int(status));
    cgi_writeback_webserver(1, json_object_to_json_string(obj.get()));
    cgi_set_callback_done(1);
}

void on_cgi_common_text_cb(void *, int status, const char *data)
{
    char text[256];
    int n = snprintf(text, sizeof text, "%s status:[%d]", status < 0 ? "CGI ERROR" : "CGI OK", status);
    if (data && n >= 0 && static_cast<size_t>(n) < sizeof text)
        snprintf(text + n, sizeof text - n, ", data:[%s]", data);
    cgi_writeback_webserver(0, text);
    cgi_set_callback_done(1);
}

int on_cgi_get_value_by_json(const char *text, const char *name, int *out)
{
    if (!text || !name || !out)
        return -1;
    JsonPtr obj = json_parse_text(text);
    json_object *v = json_member(obj.get(), name);
    if (!v)
        return -1;
    *out = json_object_get_int(v);
    return 0;
}

int on_cgi_get_int_from_json(json_object *obj, const char *name, int *out)
{
    json_object *v = json_member(obj, name);
    if (!v || !out)
        return -1;
    *out = json_object_get_int(v);
    return 0;
}

int on_cgi_get_string_from_json(json_object *obj, const char *name, char *buf, int size)
{
    json_object *v = json_member(obj, name);
    if (!v || !buf || size <= 0)
        return -1;
    json_copy_string(v, buf, static_cast<size_t>(size));
    return 0;
}

int on_cgi_is_zu_lpr(int cam_type)
{
    return cam_type >= 11 && cam_type <= 14 ? 1 : 0;
}

int cgi_log(const char *file, int line, const char *func, const char *fmt, ...)
{
    char msg[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);

    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%4d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
             tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);

    char out[2048];
    int n = snprintf(out, sizeof out, "[quill debug] %s  %s:%d in %s: %s\n", stamp, file ? file : "",
                     line, func ? func : "", msg);
    if (n < 0)
        return -1;
    if (static_cast<size_t>(n) >= sizeof out)
        out[sizeof out - 2] = '\n'; // a cut line still ends the line

    // The log lives on flash and anyone can add lines (a refused upload writes one): past a cap it
    // starts anew, the previous file kept as ".1", so that it never holds more than twice the cap.
    std::string path = nvr_path("/mnt/nand/cgi_log.txt");
    FILE *fp = fopen(path.c_str(), "a");
    struct stat st;
    if (fp && fstat(fileno(fp), &st) == 0 && st.st_size >= kCgiLogCap) {
        fclose(fp);
        rename(path.c_str(), (path + ".1").c_str());
        fp = fopen(path.c_str(), "a");
    }
    if (!fp)
        return -1;
    fputs(out, fp);
    fflush(fp);
    fclose(fp);
    return 0;
}

namespace {

// Fallback addresses for an interface whose hardware address cannot be read.
const unsigned char kFallbackMac[6] = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};

bool read_hwaddr(int fd, const char *ifname, unsigned char mac[6])
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, SIOCGIFHWADDR, &ifr) != 0)
        return false;
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return true;
}

void format_mac(char *out, const unsigned char mac[6])
{
    snprintf(out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

} // namespace

int get_mac_addr(char *eth0, char *eth1)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    unsigned char mac[6];
    if (eth0) {
        if (!read_hwaddr(fd, "eth0", mac))
            memcpy(mac, kFallbackMac, 6);
        format_mac(eth0, mac);
    }
    if (eth1) {
        if (!read_hwaddr(fd, "eth1", mac)) {
            memcpy(mac, kFallbackMac, 6);
            mac[5] = static_cast<unsigned char>(mac[5] + 1);
        }
        format_mac(eth1, mac);
    }
    if (fd >= 0)
        close(fd);
    return 0;
}
