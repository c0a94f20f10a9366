// The one face of the module kit: what every command module provides to the program (a start-up
// routine that registers its command table and an exit routine that removes it; module_order.cpp
// calls them in order) and everything a module may use besides core and the front. A module
// includes this header and its own, never another module's.
#pragma once
#include <cstdint>
#include <cstring>

#include "front/access.h"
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

// Defines a module: its descriptor <name>_module, its callback (the answer router over its rows,
// under the name the module's callback has always had) and <name>_module_init / _exit, which
// register and remove its command table. `answers` is NVR_ANSWERS(table) or NVR_NO_ANSWERS.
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
        return WebResRegisterModule(commands, NVR_TABLE_LEN(commands), &name##_module);                \
    }                                                                                                  \
    NVR_AT_EXIT void name##_module_exit(void) { WebResUnregister(commands, NVR_TABLE_LEN(commands)); }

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

// What a command asks of the core daemon: every request code its handler may send, each as a
// request it waits on or as a notice it does not wait for. A waited request is answered by its
// code plus 5000 unless the entry names another answer code; a request with two possible answers
// has an entry for each. A command without a row asks nothing. The command catalogue reads these
// tables; a checking build (sanitizers, fuzzing) stops a handler that sends a code its row does
// not list, so every test run holds the tables to what the handlers do.
enum class AskKind : int32_t { Notice = 1, Waits = 2 };

struct NvrAsk {
    int32_t code;
    AskKind kind;
    int32_t answer; // a waited request's answer code; 0: code + 5000
};

constexpr int kNvrMaxAsks = 10;

struct NvrCommandAsks {
    char path[8];
    NvrAsk asks[kNvrMaxAsks]; // in use up to the first code 0
};

#define NVR_WAIT(code) NvrAsk{code, AskKind::Waits, 0}
#define NVR_WAIT_ANSWERED_BY(code, answer) NvrAsk{code, AskKind::Waits, answer}
#define NVR_NOTICE(code) NvrAsk{code, AskKind::Notice, 0}

// Defines <name>_command_asks over a module's asks table: points *rows at it and returns its
// length. Read by the catalogue and the checking build only.
#define NVR_COMMAND_ASKS(name, table)                                                         \
    int name##_command_asks(const NvrCommandAsks **rows)                                       \
    {                                                                                          \
        *rows = table;                                                                         \
        return NVR_TABLE_LEN(table);                                                           \
    }

int storage_command_asks(const NvrCommandAsks **rows);
int status_command_asks(const NvrCommandAsks **rows);
int video_command_asks(const NvrCommandAsks **rows);
int camera_command_asks(const NvrCommandAsks **rows);
int record_command_asks(const NvrCommandAsks **rows);
int network_command_asks(const NvrCommandAsks **rows);
int playback_command_asks(const NvrCommandAsks **rows);
int ptz_command_asks(const NvrCommandAsks **rows);
int system_command_asks(const NvrCommandAsks **rows);
int misc_command_asks(const NvrCommandAsks **rows);
int alarm_command_asks(const NvrCommandAsks **rows);

// The row of `path` among a module's `n` asks rows, or null.
inline const NvrCommandAsks *nvr_asks_row(const NvrCommandAsks *rows, int n, const char *path)
{
    for (int i = 0; i < n; ++i)
        if (strncmp(rows[i].path, path, sizeof rows[i].path) == 0)
            return &rows[i];
    return nullptr;
}

// True when the asks table row of `path` lists a notice: a command that tells the daemon of a
// change, which it stores first.
bool nvr_command_notifies(const char *path);

// True when the asks table row of `path` lists `code` sent the given way (waits: the handler
// waits for the answer). A path without a row asks nothing.
bool nvr_ask_listed(const char *path, int32_t code, bool waits);

// Which request member names a command's channel and which channel right it needs: one row per
// command that names a channel, beside the module's command table. The front reads the row before
// the handler runs (modules/system/channel_rights.cpp): a channel outside 0..63 gets the
// command's own answer to an invalid request, then a channel the account may not use gets 403;
// either way the handler never runs and nothing is sent. Channel rights are those of live view,
// playback and PTZ; a settings command that names a channel needs its function right alone. A
// command of the live-view, playback or export right that names no channel (it steers a session
// by its id, or names none) has a row without members: the catalogue build stops at such a
// command without a row, so that a new one cannot forget its channel.
enum class ChannelForm : int8_t {
    None = 0, // entry not in use
    Member,   // JSON member holding one channel (an absent member reads as channel 0, as the
              // handlers read it); anything but an integer 0..63 is invalid
    Text,     // the request text itself: a decimal channel 0..63
    List,     // JSON member holding a channel or an array of them (the first 64); entries that
              // are no integer 0..63 name no channel (the handler skips or refuses them)
    MaskBits, // JSON members "<member>0" and "<member>1": bit n of the k-th names channel 32k + n
    MaskText, // JSON member holding a '0'/'1' text: character n '1' names channel n
};

// What a command answers a request whose channel is invalid (its own form for bad input).
enum class ChannelInvalid : int8_t { Silent = 0, TextError, JsonError };

struct NvrChannelRef {
    ChannelForm form;
    const char *member; // null for Text
};

constexpr int kNvrMaxChannelRefs = 2;

struct NvrCommandChannels {
    char path[8];
    CgiChannelRight right;
    ChannelInvalid invalid;
    NvrChannelRef refs[kNvrMaxChannelRefs]; // in use up to the first ChannelForm::None
};

#define NVR_CHANNEL_MEMBER(member) NvrChannelRef{ChannelForm::Member, member}
#define NVR_CHANNEL_TEXT NvrChannelRef{ChannelForm::Text, nullptr}
#define NVR_CHANNEL_LIST(member) NvrChannelRef{ChannelForm::List, member}
#define NVR_CHANNEL_MASK_BITS(prefix) NvrChannelRef{ChannelForm::MaskBits, prefix}
#define NVR_CHANNEL_MASK_TEXT(member) NvrChannelRef{ChannelForm::MaskText, member}

// Defines <name>_command_channels over a module's channel table: points *rows at it and returns
// its length (0 and null for a module whose commands name no channel).
#define NVR_COMMAND_CHANNELS(name, table)                                                     \
    int name##_command_channels(const NvrCommandChannels **rows)                               \
    {                                                                                          \
        *rows = table;                                                                         \
        return NVR_TABLE_LEN(table);                                                           \
    }
#define NVR_COMMAND_CHANNELS_NONE(name)                                                       \
    int name##_command_channels(const NvrCommandChannels **rows)                               \
    {                                                                                          \
        *rows = nullptr;                                                                       \
        return 0;                                                                              \
    }

int storage_command_channels(const NvrCommandChannels **rows);
int status_command_channels(const NvrCommandChannels **rows);
int video_command_channels(const NvrCommandChannels **rows);
int camera_command_channels(const NvrCommandChannels **rows);
int record_command_channels(const NvrCommandChannels **rows);
int network_command_channels(const NvrCommandChannels **rows);
int playback_command_channels(const NvrCommandChannels **rows);
int ptz_command_channels(const NvrCommandChannels **rows);
int system_command_channels(const NvrCommandChannels **rows);
int misc_command_channels(const NvrCommandChannels **rows);
int alarm_command_channels(const NvrCommandChannels **rows);

// The channel row of `path` among all modules' tables, or null.
const NvrCommandChannels *nvr_channel_row(const char *path);

// The channel check of one command: 0 when the request may reach the handler; otherwise its
// answer (the invalid form or 403) has been written. A null row names no channel.
int cgi_check_command_channels(const NvrCommandChannels *row, const char *request);
