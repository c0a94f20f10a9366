// Inside the network module: request codes, the handlers of the command table and its answer
// writers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records/network.h"
#include "modules/module.h"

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

// A JSON string from a fixed text field that may lack its terminator.
#define NET_JSON_TEXT(field) nvr_json_text(field, sizeof(field))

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

// Answer writers: the payload holds at least the row's least size (network_cmds.cpp).
void on_cgi_set_default_route_cb(const NvrAnswer &a);
void on_cgi_set_multicast_cb(const NvrAnswer &a);
void on_ip_conflict_cb(const NvrAnswer &a);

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
void on_set_systime_cb(const NvrAnswer &a);
void on_get_ddns_status_cb(const NvrAnswer &a);
void on_test_email_cb(const NvrAnswer &a);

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
void on_p2p_status_info_cb(const NvrAnswer &a);
void on_enable_p2p_cb(const NvrAnswer &a);
void on_disable_p2p_cb(const NvrAnswer &a);
void on_cgi_p2p_unbind_device_cb(const NvrAnswer &a);
void on_resp_create_cert(const NvrAnswer &a);
void on_resp_install_cert(const NvrAnswer &a);

// The SNMP settings ("/7091" sets them, "/7090" answers them): the request field table.
inline constexpr size_t kSnmpText = 64;
#define SNMP_INT(f) nvr_int_field(#f, offsetof(SnmpRecord, f))
#define SNMP_TEXT(f) nvr_text_field(#f, offsetof(SnmpRecord, f), kSnmpText)
#define SNMP_SECRET(f, id) nvr_secret_field(#f, offsetof(SnmpRecord, f), kSnmpText, SecretId::id)

// Every field in record order; texts are 64 bytes. The request is the whole record: a key it
// does not carry stores 0 or "".
inline constexpr NvrField kSnmpFields[] = {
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
#undef SNMP_INT
#undef SNMP_TEXT
#undef SNMP_SECRET
