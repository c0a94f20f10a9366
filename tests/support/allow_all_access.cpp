// The test front has no accounts: every request passes the access check.
#include "front/access.h"

int cgi_check_access(const char *)
{
    return 0;
}
