// The OEM branding package: Base64 text of an encrypted zip archive. It is decrypted, every entry
// is checked before anything is unpacked (no absolute path, no "..", no link, no name twice), the
// sizes the archive declares are added up and refused above a bound that fits the small OEM
// flash, then unpacked into a staging folder beside the OEM folder with each entry held to its
// declared size and checksum, checked again on disk and only then moved into place, so that a
// wrong key, one bad entry or an archive that unpacks to more than it says changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "modules/system/system.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/webcodec.h"
#include "platform/zumem.h"

namespace {

const char kOemDir[] = "/mnt/nand2";
const char kOemZip[] = "/tmp/oem.zip";
const char kOemMarker[] = "/mnt/nand2/oem_upload";
const char kStagingTemplate[] = "/mnt/.oem_staging.XXXXXX";
constexpr size_t kKeyMax = 32;
// A branding package is a logo, a resource file and a few web files: what unpacks to more than
// this, or than the OEM flash has free beyond a reserve, is not one.
constexpr uint64_t kUnpackedMax = uint64_t{8} << 20;
constexpr uint64_t kFreeReserve = uint64_t{1} << 20;
constexpr size_t kEntriesMax = 256;

uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool entry_name_ok(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// One entry of the archive as its central directory declares it.
struct ZipEntry {
    std::string name;
    uint32_t size; // unpacked bytes
    uint32_t crc;
    bool dir;      // a folder: the name ends in '/'
};

// Reads every entry of a zip archive held in memory: at most kEntriesMax of them, the central
// directory whole, every name relative, without "..", and listed once, no entry a link or
// encrypted, the entries in the order of their data (as a reader that streams the archive sees
// them). True when all pass.
bool zip_entries(const uint8_t *zip, size_t size, std::vector<ZipEntry> *out)
{
    out->clear();
    if (!zip || size < 22)
        return false;
    // End of central directory: 22 bytes plus a comment of at most 65535.
    size_t eocd = size - 22;
    size_t floor = size > 22 + 65535 ? size - 22 - 65535 : 0;
    for (;;) {
        if (rd32(zip + eocd) == 0x06054b50)
            break;
        if (eocd == floor)
            return false;
        --eocd;
    }
    uint16_t disk = rd16(zip + eocd + 4), cd_disk = rd16(zip + eocd + 6);
    uint16_t here = rd16(zip + eocd + 8), entries = rd16(zip + eocd + 10);
    uint32_t cd_size = rd32(zip + eocd + 12);
    uint32_t cd_off = rd32(zip + eocd + 16);
    if (entries == 0 || entries > kEntriesMax || disk != 0 || cd_disk != 0 || here != entries || cd_off > eocd ||
        cd_size > eocd - cd_off)
        return false;
    size_t p = cd_off;
    uint64_t last_data = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        if (p + 46 > eocd || rd32(zip + p) != 0x02014b50)
            return false;
        uint8_t host = zip[p + 5];
        uint16_t flags = rd16(zip + p + 8);
        uint16_t name_len = rd16(zip + p + 28), extra_len = rd16(zip + p + 30), comment_len = rd16(zip + p + 32);
        uint32_t attrs = rd32(zip + p + 38), local = rd32(zip + p + 42);
        ZipEntry e{std::string(reinterpret_cast<const char *>(zip + p + 46), name_len), rd32(zip + p + 24),
                   rd32(zip + p + 16), false};
        if (p + 46 + name_len + extra_len + comment_len > eocd)
            return false;
        if (e.name.find('\0') != std::string::npos || !entry_name_ok(e.name))
            return false;
        // Unix hosts keep the file type in the high half of the attributes.
        if (host == 3 && ((attrs >> 16) & S_IFMT) == S_IFLNK)
            return false;
        // Encrypted, or sizes kept in a 64-bit extra field: no package of ours.
        if ((flags & 1) || e.size == 0xFFFFFFFFu || rd32(zip + p + 20) == 0xFFFFFFFFu)
            return false;
        if ((i > 0 && local <= last_data) || local >= cd_off)
            return false;
        last_data = local;
        e.dir = e.name.back() == '/';
        if (e.dir && e.size != 0)
            return false;
        for (const ZipEntry &o : *out)
            if (o.name == e.name)
                return false;
        out->push_back(std::move(e));
        p += 46 + name_len + extra_len + comment_len;
    }
    return true;
}

// Bytes free for unpacking: the smaller of the OEM folder's and the staging folder's free space,
// less a reserve.
uint64_t room_to_unpack(void)
{
    uint64_t room = UINT64_MAX;
    for (const char *dir : {kOemDir, "/mnt"}) {
        struct statvfs vfs;
        if (statvfs(nvr_path(dir).c_str(), &vfs) != 0)
            return 0;
        uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
        if (free_bytes < room)
            room = free_bytes;
    }
    return room > kFreeReserve ? room - kFreeReserve : 0;
}

// The archive's declared content fits where it is unpacked.
bool fits(const std::vector<ZipEntry> &entries)
{
    uint64_t total = 0;
    for (const ZipEntry &e : entries)
        total += e.size;
    return total <= kUnpackedMax && total <= room_to_unpack();
}

bool g_tree_bad;

int check_staged(const char *, const struct stat *st, int type, struct FTW *)
{
    if (type == FTW_SL || type == FTW_SLN || type == FTW_NS || type == FTW_DNR ||
        (type == FTW_F && !S_ISREG(st->st_mode)))
        g_tree_bad = true;
    return g_tree_bad ? 1 : 0;
}

int remove_staged(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

void remove_tree(const std::string &dir) { nftw(dir.c_str(), remove_staged, 16, FTW_DEPTH | FTW_PHYS); }

// Moves the staged tree into place, replacing files of the same name. Entries are known to be
// plain files and folders.
bool move_tree(const std::string &from, const std::string &to)
{
    DIR *d = opendir(from.c_str());
    if (!d)
        return false;
    bool ok = true;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        std::string src = from + "/" + e->d_name, dst = to + "/" + e->d_name;
        struct stat st, dt;
        if (lstat(src.c_str(), &st) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            bool have = lstat(dst.c_str(), &dt) == 0;
            if (have && !S_ISDIR(dt.st_mode)) {
                unlink(dst.c_str());
                have = false;
            }
            if (!have && mkdir(dst.c_str(), 0755) != 0) {
                ok = false;
                continue;
            }
            ok = move_tree(src, dst) && ok;
        } else {
            if (lstat(dst.c_str(), &dt) == 0 && S_ISDIR(dt.st_mode))
                remove_tree(dst), rmdir(dst.c_str());
            ok = rename(src.c_str(), dst.c_str()) == 0 && ok;
        }
    }
    closedir(d);
    return ok;
}

bool write_whole(const std::string &path, const uint8_t *data, size_t len)
{
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && done == len;
}

bool read_whole(const std::string &path, std::vector<char> *out)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        out->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out->size()) {
            ssize_t n = read(fd, out->data() + done, out->size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ok = done == out->size();
    }
    close(fd);
    return ok;
}

