// Records of the camera channel commands: what the core daemon reports about the cameras (status,
// search results, stream capabilities, upgrade state) and the requests that add, test, re-address,
// re-stream and upgrade them; the stored protocol and model tables; the defaults of a fresh device.
// Texts are NUL-terminated and cut to size; bytes no field covers are zero in requests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/records/camera.h"
#include "platform/zudb_family.h"

// Request codes; an answer is the code + 5000.
constexpr int kReqCamAdded = 1201;       // int32 channel, nowait
constexpr int kReqCamRemoved = 1202;     // int32 channel, nowait
constexpr int kReqCamChanged = 1203;     // int32 channel, nowait
constexpr int kReqCamPoe = 1206;         // {channel, otherPoe}, nowait
constexpr int kReqCamSearch = 3200;
constexpr int kReqCamStatusList = 3201;
constexpr int kReqCamTest = 3202;
constexpr int kReqCamStreamSet = 3203;
constexpr int kReqCamStreamCaps = 3204;
constexpr int kReqCamAddress = 3205;
constexpr int kReqCamProbe = 3227;
constexpr int kReqCamAddressBatch = 3229; // nowait; results come with 3230
constexpr int kReqCamAddressResults = 3230;
constexpr int kReqCamUrlUpgrade = 3379;
constexpr int kReqCamUpgrade = 3385;
constexpr int kReqCamUpgradeState = 3386;
constexpr int kReqCamUpgradeStop = 3390; // nowait
constexpr int kReqRecordCalendar = 3493;

// Camera status entry, one per camera in answer 8201.
struct CameraStatusEntry {
    int32_t id;
    int32_t managePort;
    int32_t camProtocol;
    int32_t state;
    int32_t mainRtspPort;
    char ipAddr[32];
    char vendor[192];
    char sn[128];
    char fwVersion[64];
    char mac[48];
    char model[324];
    int32_t poechannel;
    int32_t physicalport;
    int32_t alarmin;
    int32_t alarmout;
    int32_t whiteLed;
    int32_t ledAlarm;
    int32_t ledManual;
    int32_t minorid;
    int32_t subState;
    int32_t connectState;
    char snReal[64];
    char ddns[64];
    char chipinfo[64];
} __attribute__((packed));
static_assert(sizeof(CameraStatusEntry) == 1040);
static_assert(offsetof(CameraStatusEntry, ipAddr) == 20);
static_assert(offsetof(CameraStatusEntry, vendor) == 52);
static_assert(offsetof(CameraStatusEntry, sn) == 244);
static_assert(offsetof(CameraStatusEntry, fwVersion) == 372);
static_assert(offsetof(CameraStatusEntry, mac) == 436);
static_assert(offsetof(CameraStatusEntry, model) == 484);
static_assert(offsetof(CameraStatusEntry, poechannel) == 808);
static_assert(offsetof(CameraStatusEntry, connectState) == 844);
static_assert(offsetof(CameraStatusEntry, snReal) == 848);
static_assert(offsetof(CameraStatusEntry, ddns) == 912);
static_assert(offsetof(CameraStatusEntry, chipinfo) == 976);

// Search result entry, one per camera found in answer 8200.
struct CameraSearchEntry {
    char ipAddr[32];
    char macAddr[32];
    int32_t managePort;
    int32_t protocol;
    char vendor[192];
    char sn[128];
    char fwVersion[64];
    char model[64];
    int32_t modelId;
    char netmask[32];
    char dns[32];
    char gateway[32];
    char netif[8];
    int32_t active_status;
    char name[64];
    char snReal[64];
} __attribute__((packed));
static_assert(sizeof(CameraSearchEntry) == 760);
static_assert(offsetof(CameraSearchEntry, managePort) == 64);
static_assert(offsetof(CameraSearchEntry, vendor) == 72);
static_assert(offsetof(CameraSearchEntry, sn) == 264);
static_assert(offsetof(CameraSearchEntry, fwVersion) == 392);
static_assert(offsetof(CameraSearchEntry, model) == 456);
static_assert(offsetof(CameraSearchEntry, modelId) == 520);
static_assert(offsetof(CameraSearchEntry, netmask) == 524);
static_assert(offsetof(CameraSearchEntry, netif) == 620);
static_assert(offsetof(CameraSearchEntry, active_status) == 628);
static_assert(offsetof(CameraSearchEntry, name) == 632);
static_assert(offsetof(CameraSearchEntry, snReal) == 696);

