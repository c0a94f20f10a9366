// STUB: replaced by the session and rights check (system module).
#include "front/access.h"
int cgi_check_access(const char *) { return 0; }
