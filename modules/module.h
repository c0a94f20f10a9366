// The one face of the module kit: what every command module provides to the program (its rows,
// one per command, and its answer rows, registered by a start-up routine and removed by an exit
// routine that module_order.cpp calls in order) and everything a module may use besides core and
// the front. A module includes this header and its own, never another module's.
#pragma once
#include <cstdint>
#include <cstring>

#include "front/access.h"
#include "front/command.h"
#include "front/dispatchreq.h"
#include "modules/common/event_actions.h"
#include "modules/common/fields.h"
#include "modules/common/kit.h"
#include "modules/common/request.h"

#define NVR_TABLE_LEN(t) static_cast<int>(sizeof(t) / sizeof((t)[0]))

// Start-up and exit code of the modules is kept together with the other constructors and
// destructors (the sections the linker groups), not on a page of its own in each module: every
// page a request touches for the first time costs it a fault.
#define NVR_AT_STARTUP __attribute__((section(".text.startup.nvr_modules")))
#define NVR_AT_EXIT __attribute__((section(".text.exit.nvr_modules")))

// Defines a module: its descriptor <name>_module, its callback (the answer router over its answer
// rows, under the name the module's callback has always had) and <name>_module_init / _exit,
// which register and remove its command rows (front/command.h). `answers` is NVR_ANSWERS(table)
// or NVR_NO_ANSWERS; `start_` is what the module installs at start-up besides its rows, or null.
#define NVR_ANSWERS(table) table, NVR_TABLE_LEN(table)
#define NVR_NO_ANSWERS nullptr, 0
#define NVR_MODULE(name, callback, commands, answers, flags_, start_)                               \
    void callback(void *arg, const ZuMsgHeader *head, const void *payload);                            \
    extern const NvrModule name##_module;                                                              \
    const NvrModule name##_module = {#name, commands, NVR_TABLE_LEN(commands), answers, callback,      \
                                     flags_, start_};                                              \
    void callback(void *, const ZuMsgHeader *head, const void *payload)                                \
    {                                                                                                  \
        nvr_route_answer(name##_module, head, payload);                                                \
    }                                                                                                  \
    NVR_AT_STARTUP int name##_module_init(void)                                                        \
    {                                                                                                  \
        if (name##_module.start)                                                                       \
            name##_module.start();                                                                     \
        return WebResRegisterCommands(commands, NVR_TABLE_LEN(commands), &name##_module);              \
    }                                                                                                  \
    NVR_AT_EXIT void name##_module_exit(void) { WebResUnregisterCommands(commands, NVR_TABLE_LEN(commands)); }

extern const NvrModule storage_module, status_module, video_module, camera_module, record_module, network_module,
    playback_module, ptz_module, system_module, misc_module, alarm_module;

int storage_module_init(void);
int status_module_init(void);
int video_module_init(void);
int camera_module_init(void);
int record_module_init(void);
int network_module_init(void);
int playback_module_init(void);
int ptz_module_init(void);
int system_module_init(void);
int misc_module_init(void);
int alarm_module_init(void);
void storage_module_exit(void);
void status_module_exit(void);
void video_module_exit(void);
void camera_module_exit(void);
void record_module_exit(void);
void network_module_exit(void);
void playback_module_exit(void);
void ptz_module_exit(void);
void system_module_exit(void);
void misc_module_exit(void);
void alarm_module_exit(void);

// The modules in their registration order (module_order.cpp), for the catalogue and the checks
// that walk every row.
const NvrModule *const *nvr_modules(int *count);

// True when the row of `path` lists `code` sent the given way (waits: the handler waits for the
// answer). A path without a row asks nothing.
bool nvr_ask_listed(const char *path, int32_t code, bool waits);
