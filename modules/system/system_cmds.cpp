// Command table of the system module, one line per command, and the table that routes its
// answers by response code with their record sizes.
#include "modules/system/admin.h"
#include "modules/system/system.h"

namespace {

constexpr NvrCommand system_cmds[] = {
    nvr_command("/1000", on_user_login, Right::Public).asks(NVR_NOTICE(3485)),
    nvr_command("/1001", on_change_language, Right::Settings),
    nvr_command("/1002", on_get_log_info, Right::Status).asks(NVR_WAIT(3495)),
    nvr_command("/1003", on_download_logfile, Right::Status).asks(NVR_WAIT(3494)),
    nvr_command("/1004", on_restart_device, Right::Shutdown).asks(NVR_NOTICE(1703), NVR_NOTICE(3485)),
    nvr_command("/1005", on_get_restart_state, Right::Public),
    nvr_command("/1006", on_restore_device, Right::Admin)
        .asks(NVR_NOTICE(1703), NVR_NOTICE(3311), NVR_NOTICE(3410), NVR_NOTICE(3485)),
    nvr_command("/1007", on_export_config, Right::Admin).asks(NVR_NOTICE(3485)),
    nvr_command("/1008", on_import_config, Right::Admin).upload(UploadKind::Stored).asks(NVR_NOTICE(3485)),
    nvr_command("/1009", on_get_system_info, Right::Status).asks(NVR_WAIT(3400)),
    nvr_command("/1010", on_upgrade_system, Right::Admin)
        .upload(UploadKind::Unread)
        .asks(NVR_NOTICE(1703), NVR_WAIT(1713), NVR_NOTICE(3485)),
    nvr_command("/1011", on_clean_upgrade_files, Right::Admin),
    nvr_command("/1012", on_set_system_info, Right::Settings).asks(NVR_NOTICE(1702), NVR_NOTICE(1705)),
    nvr_command("/1013", on_download_config, Right::Admin),
    nvr_command("/1014", on_user_logout, Right::Session).asks(NVR_NOTICE(3485)),
    nvr_command("/1015", on_get_log_types, Right::Status),
    nvr_command("/1016", on_get_auto_maintenance, Right::Settings),
    nvr_command("/1017", on_set_auto_maintenance, Right::Settings).asks(NVR_NOTICE(2102)),
    nvr_command("/1018", on_user_login_from_mail, Right::Public).from_other_sites().asks(NVR_WAIT(3504)),
    nvr_command("/1019", on_upload_noop, Right::Admin).upload(UploadKind::Temp),
    nvr_command("/1023", on_clear_dbup_flag, Right::Settings),
    nvr_command("/1024", on_clear_permission_update, Right::Settings),
    nvr_command("/1030", on_get_upnp_info, Right::Settings),
    nvr_command("/1031", on_set_upnp_info, Right::Settings).asks(NVR_NOTICE(3720)),
    nvr_command("/1032", on_get_auto_reboot, Right::Settings),
    nvr_command("/1033", on_set_auto_reboot, Right::Settings).asks(NVR_NOTICE(1718)),
    nvr_command("/1020", on_get_system_info, Right::Status).asks(NVR_WAIT(3400)),
    nvr_command("/1021", on_get_log_details, Right::Status).asks(NVR_WAIT(3488)),
    nvr_command("/1022", on_check_download_log, Right::Status),
    nvr_command("/1034", on_cgi_upgrade_system_init, Right::Admin).asks(NVR_NOTICE(1721)),
    nvr_command("/6070", on_get_user_list, Right::Admin),
    nvr_command("/6071", on_add_new_user, Right::Admin).asks(NVR_NOTICE(3485), NVR_NOTICE(3505)),
    nvr_command("/6072", on_set_user_info, Right::Admin).asks(NVR_NOTICE(3505)),
    nvr_command("/6073", on_del_user_info, Right::Admin).asks(NVR_NOTICE(3485), NVR_NOTICE(3505)),
    nvr_command("/6074", on_get_oem_user_list, Right::Admin),
    nvr_command("/6075", on_modify_poe_camera_pwd, Right::Admin).asks(NVR_WAIT(3265)),
    nvr_command("/6076", on_cgi_send_3267, Right::Admin).asks(NVR_NOTICE(3267)),
    nvr_command("/6077", on_cgi_set_user_info, Right::Admin).asks(NVR_NOTICE(3505)),
    nvr_command("/6080", on_get_general_info, Right::Settings),
    nvr_command("/6081", on_set_general_info, Right::Settings)
        .asks(NVR_NOTICE(1001), NVR_NOTICE(1002), NVR_NOTICE(1015), NVR_NOTICE(1023), NVR_NOTICE(1702),
              NVR_NOTICE(1703), NVR_NOTICE(1705), NVR_NOTICE(3485)),
    nvr_command("/6300", on_get_access_filter, Right::Settings),
    nvr_command("/6301", on_set_access_filter, Right::Settings).asks(NVR_NOTICE(1722)),
    nvr_command("/6310", on_export_diagnosis, Right::Admin).asks(NVR_WAIT(3528)),
    nvr_command("/6311", on_download_diagnosis, Right::Admin),
    nvr_command("/6320", on_get_audio_file_list, Right::Settings).asks(NVR_WAIT(4012)),
    nvr_command("/6321", on_upload_audio_file, Right::Settings).upload(UploadKind::Stored),
    nvr_command("/6322", on_add_audio_file, Right::Settings).asks(NVR_NOTICE(3485), NVR_WAIT(4013)),
    nvr_command("/6323", on_del_audio_files, Right::Settings).asks(NVR_NOTICE(3485), NVR_WAIT(4014)),
    nvr_command("/6324", on_rename_audio_file, Right::Settings).asks(NVR_NOTICE(3485), NVR_WAIT(4015)),
    nvr_command("/6325", on_send_audio_file_id, Right::Settings).asks(NVR_WAIT(4016)),
    nvr_command("/dw.cgi", on_dw_cgi, Right::Public),
    nvr_command("/ipc", on_set_camera_ip_range, Right::Admin),
    nvr_command("/json", on_get_lang_json, Right::Public),
    nvr_command("/oem", on_upload_oem, Right::Admin).upload(UploadKind::Temp),
    nvr_command("/vb.htm", on_http_option, Right::Admin).asks(NVR_NOTICE(4000)),
    nvr_command("/6082", on_upgrade_camera, Right::Camera).upload(UploadKind::Raw),
    nvr_command("/6083", on_start_upgrade_camera, Right::Camera).asks(NVR_WAIT(3350)),
    nvr_command("/6084", on_stop_upgrade_camera, Right::Camera).asks(NVR_NOTICE(3351)),
    nvr_command("/6085", on_get_online_upgrade, Right::Admin).asks(NVR_WAIT(1716), NVR_NOTICE(1721)),
    nvr_command("/6086", on_del_online_upgrade, Right::Admin).asks(NVR_WAIT(1717)),
    nvr_command("/6087", on_check_nvr_online_upgrade, Right::Admin).asks(NVR_WAIT(1715)),
    nvr_command("/6088", on_nvr_online_upgrade, Right::Admin)
        .asks(NVR_NOTICE(1703), NVR_WAIT(1713), NVR_NOTICE(1721), NVR_NOTICE(3485)),
    nvr_command("/6089", on_check_ipc_online_upgrade, Right::Camera).asks(NVR_WAIT(3365)),
};

// Every answer code with its writer and record size. Only the answer to the request being waited
// for is taken, and only once.
const NvrAnswerRow kAnswers[] = {
    {kReqPoeCameraPwd + 5000, on_modify_poe_camera_pwd_cb, sizeof(int32_t), sizeof(int32_t), kNvrFormJson},
    {kReqMailLogin + 5000, on_user_login_from_mail_cb, sizeof(int32_t), 0},
    // The diagnosis callback reads a text of the answer's length: its count is the byte size.
    {kReqDiagnosis + 5000, on_export_diagnosis_cb, 1, 0},
    {kReqAudioList + 5000, on_audio_file_list_cb, sizeof(AlarmAudioFile), 0},
    {kReqAudioAdd + 5000, on_cgi_common_json_cb, sizeof(int32_t), 0},
    {kReqAudioDelete + 5000, on_cgi_common_json_cb, sizeof(int32_t), 0},
    {kReqAudioRename + 5000, on_cgi_common_json_cb, sizeof(int32_t), 0},
    {kReqAudioPlay + 5000, on_cgi_common_json_cb, sizeof(int32_t), 0},
    // Device log: the entry text's count is its size in bytes.
    {kReqLogSearch + 5000, on_log_search_info_cb, sizeof(LogSearchAnswer), 0},
    {kReqLogExport + 5000, on_log_web_export_info_cb, sizeof(LogExportAnswer), 0},
    {kReqLogDetail + 5000, on_log_web_get_log_detail_cb, 1, 0},
    // Maintenance and firmware upgrade
    {kReqSystemInfo + 5000, on_get_system_info_cb, sizeof(DeviceInfoRecord), 0},
    {6713, on_upgrade_status_cb, sizeof(int32_t), 0},
    {6715, on_check_nvr_online_upgrade_cb, sizeof(OnlineUpgradeInfo), 0},
    {6716, on_get_online_upgrade_cb, sizeof(int32_t), 0},
    {6717, on_del_online_upgrade_cb, sizeof(int32_t), 0},
    {kReqCameraUpgrade + 5000, on_start_upgrade_camera_cb, 2 * sizeof(int32_t), 0},
    {kReqCameraCheck + 5000, on_check_ipc_online_upgrade_cb, sizeof(OnlineUpgradeInfo), sizeof(OnlineUpgradeInfo),
     kNvrFormJson},
};

} // namespace

NVR_MODULE(system, on_system_ipc_callback, system_cmds, NVR_ANSWERS(kAnswers), kNvrRouteAwaitedOnly,
           system_access_start)
