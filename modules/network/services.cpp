// Clock, PPPoE dial-up, dynamic DNS and e-mail settings, the test mail and the DDNS status.
// Passwords and the DDNS hash are secrets: shown masked, kept when the mask comes back, and merged
// back into the records these commands rebuild from the request.
#include <json-c/json.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/json.h"
#include "core/secret.h"
#include "front/access.h"
#include "front/dispatchreq.h"
#include "modules/network/network.h"
#include "core/records/network.h"
#include "platform/netprobe.h"

namespace {

// Set by the answer to the time request: the daemon then gets the follow-up notice.
std::atomic<bool> g_time_applied{false};

// The failoverMode of a request for which on_set_time_info sends no manual time.
constexpr int kFailoverSlave = 2;

// The object takes over the new integer, as json-c defines it, so a caller has to release only the
// object itself.
void add_int(json_object *o, const char *key, int32_t v) { json_object_object_add(o, key, json_object_new_int(v)); }

// The browser's text of a secret: the mask, a new value, or null for an absent key (which clears
// the secret).
const char *secret_text(json_object *req, const char *key)
{
    json_object *v = json_member(req, key);
    return v ? json_object_get_string(v) : nullptr;
}

static_assert(secret_is_field(SecretId::PppoePassword, sizeof(PppoeRecord), offsetof(PppoeRecord, password),
                              sizeof(PppoeRecord::password)));
static_assert(secret_is_field(SecretId::DdnsPassword, sizeof(DdnsRecord), offsetof(DdnsRecord, password),
                              sizeof(DdnsRecord::password)));
static_assert(secret_is_field(SecretId::DdnsHash, sizeof(DdnsRecord), offsetof(DdnsRecord, freeDNSHash),
                              sizeof(DdnsRecord::freeDNSHash)));
static_assert(secret_is_field(SecretId::MailPassword, sizeof(EmailRecord), offsetof(EmailRecord, password),
                              sizeof(EmailRecord::password)));

int check_time_info(json_object *req)
{
    if (!nvr_int_in(req, "ntpEnable", 0, 1) || !nvr_int_in(req, "dstEnable", 0, 1))
        return -1;
    for (const char *key : {"timeZone", "timeZoneName", "syncEnable", "syncInterval", "syncPc"})
        if (!json_member(req, key))
            return -1;
    return 0;
}

int check_ddns_info(json_object *req)
{
    return nvr_int_in(req, "enable", 0, 1) && nvr_int_in(req, "updateFreq", 0, INT32_MAX) ? 0 : -1;
}

int check_email_info(json_object *req)
{
    return nvr_int_in(req, "smtpPort", 0, INT32_MAX) && nvr_int_in(req, "enableTls", 0, 2) &&
                   nvr_int_in(req, "enableAttach", 0, 1) && nvr_int_in(req, "captureInterval", 0, INT32_MAX)
               ? 0
               : -1;
}

} // namespace

void on_get_time_info(char *)
{
    TimeRecord rec;
    memset(&rec, 0, sizeof rec);
    read_time(SQLITE_FILE_NAME, &rec);
    time_t now = time(nullptr);
    struct tm t;
    if (!localtime_r(&now, &t))
        memset(&t, 0, sizeof t);
    json_object *o = json_object_new_object();
    if (!o) {
        nvr_answer_json(nullptr);
        return;
    }
    char buf[64];
    struct {
        const char *key, *fmt;
    } parts[] = {{"dateYear", "%Y"}, {"dateMon", "%m"},  {"dateDay", "%d"},
                 {"dateHour", "%H"}, {"dateMin", "%M"}, {"dateSec", "%S"}, {"serverTime", "%Y-%m-%d %H:%M:%S"}};
    for (auto &p : parts) {
        strftime(buf, sizeof buf, p.fmt, &t);
        json_object_object_add(o, p.key, json_object_new_string(buf));
    }
    add_int(o, "ntpEnable", rec.ntpEnable);
    add_int(o, "dstEnable", rec.dstEnable);
    json_object_object_add(o, "timeZone", NET_JSON_TEXT(rec.timeZone));
    json_object_object_add(o, "timeZoneName", NET_JSON_TEXT(rec.timeZoneName));
    json_object_object_add(o, "ntpServer", NET_JSON_TEXT(rec.ntpServer));
    add_int(o, "syncEnable", rec.syncEnable);
    add_int(o, "syncInterval", rec.syncInterval);
    add_int(o, "syncPc", rec.syncPc);
    nvr_answer_json(o);
}

