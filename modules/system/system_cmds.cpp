// Command table of the system module and its daemon callback: one line per command, sorted by
// path; answers are routed by response code from one table of code, record size and callback.
#include <atomic>
#include <cstddef>

#include "core/ipc.h"
#include "core/web_utils.h"
#include "front/dispatchreq.h"

#include "modules/module.h"
#include "modules/system/admin.h"
#include "modules/system/system.h"

namespace {

WebRes system_cmds[] = {
    {"/1000", on_user_login},
    {"/1001", on_change_language},
    {"/1002", on_get_log_info},
    {"/1003", on_download_logfile},
    {"/1004", on_restart_device},
    {"/1005", on_get_restart_state},
    {"/1006", on_restore_device},
    {"/1007", on_export_config},
    {"/1008", on_import_config},
    {"/1009", on_get_system_info},
    {"/1010", on_upgrade_system},
    {"/1011", on_clean_upgrade_files},
    {"/1012", on_set_system_info},
    {"/1013", on_download_config},
    {"/1014", on_user_logout},
    {"/1015", on_get_log_types},
    {"/1016", on_get_auto_maintenance},
    {"/1017", on_set_auto_maintenance},
    {"/1018", on_user_login_from_mail},
    {"/1019", on_upload_noop},
    {"/1023", on_clear_dbup_flag},
    {"/1024", on_clear_permission_update},
    {"/1030", on_get_upnp_info},
    {"/1031", on_set_upnp_info},
    {"/1032", on_get_auto_reboot},
    {"/1033", on_set_auto_reboot},
    {"/1020", on_get_system_info},
    {"/1021", on_get_log_details},
    {"/1022", on_check_download_log},
    {"/1034", on_cgi_upgrade_system_init},
    {"/6070", on_get_user_list},
    {"/6071", on_add_new_user},
    {"/6072", on_set_user_info},
    {"/6073", on_del_user_info},
    {"/6074", on_get_oem_user_list},
    {"/6075", on_modify_poe_camera_pwd},
    {"/6076", on_cgi_send_3267},
    {"/6077", on_cgi_set_user_info},
    {"/6080", on_get_general_info},
    {"/6081", on_set_general_info},
    {"/6300", on_get_access_filter},
    {"/6301", on_set_access_filter},
    {"/6310", on_export_diagnosis},
    {"/6311", on_download_diagnosis},
    {"/6320", on_get_audio_file_list},
    {"/6321", on_upload_audio_file},
    {"/6322", on_add_audio_file},
    {"/6323", on_del_audio_files},
    {"/6324", on_rename_audio_file},
    {"/6325", on_send_audio_file_id},
    {"/dw.cgi", on_dw_cgi},
    {"/ipc", on_set_camera_ip_range},
    {"/json", on_get_lang_json},
    {"/oem", on_upload_oem},
    {"/vb.htm", on_http_option},
    {"/6082", on_upgrade_camera},
    {"/6083", on_start_upgrade_camera},
    {"/6084", on_stop_upgrade_camera},
    {"/6085", on_get_online_upgrade},
    {"/6086", on_del_online_upgrade},
    {"/6087", on_check_nvr_online_upgrade},
    {"/6088", on_nvr_online_upgrade},
    {"/6089", on_check_ipc_online_upgrade},
};

typedef void (*SystemResultCallback)(int count, const void *payload);

struct SystemAnswer {
    int32_t code;
    size_t record_size;
    SystemResultCallback cb;
};

const SystemAnswer kAnswers[] = {
    {kReqPoeCameraPwd + 5000, sizeof(int32_t), on_modify_poe_camera_pwd_cb},
    {kReqMailLogin + 5000, sizeof(int32_t), on_user_login_from_mail_cb},
    // The diagnosis callback reads a text of the answer's length: its count is the byte size.
    {kReqDiagnosis + 5000, 1, on_export_diagnosis_cb},
    {kReqAudioList + 5000, sizeof(AlarmAudioFile), on_audio_file_list_cb},
    {kReqAudioAdd + 5000, sizeof(int32_t), on_cgi_common_json_cb},
    {kReqAudioDelete + 5000, sizeof(int32_t), on_cgi_common_json_cb},
    {kReqAudioRename + 5000, sizeof(int32_t), on_cgi_common_json_cb},
    {kReqAudioPlay + 5000, sizeof(int32_t), on_cgi_common_json_cb},
    // Device log: the entry text's count is its size in bytes.
    {kReqLogSearch + 5000, sizeof(LogSearchAnswer), on_log_search_info_cb},
    {kReqLogExport + 5000, sizeof(LogExportAnswer), on_log_web_export_info_cb},
    {kReqLogDetail + 5000, 1, on_log_web_get_log_detail_cb},
    // Maintenance and firmware upgrade
    {kReqSystemInfo + 5000, sizeof(DeviceInfoRecord), on_get_system_info_cb},
    {6713, sizeof(int32_t), on_upgrade_status_cb},
    {6715, sizeof(OnlineUpgradeInfo), on_check_nvr_online_upgrade_cb},
    {6716, sizeof(int32_t), on_get_online_upgrade_cb},
    {6717, sizeof(int32_t), on_del_online_upgrade_cb},
    {kReqCameraUpgrade + 5000, 2 * sizeof(int32_t), on_start_upgrade_camera_cb},
    {kReqCameraCheck + 5000, sizeof(OnlineUpgradeInfo), on_check_ipc_online_upgrade_cb},
};

// The request whose answer the handler waits for; 0 when none.
std::atomic<int32_t> g_waiting{0};

} // namespace

