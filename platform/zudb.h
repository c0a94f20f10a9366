// Our configuration database on SQLite: key/value parameters and a generic store of fixed-size
// records, keyed by kind and two identifiers. Typed families (read_xxx / write_xxx ...) are thin
// wrappers over it and live beside the records they serve.
//
// One request, one transaction: reads take no write lock; the first write of a request begins
// the file's write transaction and zudb_commit_all() ends it. The response is written only after
// the commit decided it (front/response.h), the daemon client commits before a request it waits
// for, and what the request notifies goes out after the commit. A process that dies mid-request
// leaves all of its uncommitted writes absent. Any store failure of a request (busy beyond its
// bound, a damaged file, a failed write or commit) is remembered until zudb_failure_reset(): the
// request's later writes are refused and commit_all() keeps nothing more of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// Logical paths of the database files (resolved under NVR_ROOT). The volatile store holds state
// that may go with a restart (lock-out counts, transient markers): it lives in run-time memory
// that uploads cannot reach or fill, is never synced and writes without a request transaction.
#define SQLITE_FILE_NAME "/mnt/nand/app/zudb.db"
#define ANPR_DB_FILE "/mnt/nand/app/anpr.db"
#define OEM_DB_FILE "/mnt/nand2/oem.db"
#define VOLATILE_DB_FILE "/var/run/nvr/volatile.db"

// The tables every store file holds (statements of our own, for the store's tools).
extern const char kZudbSchemaSql[];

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
// Reads one record (zeros when never written), lets `change` edit it and stores it, as one
// atomic step: parallel requests that update the same record (a failure count) all count. In a
// request's write transaction on a durable file; on the volatile store in a transaction of its
// own. The stored record is left in *rec. 0, or -1.
int zudb_record_update(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, void *rec,
                       const std::function<void(void *rec)> &change);

// ---- transactions ----
int zudb_commit_all(void);   // commits every open file's transaction; 0, or -1 (nothing of it kept)
void zudb_rollback_all(void);
void zudb_close_all(void);   // commits and closes (process end)
// True while a write transaction holds changes not yet committed.
bool zudb_has_uncommitted(void);

// ---- the request's store state ----
// The worst store failure since the last reset; a later failure of a worse kind replaces it.
enum ZudbFailure : int {
    kZudbFine = 0,
    kZudbBusy = 1,    // another process held the store beyond the request's bound, or changed what
                      // this request read before it could write (try again)
    kZudbError = 2,   // a write, sync or commit failed (disk full, read-only, input/output error)
    kZudbDamaged = 3, // the file is not a database of ours, or corrupt
};
int zudb_failure(void);
// A new request in a long-lived process: forgets the failure, the time spent waiting and what
// earlier requests read.
void zudb_failure_reset(void);
// Clears a failure of exactly this kind: a caller that lets a best-effort write go (the session's
// last use) keeps the request going.
void zudb_failure_forgive(int kind);
// The request changes the store: from now on its first access to a durable file begins the write
// transaction (what it reads cannot change before it writes, and concurrent changes of one record
// are served in turn instead of refused). Off by default; a new request starts with it off.
void zudb_expect_writes(bool expect);
// What was read so far is not checked again before a write (the access check's reads: the
// command's own reads start here).
void zudb_forget_reads(void);
// While off, a store held by another process fails at once (as busy) instead of being waited
// for: a best-effort write that must not hold the request up. On by default.
void zudb_wait_for_others(bool wait);
// Longest time one request waits in all for other processes to release the store.
constexpr int kZudbBusyBoundMs = 10000;

// Creates the three files with the given defaults (platform/zudb_defaults.h; the device's own are
// the database tool's seed tables); keeps what is stored. 0 or -1.
struct ZudbDefaults;
int zudb_init_defaults(const ZudbDefaults &defaults);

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
