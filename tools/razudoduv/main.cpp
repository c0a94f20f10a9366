// razudoduv: the recorder's profile tool.
//   razudoduv -e DIR    export: DIR/config_<time>.tar holding a manifest, its checksum and a
//                       consistent copy of each settings database; the file's device path goes
//                       to /tmp/.export_down_file
//   razudoduv -i FILE   import: verify the archive whole (names, sizes, checksums, databases
//                       readable), then replace each database atomically
//   razudoduv -c FILE   certificate check: FILE must be PEM text of one or more X.509
//                       certificates; reads the file and changes nothing
// Exit status 0 on success, 1 otherwise; nothing is changed by a failed import. Every path of
// the device resolves under NVR_ROOT. The archive carries account hashes: it is written 0600
// and only administrators may fetch it; device-local state (sessions, upload marks) never
// travels in it.
//
// An import takes data, never schema. The checksums prove that the archive is whole, not where
// it came from, so its databases are only read: each is opened read-only with its schema
// distrusted, and its parameters and the rows of the record kinds this program stores, at their
// exact record sizes, are copied into a fresh store made by our own store layer. Rows of kinds we
// do not store are left out; a row of a known kind at another size refuses the whole import.
// The settings database must then still hold an enabled administrator, or nothing is replaced.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/event_store.h"
#include "core/user_store.h"
#include "platform/digest.h"
#include "platform/paths.h"
#include "platform/ustar.h"
#include "platform/zudb.h"
#include "platform/zudb_kinds.h"

namespace {

const char kPathFile[] = "/tmp/.export_down_file";
const char kManifest[] = "manifest";
const char kManifestSum[] = "manifest.sha256";
const char kFormatLine[] = "nvr-config 1";
constexpr size_t kArchiveMax = size_t{256} << 20;
constexpr size_t kCertMax = 64 * 1024;
// Bounds on what an archive's database may make a read do: the largest value it may hand us (a
// record is at most a few tens of KiB) and the work of one statement.
constexpr int kValueMax = 1 << 20;
constexpr int kStepsPerCheck = 10000;
constexpr int kChecksMax = 100000; // a billion virtual machine steps
constexpr size_t kParamKeyMax = 255;
constexpr size_t kParamValueMax = 4095;

// The databases a configuration holds: archive name and device path.
struct ConfigDb {
    const char *name;
    const char *path;
    bool required;
};
const ConfigDb kDbs[] = {
    {"zudb.db", SQLITE_FILE_NAME, true},
    {"anpr.db", ANPR_DB_FILE, false},
};

const ConfigDb *config_db(const std::string &name)
{
    for (const ConfigDb &d : kDbs)
        if (name == d.name)
            return &d;
    return nullptr;
}

int fail(const char *what)
{
    fprintf(stderr, "razudoduv: %s\n", what);
    return 1;
}

std::string hex_sha256(const std::string &data)
{
    uint8_t d[32];
    nvr_sha256(data.data(), data.size(), d);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

bool read_file(const std::string &path, std::string *out, size_t max)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > max) {
        close(fd);
        return false;
    }
    out->clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            out->append(buf, static_cast<size_t>(n));
        if (out->size() > max) {
            close(fd);
            return false;
        }
    }
    close(fd);
    return n == 0;
}

// Writes a new file beside `path` and renames it over; mode 0600. 0 or -1.
int write_file_atomic(const std::string &path, const std::string &data)
{
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return -1;
    fchmod(fd, 0600);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == data.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(name.data(), path.c_str()) != 0) {
        unlink(name.data());
        return -1;
    }
    return 0;
}

// ---- ustar archive ----

void tar_add(std::string *tar, const std::string &name, const std::string &data, time_t mtime)
{
    char h[512];
    ustar_header(h, name.c_str(), 0600, data.size(), static_cast<uint64_t>(mtime));
    tar->append(h, sizeof h);
    tar->append(data);
    tar->append((512 - data.size() % 512) % 512, '\0');
}

bool parse_octal(const char *field, size_t width, uint64_t *out)
{
    uint64_t v = 0;
    size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool any = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (UINT64_MAX >> 3))
            return false;
        v = v * 8 + static_cast<uint64_t>(field[i] - '0');
        any = true;
    }
    for (; i < width; ++i)
        if (field[i] != '\0' && field[i] != ' ')
            return false;
    *out = v;
    return any;
}

