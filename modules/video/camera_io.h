// Camera-side alarm sources: the camera's alarm input (camera I/O) and its audio volume
// detection. Records as stored, daemon requests and answers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

enum CameraIoRequestCode : int32_t {
    kReqCameraIoRead = 3213,    // {int32 channel}, answered by 8213
    kReqCameraIoWrite = 3214,   // CameraIoWrite
    kReqAudioAlarmRead = 3215,  // {int32 channel}, answered by 8215
    kReqAudioAlarmWrite = 3216, // AudioAlarmWrite
};
constexpr int32_t kAnsCameraIo = 8213;
constexpr int32_t kAnsAudioAlarm = 8215;

// The stored actions of a camera I/O input or an audio alarm; one per channel.
struct CameraAlarmSourceRecord {
    int32_t chnid;
    int32_t enable;
    int32_t tri_channels_bits; // bit i for a '1' at position i < 32 of tri_channels
    int32_t tri_actions;       // "triActions"
    char tri_channels[65];     // "triChannels"
    char reserved[3];
} __attribute__((packed));
static_assert(sizeof(CameraAlarmSourceRecord) == 84);
static_assert(offsetof(CameraAlarmSourceRecord, tri_actions) == 12);
static_assert(offsetof(CameraAlarmSourceRecord, tri_channels) == 16);
ZUDB_CHANNEL_RECORD_KEYED(cameraio, CameraAlarmSourceRecord, "cameraio", chnid)
ZUDB_CHANNEL_RECORD_KEYED(volumedetect, CameraAlarmSourceRecord, "volumedetect", chnid)

struct CameraIoWrite {
    int32_t chnid;
    int32_t enable;
    int32_t type;
} __attribute__((packed));
static_assert(sizeof(CameraIoWrite) == 12);

struct AudioAlarmWrite {
    int32_t chnid;
    int32_t enable;
    int32_t type;
    int32_t volume;
    int32_t duration;
    int32_t on_event;
    int32_t off_event;
    int32_t ongoing_event;
} __attribute__((packed));
static_assert(sizeof(AudioAlarmWrite) == 32);

// Answer 8213, one record per input; the first is shown.
struct CameraIoAnswer {
    int32_t reserved;
    int32_t chnid;
    int32_t enable;
    int32_t type;
    int32_t tri_actions;
    int32_t reserved1;
    char tri_channels[68];
} __attribute__((packed));
static_assert(sizeof(CameraIoAnswer) == 92);
static_assert(offsetof(CameraIoAnswer, tri_actions) == 16);
static_assert(offsetof(CameraIoAnswer, tri_channels) == 24);

// Answer 8215.
struct AudioAlarmAnswer {
    int32_t reserved;
    int32_t chnid;
    int32_t enable;
    int32_t type;
    int32_t volume;
    int32_t duration;
    int32_t on_event;
    int32_t off_event;
    int32_t ongoing_event;
    int32_t tri_actions;
    int32_t reserved1;
    char tri_channels[68];
} __attribute__((packed));
static_assert(sizeof(AudioAlarmAnswer) == 112);
static_assert(offsetof(AudioAlarmAnswer, ongoing_event) == 32);
static_assert(offsetof(AudioAlarmAnswer, tri_actions) == 36);
static_assert(offsetof(AudioAlarmAnswer, tri_channels) == 44);
