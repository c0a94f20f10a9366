// STUB: replaced by the intake implementation.
#include "front/cgi.h"
int cgiMain(void) { return 0; }
