// Daemon payloads of the playback module (search, playback sessions, export, live view), one
// packed little-endian struct each, with the request and answer codes they travel under.
#pragma once
#include <cstddef>
#include <cstdint>

// Requests.
constexpr int32_t kReqFastForward = 1112;   // PlaybackSessionList with speeds, nowait
constexpr int32_t kReqStepBatch = 1113;     // PlaybackSessionList, count not set, nowait
constexpr int32_t kReqSlowForward = 1149;   // PlaybackChannelSpeed, nowait
constexpr int32_t kReqPlayTime = 1153;      // int32 session id; answer 6153
constexpr int32_t kReqSearch = 1159;        // PlaybackSearch; answer 6159
constexpr int32_t kReqCloseSearch = 1160;   // PlaybackSessionList, nowait
constexpr int32_t kReqSearchPage = 1161;    // PlaybackSearchPage; answer 6161
constexpr int32_t kReqStart = 1162;         // PlaybackStart; answer 6162
constexpr int32_t kReqStop = 1164;          // PlaybackSessionList, nowait
constexpr int32_t kReqPause = 1165;         // PlaybackSessionList, nowait
constexpr int32_t kReqResume = 1166;        // int32 session id, int32 direction, nowait
constexpr int32_t kReqSpeed = 1167;         // PlaybackSessionSpeed, nowait
constexpr int32_t kReqStepForward = 1170;   // PlaybackSessionList, nowait
constexpr int32_t kReqJump = 1171;          // PlaybackJump; answers 6171, 8104, 8115
constexpr int32_t kReqExport = 1173;        // ExportRequest; answers 6173, many
constexpr int32_t kReqTranscode = 1176;     // TranscodeRequest; answer 6176
constexpr int32_t kReqTranscodeState = 1177; // int32 ch, int32 sid; answer 6177
constexpr int32_t kReqStopExport = 1178;    // no payload, nowait
constexpr int32_t kReqPicture = 1205;       // PictureSettings, nowait
constexpr int32_t kReqStopLive = 1901;      // LiveStreamRequest, nowait
constexpr int32_t kReqStopAllLive = 1902;   // no payload, nowait
constexpr int32_t kReqCloseSession = 1903;  // int32 session id, nowait
constexpr int32_t kReqPictureQuery = 3002;  // int32 channel; answer 8002
constexpr int32_t kReqStartMask = 3109;     // PlaybackStartMask; answer 8103 (not 8109)
constexpr int32_t kReqLive = 3500;          // LiveStreamRequest; answer 8500
constexpr int32_t kReqOpenSession = 3502;   // int32 playback session id; answer 8502
constexpr int32_t kReqStreamAddresses = 3503; // no payload; answer 8503
constexpr int32_t kReqExternPorts = 3506;   // no payload; answer 8506
constexpr int32_t kReqBusyState = 4011;     // no payload; answer 9011

// Answers.
constexpr int32_t kAnsStatus = 6148;
constexpr int32_t kAnsPlayTime = 6153;
constexpr int32_t kAnsSearch = 6159;
constexpr int32_t kAnsSearchPage = 6161;
constexpr int32_t kAnsStart = 6162;
constexpr int32_t kAnsJump = 6171;
constexpr int32_t kAnsExportData = 6173;
constexpr int32_t kAnsTranscode = 6176;
constexpr int32_t kAnsTranscodeState = 6177;
constexpr int32_t kAnsPicture = 8002;
constexpr int32_t kAnsPlayTime2 = 8102;
constexpr int32_t kAnsStartMask = 8103;
constexpr int32_t kAnsJumpTime = 8104;
constexpr int32_t kAnsJumpTimes = 8115;
constexpr int32_t kAnsPlayTimes = 8116;
constexpr int32_t kAnsLive = 8500;
constexpr int32_t kAnsOpenSession = 8502;
constexpr int32_t kAnsStreamAddresses = 8503;
constexpr int32_t kAnsExternPorts = 8506;
constexpr int32_t kAnsBusyState = 9011;

