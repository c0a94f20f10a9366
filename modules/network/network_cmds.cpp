// The network module's command table, its daemon callback and the steps its handlers share.
// Every answer code is routed from one table naming the least payload its result callback reads
// and the error form a shorter answer gets.
#include <json-c/json.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/json.h"
#include "core/oplog.h"
#include "modules/module.h"
#include "modules/network/network.h"
#include "core/records/network.h"
#include "platform/netprobe.h"
#include "platform/zudb.h"

static WebRes network_cmds[] = {
    {"/7000", on_get_time_info},
    {"/7001", on_set_time_info},
    {"/7010", on_get_pppoe_info},
    {"/7011", on_set_pppoe_info},
    {"/7020", on_get_ddns_info},
    {"/7021", on_set_ddns_info},
    {"/7030", on_get_email_info},
    {"/7031", on_set_email_info},
    {"/7032", on_test_email},
    {"/7033", on_cgi_get_multicast},
    {"/7034", on_cgi_set_multicast},
    {"/7040", on_get_network_info},
    {"/7041", on_set_network_info},
    {"/7042", on_get_network_mode},
    {"/7043", on_restart_network},
    {"/7044", on_get_mac0},
    {"/7050", on_get_port_info},
    {"/7051", on_set_port_info},
    {"/7060", on_get_p2p_info},
    {"/7061", on_set_p2p_info},
    {"/7062", on_test_p2p},
    {"/7070", on_ip_conflict},
    {"/7071", on_ip_conflict_by_dev},
    {"/7080", on_create_https_cert},
    {"/7081", on_get_cert_info},
    {"/7082", on_download_cert_req},
    {"/7083", on_delete_cert_req},
    {"/7084", on_install_cert},
    {"/7085", on_delete_cert},
    {"/7086", on_set_https_enable},
    {"/7087", on_get_https_enable},
    {"/7089", on_get_cert_req_info},
    {"/7090", on_get_snmp_info},
    {"/7091", on_set_snmp_info},
    {"/7092", on_get_access_info},
    {"/7093", on_get_poe_max},
    {"/7094", on_get_ddns_status},
    {"/7095", on_cgi_p2p_unbind_device},
    {"/7096", on_cgi_set_default_route},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks network_asks[] = {
    {"/7001", {NVR_WAIT(1701), NVR_NOTICE(1711), NVR_NOTICE(3485)}},
    {"/7011", {NVR_NOTICE(1702), NVR_NOTICE(3485)}},
    {"/7021", {NVR_NOTICE(1702), NVR_NOTICE(3485)}},
    {"/7031", {NVR_NOTICE(1702), NVR_NOTICE(3485)}},
    {"/7032", {NVR_WAIT(3409)}},
    {"/7034", {NVR_WAIT(1729)}},
    {"/7041", {NVR_NOTICE(1702), NVR_NOTICE(3023), NVR_NOTICE(3485)}},
    {"/7043", {NVR_NOTICE(1712)}},
    {"/7051", {NVR_NOTICE(1702), NVR_NOTICE(1703), NVR_NOTICE(3485), NVR_NOTICE(3617), NVR_NOTICE(3618)}},
    {"/7060", {NVR_WAIT(3702)}},
    {"/7061", {NVR_WAIT(3700), NVR_WAIT(3701)}},
    {"/7062", {NVR_NOTICE(3700)}},
    {"/7070", {NVR_WAIT(3005)}},
    {"/7071", {NVR_WAIT(3006)}},
    {"/7080", {NVR_WAIT(3316)}},
    {"/7083", {NVR_NOTICE(3317)}},
    {"/7084", {NVR_WAIT(3318)}},
    {"/7085", {NVR_NOTICE(3320), NVR_NOTICE(3322)}},
    {"/7086", {NVR_NOTICE(3322)}},
    {"/7091", {NVR_NOTICE(1702)}},
    {"/7094", {NVR_WAIT(3309)}},
    {"/7095", {NVR_WAIT(2302)}},
    {"/7096", {NVR_WAIT(1724)}},
};

NVR_COMMAND_ASKS(network, network_asks)
NVR_COMMAND_CHANNELS_NONE(network)

NVR_MODULE_TABLE(network, network_cmds)

namespace {

struct NetworkAnswer {
    int32_t code;
    size_t min_size; // fewer bytes cannot be read: the answer failed
    NetAnswerFn writer;
    int err_kind;    // error form of the command waiting for this code
};

const NetworkAnswer kAnswers[] = {
    {6701, 0, on_set_systime_cb, -1}, // the response is already written
    {6724, 4, on_cgi_set_default_route_cb, kNetErrJson},
    {6729, 4, on_cgi_set_multicast_cb, kNetErrJson},
    {7302, 0, on_cgi_p2p_unbind_device_cb, kNetErrJson},
    {8005, 4, on_ip_conflict_cb, kNetErrText},
    {8006, 4, on_ip_conflict_cb, kNetErrText},
    {8309, 4, on_get_ddns_status_cb, kNetErrJson},
    {8316, 0, on_resp_create_cert, kNetErrText},
    {8318, 4, on_resp_install_cert, kNetErrText},
    {8409, 4, on_test_email_cb, kNetErrText},
    {8700, 4, on_enable_p2p_cb, kNetErrText},
    {8701, 4, on_disable_p2p_cb, kNetErrText},
    {8702, sizeof(P2pStatusRecord), on_p2p_status_info_cb, kNetErrJson},
};

} // namespace

NVR_ANSWER_ROUTES(network, kAnswers, writer)

void on_network_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload)
        return;
    // One response per request: a repeated or late answer adds nothing.
    if (g_callback_done.load() != 0)
        return;
    for (const NetworkAnswer &a : kAnswers) {
        if (a.code != head->code)
            continue;
        size_t size = head->size > 0 ? static_cast<size_t>(head->size) : 0;
        if (size < a.min_size) {
            if (a.err_kind >= 0)
                cgi_error_to_webserver(a.err_kind);
            cgi_set_callback_done(1);
            return;
        }
        a.writer(static_cast<const uint8_t *>(payload), size);
        return;
    }
}