// Reads the archive's regular files by name; false for anything malformed, a name seen twice,
// a name that is not ours or a type other than a regular file.
bool tar_read(const std::string &tar, std::map<std::string, std::string> *files)
{
    size_t off = 0;
    while (off + 512 <= tar.size()) {
        const char *h = tar.data() + off;
        bool zero = true;
        for (size_t i = 0; i < 512 && zero; ++i)
            zero = h[i] == '\0';
        if (zero)
            return true;
        uint64_t sum = 0, size = 0;
        if (!parse_octal(h + 148, 8, &sum) || !parse_octal(h + 124, 12, &size))
            return false;
        unsigned calc = 0;
        for (size_t i = 0; i < 512; ++i)
            calc += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        if (calc != sum || memcmp(h + 257, "ustar", 5) != 0 || (h[156] != '0' && h[156] != '\0'))
            return false;
        std::string name(h, strnlen(h, 100));
        if (name != kManifest && name != kManifestSum && !config_db(name))
            return false;
        off += 512;
        if (size > tar.size() - off || files->count(name))
            return false;
        (*files)[name] = tar.substr(off, static_cast<size_t>(size));
        off += static_cast<size_t>((size + 511) / 512 * 512);
    }
    return false; // no end blocks
}

// ---- databases ----

// Runs `sql` once for each device-local kind, its name bound as ?1. False when a run fails.
bool for_local_kinds(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (const ZudbKind &k : zudb_listed_kinds(true)) {
        sqlite3_bind_text(st, 1, k.name, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE && ok;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

// A consistent copy of a live database in a temporary file; device-local state is left out.
bool snapshot_db(const std::string &live, const std::string &tmp)
{
    sqlite3 *src = nullptr, *dst = nullptr;
    bool ok = sqlite3_open_v2(live.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(src, 10000);
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
        ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
        ok = b && sqlite3_backup_finish(b) == SQLITE_OK && ok;
    }
    if (ok) {
        sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        ok = for_local_kinds(dst, "DELETE FROM records WHERE kind = ?1") &&
             sqlite3_exec(dst, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    return ok;
}

int stop_runaway(void *checks)
{
    return ++*static_cast<int *>(checks) > kChecksMax;
}

// An archive's database, opened to be read and nothing else: its schema is not trusted (no
// function of it runs unless harmless, no change is possible), what one value or one statement
// may cost is bounded, the file must be whole, and "records" and "params" must be plain tables.
class ArchiveDb {
public:
    explicit ArchiveDb(const std::string &path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return;
        int off = 0, on = 1;
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &off);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &off);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &off);
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kValueMax);
        sqlite3_progress_handler(db_, kStepsPerCheck, stop_runaway, &checks_);
        ok_ = single_text("PRAGMA integrity_check") == "ok" && plain_table("records") && plain_table("params");
    }
    ~ArchiveDb() { sqlite3_close(db_); }
    ArchiveDb(const ArchiveDb &) = delete;
    ArchiveDb &operator=(const ArchiveDb &) = delete;

    bool ok() const { return ok_; }
    // A statement over the file's data (null on error); the caller finalizes it.
    sqlite3_stmt *query(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        checks_ = 0;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            return nullptr;
        return st;
    }

private:
    std::string single_text(const char *sql)
    {
        sqlite3_stmt *st = query(sql);
        std::string out;
        if (st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT)
            out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    }
    // A table of its own rows: no view, no virtual table, no column computed when read.
    bool plain_table(const char *name)
    {
        sqlite3_stmt *st =
            query("SELECT type = 'table' AND sql LIKE 'CREATE TABLE%' FROM sqlite_schema WHERE name = ?1");
        bool ok = st && sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
                  sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
        sqlite3_finalize(st);
        st = ok ? query("SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden != 0") : nullptr;
        ok = st && sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
             sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
        sqlite3_finalize(st);
        return ok;
    }

    sqlite3 *db_ = nullptr;
    int checks_ = 0;
    bool ok_ = false;
};

// A record kind this program stores, at exactly this size: one of the listed kinds or an event
// table of the allow-list (those are registered by the modules at start-up).
bool known_kind(const char *name, size_t size)
{
    if (zudb_kind_listed(name, size))
        return true;
    struct {
        EventTable table;
        size_t size;
    } const tables[] = {
        {EventTable::Schedule, sizeof(WeekSchedule)},
        {EventTable::WhiteLed, sizeof(WhiteLedBlock)},
        {EventTable::Http, sizeof(HttpNotificationRecord)},
    };
    for (const auto &t : tables)
        if (t.size == size && event_table_known(t.table, name))
            return true;
    return false;
}

// True when some listed kind or event table has this name, whatever its size.
bool known_name(const char *name)
{
    for (const ZudbKind &k : zudb_listed_kinds(false))
        if (strcmp(k.name, name) == 0)
            return true;
    for (EventTable t : {EventTable::Schedule, EventTable::WhiteLed, EventTable::Http})
        if (event_table_known(t, name))
            return true;
    return false;
}

bool device_local(const char *name)
{
    for (const ZudbKind &k : zudb_listed_kinds(true))
        if (strcmp(k.name, name) == 0)
            return true;
    return false;
}

std::string column_text(sqlite3_stmt *st, int i)
{
    const unsigned char *t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
}

bool refuse(const char *why)
{
    fail(why);
    return false;
}

// A parameter row: a text key and a text (or integer) value of sizes a setting has.
bool setting_row(sqlite3_stmt *st, std::string *key, std::string *value)
{
    int vt = sqlite3_column_type(st, 1);
    if (sqlite3_column_type(st, 0) != SQLITE_TEXT || (vt != SQLITE_TEXT && vt != SQLITE_INTEGER))
        return false;
    *key = column_text(st, 0);
    *value = column_text(st, 1);
    return !key->empty() && key->size() <= kParamKeyMax && value->size() <= kParamValueMax &&
           key->find('\0') == std::string::npos && value->find('\0') == std::string::npos;
}

bool copy_params(ArchiveDb &from, const char *fresh)
{
    sqlite3_stmt *st = from.query("SELECT key, value FROM params");
    if (!st)
        return refuse("archive parameters unreadable");
    bool ok = true;
    int rc;
    std::string key, value;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!setting_row(st, &key, &value))
            ok = refuse("archive parameter is not a setting of ours");
        else if (set_param_value(fresh, key.c_str(), value.c_str()) != 0)
            ok = refuse("cannot write the new settings");
    }
    if (ok && rc != SQLITE_DONE)
        ok = refuse("archive parameters unreadable");
    sqlite3_finalize(st);
    return ok;
}

