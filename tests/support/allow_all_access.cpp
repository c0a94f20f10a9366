// The test front has no accounts: every request passes the access check, every channel is open.
#include "front/access.h"

namespace {

int allow_request(const char *, const NvrCommand *) { return 0; }
int allow_admin(void) { return 0; }
bool allow_channel(CgiChannelRight, int channel) { return channel >= 0 && channel < 64; }
int allow_fields(const char *, const void *, const void *, size_t) { return 0; }

const CgiAccessOps kAllowAll = {allow_request, allow_admin, allow_channel, allow_fields};

__attribute__((constructor)) void install_allow_all() { cgi_set_access_ops(&kAllowAll); }

} // namespace