bool net_ask(int code, const void *payload, int len, int err_kind)
{
    cgi_start_ipc(on_network_ipc_callback, code, len, payload, 0);
    bool answered = g_callback_done.load() != 0;
    if (!answered && err_kind >= 0)
        cgi_error_to_webserver(err_kind);
    cgi_stop_ipc();
    return answered;
}

void net_notify(int code, const void *payload, int len)
{
    cgi_start_ipc(on_network_ipc_callback, code, len, payload, 1);
    cgi_stop_ipc();
}

void net_section_changed(const char *area)
{
    char name[32];
    memset(name, 0, sizeof name);
    strncpy(name, area, sizeof name - 1);
    net_notify(kReqSectionChanged, name, sizeof name);
}

void net_log(int32_t main_type, int32_t sub_type, int32_t parameter)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.mainType = main_type;
    rec.subType = sub_type;
    rec.parameter = parameter;
    cgi_send_log_record(&rec, on_network_ipc_callback);
}

void net_answer_json(json_object *obj)
{
    if (!obj) {
        cgi_error_to_webserver(kNetErrJson);
        return;
    }
    cgi_writeback_webserver(kNetErrJson, json_object_to_json_string(obj));
    json_object_put(obj);
}

bool net_take_int(json_object *req, const char *key, void *field)
{
    json_object *v = json_member(req, key);
    if (!v)
        return false;
    int32_t n = json_object_get_int(v);
    memcpy(field, &n, sizeof n);
    return true;
}

bool net_take_text(json_object *req, const char *key, char *field, size_t size)
{
    json_object *v = json_member(req, key);
    if (!v)
        return false;
    memset(field, 0, size);
    json_copy_string(v, field, size);
    return true;
}

int32_t net_int(json_object *req, const char *key)
{
    int32_t v = 0;
    net_take_int(req, key, &v);
    return v;
}

void net_text(json_object *req, const char *key, char *field, size_t size)
{
    if (!net_take_text(req, key, field, size))
        memset(field, 0, size);
}

bool net_int_in(json_object *req, const char *key, int32_t lo, int32_t hi)
{
    int32_t v = 0;
    return net_take_int(req, key, &v) && v >= lo && v <= hi;
}

json_object *net_json_text(const char *field, size_t size)
{
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}

bool net_parse_decimal(const char *text, int32_t *out)
{
    if (!text || !out)
        return false;
    const char *p = text[0] == '-' ? text + 1 : text;
    if (*p < '0' || *p > '9')
        return false;
    for (const char *q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool net_port_acceptable(int32_t port, int32_t old_port)
{
    if (port == old_port)
        return true;
    int poe = get_param_int(SQLITE_FILE_NAME, "max_poe_num", 0);
    if ((poe == 4 || poe == 8 || poe == 16) && port >= 23001 && port <= 23000 + poe)
        return false;
    return is_port_use(port) == 0;
}

int32_t net_answer_int(const uint8_t *payload)
{
    int32_t v;
    memcpy(&v, payload, sizeof v);
    return v;
}

void net_answer_res(const uint8_t *payload)
{
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "res", json_object_new_int(net_answer_int(payload)));
    net_answer_json(o);
    cgi_set_callback_done(1);
}
