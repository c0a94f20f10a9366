// Defaults of a fresh device. A new setting with a device-wide default is one line here; readers
// still pass their own default, so a missing line never breaks a command.
#include "tools/nvrdb/defaults.h"

#include "tools/nvrdb/alarm_rows.h"
#include "tools/nvrdb/camera_rows.h"
#include "tools/nvrdb/video_rows.h"

namespace {

const ZudbDefaultParam kZudbDefaultParams[] = {
    {SQLITE_FILE_NAME, "max_cameras", "32"},
    {SQLITE_FILE_NAME, "alarm_in", "16"},
    {SQLITE_FILE_NAME, "alarm_out", "4"},
    {SQLITE_FILE_NAME, "group_mode", "0"},
    {SQLITE_FILE_NAME, "max_poe_num", "0"},
    {SQLITE_FILE_NAME, "ch_access", "0"},
    {SQLITE_FILE_NAME, "raidmode", "0"},
    {SQLITE_FILE_NAME, "esata_type", "0"},
    {SQLITE_FILE_NAME, "failover_mode", "0"},
    {SQLITE_FILE_NAME, "same_channel_exist", "0"},
    {SQLITE_FILE_NAME, "hardware_version", "V1.1"},
    {SQLITE_FILE_NAME, "software_version", "7x.7.0.9"},
    {SQLITE_FILE_NAME, "model", ""},
    {SQLITE_FILE_NAME, "plugin_version", "1.0"},
    {SQLITE_FILE_NAME, "mplugin_version", "1.0"},
    {SQLITE_FILE_NAME, "httpsenable", "0"},
    {SQLITE_FILE_NAME, "access_filter_enable", "0"},
    {SQLITE_FILE_NAME, "access_filter_type", "1"},
    {SQLITE_FILE_NAME, "display_mode", "0"},
    {SQLITE_FILE_NAME, "hdmihotplug", "1"},
    {SQLITE_FILE_NAME, "homologous", "1"},
    {SQLITE_FILE_NAME, "deviceid", "255"},
    {SQLITE_FILE_NAME, "wizard_enable", "0"},
    {SQLITE_FILE_NAME, "enable_push_msg", "0"},
    {SQLITE_FILE_NAME, "pushmsg_alarmin_type", "65535"},
    {SQLITE_FILE_NAME, "video_push_stream", "0"},
    // Access check: on, and sessions end after 30 idle minutes.
    {SQLITE_FILE_NAME, "session_check", "1"},
    {SQLITE_FILE_NAME, "session_idle_timeout", "1800"},
    // Login lock-out: this many failed logins in a row for one name from one address lock that
    // name there for this many seconds.
    {SQLITE_FILE_NAME, "login_max_failures", "5"},
    {SQLITE_FILE_NAME, "login_lock_seconds", "300"},
    // Largest uploaded file part in bytes (the largest firmware image fits).
    {SQLITE_FILE_NAME, "upload_max_size", "268435456"},
    // Origins of other sites whose pages may send requests with the session and read the
    // answers (exact origins, separated by spaces or commas; empty: none). Only an administrator
    // changes it; "scripts/demo --allow-origin" sets it for a development server.
    {SQLITE_FILE_NAME, "allowed_origins", ""},
    // Packet capture folders must resolve inside this folder (where storage is mounted).
    {SQLITE_FILE_NAME, "capture_root", "/mnt"},
    // The password the recorder gives its PoE cameras until one is set in "poepsd".
    {SQLITE_FILE_NAME, "poepsd_default", "poe123"},
};

// Records with a device-wide default; any other record that was never written reads as zeros.
const ZudbDefaultRecord kZudbDefaultRecords[] = {
    // Analytics event actions: 64 channels x 9 events.
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 0), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 1),
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 2), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 3),
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 4), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 5),
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 6), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 7),
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(smart_event_row), 8),
    // Plate list modes -1..2 (stored at mode + 1): 64 channels x 4.
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(anpr_event_row), 0), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(anpr_event_row), 1),
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(anpr_event_row), 2), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(anpr_event_row), 3),
    // Regional counting actions: 64 channels x 4 regions.
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(regional_pcnt_row), 0), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(regional_pcnt_row), 1),
    NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(regional_pcnt_row), 2), NVR_VIDEO_ROWS64(&ZUDB_KIND_OF(regional_pcnt_row), 3),
    // Camera channels: 64 cleared camera records, the camera protocols and their models.
    NVR_CAMERA_CHANNEL_ROWS,
    // Alarm inputs and outputs: 16 + 4 of the recorder, 64 x 4 camera inputs, 64 x 2 camera outputs.
    NVR_ALARM_DEFAULT_ROWS,
    // On-screen display names "CAM1".."CAM64" and the recorder's privacy masks: 64 channels each.
    NVR_OVERLAY_DEFAULT_ROWS,
};

} // namespace

const ZudbDefaults kNvrDefaults = {kZudbDefaultParams, sizeof kZudbDefaultParams / sizeof kZudbDefaultParams[0],
                                   kZudbDefaultRecords, sizeof kZudbDefaultRecords / sizeof kZudbDefaultRecords[0]};