// CRC-32 of zip archives, continued over pieces (start with 0).
uint32_t crc32_update(uint32_t crc, const uint8_t *p, size_t n)
{
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            table[i] = c;
        }
    crc = ~crc;
    while (n--)
        crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reads exactly n bytes of the unpacked stream (less only at its end); the count read, or -1.
ssize_t read_stream(int fd, uint8_t *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, buf + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// Makes the folders of a relative entry name below dir (the name is checked: no "..", no root).
bool make_folders(const std::string &dir, const std::string &name)
{
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        std::string sub = dir + "/" + name.substr(0, slash);
        struct stat st;
        if (mkdir(sub.c_str(), 0755) != 0 && (errno != EEXIST || lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return false;
    }
    return true;
}

// Writes one file entry from the unpacked stream: exactly its declared size, with its checksum.
bool unpack_file(int stream, const std::string &dir, const ZipEntry &e)
{
    if (!make_folders(dir, e.name))
        return false;
    int fd = open((dir + "/" + e.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static uint8_t buf[65536];
    uint32_t left = e.size, crc = 0;
    bool ok = true;
    while (ok && left > 0) {
        size_t want = left < sizeof buf ? left : sizeof buf;
        ok = read_stream(stream, buf, want) == static_cast<ssize_t>(want) &&
             write(fd, buf, want) == static_cast<ssize_t>(want);
        crc = crc32_update(crc, buf, want);
        left -= static_cast<uint32_t>(want);
    }
    return close(fd) == 0 && ok && crc == e.crc;
}

// Unpacks the archive's entries into dir. The unzip tool writes every file's bytes to a pipe in
// the order of the central directory; each entry takes exactly its declared size from it, so
// nothing beyond the declared total is ever read, let alone written, and an entry that unpacks
// to other bytes than it declares fails its checksum.
bool unpack(const std::string &zip_path, const std::string &dir, const std::vector<ZipEntry> &entries)
{
    int pid = -1;
    int stream = start_program_reader({"unzip", "-p", "-qq", zip_path}, &pid);
    if (stream < 0)
        return false;
    bool ok = true;
    for (const ZipEntry &e : entries) {
        if (!ok)
            break;
        if (e.dir)
            ok = make_folders(dir, e.name);
        else
            ok = unpack_file(stream, dir, e);
    }
    uint8_t extra;
    ok = ok && read_stream(stream, &extra, 1) == 0;
    close(stream);
    return finish_program(pid, !ok) == 0 && ok;
}

// Unpacks a checked archive into a staging folder, checks what landed there and moves it into
// the OEM folder. True when the package is in place.
bool install_archive(const uint8_t *zip, size_t len)
{
    nvr_make_parent_dirs("/mnt/nand2/x");
    std::vector<ZipEntry> entries;
    if (!zip_entries(zip, len, &entries) || !fits(entries))
        return false;
    std::string zip_path = nvr_path(kOemZip);
    if (!write_whole(zip_path, zip, len)) {
        unlink(zip_path.c_str());
        return false;
    }
    std::string tmpl = nvr_path(kStagingTemplate);
    std::vector<char> staging(tmpl.begin(), tmpl.end());
    staging.push_back('\0');
    bool ok = mkdtemp(staging.data()) != nullptr;
    std::string dir = staging.data();
    if (ok)
        ok = unpack(zip_path, dir, entries);
    unlink(zip_path.c_str());
    if (ok) {
        g_tree_bad = false;
        ok = nftw(dir.c_str(), check_staged, 16, FTW_PHYS) == 0 && !g_tree_bad;
    }
    if (ok)
        ok = move_tree(dir, nvr_path(kOemDir));
    remove_tree(dir);
    rmdir(dir.c_str());
    return ok;
}

} // namespace

void on_upload_oem(char *request)
{
    std::string text = request ? request : "";
    size_t amp = text.find(" & ");
    std::string path = amp == std::string::npos ? text : text.substr(0, amp);
    size_t at = text.find("aes=");
    if (at == std::string::npos || !cgiIsStoredUpload(path.c_str())) {
        cgi_writeback_webserver(0, "ERROR");
        return;
    }
    std::string key = text.substr(at + 4, kKeyMax);

    std::vector<char> file;
    if (!read_whole(path, &file) || file.empty()) {
        cgi_writeback_webserver(0, "ERROR");
        return;
    }
    size_t size = file.size();
    uint8_t *decoded = static_cast<uint8_t *>(__zu_malloc(size, "OnSystem", __LINE__));
    uint8_t *plain = static_cast<uint8_t *>(__zu_malloc(size, "OnSystem", __LINE__));
    bool ok = false;
    if (decoded && plain) {
        int n = zu_base64_decode(file.data(), size, decoded, size);
        int m = n > 0 ? aesDecryWeb(decoded, n, key.c_str(), plain, static_cast<int>(size)) : -1;
        if (m > 0) {
            unlink(path.c_str());
            ok = install_archive(plain, static_cast<size_t>(m));
        }
    }
    __zu_free(decoded, "OnSystem", __LINE__);
    __zu_free(plain, "OnSystem", __LINE__);
    if (!ok) {
        cgi_writeback_webserver(0, "ERROR");
        return;
    }
    int fd = open(nvr_path(kOemMarker).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    cgi_writeback_webserver(0, "OK");
}
