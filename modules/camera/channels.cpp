// Reading the camera channels: one channel's stored settings, the live camera list, network
// search, the protocol and model tables, channel names and the small PoE and IPv6 queries.
// Stored camera passwords are never shown; the PoE password is, since showing it is its job.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "core/secret.h"
#include "front/dispatchreq.h"
#include "modules/camera/channels.h"
#include "core/records/osd.h"
#include "platform/netprobe.h"
#include "platform/zudb.h"

namespace {

// Answers the queries about camera channels, as JSON or as short plain text. Some handlers read
// the record store and answer at once; the camera list and the search are passed on with
// camera_ask, and the matching _cb function turns the binary payload into JSON. Those callbacks
// take packed entries out of the payload one at a time, so count has to agree with what the
// payload holds. Each answer grows under one JsonPtr root, and the json-c add calls hand every
// child to its parent, so the root alone releases the tree.
void add_int(json_object *o, const char *key, int32_t v) { json_object_object_add(o, key, json_object_new_int(v)); }

void add_text(json_object *o, const char *key, const char *field, size_t size)
{
    json_object_object_add(o, key, nvr_json_text(field, size));
}

#define ADD_TEXT(o, key, rec, field) add_text(o, key, (rec).field, sizeof (rec).field)

} // namespace

// ---- shared pieces ----

int cam_max_cameras()
{
    // The parameter falls back to 32 and is then held within 0..kCamChannels, so a stored -5 gives
    // 0 and a stored 1000 gives kCamChannels. Loops over channel ids can use the result as their
    // bound without a further check.
    int n = get_param_int(SQLITE_FILE_NAME, "max_cameras", 32);
    return n < 0 ? 0 : (n > kCamChannels ? kCamChannels : n);
}

void cam_channel_name(int32_t chn, char *name, size_t size)
{
    // After a failed read the buffer becomes an empty text, so callers can use name without
    // testing anything. The size test keeps the terminator from being written into a buffer of no
    // length.
    if (read_osd_name(SQLITE_FILE_NAME, chn, name, size) < 0 && size > 0)
        name[0] = '\0';
}

int32_t cam_model_protocol(int32_t model_id)
{
    IpcModelRecord m;
    memset(&m, 0, sizeof m);
    // A result of 0 can mean a missing model or a record that holds 0; the caller cannot tell the
    // two apart.
    return read_ipc_model(SQLITE_FILE_NAME, &m, model_id) == 0 ? m.protocol : 0;
}

void cam_mask_to_text(uint64_t mask, char *text)
{
    // Character i stands for bit i counted from the lowest, so the text runs the opposite way to a
    // written binary number: mask 5 gives "101" followed by zeros.
    for (int i = 0; i < kCamChannels; ++i)
        text[i] = (mask >> i) & 1 ? '1' : '0';
    text[kCamChannels] = '\0';
}

void cam_target_text(char *text, size_t size, int32_t chn)
{
    // Clearing the whole buffer first supplies the terminator, because the second memset fills
    // just the kCamChannels places before it. Channel 2 gives "0010..." and a channel out of range
    // leaves all places '0'.
    memset(text, 0, size);
    memset(text, '0', kCamChannels);
    if (chn >= 0 && chn < kCamChannels)
        text[chn] = '1';
}

std::vector<IpcProtocolRow> read_ipc_protocols(const char *file)
{
    std::vector<IpcProtocolRow> rows;
    // The callback returns false as soon as kIpcProtocolMax rows are held, which caps the list.
    // Each record is copied by value, so the rows do not depend on rec once the callback is done.
    zudb_record_each(file, ZUDB_KIND_OF(ipc_protocol_row), -1, [&](int64_t id1, int64_t, const void *rec) {
        IpcProtocolRow row;
        // The row's own key is kept beside the record so that write_ipc_protocol can later put a
        // changed record back in the same place.
        row.index = static_cast<int>(id1);
        memcpy(&row.rec, rec, sizeof row.rec);
        rows.push_back(row);
        return rows.size() < static_cast<size_t>(kIpcProtocolMax);
    });
    return rows;
}

int write_ipc_protocol(const char *file, const IpcProtocolRecord &rec, int index)
{
    return write_ipc_protocol_row(file, &rec, index);
}

std::vector<IpcModelRecord> read_ipc_models_by_protocol(const char *file, int32_t protocol)
{
    std::vector<IpcModelRecord> models;
    // Models are not looked up by protocol: this walks the whole table and filters. Asking for the
    // models of each protocol therefore costs one full walk per protocol.
    zudb_record_each(file, ZUDB_KIND_OF(ipc_model), -1, [&](int64_t, int64_t, const void *rec) {
        IpcModelRecord m;
        memcpy(&m, rec, sizeof m);
        if (m.protocol == protocol)
            models.push_back(m);
        return true;
    });
    return models;
}

