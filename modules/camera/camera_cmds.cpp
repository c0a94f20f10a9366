// The camera module's command table and the table that routes every answer code: its writer,
// record size, the least payload the writer may read and the completion value; commands added
// later add rows, not code paths.
#include "modules/camera/camera.h"
#include "modules/camera/camera_fields.h"
#include "modules/camera/camera_records.h"
#include "modules/camera/camera_retail.h"
#include "modules/camera/image_sched_records.h"
#include "modules/camera/channels.h"

constexpr NvrCommand camera_cmds[] = {
    nvr_command("/2000", on_cgi_get_ipc_channel, Right::Camera),
    nvr_command("/2001", on_cgi_get_ipc_list, Right::Camera).asks(NVR_WAIT(3201)),
    nvr_command("/2003", on_cgi_edit_ipc, Right::Camera).asks(NVR_NOTICE(1203), NVR_NOTICE(3485)),
    nvr_command("/2004", on_cgi_add_ipc, Right::Camera).asks(NVR_NOTICE(1201), NVR_NOTICE(1206), NVR_NOTICE(3485)),
    nvr_command("/2005", on_cgi_delete_ipc, Right::Camera).asks(NVR_NOTICE(1202), NVR_NOTICE(1206), NVR_NOTICE(3485)),
    nvr_command("/2006", on_cgi_search_ipc, Right::Camera).asks(NVR_WAIT(3200)),
    nvr_command("/2007", on_cgi_get_ipc_list, Right::Camera).asks(NVR_WAIT(3201)),
    nvr_command("/2008", on_cgi_get_ipc_protocols, Right::Camera),
    nvr_command("/2009", on_cgi_get_ipc_stream_params, Right::Camera).asks(NVR_WAIT(3204)),
    nvr_command("/2010", on_cgi_set_ipc_stream_params, Right::Camera).asks(NVR_WAIT(3203)),
    nvr_command("/2011", on_cgi_set_ipc_network, Right::Camera).asks(NVR_WAIT(3205)),
    nvr_command("/2012", on_cgi_get_channel_names, Right::Camera),
    nvr_command("/2013", on_cgi_get_record_calendar, Right::Camera).asks(NVR_WAIT(3493)),
    nvr_command("/2014", on_cgi_test_ipc_connection, Right::Camera).asks(NVR_WAIT(3202)),
    nvr_command("/2015", on_cgi_probe_ipc, Right::Camera).asks(NVR_WAIT(3227)),
    nvr_command("/2016", on_cgi_get_poe_password, Right::Camera),
    nvr_command("/2017", on_cgi_set_ipc_login, Right::Camera).asks(NVR_NOTICE(1203), NVR_NOTICE(3485)),
    nvr_command("/2018", on_cgi_get_max_poe_num, Right::Camera),
    nvr_command("/2019", on_cgi_get_ipc_image_enhancement, Right::Camera).asks(NVR_WAIT(3221)),
    nvr_command("/2020", on_cgi_set_ipc_image_enhancement, Right::Camera).reads(kEnhanceFields).asks(NVR_NOTICE(3280)),
    nvr_command("/2021", on_cgi_get_ipc_image_display, Right::Camera).asks(NVR_WAIT(3223)),
    nvr_command("/2022", on_cgi_set_ipc_image_display, Right::Camera).reads(kDisplayFields).asks(NVR_WAIT(3224)),
    nvr_command("/2023", on_cgi_get_ipc_common_param, Right::Camera).asks(NVR_WAIT(3225)),
    nvr_command("/2024", on_cgi_set_ipc_common_param, Right::Camera).asks(NVR_WAIT(3226)),
    nvr_command("/2025", on_web_get_ipc_model_type, Right::Camera).asks(NVR_WAIT(2503)),
    nvr_command("/2026", on_web_sendto_qt_cmd, Right::Camera).asks(NVR_WAIT(4002), NVR_WAIT_ANSWERED_BY(4002, 9003)),
    nvr_command("/2027", on_web_get_chip_code, Right::Camera).asks(NVR_WAIT(4004)),
    nvr_command("/2028", on_web_get_motion_status, Right::Camera).asks(NVR_WAIT(3307)),
    nvr_command("/2029", on_web_get_channels_model, Right::Camera).asks(NVR_WAIT(2505)),
    nvr_command("/2030", on_cgi_set_ipc_stream_params_batch, Right::Camera).asks(NVR_WAIT(3203)),
    nvr_command("/2031", on_cgi_set_ipc_transport, Right::Camera).asks(NVR_NOTICE(1203), NVR_NOTICE(3485)),
    nvr_command("/2032", on_cgi_set_ipc_network_batch, Right::Camera).asks(NVR_NOTICE(3229)),
    nvr_command("/2033", on_cgi_get_ipc_network_batch_result, Right::Camera).asks(NVR_WAIT(3230)),
    nvr_command("/2034", on_cgi_get_ipv6_support, Right::Camera),
    nvr_command("/2051", on_cgi_get_ipc_motion, Right::Camera).asks(NVR_WAIT(3358)),
    nvr_command("/2052", on_cgi_set_ipc_motion, Right::Camera).asks(NVR_WAIT(3366)),
    nvr_command("/2053", on_cgi_query_ipc_text, Right::Camera).asks(NVR_WAIT(3360)),
    nvr_command("/2054", on_cgi_get_auto_tracking_status, Right::Camera).asks(NVR_WAIT(3294)),
    nvr_command("/2055", on_cgi_set_auto_tracking_status, Right::Camera).asks(NVR_WAIT(3375)),
    nvr_command("/2056", on_cgi_get_ptz_support, Right::Camera).asks(NVR_WAIT(1262)),
    nvr_command("/2057", on_cgi_get_ipc_type, Right::Camera).asks(NVR_WAIT(2507)),
    nvr_command("/2058", on_cgi_get_watermark, Right::Camera).asks(NVR_WAIT(1213)),
    nvr_command("/2059", on_cgi_set_watermark, Right::Camera).asks(NVR_WAIT(1216)),
    nvr_command("/2060", on_cgi_get_ipc_event_stream, Right::Camera).asks(NVR_WAIT(1217)),
    nvr_command("/2061", on_cgi_set_ipc_event_stream, Right::Camera).asks(NVR_WAIT(1218)),
    nvr_command("/2062", on_cgi_get_ipc_lpr_night_mode, Right::Camera).asks(NVR_WAIT(1219)),
    nvr_command("/2063", on_cgi_get_ipc_audio_info, Right::Camera).asks(NVR_WAIT(3371)),
    nvr_command("/2064", on_cgi_set_ipc_audio_info, Right::Camera).asks(NVR_WAIT(3372)),
    nvr_command("/2065", on_cgi_get_ipc_system_info, Right::Camera).asks(NVR_WAIT(3376)),
    nvr_command("/2068", on_cgi_get_ipc_custom_param, Right::Camera).asks(NVR_WAIT(3377)),
    // people counting, point of sale, face capture
    nvr_command("/2066", on_cgi_get_peoplecnt_settings, Right::SmartAnalysis),
    nvr_command("/2067", on_cgi_set_peoplecnt_settings, Right::SmartAnalysis).asks(NVR_WAIT(2290)),
    nvr_command("/2069", on_cgi_get_peoplecnt_action, Right::SmartAnalysis),
    nvr_command("/2070", on_cgi_set_peoplecnt_action, Right::SmartAnalysis).asks(NVR_WAIT(2293)),
    nvr_command("/2071", on_cgi_set_peoplecnt_db_reset, Right::SmartAnalysis).asks(NVR_WAIT(2291)),
    nvr_command("/2072", on_cgi_set_peoplecnt_liveview_reset, Right::SmartAnalysis).asks(NVR_WAIT(2292)),
    nvr_command("/2075", on_cgi_get_report_auto_backup, Right::SmartAnalysis),
    nvr_command("/2076", on_cgi_set_report_auto_backup, Right::SmartAnalysis).asks(NVR_WAIT(1423)),
    nvr_command("/2073", on_cgi_get_pos_info, Right::SmartAnalysis),
    nvr_command("/2074", on_cgi_set_pos_info, Right::SmartAnalysis).reads(kPosFields).asks(NVR_WAIT(1421)),
    nvr_command("/2077", on_cgi_set_face_config, Right::SmartAnalysis)
        .reads(kFaceFields)
        .asks(NVR_WAIT(3381), NVR_NOTICE(3383)),
    // image templates, schedule tables, areas, exposure, effective schedules
    nvr_command("/2035", on_cgi_get_smart_effective_schedules, Right::Camera),
    nvr_command("/2036", on_cgi_set_smart_effective_schedules, Right::Camera),
    nvr_command("/2037", on_cgi_get_ipc_image_schedule, Right::Camera).asks(NVR_WAIT(3278)),
    nvr_command("/2038", on_cgi_set_ipc_image_template, Right::Camera).asks(NVR_NOTICE(3279)),
    nvr_command("/2047", on_cgi_set_ipc_image_schedule_batch, Right::Camera).asks(NVR_NOTICE(3279)),
    nvr_command("/2039", on_cgi_get_ipc_areas, Right::Camera).asks(NVR_WAIT(3271)),
    nvr_command("/2040", on_cgi_set_ipc_areas, Right::Camera).asks(NVR_NOTICE(3288)),
    nvr_command("/2050", on_cgi_delete_ipc_area, Right::Camera).asks(NVR_NOTICE(3284)),
    nvr_command("/2041", on_cgi_get_ipc_schedule1, Right::Camera).asks(NVR_WAIT(3273)),
    nvr_command("/2042", on_cgi_set_ipc_schedule1, Right::Camera).asks(NVR_NOTICE(3281)),
    nvr_command("/2043", on_cgi_get_ipc_exposure_schedule, Right::Camera).asks(NVR_WAIT(3275)),
    nvr_command("/2044", on_cgi_set_ipc_exposure_schedule, Right::Camera).asks(NVR_NOTICE(3282)),
    nvr_command("/2045", on_cgi_get_ipc_schedule2, Right::Camera).asks(NVR_WAIT(3277)),
    nvr_command("/2046", on_cgi_set_ipc_schedule2, Right::Camera).asks(NVR_NOTICE(3283)),
    nvr_command("/2048", on_cgi_set_ipc_exposure_table, Right::Camera),
    nvr_command("/2049", on_cgi_get_ipc_exposure_table, Right::Camera),
    nvr_command("/2078", on_cgi_ipc_upgrade, Right::Camera).asks(NVR_WAIT(3385)),
    nvr_command("/2079", on_cgi_get_ipc_upgrade_state, Right::Camera).upload(UploadKind::Raw).asks(NVR_WAIT(3386)),
    nvr_command("/2080", on_cgi_ipc_url_upgrade, Right::Camera).asks(NVR_WAIT(3379)),
    nvr_command("/2081", on_cgi_stop_ipc_upgrade, Right::Camera).asks(NVR_NOTICE(3390)),
    nvr_command("/2082", on_cgi_ipc_upgrade_alive, Right::Camera),
};

