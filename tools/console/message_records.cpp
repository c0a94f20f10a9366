// The table of message records (message_records.h). One row per code: requests first, then
// answers. A row names the C++ type by itself; the build checks that the type's layout as the
// compiler describes it has this size and, for a secret, a field of that name at that place, and
// stops on a code listed twice or on a field that looks like a secret in a record without a mask.
#include "tools/console/message_records.h"

#include <algorithm>
#include <cstring>

#include "core/oplog.h"
#include "core/request_codes.h"
#include "modules/alarm/alarm_wire.h"
#include "modules/camera/camera_records.h"
#include "modules/camera/channel_records.h"
#include "modules/camera/image_sched_records.h"
#include "modules/camera/retail_records.h"
#include "modules/network/network_records.h"
#include "modules/playback/playback_records.h"
#include "modules/ptz/ptz_records.h"
#include "modules/record/record_records.h"
#include "modules/status/status_records.h"
#include "modules/storage/storage_records.h"
#include "modules/system/system.h"
#include "modules/video/analytics_records.h"
#include "modules/video/camera_io.h"
#include "modules/video/overlay_records.h"
#include "modules/video/plate_settings.h"
#include "modules/video/plate_store.h"
#include "modules/video/video_records.h"

#include "tools/console/message_rows.h"

