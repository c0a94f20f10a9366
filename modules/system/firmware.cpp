// Firmware upgrades of the recorder and its cameras: the images in /dev/shm are checked for and
// removed here; starting, following and cancelling an upgrade is the daemon's, which also
// downloads online images. Nothing here flashes anything.
#include <json-c/json.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/system/admin.h"
#include "modules/system/system.h"
#include "platform/paths.h"

namespace {

// Turns web requests about firmware into daemon requests, and daemon answers back into web
// answers. A handler usually parses its request, sends a fixed-size record with system_ask and
// then reads g_callback_done, which the _cb functions set. For the upgrade itself the callback
// only stores the status there, and the handler writes the answer and decides on a restart. In the
// other exchanges the callback writes the answer itself and sets the flag to 1, so the handler
// adds an error only when it still reads 0. Both image paths go through nvr_path before the disk
// is touched here.
const char kRecorderImage[] = "/dev/shm/updateFM.bin";
const char kCameraImage[] = "/dev/shm/updateIPCFM.bin";
constexpr int kErrText = 0;
constexpr int kErrJson = 1;

// 0 when the file exists (the system library's convention).
int zu_check_file_exist(const char *abs_path)
{
    return access(nvr_path(abs_path).c_str(), F_OK) == 0 ? 0 : -1;
}

void write_res(int value)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "res", json_object_new_int(value));
    admin_write_json(o.get());
}

// Copies the bytes instead of casting, so the payload needs no int32 alignment. The payload must
// hold at least four bytes, so callers test count first.
int32_t status_of(const void *payload)
{
    int32_t v;
    memcpy(&v, payload, sizeof v);
    return v;
}

// The text fields have a fixed size and may fill it without a terminator, so strnlen stops at the
// field's end. The caller owns the returned object and must wrap it or hand it to a container.
json_object *upgrade_info_json(const OnlineUpgradeInfo &r)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "state", json_object_new_int(r.state));
    json_object_object_add(o, "fileSize", json_object_new_int(r.fileSize));
    json_object_object_add(o, "softversion",
                           json_object_new_string_len(r.softversion, static_cast<int>(strnlen(r.softversion, sizeof r.softversion))));
    json_object_object_add(o, "url", json_object_new_string_len(r.url, static_cast<int>(strnlen(r.url, sizeof r.url))));
    json_object_object_add(o, "description",
                           json_object_new_string_len(r.description, static_cast<int>(strnlen(r.description, sizeof r.description))));
    return o;
}

// The request's "type" when it is 0 or 1, else -1.
int upgrade_type(json_object *req)
{
    json_object *t = json_member(req, "type");
    if (!json_is_int(t))
        return -1;
    // A type of 2 gives -1, just like a missing or non-integer one, so callers need only test for
    // a negative value.
    int v = json_object_get_int(t);
    return v == 0 || v == 1 ? v : -1;
}

// Sends 1713 with the reset flag and waits; the outcome is what the answer left in
// g_callback_done (0: no answer).
int ask_upgrade(int32_t reset)
{
    return nvr_ask(kReqUpgrade, &reset, sizeof reset, kNvrFormNone);
}

} // namespace

void on_upgrade_system(char *request)
{
    // "temp & query": the reset flag is the query's first word containing "reset".
    std::string text = request ? request : "";
    size_t amp = text.find(" & ");
    std::string query = amp == std::string::npos ? "" : text.substr(amp + 3);
    std::string word = query.substr(0, query.find_first_of(" \t\r\n"));
    int32_t reset = word.find("reset") != std::string::npos ? 1 : 0;

    nvr_log(203, kLogParamAll, 0);
    int done = ask_upgrade(reset);
    if (done == 1) {
        cgi_writeback_webserver(kErrText, "OK");
        admin_restart();
        return;
    }
    cgi_writeback_webserver(kErrText, std::to_string(done).c_str());
}

void on_upgrade_status_cb(const NvrAnswer &a)
{
    // The status itself, with 0 counted as 1 (both mean the upgrade went through); an answer
    // without a status is a failure of its own (-1).
    int32_t status = a.count >= 1 ? status_of(a.data) : -1;
    cgi_set_callback_done(status != 0 ? status : 1);
}

void on_clean_upgrade_files(char *)
{
    // Here the absence of the image is the good result, the reverse of on_upgrade_camera.
    cgi_writeback_webserver(kErrText, zu_check_file_exist(kRecorderImage) == 0 ? "Error" : "OK");
}

void on_cgi_upgrade_system_init(char *)
{
    nvr_notify(kReqUpgradePrepare, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    write_res(0);
}

void on_upgrade_camera(char *)
{
    cgi_writeback_webserver(kErrText, zu_check_file_exist(kCameraImage) == 0 ? "OK" : "Error");
}

void on_start_upgrade_camera(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !json_object_is_type(req.get(), json_type_object)) {
        cgi_error_to_webserver(kErrJson);
        return;
    }
    CameraUpgradeRequest r;
    memset(&r, 0, sizeof r);
    json_object *v;
    if ((v = json_member(req.get(), "chnid")))
        r.channel = json_object_get_int(v);
    if ((v = json_member(req.get(), "reset")))
        r.reset = json_object_get_int(v);
    snprintf(r.path, sizeof r.path, "%s", kCameraImage);
    nvr_ask(kReqCameraUpgrade, &r, sizeof r, kErrText);
}

