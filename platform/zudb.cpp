// The configuration store on SQLite: one connection per database file, opened on first use.
// Every value reaches SQL as a bound parameter; kinds and keys never become SQL text. A
// process-wide mutex serialises calls (the daemon client's receiving thread uses the store too).
//
// NOTES ON THE DESIGN OF THE REQUEST TRANSACTION
//
// 1. A durable file (every file but the volatile store) is in one of three states per process:
//    no transaction; a read transaction, begun by the first read (SQLite's shared lock, never the
//    write lock: one lock for all the reads of a step instead of one a statement); or a write
//    transaction, begun by the request's first write. zudb_commit_all() ends both; it runs before
//    every wait for the daemon, before the answer and at the end, so no read transaction outlives
//    a step of the request. Reads never queue behind one another, and a writer waits only for the
//    readers of that moment.
// 2. Write transactions of all our processes are serialised by one lock file (flock), taken before
//    BEGIN IMMEDIATE and released by zudb_commit_all(). A request that writes two files can then
//    never deadlock with one that writes them in the other order. Every wait (the lock file, and
//    SQLite's locks through the busy handler) polls at a short fixed step, and all the waits of a
//    request together are bounded by kZudbBusyBoundMs; past the bound the request fails as busy.
// 3. A request known to change the store (zudb_expect_writes) begins its write transaction at
//    its first access, so that concurrent changes of one record are served in turn. Any other
//    request's reads made before a write transaction may be out of date by the time it begins. Every read
//    is remembered as a digest of what it returned, and SQLite's data version is noted at the
//    first read. When the version moved by the time the write transaction begins, every
//    remembered read is run again: if any answer differs, another request changed what this one
//    based its change on, and the request fails as busy (nothing of it is kept) instead of
//    overwriting that change.
// 4. The first failure (busy, damaged file, failed write or commit) is remembered: later writes
//    are refused and the commit rolls back, so a request is stored whole or not at all.
// 5. Durability: a rollback journal with synchronous=EXTRA, so that the journal's deletion (the
//    commit point) is synced with its folder before "OK" can be written. A request that changes
//    nothing writes nothing (a write-ahead log would rewrite its shared index on every first open
//    and checkpoint on close).
// 6. The volatile store (run-time memory) takes no part in request transactions: each write is
//    committed at once and never synced. It holds what must count even if the request dies (a
//    failed login) and what may go with a restart.
#include "platform/zudb.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "platform/zudb_defaults.h"
#include "platform/zudb_family.h"

const char kZudbSchemaSql[] =
    "CREATE TABLE IF NOT EXISTS params(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL, id1 INTEGER NOT NULL,"
    " id2 INTEGER NOT NULL, data BLOB, PRIMARY KEY(kind, id1, id2));";