// ---- one channel's settings ----

void on_cgi_get_ipc_channel(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson);
    if (!req)
        return;
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    if (read_camera(SQLITE_FILE_NAME, &cam, chn) < 0) {
        nvr_write_form(kCamErrJson);
        return;
    }
    char name[64];
    cam_channel_name(chn, name, sizeof name);
    JsonPtr o(json_object_new_object());
    json_object *r = o.get();
    add_int(r, "id", chn);
    json_object_object_add(r, "name", json_object_new_string(name));
    ADD_TEXT(r, "ipAddr", cam, ip_addr);
    add_int(r, "managePort", cam.manage_port);
    add_int(r, "protocol", cam_model_protocol(cam.protocol));
    add_int(r, "model", cam.protocol);
    ADD_TEXT(r, "userName", cam, user_name);
    char password[sizeof cam.password + 1] = {};
    memcpy(password, cam.password, sizeof cam.password);
    secret_add_json(r, "password", password);
    add_int(r, "transmitProtocol", cam.transmit_protocol);
    add_int(r, "mainRtspPort", cam.main_rtsp_port);
    ADD_TEXT(r, "mainSourcePath", cam, main_source_path);
    add_int(r, "subRtspEnable", cam.sub_rtsp_enable);
    add_int(r, "subRtspPort", cam.sub_rtsp_port);
    ADD_TEXT(r, "subSourcePath", cam, sub_source_path);
    add_int(r, "syncTime", cam.sync_time);
    ADD_TEXT(r, "mainRtspUrl", cam, main_rtsp_url);
    ADD_TEXT(r, "subRtspUrl", cam, sub_rtsp_url);
    add_int(r, "physicalport", cam.physical_port);
    add_int(r, "poechannel", cam.poe_channel);
    ADD_TEXT(r, "mac_addr", cam, mac_addr);
    add_int(r, "minorid", cam.minor_id);
    ADD_TEXT(r, "ddns", cam, ddns);
    add_int(r, "httpsPort", cam.https_port);
    nvr_write_json(r);
}

// ---- live camera list ----

void on_cgi_get_ipc_list(char *) { nvr_ask(kReqCamStatusList, nullptr, 0, kCamErrJson); }

void on_cgi_get_ipc_list_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < a.count && i < kCamChannels; ++i) {
        CameraStatusEntry e;
        memcpy(&e, a.data + static_cast<size_t>(i) * sizeof e, sizeof e);
        char name[64];
        cam_channel_name(e.id, name, sizeof name);
        json_object *c = json_object_new_object();
        add_int(c, "id", e.id);
        add_int(c, "enable", 1);
        json_object_object_add(c, "name", json_object_new_string(name));
        ADD_TEXT(c, "ipAddr", e, ipAddr);
        add_int(c, "managePort", e.managePort);
        add_int(c, "camProtocol", e.camProtocol);
        ADD_TEXT(c, "vendor", e, vendor);
        ADD_TEXT(c, "sn", e, sn);
        ADD_TEXT(c, "snReal", e, snReal);
        ADD_TEXT(c, "mac", e, mac);
        ADD_TEXT(c, "model", e, model);
        ADD_TEXT(c, "fwVersion", e, fwVersion);
        add_int(c, "state", e.state);
        add_int(c, "mainRtspPort", e.mainRtspPort);
        add_int(c, "physicalport", e.physicalport);
        add_int(c, "poechannel", e.poechannel);
        add_int(c, "alarmin", e.alarmin);
        add_int(c, "alarmout", e.alarmout);
        add_int(c, "whiteLed", e.whiteLed);
        add_int(c, "ledAlarm", e.ledAlarm);
        add_int(c, "ledManual", e.ledManual);
        add_int(c, "minorid", e.minorid);
        add_int(c, "subState", e.subState);
        add_int(c, "connectState", e.connectState);
        ADD_TEXT(c, "ddns", e, ddns);
        ADD_TEXT(c, "chipinfo", e, chipinfo);
        json_object_array_add(list, c);
    }
    json_object_object_add(o.get(), "IPC", list);
    add_int(o.get(), "maxIPCNums", get_param_int(SQLITE_FILE_NAME, "max_cameras", 32));
    nvr_write_json(o.get());
}

// ---- network search ----

void on_cgi_search_ipc(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t protocol = nvr_int(req.get(), "protocol");
    if (protocol < 0 || protocol > 7)
        return;
    nvr_ask(kReqCamSearch, &protocol, sizeof protocol, kCamErrJson);
}