bool copy_records(ArchiveDb &from, const char *fresh)
{
    sqlite3_stmt *st = from.query("SELECT kind, id1, id2, data FROM records");
    if (!st)
        return refuse("archive records unreadable");
    bool ok = true;
    int rc;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) != SQLITE_TEXT || sqlite3_column_type(st, 1) != SQLITE_INTEGER ||
            sqlite3_column_type(st, 2) != SQLITE_INTEGER || sqlite3_column_type(st, 3) != SQLITE_BLOB) {
            ok = refuse("archive record is not a record of ours");
            break;
        }
        std::string kind = column_text(st, 0);
        size_t size = static_cast<size_t>(sqlite3_column_bytes(st, 3));
        if (kind.find('\0') != std::string::npos || device_local(kind.c_str()))
            continue;
        if (!known_kind(kind.c_str(), size)) {
            if (known_name(kind.c_str()))
                ok = refuse("archive record has another size than ours");
            continue; // a kind this program does not store
        }
        ZudbKind k = {kind.c_str(), size};
        if (zudb_record_write(fresh, k, sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                              sqlite3_column_blob(st, 3)) != 0)
            ok = refuse("cannot write the new settings");
    }
    if (ok && rc != SQLITE_DONE)
        ok = refuse("archive records unreadable");
    sqlite3_finalize(st);
    return ok;
}

// Copies the parameters and the known records of an archive's database into the fresh store
// `fresh` (a product path) through the store layer, so that it has our schema and nothing else.
// False, with the reason on stderr, for anything that is not our data.
bool copy_data(ArchiveDb &from, const char *fresh)
{
    // The first access makes the store's tables, even when the archive holds no rows.
    return check_param_key(fresh, kFormatLine) >= 0 && copy_params(from, fresh) && copy_records(from, fresh);
}

// An enabled administrator that can log in: without one, nobody could manage the device.
bool holds_administrator(const char *store)
{
    static UserRecord users[MAX_USERS];
    int count = 0;
    if (read_users(store, users, &count) < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const UserRecord &u = users[i];
        if (u.enable != 0 && u.type == 0 && u.name[0] && strnlen(u.password, sizeof u.password) == 32)
            return true;
    }
    return false;
}

