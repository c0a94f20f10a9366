// The device root nvr.cgi runs in during the daemon check: a scratch folder whose store is a
// copy of the device's (so that no example's change reaches the device's own store), whose
// message socket is the check's relay, and where no outside program is found. Each example
// starts from the same store: what one changed is put back before the next runs.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class Scratch {
public:
    Scratch() = default;
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    // Makes the folders under `base` (created; a new folder in /tmp when empty). keep: left in
    // place at the end.
    bool make(const std::string &base, bool keep, std::string *why);
    const std::string &base() const { return base_; }
    const std::string &root() const { return root_; }        // nvr.cgi's NVR_ROOT
    const std::string &no_programs() const { return bin_; } // nvr.cgi's PATH: an empty folder
    std::string socket_path() const;                         // the relay's socket, a real path

    // Copies each store file of the device under live_root ("" for the real root) through
    // SQLite's backup (a consistent copy while the device's own requests go on); a store the
    // device does not have is left to be created.
    bool copy_stores(const std::string &live_root, std::string *why);
    // Instead: the store folders of the device itself, linked into the scratch root.
    bool link_stores(const std::string &live_root, std::string *why);

    // Remembers the store files as they are now (after the administrator's login).
    bool snapshot(std::string *why);
    // Puts back every store file changed since the snapshot; the number put back, -1 on failure.
    int restore();

private:
    struct Kept {
        std::string logical;   // product path of the store file
        std::string copy;      // where its snapshot is
        bool existed = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        long long mtime_ns = 0;
    };
    bool note(Kept *k) const;

    std::string base_, root_, bin_, pristine_;
    bool keep_ = false;
    std::vector<Kept> kept_;
};

// The store files of the device, as product paths.
extern const char *const kStoreFiles[4];