namespace {

// One step of every wait for another process's lock: short and fixed, so that waiters are
// served roughly in turn instead of by a growing back-off.
constexpr auto kPollStep = std::chrono::milliseconds(1);
// Serialises the write transactions of every process of the product (note 2).
const char kWriterLockFile[] = "/var/run/nvr/store.lock";
// Reads remembered per file for the check of note 3; beyond it the check fails safe.
constexpr size_t kMaxReadMarks = 8192;

enum StmtId {
    kParamGet,
    kParamPut,
    kParamPutIfMissing,
    kParamHas,
    kRecGet,
    kRecPut,
    kRecPutIfMissing,
    kRecDel,
    kRecDelId1,
    kRecWalk,
    kStmtCount
};

const char *const kStmtSql[kStmtCount] = {
    "SELECT value FROM params WHERE key = ?1",
    "INSERT INTO params(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    "INSERT INTO params(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO NOTHING",
    "SELECT 1 FROM params WHERE key = ?1",
    "SELECT data FROM records WHERE kind = ?1 AND id1 = ?2 AND id2 = ?3",
    "INSERT INTO records(kind, id1, id2, data) VALUES(?1, ?2, ?3, ?4) "
    "ON CONFLICT(kind, id1, id2) DO UPDATE SET data = excluded.data",
    "INSERT INTO records(kind, id1, id2, data) VALUES(?1, ?2, ?3, ?4) "
    "ON CONFLICT(kind, id1, id2) DO NOTHING",
    "DELETE FROM records WHERE kind = ?1 AND id1 = ?2 AND id2 = ?3",
    "DELETE FROM records WHERE kind = ?1 AND id1 = ?2",
    "SELECT kind, id1, id2, data FROM records WHERE kind = ?1 AND (?2 < 0 OR id1 = ?2) ORDER BY id1, id2",
};

const char *const kSchema = kZudbSchemaSql;

const char kParamWalkSql[] = "SELECT key, value FROM params ORDER BY key";
const char kRawWalkSql[] = "SELECT kind, id1, id2, data FROM records ORDER BY kind, id1, id2";

// What one read asked and a digest of what it returned (note 3).
enum class ReadWhat : uint8_t { Param, Record, KindWalk, ParamWalk, RawWalk };
struct ReadMark {
    ReadWhat what;
    std::string key; // parameter key or kind name
    size_t size = 0; // record size of a kind
    int64_t id1 = 0, id2 = 0;
    uint64_t digest = 0;
};

enum class Txn { None, Read, Write };

struct Conn {
    std::string file;       // its logical name (SQLITE_FILE_NAME...)
    sqlite3 *db = nullptr;
    bool fresh = false;     // created empty: its schema is made in the first write transaction
    bool volatile_ = false; // the volatile store (note 6)
    sqlite3_stmt *stmt[kStmtCount] = {};
    Txn txn = Txn::None;
    bool dirty = false;     // written in the open transaction
    bool have_version = false;
    int64_t version = 0;    // data version when the request first read the file
    std::vector<ReadMark> reads;
    bool reads_overflow = false;
};

// What one request has met in the store; reset by zudb_failure_reset().
struct RequestState {
    int failure = kZudbFine;
    std::chrono::steady_clock::duration waited{};
    int lock_fd = -1; // the writer lock file while held
    bool patient = true;
    bool expect_writes = false; // note 3
};

std::recursive_mutex g_mu;
std::map<std::string, std::unique_ptr<Conn>> g_conns; // by real path
// Connections inherited over fork() belong to the parent: kept reachable, never used or closed.
std::vector<std::unique_ptr<Conn>> g_inherited;
pid_t g_owner = 0;
RequestState g_req;
// Validation re-runs reads: they are not remembered again, their digest is left here instead.
bool g_replaying = false;
uint64_t g_replayed_digest = 0;

void adopt_process()
{
    pid_t me = getpid();
    if (g_owner == me)
        return;
    for (auto &kv : g_conns)
        g_inherited.push_back(std::move(kv.second));
    g_conns.clear();
    // The parent's writer lock is its own; the child never unlocks it.
    g_req = RequestState();
    g_owner = me;
}

void note_failure_kind(int kind)
{
    if (kind > g_req.failure)
        g_req.failure = kind;
}

// What an SQLite result code means for the request.
int failure_of(int rc, sqlite3 *db)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kZudbBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return kZudbDamaged;
    case SQLITE_ERROR: {
        // Our own statements fail with a plain error only when the file lacks our tables.
        const char *msg = db ? sqlite3_errmsg(db) : "";
        return strncmp(msg, "no such table", 13) == 0 || strncmp(msg, "no such column", 14) == 0 ? kZudbDamaged
                                                                                                    : kZudbError;
    }
    default:
        return kZudbError;
    }
}

void note_rc(int rc, sqlite3 *db) { note_failure_kind(failure_of(rc, db)); }

// One fixed step of waiting for another process; false once the request's bound is spent.
bool wait_a_step()
{
    if (!g_req.patient || g_req.waited >= std::chrono::milliseconds(kZudbBusyBoundMs))
        return false;
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kPollStep);
    g_req.waited += std::chrono::steady_clock::now() - t0;
    return true;
}

int on_busy(void *, int) { return wait_a_step() ? 1 : 0; }

// Takes the writer lock of note 2; false (and the request fails as busy) past the bound. Without
// the folder (a read-only run-time area) SQLite's own locks still keep every file whole.
bool take_writer_lock()
{
    if (g_req.lock_fd >= 0)
        return true;
    std::string path = nvr_path(kWriterLockFile);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == ENOENT && nvr_make_parent_dirs(kWriterLockFile) == 0)
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || !wait_a_step()) {
            close(fd);
            note_failure_kind(kZudbBusy);
            return false;
        }
    }
    g_req.lock_fd = fd;
    return true;
}

void release_writer_lock()
{
    if (g_req.lock_fd < 0)
        return;
    // An explicit unlock: a child forked meanwhile shares the descriptor and must not keep it.
    flock(g_req.lock_fd, LOCK_UN);
    close(g_req.lock_fd);
    g_req.lock_fd = -1;
}

void close_conn(Conn &c)
{
    for (sqlite3_stmt *&s : c.stmt) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    sqlite3_close(c.db);
    c.db = nullptr;
    c.txn = Txn::None;
    c.dirty = false;
}

// Runs a statement text of our own (never outside input). 0, or the SQLite result code.
int exec(sqlite3 *db, const char *sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? 0 : rc;
}