constexpr int kStreamResolutions = 24;

struct StreamResolution {
    int32_t width;
    int32_t height;
} __attribute__((packed));

// One stream's capabilities and current settings inside answer 8204.
struct StreamCaps {
    StreamResolution res[kStreamResolutions];
    int32_t framerateMax;
    int32_t framerateMin;
    int32_t bitrateMax;
    int32_t bitrateMin;
    int32_t videoType;
    int32_t curWidth;
    int32_t curHeight;
    int32_t framerate;
    int32_t bitrate;
    int32_t iframeinterval;
    int32_t bitrateCtrl;
    int32_t iframeIntervalMin;
    int32_t iframeIntervalMax;
} __attribute__((packed));
static_assert(sizeof(StreamCaps) == 244);

// Stream capability record (answer 8204); past stateCode it means something only when that is 0.
struct StreamCapsRecord {
    int32_t stateCode;
    int32_t id;
    StreamCaps main;
    StreamCaps sub;
    int32_t subEnable;
    int32_t audioEnable;
    int32_t videoTypeEnable;
    int32_t ipc_type;
    int32_t mainStream;
    int32_t subStream;
    int32_t SupportSmartStream;
    int32_t SmartStream;
    int32_t SmartStreamLevel;
    int32_t SubSupportSmartStream;
    int32_t SubSmartStream;
    int32_t SubSmartStreamLevel;
    int32_t mainGop;
    int32_t subGop;
    int32_t thirdGop;
    int32_t reserved[16];
} __attribute__((packed));
static_assert(sizeof(StreamCapsRecord) == 620);
static_assert(offsetof(StreamCapsRecord, main) == 8);
static_assert(offsetof(StreamCapsRecord, main.framerateMax) == 200);
static_assert(offsetof(StreamCapsRecord, main.videoType) == 216);
static_assert(offsetof(StreamCapsRecord, main.iframeIntervalMax) == 248);
static_assert(offsetof(StreamCapsRecord, sub) == 252);
static_assert(offsetof(StreamCapsRecord, sub.framerateMax) == 444);
static_assert(offsetof(StreamCapsRecord, sub.videoType) == 460);
static_assert(offsetof(StreamCapsRecord, subEnable) == 496);
static_assert(offsetof(StreamCapsRecord, SupportSmartStream) == 520);
static_assert(offsetof(StreamCapsRecord, mainGop) == 544);
static_assert(offsetof(StreamCapsRecord, thirdGop) == 552);

// Stream settings request 3203; -1 leaves a value unchanged.
struct StreamSettingsRequest {
    char target[68];  // 64 '0'/'1' characters, character i for channel i
    int32_t transmitProtocol;
    int32_t syncTime;
    int32_t unused76; // always -1
    int32_t videoTypeEnable;
    int32_t subEnable;
    int32_t fisheyeType;
    int32_t zero92;
    int32_t mainVideoType;
    int32_t mainWidth;
    int32_t mainHeight;
    int32_t mainFramerate;
    int32_t mainBitrate;
    int32_t mainIframeInterval;
    int32_t mainBitrateControl;
    int32_t mainSmartStream;
    int32_t mainSmartStreamLevel;
    int32_t recordType;
    int32_t eventFramerate;
    int32_t eventIframeInterval;
    int32_t eventBitrate;
    int32_t zero148;
    int32_t subVideoType;
    int32_t subWidth;
    int32_t subHeight;
    int32_t subFramerate;
    int32_t subBitrate;
    int32_t subIframeInterval;
    int32_t subBitrateControl;
    int32_t subSmartStream;
    int32_t subSmartStreamLevel;
    int32_t tail[4]; // always -1
} __attribute__((packed));
static_assert(sizeof(StreamSettingsRequest) == 204);
static_assert(offsetof(StreamSettingsRequest, transmitProtocol) == 68);
static_assert(offsetof(StreamSettingsRequest, videoTypeEnable) == 80);
static_assert(offsetof(StreamSettingsRequest, mainVideoType) == 96);
static_assert(offsetof(StreamSettingsRequest, recordType) == 132);
static_assert(offsetof(StreamSettingsRequest, subVideoType) == 152);
static_assert(offsetof(StreamSettingsRequest, subSmartStreamLevel) == 184);
static_assert(offsetof(StreamSettingsRequest, tail) == 188);

