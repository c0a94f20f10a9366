// Request codes of the core daemon, one line each. An answer carries the request code plus 5000
// unless noted at the code.
#pragma once
#include <cstdint>

constexpr int32_t kReqOperationLog = 3485; // OperationLogRecord, nowait
constexpr int32_t kReqCopyLog = 3509;      // OperationLogCopyRecord, nowait