sqlite3_stmt *prepared(Conn &c, StmtId id)
{
    if (!c.stmt[id]) {
        int rc = sqlite3_prepare_v3(c.db, kStmtSql[id], -1, SQLITE_PREPARE_PERSISTENT, &c.stmt[id], nullptr);
        if (rc != SQLITE_OK) {
            note_rc(rc, c.db);
            c.stmt[id] = nullptr;
        }
    }
    return c.stmt[id];
}

// The file's data version as this connection's pager knows it: it moves whenever the pager finds
// the file changed at the start of a transaction, and with this connection's own commits. Asked of
// the pager directly (no statement to prepare: a request that only reads pays nothing for it).
int64_t data_version(Conn &c)
{
    unsigned int v = 0;
    sqlite3_file_control(c.db, "main", SQLITE_FCNTL_DATA_VERSION, &v);
    return v;
}

// Ends whatever transaction the file has: a write transaction is committed (when keep) or rolled
// back. false when a commit failed (its changes are gone).
bool end_txn(Conn &c, bool keep)
{
    bool ok = true;
    if (c.txn == Txn::Write && keep && c.dirty) {
        int rc = exec(c.db, "COMMIT");
        if (rc != 0) {
            note_rc(rc, c.db);
            ok = false;
        } else {
            // Our own change moved the version; what we read before it is ours or was checked.
            c.version = data_version(c);
            c.reads.clear();
            c.reads_overflow = false;
        }
    } else if (c.txn == Txn::Write && c.dirty) {
        ok = false; // changes dropped
    }
    if (!sqlite3_get_autocommit(c.db))
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    c.txn = Txn::None;
    c.dirty = false;
    return ok;
}

// A failed statement: SQLite may have rolled the transaction back on its own.
void after_failed_statement(Conn &c, int rc)
{
    note_rc(rc, c.db);
    if (c.txn != Txn::None && sqlite3_get_autocommit(c.db)) {
        c.txn = Txn::None;
        c.dirty = false;
    }
}

// A file written by an older build may be in WAL mode (header bytes 18 and 19 are 2); it is
// turned to the rollback journal once, by the first process that opens it.
bool in_wal_mode(const std::string &real)
{
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char hdr[20] = {};
    bool wal = pread(fd, hdr, sizeof hdr, 0) == (ssize_t)sizeof hdr && memcmp(hdr, "SQLite format 3", 16) == 0 &&
               (hdr[18] == 2 || hdr[19] == 2);
    close(fd);
    return wal;
}

// Every page a short process touches for the first time is a fault (the costliest part of a
// request's start on the recorder and here). SQLite's defaults suit long-lived programs: a 120 KB
// lookaside arena per connection, every slot linked up front, and a bulk page-cache allocation with
// every header written. A request reads a few pages: both are turned off before the first open.
void configure_library_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

// Opens (or reopens) a file's connection into *c. `create`: the file does not exist yet and is
// made here, by us, so that it never exists with wider rights than its owner's.
bool open_db(Conn *c, const std::string &real, const char *file, bool create)
{
    configure_library_once();
    c->file = file;
    c->volatile_ = strcmp(file, VOLATILE_DB_FILE) == 0;
    if (create) {
        if (nvr_make_parent_dirs(file) != 0) {
            note_failure_kind(kZudbError);
            return false;
        }
        int fd = open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            note_failure_kind(kZudbError);
            return false;
        }
        close(fd);
        c->fresh = true;
    }
    int rc = sqlite3_open_v2(real.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        note_rc(rc, c->db);
        sqlite3_close(c->db);
        c->db = nullptr;
        return false;
    }
    sqlite3_busy_handler(c->db, on_busy, nullptr);
    sqlite3_extended_result_codes(c->db, 1);
    const char *sync = c->volatile_ ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=EXTRA";
    if (!c->fresh && in_wal_mode(real) && (rc = exec(c->db, "PRAGMA journal_mode=DELETE")) != 0) {
        note_rc(rc, c->db);
        close_conn(*c);
        return false;
    }
    if ((rc = exec(c->db, sync)) != 0) {
        note_rc(rc, c->db);
        close_conn(*c);
        return false;
    }
    // A request reads each page once or twice; a copy to every channel rewrites megabytes. The
    // default 2 MB page cache only made such a request's memory grow past its budget (a smaller
    // one measured as fast: the copy's pages are written once, whatever the cache).
    exec(c->db, "PRAGMA cache_size=-512");
    return true;
}

