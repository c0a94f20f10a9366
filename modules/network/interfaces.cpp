// The recorder's wired interfaces: two separately addressed ones ("eth0", "eth1") or one bonded
// "bond0". The same browser keys name different fields of the network record in each mode; one
// key set per interface, applied to that interface's blocks, keeps the mapping in one place.
#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/network/network.h"
#include "core/records/network.h"
#include "platform/netprobe.h"

namespace {

// An address conflict found while storing the interfaces: an exception record of its own.
void log_conflict()
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.mainType = kLogMainException;
    rec.subType = 406;
    rec.parameter = 914;
    nvr_log_record(&rec);
}

// Browser keys of one interface.
struct IfKeys {
    // The key sets below fill these members by position, so a change of order here must be
    // repeated in both of them.
    const char *enable, *type, *ip, *netmask, *gateway, *dns1, *dns2, *mtu;
    const char *ip6type, *ip6addr, *ip6netmask, *ip6gateway, *mac;
};

// Serves eth0 as well as bond0. The same "ipAddr" therefore lands in rec.eth0 in mode 0 and in
// rec.bond in the bonded modes.
const IfKeys kPlainKeys = {"enableNetwork1", "networkType", "ipAddr", "netmask", "gateway", "DNS1", "DNS2",
                           "mtu", "ip6networkType", "ip6Addr", "ip6netmask", "ip6gateway", "macAddr"};
// Apart from the enable key, each name is the plain key with a 2 appended: "DNS12" is DNS1 of the
// second interface.
const IfKeys kSecondKeys = {"enableNetwork2", "networkType2", "ipAddr2", "netmask2", "gateway2", "DNS12", "DNS22",
                            "mtu2", "ip6networkType2", "ip6Addr2", "ip6netmask2", "ip6gateway2", "macAddr2"};

// One interface as the record holds it.
struct IfView {
    // The view owns nothing. Its pointers lead into a NetworkRecord and a MAC buffer of the
    // handler, which must outlive it; writes through v4, v6 and v6type change that record
    // directly.
    const IfKeys *keys;
    const char *name; // kernel interface name for live IPv6 data
    NetIfBlock *v4;
    NetIp6Block *v6;
    // Untyped because the record is packed and the number may be unaligned. Read it with v6type_of
    // and write it with net_take_int, which both use memcpy.
    void *v6type;     // int32
    // Used for answers only; the set handler passes "".
    const char *mac;  // live MAC text
};

// With this IPv6 type take_v6 ignores a gateway in the request and the stored one stays.
constexpr int32_t kIp6NoGateway = 2;

void add_int(json_object *o, const char *key, int32_t v) { json_object_object_add(o, key, json_object_new_int(v)); }

int32_t v6type_of(const IfView &f)
{
    int32_t v;
    memcpy(&v, f.v6type, sizeof v);
    return v;
}

// The IPv4 keys come in two halves because json-c prints members in the order they were added: in
// mode 0 the IPv6 keys go between the halves, in the bonded modes after both.
void add_v4_head(json_object *o, const IfView &f)
{
    add_int(o, f.keys->enable, f.v4->enable);
    add_int(o, f.keys->type, f.v4->type);
    json_object_object_add(o, f.keys->ip, NET_JSON_TEXT(f.v4->ip));
    json_object_object_add(o, f.keys->netmask, NET_JSON_TEXT(f.v4->netmask));
    json_object_object_add(o, f.keys->gateway, NET_JSON_TEXT(f.v4->gateway));
}

void add_v4_tail(json_object *o, const IfView &f)
{
    json_object_object_add(o, f.keys->mac, json_object_new_string(f.mac));
    json_object_object_add(o, f.keys->dns1, NET_JSON_TEXT(f.v4->dns1));
    json_object_object_add(o, f.keys->dns2, NET_JSON_TEXT(f.v4->dns2));
    add_int(o, f.keys->mtu, f.v4->mtu);
}

// Stored IPv6 values when the type says so (0, or 1 with address and prefix stored); otherwise
// what the interface has live, each key left out when its lookup fails.
void add_v6(json_object *o, const IfView &f)
{
    int32_t type = v6type_of(f);
    // Type 1 with a stored address but an empty prefix fails this test, so both are then looked up
    // live.
    if (type == 0 || (type == 1 && f.v6->addr[0] && f.v6->prefix[0])) {
        json_object_object_add(o, f.keys->ip6addr, NET_JSON_TEXT(f.v6->addr));
        json_object_object_add(o, f.keys->ip6netmask, NET_JSON_TEXT(f.v6->prefix));
        json_object_object_add(o, f.keys->ip6gateway, NET_JSON_TEXT(f.v6->gateway));
        return;
    }
    char addr[64] = "", prefix[16] = "", gw[64] = "";
    if (net_get_ipv6_ifaddr(type == 1 ? 1 : 0, f.name, addr, prefix) == 0) {
        json_object_object_add(o, f.keys->ip6addr, json_object_new_string(addr));
        json_object_object_add(o, f.keys->ip6netmask, json_object_new_string(prefix));
    }
    // The lookup is tried with 0 and, only if that fails, with 1. The first success supplies the
    // gateway.
    if (net_get_ipv6_gateway2(0, f.name, gw) == 0 || net_get_ipv6_gateway2(1, f.name, gw) == 0)
        json_object_object_add(o, f.keys->ip6gateway, json_object_new_string(gw));
}

