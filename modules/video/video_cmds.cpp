// Command table of the video module (source unit OnVideo) and its module callback, which routes
// every daemon answer from one table of response code, record size and result callback.
#include <cstddef>
#include <cstdint>

#include "modules/module.h"
#include "modules/video/analytics.h"
#include "core/records/analytics.h"
#include "modules/video/camera_io.h"
#include "modules/video/overlay_records.h"
#include "modules/video/plate_settings.h"
#include "modules/video/plate_store.h"
#include "modules/video/video_handlers.h"
#include "core/records/video.h"

namespace {

// Each row ties a request path to its handler, and NVR_MODULE_TABLE at the end of the file passes
// the table on. A handler that needs the daemon sends its request, and the answer comes back on
// another route: through on_video_ipc_callback, which looks its code up in video_answers. A new
// command that waits for an answer therefore needs a row in both tables, and one in video_asks.
// The rows are not in number order (/6094 to /6097 stand before /6090), so nothing may rely on a
// sorted table.
WebRes video_cmds[] = {
    {"/6000", on_get_osd_info},
    {"/6001", on_set_osd_info},
    {"/6002", OnSetOSDName},
    {"/6010", on_get_movedetect_info},
    {"/6011", OnGetMotionSchedule},
    {"/6012", on_set_movedetect_info},
    {"/6013", OnSetMotionSchedule},
    {"/6014", on_get_videolost_info},
    {"/6015", on_get_videolost_schedule},
    {"/6016", on_set_videolost_info},
    {"/6017", on_set_videolost_schedule},
    {"/6018", on_get_privacy_masks},
    {"/6019", on_set_privacy_mask},
    {"/6094", on_get_videoloss_info},
    {"/6095", on_set_videoloss_info},
    {"/6096", on_cgi_get_ipc_regional_info},
    {"/6097", on_cgi_set_ipc_regional_info},
    {"/6090", on_get_camera_io},
    {"/6091", on_set_camera_io},
    {"/6092", on_get_audio_alarm},
    {"/6093", on_set_audio_alarm},
    {"/6098", on_get_motion_map},
    {"/6112", on_set_motion_copy},
    {"/6113", on_set_motion_and_schedule},
    {"/6114", on_set_motion_params},
    {"/6115", on_get_privacy_mask_ovf},
    {"/6116", on_get_ipc_model_type},
    {"/6117", on_set_move_action},
    {"/6118", on_set_move_email_sche},
    {"/6119", on_set_move_others},
    {"/6120", on_get_move_email_sche},
    {"/6121", on_set_videolost_audible_sche},
    {"/6122", on_set_videolost_email_sche},
    {"/6123", on_set_videolost_others},
    {"/6124", on_get_videolost_email_sche},
    {"/6125", on_set_alarmin_audible_sche},
    {"/6126", on_set_alarmin_email_sche},
    {"/6127", on_set_alarm_others},
    {"/6128", on_get_alarmin_email_sche},
    {"/6129", on_get_alarmin_audible_sche},
    {"/6130", on_get_fisheye_info},
    {"/6131", on_cgi_set_fisheye_mode},
    {"/6132", on_get_vca_region},
    {"/6133", on_set_vca_region},
    {"/6134", on_get_vca_motion},
    {"/6135", on_set_vca_motion},
    {"/6136", on_get_vca_tamper},
    {"/6137", on_set_vca_tamper},
    {"/6138", on_get_vca_line},
    {"/6139", on_set_vca_line},
    {"/6140", on_get_vca_loitering},
    {"/6141", on_set_vca_loitering},
    {"/6142", on_get_vca_human},
    {"/6143", on_set_vca_human},
    {"/6144", on_get_vca_people},
    {"/6145", on_set_vca_people},
    {"/6146", on_get_vca_settings},
    {"/6147", on_set_vca_settings},
    {"/6148", on_get_smart_event_schedule},
    {"/6149", on_set_smart_event_schedule},
    {"/6150", on_set_vca_allrtm_others},
    {"/6151", on_get_vca_common_para},
    {"/6152", on_set_move_effective_sche},
    {"/6153", on_get_move_effective_sche},
    {"/6154", on_vca_clear_people_count},
    {"/6157", on_get_vca_support},
    {"/6158", on_get_move_ptz_sche},
    {"/6159", on_set_move_ptz_sche},
    {"/6160", on_set_ptz_params},
    {"/6161", on_get_ptz_params},
    {"/6162", on_delete_ptz_params},
    {"/6163", on_update_ptz_params},
    {"/6164", on_delete_ptz_params_batch},
    {"/6165", on_set_videoloss_ptz_sche},
    {"/6166", on_get_videoloss_ptz_sche},
    {"/6167", on_set_alarmin_ptz_sche},
    {"/6168", on_get_alarmin_ptz_sche},
    {"/6169", on_get_alarmin_effective_sche},
    {"/6170", on_set_alarmin_effective_sche},
    {"/6171", on_set_vca_leftremove},
    {"/6172", on_get_vca_leftremove},
    {"/6173", on_delete_privacy_mask},
    {"/6174", on_get_snapshot_schedule},
    {"/6175", on_set_snapshot_schedule},
    {"/6176", on_get_snapshot_setting_params},
    {"/6177", on_set_snapshot_setting_params},
    {"/6178", on_set_snapshot_batch_setting},
    {"/6179", on_get_anpr_mode_params},
    {"/6180", on_set_anpr_mode_params},
    {"/6181", on_get_anpr_settings},
    {"/6182", on_set_anpr_settings},
    {"/6183", on_set_anpr_del_lpr_plate},
    {"/6184", on_set_anpr_add_lpr_plate},
    {"/6185", on_set_anpr_update_lpr_plate},
    {"/6186", on_get_anpr_support_anpr},
    {"/6189", on_get_anpr_zoom_state},
    {"/6190", on_get_ipc_anpr_wildcards},
    {"/6191", on_set_ipc_anpr_wildcards},
    {"/6192", on_get_ipc_vca_line2},
    {"/6193", on_set_ipc_vca_line2},
    {"/6194", on_get_ipc_vca_settings2},
    {"/6195", on_set_ipc_vca_settings2},
    {"/6196", on_cgi_check_fisheye_info},
    {"/6197", on_cgi_set_fisheye_info},
    {"/6198", on_cgi_set_privacy_edit},
    {"/6996", on_set_osdconfig},
    {"/6997", on_get_osdconfig},
    {"/6998", on_set_exception},
    {"/6999", on_get_exception},
};

// Answers the module knows: response code, size of one answer record, result callback.
struct VideoAnswer {
    // Compared for equality with the code in the message header. It has to be unique in the table,
    // because the search stops at the first match and a second row with the same code would never
    // be reached.
    int32_t code;
    // Divisor that turns the payload size into a record count, so it must not be zero and must
    // equal the size of the record the daemon packs. If it is too large, a complete answer counts
    // as 0 records; if it is too small, the callback is told of records that are not there.
    size_t record_size;
    // The code is handed on because several answers share one callback. on_fisheye_cb is
    // registered for three record types (FisheyeMode, FisheyeProbe and a plain int32_t), and since
    // the payload is untyped, the code is what tells it which one it has been given.
    void (*cb)(int32_t code, int count, const void *payload);
};

// Covers the requests whose answer code lies at one fixed distance from the request code. Not
// every pair does: the motion map asks with 3206 and is answered by 8206, 5000 apart, while /6096
// asks with 1220 and is answered by 8220, 7000 apart. One offset cannot serve both, which is why
// some rows below use a kAns constant instead. Being constexpr, the sum is worked out at compile
// time.
constexpr int32_t answer_to(int32_t request) { return request + kVcaAnswerOffset; }

// The motion map's writer does not take the answer code; a named function (not a lambda) so
// that the command catalogue can name the writer this answer reaches.
void on_motion_map_answer(int32_t, int count, const void *payload) { on_motion_map_cb(count, payload); }

// Lookup is by code alone, so the order of the rows has no effect as long as no code occurs twice.
// The rows for Write requests all expect a single int32_t, so a 4-byte answer gives a count of 1,
// while a Read row names the full record its callback casts to. When a record type changes, its
// row follows through sizeof, but a callback that is given another type must have its row changed
// by hand.
const VideoAnswer video_answers[] = {
    {kAnsMotionMap, sizeof(MotionMapRecord), on_motion_map_answer},
    {answer_to(kReqVcaEntranceRead), sizeof(VcaRuleRecord), on_vca_rule_cb},
    {answer_to(kReqVcaExitingRead), sizeof(VcaRuleRecord), on_vca_rule_cb},
    {answer_to(kReqVcaMotionRead), sizeof(VcaRuleRecord), on_vca_rule_cb},
    {answer_to(kReqVcaTamperRead), sizeof(VcaRuleRecord), on_vca_rule_cb},
    {answer_to(kReqVcaLoiteringRead), sizeof(VcaRuleRecord), on_vca_rule_cb},
    {answer_to(kReqVcaHumanRead), sizeof(VcaRuleRecord), on_vca_rule_cb},
    {answer_to(kReqVcaEntranceWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaExitingWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaMotionWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaTamperWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaLoiteringWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaHumanWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaClearPeople), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaSupport), sizeof(VcaSupport), on_vca_support_cb},
    {answer_to(kReqVcaLineRead), sizeof(VcaLineRecord), on_vca_line_cb},
    {answer_to(kReqVcaLineWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaSettingsRead), sizeof(VcaSettingsRecord), on_vca_settings_cb},
    {answer_to(kReqVcaSettingsWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaLeftRemoveRead), sizeof(VcaLeftRemoveRecord), on_vca_leftremove_cb},
    {answer_to(kReqVcaLeftRemoveWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaPeopleRead), sizeof(VcaPeopleRecord), on_vca_people_cb},
    {answer_to(kReqVcaPeopleWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqAnprWildcardsRead), sizeof(AnprWildcardRecord), on_anpr_wildcards_cb},
    {answer_to(kReqAnprWildcardsWrite), sizeof(int32_t), on_vca_status_cb},
    {kAnsRegionalRead, sizeof(RegionalRecord), on_regional_info_cb},
    {answer_to(kReqVcaLine2Read), sizeof(VcaLine2Record), on_vca_line2_cb},
    {answer_to(kReqVcaLine2Write), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqVcaSettings2Read), sizeof(VcaSettings2Record), on_vca_settings2_cb},
    {answer_to(kReqVcaSettings2Write), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqFisheyeGet), sizeof(FisheyeMode), on_fisheye_cb},
    {answer_to(kReqFisheyeSet), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqFisheyeProbe), sizeof(FisheyeProbe), on_fisheye_cb},
    {answer_to(kReqFisheyeConfigure), sizeof(int32_t), on_fisheye_cb},
    {answer_to(kReqRegionalWrite), sizeof(int32_t), on_regional_res_cb},
    {kAnsCameraIo, sizeof(CameraIoAnswer), on_camera_io_cb},
    {kAnsAudioAlarm, sizeof(AudioAlarmAnswer), on_audio_alarm_cb},
    {answer_to(kReqAnprSettingsRead), sizeof(AnprSettingsRecord), on_anpr_settings_cb},
    {answer_to(kReqAnprSettingsWrite), sizeof(int32_t), on_vca_status_cb},
    {answer_to(kReqAnprSupport), sizeof(AnprSupportRecord), on_anpr_support_cb},
    {answer_to(kReqAnprZoomState), sizeof(AnprZoomStateRecord), on_anpr_zoom_state_cb},
    {answer_to(kReqCameraOverlayRead), sizeof(CameraOverlayRecord), on_osdconfig_cb},
    {answer_to(kReqCameraOverlayWrite), sizeof(int32_t), on_osdconfig_status_cb},
    {kAnsCameraMaskRead, sizeof(CameraMaskAnswer), on_privacy_mask_ovf_cb},
    {kAnsCameraModelType, sizeof(int32_t), on_ipc_model_type_cb},
    {answer_to(kReqCameraMaskEdit), sizeof(int32_t), on_privacy_edit_cb},
};

} // namespace