// The file's open connection, opened on first use. A file that does not exist gives null with
// *absent set unless `create`. Null without *absent: error (noted).
Conn *connection(const char *file, bool create, bool *absent)
{
    *absent = false;
    if (!file || !*file)
        return nullptr;
    adopt_process();
    std::string real = nvr_path(file);
    auto it = g_conns.find(real);
    Conn *c = it != g_conns.end() ? it->second.get() : nullptr;
    if (c && c->db)
        return c;
    struct stat st;
    bool missing = stat(real.c_str(), &st) != 0 && errno == ENOENT;
    if (missing && !create) {
        *absent = true;
        return nullptr;
    }
    if (!c) {
        auto made = std::make_unique<Conn>();
        c = made.get();
        g_conns[real] = std::move(made);
    }
    // An empty file (made by a process that died before its first commit) needs its tables.
    if (!open_db(c, real, file, missing || (st.st_size == 0 && S_ISREG(st.st_mode))))
        return nullptr;
    return c;
}

bool begin_write(Conn *c);

// The connection ready for a read. A file that does not exist, or was created empty and has no
// tables yet, reads as empty (*absent).
Conn *for_read(const char *file, bool *absent)
{
    Conn *c = connection(file, false, absent);
    if (!c)
        return nullptr;
    if (c->fresh && c->txn != Txn::Write) {
        *absent = true;
        return nullptr;
    }
    if (c->volatile_ || c->txn != Txn::None)
        return c;
    if (g_req.expect_writes && g_req.failure == kZudbFine)
        return begin_write(c) ? c : nullptr;
    int rc = exec(c->db, "BEGIN");
    if (rc != 0) {
        note_rc(rc, c->db);
        return nullptr;
    }
    c->txn = Txn::Read;
    return c;
}

// Ends every read transaction: a process that is about to wait for the writer lock must hold no
// shared lock, which the writer holding it may need gone to commit.
void end_reads()
{
    for (auto &kv : g_conns)
        if (kv.second->db && kv.second->txn == Txn::Read)
            end_txn(*kv.second, false);
}

bool replay_reads(Conn &c);

// The connection ready for a write: a durable file in the request's write transaction (notes 2
// and 3). Null after an earlier failure of the request, or on a new one (noted).
Conn *for_write(const char *file)
{
    if (g_req.failure != kZudbFine)
        return nullptr;
    bool absent = false;
    Conn *c = connection(file, true, &absent);
    if (!c)
        return nullptr;
    return begin_write(c) ? c : nullptr;
}

