// SNMP agent settings, the multicast address, the default-route interface and the IP-conflict
// probes. SNMP communities and passwords are secrets: shown masked, kept when the mask comes back.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "core/secret.h"
#include "front/dispatchreq.h"
#include "modules/network/network.h"
#include "core/records/network.h"

namespace {

enum class SnmpKind { Int, Text, Secret };

struct SnmpField {
    const char *key;
    size_t offset;
    SnmpKind kind;
    SecretId secret; // for SnmpKind::Secret
};

#define SNMP_INT(f) {#f, offsetof(SnmpRecord, f), SnmpKind::Int, SecretId::SnmpWriteCommunity}
#define SNMP_TEXT(f) {#f, offsetof(SnmpRecord, f), SnmpKind::Text, SecretId::SnmpWriteCommunity}
#define SNMP_SECRET(f, id) {#f, offsetof(SnmpRecord, f), SnmpKind::Secret, SecretId::id}

// Every field in record order; texts are 64 bytes.
constexpr SnmpField kSnmpFields[] = {
    SNMP_INT(v1_enable),
    SNMP_INT(v2c_enable),
    SNMP_SECRET(write_community, SnmpWriteCommunity),
    SNMP_SECRET(read_community, SnmpReadCommunity),
    SNMP_INT(v3_enable),
    SNMP_TEXT(read_security_name),
    SNMP_INT(read_level_security),
    SNMP_INT(read_auth_algorithm),
    SNMP_SECRET(read_auth_password, SnmpReadAuthPassword),
    SNMP_INT(read_pri_algorithm),
    SNMP_SECRET(read_pri_password, SnmpReadPrivPassword),
    SNMP_TEXT(write_security_name),
    SNMP_INT(write_level_security),
    SNMP_INT(write_auth_algorithm),
    SNMP_SECRET(write_auth_password, SnmpWriteAuthPassword),
    SNMP_INT(write_pri_algorithm),
    SNMP_SECRET(write_pri_password, SnmpWritePrivPassword),
    SNMP_INT(port),
};
constexpr size_t kSnmpText = 64;

// The secrets of the table are those of the stored-secret table.
constexpr bool secrets_match()
{
    for (const SnmpField &f : kSnmpFields)
        if (f.kind == SnmpKind::Secret && !secret_is_field(f.secret, sizeof(SnmpRecord), f.offset, kSnmpText))
            return false;
    return true;
}
static_assert(secrets_match());

char *text_at(SnmpRecord *rec, const SnmpField &f) { return reinterpret_cast<char *>(rec) + f.offset; }

// {"res": result} as the answer; marks the request answered.
void answer_res(const uint8_t *payload)
{
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "res", json_object_new_int(nvr_answer_int(payload)));
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

// The IP-conflict probes answer "-1" (in use) or "0"; no answer is "CGI ERROR".
void ask_conflict(int code, const void *payload, int len)
{
    nvr_ask(code, payload, len, kNetErrText);
}

} // namespace

void on_get_snmp_info(char *)
{
    SnmpRecord rec;
    memset(&rec, 0, sizeof rec);
    read_snmp(SQLITE_FILE_NAME, &rec);
    PortRecord port;
    memset(&port, 0, sizeof port);
    read_port(SQLITE_FILE_NAME, &port);
    json_object *o = json_object_new_object();
    if (!o) {
        nvr_answer_json(nullptr);
        return;
    }
    for (const SnmpField &f : kSnmpFields) {
        int32_t v;
        switch (f.kind) {
        case SnmpKind::Int:
            memcpy(&v, text_at(&rec, f), sizeof v);
            json_object_object_add(o, f.key, json_object_new_int(v));
            break;
        case SnmpKind::Text:
            json_object_object_add(o, f.key, nvr_json_text(text_at(&rec, f), kSnmpText));
            break;
        case SnmpKind::Secret:
            text_at(&rec, f)[kSnmpText - 1] = '\0';
            secret_add_json(o, f.key, text_at(&rec, f));
            break;
        }
    }
    json_object_object_add(o, "sshPort", json_object_new_int(port.sshPort));
    json_object_object_add(o, "httpPort", json_object_new_int(port.httpPort));
    json_object_object_add(o, "rtspPort", json_object_new_int(port.rtspPort));
    json_object_object_add(o, "httpsPort", json_object_new_int(port.httpsPort));
    nvr_answer_json(o);
}