void take_v4(json_object *req, const IfView &f)
{
    nvr_take_int(req, f.keys->enable, &f.v4->enable);
    nvr_take_int(req, f.keys->type, &f.v4->type);
    nvr_take_text(req, f.keys->ip, f.v4->ip, sizeof f.v4->ip);
    nvr_take_text(req, f.keys->netmask, f.v4->netmask, sizeof f.v4->netmask);
    nvr_take_text(req, f.keys->gateway, f.v4->gateway, sizeof f.v4->gateway);
    nvr_take_int(req, f.keys->mtu, &f.v4->mtu);
    nvr_take_text(req, f.keys->dns1, f.v4->dns1, sizeof f.v4->dns1);
    nvr_take_text(req, f.keys->dns2, f.v4->dns2, sizeof f.v4->dns2);
}

void take_v6(json_object *req, const IfView &f)
{
    nvr_take_int(req, f.keys->ip6type, f.v6type);
    nvr_take_text(req, f.keys->ip6addr, f.v6->addr, sizeof f.v6->addr);
    nvr_take_text(req, f.keys->ip6netmask, f.v6->prefix, sizeof f.v6->prefix);
    if (v6type_of(f) != kIp6NoGateway)
        nvr_take_text(req, f.keys->ip6gateway, f.v6->gateway, sizeof f.v6->gateway);
}

} // namespace

void on_get_network_info(char *request)
{
    NetworkRecord rec;
    memset(&rec, 0, sizeof rec);
    read_network(SQLITE_FILE_NAME, &rec);
    int32_t mode = -1;
    if (!nvr_parse_decimal(request, &mode) || mode < 0 || mode > 2)
        mode = rec.mode;
    char mac0[32] = "", mac1[32] = "";
    get_mac_addr(mac0, mac1);

    json_object *o = json_object_new_object();
    if (!o) {
        nvr_answer_json(nullptr);
        return;
    }
    if (mode == 1 || mode == 2) {
        IfView bond = {&kPlainKeys, "bond0", &rec.bond, &rec.bond_6, &rec.bond_6type, mac0};
        add_int(o, "mode", mode);
        json_object_object_add(o, "hostName", NET_JSON_TEXT(rec.hostName));
        add_int(o, "primaryNet", rec.primaryNet);
        add_v4_head(o, bond);
        add_v4_tail(o, bond);
        add_int(o, "ip6networkType", rec.bond_6type);
        add_v6(o, bond);
    } else if (mode == 0) {
        IfView views[] = {{&kPlainKeys, "eth0", &rec.eth0, &rec.eth0_6, &rec.eth0_6type, mac0},
                          {&kSecondKeys, "eth1", &rec.eth1, &rec.eth1_6, &rec.eth1_6type, mac1}};
        add_int(o, "mode", mode);
        json_object_object_add(o, "hostName", NET_JSON_TEXT(rec.hostName));
        for (const IfView &f : views) {
            add_v4_head(o, f);
            add_int(o, f.keys->ip6type, v6type_of(f));
            add_v6(o, f);
            add_v4_tail(o, f);
        }
    } else {
        // A stored mode this program does not know: nothing of the record is shown.
        rec.defaultRoute = 0;
    }
    add_int(o, "defaultRoute", rec.defaultRoute);
    nvr_answer_json(o);
}

void on_set_network_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    NetworkRecord rec;
    memset(&rec, 0, sizeof rec);
    read_network(SQLITE_FILE_NAME, &rec);
    int32_t conflict = 0, slave_clear = 0;
    nvr_take_int(r, "mode", &rec.mode);
    nvr_take_int(r, "Conflict", &conflict);
    nvr_take_int(r, "slaveClear", &slave_clear);

    if (rec.mode == 2)
        nvr_take_int(r, "primaryNet", &rec.primaryNet);
    if (rec.mode != 0) {
        IfView bond = {&kPlainKeys, "bond0", &rec.bond, &rec.bond_6, &rec.bond_6type, ""};
        take_v4(r, bond);
        take_v6(r, bond);
    } else {
        IfView views[] = {{&kPlainKeys, "eth0", &rec.eth0, &rec.eth0_6, &rec.eth0_6type, ""},
                          {&kSecondKeys, "eth1", &rec.eth1, &rec.eth1_6, &rec.eth1_6type, ""}};
        for (const IfView &f : views) {
            take_v4(r, f);
            take_v6(r, f);
        }
        nvr_take_int(r, "defaultRoute", &rec.defaultRoute);
    }
    write_network(SQLITE_FILE_NAME, &rec);

    nvr_notify(kReqSlaveClear, &slave_clear, sizeof slave_clear);
    nvr_section_changed("network");
    nvr_log(204, 914, 0);
    if (conflict == 1)
        log_conflict();
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_get_network_mode(char *)
{
    NetworkRecord rec;
    memset(&rec, 0, sizeof rec);
    read_network(SQLITE_FILE_NAME, &rec);
    char text[16];
    snprintf(text, sizeof text, "%d", rec.mode);
    cgi_writeback_webserver(kNetErrText, text);
}

void on_restart_network(char *)
{
    uint8_t zeros[32];
    memset(zeros, 0, sizeof zeros);
    nvr_notify(kReqRestartNetwork, zeros, sizeof zeros);
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_get_mac0(char *)
{
    char stored[32] = "";
    read_mac_conf(stored);
    stored[sizeof stored - 1] = '\0';
    char out[32];
    size_t n = 0;
    for (size_t i = 0; stored[i] && n < sizeof out - 1; ++i) {
        out[n++] = stored[i];
        unsigned char next = static_cast<unsigned char>(stored[i + 1]);
        if (i % 2 == 1 && next && isalnum(next) && n < sizeof out - 1)
            out[n++] = ':';
    }
    out[n] = '\0';
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "mac0", json_object_new_string(out));
    nvr_answer_json(o);
}