void on_set_time_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_time_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    TimeRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.ntpEnable = nvr_int(r, "ntpEnable");
    rec.dstEnable = nvr_int(r, "dstEnable");
    nvr_set_text(r, "timeZone", rec.timeZone, sizeof rec.timeZone);
    nvr_set_text(r, "timeZoneName", rec.timeZoneName, sizeof rec.timeZoneName);
    nvr_set_text(r, "ntpServer", rec.ntpServer, sizeof rec.ntpServer);
    rec.syncEnable = nvr_int(r, "syncEnable");
    rec.syncInterval = nvr_int(r, "syncInterval");
    rec.syncPc = nvr_int(r, "syncPc");
    write_time(SQLITE_FILE_NAME, &rec);

    // The manual time travels quoted in 32 bytes; it is cut so that the closing quote survives.
    char text[32];
    memset(text, 0, sizeof text);
    if (rec.ntpEnable == 0 && nvr_int(r, "failoverMode") != kFailoverSlave) {
        char manual[sizeof text - 2];
        nvr_set_text(r, "manualTime", manual, sizeof manual);
        snprintf(text, sizeof text, "\"%s\"", manual);
    }
    cgi_writeback_webserver(kNetErrText, "OK");
    g_time_applied = false;
    nvr_ask(kReqSetTime, text, sizeof text, -1);
    if (g_time_applied)
        nvr_notify(kReqTimeApplied, nullptr, 0);
    nvr_log(225, 900, 0);
}

void on_set_systime_cb(const NvrAnswer &)
{
    g_time_applied = true;
    cgi_set_callback_done(1);
}

void on_get_pppoe_info(char *)
{
    PppoeRecord rec;
    memset(&rec, 0, sizeof rec);
    read_pppoe(SQLITE_FILE_NAME, &rec);
    rec.password[sizeof rec.password - 1] = '\0';
    char addr[32];
    if (net_get_ifaddr("ppp0", addr, sizeof addr) != 0 || !addr[0])
        snprintf(addr, sizeof addr, "%s", "0.0.0.0");
    json_object *o = json_object_new_object();
    if (o) {
        add_int(o, "enable", rec.enable);
        add_int(o, "autoConnect", rec.autoConnect);
        json_object_object_add(o, "userName", NET_JSON_TEXT(rec.userName));
        secret_add_json(o, "password", rec.password);
        json_object_object_add(o, "pppoeipaddr", json_object_new_string(addr));
    }
    nvr_answer_json(o);
}

void on_set_pppoe_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !nvr_int_in(req.get(), "enable", 0, 1)) // check_pppoe_info
        return;
    json_object *r = req.get();
    PppoeRecord stored;
    memset(&stored, 0, sizeof stored);
    read_pppoe(SQLITE_FILE_NAME, &stored);
    PppoeRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.enable = nvr_int(r, "enable");
    rec.autoConnect = nvr_int(r, "autoConnect");
    nvr_set_text(r, "userName", rec.userName, sizeof rec.userName);
    secret_take_for(SecretId::PppoePassword, &rec, &stored, secret_text(r, "password"));
    write_pppoe(SQLITE_FILE_NAME, &rec);
    nvr_section_changed("pppoe");
    nvr_log(204, 915, 0);
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_get_ddns_info(char *)
{
    DdnsRecord rec;
    memset(&rec, 0, sizeof rec);
    read_ddns(SQLITE_FILE_NAME, &rec);
    rec.password[sizeof rec.password - 1] = '\0';
    rec.freeDNSHash[sizeof rec.freeDNSHash - 1] = '\0';
    char mac0[32] = "";
    get_mac_addr(mac0, nullptr);
    json_object *o = json_object_new_object();
    if (o) {
        add_int(o, "enable", rec.enable);
        json_object_object_add(o, "domain", NET_JSON_TEXT(rec.domain));
        json_object_object_add(o, "userName", NET_JSON_TEXT(rec.userName));
        secret_add_json(o, "password", rec.password);
        json_object_object_add(o, "hostName", NET_JSON_TEXT(rec.hostName));
        json_object_object_add(o, "ddnsurl", NET_JSON_TEXT(rec.ddnsurl));
        secret_add_json(o, "freeDNSHash", rec.freeDNSHash);
        add_int(o, "updateFreq", rec.updateFreq);
        add_int(o, "http_port", rec.httpPort);
        add_int(o, "rtsp_port", rec.rtspPort);
        json_object_object_add(o, "mac", json_object_new_string(mac0));
    }
    nvr_answer_json(o);
}

