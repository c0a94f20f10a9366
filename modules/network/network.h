// Inside the network module: request codes, the steps every handler shares (ask the daemon,
// notify it, announce a changed section, log, answer JSON, read request members) and the
// handlers of the command table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ipc.h"

struct json_object;

constexpr int kReqSetTime = 1701;
constexpr int kReqSectionChanged = 1702;
constexpr int kReqRestart = 1703;
constexpr int kReqTimeApplied = 1711;
constexpr int kReqRestartNetwork = 1712;
constexpr int kReqDefaultRoute = 1724;
constexpr int kReqMulticast = 1729;
constexpr int kReqIpConflict = 3005;
constexpr int kReqIpConflictDev = 3006;
constexpr int kReqSlaveClear = 3023;
constexpr int kReqDdnsStatus = 3309;
constexpr int kReqTestMail = 3409;
constexpr int kReqPushMsg = 3617;
constexpr int kReqChannelAccess = 3618;
constexpr int kReqP2pUnbind = 2302;
constexpr int kReqCertCreate = 3316;
constexpr int kReqCertRequestDelete = 3317;
constexpr int kReqCertInstall = 3318;
constexpr int kReqCertDelete = 3320;
constexpr int kReqHttpsSwitch = 3322;
constexpr int kReqP2pOn = 3700;
constexpr int kReqP2pOff = 3701;
constexpr int kReqP2pStatus = 3702;

// Error forms of cgi_error_to_webserver.
constexpr int kNetErrText = 0;
constexpr int kNetErrJson = 1;

void on_network_ipc_callback(void *arg, const ZuMsgHeader *head, const void *payload);

// Sends a request and waits for its answer. When none came and err_kind >= 0, writes that error
// form. Closes the link. True when a result callback answered.
bool net_ask(int code, const void *payload, int len, int err_kind);
// Sends without waiting and closes the link.
void net_notify(int code, const void *payload, int len);
// Request 1702 with the area name in 32 NUL-padded bytes.
void net_section_changed(const char *area);
// One operation log entry (request 3485, no wait).
void net_log(int32_t main_type, int32_t sub_type, int32_t parameter);
// Writes the object as the JSON answer and releases it; the JSON error when it is null.
void net_answer_json(json_object *obj);

// Request members. take_*: only when present (true), the field keeps its value otherwise.
// `field` is an int32 (packed records: any alignment).
bool net_take_int(json_object *req, const char *key, void *field);
bool net_take_text(json_object *req, const char *key, char *field, size_t size);
// Absent keys read as 0 / "".
int32_t net_int(json_object *req, const char *key);
void net_text(json_object *req, const char *key, char *field, size_t size);
// Present and within lo..hi.
bool net_int_in(json_object *req, const char *key, int32_t lo, int32_t hi);
// A JSON string from a fixed text field that may lack its terminator.
json_object *net_json_text(const char *field, size_t size);
#define NET_JSON_TEXT(field) net_json_text(field, sizeof(field))

// A whole decimal number that fits an int32.
bool net_parse_decimal(const char *text, int32_t *out);

// Whether a new service port may be taken: unchanged, or neither reserved for PoE cameras nor in
// use on the device.
bool net_port_acceptable(int32_t port, int32_t old_port);

// Interfaces and ports.
void on_get_network_info(char *req);
void on_set_network_info(char *req);
void on_get_network_mode(char *req);
void on_restart_network(char *req);
void on_get_mac0(char *req);
void on_get_port_info(char *req);
void on_set_port_info(char *req);
void on_get_access_info(char *req);
void on_get_poe_max(char *req);

// SNMP, multicast, IP conflict, default route.
void on_get_snmp_info(char *req);
void on_set_snmp_info(char *req);
void on_cgi_get_multicast(char *req);
void on_cgi_set_multicast(char *req);
void on_cgi_set_default_route(char *req);
void on_ip_conflict(char *req);
void on_ip_conflict_by_dev(char *req);

// Result callbacks: the answer's payload, at least the router's least size.
typedef void (*NetAnswerFn)(const uint8_t *payload, size_t size);
void on_cgi_set_default_route_cb(const uint8_t *payload, size_t size);
void on_cgi_set_multicast_cb(const uint8_t *payload, size_t size);
void on_ip_conflict_cb(const uint8_t *payload, size_t size);

// The first int32 of an answer.
int32_t net_answer_int(const uint8_t *payload);
// {"res": first int32} as the answer; marks the request answered.
void net_answer_res(const uint8_t *payload);

// Time, PPPoE, DDNS and e-mail.
void on_get_time_info(char *req);
void on_set_time_info(char *req);
void on_get_pppoe_info(char *req);
void on_set_pppoe_info(char *req);
void on_get_ddns_info(char *req);
void on_set_ddns_info(char *req);
void on_get_email_info(char *req);
void on_set_email_info(char *req);
void on_test_email(char *req);
void on_get_ddns_status(char *req);
void on_set_systime_cb(const uint8_t *payload, size_t size);
void on_get_ddns_status_cb(const uint8_t *payload, size_t size);
void on_test_email_cb(const uint8_t *payload, size_t size);

// P2P access and HTTPS certificates.
void on_get_p2p_info(char *req);
void on_set_p2p_info(char *req);
void on_cgi_p2p_unbind_device(char *req);
void on_test_p2p(char *req);
void on_create_https_cert(char *req);
void on_get_cert_info(char *req);
void on_download_cert_req(char *req);
void on_delete_cert_req(char *req);
void on_install_cert(char *req);
void on_delete_cert(char *req);
void on_set_https_enable(char *req);
void on_get_https_enable(char *req);
void on_get_cert_req_info(char *req);
void on_p2p_status_info_cb(const uint8_t *payload, size_t size);
void on_enable_p2p_cb(const uint8_t *payload, size_t size);
void on_disable_p2p_cb(const uint8_t *payload, size_t size);
void on_cgi_p2p_unbind_device_cb(const uint8_t *payload, size_t size);
void on_resp_create_cert(const uint8_t *payload, size_t size);
void on_resp_install_cert(const uint8_t *payload, size_t size);
