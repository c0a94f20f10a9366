// Changing the camera channels: add, edit and delete a camera, its login and its transport. Each
// change is stored first, then the daemon is told the channel (it reloads the record), then the
// change is logged. A camera password is taken through the secret rule: the mask the browser
// shows (or an edit that keeps the stored login) keeps the stored one only while the camera is
// reached where it was (address, name, ports, RTSP addresses, protocol; core/secret.h).
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/oplog.h"
#include "core/secret.h"
#include "front/dispatchreq.h"
#include "modules/camera/channels.h"
#include "core/records/osd.h"
#include "core/records/privacy.h"
#include "platform/zudb.h"

namespace {

// Each change handler passes a matched pair to send_log: change 204 with 903, add 210 with 901,
// delete 211 with 902. send_log branches on the parameter, so a mixed pair would log the wrong
// kind of detail.
constexpr int32_t kLogSubChange = 204;
constexpr int32_t kLogSubAdd = 210;
constexpr int32_t kLogSubDelete = 211;
constexpr int32_t kLogParamChange = 903;
constexpr int32_t kLogParamAdd = 901;
constexpr int32_t kLogParamDelete = 902;

// json-c holds a JSON null as a null pointer, so a key whose value is null counts as missing.
bool has(json_object *req, const char *key) { return json_member(req, key) != nullptr; }

bool in_range(json_object *req, const char *key, int32_t lo, int32_t hi)
{
    if (!has(req, key))
        return false;
    int32_t v = nvr_int(req, key);
    return v >= lo && v <= hi;
}

// The rules every add and edit must pass.
int check_digital_channel(json_object *req)
{
    if (!in_range(req, "id", 0, kCamChannels - 1) || !has(req, "name") || !in_range(req, "enable", 0, 1) ||
        !in_range(req, "camProtocol", 0, 7))
        return -1;
    if (nvr_int(req, "camProtocol") != 7) {
        json_object *ip = json_member(req, "ipAddr");
        if (!ip || !json_object_get_string(ip) || !*json_object_get_string(ip))
            return -1;
        if (!in_range(req, "managePort", 0, INT32_MAX))
            return -1;
    }
    return in_range(req, "transmitProtocol", 0, 3) ? 0 : -1;
}

// The text belongs to the JSON tree and dies with it, so callers keep the request alive while they
// use it. json-c turns other types into text as well: the number 1234 comes back as "1234".
const char *text_of(json_object *req, const char *key)
{
    json_object *v = json_member(req, key);
    return v ? json_object_get_string(v) : nullptr;
}

static_assert(secret_is_field(SecretId::CameraPassword, sizeof(CameraRecord), offsetof(CameraRecord, password),
                              sizeof(CameraRecord::password)));

void notify_channel(int code, int32_t chn) { nvr_notify(code, &chn, sizeof chn); }

void notify_poe(int32_t chn, int32_t other_poe)
{
    int32_t msg[2] = {chn, other_poe};
    nvr_notify(kReqCamPoe, msg, sizeof msg);
}

void send_log(int32_t sub_type, int32_t parameter, const CameraRecord *cam)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.subType = sub_type;
    rec.parameter = parameter;
    rec.chnNo = cam->id + 1;
    if (parameter != kLogParamDelete) {
        CameraLogDetail d;
        memset(&d, 0, sizeof d);
        d.parameter = parameter;
        snprintf(d.addr, sizeof d.addr, "%.*s", static_cast<int>(strnlen(cam->ip_addr, sizeof cam->ip_addr)),
                 cam->ip_addr);
        d.managePort = cam->manage_port;
        d.chnNo = cam->id + 1;
        snprintf(d.protocol, sizeof d.protocol, "%s",
                 cam->protocol == 0 ? "ONVIF" : cam->protocol == 1 ? "RTSP" : "ZUSF");
        snprintf(d.transport, sizeof d.transport, "%s",
                 cam->transmit_protocol == 0 ? "UDP" : cam->transmit_protocol == 3 ? "RTSP Over HTTPS" : "TCP");
        d.syncTime = static_cast<uint8_t>(cam->sync_time);
        zufs_log_pack_detail(&rec, kCamLogDetailKind, &d, sizeof d);
    }
    nvr_log_record(&rec);
}

// Reads the whole OSD record and writes it back, so the channel's other OSD settings survive a
// rename. The name is wiped first to leave no tail of a longer old one; a null name is stored as
// empty text.
void set_osd_name(int32_t chn, const char *name)
{
    OsdRecord osd;
    memset(&osd, 0, sizeof osd);
    read_osd(SQLITE_FILE_NAME, &osd, chn);
    memset(osd.name, 0, sizeof osd.name);
    snprintf(osd.name, sizeof osd.name, "%s", name ? name : "");
    write_osd(SQLITE_FILE_NAME, &osd);
}

// Add always takes the login and also the MAC address, PoE channel and physical port. Edit leaves
// those three as stored and takes the login only when "type" is 0.
enum class Form { Edit, Add };

