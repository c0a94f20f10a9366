// Service ports, push-message settings, the channel access switch and the PoE port count. A new
// port is taken only when it is free on the device and not reserved for PoE cameras.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "core/json.h"
#include "front/access.h"
#include "front/dispatchreq.h"
#include "modules/network/network.h"
#include "core/records/network.h"
#include "platform/netprobe.h"
#include "platform/zudb.h"

namespace {

// Agrees with the 64 given for push_msg_event in network_records.h. It bounds the loops over
// channels when reading and when saving.
constexpr int kMaxPushChannels = 64;
constexpr size_t kPushPosSize = 65; // at most 64 characters

int check_port_info(json_object *req)
{
    if (!nvr_int_in(req, "enableSsh", 0, 1))
        return -1;
    for (const char *key : {"sshPort", "httpPort", "rtspPort", "servicePort", "enableMsg"})
        if (!nvr_int_in(req, key, 0, INT32_MAX))
            return -1;
    return 0;
}

// Reduces anything but 0 and 1 to 0, so a value of 7 counts as off. It is applied on showing as
// well as on saving, which also covers an odd value already in the database.
int32_t push_msg_enabled(int32_t v) { return v == 0 || v == 1 ? v : 0; }

void read_push_msg_nvr_event(char *buf, size_t size)
{
    get_param_value(SQLITE_FILE_NAME, "push_msg_nvr_pos", buf, static_cast<int>(size), "");
}

void write_push_msg_nvr_event(const char *text)
{
    // A second cut to 64 characters, so the stored value fits the buffer that on_get_port_info
    // reads it into whatever the caller passes.
    char cut[kPushPosSize];
    snprintf(cut, sizeof cut, "%s", text);
    set_param_value(SQLITE_FILE_NAME, "push_msg_nvr_pos", cut);
}

// Push types of the channels the request names, "channel_num" of them (at most 64); elements that
// are missing or not integers are skipped.
void write_push_types(json_object *req)
{
    int32_t count = nvr_int(req, "channel_num");
    if (count > kMaxPushChannels)
        count = kMaxPushChannels;
    json_object *arr = json_member(req, "pushTypeArr");
    for (int32_t i = 0; i < count; ++i) {
        json_object *v = json_array_at(arr, static_cast<size_t>(i));
        if (!json_is_int(v))
            continue;
        PushMsgEvent ev = {i, json_object_get_int(v)};
        write_push_msg_event(SQLITE_FILE_NAME, &ev, i);
    }
}

} // namespace

void on_get_port_info(char *)
{
    PortRecord port;
    memset(&port, 0, sizeof port);
    read_port(SQLITE_FILE_NAME, &port);
    json_object *o = json_object_new_object();
    if (!o) {
        nvr_answer_json(nullptr);
        return;
    }
    json_object_object_add(o, "enableSsh", json_object_new_int(port.enableSsh));
    json_object_object_add(o, "sshPort", json_object_new_int(port.sshPort));
    json_object_object_add(o, "httpPort", json_object_new_int(port.httpPort));
    json_object_object_add(o, "httpsPort", json_object_new_int(port.httpsPort));
    json_object_object_add(o, "rtspPort", json_object_new_int(port.rtspPort));
    json_object_object_add(o, "servicePort", json_object_new_int(port.servicePort));
    json_object_object_add(o, "enable_access", json_object_new_int(get_param_int(SQLITE_FILE_NAME, "ch_access", 0)));
    int cameras = get_param_int(SQLITE_FILE_NAME, "max_cameras", 0);
    if (cameras < 0)
        cameras = 0;
    if (cameras > kMaxPushChannels)
        cameras = kMaxPushChannels;
    json_object *types = json_object_new_array();
    for (int i = 0; i < cameras; ++i) {
        PushMsgEvent ev;
        memset(&ev, 0, sizeof ev);
        read_push_msg_event(SQLITE_FILE_NAME, &ev, i);
        json_object_array_add(types, json_object_new_int(ev.type));
    }
    json_object_object_add(o, "PushTypeArr", types);
    json_object_object_add(o, "PushNvrAlarmInType",
                           json_object_new_int(get_param_int(SQLITE_FILE_NAME, "pushmsg_alarmin_type", 65535)));
    json_object_object_add(o, "enableMsg",
                           json_object_new_int(push_msg_enabled(get_param_int(SQLITE_FILE_NAME, "enable_push_msg", 0))));
    json_object_object_add(o, "push_stream", json_object_new_int(get_param_int(SQLITE_FILE_NAME, "video_push_stream", 0)));
    char pos[kPushPosSize] = "";
    read_push_msg_nvr_event(pos, sizeof pos);
    json_object_object_add(o, "pushNvrPos", json_object_new_string(pos));
    nvr_answer_json(o);
}

