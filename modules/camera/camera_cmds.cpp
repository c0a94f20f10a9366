// The camera module's command table, its daemon callback and the steps its handlers share.
// Every answer code is one row naming its writer, record size, the least payload the writer may
// read and the completion value; commands added later add rows, not code paths.
#include <json-c/json.h>

#include <atomic>
#include <cstring>

#include "front/dispatchreq.h"
#include "modules/camera/camera.h"
#include "modules/camera/camera_records.h"
#include "modules/camera/camera_retail.h"
#include "modules/camera/image_sched_records.h"
#include "modules/camera/channels.h"
#include "modules/module.h"

static WebRes camera_cmds[] = {
    {"/2000", on_cgi_get_ipc_channel},
    {"/2001", on_cgi_get_ipc_list},
    {"/2003", on_cgi_edit_ipc},
    {"/2004", on_cgi_add_ipc},
    {"/2005", on_cgi_delete_ipc},
    {"/2006", on_cgi_search_ipc},
    {"/2007", on_cgi_get_ipc_list},
    {"/2008", on_cgi_get_ipc_protocols},
    {"/2009", on_cgi_get_ipc_stream_params},
    {"/2010", on_cgi_set_ipc_stream_params},
    {"/2011", on_cgi_set_ipc_network},
    {"/2012", on_cgi_get_channel_names},
    {"/2013", on_cgi_get_record_calendar},
    {"/2014", on_cgi_test_ipc_connection},
    {"/2015", on_cgi_probe_ipc},
    {"/2016", on_cgi_get_poe_password},
    {"/2017", on_cgi_set_ipc_login},
    {"/2018", on_cgi_get_max_poe_num},
    {"/2019", on_cgi_get_ipc_image_enhancement},
    {"/2020", on_cgi_set_ipc_image_enhancement},
    {"/2021", on_cgi_get_ipc_image_display},
    {"/2022", on_cgi_set_ipc_image_display},
    {"/2023", on_cgi_get_ipc_common_param},
    {"/2024", on_cgi_set_ipc_common_param},
    {"/2025", on_web_get_ipc_model_type},
    {"/2026", on_web_sendto_qt_cmd},
    {"/2027", on_web_get_chip_code},
    {"/2028", on_web_get_motion_status},
    {"/2029", on_web_get_channels_model},
    {"/2030", on_cgi_set_ipc_stream_params_batch},
    {"/2031", on_cgi_set_ipc_transport},
    {"/2032", on_cgi_set_ipc_network_batch},
    {"/2033", on_cgi_get_ipc_network_batch_result},
    {"/2034", on_cgi_get_ipv6_support},
    {"/2051", on_cgi_get_ipc_motion},
    {"/2052", on_cgi_set_ipc_motion},
    {"/2053", on_cgi_query_ipc_text},
    {"/2054", on_cgi_get_auto_tracking_status},
    {"/2055", on_cgi_set_auto_tracking_status},
    {"/2056", on_cgi_get_ptz_support},
    {"/2057", on_cgi_get_ipc_type},
    {"/2058", on_cgi_get_watermark},
    {"/2059", on_cgi_set_watermark},
    {"/2060", on_cgi_get_ipc_event_stream},
    {"/2061", on_cgi_set_ipc_event_stream},
    {"/2062", on_cgi_get_ipc_lpr_night_mode},
    {"/2063", on_cgi_get_ipc_audio_info},
    {"/2064", on_cgi_set_ipc_audio_info},
    {"/2065", on_cgi_get_ipc_system_info},
    {"/2068", on_cgi_get_ipc_custom_param},
    // people counting, point of sale, face capture
    {"/2066", on_cgi_get_peoplecnt_settings},
    {"/2067", on_cgi_set_peoplecnt_settings},
    {"/2069", on_cgi_get_peoplecnt_action},
    {"/2070", on_cgi_set_peoplecnt_action},
    {"/2071", on_cgi_set_peoplecnt_db_reset},
    {"/2072", on_cgi_set_peoplecnt_liveview_reset},
    {"/2075", on_cgi_get_report_auto_backup},
    {"/2076", on_cgi_set_report_auto_backup},
    {"/2073", on_cgi_get_pos_info},
    {"/2074", on_cgi_set_pos_info},
    {"/2077", on_cgi_set_face_config},
    // image templates, schedule tables, areas, exposure, effective schedules
    {"/2035", on_cgi_get_smart_effective_schedules},
    {"/2036", on_cgi_set_smart_effective_schedules},
    {"/2037", on_cgi_get_ipc_image_schedule},
    {"/2038", on_cgi_set_ipc_image_template},
    {"/2047", on_cgi_set_ipc_image_schedule_batch},
    {"/2039", on_cgi_get_ipc_areas},
    {"/2040", on_cgi_set_ipc_areas},
    {"/2050", on_cgi_delete_ipc_area},
    {"/2041", on_cgi_get_ipc_schedule1},
    {"/2042", on_cgi_set_ipc_schedule1},
    {"/2043", on_cgi_get_ipc_exposure_schedule},
    {"/2044", on_cgi_set_ipc_exposure_schedule},
    {"/2045", on_cgi_get_ipc_schedule2},
    {"/2046", on_cgi_set_ipc_schedule2},
    {"/2048", on_cgi_set_ipc_exposure_table},
    {"/2049", on_cgi_get_ipc_exposure_table},
    {"/2078", on_cgi_ipc_upgrade},
    {"/2079", on_cgi_get_ipc_upgrade_state},
    {"/2080", on_cgi_ipc_url_upgrade},
    {"/2081", on_cgi_stop_ipc_upgrade},
    {"/2082", on_cgi_ipc_upgrade_alive},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks camera_asks[] = {
    {"/2001", {NVR_WAIT(3201)}},
    {"/2003", {NVR_NOTICE(1203), NVR_NOTICE(3485)}},
    {"/2004", {NVR_NOTICE(1201), NVR_NOTICE(1206), NVR_NOTICE(3485)}},
    {"/2005", {NVR_NOTICE(1202), NVR_NOTICE(1206), NVR_NOTICE(3485)}},
    {"/2006", {NVR_WAIT(3200)}},
    {"/2007", {NVR_WAIT(3201)}},
    {"/2009", {NVR_WAIT(3204)}},
    {"/2010", {NVR_WAIT(3203)}},
    {"/2011", {NVR_WAIT(3205)}},
    {"/2013", {NVR_WAIT(3493)}},
    {"/2014", {NVR_WAIT(3202)}},
    {"/2015", {NVR_WAIT(3227)}},
    {"/2017", {NVR_NOTICE(1203), NVR_NOTICE(3485)}},
    {"/2019", {NVR_WAIT(3221)}},
    {"/2020", {NVR_NOTICE(3280)}},
    {"/2021", {NVR_WAIT(3223)}},
    {"/2022", {NVR_WAIT(3224)}},
    {"/2023", {NVR_WAIT(3225)}},
    {"/2024", {NVR_WAIT(3226)}},
    {"/2025", {NVR_WAIT(2503)}},
    {"/2026", {NVR_WAIT(4002), NVR_WAIT_ANSWERED_BY(4002, 9003)}},
    {"/2027", {NVR_WAIT(4004)}},
    {"/2028", {NVR_WAIT(3307)}},
    {"/2029", {NVR_WAIT(2505)}},
    {"/2030", {NVR_WAIT(3203)}},
    {"/2031", {NVR_NOTICE(1203), NVR_NOTICE(3485)}},
    {"/2032", {NVR_NOTICE(3229)}},
    {"/2033", {NVR_WAIT(3230)}},
    {"/2051", {NVR_WAIT(3358)}},
    {"/2052", {NVR_WAIT(3366)}},
    {"/2053", {NVR_WAIT(3360)}},
    {"/2054", {NVR_WAIT(3294)}},
    {"/2055", {NVR_WAIT(3375)}},
    {"/2056", {NVR_WAIT(1262)}},
    {"/2057", {NVR_WAIT(2507)}},
    {"/2058", {NVR_WAIT(1213)}},
    {"/2059", {NVR_WAIT(1216)}},
    {"/2060", {NVR_WAIT(1217)}},
    {"/2061", {NVR_WAIT(1218)}},
    {"/2062", {NVR_WAIT(1219)}},
    {"/2063", {NVR_WAIT(3371)}},
    {"/2064", {NVR_WAIT(3372)}},
    {"/2065", {NVR_WAIT(3376)}},
    {"/2068", {NVR_WAIT(3377)}},
    {"/2067", {NVR_WAIT(2290)}},
    {"/2070", {NVR_WAIT(2293)}},
    {"/2071", {NVR_WAIT(2291)}},
    {"/2072", {NVR_WAIT(2292)}},
    {"/2076", {NVR_WAIT(1423)}},
    {"/2074", {NVR_WAIT(1421)}},
    {"/2077", {NVR_WAIT(3381), NVR_NOTICE(3383)}},
    {"/2037", {NVR_WAIT(3278)}},
    {"/2038", {NVR_NOTICE(3279)}},
    {"/2047", {NVR_NOTICE(3279)}},
    {"/2039", {NVR_WAIT(3271)}},
    {"/2040", {NVR_NOTICE(3288)}},
    {"/2050", {NVR_NOTICE(3284)}},
    {"/2041", {NVR_WAIT(3273)}},
    {"/2042", {NVR_NOTICE(3281)}},
    {"/2043", {NVR_WAIT(3275)}},
    {"/2044", {NVR_NOTICE(3282)}},
    {"/2045", {NVR_WAIT(3277)}},
    {"/2046", {NVR_NOTICE(3283)}},
    {"/2078", {NVR_WAIT(3385)}},
    {"/2079", {NVR_WAIT(3386)}},
    {"/2080", {NVR_WAIT(3379)}},
    {"/2081", {NVR_NOTICE(3390)}},
};

NVR_COMMAND_ASKS(camera, camera_asks)
NVR_COMMAND_CHANNELS_NONE(camera)

NVR_MODULE_TABLE(camera, camera_cmds)

namespace {

// How the router marks a request answered after the writer ran.
enum class CamDone {
    One,       // 1
    TwoOnZero, // 2 when the first int32 is 0 (success), else 1
};

// Answers that differ only in their code share a writer; each keeps its own name in the table.
constexpr CameraAnswerFn on_cgi_set_watermark_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_set_ipc_event_stream_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_get_ptz_support_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_set_ipc_motion_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_set_auto_tracking_status_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_set_ipc_ipcimage_enhancement_cb = on_cgi_ok_or_error_cb;
constexpr CameraAnswerFn on_set_ipc_ipcimage_display_cb = on_cgi_ok_or_error_cb;
constexpr CameraAnswerFn on_set_ipc_common_param_cb = on_cgi_ok_or_error_cb;
constexpr CameraAnswerFn on_cgi_set_ipc_audio_info_cb = on_cgi_ok_or_error_cb;
constexpr CameraAnswerFn on_cgi_set_pos_info_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_set_peoplecnt_settings_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_set_peoplecnt_db_reset_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_set_peoplecnt_liveview_reset_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_set_peoplecnt_action_cb = on_cgi_res_cb;
constexpr CameraAnswerFn on_cgi_probe_ipc_cb = on_cgi_test_ipc_connection_cb;

struct CameraAnswer {
    int32_t code;
    CameraAnswerFn writer;
    size_t record_size;
    size_t min_size; // a shorter payload is not read: the waiting command's no-answer form instead
    CamDone done;
};

const CameraAnswer kAnswers[] = {
    {6213, on_cgi_get_watermark_cb, sizeof(WatermarkAnswer), sizeof(WatermarkAnswer), CamDone::One},
    {6216, on_cgi_set_watermark_cb, 4, 4, CamDone::One},
    {6217, on_cgi_get_ipc_event_stream_cb, sizeof(EventStreamRecord), sizeof(EventStreamRecord), CamDone::One},
    {6218, on_cgi_set_ipc_event_stream_cb, 4, 4, CamDone::One},
    {6219, on_cgi_get_ipc_lpr_night_mode_cb, sizeof(LprNightMode), sizeof(LprNightMode), CamDone::One},
    {6262, on_cgi_get_ptz_support_cb, 4, 4, CamDone::One},
    {7503, on_web_get_ipc_model_type_cb, 4, 4, CamDone::One},
    {7505, on_web_get_channels_model_cb, kCamChannels * sizeof(CameraTypeRecord),
     kCamChannels * sizeof(CameraTypeRecord), CamDone::One},
    {7507, on_cgi_get_ipc_type_cb, sizeof(CameraTypeRecord), sizeof(CameraTypeRecord), CamDone::One},
    {8200, on_cgi_search_ipc_cb, sizeof(CameraSearchEntry), 0, CamDone::One},
    {8201, on_cgi_get_ipc_list_cb, sizeof(CameraStatusEntry), 0, CamDone::One},
    {8202, on_cgi_test_ipc_connection_cb, 4, 4, CamDone::One},
    {8203, on_cgi_set_ipc_stream_params_cb, 8, 8, CamDone::One},
    {8204, on_cgi_get_ipc_stream_params_cb, sizeof(StreamCapsRecord), sizeof(StreamCapsRecord), CamDone::One},
    {8205, on_cgi_set_ipc_network_cb, 4, 4, CamDone::One},
    {8221, on_get_ipc_ipcimage_enhancement_cb, 4, sizeof(ImageEnhanceAnswer), CamDone::One},
    {8222, on_set_ipc_ipcimage_enhancement_cb, 4, 4, CamDone::TwoOnZero},
    {8223, on_get_ipc_ipcimage_display_cb, 4, sizeof(ImageDisplayMsg), CamDone::One},
    {8224, on_set_ipc_ipcimage_display_cb, 4, 4, CamDone::TwoOnZero},
    {8225, on_get_ipc_common_param_cb, 4, sizeof(CommonParamAnswer), CamDone::One},
    {8226, on_set_ipc_common_param_cb, 4, 4, CamDone::TwoOnZero},
    {8227, on_cgi_probe_ipc_cb, 4, 4, CamDone::One},
    {8230, on_cgi_get_ipc_network_batch_result_cb, sizeof(CameraAddressResults), sizeof(CameraAddressResults),
     CamDone::One},
    {8294, on_cgi_get_auto_tracking_status_cb, sizeof(AutoTrackRecord), sizeof(AutoTrackRecord), CamDone::One},
    {8307, on_web_get_motion_status_cb, 4, sizeof(uint64_t), CamDone::One},
    {8358, on_cgi_get_ipc_motion_cb, sizeof(CameraMotionRecord), sizeof(CameraMotionRecord), CamDone::One},
    {8360, on_cgi_query_ipc_text_cb, 1, 1, CamDone::One},
    {8366, on_cgi_set_ipc_motion_cb, 4, 4, CamDone::One},
    {8371, on_cgi_get_ipc_audio_info_cb, sizeof(AudioInfoRecord), sizeof(AudioInfoRecord), CamDone::One},
    {8372, on_cgi_set_ipc_audio_info_cb, 4, 4, CamDone::One},
    {8375, on_cgi_set_auto_tracking_status_cb, 4, 4, CamDone::One},
    {8376, on_cgi_get_ipc_system_info_cb, sizeof(SystemInfoRecord), sizeof(SystemInfoRecord), CamDone::One},
    {8377, on_cgi_get_ipc_custom_param_cb, sizeof(CustomParamAnswer), sizeof(CustomParamAnswer), CamDone::One},
    {8379, on_cgi_ipc_url_upgrade_cb, sizeof(CameraUpgradeState), sizeof(CameraUpgradeState), CamDone::One},
    {8385, on_cgi_ipc_upgrade_cb, 4, 4, CamDone::One},
    {8386, on_cgi_get_ipc_upgrade_state_cb, sizeof(CameraUpgradeState), 1, CamDone::One},
    {8493, on_cgi_get_record_calendar_cb, sizeof(RecordCalendarAnswer), sizeof(RecordCalendarAnswer), CamDone::One},
    {9002, on_get_qt_cmd_result_cb, 4, kDaemonTextResultOffset, CamDone::One},
    {9003, on_get_qt_cmd_result_cb, 4, kDaemonTextResultOffset, CamDone::One},
    {9004, on_get_get_chip_code_cb, 4, 1, CamDone::One},
    // people counting, point of sale, face capture
    {6421, on_cgi_set_pos_info_cb, 4, 4, CamDone::One},
    {6423, on_cgi_set_report_auto_backup_cb, 1, 1, CamDone::One},
    {7290, on_cgi_set_peoplecnt_settings_cb, 4, 4, CamDone::One},
    {7291, on_cgi_set_peoplecnt_db_reset_cb, 4, 4, CamDone::One},
    {7292, on_cgi_set_peoplecnt_liveview_reset_cb, 4, 4, CamDone::One},
    {7293, on_cgi_set_peoplecnt_action_cb, 4, 4, CamDone::One},
    {8381, on_cgi_face_status_cb, 4, 4, CamDone::One},
    // image templates, schedule tables, areas
    {8271, on_cgi_get_ipc_areas_cb, sizeof(CamAreaAnswer), sizeof(CamAreaAnswer), CamDone::One},
    {8273, on_cgi_get_ipc_schedule1_cb, kCamSchedFirst.length, kCamSchedFirst.length, CamDone::One},
    {8275, on_cgi_get_ipc_exposure_schedule_cb, kCamSchedExposure.length, kCamSchedExposure.length, CamDone::One},
    {8277, on_cgi_get_ipc_schedule2_cb, kCamSchedSecond.length, kCamSchedSecond.length, CamDone::One},
    {8278, on_cgi_get_ipc_image_schedule_cb, sizeof(ImageTemplateRecord), sizeof(ImageTemplateRecord), CamDone::One},
};

// The no-answer form of the command waiting right now; a too-short answer gets it at once.
std::atomic<int> g_pending_form{kCamErrJson};

} // namespace

NVR_ANSWER_ROUTES(camera, kAnswers, writer)

void on_camera_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload)
        return;
    // One response per request: a repeated or late answer must not append a second one.
    if (g_callback_done.load() != 0)
        return;
    const CameraAnswer *ans = nullptr;
    for (const CameraAnswer &a : kAnswers)
        if (a.code == head->code)
            ans = &a;
    if (!ans)
        return;
    const uint8_t *data = static_cast<const uint8_t *>(payload);
    size_t size = head->size > 0 ? static_cast<size_t>(head->size) : 0;
    if (size < ans->min_size) {
        camera_fail(g_pending_form.load());
        cgi_set_callback_done(1);
        return;
    }
    ans->writer(static_cast<int>(size / ans->record_size), data, size);
    int done = 1;
    if (ans->done == CamDone::TwoOnZero && cam_answer_int(data) == 0)
        done = 2;
    cgi_set_callback_done(done);
}

