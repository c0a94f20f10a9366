// Formatting a disk and its progress. The format answer may come as 8402 or 8434; whichever
// arrives first decides the outcome that the log entry records.
#include <json-c/json.h>

#include <atomic>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"

namespace {

constexpr int kFormatDetailKind = 102;

// Set by the format answer on the receiving thread, read by the handler after the wait.
std::atomic<bool> g_format_ok{false};

} // namespace

void on_format_disk(char *req)
{
    int32_t port = 0;
    // Only a whole number names a port: an empty or mistyped text must never format port 0.
    if (!nvr_parse_decimal(req, &port) || port < 0 || port > kMaxDiskSlots)
        return;
    g_format_ok = false;
    nvr_ask(kReqFormat, &port, sizeof port, kErrJson);

    FormatLogDetail detail;
    memset(&detail, 0, sizeof detail);
    detail.port = port;
    detail.outcome = g_format_ok ? 1 : -1;
    nvr_log_detail(207, 900, port, kFormatDetailKind, &detail, sizeof detail);
}

void on_format_disk_cb(const NvrAnswer &a)
{
    int32_t result;
    memcpy(&result, a.data, sizeof result);
    const char *text = nullptr;
    switch (result) {
    case 0:
        g_format_ok = true;
        text = "OK";
        break;
    case 1:
        text = "USING";
        break;
    case -1:
        text = "ERROR FORMAT";
        break;
    case -3:
        text = "NAS LOW CAP";
        break;
    default:
        break;
    }
    if (text)
        cgi_writeback_webserver(kErrText, text);
    cgi_set_callback_done(1);
}

void on_get_format_progress(char *req)
{
    int n = 0;
    if (nvr_parse_decimal(req, &n) && n >= 0 && n <= 16)
        cgi_writeback_webserver(kErrText, "OK");
}

void on_cgi_get_format_info(char *)
{
    nvr_ask(kReqFormatInfo, nullptr, 0, kErrJson);
}

void on_cgi_get_format_info_cb(const NvrAnswer &a)
{
    FormatInfoReply r;
    memcpy(&r, a.data, sizeof r);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_int(r.status));
    json_object_object_add(o.get(), "port", json_object_new_int(r.port));
    json_object_object_add(o.get(), "type", json_object_new_int(r.type));
    json_object_object_add(o.get(), "percent", json_object_new_int(r.percent));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}
