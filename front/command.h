// One row per command: everything the front checks before a command's handler runs, and what the
// daemon client's checking build and the command catalogue read of it. A module's table is a
// constexpr array of rows, one line each, built from the path, handler and right:
//
//     nvr_command("/4000", on_search_playback, Right::Playback)
//         .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("channelId"))
//         .asks(NVR_WAIT(1159), NVR_NOTICE(1160), NVR_NOTICE(1903)),
//
// The registry (16-byte WebRes slots) takes each row's path and handler and keeps a pointer to
// the row beside them; nothing else is copied at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "front/dispatchreq.h"

// What a command needs before it may run: no session, any session, one remote right of the
// account, or the administrator. A path without a row needs the administrator, so that a
// command added without one is closed rather than open.
enum class Right : int8_t {
    // The ten remote rights, in the order of UserRecord::remoteRights.
    LiveView = 0,
    Playback,
    Retrieve,
    SmartAnalysis,
    Event,
    Camera,
    Storage,
    Settings,
    Status,
    Shutdown,
    Session, // any live session
    Admin,   // an account of type 0
    Public,  // no session needed (login, the login page's own requests)
};

// The channel rights: the account's remote live-view channel text grants live view and PTZ (an
// account steers the cameras it may watch), its remote playback text grants playback.
enum CgiChannelRight : int8_t { kChannelNone = -1, kChannelLiveView = 0, kChannelPlayback = 1, kChannelPtz = 2 };

// How a command names its channels in the request. The front reads them before the handler runs
// (front/command.cpp): a channel outside 0..63 gets the command's own answer to an invalid
// request, then a channel the account may not use gets 403; either way the handler never runs
// and nothing is sent. Channel rights are those of live view, playback and PTZ; a settings
// command that names a channel needs its function right alone. A command of the live-view,
// playback or export right that names no channel (it steers a session by its id, or names none)
// says so with a channel right and no members: the catalogue build stops at such a command that
// says nothing, so that a new one cannot forget its channel.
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
    ChannelForm form = ChannelForm::None;
    const char *member = nullptr; // null for Text
};
constexpr int kNvrMaxChannelRefs = 2;

#define NVR_CHANNEL_MEMBER(member) NvrChannelRef{ChannelForm::Member, member}
#define NVR_CHANNEL_TEXT NvrChannelRef{ChannelForm::Text, nullptr}
#define NVR_CHANNEL_LIST(member) NvrChannelRef{ChannelForm::List, member}
#define NVR_CHANNEL_MASK_BITS(prefix) NvrChannelRef{ChannelForm::MaskBits, prefix}
#define NVR_CHANNEL_MASK_TEXT(member) NvrChannelRef{ChannelForm::MaskText, member}

// What a command asks of the core daemon: every request code its handler may send, each as a
// request it waits on or as a notice it does not wait for. A waited request is answered by its
// code plus 5000 unless the entry names another answer code; a request with two possible answers
// has an entry for each. How long a waited request is waited for is a property of its code
// (cgi_ipc_wait_steps). The catalogue reads these entries; a checking build (sanitizers, fuzzing)
// stops a handler that sends a code its row does not list, so every test run holds the rows to
// what the handlers do.
enum class AskKind : int32_t { Notice = 1, Waits = 2 };

struct NvrAsk {
    int32_t code = 0;
    AskKind kind = AskKind::Notice;
    int32_t answer = 0; // a waited request's answer code; 0: code + 5000
};
constexpr int kNvrMaxAsks = 10;

#define NVR_WAIT(code) NvrAsk{code, AskKind::Waits, 0}
#define NVR_WAIT_ANSWERED_BY(code, answer) NvrAsk{code, AskKind::Waits, answer}
#define NVR_NOTICE(code) NvrAsk{code, AskKind::Notice, 0}

// How a command takes a multipart body. Any other command does not read one and stores nothing.
enum class UploadKind : uint8_t {
    None = 0,
    Unread, // the body is not read: the image reaches the device another way; "temp & query"
    Raw,    // parsed and dropped; "temp & query"
    Temp,   // the temporary file's path and the query; removed when the request ends
    Stored, // moved to /tmp under the client's base name
};

