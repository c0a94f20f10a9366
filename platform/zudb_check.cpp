// Store health: integrity check, last good copy, repair. Runs in the start-up tool, never in a
// request: a request that meets a damaged file answers so ("STORE DAMAGED") and leaves the file
// alone. Files are named by their logical paths and resolved under NVR_ROOT.
#include "platform/zudb_check.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "platform/zudb.h"

namespace {

const char kLastGoodSuffix[] = ".last-good";
// Companions SQLite may keep beside a file: they belong to that file and move with it.
const char *const kCompanions[] = {"-journal", "-wal", "-shm"};

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Makes a rename or a new file durable: the folder that holds it is synced.
void sync_folder_of(const std::string &path)
{
    std::string dir = path.substr(0, path.rfind('/'));
    int fd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool sync_file(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

sqlite3 *open_file(const std::string &path, int flags)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kZudbBusyBoundMs);
    return db;
}

ZudbHealth check_path(const std::string &path, std::string *why)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return ZudbHealth::Missing;
    if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return ZudbHealth::Damaged;
    }
    if (st.st_size == 0) {
        *why = "empty";
        return ZudbHealth::Damaged;
    }
    sqlite3 *db = open_file(path, SQLITE_OPEN_READWRITE);
    if (!db) {
        *why = "cannot be opened";
        return ZudbHealth::Damaged;
    }
    ZudbHealth health = ZudbHealth::Sound;
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    std::string problems;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(s, 0);
            std::string line = t ? reinterpret_cast<const char *>(t) : "";
            if (line != "ok" && problems.size() < 200)
                problems += (problems.empty() ? "" : "; ") + line;
        }
    }
    if (rc != SQLITE_DONE) {
        health = ZudbHealth::Damaged;
        *why = sqlite3_errmsg(db);
    } else if (!problems.empty()) {
        health = ZudbHealth::Damaged;
        *why = problems;
    }
    sqlite3_finalize(s);
    if (health == ZudbHealth::Sound) {
        // A database, but is it one of ours: both tables with their columns.
        rc = sqlite3_prepare_v2(db, "SELECT key, value FROM params LIMIT 0", -1, &s, nullptr);
        sqlite3_finalize(s);
        int rc2 = sqlite3_prepare_v2(db, "SELECT kind, id1, id2, data FROM records LIMIT 0", -1, &s, nullptr);
        sqlite3_finalize(s);
        if (rc != SQLITE_OK || rc2 != SQLITE_OK) {
            health = ZudbHealth::Damaged;
            *why = "not a store of this device (its tables are missing)";
        }
    }
    sqlite3_close(db);
    return health;
}

// Copies the database at `from` into a new file `to` through the backup API, synced. 0 or -1.
int copy_database(const std::string &from, const std::string &to)
{
    unlink(to.c_str());
    for (const char *c : kCompanions)
        unlink((to + c).c_str());
    int fd = open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    close(fd);
    sqlite3 *src = open_file(from, SQLITE_OPEN_READONLY);
    sqlite3 *dst = src ? open_file(to, SQLITE_OPEN_READWRITE) : nullptr;
    int rc = SQLITE_ERROR;
    if (src && dst) {
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
        if (b) {
            rc = sqlite3_backup_step(b, -1);
            sqlite3_backup_finish(b);
        }
    }
    sqlite3_close(dst);
    sqlite3_close(src);
    if (rc != SQLITE_DONE || !sync_file(to)) {
        unlink(to.c_str());
        return -1;
    }
    return 0;
}

// A new name beside the file for its damaged state, never one in use.
std::string aside_name(const std::string &path)
{
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string base = path + ".damaged-" + stamp;
    std::string name = base;
    for (int i = 2; exists(name); ++i)
        name = base + "-" + std::to_string(i);
    return name;
}

struct AccountRow {
    int64_t id1, id2;
    std::vector<uint8_t> data;
};