constexpr int kMaxSessions = 64;

// Sessions to stop, pause, step, close or speed up (1112, 1113, 1160, 1164, 1165, 1170).
struct PlaybackSessionList {
    int32_t sid[kMaxSessions];
    int32_t reserved0;
    int32_t speed[kMaxSessions]; // 1112 only
    uint8_t reserved1[516];
    int32_t num;                 // entries in sid; 0 for 1113
    int32_t reserved2;
} __attribute__((packed));
static_assert(sizeof(PlaybackSessionList) == 1040);
static_assert(offsetof(PlaybackSessionList, reserved0) == 256);
static_assert(offsetof(PlaybackSessionList, speed) == 260);
static_assert(offsetof(PlaybackSessionList, reserved1) == 516);
static_assert(offsetof(PlaybackSessionList, num) == 1032);

struct PlaybackSearch {
    char chnMask[64];     // '1' searched channel, '0' other channels below the channel count
    int32_t reserved0;
    int32_t one;          // always 1
    int32_t subStream;    // 1 for "streamType" 1
    int32_t minusOne[2];  // always -1
    char startTime[32];
    char endTime[32];
    uint8_t reserved1[68];
} __attribute__((packed));
static_assert(sizeof(PlaybackSearch) == 216);
static_assert(offsetof(PlaybackSearch, one) == 68);
static_assert(offsetof(PlaybackSearch, subStream) == 72);
static_assert(offsetof(PlaybackSearch, minusOne) == 76);
static_assert(offsetof(PlaybackSearch, startTime) == 84);
static_assert(offsetof(PlaybackSearch, endTime) == 116);

struct PlaybackSearchPage {
    int32_t sid;
    int32_t page;
    uint8_t reserved[12];
} __attribute__((packed));
static_assert(sizeof(PlaybackSearchPage) == 20);

struct PlaybackStart {
    int32_t channel;
    int32_t sid;
    uint8_t reserved[8];
    char startTime[32];
    char endTime[32];
    char playTime[32];
} __attribute__((packed));
static_assert(sizeof(PlaybackStart) == 112);
static_assert(offsetof(PlaybackStart, startTime) == 16);
static_assert(offsetof(PlaybackStart, endTime) == 48);
static_assert(offsetof(PlaybackStart, playTime) == 80);

struct PlaybackStartMask {
    int64_t playTime;     // seconds since the epoch, "playTime" read as local time
    char playText[32];
    int32_t mask[8];      // "mask0".."mask7" as sent
} __attribute__((packed));
static_assert(sizeof(PlaybackStartMask) == 72);
static_assert(offsetof(PlaybackStartMask, playText) == 8);
static_assert(offsetof(PlaybackStartMask, mask) == 40);

struct PlaybackSessionSpeed {
    int32_t speed;
    int32_t single;       // 1 when speed is 2 and exactly one session is given
    int32_t sid[kMaxSessions];
    int32_t num;
} __attribute__((packed));
static_assert(sizeof(PlaybackSessionSpeed) == 268);
static_assert(offsetof(PlaybackSessionSpeed, sid) == 8);
static_assert(offsetof(PlaybackSessionSpeed, num) == 264);

struct PlaybackChannelSpeed {
    int32_t speed;
    int32_t reserved;
    int32_t chn[kMaxSessions];
    int32_t num;
} __attribute__((packed));
static_assert(sizeof(PlaybackChannelSpeed) == 268);
static_assert(offsetof(PlaybackChannelSpeed, chn) == 8);
static_assert(offsetof(PlaybackChannelSpeed, num) == 264);

struct PlaybackJump {
    int32_t chn[kMaxSessions];
    int32_t sid[kMaxSessions];
    int32_t num;
    char jumpTime[64];
} __attribute__((packed));
static_assert(sizeof(PlaybackJump) == 580);
static_assert(offsetof(PlaybackJump, sid) == 256);
static_assert(offsetof(PlaybackJump, num) == 512);
static_assert(offsetof(PlaybackJump, jumpTime) == 516);