// Begins the request's write transaction on an open connection, if it has none yet.
bool begin_write(Conn *c)
{
    if (c->txn == Txn::Write)
        return true;
    if (c->volatile_) {
        // Both tables in one transaction: another process that opens the file meanwhile sees
        // all of the schema or none of it.
        static const std::string create = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
        int rc = c->fresh ? exec(c->db, create.c_str()) : 0;
        if (rc != 0) {
            note_rc(rc, c->db);
            if (!sqlite3_get_autocommit(c->db))
                sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        c->fresh = false;
        return true;
    }
    end_reads();
    if (!take_writer_lock())
        return false;
    int rc = exec(c->db, "BEGIN IMMEDIATE");
    if (rc != 0) {
        note_rc(rc, c->db);
        return false;
    }
    c->txn = Txn::Write;
    c->dirty = false;
    if (c->fresh) {
        // A file found empty: its tables are made inside the first transaction, so a process
        // that dies here leaves an empty file that the next one completes.
        if ((rc = exec(c->db, kSchema)) != 0) {
            note_rc(rc, c->db);
            end_txn(*c, false);
            return false;
        }
        c->fresh = false;
        c->dirty = true;
        return true;
    }
    // BEGIN IMMEDIATE has started the pager's transaction: the version is current.
    int64_t v = data_version(*c);
    if (c->have_version && v != c->version && !replay_reads(*c)) {
        note_failure_kind(kZudbBusy);
        end_txn(*c, false);
        return false;
    }
    c->have_version = true;
    c->version = v;
    return true;
}

// A cached statement, reset and with its bindings cleared when the scope ends.
class Stmt {
public:
    // Statements are prepared on first use: most requests run two or three of them.
    Stmt(Conn &c, StmtId id) : c_(c), s_(prepared(c, id)) {}
    ~Stmt()
    {
        if (!s_)
            return;
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    bool ok() const { return s_ != nullptr; }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    sqlite3_stmt *operator*() const { return s_; }
    bool text(int i, const char *v) { return s_ && sqlite3_bind_text(s_, i, v, -1, SQLITE_STATIC) == SQLITE_OK; }
    bool i64(int i, int64_t v) { return s_ && sqlite3_bind_int64(s_, i, v) == SQLITE_OK; }
    bool blob(int i, const void *p, size_t n)
    {
        return s_ && n <= INT_MAX && sqlite3_bind_blob(s_, i, p, (int)n, SQLITE_STATIC) == SQLITE_OK;
    }
    // SQLITE_ROW, SQLITE_DONE, or -1 after a failure (noted).
    int step()
    {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return rc;
        after_failed_statement(c_, rc);
        return -1;
    }
    // A finished write: 0, or -1.
    int run()
    {
        if (step() != SQLITE_DONE)
            return -1;
        c_.dirty = true;
        return 0;
    }

private:
    Conn &c_;
    sqlite3_stmt *s_ = nullptr;
};

bool kind_ok(const ZudbKind &kind)
{
    return kind.name && kind.size > 0 && kind.size <= INT_MAX;
}

// ---- digests of what reads returned (note 3) ----

uint64_t mix(uint64_t h, const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ULL;
    return h;
}
constexpr uint64_t kDigestSeed = 1469598103934665603ULL;

uint64_t mix_i64(uint64_t h, int64_t v) { return mix(h, &v, sizeof v); }

struct Row {
    std::string kind;
    int64_t id1, id2;
    std::vector<uint8_t> data;
};

uint64_t mix_row(uint64_t h, const Row &r)
{
    return mix(mix_i64(mix_i64(mix(h, r.kind.c_str(), r.kind.size() + 1), r.id1), r.id2), r.data.data(),
               r.data.size());
}

void remember(Conn &c, ReadMark m)
{
    g_replayed_digest = m.digest;
    if (c.volatile_ || g_replaying)
        return;
    // The first read of the request: its statement has started the pager's transaction, so the
    // version it knows is the one this read saw.
    if (!c.have_version) {
        c.have_version = true;
        c.version = data_version(c);
    }
    if (c.reads.size() >= kMaxReadMarks) {
        c.reads_overflow = true;
        return;
    }
    c.reads.push_back(std::move(m));
}

// ---- reads ----

// Looks a parameter up: 1 found (text in *out), 0 missing, -1 error.
int param_lookup(const char *file, const char *key, std::string *out)
{
    if (!key)
        return -1;
    bool absent = false;
    Conn *c = for_read(file, &absent);
    if (!c)
        return absent ? 0 : -1;
    Stmt st(*c, kParamGet);
    if (!st.text(1, key))
        return -1;
    int rc = st.step();
    if (rc < 0)
        return -1;
    int found = 0;
    if (rc == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(*st, 0);
        int n = sqlite3_column_bytes(*st, 0);
        out->assign(t ? reinterpret_cast<const char *>(t) : "", t ? (size_t)n : 0);
        found = 1;
    }
    ReadMark m{ReadWhat::Param, key};
    m.digest = found ? mix(mix(kDigestSeed, "1", 1), out->data(), out->size()) : mix(kDigestSeed, "0", 1);
    remember(*c, std::move(m));
    return found;
}

// 0 found (rec filled, cut or zero-padded to the kind's size), 1 never written, -1 error.
int record_lookup(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, void *rec)
{
    memset(rec, 0, kind.size);
    bool absent = false;
    Conn *c = for_read(file, &absent);
    if (!c)
        return absent ? 1 : -1;
    Stmt st(*c, kRecGet);
    if (!st.text(1, kind.name) || !st.i64(2, id1) || !st.i64(3, id2))
        return -1;
    int rc = st.step();
    if (rc < 0)
        return -1;
    ReadMark m{ReadWhat::Record, kind.name, kind.size, id1, id2};
    if (rc == SQLITE_DONE) {
        m.digest = mix(kDigestSeed, "0", 1);
        remember(*c, std::move(m));
        return 1;
    }
    // A stored record of another size (an older layout) is cut or zero-padded to this one.
    const void *p = sqlite3_column_blob(*st, 0);
    int n = sqlite3_column_bytes(*st, 0);
    if (p && n > 0)
        memcpy(rec, p, std::min((size_t)n, kind.size));
    m.digest = mix(mix(kDigestSeed, "1", 1), rec, kind.size);
    remember(*c, std::move(m));
    return 0;
}

// Collects the rows of one of the walks, so that visitors run without the lock and may use the
// store themselves. `kind` (with id1) selects the walk of one kind, whose records always come out
// at its exact size; null walks every record.
int collect_rows(const char *file, const ZudbKind *kind, int64_t id1, std::vector<Row> *rows)
{
    bool absent = false;
    Conn *c = for_read(file, &absent);
    if (!c)
        return absent ? 0 : -1;
    sqlite3_stmt *s = nullptr;
    sqlite3_stmt *own = nullptr;
    if (kind) {
        s = prepared(*c, kRecWalk);
        if (!s)
            return -1;
        sqlite3_bind_text(s, 1, kind->name, -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, id1);
    } else {
        int prc = sqlite3_prepare_v2(c->db, kRawWalkSql, -1, &own, nullptr);
        if (prc != SQLITE_OK) {
            note_rc(prc, c->db);
            return -1;
        }
        s = own;
    }
    uint64_t digest = kDigestSeed;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        Row r;
        const unsigned char *k = sqlite3_column_text(s, 0);
        r.kind = k ? reinterpret_cast<const char *>(k) : "";
        r.id1 = sqlite3_column_int64(s, 1);
        r.id2 = sqlite3_column_int64(s, 2);
        const void *p = sqlite3_column_blob(s, 3);
        int n = sqlite3_column_bytes(s, 3);
        if (kind) {
            r.data.assign(kind->size, 0);
            if (p && n > 0)
                memcpy(r.data.data(), p, std::min((size_t)n, kind->size));
        } else if (p && n > 0) {
            r.data.assign(static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
        }
        digest = mix_row(digest, r);
        rows->push_back(std::move(r));
    }
    if (own)
        sqlite3_finalize(own);
    else {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    if (rc != SQLITE_DONE) {
        after_failed_statement(*c, rc);
        return -1;
    }
    ReadMark m{kind ? ReadWhat::KindWalk : ReadWhat::RawWalk, kind ? kind->name : ""};
    m.size = kind ? kind->size : 0;
    m.id1 = id1;
    m.digest = digest;
    remember(*c, std::move(m));
    return 0;
}

int collect_params(const char *file, std::vector<std::pair<std::string, std::string>> *rows)
{
    bool absent = false;
    Conn *c = for_read(file, &absent);
    if (!c)
        return absent ? 0 : -1;
    sqlite3_stmt *s = nullptr;
    int prc = sqlite3_prepare_v2(c->db, kParamWalkSql, -1, &s, nullptr);
    if (prc != SQLITE_OK) {
        note_rc(prc, c->db);
        return -1;
    }
    uint64_t digest = kDigestSeed;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const unsigned char *k = sqlite3_column_text(s, 0);
        const unsigned char *v = sqlite3_column_text(s, 1);
        rows->emplace_back(k ? reinterpret_cast<const char *>(k) : "", v ? reinterpret_cast<const char *>(v) : "");
        digest = mix(mix(digest, rows->back().first.c_str(), rows->back().first.size() + 1),
                     rows->back().second.c_str(), rows->back().second.size() + 1);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        after_failed_statement(*c, rc);
        return -1;
    }
    ReadMark m{ReadWhat::ParamWalk, ""};
    m.digest = digest;
    remember(*c, std::move(m));
    return 0;
}

// Runs every remembered read of the file again inside its new write transaction (note 3): true
// when each returns what it returned before.
bool replay_reads(Conn &c)
{
    if (c.reads_overflow)
        return false;
    const char *file = c.file.c_str();
    g_replaying = true;
    bool same = true;
    for (const ReadMark &m : c.reads) {
        ZudbKind kind{m.key.c_str(), m.size};
        std::string text;
        std::vector<uint8_t> rec(m.size);
        std::vector<Row> rows;
        std::vector<std::pair<std::string, std::string>> params;
        int rc = -1;
        g_replayed_digest = ~m.digest;
        switch (m.what) {
        case ReadWhat::Param: rc = param_lookup(file, m.key.c_str(), &text); break;
        case ReadWhat::Record: rc = record_lookup(file, kind, m.id1, m.id2, rec.data()); break;
        case ReadWhat::KindWalk: rc = collect_rows(file, &kind, m.id1, &rows); break;
        case ReadWhat::RawWalk: rc = collect_rows(file, nullptr, 0, &rows); break;
        case ReadWhat::ParamWalk: rc = collect_params(file, &params); break;
        }
        if (rc < 0 || g_replayed_digest != m.digest) {
            same = false;
            break;
        }
    }
    g_replaying = false;
    return same;
}

// ---- writes ----

int param_store(const char *file, const char *key, const char *value, StmtId id)
{
    if (!key || !value)
        return -1;
    Conn *c = for_write(file);
    if (!c)
        return -1;
    Stmt st(*c, id);
    if (!st.text(1, key) || !st.text(2, value))
        return -1;
    return st.run();
}

int record_store(Conn &c, const ZudbKind &kind, int64_t id1, int64_t id2, const void *rec, StmtId id)
{
    Stmt st(c, id);
    if (!st.text(1, kind.name) || !st.i64(2, id1) || !st.i64(3, id2) || !st.blob(4, rec, kind.size))
        return -1;
    return st.run();
}

int record_store(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, const void *rec,
                 StmtId id)
{
    if (!rec || !kind_ok(kind))
        return -1;
    Conn *c = for_write(file);
    if (!c)
        return -1;
    return record_store(*c, kind, id1, id2, rec, id);
}

void copy_cut(char *buf, int size, const char *text, size_t len)
{
    size_t n = strnlen(text, len);
    if (n > (size_t)size - 1)
        n = (size_t)size - 1;
    memcpy(buf, text, n);
    buf[n] = '\0';
}

// Decimal text as a signed 32-bit number; surrounding blanks allowed, nothing else.
bool parse_int32(const std::string &text, int *out)
{
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    if (*end != '\0' || end != s + text.size())
        return false;
    *out = (int)v;
    return true;
}

} // namespace

// ---- parameters ----

int get_param_value(const char *file, const char *key, char *buf, int size, const char *def)
{
    if (!buf || size <= 0)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    std::string v;
    int found = param_lookup(file, key, &v);
    if (found == 1) {
        copy_cut(buf, size, v.data(), v.size());
        return 0;
    }
    const char *d = def ? def : "";
    copy_cut(buf, size, d, strlen(d));
    return found < 0 ? -1 : 0;
}

int get_param_int(const char *file, const char *key, int def)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    std::string v;
    int value = def;
    if (param_lookup(file, key, &v) == 1 && parse_int32(v, &value))
        return value;
    return def;
}