bool camera_ask(int code, const void *payload, int len, int no_answer)
{
    g_pending_form = no_answer;
    cgi_start_ipc(on_camera_ipc_callback, code, len, payload, 0);
    bool answered = g_callback_done.load() != 0;
    if (!answered)
        camera_fail(no_answer);
    cgi_stop_ipc();
    return answered;
}

void camera_notify(int code, const void *payload, int len)
{
    cgi_start_ipc(on_camera_ipc_callback, code, len, payload, 1);
    cgi_stop_ipc();
}

void camera_fail(int form)
{
    if (form == kCamErrText || form == kCamErrJson)
        cgi_error_to_webserver(form);
}

int32_t cam_int(json_object *obj, const char *key)
{
    json_object *v = json_member(obj, key);
    return v ? json_object_get_int(v) : 0;
}

void cam_text(json_object *obj, const char *key, char *buf, size_t size)
{
    json_copy_string(json_member(obj, key), buf, size);
}

JsonPtr cam_parse_channel(const char *request, const char *key, int32_t *chn, int bad_json_form, int bad_chn_form)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        camera_fail(bad_json_form);
        return nullptr;
    }
    int32_t c = cam_int(req.get(), key);
    if (c < 0 || c >= kCamChannels) {
        camera_fail(bad_chn_form);
        return nullptr;
    }
    *chn = c;
    return req;
}

