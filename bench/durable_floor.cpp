// The floor of a request that stores one setting: a CGI program that opens the store, commits one
// parameter through the same store layer (journal, sync, writer lock) and prints a header and
// "OK". What a set costs beyond this is ours; this much is the disk's.
#include <cstdio>

#include "platform/zudb.h"

int main()
{
    zudb_expect_writes(true); // as a command that changes a setting
    int n = get_param_int(SQLITE_FILE_NAME, "bench_durable_floor", 0);
    bool ok = set_param_int(SQLITE_FILE_NAME, "bench_durable_floor", n + 1) == 0 && zudb_commit_all() == 0;
    zudb_close_all();
    fputs(ok ? "Content-type: text/plain\r\n\r\nOK" : "Status: 503 Service Unavailable\r\n\r\nSTORE ERROR", stdout);
    return 0;
}
