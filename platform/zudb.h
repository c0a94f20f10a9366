// Our configuration database on SQLite: key/value parameters and a generic store of fixed-size
// records, keyed by kind and two identifiers. Typed families (read_xxx / write_xxx ...) are thin
// wrappers over it and live beside the records they serve.
//
// Transactions: the first access of a process to a database file begins one write transaction;
// zudb_commit_all() ends it. The daemon client commits before every send (the daemon reloads
// what we stored, and no wait may hold the write lock), the response writers commit before the
// response leaves, and main commits at the end. A process that dies mid-request leaves nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// Logical paths of the database files (resolved under NVR_ROOT). A file under /tmp holds state
// that may go with a restart and is never synced.
#define SQLITE_FILE_NAME "/mnt/nand/app/zudb.db"
#define ANPR_DB_FILE "/mnt/nand/app/anpr.db"
#define OEM_DB_FILE "/mnt/nand2/oem.db"
#define VOLATILE_DB_FILE "/tmp/nvr_volatile.db"

// ---- key/value parameters (text and integer forms read each other) ----
// get_param_value fills buf with the stored text or the default, cut to size - 1: 0, or -1 for a
// null buffer, size <= 0 or a store error. A stored text that is not a whole decimal int32 reads
// as get_param_int's default. Writes create a missing key.
int get_param_value(const char *file, const char *key, char *buf, int size, const char *def);
int get_param_int(const char *file, const char *key, int def);
int set_param_value(const char *file, const char *key, const char *value); // creates a missing key
int set_param_int(const char *file, const char *key, int value);           // creates a missing key
int check_param_key(const char *file, const char *key);                    // 0 exists, else 1
int add_param_value(const char *file, const char *key, const char *value);

// ---- generic record store ----
// A record kind: its stored name and the exact byte size of one record.
struct ZudbKind {
    const char *name;
    size_t size;
};

// Picks the kind named `name` out of a family's list of allowed tables; null for an unknown name,
// which callers treat as an error (a name from outside never reaches SQL).
const ZudbKind *zudb_find_kind(const ZudbKind *kinds, size_t count, const char *name);

// 0 found; 1 never written (rec zeroed); -1 error (rec zeroed).
int zudb_record_read(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, void *rec);
int zudb_record_write(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, const void *rec);
int zudb_record_delete(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2);
// Deletes every record of the kind with this id1 (all id2).
int zudb_record_delete_id1(const char *file, const ZudbKind &kind, int64_t id1);
// Walks stored records of a kind in (id1, id2) order; id1 < 0 walks all. The visitor returns
// false to stop. Result: number visited, or -1.
int zudb_record_each(const char *file, const ZudbKind &kind, int64_t id1,
                     const std::function<bool(int64_t id1, int64_t id2, const void *rec)> &visit);

// ---- transactions ----
int zudb_commit_all(void);   // commits every open file's transaction; 0 or -1
void zudb_rollback_all(void);
void zudb_close_all(void);   // commits and closes (process end)

// Creates the three files with their defaults; keeps what is stored. 0 or -1.
int zudb_init_defaults(void);

// ---- listing (tools, tests) ----
// A database file that does not exist reads as empty (defaults, zero records) and is created only
// by the first write.
bool zudb_file_exists(const char *file);
// Every stored parameter in key order; the visitor returns false to stop. Count visited, or -1.
int zudb_param_each(const char *file, const std::function<bool(const char *key, const char *value)> &visit);
// Every stored record of every kind in (kind, id1, id2) order, with its stored size.
int zudb_raw_each(const char *file,
                  const std::function<bool(const char *kind, int64_t id1, int64_t id2,
                                           const void *data, size_t size)> &visit);