namespace {

// Answers that differ only in their code share a writer; each keeps its own name in the table.
constexpr NvrAnswerWriter on_cgi_set_watermark_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_set_ipc_event_stream_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_get_ptz_support_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_set_ipc_motion_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_set_auto_tracking_status_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_set_ipc_ipcimage_enhancement_cb = on_cgi_ok_or_error_cb;
constexpr NvrAnswerWriter on_set_ipc_ipcimage_display_cb = on_cgi_ok_or_error_cb;
constexpr NvrAnswerWriter on_set_ipc_common_param_cb = on_cgi_ok_or_error_cb;
constexpr NvrAnswerWriter on_cgi_set_ipc_audio_info_cb = on_cgi_ok_or_error_cb;
constexpr NvrAnswerWriter on_cgi_set_pos_info_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_set_peoplecnt_settings_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_set_peoplecnt_db_reset_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_set_peoplecnt_liveview_reset_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_set_peoplecnt_action_cb = on_cgi_res_cb;
constexpr NvrAnswerWriter on_cgi_probe_ipc_cb = on_cgi_test_ipc_connection_cb;

// Every answer code: its writer, record size and least payload; a shorter answer gets the form the
// asking command named. The router marks the request answered once the writer ran.
const NvrAnswerRow kAnswers[] = {
    {6213, on_cgi_get_watermark_cb, sizeof(WatermarkAnswer), sizeof(WatermarkAnswer), kNvrFormAsked, NvrDone::One},
    {6216, on_cgi_set_watermark_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {6217, on_cgi_get_ipc_event_stream_cb, sizeof(EventStreamRecord), sizeof(EventStreamRecord), kNvrFormAsked,
     NvrDone::One},
    {6218, on_cgi_set_ipc_event_stream_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {6219, on_cgi_get_ipc_lpr_night_mode_cb, sizeof(LprNightMode), sizeof(LprNightMode), kNvrFormAsked, NvrDone::One},
    {6262, on_cgi_get_ptz_support_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {7503, on_web_get_ipc_model_type_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {7505, on_web_get_channels_model_cb, kCamChannels * sizeof(CameraTypeRecord),
     kCamChannels * sizeof(CameraTypeRecord), kNvrFormAsked, NvrDone::One},
    {7507, on_cgi_get_ipc_type_cb, sizeof(CameraTypeRecord), sizeof(CameraTypeRecord), kNvrFormAsked, NvrDone::One},
    {8200, on_cgi_search_ipc_cb, sizeof(CameraSearchEntry), 0, kNvrFormAsked, NvrDone::One},
    {8201, on_cgi_get_ipc_list_cb, sizeof(CameraStatusEntry), 0, kNvrFormAsked, NvrDone::One},
    {8202, on_cgi_test_ipc_connection_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8203, on_cgi_set_ipc_stream_params_cb, 8, 8, kNvrFormAsked, NvrDone::One},
    {8204, on_cgi_get_ipc_stream_params_cb, sizeof(StreamCapsRecord), sizeof(StreamCapsRecord), kNvrFormAsked,
     NvrDone::One},
    {8205, on_cgi_set_ipc_network_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8221, on_get_ipc_ipcimage_enhancement_cb, 4, sizeof(ImageEnhanceAnswer), kNvrFormAsked, NvrDone::One},
    {8222, on_set_ipc_ipcimage_enhancement_cb, 4, 4, kNvrFormAsked, NvrDone::TwoOnZero},
    {8223, on_get_ipc_ipcimage_display_cb, 4, sizeof(ImageDisplayMsg), kNvrFormAsked, NvrDone::One},
    {8224, on_set_ipc_ipcimage_display_cb, 4, 4, kNvrFormAsked, NvrDone::TwoOnZero},
    {8225, on_get_ipc_common_param_cb, 4, sizeof(CommonParamAnswer), kNvrFormAsked, NvrDone::One},
    {8226, on_set_ipc_common_param_cb, 4, 4, kNvrFormAsked, NvrDone::TwoOnZero},
    {8227, on_cgi_probe_ipc_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8230, on_cgi_get_ipc_network_batch_result_cb, sizeof(CameraAddressResults), sizeof(CameraAddressResults),
     kNvrFormAsked, NvrDone::One},
    {8294, on_cgi_get_auto_tracking_status_cb, sizeof(AutoTrackRecord), sizeof(AutoTrackRecord), kNvrFormAsked,
     NvrDone::One},
    {8307, on_web_get_motion_status_cb, 4, sizeof(uint64_t), kNvrFormAsked, NvrDone::One},
    {8358, on_cgi_get_ipc_motion_cb, sizeof(CameraMotionRecord), sizeof(CameraMotionRecord), kNvrFormAsked,
     NvrDone::One},
    {8360, on_cgi_query_ipc_text_cb, 1, 1, kNvrFormAsked, NvrDone::One},
    {8366, on_cgi_set_ipc_motion_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8371, on_cgi_get_ipc_audio_info_cb, sizeof(AudioInfoRecord), sizeof(AudioInfoRecord), kNvrFormAsked, NvrDone::One},
    {8372, on_cgi_set_ipc_audio_info_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8375, on_cgi_set_auto_tracking_status_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8376, on_cgi_get_ipc_system_info_cb, sizeof(SystemInfoRecord), sizeof(SystemInfoRecord), kNvrFormAsked,
     NvrDone::One},
    {8377, on_cgi_get_ipc_custom_param_cb, sizeof(CustomParamAnswer), sizeof(CustomParamAnswer), kNvrFormAsked,
     NvrDone::One},
    {8379, on_cgi_ipc_url_upgrade_cb, sizeof(CameraUpgradeState), sizeof(CameraUpgradeState), kNvrFormAsked,
     NvrDone::One},
    {8385, on_cgi_ipc_upgrade_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8386, on_cgi_get_ipc_upgrade_state_cb, sizeof(CameraUpgradeState), 1, kNvrFormAsked, NvrDone::One},
    {8493, on_cgi_get_record_calendar_cb, sizeof(RecordCalendarAnswer), sizeof(RecordCalendarAnswer), kNvrFormAsked,
     NvrDone::One},
    {9002, on_get_qt_cmd_result_cb, 4, kDaemonTextResultOffset, kNvrFormAsked, NvrDone::One},
    {9003, on_get_qt_cmd_result_cb, 4, kDaemonTextResultOffset, kNvrFormAsked, NvrDone::One},
    {9004, on_get_get_chip_code_cb, 4, 1, kNvrFormAsked, NvrDone::One},
    // people counting, point of sale, face capture
    {6421, on_cgi_set_pos_info_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {6423, on_cgi_set_report_auto_backup_cb, 1, 1, kNvrFormAsked, NvrDone::One},
    {7290, on_cgi_set_peoplecnt_settings_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {7291, on_cgi_set_peoplecnt_db_reset_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {7292, on_cgi_set_peoplecnt_liveview_reset_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {7293, on_cgi_set_peoplecnt_action_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    {8381, on_cgi_face_status_cb, 4, 4, kNvrFormAsked, NvrDone::One},
    // image templates, schedule tables, areas
    {8271, on_cgi_get_ipc_areas_cb, sizeof(CamAreaAnswer), sizeof(CamAreaAnswer), kNvrFormAsked, NvrDone::One},
    {8273, on_cgi_get_ipc_schedule1_cb, kCamSchedFirst.length, kCamSchedFirst.length, kNvrFormAsked, NvrDone::One},
    {8275, on_cgi_get_ipc_exposure_schedule_cb, kCamSchedExposure.length, kCamSchedExposure.length, kNvrFormAsked,
     NvrDone::One},
    {8277, on_cgi_get_ipc_schedule2_cb, kCamSchedSecond.length, kCamSchedSecond.length, kNvrFormAsked, NvrDone::One},
    {8278, on_cgi_get_ipc_image_schedule_cb, sizeof(ImageTemplateRecord), sizeof(ImageTemplateRecord), kNvrFormAsked,
     NvrDone::One},
};

} // namespace

NVR_MODULE(camera, on_camera_ipc_callback, camera_cmds, NVR_ANSWERS(kAnswers), 0, nullptr)
