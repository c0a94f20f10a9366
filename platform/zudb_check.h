// Health of the store files: the check the recorder's start-up runs (nvr-db check, nvr-db init),
// the last good copy kept beside each file, and the repair of a damaged or missing file. Nothing
// here ever deletes a damaged file: it is moved aside, kept for analysis.
#pragma once
#include <functional>
#include <string>

enum class ZudbHealth {
    Sound,   // a database of ours whose integrity check passes
    Missing, // no file
    Damaged, // not a database, corrupt, or without our tables
};

// Runs SQLite's integrity check on a store file (a logical path such as SQLITE_FILE_NAME). A
// damaged file's reason goes to *why.
ZudbHealth zudb_check_file(const char *file, std::string *why);

// Writes a copy of a sound file beside it ("<file>.last-good"), through SQLite's backup API into
// a new file that replaces the old copy only once it is complete and synced. 0 or -1.
int zudb_keep_last_good(const char *file);
bool zudb_has_last_good(const char *file);

// What a repair did, one line a step (for the tool's output and the device log).
using ZudbRepairLog = std::function<void(const std::string &line)>;

// Repairs a damaged or missing file: a damaged one (with its journal) is moved aside under a new
// name; then the last good copy is put in its place, or, where there is none, the file is left
// for the defaults to be created. Accounts that can still be read from the damaged file replace
// those of the copy or go into the new file. 0 when the file is sound afterwards (or ready for its
// defaults), -1 otherwise.
int zudb_repair_file(const char *file, const ZudbRepairLog &log);
