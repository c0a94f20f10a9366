// Notices every module sends: a settings area changed, restart, operation log entries. None of
// them is answered.
#include "tools/coresim/sim.h"

namespace {

void on_section_changed(const SimRequest &req, SimReply &)
{
    // 32-byte NUL-padded area name.
    sim_state().section_changes[req.text(0, 32)]++;
}

void on_restart(const SimRequest &, SimReply &)
{
    SimState &s = sim_state();
    s.restarts++;
    s.boot_time = time(nullptr);
}

void on_log_entry(const SimRequest &req, SimReply &)
{
    sim_state().add_log(req.code, req.payload, req.size);
}

} // namespace

SIM_HANDLERS({1702, on_section_changed}, {1703, on_restart}, {3485, on_log_entry}, {3509, on_log_entry})
