// The daemon client: sends one request to the core daemon and, for requests with an answer,
// waits until a result callback has written the response.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/zusocket.h"

// Set to 0 before each send; a result callback stores non-zero after writing the response.
extern std::atomic<int> g_callback_done;

// One per command module: receives every answer while the link is open.
typedef ZuSockCallback IpcModuleCallback;

// Sends request `code` with `len` payload bytes. With nowait == 1 the request is a notice: it is
// queued and goes out after the request's changes are committed (cgi_ipc_send_notices).
// Otherwise the store is committed, the queued notices go first, and the call waits
// cgi_ipc_wait_steps(code) steps for g_callback_done, less when the daemon is absent or closes
// the link. -1 only for a missing callback (nothing sent), else 0; the caller looks at
// g_callback_done.
int cgi_start_ipc(IpcModuleCallback cb, int code, int len, const void *payload, int nowait);
void cgi_stop_ipc(void);
// A request whose answers come as a stream that the caller consumes itself (the export): sent
// now, after the commit and the queued notices, as a waited request would be, without waiting.
// The link stays open until cgi_stop_ipc. 0 when sent, -1 otherwise.
int cgi_start_ipc_stream(IpcModuleCallback cb, int code, int len, const void *payload);

// An answer has reported the changes so far stored: the notices queued until now go out at the
// end of the request whatever happens to later changes.
void cgi_ipc_notices_decided(void);
// End of a request: sends the queued notices in order (all of them when its changes were kept,
// else only those decided) and closes the link. Returns the number that could not be delivered.
int cgi_ipc_send_notices(bool all);
// End of a request whose changes were not kept: its notices are forgotten.
void cgi_ipc_drop_notices(void);
// True once this request found the daemon unreachable (no later send of it is tried).
bool cgi_ipc_daemon_absent(void);
// A new request in a long-lived process: no queued notice, the daemon tried afresh.
void cgi_ipc_reset(void);

#ifdef NVR_CHECK_ASKS
// Checking builds: when set, sees every request before it is sent (the command modules set it
// to hold each handler to the request codes its command lists).
extern void (*g_ipc_send_check)(int code, int nowait);
#endif

// Number of wait steps (40 ms each, NVR_IPC_STEP_MS in tests) for a request code: its bound in
// core/request_codes.h.
int cgi_ipc_wait_steps(int code);

// Stores a result in g_callback_done and wakes the waiting main thread. Result callbacks call this
// as their last step, after the response is written.
void cgi_set_callback_done(int value);