void on_set_port_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_port_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    PortRecord port;
    memset(&port, 0, sizeof port);
    read_port(SQLITE_FILE_NAME, &port);
    const PortRecord old = port;
    port.enableSsh = nvr_int(r, "enableSsh");
    port.sshPort = nvr_int(r, "sshPort");
    port.httpPort = nvr_int(r, "httpPort");
    port.rtspPort = nvr_int(r, "rtspPort");
    port.httpsPort = nvr_int(r, "httpsPort");
    // The SSH fields are the administrator's: anyone else may send them back only as stored.
    if (cgi_check_field_rights(ZUDB_KIND_OF(port).name, &old, &port, sizeof port) != 0)
        return;
    int32_t access = nvr_int(r, "enableAccess");
    int32_t need_reboot = nvr_int(r, "needReboot");

    set_param_int(SQLITE_FILE_NAME, "push_type", nvr_int(r, "pushType"));
    set_param_int(SQLITE_FILE_NAME, "pushmsg_alarmin_type", nvr_int(r, "PushTypeNvrAlarmIn"));
    write_push_types(r);
    if (access != get_param_int(SQLITE_FILE_NAME, "ch_access", 0))
        nvr_notify(kReqChannelAccess, &access, sizeof access);

    if (!net_port_acceptable(port.sshPort, old.sshPort) || !net_port_acceptable(port.httpPort, old.httpPort) ||
        !net_port_acceptable(port.httpsPort, old.httpsPort)) {
        cgi_writeback_webserver(kNetErrText, "POE_Port_Error");
        return;
    }
    write_port(SQLITE_FILE_NAME, &port);

    int32_t enable_msg = push_msg_enabled(nvr_int(r, "enableMsg"));
    char msg[10];
    memset(msg, 0, sizeof msg);
    snprintf(msg, sizeof msg, "%d", enable_msg);
    set_param_value(SQLITE_FILE_NAME, "enable_push_msg", msg);
    char pos[kPushPosSize];
    nvr_set_text(r, "pushNvrPos", pos, sizeof pos);
    write_push_msg_nvr_event(pos);
    set_param_int(SQLITE_FILE_NAME, "video_push_stream", nvr_int(r, "pushVideoStream"));
    nvr_notify(kReqPushMsg, msg, sizeof msg);

    nvr_log(204, 918, 0);
    cgi_writeback_webserver(kNetErrText, "OK");
    nvr_section_changed("more");
    if (need_reboot != 0) {
        nvr_log(200, 900, 0);
        nvr_notify(kReqRestart, nullptr, 0);
    }
}

void on_get_access_info(char *)
{
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "access", json_object_new_int(get_param_int(SQLITE_FILE_NAME, "ch_access", 0)));
    nvr_answer_json(o);
}

void on_get_poe_max(char *)
{
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "max_poe_num", json_object_new_int(get_param_int(SQLITE_FILE_NAME, "max_poe_num", 0)));
    nvr_answer_json(o);
}

bool net_port_acceptable(int32_t port, int32_t old_port)
{
    if (port == old_port)
        return true;
    int poe = get_param_int(SQLITE_FILE_NAME, "max_poe_num", 0);
    if ((poe == 4 || poe == 8 || poe == 16) && port >= 23001 && port <= 23000 + poe)
        return false;
    return is_port_use(port) == 0;
}