// Address change of one camera (request 3205, 388 bytes; 3229 adds channel and sequence).
struct CameraAddressRequest {
    char macAddr[48];
    char oldIpcAddr[32];
    char newIpcAddr[32];
    char netmask[32];
    char gateway[32];
    char primaryDNS[32];
    int32_t port;
    char username[64];
    char password[36]; // at most 32 characters
    int32_t protocol;
    char reserved[64];
    char netif[8];     // at most 5 characters
} __attribute__((packed));
static_assert(sizeof(CameraAddressRequest) == 388);
static_assert(offsetof(CameraAddressRequest, oldIpcAddr) == 48);
static_assert(offsetof(CameraAddressRequest, primaryDNS) == 176);
static_assert(offsetof(CameraAddressRequest, port) == 208);
static_assert(offsetof(CameraAddressRequest, username) == 212);
static_assert(offsetof(CameraAddressRequest, password) == 276);
static_assert(offsetof(CameraAddressRequest, protocol) == 312);
static_assert(offsetof(CameraAddressRequest, netif) == 380);

struct CameraAddressBatchRequest {
    CameraAddressRequest addr;
    int32_t channelId;
    int32_t modifynum;
} __attribute__((packed));
static_assert(sizeof(CameraAddressBatchRequest) == 396);
static_assert(offsetof(CameraAddressBatchRequest, channelId) == 388);

constexpr int kAddressResults = 64;

struct CameraAddressResult {
    char mac[48];
    int32_t result;
} __attribute__((packed));
static_assert(sizeof(CameraAddressResult) == 52);

// Answer 8230: the results of the last batch address change.
struct CameraAddressResults {
    int32_t reserved0;
    int32_t count;
    int32_t reserved1[2];
    CameraAddressResult entry[kAddressResults];
} __attribute__((packed));
static_assert(sizeof(CameraAddressResults) == 3344);
static_assert(offsetof(CameraAddressResults, entry) == 16);

// Connection test of a camera by address: request 3202 and the probe 3227.
struct CameraTestRequest {
    char ipAddr[32];
    int32_t managePort;
    char userName[64];
    char password[36]; // at most 32 characters
    int32_t camProtocol;
    char reserved[72];
} __attribute__((packed));
static_assert(sizeof(CameraTestRequest) == 212);
static_assert(offsetof(CameraTestRequest, userName) == 36);
static_assert(offsetof(CameraTestRequest, password) == 100);
static_assert(offsetof(CameraTestRequest, camProtocol) == 136);

struct CameraProbeRequest {
    int32_t reserved0;
    char ipAddr[32];
    int32_t port;
    char userName[64];
    char password[36]; // at most 32 characters
    int32_t camProtocol;
    int32_t reserved1;
} __attribute__((packed));
static_assert(sizeof(CameraProbeRequest) == 148);
static_assert(offsetof(CameraProbeRequest, port) == 36);
static_assert(offsetof(CameraProbeRequest, password) == 104);
static_assert(offsetof(CameraProbeRequest, camProtocol) == 140);

// Recording calendar: request 3493 and answer 8493 (day d at days[d - 1]).
struct RecordCalendarRequest {
    int32_t mainStream; // 1 when "streamType" is 1
    int32_t year;
    int32_t month;      // 1..12
    char target[68];    // 64 '0'/'1' characters
} __attribute__((packed));
static_assert(sizeof(RecordCalendarRequest) == 80);

