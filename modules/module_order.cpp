// Registers the eleven command tables before main, in their fixed order, and removes them in
// reverse order at exit. Keeping the order in one place makes it independent of link order. The
// lookups in the modules' asks and channel tables live here too, with the channel check every
// build installs in front of the handlers and the asks check a checking build installs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ipc.h"
#include "modules/module.h"

namespace {

// The asks row of `path` in whichever module has it, or null.
const NvrCommandAsks *asks_row_of(const char *path)
{
    static int (*const kAsks[])(const NvrCommandAsks **) = {
        storage_command_asks, status_command_asks, video_command_asks, camera_command_asks,
        record_command_asks,  network_command_asks, playback_command_asks, ptz_command_asks,
        system_command_asks,  misc_command_asks,    alarm_command_asks,
    };
    if (!path)
        return nullptr;
    for (auto asks : kAsks) {
        const NvrCommandAsks *rows = nullptr;
        int n = asks(&rows);
        if (const NvrCommandAsks *row = nvr_asks_row(rows, n, path))
            return row;
    }
    return nullptr;
}

} // namespace

bool nvr_ask_listed(const char *path, int32_t code, bool waits)
{
    const NvrCommandAsks *row = asks_row_of(path);
    const AskKind want = waits ? AskKind::Waits : AskKind::Notice;
    for (int i = 0; row && i < kNvrMaxAsks && row->asks[i].code != 0; ++i)
        if (row->asks[i].code == code && row->asks[i].kind == want)
            return true;
    return false;
}

bool nvr_command_notifies(const char *path)
{
    const NvrCommandAsks *row = asks_row_of(path);
    for (int i = 0; row && i < kNvrMaxAsks && row->asks[i].code != 0; ++i)
        if (row->asks[i].kind == AskKind::Notice)
            return true;
    return false;
}

const NvrCommandChannels *nvr_channel_row(const char *path)
{
    static int (*const kChannels[])(const NvrCommandChannels **) = {
        storage_command_channels, status_command_channels, video_command_channels, camera_command_channels,
        record_command_channels,  network_command_channels, playback_command_channels, ptz_command_channels,
        system_command_channels,  misc_command_channels,    alarm_command_channels,
    };
    if (!path)
        return nullptr;
    for (auto channels : kChannels) {
        const NvrCommandChannels *rows = nullptr;
        int n = channels(&rows);
        for (int i = 0; i < n; ++i)
            if (strncmp(rows[i].path, path, sizeof rows[i].path) == 0)
                return &rows[i];
    }
    return nullptr;
}

namespace {

// Every command that names a channel is checked here, from its row, before its handler runs.
int check_command_channels(const char *path, const char *request)
{
    const NvrCommandChannels *row = nvr_channel_row(path);
    return row ? cgi_check_command_channels(row, request) : 0;
}

#ifdef NVR_CHECK_ASKS
// A request its command does not list is a fault of the handler or of the table: stop here, so
// that the test or fuzz run that reached it fails with the path and the code.
void check_listed_ask(int code, int nowait)
{
    if (!g_dispatched_path || nvr_ask_listed(g_dispatched_path, code, nowait != 1))
        return;
    fprintf(stderr, "nvr.cgi: %s sent request %d %s, which its asks table does not list\n",
            g_dispatched_path, code, nowait != 1 ? "waiting" : "as a notice");
    abort();
}
#endif

__attribute__((constructor)) void register_modules()
{
    g_cgi_changes_store = nvr_command_notifies;
    g_dispatch_check = check_command_channels;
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