// Answers 6159 and 6161: one recording section each.
struct PlaybackSection {
    int32_t channel;
    int32_t sid;
    int32_t reserved0;
    int32_t lock;
    int32_t reserved1;
    int32_t recordType;
    char startTime[20];
    char endTime[20];
    uint8_t reserved2[16];
} __attribute__((packed));
static_assert(sizeof(PlaybackSection) == 80);
static_assert(offsetof(PlaybackSection, lock) == 12);
static_assert(offsetof(PlaybackSection, recordType) == 20);
static_assert(offsetof(PlaybackSection, startTime) == 24);
static_assert(offsetof(PlaybackSection, endTime) == 44);

// Answer 8103: the playback session a start by masks opened.
struct PlaybackMaskResult {
    int32_t sid;
    char realPlayTime[32];
    int32_t status;       // 0 success
} __attribute__((packed));
static_assert(sizeof(PlaybackMaskResult) == 40);
static_assert(offsetof(PlaybackMaskResult, status) == 36);

// Answer 8502: where the player fetches the session's stream.
struct PlaybackSessionInfo {
    int32_t sid;
    int32_t port;
    int32_t externalPort;
    int32_t externalHttpPort;
    int32_t ddnsPort;
    int32_t ddnsHttpPort;
    char sourcePath[128];
} __attribute__((packed));
static_assert(sizeof(PlaybackSessionInfo) == 152);
static_assert(offsetof(PlaybackSessionInfo, sourcePath) == 24);

// Answers 8115 and 8116.
struct PlaybackSessionTime {
    int32_t sid;
    int32_t reserved;
    int64_t time;
} __attribute__((packed));
static_assert(sizeof(PlaybackSessionTime) == 16);
static_assert(offsetof(PlaybackSessionTime, time) == 8);

// Request 1173: one channel's recording between two times ("%d-%d-%d %d:%d:%d").
struct ExportRequest {
    int32_t channel;
    int32_t streamType;
    char startTime[32];
    char endTime[32];
} __attribute__((packed));
static_assert(sizeof(ExportRequest) == 72);
static_assert(offsetof(ExportRequest, startTime) == 8);
static_assert(offsetof(ExportRequest, endTime) == 40);

// Answer 6173: one piece of one frame. The header is the AVI writer's frame header
// (platform/avi.h); its data length says how many bytes the whole frame has.
constexpr int32_t kExportPieceMax = 614400;
constexpr int32_t kExportPieceEnd = -1;         // export finished
constexpr int32_t kExportPieceInterrupted = -2; // export interrupted
struct ExportPiece {
    uint8_t header[96];
    int32_t position;     // 0 marks the first piece of a frame
    int32_t length;       // bytes of this piece, or kExportPieceEnd / kExportPieceInterrupted
    uint8_t data[kExportPieceMax];
} __attribute__((packed));
static_assert(sizeof(ExportPiece) == 614504);
static_assert(offsetof(ExportPiece, position) == 96);
static_assert(offsetof(ExportPiece, length) == 100);
static_assert(offsetof(ExportPiece, data) == 104);

// Requests 3500 (live stream) and 1901 (stop live).
struct LiveStreamRequest {
    int32_t channel;
    int32_t streamType;
    int32_t streamFrom;   // 0 for 1901
} __attribute__((packed));
static_assert(sizeof(LiveStreamRequest) == 12);

// Answer 8500.
struct LiveStreamInfo {
    int32_t channel;
    int32_t port;
    uint8_t reserved0[16];
    int32_t direct;
    int32_t status;       // negative: failure
    uint8_t reserved1[64];
    char rtspAddr[256];
    char resPath[688];
} __attribute__((packed));
static_assert(sizeof(LiveStreamInfo) == 1040);
static_assert(offsetof(LiveStreamInfo, direct) == 24);
static_assert(offsetof(LiveStreamInfo, status) == 28);
static_assert(offsetof(LiveStreamInfo, rtspAddr) == 96);
static_assert(offsetof(LiveStreamInfo, resPath) == 352);

