// The access check that runs in main before the intake reads anything: a request must name a live
// session, and its account must hold the right that the command needs.
#pragma once
#include <cstddef>

// 0 when the request for `path` may proceed. Otherwise the refusal (401 or 403), or the answer
// to the preflight of an origin the setting "allowed_origins" lists, has been written and nothing
// else may happen. A request from such an origin passes the cross-site check and its answer
// carries the CORS headers for that origin.
int cgi_check_access(const char *path);

// The same check for a page beside the product that only an administrator may see (the demo
// console's view of the daemon's messages): a live administrator session, whatever the setting
// "session_check" says. 0, or the refusal (401 or 403) has been written.
int cgi_check_admin_session(void);

// Channel rights for commands that name a channel: the account's remote live-view channel text
// grants live view and PTZ (an account steers the cameras it may watch), its remote playback
// text grants playback; a mail-link session may view any channel and nothing else. 0 when the
// command may go on; otherwise the refusal (403) has been written and the handler must stop.
// Everything is allowed when the session check is switched off.
enum CgiChannelRight { kChannelLiveView = 0, kChannelPlayback = 1, kChannelPtz = 2 };
int cgi_check_channel_access(CgiChannelRight right, int channel);

// The same decision without writing anything: for answers filtered to the channels the account
// may see. False for a channel outside 0..63.
bool cgi_channel_granted(CgiChannelRight right, int channel);

// Fields that carry a right above the one of the command writing them (the field rights table,
// modules/system/rights.cpp): 0 when `rec` changes none of the fields of the stored record kind
// `kind` that this session may not change, compared with `stored` (both `size` bytes, the whole
// record); otherwise the refusal (403) has been written and nothing may be stored.
int cgi_check_field_rights(const char *kind, const void *stored, const void *rec, size_t size);