void on_set_snmp_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    SnmpRecord stored;
    memset(&stored, 0, sizeof stored);
    read_snmp(SQLITE_FILE_NAME, &stored);
    if (!net_port_acceptable(nvr_int(r, "port"), stored.port)) {
        cgi_writeback_webserver(kNetErrText, "POE_Port_Error");
        return;
    }
    // A fresh record from the body; a secret sent back as the mask keeps the stored one.
    SnmpRecord rec = stored;
    for (const SnmpField &f : kSnmpFields) {
        json_object *v = json_member(r, f.key);
        switch (f.kind) {
        case SnmpKind::Int: {
            int32_t n = v ? json_object_get_int(v) : 0;
            memcpy(text_at(&rec, f), &n, sizeof n);
            break;
        }
        case SnmpKind::Text:
            memset(text_at(&rec, f), 0, kSnmpText);
            json_copy_string(v, text_at(&rec, f), kSnmpText);
            break;
        case SnmpKind::Secret:
            secret_take_for(f.secret, &rec, &stored, v ? json_object_get_string(v) : nullptr);
            break;
        }
    }
    write_snmp(SQLITE_FILE_NAME, &rec);
    nvr_section_changed("snmp");
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_cgi_get_multicast(char *)
{
    MulticastRecord rec;
    memset(&rec, 0, sizeof rec);
    read_multicast(SQLITE_FILE_NAME, &rec);
    json_object *o = json_object_new_object();
    if (o) {
        json_object_object_add(o, "enable", json_object_new_int(rec.enable));
        json_object_object_add(o, "ip", NET_JSON_TEXT(rec.ip));
    }
    nvr_answer_json(o);
}

void on_cgi_set_multicast(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(kNetErrJson);
        return;
    }
    MulticastRecord rec;
    memset(&rec, 0, sizeof rec);
    read_multicast(SQLITE_FILE_NAME, &rec);
    nvr_take_int(req.get(), "enable", &rec.enable);
    nvr_take_text(req.get(), "ip", rec.ip, sizeof rec.ip);
    memset(rec.pad, 0, sizeof rec.pad);
    write_multicast(SQLITE_FILE_NAME, &rec);
    nvr_ask(kReqMulticast, &rec, sizeof rec, kNetErrJson);
}

void on_cgi_set_multicast_cb(const NvrAnswer &a)
{
    answer_res(a.data);
}

void on_cgi_set_default_route(char *request)
{
    JsonPtr req = json_parse_text(request);
    NetworkRecord rec;
    memset(&rec, 0, sizeof rec);
    if (!req || read_network(SQLITE_FILE_NAME, &rec) != 0) {
        cgi_error_to_webserver(kNetErrJson);
        return;
    }
    rec.defaultRoute = nvr_int(req.get(), "defaultRoute");
    write_network(SQLITE_FILE_NAME, &rec);
    int32_t route = rec.defaultRoute;
    nvr_ask(kReqDefaultRoute, &route, sizeof route, kNetErrJson);
}

void on_cgi_set_default_route_cb(const NvrAnswer &a)
{
    answer_res(a.data);
}

void on_ip_conflict(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(kNetErrText);
        return;
    }
    char ip[20];
    nvr_set_text(req.get(), "ip", ip, sizeof ip);
    ask_conflict(kReqIpConflict, ip, sizeof ip);
}

void on_ip_conflict_by_dev(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(kNetErrText);
        return;
    }
    IpConflictDevRequest probe;
    nvr_set_text(req.get(), "dev", probe.dev, sizeof probe.dev);
    nvr_set_text(req.get(), "ip", probe.ip, sizeof probe.ip);
    ask_conflict(kReqIpConflictDev, &probe, sizeof probe);
}

void on_ip_conflict_cb(const NvrAnswer &a)
{
    cgi_writeback_webserver(kNetErrText, nvr_answer_int(a.data) != 0 ? "-1" : "0");
    cgi_set_callback_done(1);
}