int set_param_value(const char *file, const char *key, const char *value)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    return param_store(file, key, value, kParamPut);
}

int set_param_int(const char *file, const char *key, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return set_param_value(file, key, text);
}

int add_param_value(const char *file, const char *key, const char *value)
{
    return set_param_value(file, key, value);
}

int check_param_key(const char *file, const char *key)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    std::string v;
    int found = param_lookup(file, key, &v);
    return found == 1 ? 0 : found == 0 ? 1 : -1;
}

// ---- records ----

const ZudbKind *zudb_find_kind(const ZudbKind *kinds, size_t count, const char *name)
{
    if (!kinds || !name)
        return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (kinds[i].name && strcmp(kinds[i].name, name) == 0)
            return &kinds[i];
    return nullptr;
}

int zudb_record_read(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, void *rec)
{
    if (!rec || !kind_ok(kind))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    return record_lookup(file, kind, id1, id2, rec);
}

int zudb_record_write(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, const void *rec)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    return record_store(file, kind, id1, id2, rec, kRecPut);
}

int zudb_record_update(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, void *rec,
                       const std::function<void(void *rec)> &change)
{
    if (!rec || !kind_ok(kind) || !change)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    Conn *c = for_write(file);
    if (!c)
        return -1;
    // The volatile store writes outside request transactions: this one step gets its own.
    bool own = c->volatile_;
    if (own) {
        int rc = exec(c->db, "BEGIN IMMEDIATE");
        if (rc != 0) {
            note_rc(rc, c->db);
            return -1;
        }
    }
    int result = record_lookup(file, kind, id1, id2, rec) < 0 ? -1 : 0;
    if (result == 0) {
        change(rec);
        result = record_store(*c, kind, id1, id2, rec, kRecPut);
    }
    if (own) {
        int rc = result == 0 ? exec(c->db, "COMMIT") : 0;
        if (rc != 0) {
            note_rc(rc, c->db);
            result = -1;
        }
        if (!sqlite3_get_autocommit(c->db))
            sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return result;
}

namespace {

// Deletes the record (id1, *id2), or every record of id1 when id2 is null. A file that does not
// exist holds nothing to delete.
int record_delete(const char *file, const ZudbKind &kind, int64_t id1, const int64_t *id2)
{
    if (!kind_ok(kind))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    if (!zudb_file_exists(file))
        return 0;
    Conn *c = for_write(file);
    if (!c)
        return -1;
    Stmt st(*c, id2 ? kRecDel : kRecDelId1);
    if (!st.text(1, kind.name) || !st.i64(2, id1) || (id2 && !st.i64(3, *id2)))
        return -1;
    return st.run();
}

} // namespace

int zudb_record_delete(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2)
{
    return record_delete(file, kind, id1, &id2);
}

int zudb_record_delete_id1(const char *file, const ZudbKind &kind, int64_t id1)
{
    return record_delete(file, kind, id1, nullptr);
}

int zudb_record_each(const char *file, const ZudbKind &kind, int64_t id1,
                     const std::function<bool(int64_t id1, int64_t id2, const void *rec)> &visit)
{
    if (!kind_ok(kind) || !visit)
        return -1;
    std::vector<Row> rows;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mu);
        if (collect_rows(file, &kind, id1, &rows) != 0)
            return -1;
    }
    int n = 0;
    for (const Row &r : rows) {
        ++n;
        if (!visit(r.id1, r.id2, r.data.data()))
            break;
    }
    return n;
}

