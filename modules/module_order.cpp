// Registers the eleven command tables before main, in their fixed order, and removes them in
// reverse order at exit. Keeping the order in one place makes it independent of link order.
#include "modules/module.h"

namespace {

__attribute__((constructor)) void register_modules()
{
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