// Maps a message code to the size, shape and secret fields of its payload, and uses that map to
// blank secrets in raw bytes. message_record() finds the row for a code, and
// message_mask_secrets() takes the record size and secret offsets from it and overwrites the
// payload in place. The macro rows get sizes and offsets from the compiler, so a changed type
// moves its mask at the next build; the two text rows give theirs by hand. A row's unit is the
// name of the file it is written in, so moving a row also changes where its layout is looked up.
const MessageRecord kMessageRecords[] = {
    // The mail link logs in: the whole payload is the secret.
    {kReqMailLogin, "text", kMailLinkSize, false, {{"link", 0, kMailLinkSize}}, NVR_MSG_UNIT},
    // A section of the settings changed: its 32-byte name.
    {1702, "text", 32, false, {}, NVR_MSG_UNIT},
    NVR_MSG(kReqOperationLog, OperationLogRecord),
    NVR_MSG(kReqCopyLog, OperationLogCopyRecord),
    NVR_MSG(1216, WatermarkSet),
    NVR_MSG(1218, EventStreamRecord),
    NVR_MSG(1251, PtzCommandRecord),
    NVR_MSG(1253, PtzCommandRecord),
    NVR_MSG(1254, PtzCommandRecord),
    NVR_MSG(1257, PtzTourControl),
    NVR_MSG(1260, PtzTourControl),
    NVR_MSG(1261, PtzTourControl),
    NVR_MSG(1264, PtzTourRequest),
    NVR_MSG(1271, PtzBasicRecord),
    NVR_MSG(2285, AnrRequest),
    NVR_MSG_SECRET(3202, CameraTestRequest, password),
    NVR_MSG(3203, StreamSettingsRequest),
    NVR_MSG_SECRET(3205, CameraAddressRequest, password),
    NVR_MSG(3224, ImageDisplayMsg),
    NVR_MSG(3225, CommonParamRequest),
    NVR_MSG(3226, CommonParamRequest),
    NVR_MSG_SECRET(3227, CameraProbeRequest, password),
    NVR_MSG_SECRET(3229, CameraAddressBatchRequest, addr.password),
    NVR_MSG(3280, ImageEnhanceSet),
    NVR_MSG_SECRET(3316, SslParamsRecord, password),
    NVR_MSG(3360, CameraTextQuery),
    NVR_MSG(3372, AudioSetRequest),
    NVR_MSG(3377, CustomParamRequest),
    NVR_MSG(3379, CameraUrlUpgradeRequest),
    NVR_MSG(3385, CameraUpgradeRequest),
    NVR_MSG(3420, RaidRequest),
    NVR_MSG(3421, RaidRequest),
    NVR_MSG(3425, RebuildRequest),
    NVR_MSG(3435, SetDiskRequest),
    NVR_MSG(3436, GroupRecord),
    NVR_MSG(3493, RecordCalendarRequest),
    NVR_MSG(3508, NasPortList),
    NVR_MSG(3530, QuotaRecord),
    NVR_MSG(4015, AlarmAudioFile),
    NVR_MSG(kReqAnprWildcardsWrite, AnprWildcardRecord),
    NVR_MSG(kReqAudioAlarmWrite, AudioAlarmWrite),
    NVR_MSG(kReqCamAlarmInSummary, CamAlarmInSummary),
    NVR_MSG(kReqCamAlarmOutSummary, CamAlarmOutSummary),
    NVR_MSG(kReqCamAlarmState, CamAlarmStateRequest),
    NVR_MSG(kReqCamAreaDelete, CamAreaDelete),
    NVR_MSG(kReqCamAreasSet, CamAreaSet),
    NVR_MSG(kReqCamImageTemplateSet, ImageTemplateRecord),
    NVR_MSG(kReqCameraIoWrite, CameraIoWrite),
    NVR_MSG(kReqCameraMotionArea, CameraMotionArea),
    NVR_MSG(kReqCameraMotionCopy, CameraMotionCopy),
    NVR_MSG(kReqCameraMotionSwitch, CameraMotionSwitch),
    NVR_MSG(kReqExport, ExportRequest),
    NVR_MSG_SECRET(kReqFaceCapture, FaceCaptureRecord, http_password),
    NVR_MSG_SECRET(kReqFisheyeConfigure, FisheyeConfigure, address.password),
    NVR_MSG_SECRET(kReqFisheyeProbe, FisheyeAddress, password),
    NVR_MSG(kReqFisheyeSet, FisheyeMode),
    NVR_MSG(kReqPicture, PictureSettings),
    NVR_MSG(kReqSearch, PlaybackSearch),
    NVR_MSG(kReqVcaClearPeople, VcaClearPeople),
    NVR_MSG(kReqVcaEntranceWrite, VcaRuleRecord),
    NVR_MSG(kReqVcaExitingWrite, VcaRuleRecord),
    NVR_MSG(kReqVcaHumanWrite, VcaRuleRecord),
    NVR_MSG(kReqVcaLineWrite, VcaLineRecord),
    NVR_MSG(kReqVcaLoiteringWrite, VcaRuleRecord),
    NVR_MSG(kReqVcaMotionWrite, VcaRuleRecord),
    NVR_MSG(kReqVcaSettingsWrite, VcaSettingsRecord),
    NVR_MSG(kReqVcaTamperWrite, VcaRuleRecord),
    NVR_MSG(1270 + 5000, PtzBasicRecord),
    NVR_MSG(6219, LprNightMode),
    NVR_MSG(6317, EsataBackupStatus),
    NVR_MSG(6713, int32_t),
    NVR_MSG(6716, int32_t),
    NVR_MSG(6717, int32_t),
    NVR_MSG(6719, OnlineUserEntry),
    NVR_MSG(7285, AnrAnswer),
    NVR_MSG(7286, RecordSupportAnswer),
    NVR_MSG_LIST(7505, CameraTypeRecord),
    NVR_MSG_LIST(8200, CameraSearchEntry),
    NVR_MSG_LIST(8201, CameraStatusEntry),
    NVR_MSG(8204, StreamCapsRecord),
    NVR_MSG(8218, StreamListAnswer),
    NVR_MSG(8221, ImageEnhanceAnswer),
    NVR_MSG(8223, ImageDisplayMsg),
    NVR_MSG(8225, CommonParamAnswer),
    NVR_MSG_LIST(8300, ChannelStreamEntry),
    NVR_MSG(8301, NetifEntry),
    NVR_MSG(8302, NetSpeedEntry),
    NVR_MSG(8305, AlarmStatusHead),
    NVR_MSG(8306, DiskUsageAnswer),
    NVR_MSG(8376, SystemInfoRecord),
    NVR_MSG(8377, CustomParamAnswer),
    NVR_MSG(8403, SmartRecord),
    NVR_MSG_LIST_SECRET(8433, StorageRecord, password),
    NVR_MSG(8440, NasSearchReply),
    NVR_MSG_LIST(8457, ExportDiskRecord),
    NVR_MSG(8493, RecordCalendarAnswer),
    NVR_MSG(8529, QuotaRecord),
    NVR_MSG(8540, FormatInfoReply),
    NVR_MSG(kAnsAudioAlarm, AudioAlarmAnswer),
    NVR_MSG(kAnsCamAlarmIn, CamAlarmInState),
    NVR_MSG(kAnsCamAlarmOut, CamAlarmOutState),
    NVR_MSG(kAnsCameraIo, CameraIoAnswer),
    NVR_MSG(kAnsCameraMaskRead, CameraMaskAnswer),
    NVR_MSG(kAnsCameraModelType, int32_t),
    NVR_MSG(kAnsExternPorts, ExternPorts),
    NVR_MSG(kAnsJumpTimes, PlaybackSessionTime),
    NVR_MSG(kAnsLive, LiveStreamInfo),
    NVR_MSG(kAnsMotionMap, MotionMapRecord),
    NVR_MSG(kAnsOpenSession, PlaybackSessionInfo),
    NVR_MSG(kAnsPicture, PictureInfo),
    NVR_MSG(kAnsPlayTimes, PlaybackSessionTime),
    NVR_MSG(kAnsRegionalRead, RegionalRecord),
    NVR_MSG(kAnsSearch, PlaybackSection),
    NVR_MSG(kAnsSearchPage, PlaybackSection),
    NVR_MSG(kAnsStartMask, PlaybackMaskResult),
    NVR_MSG_LIST_SECRETS(kAnsStreamAddresses, StreamAddresses, main.password, sub.password),
    NVR_MSG(kAnsTranscode, TranscodeState),
    NVR_MSG(kAnsTranscodeState, TranscodeState),
    NVR_MSG(kReqAudioAdd + 5000, int32_t),
    NVR_MSG(kReqAudioDelete + 5000, int32_t),
    NVR_MSG(kReqAudioList + 5000, AlarmAudioFile),
    NVR_MSG(kReqAudioPlay + 5000, int32_t),
    NVR_MSG(kReqAudioRename + 5000, int32_t),
    NVR_MSG(kReqMailLogin + 5000, int32_t),
    NVR_MSG(kReqPoeCameraPwd + 5000, int32_t),
    NVR_MSG(kReqVcaSupport + kVcaAnswerOffset, VcaSupport),
    NVR_MSG_SECRET(kReqAnprSettingsWrite, AnprSettingsRecord, post_http_password),
};
// The header declares the array without a bound, so other files cannot take its size; only here
// does the initializer fix it. The header's extern also gives this const external linkage, which
// it would not have by itself.
const size_t kMessageRecordCount = sizeof kMessageRecords / sizeof kMessageRecords[0];