uint64_t cam_mask_from_text(const char *text)
{
    uint64_t mask = 0;
    for (int i = 0; text && i < kCamChannels && text[i]; ++i)
        if (text[i] == '1')
            mask |= uint64_t{1} << i;
    return mask;
}

json_object *cam_json_text(const char *field, size_t size)
{
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}

int32_t cam_answer_int(const uint8_t *payload)
{
    int32_t v;
    memcpy(&v, payload, sizeof v);
    return v;
}

void cam_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            kCamErrJson, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

void cam_write_int_json(const char *key, const uint8_t *payload)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), key, json_object_new_int(cam_answer_int(payload)));
    cam_write_json(o.get());
}

void cam_fields_to_json(json_object *out, const CamField *fields, size_t count, const uint8_t *rec)
{
    for (size_t i = 0; i < count; ++i) {
        const CamField &f = fields[i];
        if (!f.read_key)
            continue;
        if (f.text)
            json_object_object_add(out, f.read_key, cam_json_text(reinterpret_cast<const char *>(rec + f.offset), f.text));
        else
            json_object_object_add(out, f.read_key, json_object_new_int(cam_answer_int(rec + f.offset)));
    }
}

void cam_fields_from_json(json_object *req, const CamField *fields, size_t count, uint8_t *rec)
{
    for (size_t i = 0; i < count; ++i) {
        const CamField &f = fields[i];
        if (!f.write_key)
            continue;
        if (f.text) {
            cam_text(req, f.write_key, reinterpret_cast<char *>(rec + f.offset), f.text);
        } else {
            int32_t v = cam_int(req, f.write_key);
            memcpy(rec + f.offset, &v, sizeof v);
        }
    }
}

// Writers several commands share.

void on_cgi_ok_or_error_cb(int, const uint8_t *payload, size_t)
{
    cgi_writeback_webserver(kCamErrText, cam_answer_int(payload) == 0 ? "OK" : "ERROR");
}

void on_cgi_res_cb(int, const uint8_t *payload, size_t)
{
    cam_write_int_json("res", payload);
}