// The account records that can still be read from a damaged file; false when the walk over
// them fails (then none of them is trusted).
bool read_accounts(const std::string &path, std::vector<AccountRow> *rows)
{
    sqlite3 *db = open_file(path, SQLITE_OPEN_READONLY);
    if (!db)
        return false;
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT id1, id2, data FROM records WHERE kind = 'user' ORDER BY id1, id2", -1,
                                &s, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(s, 2));
            int n = sqlite3_column_bytes(s, 2);
            AccountRow r{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), {}};
            if (p && n > 0)
                r.data.assign(p, p + n);
            rows->push_back(std::move(r));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rc == SQLITE_DONE && !rows->empty();
}

// Replaces the accounts of the store at `path` (created with our tables when missing) by `rows`.
int write_accounts(const std::string &path, const std::vector<AccountRow> &rows)
{
    sqlite3 *db = open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db)
        return -1;
    bool ok = sqlite3_exec(db, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, kZudbSchemaSql, nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "DELETE FROM records WHERE kind = 'user'", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *s = nullptr;
    if (ok)
        ok = sqlite3_prepare_v2(db, "INSERT INTO records(kind, id1, id2, data) VALUES('user', ?1, ?2, ?3)", -1, &s,
                                nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        sqlite3_bind_int64(s, 1, rows[i].id1);
        sqlite3_bind_int64(s, 2, rows[i].id2);
        sqlite3_bind_blob(s, 3, rows[i].data.data(), static_cast<int>(rows[i].data.size()), SQLITE_STATIC);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok ? 0 : -1;
}

} // namespace

ZudbHealth zudb_check_file(const char *file, std::string *why)
{
    std::string ignored;
    return check_path(nvr_path(file), why ? why : &ignored);
}

bool zudb_has_last_good(const char *file)
{
    return exists(nvr_path(file) + kLastGoodSuffix);
}

int zudb_keep_last_good(const char *file)
{
    std::string path = nvr_path(file);
    std::string copy = path + kLastGoodSuffix;
    std::string fresh = copy + ".new";
    if (copy_database(path, fresh) != 0)
        return -1;
    std::string why;
    if (check_path(fresh, &why) != ZudbHealth::Sound || rename(fresh.c_str(), copy.c_str()) != 0) {
        unlink(fresh.c_str());
        return -1;
    }
    sync_folder_of(copy);
    return 0;
}

int zudb_repair_file(const char *file, const ZudbRepairLog &log)
{
    std::string path = nvr_path(file);
    std::string why;
    ZudbHealth health = check_path(path, &why);
    if (health == ZudbHealth::Sound)
        return 0;
    std::vector<AccountRow> accounts;
    bool have_accounts = false;
    if (health == ZudbHealth::Damaged) {
        have_accounts = read_accounts(path, &accounts);
        std::string aside = aside_name(path);
        if (rename(path.c_str(), aside.c_str()) != 0) {
            log(std::string(file) + ": damaged (" + why + ") and cannot be moved aside: " + strerror(errno));
            return -1;
        }
        // A journal left beside the damaged file belongs to it; beside the restored file it
        // would be played back into the wrong database.
        for (const char *c : kCompanions)
            if (exists(path + c))
                rename((path + c).c_str(), (aside + c).c_str());
        sync_folder_of(path);
        log(std::string(file) + ": damaged (" + why + "), kept as " + aside.substr(aside.rfind('/') + 1));
    } else {
        log(std::string(file) + ": missing");
    }
    std::string copy = path + kLastGoodSuffix;
    if (exists(copy)) {
        std::string fresh = path + ".restore";
        if (copy_database(copy, fresh) != 0 || check_path(fresh, &why) != ZudbHealth::Sound ||
            rename(fresh.c_str(), path.c_str()) != 0) {
            unlink(fresh.c_str());
            log(std::string(file) + ": the last good copy cannot be restored");
            return -1;
        }
        sync_folder_of(path);
        log(std::string(file) + ": restored from its last good copy");
    } else {
        log(std::string(file) + ": no last good copy; created again with the defaults");
    }
    if (have_accounts) {
        if (write_accounts(path, accounts) != 0) {
            log(std::string(file) + ": the accounts read from the damaged file cannot be stored");
            return -1;
        }
        sync_folder_of(path);
        log(std::string(file) + ": " + std::to_string(accounts.size()) + " account record(s) kept from the damaged file");
    }
    return 0;
}