// Steps 1 and 2 of an add or edit: the OSD name and the camera record. False when the stored
// record cannot be read (nothing is written then).
bool store_channel(json_object *req, Form form, CameraRecord *cam)
{
    int32_t chn = nvr_int(req, "id");
    memset(cam, 0, sizeof *cam);
    if (read_camera(SQLITE_FILE_NAME, cam, chn) < 0)
        return false;
    set_osd_name(chn, text_of(req, "name"));

    const CameraRecord stored = *cam;
    cam->minor_id = nvr_int(req, "minorid");
    cam->enable = nvr_int(req, "enable");
    nvr_text(req, "ipAddr", cam->ip_addr, sizeof cam->ip_addr);
    cam->manage_port = nvr_int(req, "managePort");
    cam->protocol = nvr_int(req, "camProtocol");
    bool take_login = form == Form::Add || nvr_int(req, "type") == 0;
    if (take_login)
        nvr_text(req, "userName", cam->user_name, sizeof cam->user_name);
    cam->transmit_protocol = nvr_int(req, "transmitProtocol");
    cam->sub_rtsp_enable = nvr_int(req, "enableSubStream");
    cam->sync_time = nvr_int(req, "syncTime");
    if (cam->protocol == 1) {
        cam->main_rtsp_port = nvr_int(req, "mainRtspPort");
        nvr_text(req, "mainSourcePath", cam->main_source_path, sizeof cam->main_source_path);
        cam->sub_rtsp_port = nvr_int(req, "subRtspPort");
        nvr_text(req, "subSourcePath", cam->sub_source_path, sizeof cam->sub_source_path);
        nvr_text(req, "mainrtspurl", cam->main_rtsp_url, sizeof cam->main_rtsp_url);
        nvr_text(req, "subrtspurl", cam->sub_rtsp_url, sizeof cam->sub_rtsp_url);
    }
    if (form == Form::Add) {
        nvr_text(req, "mac_addr", cam->mac_addr, sizeof cam->mac_addr);
        cam->poe_channel = nvr_int(req, "poechannel");
        cam->physical_port = nvr_int(req, "physicalport");
    }
    nvr_text(req, "ddns", cam->ddns, sizeof cam->ddns);
    cam->https_port = nvr_int(req, "httpsPort");
    // A request that keeps the stored login ("type" not 0) keeps the password as the mask does:
    // only while the camera is reached where it was.
    secret_take_for(SecretId::CameraPassword, cam, &stored, take_login ? text_of(req, "password") : kSecretMask);
    write_camera(SQLITE_FILE_NAME, cam);
    return true;
}

// Gives back the parsed tree, owned by the caller, or null for both unreadable JSON and a failed
// check. The add and edit handlers then stop before they store, notify or log anything.
JsonPtr parse_checked(const char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_digital_channel(req.get()) != 0)
        return nullptr;
    return req;
}

} // namespace

void on_cgi_edit_ipc(char *request)
{
    JsonPtr req = parse_checked(request);
    // Left unset on purpose: store_channel clears it, and the short-circuit below means it is not
    // used when parsing failed.
    CameraRecord cam;
    if (!req || !store_channel(req.get(), Form::Edit, &cam))
        return;
    notify_channel(kReqCamChanged, cam.id);
    send_log(kLogSubChange, kLogParamChange, &cam);
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_add_ipc(char *request)
{
    JsonPtr req = parse_checked(request);
    CameraRecord cam;
    if (!req || !store_channel(req.get(), Form::Add, &cam))
        return;
    notify_channel(kReqCamAdded, cam.id);
    notify_poe(cam.id, nvr_int(req.get(), "otherPoe") == 1 ? 1 : 0);
    send_log(kLogSubAdd, kLogParamAdd, &cam);
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_delete_ipc(char *request)
{
    int32_t chn = 0;
    if (!nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson))
        return;
    // The recorder's own privacy masks of the channel go with its camera.
    PrivacyMaskRecord mask;
    memset(&mask, 0, sizeof mask);
    if (read_privacy_mask(SQLITE_FILE_NAME, &mask, chn) == 0 && mask.id == chn) {
        for (PrivacyArea &a : mask.areas) {
            a.enable = 0;
            a.start_x = a.start_y = 0;
            a.area_width = a.area_height = 0;
        }
        write_privacy_mask(SQLITE_FILE_NAME, &mask);
    }
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    if (read_camera(SQLITE_FILE_NAME, &cam, chn) < 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    int32_t stream_type = cam.record_stream_type;
    camera_clear_record(&cam, chn);
    cam.record_stream_type = stream_type;
    write_camera(SQLITE_FILE_NAME, &cam);
    char name[16];
    snprintf(name, sizeof name, "CAM%d", chn + 1);
    set_osd_name(chn, name);

    notify_channel(kReqCamRemoved, chn);
    notify_poe(chn, 0);
    send_log(kLogSubDelete, kLogParamDelete, &cam);
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_set_ipc_login(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    const char *user = text_of(r, "userName");
    const char *password = text_of(r, "password");
    if (!in_range(r, "id", 0, kCamChannels - 1) || !user || !*user || !password || !*password)
        return;
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    if (read_camera(SQLITE_FILE_NAME, &cam, nvr_int(r, "id")) < 0)
        return;
    const CameraRecord stored = cam;
    nvr_text(r, "userName", cam.user_name, sizeof cam.user_name);
    secret_take_for(SecretId::CameraPassword, &cam, &stored, password);
    write_camera(SQLITE_FILE_NAME, &cam);
    notify_channel(kReqCamChanged, cam.id);
    send_log(kLogSubChange, kLogParamChange, &cam);
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_set_ipc_transport(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !in_range(req.get(), "id", 0, kCamChannels - 1)) {
        nvr_write_form(kCamErrText);
        return;
    }
    json_object *r = req.get();
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    if (read_camera(SQLITE_FILE_NAME, &cam, nvr_int(r, "id")) < 0) {
        nvr_write_form(kCamErrText);
        return;
    }
    cam.transmit_protocol = nvr_int(r, "transmitProtocol");
    cam.sync_time = nvr_int(r, "syncTime");
    cam.https_port = nvr_int(r, "httpsPort");
    write_camera(SQLITE_FILE_NAME, &cam);
    notify_channel(kReqCamChanged, cam.id);
    send_log(kLogSubChange, kLogParamChange, &cam);
    cgi_writeback_webserver(kCamErrText, "OK");
}
