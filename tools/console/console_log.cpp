// nvr-console-log.cgi: the demo console's read-only view of the simulated daemon's message log
// (scripts/demo serves it at /demo/coresim-log on 127.0.0.1; the product never does). The
// payloads are what commands sent the daemon, secrets among them: only a live administrator
// session of the product's own access check gets an answer, and every secret field of a request
// layout that carries one is masked before it leaves.
//
// Without a query it answers the log's size; with "after=N" the whole lines written after byte N,
// as one JSON document:
//   {"size":S,"skipped":false,"lines":[{"code":3433,"size":0,"payload":""},...]}
// S is the offset to ask from next time (a line still being written is left for the next call).
// At most 1 MiB of the log is read; longer payloads are cut to 2 KiB.
#include <json-c/json.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "front/access.h"
#include "front/cgi.h"
#include "modules/camera/channel_records.h"
#include "modules/camera/retail_records.h"
#include "modules/network/network.h"
#include "modules/network/network_records.h"
#include "modules/system/system.h"
#include "modules/video/analytics_records.h"
#include "modules/video/plate_settings.h"
#include "platform/paths.h"
#include "platform/zudb.h"

namespace {

const char kLog[] = "/var/log/coresim.jsonl";
constexpr long kReadMax = 1 << 20;
constexpr size_t kShownBytes = 2048;

// A secret in a request's payload: the request code and the field's place.
struct PayloadSecret {
    int32_t code;
    size_t offset;
    size_t size;
};
#define NVR_SECRET(code, Type, field) {code, offsetof(Type, field), sizeof(Type::field)}
// Requests that carry a password or pass phrase typed into the interface, or the mail link that
// logs in (the daemon reads the stored secrets from the store itself; its answers are not logged).
const PayloadSecret kSecrets[] = {
    {kReqMailLogin, 0, kMailLinkSize},
    NVR_SECRET(kReqCamTest, CameraTestRequest, password),
    NVR_SECRET(kReqCamAddress, CameraAddressRequest, password),
    NVR_SECRET(kReqCamProbe, CameraProbeRequest, password),
    {kReqCamAddressBatch, offsetof(CameraAddressBatchRequest, addr) + offsetof(CameraAddressRequest, password),
     sizeof(CameraAddressRequest::password)},
    NVR_SECRET(kReqAnprSettingsWrite, AnprSettingsRecord, post_http_password),
    NVR_SECRET(kReqCertCreate, SslParamsRecord, password),
    NVR_SECRET(kReqFisheyeProbe, FisheyeAddress, password),
    {kReqFisheyeConfigure, offsetof(FisheyeConfigure, address) + offsetof(FisheyeAddress, password),
     sizeof(FisheyeAddress::password)},
    NVR_SECRET(kReqFaceCapture, FaceCaptureRecord, http_password),
};

int hex_value(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Masks the secret fields of a payload given as hex (two digits a byte): a field that holds
// anything becomes '*' bytes over its whole size, an empty one stays as it is.
void mask_secrets(int32_t code, std::string *hex)
{
    for (const PayloadSecret &s : kSecrets) {
        if (s.code != code || hex->size() / 2 <= s.offset)
            continue;
        size_t end = std::min(hex->size() / 2, s.offset + s.size);
        bool set = false;
        for (size_t i = s.offset; i < end; ++i)
            set = set || (*hex)[2 * i] != '0' || (*hex)[2 * i + 1] != '0';
        for (size_t i = s.offset; set && i < end; ++i)
            hex->replace(2 * i, 2, "2a");
    }
}

// One logged message as the view shows it, or "" for a line that is not one.
std::string shown_line(const std::string &line)
{
    json_object *o = json_tokener_parse(line.c_str());
    json_object *code = nullptr, *size = nullptr, *payload = nullptr;
    std::string out;
    if (o && json_object_object_get_ex(o, "code", &code) && json_object_is_type(code, json_type_int) &&
        json_object_object_get_ex(o, "size", &size) && json_object_is_type(size, json_type_int) &&
        json_object_object_get_ex(o, "payload", &payload) && json_object_is_type(payload, json_type_string)) {
        std::string hex = json_object_get_string(payload);
        bool ok = hex.size() % 2 == 0;
        for (char c : hex)
            ok = ok && hex_value(c) >= 0;
        if (ok) {
            int32_t c = json_object_get_int(code);
            mask_secrets(c, &hex);
            if (hex.size() > 2 * kShownBytes)
                hex = hex.substr(0, 2 * kShownBytes) + "...";
            out = "{\"code\":" + std::to_string(c) + ",\"size\":" + std::to_string(json_object_get_int64(size)) +
                  ",\"payload\":\"" + hex + "\"}";
        }
    }
    if (o)
        json_object_put(o);
    return out;
}

// The page must name this loopback server, so that no other site reaches it through a name it
// rebinds (the session cookies would not go there either).
bool loopback_host(void)
{
    const char *port = getenv("SERVER_PORT");
    std::string p = port ? port : "";
    for (const char *host : {"127.0.0.1:", "localhost:", "[::1]:"})
        if (std::string(cgiServerAddr) == host + p)
            return true;
    return false;
}

// The part of the log that ends with its last whole line, as read (at most kReadMax bytes from
// `after`); *size is that end.
std::string read_log(long after, long *size, bool *skipped)
{
    *size = 0;
    *skipped = false;
    std::string path = nvr_path(kLog);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "";
    struct stat st;
    long end = fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    // The end of the last whole line: a line still being written waits for the next call.
    while (end > 0) {
        if (fseek(f, end - 1, SEEK_SET) != 0 || fgetc(f) == '\n')
            break;
        --end;
    }
    *size = end;
    if (after < 0) {
        fclose(f);
        return "";
    }
    if (after > end)
        after = 0; // a smaller log was started anew: read it from the start
    if (end - after > kReadMax) {
        after = end - kReadMax;
        *skipped = true;
    }
    std::string text(static_cast<size_t>(end - after), '\0');
    if (fseek(f, after, SEEK_SET) != 0 || fread(&text[0], 1, text.size(), f) != text.size())
        text.clear();
    fclose(f);
    if (*skipped) {
        size_t nl = text.find('\n');
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1); // a cut first line
    }
    return text;
}

// "after=N" with N a decimal of at most 15 digits; -1 when there is none.
long after_of(const char *query)
{
    if (strncmp(query, "after=", 6) != 0)
        return -1;
    const char *n = query + 6;
    size_t len = strlen(n);
    if (len == 0 || len > 15 || strspn(n, "0123456789") != len)
        return -1;
    return atol(n);
}

} // namespace

int main()
{
    cgiCaptureEnvironment();
    if (!loopback_host()) {
        printf("Status: 403 Forbidden\r\nContent-Type: text/plain\r\n\r\nFORBIDDEN\n");
        return 0;
    }
    if (cgi_check_admin_session() != 0) {
        zudb_close_all();
        return 0;
    }
    zudb_close_all();
    long after = after_of(cgiQueryString);
    long size = 0;
    bool skipped = false;
    std::string text = read_log(after, &size, &skipped);

    printf("Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n");
    printf("{\"size\":%ld,\"skipped\":%s,\"lines\":[", size, skipped ? "true" : "false");
    const char *sep = "";
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        std::string shown = shown_line(text.substr(at, nl - at));
        if (!shown.empty()) {
            printf("%s%s", sep, shown.c_str());
            sep = ",\n";
        }
        at = nl + 1;
    }
    printf("]}\n");
    return 0;
}
