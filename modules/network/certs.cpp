// HTTPS certificates: creation and signing requests go to the daemon; this side keeps the store
// under /mnt/nand/ssl (folders 0700, files 0600), installs an uploaded certificate and serves the
// certificate request. Only the file this request's upload intake stored, and only once it has
// passed the certificate check, is ever installed; files move by rename, or by copy and unlink
// across file systems, never through a shell.
#include <json-c/json.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/json.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "modules/network/network.h"
#include "core/records/network.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/zudb.h"

namespace {

const char kSslDir[] = "/mnt/nand/ssl";
const char kCertFile[] = "/mnt/nand/ssl/ssl_cert.pem";
// Holds the certificate that was installed before the current one; on_install_cert fills it.
const char kCertSave[] = "/mnt/nand/ssl/ssl_cert_save.pem";
const char kCsrFile[] = "/mnt/nand/ssl/tmp/ssl_cert.csr";
// Removed together with the certificate in on_delete_cert; the downloads and the request
// information use kCsrFile instead.
const char kCsrOld[] = "/mnt/nand/ssl/ssl_cert.csr";
const char kCaDir[] = "/mnt/nand/ssl/demoCA";
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

// Takes the path as written in the constants above and maps it itself, so callers must not pass
// one that went through nvr_path. Because of lstat, a symbolic link counts as missing, as does a
// folder.
bool exists(const char *abs)
{
    struct stat st;
    return lstat(nvr_path(abs).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Called by nftw for each entry. FTW_DP marks a folder whose contents were already visited, so
// rmdir finds it empty. A failed removal returns -1, which stops the walk.
int remove_entry(const char *path, const struct stat *, int flag, struct FTW *)
{
    return flag == FTW_DP ? rmdir(path) : unlink(path);
}

// Removes a folder and everything below it; symbolic links are removed, never followed.
void remove_tree(const std::string &dir)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return;
    // A file or link standing where the folder should be is removed itself; a link's target is
    // left alone.
    if (!S_ISDIR(st.st_mode)) {
        unlink(dir.c_str());
        return;
    }
    // FTW_DEPTH delivers the contents before their folder, which remove_entry relies on, and
    // FTW_PHYS keeps the walk from leaving the tree through a link. At most 16 descriptors are
    // held open.
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The store folder, private to the recorder.
bool make_store()
{
    std::string dir = nvr_path(kSslDir);
    // The store folder is the parent of the certificate file, so making that file's parents
    // creates it.
    if (nvr_make_parent_dirs(kCertFile) != 0)
        return false;
    // Set on every call, so a folder that already existed with wider permissions is narrowed too.
    return chmod(dir.c_str(), kDirMode) == 0;
}

// Replaces the content of an existing file, and O_NOFOLLOW makes the open fail if the last path
// component is a link. The mode applies only when the file is created.
bool write_new_file(const std::string &path, const char *data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return false;
    size_t n = strlen(data);
    // A short write counts as failure. Empty data is fine: 0 bytes asked, 0 written.
    bool ok = write(fd, data, n) == static_cast<ssize_t>(n);
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    return close(fd) == 0 && ok;
}

// Copies a regular file to `to` (written beside it under a fresh name, then renamed over it).
bool copy_file(const std::string &from, const std::string &to)
{
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // The temporary file lies in the target's folder, so the final rename stays within one file
    // system and swaps the file in one step. For /mnt/nand/ssl/ssl_cert.pem the template is
    // /mnt/nand/ssl/.certXXXXXX.
    std::string tmpl = to.substr(0, to.rfind('/') + 1) + ".certXXXXXX";
    // mkstemp writes the chosen name back into tmpl, which the rename and the clean-up below use.
    int out = mkstemp(&tmpl[0]);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = fchmod(out, kFileMode) == 0;
    char buf[65536];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // 0 is the end of the file and keeps the copy good; a negative result makes it fail.
            ok = n == 0;
            break;
        }
        // write may take only part of the block: if 40000 of 65536 bytes go out, the next round
        // sends the remaining 25536. A result of 0 counts as failure, so the loop cannot spin.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    close(in);
    // Errors of delayed writes can show up at close, so its result decides as well, before the
    // rename makes the copy visible.
    ok = close(out) == 0 && ok;
    if (ok && rename(tmpl.c_str(), to.c_str()) != 0)
        ok = false;
    // After any failure the target still has its old content and the partial copy is removed.
    if (!ok)
        unlink(tmpl.c_str());
    return ok;
}

bool move_file(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return chmod(to.c_str(), kFileMode) == 0;
    // Only a move across file systems falls back to copying; any other rename error is final.
    // errno has to be read before another call can change it.
    if (errno != EXDEV || !copy_file(from, to))
        return false;
    // The source goes only once the copy is complete and in place.
    unlink(from.c_str());
    return true;
}

// A fresh CA work folder for the daemon's signing.
void config_ssl_environment()
{
    make_store();
    std::string ca = nvr_path(kCaDir);
    // Starting from an empty folder keeps records and serial numbers of an earlier signing out of
    // the new one.
    remove_tree(ca);
    mkdir(ca.c_str(), kDirMode);
    mkdir((ca + "/newcerts").c_str(), kDirMode);
    // index.txt, serial and newcerts are the layout OpenSSL's ca command expects: an empty index
    // means no certificate issued yet, and serial holds the next number in hexadecimal.
    write_new_file(ca + "/index.txt", "");
    write_new_file(ca + "/serial", "01\n");
    sleep(1);
}

void take_text(json_object *req, const char *key, char *field, size_t size)
{
    nvr_set_text(req, key, field, size);
}

} // namespace

void on_create_https_cert(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(kNetErrText);
        return;
    }
    json_object *r = req.get();
    SslParamsRecord rec;
    // Zeroed because validity and the two times are filled only for install type 0; for other
    // types the daemon gets them as zeros.
    memset(&rec, 0, sizeof rec);
    rec.installType = nvr_int(r, "InstallType");
    take_text(r, "Country", rec.country, sizeof rec.country);
    take_text(r, "CommonName", rec.commonName, sizeof rec.commonName);
    take_text(r, "Password", rec.password, sizeof rec.password);
    take_text(r, "Province", rec.province, sizeof rec.province);
    take_text(r, "Region", rec.region, sizeof rec.region);
    take_text(r, "Organization", rec.organization, sizeof rec.organization);
    take_text(r, "Company", rec.company, sizeof rec.company);
    take_text(r, "Email", rec.email, sizeof rec.email);
    if (rec.installType == 0) {
        rec.validity = nvr_int(r, "Validity");
        take_text(r, "startTime", rec.startTime, sizeof rec.startTime);
        take_text(r, "endTime", rec.endTime, sizeof rec.endTime);
    }
    // The work folder has to be ready before the request is sent, since the daemon may start
    // signing as soon as it arrives.
    config_ssl_environment();
    nvr_ask(kReqCertCreate, &rec, sizeof rec, kNetErrText);
}

