// Registers the eleven modules' rows before main, in their fixed order, and removes them in
// reverse order at exit. Keeping the order in one place makes it independent of link order. A
// checking build also installs here the check that holds every handler to its row's requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ipc.h"
#include "modules/module.h"

namespace {

const NvrModule *const kModules[] = {
    &storage_module, &status_module,   &video_module, &camera_module, &record_module, &network_module,
    &playback_module, &ptz_module,     &system_module, &misc_module,  &alarm_module,
};

} // namespace

const NvrModule *const *nvr_modules(int *count)
{
    if (count)
        *count = NVR_TABLE_LEN(kModules);
    return kModules;
}

bool nvr_ask_listed(const char *path, int32_t code, bool waits)
{
    const NvrCommand *row = cgi_command_of(path);
    const AskKind want = waits ? AskKind::Waits : AskKind::Notice;
    for (int i = 0; row && i < kNvrMaxAsks && row->requests[i].code != 0; ++i)
        if (row->requests[i].code == code && row->requests[i].kind == want)
            return true;
    return false;
}

namespace {

#ifdef NVR_CHECK_ASKS
// A request its command does not list is a fault of the handler or of the row: stop here, so
// that the test or fuzz run that reached it fails with the path and the code.
void check_listed_ask(int code, int nowait)
{
    if (!g_dispatched_path || nvr_ask_listed(g_dispatched_path, code, nowait != 1))
        return;
    fprintf(stderr, "nvr.cgi: %s sent request %d %s, which its row does not list\n", g_dispatched_path, code,
            nowait != 1 ? "waiting" : "as a notice");
    abort();
}
#endif

__attribute__((constructor)) void register_modules()
{
#ifdef NVR_CHECK_ASKS
    g_ipc_send_check = check_listed_ask;
#endif
    storage_module_init();
    status_module_init();
    video_module_init();
    camera_module_init();
    record_module_init();
    network_module_init();
    playback_module_init();
    ptz_module_init();
    system_module_init();
    misc_module_init();
    alarm_module_init();
}

__attribute__((destructor)) void unregister_modules()
{
    alarm_module_exit();
    misc_module_exit();
    system_module_exit();
    ptz_module_exit();
    playback_module_exit();
    network_module_exit();
    record_module_exit();
    camera_module_exit();
    video_module_exit();
    status_module_exit();
    storage_module_exit();
}

} // namespace