// Copies a new database over the live one in one transaction of the live file: requests wait on
// its lock and see either the old settings or the new, never a mix. The live file's device-local
// state (sessions, upload marks) moves into the new one first, so nobody is logged out by the
// import itself; a session whose password the import changed ends at its next request.
bool replace_db(const std::string &fresh, const std::string &live)
{
    sqlite3 *src = nullptr, *dst = nullptr;
    bool ok = sqlite3_open_v2(fresh.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(live.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(dst, 30000);
        sqlite3_busy_timeout(src, 30000);
        sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(src, "ATTACH DATABASE ?1 AS live", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, live.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_DONE)
                for_local_kinds(src, "INSERT OR REPLACE INTO main.records(kind, id1, id2, data)"
                                     " SELECT kind, id1, id2, data FROM live.records WHERE kind = ?1");
            sqlite3_finalize(st);
            sqlite3_exec(src, "DETACH DATABASE live", nullptr, nullptr, nullptr);
        }
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
        int rc = SQLITE_OK;
        for (int tries = 0; b && tries < 300; ++tries) {
            rc = sqlite3_backup_step(b, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            usleep(100 * 1000);
        }
        ok = b && rc == SQLITE_DONE;
        ok = b && sqlite3_backup_finish(b) == SQLITE_OK && ok;
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    return ok;
}

// A new empty file beside a product path, mode 0600: its product path ("" on failure).
std::string temp_beside(const char *path, const char *what)
{
    std::string tmp = nvr_path((std::string(path) + "." + what + ".XXXXXX").c_str());
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return "";
    fchmod(fd, 0600);
    close(fd);
    std::string real = name.data();
    size_t root = strlen(nvr_root());
    return real.size() > root ? real.substr(root) : "";
}

// ---- commands ----

int do_export(const char *dir)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);

    std::string manifest = std::string(kFormatLine) + "\n";
    std::string tar;
    std::vector<std::pair<std::string, std::string>> dbs;
    for (const ConfigDb &d : kDbs) {
        std::string live = nvr_path(d.path);
        if (access(live.c_str(), F_OK) != 0) {
            if (d.required)
                return fail("no settings database");
            continue;
        }
        nvr_make_parent_dirs("/tmp/x");
        std::string tmp = temp_beside((std::string("/tmp/") + d.name).c_str(), "export");
        std::string data;
        bool ok = !tmp.empty() && snapshot_db(live, nvr_path(tmp.c_str())) &&
                  read_file(nvr_path(tmp.c_str()), &data, kArchiveMax);
        if (!tmp.empty())
            unlink(nvr_path(tmp.c_str()).c_str());
        if (!ok)
            return fail("cannot copy a settings database");
        manifest += hex_sha256(data) + " " + std::to_string(data.size()) + " " + d.name + "\n";
        dbs.emplace_back(d.name, std::move(data));
    }
    tar_add(&tar, kManifest, manifest, now);
    tar_add(&tar, kManifestSum, hex_sha256(manifest) + "\n", now);
    for (const auto &d : dbs)
        tar_add(&tar, d.first, d.second, now);
    tar.append(1024, '\0');

    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string file = folder + "/config_" + stamp + ".tar";
    if (write_file_atomic(file, tar) != 0)
        return fail("cannot write the archive");
    // The path file names the archive as the device sees it.
    std::string device = file;
    std::string root = nvr_root();
    if (!root.empty() && device.compare(0, root.size(), root) == 0 && device[root.size()] == '/')
        device.erase(0, root.size());
    nvr_make_parent_dirs(kPathFile);
    if (write_file_atomic(nvr_path(kPathFile), device) != 0)
        return fail("cannot write the path file");
    return 0;
}

// The temporary files of one database's import, removed when the import ends either way.
struct Staged {
    Staged() = default;
    Staged(const Staged &) = delete;
    Staged &operator=(const Staged &) = delete;
    std::string archive; // the archive's bytes of the database (product path)
    std::string fresh;   // the new store built from its data (product path)
    std::string live;    // the live database (real path)
    ~Staged()
    {
        for (const std::string *p : {&archive, &fresh})
            if (!p->empty()) {
                unlink(nvr_path(p->c_str()).c_str());
                unlink(nvr_path((*p + "-journal").c_str()).c_str());
            }
    }
};

