// Records, request codes and handlers of the device administration commands: the device log
// (search, entry text, CSV export), maintenance and configuration files, firmware upgrades.
// Only the system module's own files include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/oplog.h"
#include "modules/module.h"
#include "platform/zufs_log.h"

// ---- device log ----
constexpr int32_t kReqLogExport = 3494;  // LogSearchRequest; answer 8494: LogExportAnswer
constexpr int32_t kReqLogSearch = 3495;  // LogSearchRequest; answer 8495: LogSearchAnswer
constexpr int32_t kReqLogDetail = 3488;  // OperationLogRecord; answer 8488: NUL-terminated text

constexpr int kLogSubTypeMax = 100;
constexpr int kLogPageMax = 100;
constexpr size_t kLogEntryTextSize = 4096; // text beside each record of an export file

// The search and export request.
struct LogSearchRequest {
    int32_t startTime;   // local time as seconds since 1970
    int32_t endTime;
    int32_t mainType;
    uint8_t reserved0[4];
    int64_t subTypes[kLogSubTypeMax];
    int32_t subTypeCount;
    int32_t page;        // search: requested page; export: 1
    uint64_t chnMask;    // bit n = channel n
    int32_t noChn;       // also entries without a channel
    uint8_t reserved1[4];
} __attribute__((packed));
static_assert(sizeof(LogSearchRequest) == 840);
static_assert(offsetof(LogSearchRequest, mainType) == 8);
static_assert(offsetof(LogSearchRequest, subTypes) == 16);
static_assert(offsetof(LogSearchRequest, subTypeCount) == 816);
static_assert(offsetof(LogSearchRequest, page) == 820);
static_assert(offsetof(LogSearchRequest, chnMask) == 824);
static_assert(offsetof(LogSearchRequest, noChn) == 832);

// One page of search results; the first `num` records are valid.
struct LogSearchAnswer {
    int32_t total;
    int32_t num;
    OperationLogRecord records[kLogPageMax];
} __attribute__((packed));
static_assert(sizeof(LogSearchAnswer) == 68008);
static_assert(offsetof(LogSearchAnswer, records) == 8);

// Where the daemon wrote an export: int32 count, then per entry a record and its 4096-byte text.
struct LogExportAnswer {
    int32_t unused;
    char path[64];
} __attribute__((packed));
static_assert(sizeof(LogExportAnswer) == 68);

// Translation id of a main type (1, 2, 4, 8, 32, 64), or -1.
int log_main_type_text_id(int main_type);
// The log type catalogue ("/1015").
void on_get_log_types(char *request);

// ---- maintenance ----
constexpr int32_t kReqRestart = 1703;        // no payload, no wait
constexpr int32_t kReqSectionChanged = 1702; // 32-byte area name
constexpr int32_t kReqDeviceId = 1705;       // int32 device id
constexpr int32_t kReqMaintainChanged = 2102; // no payload
constexpr int32_t kReqRestoreFlags = 3311;   // int32 keepIp, int32 keepUser
constexpr int32_t kReqRestoreDefaults = 3410; // no payload
constexpr int32_t kReqSystemInfo = 3400;     // no payload; answer 8400: DeviceInfoRecord

// The device's facts (answer 8400); texts are NUL-terminated within their fields. Named apart from
// the camera module's SystemInfoRecord, a different answer.
struct DeviceInfoRecord {
    int32_t deviceId;
    int32_t maxCameras;
    uint8_t reserved0[8];
    int32_t maxSensor;
    int32_t maxAlarm;
    uint8_t reserved1[4];
    int32_t maxAudioOut;
    int32_t displayNum;
    uint8_t reserved2[8];
    int32_t maxRs485;
    uint8_t reserved3[4];
    int32_t maxNetworkLan;
    uint8_t reserved4[4];
    int32_t oemVersion;
    uint8_t reserved5[4];
    int32_t zuddns;
    char sn[65];
    char prefix[16];
    char product[32];
    char software[32];
    char hwver[192];
    char mac[43];
    int32_t supportTalk;
    uint8_t reserved6[136];
} __attribute__((packed));
static_assert(sizeof(DeviceInfoRecord) == 592);
static_assert(offsetof(DeviceInfoRecord, maxSensor) == 16);
static_assert(offsetof(DeviceInfoRecord, maxAlarm) == 20);
static_assert(offsetof(DeviceInfoRecord, maxAudioOut) == 28);
static_assert(offsetof(DeviceInfoRecord, displayNum) == 32);
static_assert(offsetof(DeviceInfoRecord, maxRs485) == 44);
static_assert(offsetof(DeviceInfoRecord, maxNetworkLan) == 52);
static_assert(offsetof(DeviceInfoRecord, oemVersion) == 60);
static_assert(offsetof(DeviceInfoRecord, zuddns) == 68);
static_assert(offsetof(DeviceInfoRecord, sn) == 72);
static_assert(offsetof(DeviceInfoRecord, prefix) == 137);
static_assert(offsetof(DeviceInfoRecord, product) == 153);
static_assert(offsetof(DeviceInfoRecord, software) == 185);
static_assert(offsetof(DeviceInfoRecord, hwver) == 217);
static_assert(offsetof(DeviceInfoRecord, mac) == 409);
static_assert(offsetof(DeviceInfoRecord, supportTalk) == 452);

