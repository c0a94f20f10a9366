// STUB: replaced by the session and rights check.
#include "front/access.h"
int cgi_check_access(const char *) { return 0; }
