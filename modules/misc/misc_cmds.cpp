// Command table of the misc module: single settings switched directly (SSH, automatic local
// login, record mode of every channel, start-up wizard, one camera's address). Every daemon
// request here is a notice sent without waiting; on_aging_callback drops whatever comes back.
#include <json-c/json.h>

#include <cstring>

#include "core/ipc.h"
#include "core/json.h"
#include "front/access.h"
#include "front/dispatchreq.h"
#include "core/records/camera.h"
#include "core/records/record.h"
#include "modules/module.h"
#include "core/records/network.h"

void on_aging_callback(void *arg, const ZuMsgHeader *head, const void *payload);

namespace {

constexpr int kReqSectionChanged = 1702; // 32-byte area name
constexpr int kReqRecordChanged = 1407;  // int32 channel
constexpr int kReqCameraAdded = 1201;    // int32 channel
constexpr int kReqCameraRemoved = 1202;  // int32 channel

void notify(int code, const void *payload, int len)
{
    cgi_start_ipc(on_aging_callback, code, len, payload, 1);
    cgi_stop_ipc();
}

// The int value of a member; an absent member reads as 0 (the commands set what they get).
int int_member(json_object *req, const char *key)
{
    json_object *v = json_member(req, key);
    return v ? json_object_get_int(v) : 0;
}

void on_set_ssh_enable(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    PortRecord port;
    memset(&port, 0, sizeof port);
    if (read_port(SQLITE_FILE_NAME, &port) != 0)
        return;
    const PortRecord old = port;
    port.enableSsh = int_member(req.get(), "sshEnable");
    if (cgi_check_field_rights(ZUDB_KIND_OF(port).name, &old, &port, sizeof port) != 0)
        return;
    if (write_port(SQLITE_FILE_NAME, &port) != 0)
        return;
    cgi_writeback_webserver(0, "OK");
    char area[32] = "more";
    notify(kReqSectionChanged, area, sizeof area);
}

void set_param_from(char *request, const char *key, const char *param)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    if (set_param_int(SQLITE_FILE_NAME, param, int_member(req.get(), key)) != 0)
        return;
    cgi_writeback_webserver(0, "OK");
}

void on_set_auto_login(char *request) { set_param_from(request, "autoLoginEnable", "local_auth_enable"); }

void on_set_wizard_enable(char *request) { set_param_from(request, "wizardEnable", "wizard_enable"); }

void on_set_all_record_mode(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int mode = int_member(req.get(), "recordMode");
    for (int c = 0; c < ZUDB_MAX_CHANNELS; ++c) {
        RecordRecord rec;
        memset(&rec, 0, sizeof rec);
        if (read_record(SQLITE_FILE_NAME, &rec, c) != 0)
            return;
        rec.mode = mode;
        if (write_record(SQLITE_FILE_NAME, &rec) != 0)
            return;
    }
    cgi_writeback_webserver(0, "OK");
    for (int32_t c = 0; c < ZUDB_MAX_CHANNELS; ++c)
        notify(kReqRecordChanged, &c, sizeof c);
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

int check_ipc_parms(json_object *req)
{
    if (!int_in(req, "id", 0, ZUDB_MAX_CHANNELS - 1) || !int_in(req, "enable", 0, 1) ||
        !int_in(req, "managePort", 0, INT32_MAX))
        return -1;
    json_object *ip = json_member(req, "ipAddr");
    if (!ip || !json_object_is_type(ip, json_type_string) || json_object_get_string_len(ip) == 0)
        return -1;
    return 0;
}

void on_set_camera_ip(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_ipc_parms(req.get()) != 0)
        return;
    int32_t id = int_member(req.get(), "id");
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    if (read_camera(SQLITE_FILE_NAME, &cam, id) != 0)
        return;
    cam.enable = int_member(req.get(), "enable");
    // Whole fields: no tail of an older, longer text stays behind the new one.
    memset(cam.ip_addr, 0, sizeof cam.ip_addr);
    memset(cam.user_name, 0, sizeof cam.user_name);
    memset(cam.password, 0, sizeof cam.password);
    json_copy_string(json_member(req.get(), "ipAddr"), cam.ip_addr, sizeof cam.ip_addr);
    cam.manage_port = int_member(req.get(), "managePort");
    cam.protocol = 0;
    json_copy_string(json_member(req.get(), "userName"), cam.user_name, sizeof cam.user_name);
    json_copy_string(json_member(req.get(), "password"), cam.password, sizeof cam.password);
    if (write_camera(SQLITE_FILE_NAME, &cam) != 0)
        return;
    notify(cam.enable == 1 ? kReqCameraAdded : kReqCameraRemoved, &id, sizeof id);
    cgi_writeback_webserver(0, "OK");
}

WebRes misc_cmds[] = {
    {"/3300", on_set_ssh_enable},
    {"/3301", on_set_auto_login},
    {"/3302", on_set_all_record_mode},
    {"/3303", on_set_wizard_enable},
    {"/3304", on_set_camera_ip},
};

} // namespace

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks misc_asks[] = {
    {"/3300", {NVR_NOTICE(1702)}},
    {"/3302", {NVR_NOTICE(1407)}},
    {"/3304", {NVR_NOTICE(1201), NVR_NOTICE(1202)}},
};

NVR_COMMAND_ASKS(misc, misc_asks)
NVR_COMMAND_CHANNELS_NONE(misc)

NVR_MODULE_TABLE(misc, misc_cmds)
NVR_ANSWER_ROUTES_NONE(misc)

void on_aging_callback(void *, const ZuMsgHeader *, const void *) {}