// How long logs and pictures stay stored (-1, 0, 1, or an even number of units up to 12).
struct MaintainRecord {
    int32_t logRetention;
    int32_t photoRetention;
} __attribute__((packed));
static_assert(sizeof(MaintainRecord) == 8);
int read_disk_maintain_info(MaintainRecord *rec);
int write_disk_maintain_info(const MaintainRecord *rec);

// ---- firmware upgrade ----
constexpr int32_t kReqUpgrade = 1713;          // int32 reset flag; answer 6713: int32 status
constexpr int32_t kReqOnlineCheck = 1715;      // no payload; answer 6715: OnlineUpgradeInfo
constexpr int32_t kReqOnlineDownload = 1716;   // OnlineDownloadRequest; answer 6716: int32 status
constexpr int32_t kReqOnlineDelete = 1717;     // no payload; answer 6717: int32 status
constexpr int32_t kReqUpgradePrepare = 1721;   // no payload, no answer
constexpr int32_t kReqCameraUpgrade = 3350;    // CameraUpgradeRequest; answer 8350: channel, status
constexpr int32_t kReqCameraUpgradeStop = 3351; // no payload, no answer
constexpr int32_t kReqCameraCheck = 3365;      // uint64 mask; answer 8365: 64 OnlineUpgradeInfo

struct OnlineUpgradeInfo {
    int32_t state;
    int32_t fileSize;
    char softversion[64];
    char url[128];
    char description[128];
} __attribute__((packed));
static_assert(sizeof(OnlineUpgradeInfo) == 328);
static_assert(offsetof(OnlineUpgradeInfo, url) == 72);
static_assert(offsetof(OnlineUpgradeInfo, description) == 200);

struct OnlineDownloadRequest {
    char url[128];
    char target[128];
} __attribute__((packed));
static_assert(sizeof(OnlineDownloadRequest) == 256);

struct CameraUpgradeRequest {
    int32_t channel;
    int32_t reset;
    char path[256];
} __attribute__((packed));
static_assert(sizeof(CameraUpgradeRequest) == 264);
static_assert(offsetof(CameraUpgradeRequest, path) == 8);

// ---- handlers ----
void on_get_log_info(char *request);
void on_get_log_details(char *request);
void on_download_logfile(char *request);
void on_check_download_log(char *request);
void on_log_search_info_cb(const NvrAnswer &a);
void on_log_web_get_log_detail_cb(const NvrAnswer &a);
void on_log_web_export_info_cb(const NvrAnswer &a);

void on_restart_device(char *request);
void on_get_restart_state(char *request);
void on_restore_device(char *request);
void on_export_config(char *request);
void on_import_config(char *request);
void on_get_system_info(char *request);
void on_get_system_info_cb(const NvrAnswer &a);
void on_set_system_info(char *request);
void on_download_config(char *request);
void on_get_auto_maintenance(char *request);
void on_set_auto_maintenance(char *request);

void on_upgrade_system(char *request);
void on_clean_upgrade_files(char *request);
void on_cgi_upgrade_system_init(char *request);
void on_upgrade_camera(char *request);
void on_start_upgrade_camera(char *request);
void on_stop_upgrade_camera(char *request);
void on_get_online_upgrade(char *request);
void on_del_online_upgrade(char *request);
void on_check_nvr_online_upgrade(char *request);
void on_nvr_online_upgrade(char *request);
void on_check_ipc_online_upgrade(char *request);
void on_upgrade_status_cb(const NvrAnswer &a);
void on_start_upgrade_camera_cb(const NvrAnswer &a);
void on_check_nvr_online_upgrade_cb(const NvrAnswer &a);
void on_get_online_upgrade_cb(const NvrAnswer &a);
void on_del_online_upgrade_cb(const NvrAnswer &a);
void on_check_ipc_online_upgrade_cb(const NvrAnswer &a);

// The restart that follows a restart request or a successful upgrade (log 200/900, then 1703).
void admin_restart(void);
// Writes a JSON object compactly with the JSON header.
struct json_object;
void admin_write_json(json_object *obj);
