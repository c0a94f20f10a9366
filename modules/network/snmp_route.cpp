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

// The secrets of the table are those of the stored-secret table.
constexpr bool secrets_match()
{
    for (const NvrField &f : kSnmpFields)
        if (f.kind == NvrFieldKind::Secret && !secret_is_field(f.secret, sizeof(SnmpRecord), f.offset, f.size))
            return false;
    return true;
}
static_assert(secrets_match());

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
    nvr_fields_to_json(o, kSnmpFields, nvr_count(kSnmpFields), &rec);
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
    nvr_fields_from_json(r, kSnmpFields, nvr_count(kSnmpFields), &rec, NvrAbsent::Clears, &stored);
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
