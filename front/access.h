// The access check that runs in main before the intake reads anything: a request must name a live
// session, and its account must hold the right that the command needs.
#pragma once

// 0 when the request for `path` may proceed. Otherwise the refusal (401 or 403) has been written
// and nothing else may happen.
int cgi_check_access(const char *path);
