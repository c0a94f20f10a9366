// The scratch device root of the daemon check (see scratch.h).
#include "tools/daemoncheck/scratch.h"

#include <fcntl.h>
#include <ftw.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/zudb.h"
#include "platform/zusocket.h"

// snapshot() numbers its copies by position in this list. copy_stores() names its own three files
// and leaves out VOLATILE_DB_FILE, so that one is not copied in, yet snapshot() and restore()
// still cover it.
const char *const kStoreFiles[4] = {SQLITE_FILE_NAME, ANPR_DB_FILE, OEM_DB_FILE, VOLATILE_DB_FILE};

namespace {

// What SQLite keeps beside a database while it writes.
const char *const kCompanions[] = {"-journal", "-wal", "-shm"};

// Creates each missing level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps the
// leading slash from yielding an empty name, and EEXIST is accepted because upper levels are
// usually there already.
bool make_dirs(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// "/a/b.db" gives "/a"; "/b.db", and also a name without a slash, gives "/".
std::string parent_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// lstat looks at the entry itself, so a link counts as present even when its target is missing.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A consistent copy of a database that others may be writing: SQLite's backup, under a read
// lock it waits for as long as a request of the device may hold the store.
bool backup_database(const std::string &from, const std::string &to, std::string *why)
{
    sqlite3 *src = nullptr, *dst = nullptr;
    int rc = sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(src, kZudbBusyBoundMs);
        rc = sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    if (rc == SQLITE_OK) {
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
        // -1 copies all pages in one step, which ends with SQLITE_DONE. That is why success below
        // is SQLITE_DONE and not SQLITE_OK.
        rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(dst);
        if (b)
            sqlite3_backup_finish(b);
    }
    if (rc != SQLITE_DONE)
        *why = "cannot copy " + from + ": " + (src ? sqlite3_errmsg(src) : "cannot open it");
    // SQLite can hand out a handle even when opening failed, so both are closed on every path;
    // closing a null handle does nothing.
    sqlite3_close(dst);
    sqlite3_close(src);
    return rc == SQLITE_DONE;
}

bool copy_file(const std::string &from, const std::string &to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        // A read error or a short write ends the loop with ok false; a partial copy is never
        // reported as success.
        ok = n > 0 && write(out, buf, static_cast<size_t>(n)) == n;
    }
    close(in);
    // close can report a write error that was held back, so its result counts too.
    if (out >= 0 && close(out) != 0)
        ok = false;
    return ok;
}

// Returns 0 even when remove fails, since any other value would stop nftw and leave the rest of
// the tree behind.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

} // namespace

Scratch::~Scratch()
{
    // Depth first and never through a link: in live-store mode the store folders are links to
    // the device's own.
    if (!keep_ && !base_.empty())
        nftw(base_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string Scratch::socket_path() const
{
    return root_ + ZU_SOCKET_PATH;
}

bool Scratch::make(const std::string &base, bool keep, std::string *why)
{
    keep_ = keep;
    if (base.empty()) {
        char tmpl[] = "/tmp/nvr-daemon-check.XXXXXX";
        if (!mkdtemp(tmpl)) {
            *why = std::string("cannot make a scratch folder in /tmp: ") + strerror(errno);
            return false;
        }
        base_ = tmpl;
    } else {
        // Returning here leaves base_ empty, so the destructor does not delete a folder that was
        // there before this run.
        if (exists(base)) {
            *why = "the scratch folder " + base + " exists already";
            return false;
        }
        if (!make_dirs(base)) {
            *why = "cannot make the scratch folder " + base;
            return false;
        }
        // Resolved only after the folder is made, because realpath needs an existing path. A
        // relative base thus becomes absolute, and root_, bin_ and pristine_ are built from it.
        char *real = realpath(base.c_str(), nullptr);
        base_ = real ? real : base;
        free(real);
    }
    root_ = base_ + "/root";
    bin_ = base_ + "/no-programs";
    pristine_ = base_ + "/pristine";
    if (!make_dirs(root_ + parent_of(ZU_SOCKET_PATH)) || !make_dirs(bin_) || !make_dirs(pristine_)) {
        *why = "cannot make the folders under " + base_;
        return false;
    }
    return true;
}

bool Scratch::copy_stores(const std::string &live_root, std::string *why)
{
    for (const char *file : {SQLITE_FILE_NAME, ANPR_DB_FILE, OEM_DB_FILE}) {
        std::string from = live_root + file, to = root_ + file;
        if (!exists(from))
            continue;
        if (!make_dirs(parent_of(to)) || !backup_database(from, to, why))
            return false;
    }
    return true;
}

bool Scratch::link_stores(const std::string &live_root, std::string *why)
{
    for (const char *file : kStoreFiles) {
        std::string dir = parent_of(file);
        std::string link = root_ + dir, target = live_root + dir;
        // exists() does not follow the link, so the one made for an earlier store is found here; a
        // second symlink call would fail with EEXIST.
        if (exists(link))
            continue; // two stores in one folder
        if (!make_dirs(parent_of(link)) || !make_dirs(target) || symlink(target.c_str(), link.c_str()) != 0) {
            *why = "cannot link " + target + " into the scratch root: " + strerror(errno);
            return false;
        }
    }
    return true;
}

// Fills in the file's identity, size and time, and returns whether it could be looked up. When it
// could not, only existed changes and the other fields keep their old values.
bool Scratch::note(Kept *k) const
{
    struct stat st;
    if (stat((root_ + k->logical).c_str(), &st) != 0) {
        k->existed = false;
        return false;
    }
    k->existed = true;
    k->dev = st.st_dev;
    k->ino = st.st_ino;
    k->size = st.st_size;
    k->mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

bool Scratch::snapshot(std::string *why)
{
    kept_.clear();
    int i = 0;
    for (const char *file : kStoreFiles) {
        Kept k;
        k.logical = file;
        k.copy = pristine_ + "/" + std::to_string(i++);
        // A store that is missing now is still recorded, with existed false, so that restore()
        // deletes it if an example creates it.
        if (note(&k) && !copy_file(root_ + file, k.copy)) {
            *why = "cannot keep a copy of " + root_ + file;
            return false;
        }
        kept_.push_back(k);
    }
    return true;
}

int Scratch::restore()
{
    int put_back = 0;
    for (Kept &k : kept_) {
        // Starts from the kept entry for its logical path; note() then overwrites the rest with
        // the current state.
        Kept now = k;
        bool is = note(&now);
        bool companion = false;
        for (const char *c : kCompanions)
            companion = companion || exists(root_ + k.logical + c);
        // Same means missing both times, or present both times with equal device, inode, size and
        // time. A file replaced by one of equal size still differs by its inode.
        bool same = is == k.existed && (!is || (now.dev == k.dev && now.ino == k.ino && now.size == k.size &&
                                                now.mtime_ns == k.mtime_ns));
        if (same && !companion)
            continue;
        std::string path = root_ + k.logical;
        // Companions belong to the changed database. Left beside the restored file, a journal or
        // log could be applied to it by SQLite at the next open.
        for (const char *c : kCompanions)
            unlink((path + c).c_str());
        if (k.existed) {
            if (!make_dirs(parent_of(path)) || !copy_file(k.copy, path))
                return -1;
        } else {
            unlink(path.c_str());
        }
        // The copy has a new time, and a new inode if the file had been deleted. Without recording
        // these, the next restore() would take the file for changed again.
        Kept again = k;
        note(&again);
        k = again;
        ++put_back;
    }
    return put_back;
}
