// Records of the PTZ module: what goes to the core daemon (commands, tours, basic settings),
// what comes back (the camera's presets, tours and patterns), and what the settings database
// keeps per channel (tours, serial port, speeds).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

constexpr int kPtzChannels = 64;
constexpr int kPtzTours = 8;
constexpr int kPtzTourPoints = 48;
constexpr int kPtzPresets = 300;
constexpr int kPtzPatterns = 4;

// Requests 1251 (move), 1253 (preset) and 1254 (pattern).
struct PtzCommandRecord {
    int32_t channel;
    int32_t action;
    int32_t id;          // preset id (1253) or pattern id (1254)
    int32_t panSpeed;
    int32_t tiltSpeed;
    int32_t zoomSpeed;
    int32_t focusSpeed;
    int32_t reserved;
    char name[32];       // preset name, 1253 with action 22 only
    int32_t fisheyeType;
    int32_t streamId;
} __attribute__((packed));
static_assert(sizeof(PtzCommandRecord) == 72);
static_assert(offsetof(PtzCommandRecord, name) == 32);
static_assert(offsetof(PtzCommandRecord, fisheyeType) == 64);
static_assert(offsetof(PtzCommandRecord, streamId) == 68);
constexpr size_t kPtzPresetNameMax = 30;

// One point of a tour; preset id 0 marks an empty point.
struct PtzTourPoint {
    int32_t preset;
    int32_t time; // dwell time
    int32_t speed;
} __attribute__((packed));
static_assert(sizeof(PtzTourPoint) == 12);

// A channel's stored tours (array of points).
struct PtzTourTable {
    PtzTourPoint tour[kPtzTours][kPtzTourPoints];
} __attribute__((packed));
static_assert(sizeof(PtzTourTable) == 4608);
ZUDB_CHANNEL_RECORD(ptz_tour, PtzTourTable, "ptz_tour")

// Request 1264: one tour, array of points.
struct PtzTourRequest {
    int32_t channel;
    int32_t tourId;
    int32_t count;
    PtzTourPoint point[kPtzTourPoints];
} __attribute__((packed));
static_assert(sizeof(PtzTourRequest) == 588);
static_assert(offsetof(PtzTourRequest, point) == 12);

// A tour as the fisheye request and the information reply carry it: struct of arrays.
struct PtzTourColumns {
    int32_t preset[kPtzTourPoints];
    int32_t time[kPtzTourPoints];
    int32_t speed[kPtzTourPoints];
} __attribute__((packed));
static_assert(sizeof(PtzTourColumns) == 576);

// Request 1269: only the addressed tour is filled.
struct PtzFisheyeTourRequest {
    int32_t channel;
    int32_t streamId;
    int32_t tourIndex; // tour id - 1
    PtzTourColumns tour[kPtzTours];
} __attribute__((packed));
static_assert(sizeof(PtzFisheyeTourRequest) == 4620);
static_assert(offsetof(PtzFisheyeTourRequest, tour) == 12);

// Requests 1257 (clear), 1260 (run) and 1261 (stop).
struct PtzTourControl {
    int32_t channel;
    int32_t tourId;
    uint8_t reserved[16];
    int32_t fisheyeType;
    int32_t streamId;
} __attribute__((packed));
static_assert(sizeof(PtzTourControl) == 32);
static_assert(offsetof(PtzTourControl, fisheyeType) == 24);

// Request 1271 and reply 6270.
constexpr int kPtzBasicFields = 17;
struct PtzBasicRecord {
    int32_t field[kPtzBasicFields]; // status, then the keys of kPtzBasicKeys[1..]
    char channelMask[65];           // request only
    uint8_t pad[3];
} __attribute__((packed));
static_assert(sizeof(PtzBasicRecord) == 136);
static_assert(offsetof(PtzBasicRecord, channelMask) == 68);

// Replies 6265 and 6268: the camera's presets, tours, patterns and states.
struct PtzPresetInfo {
    int32_t enable;
    char name[32];
} __attribute__((packed));
static_assert(sizeof(PtzPresetInfo) == 36);
struct PtzInfoReply {
    PtzPresetInfo preset[kPtzPresets];
    PtzTourColumns tour[kPtzTours];
    int32_t pattern[kPtzPatterns];
    int32_t tourStatus[5][8];
    int32_t autoScanStatus[5];
} __attribute__((packed));
static_assert(sizeof(PtzInfoReply) == 15604);
static_assert(offsetof(PtzInfoReply, tour) == 2700 * 4);
static_assert(offsetof(PtzInfoReply, pattern) == 3852 * 4);
static_assert(offsetof(PtzInfoReply, tourStatus) == 3856 * 4);
static_assert(offsetof(PtzInfoReply, autoScanStatus) == 3896 * 4);

// A channel's serial PTZ port, stored.
struct PtzPortRecord {
    int32_t channel;
    int32_t baudRate;
    int32_t dataBits;
    int32_t stopBits;
    int32_t parityType;
    int32_t protocol;
    int32_t address;
    int32_t reserved;
    int32_t connectType;
} __attribute__((packed));
static_assert(sizeof(PtzPortRecord) == 36);
static_assert(offsetof(PtzPortRecord, connectType) == 32);
ZUDB_CHANNEL_RECORD_KEYED(ptz_port, PtzPortRecord, "ptz_port", channel)

// A channel's stored PTZ speeds ("foucs_speed" is the key the browser uses).
struct PtzSpeedRecord {
    int32_t channel;
    int32_t pan_speed;
    int32_t tilt_speed;
    int32_t zoom_speed;
    int32_t foucs_speed;
} __attribute__((packed));
static_assert(sizeof(PtzSpeedRecord) == 20);
ZUDB_CHANNEL_RECORD_KEYED(ptz_speed, PtzSpeedRecord, "ptz_speed", channel)