struct RecordCalendarAnswer {
    int32_t reserved0;
    int32_t days[31];
    int32_t reserved1;
} __attribute__((packed));
static_assert(sizeof(RecordCalendarAnswer) == 132);
static_assert(offsetof(RecordCalendarAnswer, days) == 4);

// Camera change log detail, packed into the operation log record (kind 111).
constexpr int32_t kCamLogDetailKind = 111;
struct CameraLogDetail {
    int32_t parameter; // 903 change, 901 add
    char addr[64];
    int32_t managePort;
    int32_t chnNo;     // channel + 1
    char reserved[64];
    char protocol[16];
    char transport[16];
    uint8_t syncTime;
    uint8_t pad[3];
} __attribute__((packed));
static_assert(sizeof(CameraLogDetail) == 176);
static_assert(offsetof(CameraLogDetail, chnNo) == 72);
static_assert(offsetof(CameraLogDetail, protocol) == 140);
static_assert(offsetof(CameraLogDetail, transport) == 156);
static_assert(offsetof(CameraLogDetail, syncTime) == 172);

// ---- batch upgrade ----
constexpr char kCamUpgradeImage[] = "/dev/shm/updateIPCFM.bin";

// Request 3385: upgrade from the uploaded image.
struct CameraUpgradeRequest {
    uint64_t mask;
    uint64_t resetComplement; // ~reset mask
    int32_t fileSize;
    char reserved[260];
} __attribute__((packed));
static_assert(sizeof(CameraUpgradeRequest) == 280);

// Request 3379: upgrade from an image address the daemon downloads.
struct CameraUrlUpgradeRequest {
    uint64_t mask;
    int64_t reset;
    int32_t reserved0;
    char url[128];
    char target[128];
    int32_t reserved1;
} __attribute__((packed));
static_assert(sizeof(CameraUrlUpgradeRequest) == 280);
static_assert(offsetof(CameraUrlUpgradeRequest, url) == 20);
static_assert(offsetof(CameraUrlUpgradeRequest, target) == 148);

// Answers 8379 and 8386.
struct CameraUpgradeState {
    uint64_t mask;
    int32_t state[64];
} __attribute__((packed));
static_assert(sizeof(CameraUpgradeState) == 264);

// ---- stored protocol and model tables ----
constexpr int kIpcProtocolMax = 64;
constexpr int kIpcModelMax = 256;

struct IpcProtocolRecord {
    int32_t id;
    char name[24];
    int32_t protocolFunction;
    int32_t enable;
    int32_t display_model;
} __attribute__((packed));
static_assert(sizeof(IpcProtocolRecord) == 40);
static_assert(offsetof(IpcProtocolRecord, display_model) == 36);

struct IpcModelRecord {
    int32_t id;
    int32_t protocol;
    char name[32];
    int32_t alarm_type;
    int32_t default_model;
} __attribute__((packed));
static_assert(sizeof(IpcModelRecord) == 48);
static_assert(offsetof(IpcModelRecord, alarm_type) == 40);

// read_ipc_protocol_row(file, rec, index), write_ipc_protocol_row(file, rec, index).
ZUDB_INDEXED_RECORD(ipc_protocol_row, IpcProtocolRecord, "ipc_protocol", kIpcProtocolMax)
// read_ipc_model(file, rec, model id), write_ipc_model(file, rec, model id).
ZUDB_INDEXED_RECORD(ipc_model, IpcModelRecord, "ipc_model", kIpcModelMax)

// Every stored protocol record in index order; the index of each beside it.
struct IpcProtocolRow {
    int index;
    IpcProtocolRecord rec;
};
std::vector<IpcProtocolRow> read_ipc_protocols(const char *file);
int write_ipc_protocol(const char *file, const IpcProtocolRecord &rec, int index);
// The stored models of one protocol in model id order.
std::vector<IpcModelRecord> read_ipc_models_by_protocol(const char *file, int32_t protocol);

// ---- defaults of a fresh device ----
// A cleared channel: its id, the cleared flag, enable 0.
inline void camera_clear_record(CameraRecord *rec, int32_t chn)
{
    memset(rec, 0, sizeof *rec);
    rec->id = chn;
    rec->cleared = 1;
}
