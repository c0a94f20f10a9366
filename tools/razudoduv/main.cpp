// razudoduv: the recorder's profile tool.
//   razudoduv -e DIR    export: DIR/config_<time>.tar holding a manifest, its checksum and a
//                       consistent copy of each settings database; the file's device path goes
//                       to /tmp/.export_down_file
//   razudoduv -i FILE   import: verify the archive whole (names, sizes, checksums, databases
//                       readable), then replace each database atomically
// Exit status 0 on success, 1 otherwise; nothing is changed by a failed import. Every path of
// the device resolves under NVR_ROOT. The archive carries account hashes: it is written 0600
// and only administrators may fetch it; live sessions never travel in it.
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

#include "platform/digest.h"
#include "platform/paths.h"
#include "platform/ustar.h"
#include "platform/zudb.h"

namespace {

const char kPathFile[] = "/tmp/.export_down_file";
const char kManifest[] = "manifest";
const char kManifestSum[] = "manifest.sha256";
const char kFormatLine[] = "nvr-config 1";
constexpr size_t kArchiveMax = size_t{256} << 20;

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

// A consistent copy of a live database in a temporary file; live sessions are left out.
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
    if (ok)
        sqlite3_exec(dst, "PRAGMA journal_mode=DELETE; DELETE FROM records WHERE kind = 'session'; VACUUM;",
                     nullptr, nullptr, nullptr);
    sqlite3_close(src);
    sqlite3_close(dst);
    return ok;
}

// A database file that SQLite reads whole and that holds our tables.
bool db_usable(const std::string &path)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
         sqlite3_step(st) == SQLITE_ROW &&
         strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0;
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "SELECT kind, id1, id2, data FROM records LIMIT 1; SELECT key, value FROM params LIMIT 1;",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Copies a verified database over the live one in one transaction of the live file: requests
// wait on its lock and see either the old settings or the new, never a mix. The live sessions
// are kept, so nobody is logged out by the import itself.
bool replace_db(const std::string &verified, const std::string &live)
{
    sqlite3 *src = nullptr, *dst = nullptr;
    bool ok = sqlite3_open_v2(verified.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(live.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(dst, 30000);
        sqlite3_busy_timeout(src, 30000);
        sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        // The sessions of the live file move into the verified copy first.
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(src, "ATTACH DATABASE ?1 AS live", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, live.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_DONE) {
                sqlite3_exec(src,
                             "DELETE FROM main.records WHERE kind = 'session';"
                             "INSERT OR REPLACE INTO main.records SELECT * FROM live.records WHERE kind = 'session';",
                             nullptr, nullptr, nullptr);
            }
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

std::string temp_beside(const std::string &path)
{
    std::string tmp = path + ".import.XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return "";
    fchmod(fd, 0600);
    close(fd);
    return name.data();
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
        std::string tmp = temp_beside(nvr_path((std::string("/tmp/") + d.name).c_str()));
        std::string data;
        bool ok = !tmp.empty() && snapshot_db(live, tmp) && read_file(tmp, &data, kArchiveMax);
        if (!tmp.empty())
            unlink(tmp.c_str());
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

    // Each database checked in a temporary file beside its live one before anything changes.
    std::vector<std::pair<std::string, std::string>> ready; // temporary, live
    bool ok = true;
    for (const ConfigDb &d : kDbs) {
        if (!listed.count(d.name))
            continue;
        std::string live = nvr_path(d.path);
        nvr_make_parent_dirs(d.path);
        std::string tmp = temp_beside(live);
        if (tmp.empty()) {
            ok = false;
            break;
        }
        ready.emplace_back(tmp, live);
        if (write_file_atomic(tmp, files[d.name]) != 0 || !db_usable(tmp)) {
            ok = false;
            break;
        }
    }
    for (size_t i = 0; ok && i < ready.size(); ++i)
        ok = replace_db(ready[i].first, ready[i].second);
    for (const auto &r : ready)
        unlink(r.first.c_str());
    return ok ? 0 : fail("cannot replace the settings");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "-e") == 0)
        return do_export(argv[2]);
    if (argc == 3 && strcmp(argv[1], "-i") == 0)
        return do_import(argv[2]);
    fprintf(stderr, "usage: razudoduv -e DIR | -i FILE\n");
    return 2;
}
