// The module kit's daemon side: a module is one descriptor (its commands, its answer rows, its
// callback), every module callback is one call into the answer router, and a handler asks,
// notifies and logs without naming its module: the command being dispatched names it.
//
// The router holds the rules every answer follows, once:
//   - one response per request: an answer that arrives after the response is out adds nothing;
//   - an answer code the module has no row for is ignored (the wait goes on);
//   - a payload shorter than the row's least size is a failed answer: the row's form (or the
//     form the asking handler named) is written and the request counts as answered;
//   - otherwise the writer gets the whole records the payload holds (at most the row's bound).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ipc.h"
#include "core/oplog.h"
#include "front/command.h"
#include "front/dispatchreq.h"

struct json_object;

// What a failed or missing answer gets (cgi_error_to_webserver's kinds, or nothing).
constexpr int kNvrFormNone = -1; // nothing is written
constexpr int kNvrFormText = 0;  // "CGI ERROR"
constexpr int kNvrFormJson = 1;  // {status:"CGI ERROR"}
constexpr int kNvrFormAsked = 2; // in a row: the no-answer form of the handler that asked

// One answer as its writer reads it: `count` whole records of the row's record size (at most the
// row's bound) in `size` payload bytes, which are at least the row's least size.
struct NvrAnswer {
    int32_t code;
    int count;
    const uint8_t *data;
    size_t size;
};
typedef void (*NvrAnswerWriter)(const NvrAnswer &answer);

// Who marks the request answered once the writer ran.
enum class NvrDone : uint8_t {
    ByWriter,  // the writer (cgi_set_callback_done); a writer may leave the wait going
    One,       // the router: 1
    TwoOnZero, // the router: 2 when the answer's first int32 is 0 (success), else 1
    Stream,    // pieces of a stream the handler consumes: routed whatever the request's state, never
               // marking it answered; a piece shorter than the least size is dropped
};

// One row of a module's answer table.
struct NvrAnswerRow {
    int32_t code;
    NvrAnswerWriter writer;
    uint32_t record_size;
    uint32_t min_size;    // a shorter payload is a failed answer
    int8_t failed_form = kNvrFormNone; // what a failed answer gets (kNvrForm*)
    NvrDone done = NvrDone::ByWriter;
    uint16_t max_records = 0; // the writer's array; 0: no bound
};

// How a module's router takes answers beyond its rows.
enum NvrRouteFlags : uint8_t {
    kNvrRouteEmptyWaits = 1,   // an answer without payload is no answer: the wait goes on
    kNvrRouteAwaitedOnly = 2,  // only the answer of the request being waited for, and only once
};

// A command module: what it registers and how its answers are routed. Defined once per module
// (NVR_MODULE, modules/module.h); the front keeps a pointer to it beside each command.
struct NvrModule {
    const char *name;
    const NvrCommand *commands;
    int command_count;
    const NvrAnswerRow *answers;
    int answer_count;
    IpcModuleCallback callback; // on_<module>_ipc_callback: nvr_route_answer over this module
    uint8_t route_flags;        // NvrRouteFlags
    void (*start)(void);        // what the module installs at start-up besides its commands, or null
};

// The body of every module callback.
void nvr_route_answer(const NvrModule &module, const ZuMsgHeader *head, const void *payload);

// Sends a request and waits for its answer through the dispatched command's module. When none came
// (or a failed answer's row names the asker's form), `no_answer_form` is written, unless it is
// kNvrFormNone. Closes the link. The value of g_callback_done afterwards: 0 when nothing answered.
int nvr_ask(int code, const void *payload, int len, int no_answer_form);
// Sends without waiting (the notice goes out after the request's changes are committed).
void nvr_notify(int code, const void *payload, int len);
// A notice with one int32 channel, or a uint64 channel mask.
void nvr_notify_channel(int code, int32_t chn);
void nvr_notify_mask(int code, uint64_t mask);
// Request 1702 with the area name in 32 NUL-padded bytes: the daemon reloads that area.
void nvr_section_changed(const char *area);
// Operation log records (request 3485, no wait): the common one (main type operation, the channel
// field as given: channel + 1, a disk port or 0), and a record the caller filled.
void nvr_log(int32_t sub_type, int32_t parameter, int32_t chn_no);
void nvr_log_record(const OperationLogRecord *rec);
// The common one with a detail (zufs_log_pack_detail).
void nvr_log_detail(int32_t sub_type, int32_t parameter, int32_t chn_no, int32_t detail_kind, const void *detail,
                    int32_t len);
// The copy log (request 3509) of the settings copied to `mask`.
void nvr_copy_log(int32_t main_type, int32_t sub_type, int32_t parameter, uint64_t mask);

// Writes the error form (kNvrFormText or kNvrFormJson; nothing for any other value).
void nvr_write_form(int form);

// The dispatched command's module callback (one that drops every answer outside a dispatch).
IpcModuleCallback nvr_module_callback(void);

// The JSON answer in its two forms: compact (no spaces, slashes kept) from an object the caller
// keeps; and json-c's default spacing from an object this call releases, the JSON error for null.
void nvr_write_json(json_object *obj);
void nvr_answer_json(json_object *obj);

// The front's common status answer ({"status": n}) as an answer writer.
void on_cgi_common_json_cb(const NvrAnswer &answer);

// The first int32 of an answer (a row's least size guarantees it where a writer reads it).
int32_t nvr_answer_int(const uint8_t *payload);
