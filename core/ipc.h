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

// Sends request `code` with `len` payload bytes. With nowait == 1 it returns after the send;
// otherwise it waits cgi_ipc_wait_steps(code) steps for g_callback_done. -1 only for a missing
// callback (nothing sent), else 0; the caller looks at g_callback_done.
int cgi_start_ipc(IpcModuleCallback cb, int code, int len, const void *payload, int nowait);
void cgi_stop_ipc(void);

#ifdef NVR_CHECK_ASKS
// Checking builds: when set, sees every request before it is sent (the command modules set it
// to hold each handler to the request codes its command lists).
extern void (*g_ipc_send_check)(int code, int nowait);
#endif

// Number of wait steps (40 ms each, NVR_IPC_STEP_MS in tests) for a request code.
int cgi_ipc_wait_steps(int code);

// Stores a result in g_callback_done and wakes the waiting main thread. Result callbacks call this
// as their last step, after the response is written.
void cgi_set_callback_done(int value);
