// What every command module provides to the program: a start-up routine that registers its
// command table and an exit routine that removes it. module_order.cpp calls them in order.
#pragma once
#include "front/dispatchreq.h"

#define NVR_TABLE_LEN(t) static_cast<int>(sizeof(t) / sizeof((t)[0]))

// Start-up and exit code of the modules is kept together with the other constructors and
// destructors (the sections the linker groups), not on a page of its own in each module: every
// page a request touches for the first time costs it a fault.
#define NVR_AT_STARTUP __attribute__((section(".text.startup.nvr_modules")))
#define NVR_AT_EXIT __attribute__((section(".text.exit.nvr_modules")))

// Defines <name>_module_init / <name>_module_exit over a module's static command table.
#define NVR_MODULE_TABLE(name, table)                                                          \
    NVR_AT_STARTUP int name##_module_init(void) { return WebResRegister(table, NVR_TABLE_LEN(table)); } \
    NVR_AT_EXIT void name##_module_exit(void) { WebResUnregister(table, NVR_TABLE_LEN(table)); }

// A module whose commands are not built yet registers nothing.
#define NVR_MODULE_EMPTY(name)                                                                \
    int name##_module_init(void) { return 0; }                                                 \
    void name##_module_exit(void) {}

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

// One row of a module's answer-routing table as the command catalogue reads it.
struct NvrAnswerRoute {
    int32_t code;
    const void *writer; // the function the answer goes to
};

// Defines <name>_answer_routes over a module's answer table: copies at most `max` rows into `out`
// and returns the number of rows. Only the build-time catalogue (tools/catalogue) calls it; the
// program never does, so a request pays nothing for it.
#define NVR_ANSWER_ROUTES(name, table, writer_field)                                          \
    int name##_answer_routes(NvrAnswerRoute *out, int max)                                     \
    {                                                                                          \
        int n = 0;                                                                             \
        for (const auto &row : table) {                                                        \
            if (n < max)                                                                       \
                out[n] = {row.code, reinterpret_cast<const void *>(row.writer_field)};         \
            ++n;                                                                               \
        }                                                                                      \
        return n;                                                                              \
    }

// A module whose daemon requests are all notices: no answer is routed anywhere.
#define NVR_ANSWER_ROUTES_NONE(name) \
    int name##_answer_routes(NvrAnswerRoute *, int) { return 0; }
