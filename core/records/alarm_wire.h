// Daemon requests and answers of the alarm inputs and outputs: codes and the fixed layouts the
// core daemon speaks. Nothing here touches the database.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records/alarm.h"

enum AlarmRequestCode : int32_t {
    kReqAlarmInChanged = 1404,      // {int32 input id}
    kReqAlarmOutChanged = 1405,     // {int32 output id}
    kReqAlarmOutEnable = 1409,      // AlarmOutEnable
    kReqAlarmInsChanged = 1415,     // {uint64 input mask}
    kReqCamAlarmInsChanged = 1417,  // {uint64 channel mask}
    kReqCamAlarmOutsChanged = 1418, // {uint64 channel mask}
    kReqCamAlarmOutRead = 3296,     // {int32 channel}, answered by 8296
    kReqCamAlarmInRead = 3298,      // CamAlarmInState (request form), answered by 8298
    kReqCamAlarmOutSummary = 3324,  // CamAlarmOutSummary
    kReqCamAlarmInSummary = 3325,   // CamAlarmInSummary
    kReqCamAlarmState = 3352,       // CamAlarmStateRequest
};
constexpr int32_t kAnsCamAlarmOut = 8296;
constexpr int32_t kAnsCamAlarmIn = 8298;

struct AlarmOutEnable {
    int32_t id;
    int32_t enable;
} __attribute__((packed));
static_assert(sizeof(AlarmOutEnable) == 8);

// The live state of a camera's alarm inputs (answer 8298); the request carries only the
// channel and alarm_cnt = 4.
struct CamAlarmInState {
    int32_t chnid;
    int32_t enable[kCamAlarmIns];
    int32_t type[kCamAlarmIns];
    int32_t status[kCamAlarmIns];
    int32_t alarm_cnt;
} __attribute__((packed));
static_assert(sizeof(CamAlarmInState) == 56);
static_assert(offsetof(CamAlarmInState, type) == 20);
static_assert(offsetof(CamAlarmInState, status) == 36);
static_assert(offsetof(CamAlarmInState, alarm_cnt) == 52);

// What the camera is told of its alarm inputs (request 3325).
struct CamAlarmInSummaryEntry {
    int32_t reserved;
    int32_t enable;
    int32_t index;
    int32_t type;
} __attribute__((packed));
struct CamAlarmInSummary {
    CamAlarmInSummaryEntry entry[kCamAlarmIns];
    int32_t alarm_cnt;
    int32_t reserved;
    uint64_t mask; // copy channels plus the own channel
} __attribute__((packed));
static_assert(sizeof(CamAlarmInSummary) == 80);
static_assert(offsetof(CamAlarmInSummary, alarm_cnt) == 64);
static_assert(offsetof(CamAlarmInSummary, mask) == 72);

// The live state of a camera's alarm outputs (answer 8296).
struct CamAlarmOutState {
    int32_t chnid;
    int32_t type[kCamAlarmOuts];
    int32_t status[kCamAlarmOuts];
    int32_t alarm_cnt;
} __attribute__((packed));
static_assert(sizeof(CamAlarmOutState) == 24);
static_assert(offsetof(CamAlarmOutState, status) == 12);
static_assert(offsetof(CamAlarmOutState, alarm_cnt) == 20);

// What the camera is told of its alarm outputs (request 3324).
struct CamAlarmOutSummaryEntry {
    int32_t reserved;
    int32_t index;
    int32_t type;
} __attribute__((packed));
struct CamAlarmOutSummary {
    CamAlarmOutSummaryEntry entry[kCamAlarmOuts];
    int32_t alarm_cnt;
    int32_t reserved;
    uint64_t mask;
} __attribute__((packed));
static_assert(sizeof(CamAlarmOutSummary) == 40);
static_assert(offsetof(CamAlarmOutSummary, alarm_cnt) == 24);
static_assert(offsetof(CamAlarmOutSummary, mask) == 32);

// Drives one camera alarm output (request 3352).
struct CamAlarmStateRequest {
    int32_t chnid;
    int32_t alarm_id;
    int32_t state;
} __attribute__((packed));
static_assert(sizeof(CamAlarmStateRequest) == 12);
