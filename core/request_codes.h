// Request codes of the core daemon, one line each. An answer carries the request code plus 5000
// unless noted at the code.
#pragma once
#include <cstdint>

constexpr int32_t kReqOperationLog = 3485; // OperationLogRecord, nowait
constexpr int32_t kReqCopyLog = 3509;      // OperationLogCopyRecord, nowait

// How long the daemon may take to answer a waited request, a property of its code: wait steps of
// 40 ms (NVR_IPC_STEP_MS in tests). These codes take longer than the kNvrDefaultWaitSteps every
// other one gets; some are sent by no command today and keep their bound for the daemon's sake.
struct NvrWaitBound {
    int32_t code;
    int32_t steps;
};
constexpr int32_t kNvrDefaultWaitSteps = 1000; // 40 s
inline constexpr NvrWaitBound kNvrLongWaits[] = {
    // 60 s: P2P switch and status
    {3700, 1500}, {3702, 1500},
    // 120 s: playback time and jump, camera picture, analytics settings, channel support, camera
    // text queries, camera upgrade check, eSATA format
    {1153, 3000}, {1171, 3000}, {3102, 3000}, {3104, 3000}, {3223, 3000}, {3259, 3000}, {3263, 3000},
    {3360, 3000}, {3365, 3000}, {3401, 3000}, {3535, 3000},
    // 240 s: time, firmware and online upgrades, camera search, list, test, stream and network
    // settings, probes, test mail, RAID, network disk search, diagnosis
    {1701, 6000}, {1713, 6000}, {1716, 6000}, {3200, 6000}, {3201, 6000}, {3202, 6000}, {3203, 6000},
    {3204, 6000}, {3205, 6000}, {3227, 6000}, {3402, 6000}, {3409, 6000}, {3420, 6000}, {3440, 6000},
    {3528, 6000},
    // 600 s: camera address results, camera upgrade, disk format, log export and search
    {3230, 15000}, {3350, 15000}, {3434, 15000}, {3494, 15000}, {3495, 15000},
    // 1200 s: camera upgrade from an address
    {3379, 30000},
};