NVR_ANSWER_ROUTES(system, kAnswers, cb)

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks system_asks[] = {
    {"/1000", {NVR_NOTICE(3485)}},
    {"/1002", {NVR_WAIT(3495)}},
    {"/1003", {NVR_WAIT(3494)}},
    {"/1004", {NVR_NOTICE(1703), NVR_NOTICE(3485)}},
    {"/1006", {NVR_NOTICE(1703), NVR_NOTICE(3311), NVR_NOTICE(3410), NVR_NOTICE(3485)}},
    {"/1007", {NVR_NOTICE(3485)}},
    {"/1008", {NVR_NOTICE(3485)}},
    {"/1009", {NVR_WAIT(3400)}},
    {"/1010", {NVR_NOTICE(1703), NVR_WAIT(1713), NVR_NOTICE(3485)}},
    {"/1012", {NVR_NOTICE(1702), NVR_NOTICE(1705)}},
    {"/1014", {NVR_NOTICE(3485)}},
    {"/1017", {NVR_NOTICE(2102)}},
    {"/1018", {NVR_WAIT(3504)}},
    {"/1031", {NVR_NOTICE(3720)}},
    {"/1033", {NVR_NOTICE(1718)}},
    {"/1020", {NVR_WAIT(3400)}},
    {"/1021", {NVR_WAIT(3488)}},
    {"/1034", {NVR_NOTICE(1721)}},
    {"/6071", {NVR_NOTICE(3485), NVR_NOTICE(3505)}},
    {"/6072", {NVR_NOTICE(3505)}},
    {"/6073", {NVR_NOTICE(3485), NVR_NOTICE(3505)}},
    {"/6075", {NVR_WAIT(3265)}},
    {"/6076", {NVR_NOTICE(3267)}},
    {"/6077", {NVR_NOTICE(3505)}},
    {"/6081", {NVR_NOTICE(1001), NVR_NOTICE(1002), NVR_NOTICE(1015), NVR_NOTICE(1023), NVR_NOTICE(1702),
               NVR_NOTICE(1703), NVR_NOTICE(1705), NVR_NOTICE(3485)}},
    {"/6301", {NVR_NOTICE(1722)}},
    {"/6310", {NVR_WAIT(3528)}},
    {"/6320", {NVR_WAIT(4012)}},
    {"/6322", {NVR_NOTICE(3485), NVR_WAIT(4013)}},
    {"/6323", {NVR_NOTICE(3485), NVR_WAIT(4014)}},
    {"/6324", {NVR_NOTICE(3485), NVR_WAIT(4015)}},
    {"/6325", {NVR_WAIT(4016)}},
    {"/vb.htm", {NVR_NOTICE(4000)}},
    {"/6083", {NVR_WAIT(3350)}},
    {"/6084", {NVR_NOTICE(3351)}},
    {"/6085", {NVR_WAIT(1716), NVR_NOTICE(1721)}},
    {"/6086", {NVR_WAIT(1717)}},
    {"/6087", {NVR_WAIT(1715)}},
    {"/6088", {NVR_NOTICE(1703), NVR_WAIT(1713), NVR_NOTICE(1721), NVR_NOTICE(3485)}},
    {"/6089", {NVR_WAIT(3365)}},
};

NVR_COMMAND_ASKS(system, system_asks)
NVR_COMMAND_CHANNELS_NONE(system)

NVR_MODULE_TABLE(system, system_cmds)

void on_system_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload || head->size < 0)
        return;
    // Only the answer to the request being waited for, and only once: an answer for another
    // request, a repeated or a late one writes nothing.
    if (g_callback_done.load() != 0 || g_waiting.load() == 0 || head->code != g_waiting.load() + 5000)
        return;
    for (const SystemAnswer &a : kAnswers) {
        if (a.code == head->code) {
            g_waiting = 0;
            a.cb(static_cast<int>(static_cast<size_t>(head->size) / a.record_size), payload);
            return;
        }
    }
}

void system_ask(int32_t code, int len, const void *payload)
{
    g_waiting = code;
    cgi_start_ipc(on_system_ipc_callback, code, len, payload, 0);
    // Closing first means no answer can still arrive and write a second response.
    cgi_stop_ipc();
    g_waiting = 0;
}