void on_set_ddns_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_ddns_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    DdnsRecord stored;
    memset(&stored, 0, sizeof stored);
    read_ddns(SQLITE_FILE_NAME, &stored);
    DdnsRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.enable = nvr_int(r, "enable");
    rec.updateFreq = nvr_int(r, "updateFreq");
    nvr_set_text(r, "domain", rec.domain, sizeof rec.domain);
    nvr_set_text(r, "userName", rec.userName, sizeof rec.userName);
    nvr_set_text(r, "hostName", rec.hostName, sizeof rec.hostName);
    nvr_set_text(r, "ddnsurl", rec.ddnsurl, sizeof rec.ddnsurl);
    rec.httpPort = nvr_int(r, "http");
    rec.rtspPort = nvr_int(r, "rtsp");
    // Kept for the same provider only.
    secret_take_for(SecretId::DdnsPassword, &rec, &stored, secret_text(r, "password"));
    secret_take_for(SecretId::DdnsHash, &rec, &stored, secret_text(r, "freeDNSHash"));
    write_ddns(SQLITE_FILE_NAME, &rec);
    nvr_section_changed("ddns");
    nvr_log(204, 916, 0);
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_get_email_info(char *)
{
    EmailRecord rec;
    memset(&rec, 0, sizeof rec);
    read_email(SQLITE_FILE_NAME, &rec);
    rec.password[sizeof rec.password - 1] = '\0';
    PortRecord port;
    memset(&port, 0, sizeof port);
    read_port(SQLITE_FILE_NAME, &port);
    json_object *o = json_object_new_object();
    if (!o) {
        nvr_answer_json(nullptr);
        return;
    }
    add_int(o, "enable", rec.enable);
    json_object_object_add(o, "userName", NET_JSON_TEXT(rec.userName));
    secret_add_json(o, "password", rec.password);
    json_object_object_add(o, "smtpServer", NET_JSON_TEXT(rec.smtpServer));
    add_int(o, "smtpPort", rec.smtpPort);
    json_object_object_add(o, "senderAddr", NET_JSON_TEXT(rec.senderAddr));
    json_object_object_add(o, "senderName", NET_JSON_TEXT(rec.senderName));
    add_int(o, "enableTls", rec.enableTls);
    add_int(o, "enableAttach", rec.enableAttach);
    add_int(o, "captureInterval", rec.captureInterval);
    add_int(o, "enableHostName", port.enableHostName);
    json_object_object_add(o, "hostName", NET_JSON_TEXT(port.hostName));
    json_object *list = json_object_new_array();
    for (const EmailReceiver &rcv : rec.receivers) {
        json_object *e = json_object_new_object();
        json_object_object_add(e, "receiverAddr", NET_JSON_TEXT(rcv.receiverAddr));
        json_object_object_add(e, "receiverName", NET_JSON_TEXT(rcv.receiverName));
        json_object_array_add(list, e);
    }
    json_object_object_add(o, "receivers", list);
    nvr_answer_json(o);
}

void on_set_email_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_email_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    PortRecord port;
    memset(&port, 0, sizeof port);
    read_port(SQLITE_FILE_NAME, &port);
    const PortRecord old_port = port;
    port.enableHostName = nvr_int(r, "enableHostName");
    nvr_set_text(r, "hostName", port.hostName, sizeof port.hostName);
    if (cgi_check_field_rights(ZUDB_KIND_OF(port).name, &old_port, &port, sizeof port) != 0)
        return;
    EmailRecord rec;
    memset(&rec, 0, sizeof rec);
    read_email(SQLITE_FILE_NAME, &rec);
    const EmailRecord stored = rec;
    rec.enable = nvr_int(r, "enable");
    nvr_set_text(r, "userName", rec.userName, sizeof rec.userName);
    nvr_set_text(r, "smtpServer", rec.smtpServer, sizeof rec.smtpServer);
    rec.smtpPort = nvr_int(r, "smtpPort");
    rec.enableTls = nvr_int(r, "enableTls");
    rec.enableAttach = nvr_int(r, "enableAttach");
    rec.captureInterval = nvr_int(r, "captureInterval");
    nvr_set_text(r, "senderName", rec.senderName, sizeof rec.senderName);
    nvr_set_text(r, "senderAddr", rec.senderAddr, sizeof rec.senderAddr);
    json_object *list = json_member(r, "receivers");
    for (int i = 0; i < kEmailReceivers; ++i) {
        json_object *e = json_array_at(list, static_cast<size_t>(i));
        EmailReceiver &rcv = rec.receivers[i];
        nvr_set_text(e, "receiverName", rcv.receiverName, sizeof rcv.receiverName);
        nvr_set_text(e, "receiverAddr", rcv.receiverAddr, sizeof rcv.receiverAddr);
    }
    // Kept for the same server, port and transport only: the test mail logs in with it.
    secret_take_for(SecretId::MailPassword, &rec, &stored, secret_text(r, "password"));
    write_email(SQLITE_FILE_NAME, &rec);
    write_port(SQLITE_FILE_NAME, &port);
    nvr_section_changed("mail");
    nvr_log(204, 917, 0);
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_test_email(char *)
{
    char text[32];
    memset(text, 0, sizeof text);
    snprintf(text, sizeof text, "%s", "testmail");
    nvr_ask(kReqTestMail, text, sizeof text, kNetErrText);
}

void on_test_email_cb(const NvrAnswer &a)
{
    cgi_writeback_webserver(kNetErrText, nvr_answer_int(a.data) == 0 ? "OK" : "ERROR");
    cgi_set_callback_done(1);
}

void on_get_ddns_status(char *)
{
    nvr_ask(kReqDdnsStatus, nullptr, 0, kNetErrJson);
}

void on_get_ddns_status_cb(const NvrAnswer &a)
{
    json_object *o = json_object_new_object();
    if (o)
        add_int(o, "status", nvr_answer_int(a.data));
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}
