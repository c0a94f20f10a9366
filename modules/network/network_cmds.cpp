// The network module's command table and the table that routes every answer code with the least
// payload its writer reads and the form a shorter answer gets.
#include "modules/network/network.h"
#include "core/records/network.h"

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

namespace {

// Every answer code: its writer, the least payload it reads and the form a shorter answer gets.
const NvrAnswerRow kAnswers[] = {
    {6701, on_set_systime_cb, 4, 0, kNvrFormNone}, // the response is already written
    {6724, on_cgi_set_default_route_cb, 4, 4, kNvrFormJson},
    {6729, on_cgi_set_multicast_cb, 4, 4, kNvrFormJson},
    {7302, on_cgi_p2p_unbind_device_cb, 4, 0, kNvrFormJson},
    {8005, on_ip_conflict_cb, 4, 4, kNvrFormText},
    {8006, on_ip_conflict_cb, 4, 4, kNvrFormText},
    {8309, on_get_ddns_status_cb, 4, 4, kNvrFormJson},
    {8316, on_resp_create_cert, 4, 0, kNvrFormText},
    {8318, on_resp_install_cert, 4, 4, kNvrFormText},
    {8409, on_test_email_cb, 4, 4, kNvrFormText},
    {8700, on_enable_p2p_cb, 4, 4, kNvrFormText},
    {8701, on_disable_p2p_cb, 4, 4, kNvrFormText},
    {8702, on_p2p_status_info_cb, sizeof(P2pStatusRecord), sizeof(P2pStatusRecord), kNvrFormJson},
};

} // namespace

NVR_MODULE(network, on_network_ipc_callback, network_cmds, NVR_ANSWERS(kAnswers), 0, nullptr)
