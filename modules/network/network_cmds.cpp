// The network module's command table and the table that routes every answer code with the least
// payload its writer reads and the form a shorter answer gets.
#include "modules/network/network.h"
#include "core/records/network.h"

constexpr NvrCommand network_cmds[] = {
    nvr_command("/7000", on_get_time_info, Right::Settings),
    nvr_command("/7001", on_set_time_info, Right::Settings).asks(NVR_WAIT(1701), NVR_NOTICE(1711), NVR_NOTICE(3485)),
    nvr_command("/7010", on_get_pppoe_info, Right::Settings),
    nvr_command("/7011", on_set_pppoe_info, Right::Settings).asks(NVR_NOTICE(1702), NVR_NOTICE(3485)),
    nvr_command("/7020", on_get_ddns_info, Right::Settings),
    nvr_command("/7021", on_set_ddns_info, Right::Settings).asks(NVR_NOTICE(1702), NVR_NOTICE(3485)),
    nvr_command("/7030", on_get_email_info, Right::Settings),
    nvr_command("/7031", on_set_email_info, Right::Settings).asks(NVR_NOTICE(1702), NVR_NOTICE(3485)),
    nvr_command("/7032", on_test_email, Right::Settings).asks(NVR_WAIT(3409)),
    nvr_command("/7033", on_cgi_get_multicast, Right::Settings),
    nvr_command("/7034", on_cgi_set_multicast, Right::Settings).asks(NVR_WAIT(1729)),
    nvr_command("/7040", on_get_network_info, Right::Settings),
    nvr_command("/7041", on_set_network_info, Right::Settings)
        .asks(NVR_NOTICE(1702), NVR_NOTICE(3023), NVR_NOTICE(3485)),
    nvr_command("/7042", on_get_network_mode, Right::Settings),
    nvr_command("/7043", on_restart_network, Right::Settings).asks(NVR_NOTICE(1712)),
    nvr_command("/7044", on_get_mac0, Right::Settings),
    nvr_command("/7050", on_get_port_info, Right::Settings),
    nvr_command("/7051", on_set_port_info, Right::Settings)
        .asks(NVR_NOTICE(1702), NVR_NOTICE(1703), NVR_NOTICE(3485), NVR_NOTICE(3617), NVR_NOTICE(3618)),
    nvr_command("/7060", on_get_p2p_info, Right::Settings).asks(NVR_WAIT(3702)),
    nvr_command("/7061", on_set_p2p_info, Right::Settings).asks(NVR_WAIT(3700), NVR_WAIT(3701)),
    nvr_command("/7062", on_test_p2p, Right::Settings).asks(NVR_NOTICE(3700)),
    nvr_command("/7070", on_ip_conflict, Right::Settings).asks(NVR_WAIT(3005)),
    nvr_command("/7071", on_ip_conflict_by_dev, Right::Settings).asks(NVR_WAIT(3006)),
    nvr_command("/7080", on_create_https_cert, Right::Settings).asks(NVR_WAIT(3316)),
    nvr_command("/7081", on_get_cert_info, Right::Settings),
    nvr_command("/7082", on_download_cert_req, Right::Settings),
    nvr_command("/7083", on_delete_cert_req, Right::Settings).asks(NVR_NOTICE(3317)),
    nvr_command("/7084", on_install_cert, Right::Settings).upload(UploadKind::Stored).asks(NVR_WAIT(3318)),
    nvr_command("/7085", on_delete_cert, Right::Settings).asks(NVR_NOTICE(3320), NVR_NOTICE(3322)),
    nvr_command("/7086", on_set_https_enable, Right::Settings).asks(NVR_NOTICE(3322)),
    nvr_command("/7087", on_get_https_enable, Right::Settings),
    nvr_command("/7089", on_get_cert_req_info, Right::Settings),
    nvr_command("/7090", on_get_snmp_info, Right::Settings),
    nvr_command("/7091", on_set_snmp_info, Right::Settings).reads(kSnmpFields).asks(NVR_NOTICE(1702)),
    nvr_command("/7092", on_get_access_info, Right::Settings),
    nvr_command("/7093", on_get_poe_max, Right::Settings),
    nvr_command("/7094", on_get_ddns_status, Right::Settings).asks(NVR_WAIT(3309)),
    nvr_command("/7095", on_cgi_p2p_unbind_device, Right::Settings).asks(NVR_WAIT(2302)),
    nvr_command("/7096", on_cgi_set_default_route, Right::Settings).asks(NVR_WAIT(1724)),
};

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
