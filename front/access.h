// The access check that runs in main before the intake reads anything: a request must name a live
// session, and its account must hold the right that the command needs.
#pragma once

// 0 when the request for `path` may proceed. Otherwise the refusal (401 or 403) has been written
// and nothing else may happen.
int cgi_check_access(const char *path);

// The same check for a page beside the product that only an administrator may see (the demo
// console's view of the daemon's messages): a live administrator session, whatever the setting
// "session_check" says. 0, or the refusal (401 or 403) has been written.
int cgi_check_admin_session(void);

// Channel rights for commands that name a channel (live view, playback): the account's remote
// live-view or playback channel text must grant `channel`. 0 when the command may go on;
// otherwise the refusal (403) has been written and the handler must stop. Everything is allowed
// when the session check is switched off.
enum CgiChannelRight { kChannelLiveView = 0, kChannelPlayback = 1 };
int cgi_check_channel_access(CgiChannelRight right, int channel);
