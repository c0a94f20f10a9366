// The OEM branding package: Base64 text of an encrypted zip archive. It is decrypted, every entry
// is checked before anything is unpacked (no absolute path, no "..", no link), unpacked into a
// staging folder beside the OEM folder, checked again on disk and only then moved into place, so
// that a wrong key or one bad entry changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

// Checks every entry of a zip archive held in memory: the central directory must be whole and
// every name relative, without "..", and no entry a link. 0 when all pass.
int oem_zip_entries_ok(const uint8_t *zip, size_t size)
{
    if (!zip || size < 22)
        return -1;
    // End of central directory: 22 bytes plus a comment of at most 65535.
    size_t eocd = size - 22;
    size_t floor = size > 22 + 65535 ? size - 22 - 65535 : 0;
    for (;;) {
        if (rd32(zip + eocd) == 0x06054b50)
            break;
        if (eocd == floor)
            return -1;
        --eocd;
    }
    uint16_t entries = rd16(zip + eocd + 10);
    uint32_t cd_size = rd32(zip + eocd + 12);
    uint32_t cd_off = rd32(zip + eocd + 16);
    if (entries == 0 || cd_off > eocd || cd_size > eocd - cd_off)
        return -1;
    size_t p = cd_off;
    for (uint16_t i = 0; i < entries; ++i) {
        if (p + 46 > eocd || rd32(zip + p) != 0x02014b50)
            return -1;
        uint8_t host = zip[p + 5];
        uint16_t name_len = rd16(zip + p + 28), extra_len = rd16(zip + p + 30), comment_len = rd16(zip + p + 32);
        uint32_t attrs = rd32(zip + p + 38);
        if (p + 46 + name_len + extra_len + comment_len > eocd)
            return -1;
        std::string name(reinterpret_cast<const char *>(zip + p + 46), name_len);
        if (name.find('\0') != std::string::npos || !entry_name_ok(name))
            return -1;
        // Unix hosts keep the file type in the high half of the attributes.
        if (host == 3 && ((attrs >> 16) & S_IFMT) == S_IFLNK)
            return -1;
        p += 46 + name_len + extra_len + comment_len;
    }
    return 0;
}

namespace {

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

// Unpacks a checked archive into a staging folder, checks what landed there and moves it into
// the OEM folder. True when the package is in place.
bool install_archive(const uint8_t *zip, size_t len)
{
    if (oem_zip_entries_ok(zip, len) != 0)
        return false;
    std::string zip_path = nvr_path(kOemZip);
    if (!write_whole(zip_path, zip, len)) {
        unlink(zip_path.c_str());
        return false;
    }
    nvr_make_parent_dirs("/mnt/nand2/x");
    std::string tmpl = nvr_path(kStagingTemplate);
    std::vector<char> staging(tmpl.begin(), tmpl.end());
    staging.push_back('\0');
    bool ok = mkdtemp(staging.data()) != nullptr;
    std::string dir = staging.data();
    if (ok)
        ok = run_program({"unzip", "-o", "-q", zip_path, "-d", dir}) == 0;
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