void on_cgi_search_ipc_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "resultString", json_object_new_string(a.count > 0 ? "OK" : "NO"));
    json_object *list = json_object_new_array();
    for (int i = 0; i < a.count; ++i) {
        CameraSearchEntry e;
        memcpy(&e, a.data + static_cast<size_t>(i) * sizeof e, sizeof e);
        json_object *c = json_object_new_object();
        ADD_TEXT(c, "ipAddr", e, ipAddr);
        add_int(c, "managePort", e.managePort);
        add_int(c, "protocol", e.protocol);
        ADD_TEXT(c, "macAddr", e, macAddr);
        ADD_TEXT(c, "vendor", e, vendor);
        ADD_TEXT(c, "sn", e, sn);
        ADD_TEXT(c, "fwVersion", e, fwVersion);
        ADD_TEXT(c, "model", e, model);
        add_int(c, "modelId", e.modelId);
        ADD_TEXT(c, "netmask", e, netmask);
        ADD_TEXT(c, "dns", e, dns);
        ADD_TEXT(c, "gateway", e, gateway);
        ADD_TEXT(c, "netif", e, netif);
        add_int(c, "active_status", e.active_status);
        // A name the browser could not show as sent is reported empty.
        size_t len = strnlen(e.name, sizeof e.name);
        bool plain = true;
        for (size_t k = 0; k < len; ++k)
            if (static_cast<unsigned char>(e.name[k]) >= 128)
                plain = false;
        add_text(c, "name", plain ? e.name : "", plain ? sizeof e.name : 0);
        ADD_TEXT(c, "snReal", e, snReal);
        json_object_array_add(list, c);
    }
    json_object_object_add(o.get(), "IPC", list);
    nvr_write_json(o.get());
}

// ---- protocols and models ----

void on_cgi_get_ipc_protocols(char *)
{
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (IpcProtocolRow &row : read_ipc_protocols(SQLITE_FILE_NAME)) {
        IpcProtocolRecord &p = row.rec;
        // Protocol 2 lists no models.
        if (p.id == 2 && p.display_model == 1) {
            p.display_model = 0;
            write_ipc_protocol(SQLITE_FILE_NAME, p, row.index);
        }
        json_object *e = json_object_new_object();
        add_int(e, "id", p.id);
        ADD_TEXT(e, "name", p, name);
        add_int(e, "protocolFunction", p.protocolFunction);
        add_int(e, "enable", p.enable);
        add_int(e, "display_model", p.display_model);
        json_object *models = json_object_new_array();
        for (const IpcModelRecord &m : read_ipc_models_by_protocol(SQLITE_FILE_NAME, p.id)) {
            json_object *mo = json_object_new_object();
            add_int(mo, "id", m.id);
            ADD_TEXT(mo, "name", m, name);
            add_int(mo, "alarm_type", m.alarm_type);
            add_int(mo, "default_model", m.default_model);
            json_object_array_add(models, mo);
        }
        json_object_object_add(e, "models", models);
        json_object_array_add(list, e);
    }
    json_object_object_add(o.get(), "protocols", list);
    nvr_write_json(o.get());
}

// ---- names and small queries ----

void on_cgi_get_channel_names(char *)
{
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    int n = cam_max_cameras();
    for (int i = 0; i < n; ++i) {
        char name[64];
        cam_channel_name(i, name, sizeof name);
        json_object *e = json_object_new_object();
        add_int(e, "id", i);
        json_object_object_add(e, "name", json_object_new_string(name));
        json_object_array_add(list, e);
    }
    json_object_object_add(o.get(), "IPC", list);
    nvr_write_json(o.get());
}

void on_cgi_get_poe_password(char *)
{
    // Shown in clear: the browser displays it so that PoE cameras can be set up by hand.
    char value[128] = "";
    // A password set under "poepsd" wins over the default one; with neither key readable the
    // fallback is an empty text.
    if (check_param_key(SQLITE_FILE_NAME, "poepsd") == 0)
        get_param_value(SQLITE_FILE_NAME, "poepsd", value, sizeof value, "");
    else
        get_param_value(SQLITE_FILE_NAME, "poepsd_default", value, sizeof value, "");
    cgi_writeback_webserver(kCamErrText, value);
}

void on_cgi_get_max_poe_num(char *)
{
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes
    // hold any result.
    char text[16];
    snprintf(text, sizeof text, "%d", get_param_int(SQLITE_FILE_NAME, "max_poe_num", 0));
    cgi_writeback_webserver(kCamErrText, text);
}

void on_cgi_get_ipv6_support(char *)
{
    char text[16];
    snprintf(text, sizeof text, "%d", net_is_haveipv6());
    cgi_writeback_webserver(kCamErrText, text);
}
