// STUB
#include "platform/zudb.h"
int zudb_commit_all(void) { return 0; }
