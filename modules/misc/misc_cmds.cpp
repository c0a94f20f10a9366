// Command table of the misc module. Its answers: none (every request is a notice, and
// on_aging_callback drops whatever comes back).
#include "modules/misc/misc.h"

namespace {

constexpr NvrCommand misc_cmds[] = {
    nvr_command("/3300", on_set_ssh_enable, Right::Admin).asks(NVR_NOTICE(1702)),
    nvr_command("/3301", on_set_auto_login, Right::Admin),
    nvr_command("/3302", on_set_all_record_mode, Right::Settings).asks(NVR_NOTICE(1407)),
    nvr_command("/3303", on_set_wizard_enable, Right::Settings),
    nvr_command("/3304", on_set_camera_ip, Right::Camera).asks(NVR_NOTICE(1201), NVR_NOTICE(1202)),
};

} // namespace

NVR_MODULE(misc, on_aging_callback, misc_cmds, NVR_NO_ANSWERS, 0, nullptr)