// Answer writer for the creation request. It does not read the payload, and it marks the request
// answered itself, which ends the wait in nvr_ask.
void on_resp_create_cert(const NvrAnswer &)
{
    cgi_writeback_webserver(kNetErrText, "OK");
    cgi_set_callback_done(1);
}

void on_get_cert_info(char *)
{
    int32_t enable = get_param_int(SQLITE_FILE_NAME, "httpsenable", 0);
    json_object *o = json_object_new_object();
    if (!o) {
        nvr_answer_json(nullptr);
        return;
    }
    json_object_object_add(o, "enable", json_object_new_int(enable));
    if (!exists(kCertFile)) {
        // Without a certificate file the stored switch is put back to 0, so HTTPS does not stay
        // enabled in the settings with nothing to serve.
        set_param_int(SQLITE_FILE_NAME, "httpsenable", 0);
        json_object_object_add(o, "checkfile", json_object_new_string("NOFILE"));
        nvr_answer_json(o);
        return;
    }
    SslParamsRecord rec;
    // Zeroed first, so fields the read does not fill come out as empty texts.
    memset(&rec, 0, sizeof rec);
    read_ssl_params(SQLITE_FILE_NAME, &rec, kSslKindCert);
    json_object_object_add(o, "checkfile", json_object_new_string("OK"));
    json_object_object_add(o, "country", NET_JSON_TEXT(rec.country));
    json_object_object_add(o, "common_name", NET_JSON_TEXT(rec.commonName));
    json_object_object_add(o, "email", NET_JSON_TEXT(rec.email));
    json_object_object_add(o, "dates", NET_JSON_TEXT(rec.dates));
    // The added members belong to the object, and this call releases them with it; nothing may use
    // it afterwards.
    nvr_answer_json(o);
}