// Searches this file's rows first, then the system module's, and returns the first match. The
// pointer goes into a constant table, so it stays valid for the whole run and must not be freed.
const MessageRecord *message_record(int32_t code)
{
    for (const MessageRecord &r : kMessageRecords)
        if (r.code == code)
            return &r;
    // This array has no known bound here, so a range-for cannot walk it as it does the one above;
    // the exported count marks its end.
    for (size_t i = 0; i < kSystemMessageRecordCount; ++i)
        if (kSystemMessageRecords[i].code == code)
            return &kSystemMessageRecords[i];
    return nullptr;
}

// Works in two passes: first the secret fields at their places in each record, then, for a row
// that is not a list, whatever follows the first record. The real values are gone from the
// caller's buffer afterwards, so code that still needs them must keep a copy.
void message_mask_secrets(int32_t code, uint8_t *payload, size_t size)
{
    const MessageRecord *r = message_record(code);
    // Rows fill their secrets from the front and leave unused slots zeroed, so a null first name
    // means the record has none. The size test keeps the division below from dividing by zero.
    if (!r || !r->secrets[0].field || !payload || r->size == 0)
        return;
    // Rounds up, so a record cut short at the end still counts and the part of its secret that
    // arrived is masked. For a list of 100-byte records, 250 bytes give 2 + 1 = 3.
    size_t records = size / r->size + (size % r->size ? 1 : 0);
    // Without a list, an uneven length does not tell where another record would start, so only the
    // first is masked by field. With a 100-byte record and 250 bytes, the count drops from 3 to 1
    // and the memset below stars bytes 100 to 249.
    if (!r->list && records > 1 && size % r->size != 0)
        records = 1;
    for (size_t i = 0; i < records; ++i) {
        for (const MessageSecret &s : r->secrets) {
            if (!s.field)
                continue;
            size_t from = i * r->size + s.offset;
            // Cuts the field at the end of the payload. With 100-byte records and a 16-byte secret
            // at offset 40, the one in record 2 starts at 240; if the payload has 250 bytes, only
            // 240 to 249 are touched. If the payload ends before the field, both loops below do
            // nothing.
            size_t end = std::min(size, from + s.size);
            bool set = false;
            for (size_t k = from; k < end; ++k)
                set = set || payload[k] != 0;
            // The stars cover the full width, zero padding included, so they do not show how long
            // the secret was. They also replace the terminating zero, so a reader has to stop at
            // the field's size.
            for (size_t k = from; set && k < end; ++k)
                payload[k] = '*';
        }
    }
    // Bytes past the last whole record of a single-record payload: what they are is not known.
    if (!r->list && size > r->size)
        memset(payload + r->size, '*', size - r->size);
}
