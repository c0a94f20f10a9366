// What both fuzz targets share: a product root under /dev/shm restored from a store template
// before every input, the fake daemon's script, and the guards that keep a run inside the process
// (no outside program found, no signal or network traffic leaves it, no real sleep on the input's
// thread).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process, before anything reads NVR_ROOT: makes the root and the template (databases
// with their defaults, the administrator "admin" logged in), points PATH at an empty folder,
// standard input at /dev/null and standard output at a memory file.
void fuzz_setup_once(void);

// Puts the root back as the template left it; closes every store connection first.
void fuzz_reset_root(void);

// The response written since the last clear (standard output is a memory file).
void fuzz_response_clear(void);
std::string fuzz_response(void);

// The first database file of the template whose bytes changed ("" when none did). Closes every
// store connection first.
std::string fuzz_store_changed(void);

// Cookie value of the template's administrator session.
const std::string &fuzz_session_id(void);

// The daemon's answers for this input: consumed one record per message the product sends.
// Record: kind byte (low two bits: 0 answer code+5000, 1 silence, 2 answer with the code in the
// next two bytes, 3 answer code+5000 and take one more record for the same message; bit 2: the
// size counts 16-byte units), a little-endian 16-bit payload size, then up to that many payload
// bytes (zero-padded when the input ends first). An empty script is a daemon that stays silent.
void fuzz_daemon_script(const uint8_t *data, size_t size);
// Messages the product sent since the last fuzz_daemon_script.
int fuzz_daemon_sends(void);

// Marks the input's run: sleeps on this thread return at once while it is set.
void fuzz_run_begin(void);
void fuzz_run_end(void);
