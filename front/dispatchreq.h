// The command registry (512 slots), dispatch, the response writers, the common result callbacks,
// the small JSON readers and the debug log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct json_object;

typedef void (*WebResHandler)(char *request);

// One registry entry: an inline path of at most 7 characters and its handler.
struct WebRes {
    char path[8];
    WebResHandler handler;
};

#define MAX_WEBREQ_COUNT 512

extern WebRes g_webres_table[MAX_WEBREQ_COUNT];
extern uint8_t g_webres_used[MAX_WEBREQ_COUNT];
extern int32_t g_webres_count;

int WebResRegister(const WebRes *table, int count);
int WebResUnregister(const WebRes *table, int count);
// A command module (modules/common/kit.h): the registry keeps it beside each command it registers
// (front/command.h), so that its handlers reach the daemon through its own callback.
struct NvrModule;
// The module of the command being dispatched; null before a dispatch or for a table registered
// without one.
const NvrModule *cgi_dispatched_module(void);
void DispatchWebReq(const char *path, char *request);
#ifdef NVR_CHECK_ASKS
// Checking builds: the path of the command whose handler runs (null before dispatch).
extern const char *g_dispatched_path;
#endif
const WebRes *FindWebRes(const char *path);

// What an answer text becomes on the wire: valid UTF-8 (a stray byte becomes U+FFFD) and, for a
// JSON text, no NaN or infinity (such a bare value becomes null).
std::string cgi_clean_answer(const char *text);

// Kind 0: text/plain, kind 1: application/json. 0, or -1 (nothing written) for a missing text.
// The text goes out through cgi_clean_answer.
int cgi_writeback_webserver(int kind, const char *text);
// "CGI ERROR" as text (kind 0) or {status:"CGI ERROR"} as JSON (kind 1).
int cgi_error_to_webserver(int kind);

// Result callbacks shared by the modules (run on the receiving thread).
void on_cgi_common_json_cb(int count, const void *payload);
void on_cgi_common_text_cb(void *unused, int status, const char *data);

int on_cgi_get_value_by_json(const char *text, const char *name, int *out);
int on_cgi_get_int_from_json(json_object *obj, const char *name, int *out);
int on_cgi_get_string_from_json(json_object *obj, const char *name, char *buf, int size);
int on_cgi_is_zu_lpr(int cam_type);

// Appends one "[quill debug] ..." line to /mnt/nand/cgi_log.txt. 0 or -1. A file that has reached
// kCgiLogCap bytes is first moved to cgi_log.txt.1 (replacing the one before).
constexpr long kCgiLogCap = 64 * 1024;
int cgi_log(const char *file, int line, const char *func, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
#define CGI_LOG(...) cgi_log(__FILE__, __LINE__, __func__, __VA_ARGS__)

int get_mac_addr(char *eth0, char *eth1);
