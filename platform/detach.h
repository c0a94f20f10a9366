// Long-running outside programs started for later requests to stop: fully detached (a session
// of their own, no descriptor of ours, output discarded) and ended only by the id they were
// started with, checked against their start time so that a reused id is never hit.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Starts argv[0] (through PATH unless it holds a '/') without waiting. Its id, or -1.
pid_t spawn_detached(const std::vector<std::string> &argv);

// The kernel's start time of a live process (clock ticks since boot); 0 when it is gone or a
// zombie.
uint64_t process_start_time(pid_t pid);

// Ends the process (and its process group when it leads one) when it is still the one started at
// `start`: SIGTERM, then SIGKILL when it has not gone within about two seconds. True when the
// process is gone afterwards (or already was).
bool end_started_process(pid_t pid, uint64_t start);