int zudb_record_copy_mask(const char *file, const ZudbKind &kind, const void *rec, uint64_t mask,
                          int limit, int64_t id2, long stamp_offset)
{
    if (!rec || !kind_ok(kind))
        return -1;
    if (stamp_offset >= 0 && (size_t)stamp_offset + 4 > kind.size)
        return -1;
    std::vector<uint8_t> copy(static_cast<const uint8_t *>(rec), static_cast<const uint8_t *>(rec) + kind.size);
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    for (int i = 0; i < limit && i < 64; ++i) {
        if (!(mask >> i & 1))
            continue;
        if (stamp_offset >= 0) {
            int32_t v = i;
            memcpy(copy.data() + stamp_offset, &v, 4);
        }
        if (record_store(file, kind, i, id2, copy.data(), kRecPut) != 0)
            return -1;
    }
    return 0;
}

// ---- listing ----

bool zudb_file_exists(const char *file)
{
    if (!file)
        return false;
    struct stat st;
    return stat(nvr_path(file).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int zudb_param_each(const char *file, const std::function<bool(const char *key, const char *value)> &visit)
{
    if (!visit)
        return -1;
    std::vector<std::pair<std::string, std::string>> rows;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mu);
        if (collect_params(file, &rows) != 0)
            return -1;
    }
    int n = 0;
    for (const auto &r : rows) {
        ++n;
        if (!visit(r.first.c_str(), r.second.c_str()))
            break;
    }
    return n;
}