// Request 1205.
struct PictureSettings {
    int32_t channel;
    int32_t brightness;
    int32_t contrast;
    int32_t saturation;
    int32_t sharpness;
    int32_t noiseReduction;
    int32_t i2ddnr;
} __attribute__((packed));
static_assert(sizeof(PictureSettings) == 28);

// Answer 8002.
struct PictureInfo {
    int32_t reserved;
    int32_t brightness;
    int32_t contrast;
    int32_t saturation;
    int32_t sharpness;
    int32_t noiseReduction;
    int32_t i2ddnr;
    int32_t status;       // negative: failure
} __attribute__((packed));
static_assert(sizeof(PictureInfo) == 32);
static_assert(offsetof(PictureInfo, brightness) == 4);
static_assert(offsetof(PictureInfo, status) == 28);

// Request 1176.
struct TranscodeRequest {
    int32_t ch;
    int32_t sid;
    int32_t mode;
    int32_t frameSize;
    int32_t bitrate;
    int32_t frameRate;
} __attribute__((packed));
static_assert(sizeof(TranscodeRequest) == 24);

// Answers 6176 and 6177.
struct TranscodeState {
    int32_t ch;
    int32_t sid;
    int32_t state;
} __attribute__((packed));
static_assert(sizeof(TranscodeState) == 12);

// Answer 8503: the main and sub stream of one camera as the player reaches them.
struct StreamEndpoint {
    int32_t port;
    int32_t externalPort;
    int32_t ddnsPort;
    int32_t externalHttpPort;
    int32_t ddnsHttpPort;
    uint8_t reserved0[8];
    char user[32];
    char password[32];
    uint8_t reserved1[256];
    char resPath[128];
} __attribute__((packed));
static_assert(sizeof(StreamEndpoint) == 476);
static_assert(offsetof(StreamEndpoint, user) == 28);
static_assert(offsetof(StreamEndpoint, password) == 60);
static_assert(offsetof(StreamEndpoint, resPath) == 348);

struct StreamAddresses {
    int32_t reserved;
    char mainUrl[256];
    char subUrl[256];
    int32_t reserved1;
    StreamEndpoint main;
    int32_t reserved2;
    StreamEndpoint sub;
} __attribute__((packed));
static_assert(sizeof(StreamAddresses) == 1476);
static_assert(offsetof(StreamAddresses, mainUrl) == 4);
static_assert(offsetof(StreamAddresses, subUrl) == 260);
static_assert(offsetof(StreamAddresses, main) + offsetof(StreamEndpoint, port) == 520);
static_assert(offsetof(StreamAddresses, main) + offsetof(StreamEndpoint, ddnsHttpPort) == 536);
static_assert(offsetof(StreamAddresses, main) + offsetof(StreamEndpoint, user) == 548);
static_assert(offsetof(StreamAddresses, main) + offsetof(StreamEndpoint, password) == 580);
static_assert(offsetof(StreamAddresses, main) + offsetof(StreamEndpoint, resPath) == 868);
static_assert(offsetof(StreamAddresses, sub) + offsetof(StreamEndpoint, port) == 1000);
static_assert(offsetof(StreamAddresses, sub) + offsetof(StreamEndpoint, user) == 1028);
static_assert(offsetof(StreamAddresses, sub) + offsetof(StreamEndpoint, password) == 1060);
static_assert(offsetof(StreamAddresses, sub) + offsetof(StreamEndpoint, resPath) == 1348);

// Answer 8506.
struct ExternPorts {
    int32_t upnp;
    int32_t ddns;
} __attribute__((packed));
static_assert(sizeof(ExternPorts) == 8);
