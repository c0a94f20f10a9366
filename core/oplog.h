// The operation log: every change made through the web interface is reported to the core daemon
// as one fixed-size record, sent without waiting. Who did it comes from get_current_username only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ipc.h"

// Main types (a single bit each); this program writes kLogMainOperation.
constexpr int32_t kLogMainAll = 1;
constexpr int32_t kLogMainEvent = 2;
constexpr int32_t kLogMainOperation = 4;
constexpr int32_t kLogMainInformation = 8;
constexpr int32_t kLogMainException = 32;
constexpr int32_t kLogMainDebug = 64;

constexpr int32_t kLogParamAll = 900; // parameter when the sub type says everything

constexpr size_t kLogAddrSize = 46;   // at most 45 characters
constexpr size_t kLogUserSize = 64;   // at most 63 characters
constexpr size_t kLogDetailSize = 512;

// One device log entry, as sent with request 3485 and as returned by log searches.
struct OperationLogRecord {
    int32_t mainType;       // kLogMain*
    uint8_t reserved0[4];
    int64_t subType;        // what was done; a sign-extended 32-bit number
    uint8_t reserved1[8];
    int64_t time;           // UTC seconds; 0 when sent, filled by the daemon
    int32_t parameter;      // settings area; kLogParamAll for "everything"
    int32_t remote;         // 1: made through this program
    int32_t chnNo;          // channel + 1, or a disk port; 0 when not set
    char addr[kLogAddrSize];
    char user[kLogUserSize];
    uint8_t reserved2[2];
    int32_t detailSize;     // valid bytes of detail
    uint8_t detail[kLogDetailSize]; // see zufs_log_pack_detail
    uint8_t reserved3[8];
} __attribute__((packed));
static_assert(sizeof(OperationLogRecord) == 680);
static_assert(offsetof(OperationLogRecord, mainType) == 0);
static_assert(offsetof(OperationLogRecord, reserved0) == 4);
static_assert(offsetof(OperationLogRecord, subType) == 8);
static_assert(offsetof(OperationLogRecord, reserved1) == 16);
static_assert(offsetof(OperationLogRecord, time) == 24);
static_assert(offsetof(OperationLogRecord, parameter) == 32);
static_assert(offsetof(OperationLogRecord, remote) == 36);
static_assert(offsetof(OperationLogRecord, chnNo) == 40);
static_assert(offsetof(OperationLogRecord, addr) == 44);
static_assert(offsetof(OperationLogRecord, user) == 90);
static_assert(offsetof(OperationLogRecord, reserved2) == 154);
static_assert(offsetof(OperationLogRecord, detailSize) == 156);
static_assert(offsetof(OperationLogRecord, detail) == 160);
static_assert(offsetof(OperationLogRecord, reserved3) == 672);

// The copy variant (request 3509): the record plus the channels the settings were copied to.
struct OperationLogCopyRecord {
    OperationLogRecord log;
    uint64_t chnMask; // bit n = channel n
} __attribute__((packed));
static_assert(sizeof(OperationLogCopyRecord) == 688);
static_assert(offsetof(OperationLogCopyRecord, chnMask) == 680);

// Clears the record, sets main type operation, remote 1, the user and the client address.
// 0, or -1 for a null record.
int cgi_init_log_info(OperationLogRecord *rec);

// The one place that decides who the current user is (today: the "userName" cookie). Writes at
// most min(63, size - 1) characters, always terminated. 0, or -1 (buffer "") when the buffer is
// missing or there is no "userName" in the cookie.
int get_current_username(char *buf, size_t size);

// Who the current user is can be decided by the session layer instead of the cookie: once a
// source is set, it alone decides (its result is get_current_username's result). Null restores
// the cookie. The source fills at most size - 1 characters.
typedef int (*UsernameSource)(char *buf, size_t size);
void cgi_set_username_source(UsernameSource source);

// The same on an explicit cookie text (pure; used by get_current_username and tests).
int get_username_from_cookie(const char *cookie, char *buf, size_t size);

// Packs a detail into the record: detail[0..3] = kind (int32 LE), detail[4..] = the data bytes,
// detailSize = 4 + data length. Data beyond the 508 bytes of room is cut, never overrun.
// 0, or -1 for a null record, a negative length or null data with a positive length.
int zufs_log_pack_detail(OperationLogRecord *rec, int32_t kind, const void *data, int32_t len);

// Reverse of zufs_log_pack_detail: the kind and up to `size` data bytes. Result: the number of
// data bytes the record holds (clamped to its room), or -1 when it holds no valid detail.
int zufs_log_unpack_detail(const OperationLogRecord *rec, int32_t *kind, void *data, size_t size);

// Sends a prepared record (request 3485, 680 bytes, nowait), then closes the link. `cb` is the
// sending module's callback; null uses one that ignores every answer (a log send expects none).
// 0 when handed over, -1 otherwise; callers may ignore the result (the log is best effort).
int cgi_send_log_record(const OperationLogRecord *rec, IpcModuleCallback cb);

// Shorthand for the common case: init, main type operation, sub type, parameter, channel field
// (pass channel + 1, a disk port, or 0), send.
int cgi_send_operation_log(IpcModuleCallback cb, int32_t sub_type, int32_t parameter, int32_t chn_no);

// The copy log (request 3509, 688 bytes, nowait): an initialised record with the given types and
// parameter, followed by the channel mask.
int cgi_send_copy_log(int32_t main_type, int32_t sub_type, int32_t parameter, uint64_t mask,
                      IpcModuleCallback cb = nullptr);

// A module callback that drops every answer.
void cgi_ignore_ipc_callback(void *arg, const ZuMsgHeader *head, const void *payload);