int zudb_raw_each(const char *file,
                  const std::function<bool(const char *kind, int64_t id1, int64_t id2, const void *data,
                                           size_t size)> &visit)
{
    if (!visit)
        return -1;
    std::vector<Row> rows;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mu);
        if (collect_rows(file, nullptr, 0, &rows) != 0)
            return -1;
    }
    int n = 0;
    for (const Row &r : rows) {
        ++n;
        if (!visit(r.kind.c_str(), r.id1, r.id2, r.data.data(), r.data.size()))
            break;
    }
    return n;
}

// ---- transactions and the request's state ----

int zudb_commit_all(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    int result = 0;
    bool keep = g_req.failure == kZudbFine;
    for (auto &kv : g_conns) {
        Conn &c = *kv.second;
        if (!c.db || c.txn == Txn::None)
            continue;
        if (!end_txn(c, keep))
            result = -1;
    }
    release_writer_lock();
    return result;
}

void zudb_rollback_all(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    for (auto &kv : g_conns) {
        Conn &c = *kv.second;
        if (c.db && c.txn != Txn::None) {
            c.dirty = false;
            end_txn(c, false);
        }
    }
    release_writer_lock();
}

bool zudb_has_uncommitted(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    for (auto &kv : g_conns)
        if (kv.second->db && kv.second->txn == Txn::Write && kv.second->dirty)
            return true;
    return false;
}

int zudb_failure(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    return g_req.failure;
}

void zudb_expect_writes(bool expect)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    g_req.expect_writes = expect;
}

void zudb_forget_reads(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    for (auto &kv : g_conns) {
        Conn &c = *kv.second;
        c.reads.clear();
        c.reads_overflow = false;
        c.have_version = false;
    }
}

void zudb_wait_for_others(bool wait)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    g_req.patient = wait;
}

void zudb_failure_forgive(int kind)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    if (g_req.failure == kind)
        g_req.failure = kZudbFine;
}

void zudb_failure_reset(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    g_req.failure = kZudbFine;
    g_req.waited = {};
    g_req.expect_writes = false;
    for (auto &kv : g_conns) {
        Conn &c = *kv.second;
        if (c.txn == Txn::None) {
            c.reads.clear();
            c.reads_overflow = false;
            c.have_version = false;
        }
    }
}

void zudb_close_all(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    zudb_commit_all();
    for (auto &kv : g_conns)
        close_conn(*kv.second);
    g_conns.clear();
}

// ---- defaults ----

int zudb_init_defaults(const ZudbDefaults &defaults)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    int result = 0;
    for (const char *file : {SQLITE_FILE_NAME, ANPR_DB_FILE, OEM_DB_FILE}) {
        if (!for_write(file))
            result = -1;
    }
    for (size_t i = 0; i < defaults.param_count; ++i) {
        const ZudbDefaultParam &d = defaults.params[i];
        if (param_store(d.file, d.key, d.value, kParamPutIfMissing) != 0)
            result = -1;
    }
    for (size_t i = 0; i < defaults.record_count; ++i) {
        const ZudbDefaultRecord &d = defaults.records[i];
        if (!d.kind || !kind_ok(*d.kind)) {
            result = -1;
            continue;
        }
        std::vector<uint8_t> rec(d.kind->size, 0);
        if (d.fill)
            d.fill(rec.data());
        if (record_store(d.file, *d.kind, d.id1, d.id2, rec.data(), kRecPutIfMissing) != 0)
            result = -1;
    }
    if (result != 0) {
        zudb_rollback_all();
        return -1;
    }
    return zudb_commit_all();
}