// The third argument is the name of the VideoAnswer member that holds the callback, not a
// variable, so renaming that member means changing this line too. The macro needs the table in
// view and therefore comes after it; the unnamed namespace does not hide video_answers within this
// source unit.
NVR_ANSWER_ROUTES(video, video_answers, cb)

void on_video_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    // The size is tested for a negative value before it is cast to size_t below, where -1 would
    // become a huge number and yield an enormous record count. A size of 0 passes and reaches the
    // callback with count 0, provided the payload pointer is not null. A message rejected here
    // calls no callback, so the waiting request learns nothing from it.
    if (!head || !payload || head->size < 0)
        return;
    // A plain linear search, enough for a table this short. A code without a row runs off the end
    // of the loop and the message is dropped without a log entry or a callback, so a forgotten row
    // looks just like a daemon that did not answer.
    for (const VideoAnswer &a : video_answers) {
        if (a.code != head->code)
            continue;
        // A short or partial payload counts only the whole records it holds.
        // The response is out already; a late duplicate must not add to it.
        if (g_callback_done.load() != 0)
            return;
        // Integer division drops the remainder. For the 332-byte MotionMapRecord, a payload of 700
        // bytes gives 2 records and one of 331 gives 0. The cast to size_t keeps both operands
        // unsigned, and the quotient cannot exceed the size it came from.
        int count = static_cast<int>(static_cast<size_t>(head->size) / a.record_size);
        // Called even when count is 0, so each callback has to test count before it reads the
        // payload. This function does not set g_callback_done itself. A command that waits for two
        // answers, as /6132 does for 3237 and 3238, gets the second one only if the flag is still
        // 0 after the first has been handled.
        a.cb(a.code, count, payload);
        // One message reaches at most one callback. The function ends here rather than trying
        // further rows.
        return;
    }
}

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks video_asks[] = {
    {"/6001", {NVR_NOTICE(1007)}},
    {"/6012", {NVR_NOTICE(1403), NVR_NOTICE(3207), NVR_NOTICE(3209), NVR_NOTICE(3212), NVR_NOTICE(3485)}},
    {"/6013", {NVR_NOTICE(1403)}},
    {"/6016", {NVR_NOTICE(1402), NVR_NOTICE(3485)}},
    {"/6017", {NVR_NOTICE(1402)}},
    {"/6019", {NVR_NOTICE(2509)}},
    {"/6095", {NVR_NOTICE(1414)}},
    {"/6096", {NVR_WAIT_ANSWERED_BY(1220, 8220)}},
    {"/6097", {NVR_WAIT(1221)}},
    {"/6090", {NVR_WAIT(3213)}},
    {"/6091", {NVR_NOTICE(3214), NVR_NOTICE(3485)}},
    {"/6092", {NVR_WAIT(3215)}},
    {"/6093", {NVR_NOTICE(3216), NVR_NOTICE(3485)}},
    {"/6098", {NVR_WAIT(3206)}},
    {"/6112", {NVR_NOTICE(1403), NVR_NOTICE(1410), NVR_NOTICE(3212), NVR_NOTICE(3251), NVR_NOTICE(3252),
               NVR_NOTICE(3509)}},
    {"/6113", {NVR_NOTICE(1403), NVR_NOTICE(3209), NVR_NOTICE(3212)}},
    {"/6114", {NVR_NOTICE(1403), NVR_NOTICE(3485)}},
    {"/6115", {NVR_WAIT(2502)}},
    {"/6116", {NVR_WAIT(2503)}},
    {"/6117", {NVR_NOTICE(1403)}},
    {"/6118", {NVR_NOTICE(1403)}},
    {"/6119", {NVR_NOTICE(1403), NVR_NOTICE(3485)}},
    {"/6121", {NVR_NOTICE(1414)}},
    {"/6122", {NVR_NOTICE(1414)}},
    {"/6123", {NVR_NOTICE(1414), NVR_NOTICE(3509)}},
    {"/6125", {NVR_NOTICE(1415)}},
    {"/6126", {NVR_NOTICE(1415)}},
    {"/6127", {NVR_NOTICE(1415), NVR_NOTICE(3509)}},
    {"/6130", {NVR_WAIT(3232)}},
    {"/6131", {NVR_WAIT(3231)}},
    {"/6132", {NVR_WAIT(3237), NVR_WAIT(3238)}},
    {"/6133", {NVR_WAIT(3244), NVR_WAIT(3245)}},
    {"/6134", {NVR_WAIT(3239)}},
    {"/6135", {NVR_WAIT(3246)}},
    {"/6136", {NVR_WAIT(3240)}},
    {"/6137", {NVR_NOTICE(1412), NVR_WAIT(3247)}},
    {"/6138", {NVR_WAIT(3241)}},
    {"/6139", {NVR_NOTICE(1412), NVR_WAIT(3248)}},
    {"/6140", {NVR_WAIT(3242)}},
    {"/6141", {NVR_WAIT(3249)}},
    {"/6142", {NVR_WAIT(3243)}},
    {"/6143", {NVR_WAIT(3250)}},
    {"/6144", {NVR_WAIT(3253)}},
    {"/6145", {NVR_NOTICE(1412), NVR_WAIT(3254)}},
    {"/6146", {NVR_WAIT(3259)}},
    {"/6147", {NVR_WAIT(3260)}},
    {"/6149", {NVR_NOTICE(1412)}},
    {"/6150", {NVR_NOTICE(1412)}},
    {"/6152", {NVR_NOTICE(1403)}},
    {"/6154", {NVR_WAIT(3261)}},
    {"/6157", {NVR_WAIT(3257)}},
    {"/6159", {NVR_NOTICE(1403)}},
    {"/6165", {NVR_NOTICE(1414)}},
    {"/6167", {NVR_NOTICE(1415)}},
    {"/6170", {NVR_NOTICE(1404)}},
    {"/6171", {NVR_NOTICE(1412), NVR_WAIT(3269)}},
    {"/6172", {NVR_WAIT(3268)}},
    {"/6173", {NVR_NOTICE(2508)}},
    {"/6175", {NVR_NOTICE(1312)}},
    {"/6177", {NVR_NOTICE(1311)}},
    {"/6178", {NVR_NOTICE(1313)}},
    {"/6180", {NVR_NOTICE(1416)}},
    {"/6181", {NVR_WAIT(3289)}},
    {"/6182", {NVR_NOTICE(1208), NVR_WAIT(3289), NVR_WAIT(3290)}},
    {"/6186", {NVR_WAIT(3293)}},
    {"/6189", {NVR_WAIT(1215)}},
    {"/6190", {NVR_WAIT(1207)}},
    {"/6191", {NVR_WAIT(1208)}},
    {"/6192", {NVR_WAIT(1209)}},
    {"/6193", {NVR_WAIT(1210)}},
    {"/6194", {NVR_WAIT(1211)}},
    {"/6195", {NVR_WAIT(1212)}},
    {"/6196", {NVR_WAIT(3373)}},
    {"/6197", {NVR_WAIT(3374)}},
    {"/6198", {NVR_WAIT(3353)}},
    {"/6996", {NVR_WAIT(3210)}},
    {"/6997", {NVR_WAIT(3211)}},
    {"/6998", {NVR_NOTICE(2104), NVR_NOTICE(3394)}},
};

NVR_COMMAND_ASKS(video, video_asks)
NVR_COMMAND_CHANNELS_NONE(video)

NVR_MODULE_TABLE(video, video_cmds)
