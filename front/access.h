// The access check that runs in main before the intake reads anything: a request must name a live
// session, and its account must hold the right that the command's row names. The front knows
// no account: the module that keeps them (the system module) hands it its checks at start-up,
// the way a plugin host hands out its operations. Until then every request is refused.
#pragma once
#include <cstddef>

#include "front/command.h"

// What the front asks of the module that keeps the accounts and sessions.
struct CgiAccessOps {
    // The session and the right of a request for `path` (row: its command's, or null for a path
    // without one). 0 when it may proceed; otherwise the refusal (401 or 403) has been written.
    int (*check_request)(const char *path, const NvrCommand *row);
    // A live administrator session, whatever the setting "session_check" says; as above.
    int (*check_admin_session)(void);
    // Whether the session accepted by check_request may use the channel with that right.
    bool (*channel_granted)(CgiChannelRight right, int channel);
    // As cgi_check_field_rights.
    int (*check_field_rights)(const char *kind, const void *stored, const void *rec, size_t size);
};
// Set once at start-up; null takes the checks away again (every request refused).
void cgi_set_access_ops(const CgiAccessOps *ops);

// 0 when the request for `path` may proceed. Otherwise the refusal (401 or 403), or the answer
// to the preflight of an origin the setting "allowed_origins" lists, has been written and nothing
// else may happen. A request from such an origin passes the cross-site check and its answer
// carries the CORS headers for that origin.
int cgi_check_access(const char *path);

// The same check for a page beside the product that only an administrator may see (the demo
// console's view of the daemon's messages): a live administrator session, whatever the setting
// "session_check" says. 0, or the refusal (401 or 403) has been written.
int cgi_check_admin_session(void);

// Channel rights for commands that name a channel (the account's channel texts; a mail-link
// session may view any channel and nothing else). 0 when the command may go on; otherwise the
// refusal (403) has been written and the handler must stop. Everything is allowed when the
// session check is switched off.
int cgi_check_channel_access(CgiChannelRight right, int channel);

// The same decision without writing anything: for answers filtered to the channels the account
// may see. False for a channel outside 0..63.
bool cgi_channel_granted(CgiChannelRight right, int channel);

// Fields that carry a right above the one of the command writing them (the field rights table,
// modules/system/rights.cpp): 0 when `rec` changes none of the fields of the stored record kind
// `kind` that this session may not change, compared with `stored` (both `size` bytes, the whole
// record); otherwise the refusal (403) has been written and nothing may be stored.
int cgi_check_field_rights(const char *kind, const void *stored, const void *rec, size_t size);

// Writes a refusal ("Status: <status>", the text) through the response door.
void cgi_refuse(const char *status, const char *text);
