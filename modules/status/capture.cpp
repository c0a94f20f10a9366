// Packet capture: tcpdump started detached on one interface into a capture folder, stopped by
// the id it was started with (never by name), and the capture files packed into one tar archive
// for download. A capture folder must resolve, links followed, inside the capture root (setting
// "capture_root", default "/mnt", where storage is mounted) and never inside the settings flash;
// every file operation then works relative to the opened folder, so a link swapped in later
// cannot move it elsewhere. A download packs only the files of the capture this program last
// started (its folder and base name are kept with the running capture's ids), in an archive
// under a fresh name of its own, and deletes only what went into the archive once it was sent.
#include <json-c/json.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/json.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "modules/status/status.h"
#include "platform/detach.h"
#include "platform/digest.h"
#include "platform/ifconf.h"
#include "platform/netprobe.h"
#include "platform/paths.h"
#include "platform/ustar.h"
#include "platform/zudb.h"

namespace {

constexpr const char kBasePrefix[] = "rozuvu-";
constexpr size_t kBaseDigits = 14;
// Run-time state of the capture, where uploads can neither reach nor fill it.
constexpr const char kStateFile[] = "/var/run/nvr/packet_capture.state";
constexpr const char kLockFile[] = "/var/run/nvr/packet_capture.lock";
constexpr const char kWatchdog[] = "/www/webmonitor";
constexpr const char kWatchdogSeconds[] = "300";
constexpr const char kArchive[] = "packet.tar";
const char *const kFlashFolders[] = {"/mnt/nand", "/mnt/nand2"};

// ---- the capture folder ----

std::string real_path(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool inside(const std::string &path, const std::string &folder)
{
    if (folder.empty())
        return false;
    if (folder == "/")
        return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Opens the folder a request names (a product path) when it is an allowed capture folder: its
// real location is inside the capture root and outside the flash. The descriptor, or -1.
int open_capture_dir(const char *given, std::string *real_out)
{
    if (!given || given[0] != '/')
        return -1;
    char root[128];
    get_param_value(SQLITE_FILE_NAME, "capture_root", root, sizeof root, "/mnt");
    if (root[0] != '/')
        return -1;
    std::string root_real = real_path(nvr_path(root));
    std::string real = real_path(nvr_path(given));
    if (root_real.empty() || real.empty() || !inside(real, root_real))
        return -1;
    for (const char *flash : kFlashFolders) {
        std::string f = nvr_path(flash);
        std::string fr = real_path(f);
        if (inside(real, f) || (!fr.empty() && inside(real, fr)))
            return -1;
    }
    int fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // What was opened must still be the folder that was checked.
    char link[64];
    char opened[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, opened, sizeof opened - 1);
    if (n <= 0 || std::string(opened, static_cast<size_t>(n)) != real) {
        close(fd);
        return -1;
    }
    if (real_out)
        *real_out = real;
    return fd;
}

bool is_regular_at(int dirfd, const char *name, struct stat *st = nullptr)
{
    struct stat s;
    if (fstatat(dirfd, name, &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(s.st_mode))
        return false;
    if (st)
        *st = s;
    return true;
}

// Regular files of the folder whose name passes `keep`, sorted.
template <typename Keep> std::vector<std::string> files_in(int dirfd, Keep keep)
{
    std::vector<std::string> out;
    int fd = dup(dirfd);
    if (fd < 0)
        return out;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return out;
    }
    rewinddir(d);
    while (struct dirent *e = readdir(d)) {
        if (keep(e->d_name) && is_regular_at(dirfd, e->d_name))
            out.push_back(e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool valid_base_name(const std::string &base)
{
    size_t p = sizeof kBasePrefix - 1;
    if (base.size() != p + kBaseDigits || base.compare(0, p, kBasePrefix) != 0)
        return false;
    return std::all_of(base.begin() + static_cast<long>(p), base.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- the running capture ----

struct Started {
    pid_t pid = -1;
    uint64_t start = 0;
};

// The capture this program started last: its processes while they run, and where its files
// are until the next start (the real capture folder and the base name).
struct CaptureState {
    Started tcpdump;
    Started watchdog;
    std::string base;
    std::string dir;
};

CaptureState read_state()
{
    CaptureState s;
    std::string path = nvr_path(kStateFile);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return s;
    char buf[PATH_MAX + 256];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return s;
    buf[n] = '\0';
    long long p1 = 0, p2 = 0;
    unsigned long long s1 = 0, s2 = 0;
    if (sscanf(buf, "tcpdump %lld %llu watchdog %lld %llu", &p1, &s1, &p2, &s2) >= 2) {
        s.tcpdump = {static_cast<pid_t>(p1 > 0 && p1 <= INT_MAX ? p1 : -1), s1};
        s.watchdog = {static_cast<pid_t>(p2 > 0 && p2 <= INT_MAX ? p2 : -1), s2};
    }
    // "files <base> <folder>" on the second line; the folder runs to the end of the line.
    const char *files = strstr(buf, "\nfiles ");
    const char *end = files ? strchr(files + 1, '\n') : nullptr;
    if (files && end) {
        std::string line(files + 7, end);
        size_t blank = line.find(' ');
        if (blank != std::string::npos && valid_base_name(line.substr(0, blank)) && line[blank + 1] == '/') {
            s.base = line.substr(0, blank);
            s.dir = line.substr(blank + 1);
        }
    }
    return s;
}

void write_state(const CaptureState &s)
{
    std::string path = nvr_path(kStateFile);
    nvr_make_parent_dirs(kStateFile);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char buf[256];
    snprintf(buf, sizeof buf, "tcpdump %d %llu watchdog %d %llu\n", static_cast<int>(s.tcpdump.pid),
             static_cast<unsigned long long>(s.tcpdump.start), static_cast<int>(s.watchdog.pid),
             static_cast<unsigned long long>(s.watchdog.start));
    std::string text = buf;
    if (!s.base.empty() && s.dir.find('\n') == std::string::npos)
        text += "files " + s.base + " " + s.dir + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        unlink(path.c_str());
    close(fd);
}

// Held while a request ends or starts a capture: two starts at once would otherwise both run
// tcpdump and keep only one id, leaving the other capture without a way to end it.
class CaptureLock {
public:
    CaptureLock()
    {
        nvr_make_parent_dirs(kLockFile);
        fd_ = open(nvr_path(kLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CaptureLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    CaptureLock(const CaptureLock &) = delete;
    CaptureLock &operator=(const CaptureLock &) = delete;

private:
    int fd_ = -1;
};

// Ends the capture and the watchdog this program started, if they still run; where the capture's
// files are stays known.
void end_capture()
{
    CaptureState s = read_state();
    end_started_process(s.tcpdump.pid, s.tcpdump.start);
    end_started_process(s.watchdog.pid, s.watchdog.start);
    s.tcpdump = Started();
    s.watchdog = Started();
    if (s.base.empty())
        unlink(nvr_path(kStateFile).c_str());
    else
        write_state(s);
}

Started start(const std::vector<std::string> &argv)
{
    Started s;
    s.pid = spawn_detached(argv);
    s.start = process_start_time(s.pid);
    return s;
}

// A port of 1..65535 written in decimal digits only; rewritten without leading zeros.
bool port_number(const char *text, std::string *out)
{
    if (!*text || strlen(text) > 5)
        return false;
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    if (v < 1 || v > 65535)
        return false;
    *out = std::to_string(v);
    return true;
}

bool ip_address(const char *text)
{
    unsigned char buf[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text, buf) == 1 || inet_pton(AF_INET6, text, buf) == 1;
}

// ---- the archive ----

bool write_all(int fd, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// One member: a ustar header and exactly the size the header names, padded to 512 bytes. A file
// that shrank while it was read is filled with zeros up to that size.
bool add_member(int tar, int dirfd, const std::string &name)
{
    if (name.size() > 99)
        return false;
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > 077777777777LL) {
        close(fd);
        return false;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    char h[512];
    ustar_header(h, name.c_str(), 0644, size, static_cast<uint64_t>(st.st_mtime > 0 ? st.st_mtime : 0));
    bool ok = write_all(tar, h, sizeof h);
    char buf[65536];
    uint64_t left = size;
    while (ok && left > 0) {
        size_t want = left < sizeof buf ? static_cast<size_t>(left) : sizeof buf;
        ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            memset(buf, 0, want);
            n = static_cast<ssize_t>(want);
        }
        ok = write_all(tar, buf, static_cast<size_t>(n));
        left -= static_cast<uint64_t>(n);
    }
    close(fd);
    size_t pad = static_cast<size_t>((512 - size % 512) % 512);
    memset(buf, 0, sizeof buf);
    return ok && write_all(tar, buf, pad);
}

// Writes the archive's bytes to the response; true when all of it went out.
bool send_archive(int tar)
{
    if (lseek(tar, 0, SEEK_SET) != 0)
        return false;
    FILE *out = cgi_response_begin();
    if (!out)
        return false;
    fprintf(out, "Content-Type:application/octet-stream\r\n");
    fprintf(out, "Content-Disposition: attachment; filename= %s\r\n\r\n", kArchive);
    char buf[4095];
    bool ok = true;
    for (;;) {
        ssize_t n = read(tar, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
    }
    return fflush(out) == 0 && ok;
}

} // namespace

void on_cgi_start_packet_capture(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    char ip[64], port[32], nic[8], mnt[128];
    json_copy_string(json_member(obj.get(), "ip"), ip, sizeof ip);
    json_copy_string(json_member(obj.get(), "port"), port, sizeof port);
    json_copy_string(json_member(obj.get(), "nic"), nic, sizeof nic);
    json_copy_string(json_member(obj.get(), "mntPath"), mnt, sizeof mnt);

    std::string dir;
    std::string port_text;
    int dirfd = -1;
    bool valid = nic[0] && if_nametoindex(nic) != 0 && (!ip[0] || ip_address(ip)) &&
                 (!port[0] || port_number(port, &port_text)) && (dirfd = open_capture_dir(mnt, &dir)) >= 0;
    if (!valid) {
        if (dirfd >= 0)
            close(dirfd);
        cgi_error_to_webserver(kStatusErrText);
        return;
    }

    char base[32];
    time_t now = time(nullptr);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&now, &tm);
    strftime(base, sizeof base, "rozuvu-%Y%m%d%H%M%S", &tm);

    IfNetConf conf;
    if_get_netconf(nic, &conf);
    char ip6[64] = "", prefix[16] = "";
    if (net_get_ipv6_ifaddr(0, nic, ip6, prefix) != 0 && net_get_ipv6_ifaddr(1, nic, ip6, prefix) != 0)
        ip6[0] = '\0';

    CaptureLock lock;
    end_capture();
    for (const std::string &name : files_in(dirfd, [](const char *n) { return starts_with(n, kBasePrefix); }))
        unlinkat(dirfd, name.c_str(), 0);
    close(dirfd);

    std::string filter = std::string("host ") + conf.ipaddr;
    if (ip6[0])
        filter += std::string(" || host ") + ip6;
    if (ip[0])
        filter += std::string(" && host ") + ip;
    if (!port_text.empty())
        filter += " && port " + port_text;
    CaptureState s;
    s.base = base;
    s.dir = dir;
    s.tcpdump = start({"tcpdump", "-i", nic, "-s0", filter, "-W", "2", "-C", "25", "-w", dir + "/" + base});
    if (s.tcpdump.pid > 0)
        s.watchdog = start({nvr_path(kWatchdog), "tcpdump", kWatchdogSeconds, std::to_string(s.tcpdump.pid)});
    write_state(s);

    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "dirPath", json_object_new_string(mnt));
    json_object_object_add(o.get(), "fileName", json_object_new_string(base));
    nvr_write_json(o.get());
}

void on_cgi_stop_packet_capture(char *)
{
    CaptureLock lock;
    end_capture();
    cgi_writeback_webserver(kStatusErrText, "OK");
}

// Creates the archive under a fresh name of its own in the capture folder (nothing already there
// is replaced or removed); the descriptor with the name in *name, or -1.
int create_archive(int dirfd, std::string *name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint8_t r[6];
        if (!nvr_random(r, sizeof r))
            return -1;
        char n[32];
        snprintf(n, sizeof n, ".packet-%02x%02x%02x%02x%02x%02x.tar", r[0], r[1], r[2], r[3], r[4], r[5]);
        int fd = openat(dirfd, n, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            *name = n;
            return fd;
        }
    }
    return -1;
}

void on_cgi_download_packet_capture(char *req)
{
    if (!req)
        return;
    std::string text(req);
    size_t slash = text.rfind('/');
    if (text.empty() || slash == std::string::npos) {
        cgi_error_to_webserver(kStatusErrText);
        return;
    }
    std::string given = text.substr(0, slash);
    std::string base = text.substr(slash + 1);
    std::string real;
    int dirfd = valid_base_name(base) ? open_capture_dir(given.empty() ? "/" : given.c_str(), &real) : -1;
    // Only the capture this program recorded last, in the folder it recorded it in.
    CaptureState state = read_state();
    if (dirfd >= 0 && (state.base != base || state.dir != real)) {
        close(dirfd);
        dirfd = -1;
    }
    if (dirfd < 0) {
        cgi_error_to_webserver(kStatusErrText);
        return;
    }
    // tcpdump's names (two in rotation, or the base alone), each taken as "<name>.pcap".
    std::vector<std::string> members;
    for (const std::string &name : {base, base + "0", base + "1"}) {
        std::string pcap = name + ".pcap";
        if (is_regular_at(dirfd, name.c_str()))
            renameat(dirfd, name.c_str(), dirfd, pcap.c_str());
        if (is_regular_at(dirfd, pcap.c_str()))
            members.push_back(pcap);
    }
    std::string archive;
    int tar = create_archive(dirfd, &archive);
    if (tar < 0) {
        close(dirfd);
        return;
    }
    std::vector<std::string> archived;
    bool ok = true;
    for (const std::string &name : members) {
        off_t at = lseek(tar, 0, SEEK_CUR);
        if (add_member(tar, dirfd, name)) {
            archived.push_back(name);
        } else if (at < 0 || ftruncate(tar, at) != 0 || lseek(tar, at, SEEK_SET) != at) {
            ok = false; // a member that failed half-way cannot be taken back
            break;
        }
    }
    static const char kEnd[1024] = {};
    ok = ok && write_all(tar, kEnd, sizeof kEnd);
    bool sent = ok && send_archive(tar);
    close(tar);
    unlinkat(dirfd, archive.c_str(), 0);
    if (sent)
        for (const std::string &name : archived)
            unlinkat(dirfd, name.c_str(), 0);
    close(dirfd);
}