void on_download_cert_req(char *)
{
    int fd = open(nvr_path(kCsrFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // The type is checked on the open descriptor, so the file checked is the file sent, even if
    // the path is replaced meanwhile. A folder opens successfully but fails here, hence the close
    // below.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        cgi_writeback_webserver(kNetErrText, "NotFile");
        return;
    }
    FILE *out = cgi_response_begin();
    if (!out) {
        close(fd);
        return;
    }
    fprintf(out, "Content-Type:application/octet-stream\r\n");
    // The empty line ends the headers; all bytes written after it are the file's content.
    fprintf(out, "Content-Disposition: attachment; filename= %s\r\n\r\n", "ssl_cert.csr");
    char buf[4095];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, a read error and a short write all end the loop. The headers are already
        // out by then, so no error text can follow.
        if (n <= 0 || fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            break;
    }
    fflush(out);
    close(fd);
}

void on_delete_cert_req(char *)
{
    nvr_notify(kReqCertRequestDelete, nullptr, 0);
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_install_cert(char *request)
{
    std::string path = nvr_stored_upload(request);
    // The store is prepared only when the request names a stored upload.
    if (path.empty() || !make_store()) {
        cgi_writeback_webserver(kNetErrText, "Error");
        return;
    }
    // The profile tool's own certificate check: it reads the file and changes nothing. (Its
    // import verb would take a configuration archive sent as a certificate and replace the
    // accounts with an administrator right this command does not need.)
    if (run_program({"razudoduv", "-c", path}) != 0) {
        // Nothing has been moved yet, so a refused file leaves the installed certificate as it
        // was.
        cgi_writeback_webserver(kNetErrText, "Error");
        return;
    }
    // The current certificate is copied, not moved, so one stays in place until the new file
    // replaces it. The result of the copy does not affect the installation.
    std::string cert = nvr_path(kCertFile);
    if (exists(kCertFile))
        copy_file(cert, nvr_path(kCertSave));
    if (!move_file(path, cert)) {
        cgi_writeback_webserver(kNetErrText, "Error");
        return;
    }
    cgiUploadHandedOn(); // it is the installed certificate now, not a leftover upload
    // Asked only after the file is in place. The response comes from on_resp_install_cert, or from
    // the no-answer form when the daemon stays silent.
    nvr_ask(kReqCertInstall, nullptr, 0, kNetErrText);
}

void on_resp_install_cert(const NvrAnswer &a)
{
    // Only 1 means success; any other value gives "Error". The answer row's least size must be at
    // least 4 for this read.
    cgi_writeback_webserver(kNetErrText, nvr_answer_int(a.data) == 1 ? "OK" : "Error");
    cgi_set_callback_done(1);
}

void on_delete_cert(char *)
{
    // The switch is stored as off before the file disappears, so the settings do not name HTTPS as
    // enabled while the certificate is being removed.
    set_param_int(SQLITE_FILE_NAME, "httpsenable", 0);
    unlink(nvr_path(kCertFile).c_str());
    unlink(nvr_path(kCsrOld).c_str());
    SslParamsRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.installType = kSslKindCert;
    // A single blank goes into the four texts that on_get_cert_info reports; the rest of the
    // record stays zero.
    snprintf(rec.country, sizeof rec.country, " ");
    snprintf(rec.commonName, sizeof rec.commonName, " ");
    snprintf(rec.email, sizeof rec.email, " ");
    snprintf(rec.dates, sizeof rec.dates, " ");
    write_ssl_params(SQLITE_FILE_NAME, &rec, kSslKindCert);
    nvr_notify(kReqCertDelete, nullptr, 0);
    // The same int32 payload that on_set_https_enable sends, here always 0.
    int32_t off = 0;
    nvr_notify(kReqHttpsSwitch, &off, sizeof off);
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_set_https_enable(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t value = nvr_int(req.get(), "httpsenable");
    // Any value but 0 needs an installed certificate; switching off works without one. This check
    // precedes the notice and the store, so a refusal changes nothing.
    if (value != 0 && !exists(kCertFile)) {
        cgi_writeback_webserver(kNetErrText, "NOFILE");
        return;
    }
    nvr_notify(kReqHttpsSwitch, &value, sizeof value);
    set_param_int(SQLITE_FILE_NAME, "httpsenable", value);
    cgi_writeback_webserver(kNetErrText, "OK");
}

void on_get_https_enable(char *)
{
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "enable", json_object_new_int(get_param_int(SQLITE_FILE_NAME, "httpsenable", 0)));
    // Also right when the object could not be created: null makes this call write the JSON error.
    nvr_answer_json(o);
}

void on_get_cert_req_info(char *)
{
    json_object *o = json_object_new_object();
    if (!o) {
        nvr_answer_json(nullptr);
        return;
    }
    if (!exists(kCsrFile)) {
        json_object_object_add(o, "checkfile", json_object_new_string("NOFILE"));
        nvr_answer_json(o);
        return;
    }
    SslParamsRecord rec;
    memset(&rec, 0, sizeof rec);
    // The same table as the certificate's details, told apart by the kind. This handler only
    // reads: a missing request file leaves the HTTPS switch alone.
    read_ssl_params(SQLITE_FILE_NAME, &rec, kSslKindRequest);
    json_object_object_add(o, "checkfile", json_object_new_string("OK"));
    json_object_object_add(o, "country_req", NET_JSON_TEXT(rec.country));
    json_object_object_add(o, "common_name_req", NET_JSON_TEXT(rec.commonName));
    json_object_object_add(o, "email_req", NET_JSON_TEXT(rec.email));
    nvr_answer_json(o);
}