void on_start_upgrade_camera_cb(const NvrAnswer &a)
{
    if (a.count < 1) {
        cgi_error_to_webserver(kErrJson);
    } else {
        int32_t v[2];
        memcpy(v, a.data, sizeof v);
        JsonPtr o(json_object_new_object());
        json_object_object_add(o.get(), "chnid", json_object_new_int(v[0]));
        json_object_object_add(o.get(), "status", json_object_new_int(v[1]));
        admin_write_json(o.get());
    }
    cgi_set_callback_done(1);
}

void on_stop_upgrade_camera(char *)
{
    unlink(nvr_path(kCameraImage).c_str());
    nvr_notify(kReqCameraUpgradeStop, nullptr, 0);
    cgi_writeback_webserver(kErrText, "OK");
}

void on_get_online_upgrade(char *request)
{
    JsonPtr req = json_parse_text(request);
    int type = upgrade_type(req.get());
    json_object *url = json_member(req.get(), "url");
    OnlineDownloadRequest d;
    memset(&d, 0, sizeof d);
    json_copy_string(url, d.url, sizeof d.url);
    // The daemon fetches what this names: only a web address, never a local file or another
    // scheme.
    bool web = strncasecmp(d.url, "http://", 7) == 0 || strncasecmp(d.url, "https://", 8) == 0;
    if (type < 0 || !json_object_is_type(url, json_type_string) || !web) {
        cgi_error_to_webserver(kErrJson);
        return;
    }
    snprintf(d.target, sizeof d.target, "%s", type == 0 ? kRecorderImage : kCameraImage);
    nvr_notify(kReqUpgradePrepare, nullptr, 0);
    nvr_ask(kReqOnlineDownload, &d, sizeof d, kErrText);
}

void on_get_online_upgrade_cb(const NvrAnswer &a)
{
    if (a.count < 1)
        cgi_error_to_webserver(kErrJson);
    else
        write_res(status_of(a.data));
    cgi_set_callback_done(1);
}

void on_del_online_upgrade(char *request)
{
    JsonPtr req = json_parse_text(request);
    int type = upgrade_type(req.get());
    if (type < 0) {
        cgi_error_to_webserver(kErrJson);
        return;
    }
    if (type == 0) {
        if (zu_check_file_exist(kRecorderImage) == 0)
            unlink(nvr_path(kRecorderImage).c_str());
        write_res(0);
        return;
    }
    nvr_ask(kReqOnlineDelete, nullptr, 0, kErrText);
}

void on_del_online_upgrade_cb(const NvrAnswer &a)
{
    on_get_online_upgrade_cb(a);
}

void on_check_nvr_online_upgrade(char *)
{
    nvr_ask(kReqOnlineCheck, nullptr, 0, kErrText);
}

void on_check_nvr_online_upgrade_cb(const NvrAnswer &a)
{
    if (a.count < 1) {
        cgi_error_to_webserver(kErrJson);
    } else {
        JsonPtr o(upgrade_info_json(*reinterpret_cast<const OnlineUpgradeInfo *>(a.data)));
        admin_write_json(o.get());
    }
    cgi_set_callback_done(1);
}

void on_nvr_online_upgrade(char *)
{
    nvr_notify(kReqUpgradePrepare, nullptr, 0);
    nvr_log(203, kLogParamAll, 0);
    int done = ask_upgrade(0);
    if (done == 0) {
        // No answer is not a success: nothing restarts.
        cgi_error_to_webserver(kErrJson);
        return;
    }
    if (done == 1) {
        write_res(0);
        admin_restart();
        return;
    }
    write_res(done);
}

void on_check_ipc_online_upgrade(char *request)
{
    JsonPtr req = json_parse_text(request);
    char ch[65] = "";
    json_copy_string(json_member(req.get(), "ch"), ch, sizeof ch);
    uint64_t mask = 0;
    for (int i = 0; i < 64 && (ch[i] == '0' || ch[i] == '1'); ++i)
        if (ch[i] == '1')
            mask |= uint64_t{1} << i;
    nvr_ask(kReqCameraCheck, &mask, sizeof mask, kErrText);
}

void on_check_ipc_online_upgrade_cb(const NvrAnswer &a)
{
    // One object per channel; channels the answer does not reach read as empty records.
    const OnlineUpgradeInfo *recs = reinterpret_cast<const OnlineUpgradeInfo *>(a.data);
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < 64; ++i) {
        OnlineUpgradeInfo r;
        memset(&r, 0, sizeof r);
        if (i < a.count)
            r = recs[i];
        json_object_array_add(list, upgrade_info_json(r));
    }
    json_object_object_add(o.get(), "check", list);
    admin_write_json(o.get());
    cgi_set_callback_done(1);
}
