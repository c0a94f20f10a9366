// The diagnosis package: the daemon builds it in /tmp ("/6310"), the browser downloads it once
// ("/6311"). The package holds account data, so only the file the daemon last reported is served,
// and only as a regular file directly in the device's /tmp.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ipc.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "modules/system/system.h"
#include "platform/paths.h"
#include "platform/url.h"
#include "platform/zudb.h"

namespace {

const char kBusyMarker[] = "/tmp/tmp_diagnostic";
// The base name of the package "/6310" last reported; kept with the volatile state (a restart
// clears /tmp and the package with it).
const char kPackageKey[] = "diagnosis_package";

// What the answer reported, taken by the main thread after the wait (a callback never touches the
// store).
char g_package[1024];

// The base name of a package path: the part after "/tmp/" when the path is exactly one name
// inside /tmp, else "".
std::string tmp_base_name(const char *path)
{
    if (strncmp(path, "/tmp/", 5) != 0)
        return "";
    std::string base = path + 5;
    if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos)
        return "";
    return base;
}

} // namespace

// Copies everything from fd_in to fd_out; 0, or -1 on a failed read or write.
int zu_spliced_copy_ex(int fd_in, int fd_out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = sendfile(fd_out, fd_in, nullptr, 1 << 20);
        if (n > 0)
            continue;
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        break; // descriptors sendfile cannot serve: plain copy
    }
    for (;;) {
        ssize_t n = read(fd_in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd_out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return -1;
            done += w;
        }
    }
}

void on_export_diagnosis_cb(const NvrAnswer &a)
{
    const char *p = reinterpret_cast<const char *>(a.data);
    int32_t status = -1;
    if (a.count >= 8)
        memcpy(&status, p + 4, sizeof status);
    g_package[0] = '\0';
    if (status < 0) {
        cgi_writeback_webserver(0, "Failed");
        cgi_set_callback_done(1);
        return;
    }
    size_t n = strnlen(p + 8, static_cast<size_t>(a.count) - 8);
    if (n >= sizeof g_package)
        n = sizeof g_package - 1;
    memcpy(g_package, p + 8, n);
    g_package[n] = '\0';
    // At most 1023 characters; the encoder never splits an escape at the cut.
    char encoded[1024];
    get_url_encode(g_package, encoded, sizeof encoded);
    std::string answer = std::string("OK/") + encoded + "\r\n";
    cgi_writeback_webserver(0, answer.c_str());
    cgi_set_callback_done(1);
}

void on_export_diagnosis(char *)
{
    if (access(nvr_path(kBusyMarker).c_str(), F_OK) == 0) {
        cgi_writeback_webserver(0, "Failed");
        return;
    }
    char dir[64];
    memset(dir, 0, sizeof dir);
    snprintf(dir, sizeof dir, "/tmp");
    g_package[0] = '\0';
    if (!nvr_ask(kReqDiagnosis, dir, sizeof dir, kNvrFormNone)) {
        cgi_writeback_webserver(0, "Failed");
        return;
    }
    const char *slash = strrchr(g_package, '/');
    if (g_package[0])
        set_param_value(VOLATILE_DB_FILE, kPackageKey, slash ? slash + 1 : g_package);
}

void on_download_diagnosis(char *request)
{
    char path[256];
    snprintf(path, sizeof path, "%s", request ? request : "");
    get_url_decode(path);
    std::string base = tmp_base_name(path);
    char expected[256];
    if (base.empty() || get_param_value(VOLATILE_DB_FILE, kPackageKey, expected, sizeof expected, "") != 0 ||
        base != expected)
        return;
    std::string real = nvr_path(("/tmp/" + base).c_str());
    int fd = open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    // Served once: forget it before the answer leaves.
    set_param_value(VOLATILE_DB_FILE, kPackageKey, "");
    FILE *out = cgi_response_begin();
    if (!out) {
        close(fd);
        return;
    }
    fprintf(out, "Content-Type:application/octet-stream\r\n");
    fprintf(out, "Content-Disposition: attachment; filename= %s\r\n\r\n", base.c_str());
    fflush(out);
    int fd_out = fileno(out);
    if (zu_spliced_copy_ex(fd, fd_out) < 0) {
        cgi_log("OnSystem", 3636, "", "fd_in:%d fd_out:%d filestat.st_size:%d", fd, fd_out,
                static_cast<int>(st.st_size));
        cgi_log("OnSystem", 3637, "", "Error copying input file [%d] to output file [%d]\n", fd, fd_out);
    }
    close(fd);
    unlink(real.c_str());
}