int do_import(const char *file)
{
    std::string tar;
    if (!read_file(file, &tar, kArchiveMax))
        return fail("cannot read the archive");
    std::map<std::string, std::string> files;
    if (!tar_read(tar, &files) || !files.count(kManifest) || !files.count(kManifestSum))
        return fail("not a configuration archive");
    const std::string &manifest = files[kManifest];
    if (files[kManifestSum] != hex_sha256(manifest) + "\n")
        return fail("manifest checksum mismatch");
    if (manifest.compare(0, strlen(kFormatLine) + 1, std::string(kFormatLine) + "\n") != 0)
        return fail("unknown archive format");

    // Every database listed with its size and checksum, nothing unlisted.
    std::map<std::string, bool> listed;
    size_t pos = strlen(kFormatLine) + 1;
    while (pos < manifest.size()) {
        size_t end = manifest.find('\n', pos);
        if (end == std::string::npos)
            return fail("manifest line not ended");
        std::string line = manifest.substr(pos, end - pos);
        pos = end + 1;
        char sum[65], name[64];
        unsigned long long size = 0;
        if (sscanf(line.c_str(), "%64s %llu %63s", sum, &size, name) != 3 || !config_db(name) ||
            !files.count(name) || listed.count(name) || files[name].size() != size || hex_sha256(files[name]) != sum)
            return fail("archive content does not match its manifest");
        listed[name] = true;
    }
    for (const auto &f : files)
        if (f.first != kManifest && f.first != kManifestSum && !listed.count(f.first))
            return fail("unlisted file in the archive");
    for (const ConfigDb &d : kDbs)
        if (d.required && !listed.count(d.name))
            return fail("archive lacks the settings database");

    // Each database's data goes into a fresh store beside its live one before anything changes.
    Staged staged[sizeof kDbs / sizeof kDbs[0]];
    size_t n = 0;
    for (const ConfigDb &d : kDbs) {
        if (!listed.count(d.name))
            continue;
        Staged &s = staged[n++];
        nvr_make_parent_dirs(d.path);
        s.live = nvr_path(d.path);
        s.archive = temp_beside(d.path, "archive");
        s.fresh = temp_beside(d.path, "import");
        if (s.archive.empty() || s.fresh.empty() || write_file_atomic(nvr_path(s.archive.c_str()), files[d.name]) != 0)
            return fail("cannot stage the archive");
        ArchiveDb db(nvr_path(s.archive.c_str()));
        if (!db.ok())
            return fail("archive database unusable");
        bool ok = copy_data(db, s.fresh.c_str()) && zudb_commit_all() == 0;
        if (ok && d.required && !holds_administrator(s.fresh.c_str())) {
            fail("archive holds no enabled administrator");
            ok = false;
        }
        if (!ok) {
            zudb_rollback_all();
            zudb_close_all();
            return 1;
        }
    }
    zudb_close_all();
    for (size_t i = 0; i < n; ++i)
        if (!replace_db(nvr_path(staged[i].fresh.c_str()), staged[i].live))
            return fail("cannot replace the settings");
    return 0;
}

// Checks that a file is PEM text of X.509 certificates (a chain is several) and nothing else of
// PEM; text around the blocks is allowed, as certificate files often carry some.
int do_check_cert(const char *file)
{
    std::string pem;
    if (!read_file(file, &pem, kCertMax))
        return fail("cannot read the certificate");
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return fail("out of memory");
    int certs = 0;
    bool ok = true;
    for (;;) {
        char *name = nullptr, *header = nullptr;
        unsigned char *data = nullptr;
        long len = 0;
        if (PEM_read_bio(bio, &name, &header, &data, &len) != 1)
            break;
        const unsigned char *p = data;
        X509 *cert = strcmp(name, PEM_STRING_X509) == 0 ? d2i_X509(nullptr, &p, len) : nullptr;
        ok = ok && cert && p == data + len;
        certs += cert ? 1 : 0;
        X509_free(cert);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    BIO_free(bio);
    return ok && certs > 0 ? 0 : fail("not a PEM certificate");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "-e") == 0)
        return do_export(argv[2]);
    if (argc == 3 && strcmp(argv[1], "-i") == 0)
        return do_import(argv[2]);
    if (argc == 3 && strcmp(argv[1], "-c") == 0)
        return do_check_cert(argv[2]);
    fprintf(stderr, "usage: razudoduv -e DIR | -i FILE | -c FILE\n");
    return 2;
}
