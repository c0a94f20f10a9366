// Command table of the misc module. Its answers: none (every request is a notice, and
// on_aging_callback drops whatever comes back).
#include "modules/misc/misc.h"

namespace {

WebRes misc_cmds[] = {
    {"/3300", on_set_ssh_enable},
    {"/3301", on_set_auto_login},
    {"/3302", on_set_all_record_mode},
    {"/3303", on_set_wizard_enable},
    {"/3304", on_set_camera_ip},
};

} // namespace

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks misc_asks[] = {
    {"/3300", {NVR_NOTICE(1702)}},
    {"/3302", {NVR_NOTICE(1407)}},
    {"/3304", {NVR_NOTICE(1201), NVR_NOTICE(1202)}},
};

NVR_COMMAND_ASKS(misc, misc_asks)
NVR_COMMAND_CHANNELS_NONE(misc)

NVR_MODULE(misc, on_aging_callback, misc_cmds, NVR_NO_ANSWERS, 0, nullptr)
