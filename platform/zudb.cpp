// The configuration store on SQLite: one connection per database file, opened on first use, a
// rollback journal with full sync so that a setting answered "OK" survives a power cut, and one
// write transaction per process from its first access to zudb_commit_all(). Every value reaches
// SQL as a bound parameter; kinds and keys never become SQL text. A process-wide mutex serialises
// calls (the daemon client's receiving thread uses the store too).
//
// Every request is a process of its own, so opening is kept to what the request needs: an
// existing file is opened as it is (no folders made, no schema statements) and statements are
// prepared on first use. The rollback journal is chosen for the same reason: a request that
// changes nothing writes nothing (a write-ahead log would have every first opener rewrite its
// shared-memory index, and the last closer checkpoint it), at the price of more syncs per commit.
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
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "platform/zudb_defaults.h"
#include "platform/zudb_family.h"

namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int kCommitRetries = 50; // after the busy timeout itself; 100 ms apart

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
};

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS params(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL, id1 INTEGER NOT NULL,"
    " id2 INTEGER NOT NULL, data BLOB, PRIMARY KEY(kind, id1, id2));";

struct Conn {
    sqlite3 *db = nullptr;
    bool fresh = false; // created by this process: its schema is made on the first transaction
    sqlite3_stmt *stmt[kStmtCount] = {};
    bool in_txn = false;
    bool dirty = false; // written in the open transaction
    bool lost = false;  // a transaction with writes was rolled back by an error
};

std::recursive_mutex g_mu;
std::map<std::string, std::unique_ptr<Conn>> g_conns; // by real path
// Connections inherited over fork() belong to the parent: kept reachable, never used or closed.
std::vector<std::unique_ptr<Conn>> g_inherited;
pid_t g_owner = 0;

void adopt_process()
{
    pid_t me = getpid();
    if (g_owner == me)
        return;
    for (auto &kv : g_conns)
        g_inherited.push_back(std::move(kv.second));
    g_conns.clear();
    g_owner = me;
}

void close_conn(Conn &c)
{
    for (sqlite3_stmt *&s : c.stmt) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    sqlite3_close(c.db);
    c.db = nullptr;
    c.in_txn = false;
    c.dirty = false;
}

bool is_busy(int rc)
{
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// Runs a statement text of our own (never outside input), retrying while another process holds
// the lock beyond the busy timeout.
int exec_retry(sqlite3 *db, const char *sql, int retries)
{
    for (int i = 0;; ++i) {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return 0;
        if (!is_busy(rc) || i >= retries)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// After a failed statement: SQLite may have rolled the transaction back on its own.
void note_failure(Conn &c)
{
    if (c.in_txn && sqlite3_get_autocommit(c.db)) {
        c.in_txn = false;
        if (c.dirty)
            c.lost = true;
        c.dirty = false;
    }
}

int begin(Conn &c)
{
    if (c.in_txn)
        return 0;
    if (exec_retry(c.db, "BEGIN IMMEDIATE", 3) != 0)
        return -1;
    c.in_txn = true;
    c.dirty = false;
    if (c.fresh) {
        // A file found empty: its tables are made inside the first transaction, so a process
        // that dies here leaves an empty file that the next one completes.
        if (exec_retry(c.db, kSchema, 3) != 0) {
            note_failure(c);
            return -1;
        }
        c.fresh = false;
    }
    return 0;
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

// Opens (or reopens) a file's connection into *c. `create`: the file does not exist yet and is
// made here, by us, so that it never exists with wider rights than its owner's.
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

bool open_db(Conn *c, const std::string &real, const char *file, bool create)
{
    configure_library_once();
    if (create) {
        if (nvr_make_parent_dirs(file) != 0)
            return false;
        int fd = open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        close(fd);
        c->fresh = true;
    }
    if (sqlite3_open_v2(real.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(c->db);
        c->db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(c->db, 1);
    // A file under /tmp is volatile by nature (memory on the recorder): it is never synced.
    const char *sync = strncmp(file, "/tmp/", 5) == 0 ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL";
    if ((!c->fresh && in_wal_mode(real) && exec_retry(c->db, "PRAGMA journal_mode=DELETE", 3) != 0) ||
        exec_retry(c->db, sync, 3) != 0) {
        close_conn(*c);
        return false;
    }
    return true;
}

enum class Need { Read, Write };

// The connection of a file with its transaction open. A read of a file that does not exist gives
// null with *absent set (nothing is created); a write creates it. Null without *absent: error.
Conn *acquire(const char *file, Need need, bool *absent)
{
    *absent = false;
    if (!file || !*file)
        return nullptr;
    adopt_process();
    std::string real = nvr_path(file);
    auto it = g_conns.find(real);
    Conn *c = nullptr;
    if (it != g_conns.end()) {
        c = it->second.get();
    }
    if (!c || !c->db) {
        struct stat st;
        bool missing = stat(real.c_str(), &st) != 0 && errno == ENOENT;
        if (missing && need == Need::Read) {
            *absent = true;
            return nullptr;
        }
        if (!c) {
            auto fresh = std::make_unique<Conn>();
            c = fresh.get();
            g_conns[real] = std::move(fresh);
        }
        // An empty file (made by a process that died before its first commit) needs its tables.
        if (!open_db(c, real, file, missing || (st.st_size == 0 && S_ISREG(st.st_mode))))
            return nullptr;
    }
    if (begin(*c) != 0)
        return nullptr;
    return c;
}

// A cached statement, reset and with its bindings cleared when the scope ends.
class Stmt {
public:
    // Statements are prepared on first use: most requests run two or three of them.
    Stmt(Conn &c, StmtId id) : c_(c)
    {
        if (!c.stmt[id] &&
            sqlite3_prepare_v3(c.db, kStmtSql[id], -1, SQLITE_PREPARE_PERSISTENT, &c.stmt[id], nullptr) != SQLITE_OK)
            c.stmt[id] = nullptr;
        s_ = c.stmt[id];
    }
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
    // SQLITE_ROW, SQLITE_DONE, or -1 after a failure (transaction state noted).
    int step()
    {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return rc;
        note_failure(c_);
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

// Looks a parameter up: 1 found (text in *out), 0 missing, -1 error.
int param_lookup(const char *file, const char *key, std::string *out)
{
    if (!key)
        return -1;
    bool absent = false;
    Conn *c = acquire(file, Need::Read, &absent);
    if (!c)
        return absent ? 0 : -1;
    Stmt st(*c, kParamGet);
    if (!st.text(1, key))
        return -1;
    int rc = st.step();
    if (rc < 0)
        return -1;
    if (rc == SQLITE_DONE)
        return 0;
    const unsigned char *t = sqlite3_column_text(*st, 0);
    int n = sqlite3_column_bytes(*st, 0);
    out->assign(t ? reinterpret_cast<const char *>(t) : "", t ? (size_t)n : 0);
    return 1;
}

int param_store(const char *file, const char *key, const char *value, StmtId id)
{
    if (!key || !value)
        return -1;
    bool absent = false;
    Conn *c = acquire(file, Need::Write, &absent);
    if (!c)
        return -1;
    Stmt st(*c, id);
    if (!st.text(1, key) || !st.text(2, value))
        return -1;
    return st.run();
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

int record_store(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, const void *rec,
                 StmtId id)
{
    if (!rec || !kind_ok(kind))
        return -1;
    bool absent = false;
    Conn *c = acquire(file, Need::Write, &absent);
    if (!c)
        return -1;
    Stmt st(*c, id);
    if (!st.text(1, kind.name) || !st.i64(2, id1) || !st.i64(3, id2) || !st.blob(4, rec, kind.size))
        return -1;
    return st.run();
}

struct Row {
    std::string kind;
    int64_t id1, id2;
    std::vector<uint8_t> data;
};

// Runs a one-off query over records (used by the walks) and collects its rows, so that visitors
// run without the lock and may use the store themselves.
int collect_rows(const char *file, const char *sql, const ZudbKind *kind, int64_t id1,
                 std::vector<Row> *rows)
{
    bool absent = false;
    Conn *c = acquire(file, Need::Read, &absent);
    if (!c)
        return absent ? 0 : -1;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(c->db, sql, -1, &s, nullptr) != SQLITE_OK)
        return -1;
    if (kind) {
        sqlite3_bind_text(s, 1, kind->name, -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, id1);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        Row r;
        const unsigned char *k = sqlite3_column_text(s, 0);
        r.kind = k ? reinterpret_cast<const char *>(k) : "";
        r.id1 = sqlite3_column_int64(s, 1);
        r.id2 = sqlite3_column_int64(s, 2);
        const void *p = sqlite3_column_blob(s, 3);
        int n = sqlite3_column_bytes(s, 3);
        if (kind) { // a kind's records always come out at its exact size
            r.data.assign(kind->size, 0);
            if (p && n > 0)
                memcpy(r.data.data(), p, std::min((size_t)n, kind->size));
        } else if (p && n > 0) {
            r.data.assign(static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
        }
        rows->push_back(std::move(r));
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        note_failure(*c);
        return -1;
    }
    return 0;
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
    memset(rec, 0, kind.size);
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool absent = false;
    Conn *c = acquire(file, Need::Read, &absent);
    if (!c)
        return absent ? 1 : -1;
    Stmt st(*c, kRecGet);
    if (!st.text(1, kind.name) || !st.i64(2, id1) || !st.i64(3, id2))
        return -1;
    int rc = st.step();
    if (rc < 0)
        return -1;
    if (rc == SQLITE_DONE)
        return 1;
    // A stored record of another size (an older layout) is cut or zero-padded to this one.
    const void *p = sqlite3_column_blob(*st, 0);
    int n = sqlite3_column_bytes(*st, 0);
    if (p && n > 0)
        memcpy(rec, p, std::min((size_t)n, kind.size));
    return 0;
}

int zudb_record_write(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, const void *rec)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    return record_store(file, kind, id1, id2, rec, kRecPut);
}

namespace {

// Deletes the record (id1, *id2), or every record of id1 when id2 is null. A file that does not
// exist holds nothing to delete.
int record_delete(const char *file, const ZudbKind &kind, int64_t id1, const int64_t *id2)
{
    if (!kind_ok(kind))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    bool absent = false;
    Conn *c = acquire(file, Need::Read, &absent);
    if (!c)
        return absent ? 0 : -1;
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
        const char *sql = "SELECT kind, id1, id2, data FROM records WHERE kind = ?1 AND (?2 < 0 OR id1 = ?2)"
                          " ORDER BY id1, id2";
        if (collect_rows(file, sql, &kind, id1, &rows) != 0)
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
        bool absent = false;
        Conn *c = acquire(file, Need::Read, &absent);
        if (!c)
            return absent ? 0 : -1;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(c->db, "SELECT key, value FROM params ORDER BY key", -1, &s, nullptr) != SQLITE_OK)
            return -1;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char *k = sqlite3_column_text(s, 0);
            const unsigned char *v = sqlite3_column_text(s, 1);
            rows.emplace_back(k ? reinterpret_cast<const char *>(k) : "", v ? reinterpret_cast<const char *>(v) : "");
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) {
            note_failure(*c);
            return -1;
        }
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
        if (collect_rows(file, "SELECT kind, id1, id2, data FROM records ORDER BY kind, id1, id2", nullptr, 0,
                         &rows) != 0)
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

// ---- transactions ----

int zudb_commit_all(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    int result = 0;
    for (auto &kv : g_conns) {
        Conn &c = *kv.second;
        if (c.lost) {
            c.lost = false;
            result = -1;
        }
        if (!c.db)
            continue;
        if (c.in_txn) {
            int rc = exec_retry(c.db, "COMMIT", kCommitRetries);
            if (rc != 0) {
                // Whatever the cause, the transaction ends here and its writes are reported lost.
                if (!sqlite3_get_autocommit(c.db))
                    sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
                result = -1;
            }
        }
        c.in_txn = false;
        c.dirty = false;
    }
    return result;
}

void zudb_rollback_all(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    adopt_process();
    for (auto &kv : g_conns) {
        Conn &c = *kv.second;
        if (c.db && c.in_txn && !sqlite3_get_autocommit(c.db))
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        c.in_txn = false;
        c.dirty = false;
        c.lost = false;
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

int zudb_init_defaults(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    int result = 0;
    for (const char *file : {SQLITE_FILE_NAME, ANPR_DB_FILE, OEM_DB_FILE}) {
        bool absent = false;
        if (!acquire(file, Need::Write, &absent))
            result = -1;
    }
    for (size_t i = 0; i < kZudbDefaultParamCount; ++i) {
        const ZudbDefaultParam &d = kZudbDefaultParams[i];
        if (param_store(d.file, d.key, d.value, kParamPutIfMissing) != 0)
            result = -1;
    }
    for (size_t i = 0; i < kZudbDefaultRecordCount; ++i) {
        const ZudbDefaultRecord &d = kZudbDefaultRecords[i];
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
