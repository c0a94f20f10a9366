// The misc module's handlers: single settings switched directly (SSH, automatic local login,
// record mode of every channel, start-up wizard, one camera's address). Every daemon request here
// is a notice sent without waiting.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "core/records/camera.h"
#include "core/records/network.h"
#include "core/records/record.h"
#include "modules/misc/misc.h"

namespace {

constexpr int kReqSectionChanged = 1702; // 32-byte area name
constexpr int kReqRecordChanged = 1407;  // int32 channel
constexpr int kReqCameraAdded = 1201;    // int32 channel
constexpr int kReqCameraRemoved = 1202;  // int32 channel

// Shared by the two switches that are a single stored parameter. An absent key stores 0, and "OK"
// is written only after the store succeeded; on any failure this returns without writing a
// response.
void set_param_from(char *request, const char *key, const char *param)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    if (set_param_int(SQLITE_FILE_NAME, param, nvr_int(req.get(), key)) != 0)
        return;
    cgi_writeback_webserver(0, "OK");
}

// Present and an integer in [lo, hi].
bool int_in(json_object *req, const char *key, int lo, int hi)
{
    json_object *v = json_member(req, key);
    if (!json_is_int(v))
        return false;
    int n = json_object_get_int(v);
    return n >= lo && n <= hi;
}

// Returns 0 when the request may be applied, -1 otherwise. Numbers must be real JSON integers, so
// an id sent as the text "3" is refused here although nvr_int would read it as 3.
int check_ipc_parms(json_object *req)
{
    if (!int_in(req, "id", 0, ZUDB_MAX_CHANNELS - 1) || !int_in(req, "enable", 0, 1) ||
        !int_in(req, "managePort", 0, INT32_MAX))
        return -1;
    json_object *ip = json_member(req, "ipAddr");
    // The type is tested before the length, and an empty address is refused so that it cannot
    // replace a stored one.
    if (!ip || !json_object_is_type(ip, json_type_string) || json_object_get_string_len(ip) == 0)
        return -1;
    return 0;
}

} // namespace

void on_set_ssh_enable(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    // The stored record is read whole and written back whole, so the other port settings survive a
    // change of this one field.
    PortRecord port;
    memset(&port, 0, sizeof port);
    if (read_port(SQLITE_FILE_NAME, &port) != 0)
        return;
    // The copy must be taken before the field changes: the rights check compares the old record
    // with the new one, and nothing is stored unless it returns 0.
    const PortRecord old = port;
    port.enableSsh = nvr_int(req.get(), "sshEnable");
    if (cgi_check_field_rights(ZUDB_KIND_OF(port).name, &old, &port, sizeof port) != 0)
        return;
    if (write_port(SQLITE_FILE_NAME, &port) != 0)
        return;
    cgi_writeback_webserver(0, "OK");
    // The initialiser zero-fills the remaining bytes, giving the 32-byte padded name that request
    // 1702 carries. Sent after the write, so a reload finds the new value.
    char area[32] = "more";
    nvr_notify(kReqSectionChanged, area, sizeof area);
}

void on_set_auto_login(char *request) { set_param_from(request, "autoLoginEnable", "local_auth_enable"); }

void on_set_wizard_enable(char *request) { set_param_from(request, "wizardEnable", "wizard_enable"); }

void on_set_all_record_mode(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int mode = nvr_int(req.get(), "recordMode");
    // Every row is written before the first notice goes out, so a read or write failure on the way
    // ends the handler with no notice sent.
    for (int c = 0; c < ZUDB_MAX_CHANNELS; ++c) {
        RecordRecord rec;
        memset(&rec, 0, sizeof rec);
        // Reading the channel's full record first keeps its other settings; only the mode is
        // replaced.
        if (read_record(SQLITE_FILE_NAME, &rec, c) != 0)
            return;
        rec.mode = mode;
        if (write_record(SQLITE_FILE_NAME, &rec) != 0)
            return;
    }
    cgi_writeback_webserver(0, "OK");
    // One notice per channel, because request 1407 carries a single int32 channel. Each call opens
    // and closes its own link.
    for (int32_t c = 0; c < ZUDB_MAX_CHANNELS; ++c)
        nvr_notify(kReqRecordChanged, &c, sizeof c);
}

void on_set_camera_ip(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_ipc_parms(req.get()) != 0)
        return;
    // check_ipc_parms has proved id, enable and managePort present and in range, so the 0 that
    // nvr_int gives for an absent key cannot pass for a value here.
    int32_t id = nvr_int(req.get(), "id");
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    // The handler changes an existing row: fields not set below keep what was stored.
    if (read_camera(SQLITE_FILE_NAME, &cam, id) != 0)
        return;
    cam.enable = nvr_int(req.get(), "enable");
    // Whole fields: no tail of an older, longer text stays behind the new one.
    memset(cam.ip_addr, 0, sizeof cam.ip_addr);
    // The user name and password are not covered by check_ipc_parms. Cleared here, they end up
    // empty when the request leaves them out, instead of keeping the old camera's login.
    memset(cam.user_name, 0, sizeof cam.user_name);
    memset(cam.password, 0, sizeof cam.password);
    json_copy_string(json_member(req.get(), "ipAddr"), cam.ip_addr, sizeof cam.ip_addr);
    cam.manage_port = nvr_int(req.get(), "managePort");
    cam.protocol = 0;
    json_copy_string(json_member(req.get(), "userName"), cam.user_name, sizeof cam.user_name);
    json_copy_string(json_member(req.get(), "password"), cam.password, sizeof cam.password);
    if (write_camera(SQLITE_FILE_NAME, &cam) != 0)
        return;
    // The check limits enable to 0 or 1, so 1 sends 1201 and 0 sends 1202. The notice follows the
    // write, so the stored row is already the new one when the daemon hears of it.
    nvr_notify(cam.enable == 1 ? kReqCameraAdded : kReqCameraRemoved, &id, sizeof id);
    cgi_writeback_webserver(0, "OK");
}
