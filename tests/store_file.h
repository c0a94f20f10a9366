// Direct access to a test root's database files, to check stored bytes and to prepare states that
// would take many requests to reach (full account tables, old sessions). Mirrors the store's
// layout: table records(kind, id1, id2, data).
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Opens one SQLite file and reads or writes rows of its records table, addressed by kind, id1 and
// id2. The constructor sets up the connection the other methods share, and each row method
// prepares, runs and finalizes its own statement. After a failed open db_ is null: reads come back
// empty and writes return false, so ok() is what tells this from an absent row.
class StoreFile {
public:
    explicit StoreFile(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            // SQLite usually hands back a handle even when the open fails, and it must still be
            // closed.
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        // Waits up to 5 seconds for a lock held by another process instead of failing at once.
        sqlite3_busy_timeout(db_, 5000);
        // Lets a test seed a file that has no tables yet; existing tables are left as they are.
        sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS params(key TEXT PRIMARY KEY, value TEXT);"
                     "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL, id1 INTEGER NOT NULL,"
                     " id2 INTEGER NOT NULL, data BLOB, PRIMARY KEY(kind, id1, id2));",
                     nullptr, nullptr, nullptr);
    }
    ~StoreFile() { sqlite3_close(db_); }
    StoreFile(const StoreFile &) = delete;
    StoreFile &operator=(const StoreFile &) = delete;

    bool ok() const { return db_ != nullptr; }

    // Every record of a kind in (id1, id2) order.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> records(const std::string &kind)
    {
        // id2 is not returned: rows (1,0), (1,2) and (2,0) give the keys 1, 1, 2.
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> out;
        sqlite3_stmt *st = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, "SELECT id1, data FROM records WHERE kind = ?1 ORDER BY id1, id2",
                                       -1, &st, nullptr) != SQLITE_OK)
            return out;
        sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The blob pointer is valid only until the next step or finalize, so the bytes are
            // copied out.
            const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(st, 1));
            int n = sqlite3_column_bytes(st, 1);
            out.emplace_back(sqlite3_column_int64(st, 0), std::vector<uint8_t>(p, p + n));
        }
        sqlite3_finalize(st);
        return out;
    }

    // The result is empty both for a missing row and for a stored empty blob.
    std::vector<uint8_t> record(const std::string &kind, int64_t id1, int64_t id2 = 0)
    {
        std::vector<uint8_t> out;
        sqlite3_stmt *st = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, "SELECT data FROM records WHERE kind = ?1 AND id1 = ?2 AND id2 = ?3",
                                       -1, &st, nullptr) != SQLITE_OK)
            return out;
        sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, id1);
        sqlite3_bind_int64(st, 3, id2);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(st, 0));
            out.assign(p, p + sqlite3_column_bytes(st, 0));
        }
        sqlite3_finalize(st);
        return out;
    }

    bool put(const std::string &kind, int64_t id1, int64_t id2, const std::vector<uint8_t> &data)
    {
        sqlite3_stmt *st = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO records(kind, id1, id2, data) VALUES(?1, ?2, ?3, ?4)",
                                       -1, &st, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, id1);
        sqlite3_bind_int64(st, 3, id2);
        sqlite3_bind_blob(st, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        // An INSERT yields no rows, so SQLITE_DONE means success; a lock that outlasts the timeout
        // gives false.
        bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return done;
    }

    // Takes several statements at once and stops at the first error; outside a transaction, those
    // before it stay in effect.
    bool exec(const std::string &sql) { return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3 *db_ = nullptr;
};