// The request methods and bodies a command takes.
enum : uint8_t { kMethodGet = 1, kMethodPost = 2, kMethodMultipart = 4 };

struct NvrField; // a request field (modules/common/fields.h)

struct NvrCommand {
    char path[8] = {};
    WebResHandler handler = nullptr;
    Right right = Right::Admin;
    UploadKind upload_kind = UploadKind::None;
    uint8_t methods = kMethodGet | kMethodPost;
    // The command changes the store: its first store access begins the write transaction, so
    // that concurrent changes of one record are served in turn. Every command that notifies the
    // daemon of a change says so (asks() sets it).
    bool writes = false;
    // A request another site made the browser send is taken (the mail-link login, opened from a
    // mail client by design).
    bool cross_site = false;
    CgiChannelRight channel_right = kChannelNone; // kChannelNone: the command names no channel
    ChannelInvalid channel_invalid = ChannelInvalid::Silent;
    NvrChannelRef channel_refs[kNvrMaxChannelRefs] = {}; // in use up to the first ChannelForm::None
    NvrAsk requests[kNvrMaxAsks] = {};                   // in use up to the first code 0
    // The request's field table, where the handler reads its request through one.
    const NvrField *fields = nullptr;
    uint16_t field_count = 0;

    template <size_t N>
    constexpr NvrCommand(const char (&p)[N], WebResHandler h, Right r) : handler(h), right(r)
    {
        static_assert(N <= sizeof path, "a command path has at most 7 characters");
        for (size_t i = 0; i < N; ++i)
            path[i] = p[i];
    }

    template <typename... A> constexpr NvrCommand asks(A... a) const
    {
        static_assert(sizeof...(A) <= kNvrMaxAsks, "too many requests for one row");
        NvrCommand c = *this;
        const NvrAsk list[] = {a...};
        for (size_t i = 0; i < sizeof...(A); ++i) {
            c.requests[i] = list[i];
            c.writes = c.writes || list[i].kind == AskKind::Notice;
        }
        return c;
    }
    constexpr NvrCommand channel(CgiChannelRight r, ChannelInvalid invalid, NvrChannelRef a = {},
                                 NvrChannelRef b = {}) const
    {
        NvrCommand c = *this;
        c.channel_right = r;
        c.channel_invalid = invalid;
        c.channel_refs[0] = a;
        c.channel_refs[1] = b;
        return c;
    }
    constexpr NvrCommand upload(UploadKind kind) const
    {
        NvrCommand c = *this;
        c.upload_kind = kind;
        c.methods = static_cast<uint8_t>(c.methods | kMethodMultipart);
        return c;
    }
    constexpr NvrCommand from_other_sites() const
    {
        NvrCommand c = *this;
        c.cross_site = true;
        return c;
    }
    template <typename F, size_t N> constexpr NvrCommand reads(const F (&table)[N]) const
    {
        NvrCommand c = *this;
        c.fields = table;
        c.field_count = static_cast<uint16_t>(N);
        return c;
    }
};

template <size_t N> constexpr NvrCommand nvr_command(const char (&path)[N], WebResHandler handler, Right right)
{
    return NvrCommand(path, handler, right);
}

// Registers a module's rows (their path and handler, and the row and module beside them); a
// table of bare WebRes slots (tests) has neither.
int WebResRegisterCommands(const NvrCommand *rows, int count, const NvrModule *module);
int WebResUnregisterCommands(const NvrCommand *rows, int count);
// The row of a registered path, or null.
const NvrCommand *cgi_command_of(const char *path);
// The row of the command being dispatched; null before a dispatch or for a bare slot.
const NvrCommand *cgi_dispatched_command(void);

// The channel check of one row, before its handler: 0 when the request may reach the handler;
// otherwise its answer (the invalid form or 403) has been written. A row that names no channel
// passes.
int cgi_check_command_channels(const NvrCommand *row, const char *request);
