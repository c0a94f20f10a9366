// STUB
#include "core/ipc.h"
std::atomic<int> g_callback_done{0};
int cgi_start_ipc(IpcModuleCallback, int, int, const void *, int) { return -1; }
void cgi_stop_ipc(void) {}
int cgi_ipc_wait_steps(int) { return 1000; }
void cgi_set_callback_done(int v) { g_callback_done = v; }
