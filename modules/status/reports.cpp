// Status reports: interfaces and their traffic, cameras and streams, alarm states, disk usage,
// channel support, disk groups and online users. What the answer shows from the store is read
// before the daemon is asked, so no result callback touches the store.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "core/records/alarm.h"
#include "core/records/camera.h"
#include "modules/status/status.h"
#include "modules/status/status_records.h"
#include "core/records/storage.h"
#include "core/records/osd.h"
#include "platform/zudb.h"

namespace {

struct ChannelNames {
    char name[64];
    char ip[64];
    int32_t enable;
};

struct CamAlarmNames {
    char in_name[kCamAlarmIns][64];
    char out_name[kCamAlarmOuts][64];
    int32_t out_delay[kCamAlarmOuts];
};

// The stored side of the camera and alarm reports.
struct StatusContext {
    int max_cameras; // channels listed, 0..64
    ChannelNames chn[kStatusChannels];
    CamAlarmNames cam_alarm[kStatusChannels];
    int alarm_in;  // recorder inputs listed, 0..16
    int alarm_out; // recorder outputs listed, 0..4
    AlarmInRecord in[kAlarmInMax];
    AlarmOutRecord out[kAlarmOutMax];
};
StatusContext g_ctx;

int clamp(int v, int max) { return v < 0 ? 0 : (v > max ? max : v); }

void copy_text(char *dst, size_t dst_size, const char *src, size_t src_size)
{
    size_t n = strnlen(src, src_size);
    if (n >= dst_size)
        n = dst_size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Names, addresses and enables of the listed channels.
void read_channels()
{
    memset(&g_ctx, 0, sizeof g_ctx);
    g_ctx.max_cameras = clamp(get_param_int(SQLITE_FILE_NAME, "max_cameras", 32), kStatusChannels);
    for (int c = 0; c < g_ctx.max_cameras; ++c) {
        ChannelNames &n = g_ctx.chn[c];
        read_osd_name(SQLITE_FILE_NAME, c, n.name, sizeof n.name);
        CameraRecord cam;
        if (read_camera(SQLITE_FILE_NAME, &cam, c) == 0) {
            copy_text(n.ip, sizeof n.ip, cam.ip_addr, sizeof cam.ip_addr);
            n.enable = cam.enable;
        }
    }
}

void add_int(json_object *o, const char *key, int64_t v) { json_object_object_add(o, key, json_object_new_int64(v)); }
void add_text(json_object *o, const char *key, const char *v) { json_object_object_add(o, key, json_object_new_string(v)); }
int bit(uint64_t mask, int i) { return static_cast<int>((mask >> i) & 1U); }

json_object *stream_json(const StreamStatus &s)
{
    json_object *o = json_object_new_object();
    json_object *res = json_object_new_object();
    add_int(res, "width", s.width);
    add_int(res, "height", s.height);
    json_object_object_add(o, "res", res);
    add_int(o, "framerate", s.framerate);
    add_int(o, "bitrate", s.bitrate);
    add_int(o, "connection", s.connection);
    add_int(o, "connectStatus", s.connectStatus);
    return o;
}

json_object *no_stream_json()
{
    json_object *o = json_object_new_object();
    for (const char *k : {"res", "framerate", "bitrate", "connection"})
        add_text(o, k, "--");
    return o;
}

} // namespace

void on_cgi_get_netif_status(char *) { nvr_ask(kReqNetifStatus, nullptr, 0, kNvrFormJson); }

void on_cgi_get_netif_status_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    for (int i = 0; i < a.count; ++i) {
        NetifEntry e;
        memcpy(&e, a.data + i * sizeof e, sizeof e);
        json_object *item = json_object_new_object();
        json_object_object_add(item, "ifname", nvr_json_text(e.ifname, sizeof e.ifname));
        add_int(item, "id", e.id);
        add_int(item, "state", e.state);
        add_int(item, "speedMode", e.speedMode);
        add_int(item, "duplex", e.duplex);
        add_int(item, "enable", e.enable);
        add_int(item, "dhcpEnable", e.dhcpEnable);
        json_object_object_add(item, "ipAddr", nvr_json_text(e.ipAddr, sizeof e.ipAddr));
        json_object_object_add(item, "MAC", nvr_json_text(e.MAC, sizeof e.MAC));
        json_object_object_add(item, "primaryDNS", nvr_json_text(e.primaryDNS, sizeof e.primaryDNS));
        json_object_object_add(item, "secondDNS", nvr_json_text(e.secondDNS, sizeof e.secondDNS));
        json_object_object_add(item, "gateway", nvr_json_text(e.gateway, sizeof e.gateway));
        json_object_object_add(item, "netmask", nvr_json_text(e.netmask, sizeof e.netmask));
        add_int(item, "mtu", e.mtu);
        add_int(item, "ip6mode", e.ip6mode);
        json_object_object_add(item, "ip6address", nvr_json_text(e.ip6address, sizeof e.ip6address));
        add_int(item, "ip6prefix", e.ip6prefix);
        json_object_object_add(item, "ip6gateway", nvr_json_text(e.ip6gateway, sizeof e.ip6gateway));
        json_object_array_add(arr, item);
    }
    json_object_object_add(o.get(), "netif", arr);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_cgi_get_net_speed(char *) { nvr_ask(kReqNetSpeed, nullptr, 0, kNvrFormJson); }

void on_cgi_get_net_speed_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    for (int i = 0; i < a.count; ++i) {
        NetSpeedEntry e;
        memcpy(&e, a.data + i * sizeof e, sizeof e);
        json_object *item = json_object_new_object();
        add_int(item, "id", e.id);
        json_object_object_add(item, "ifname", nvr_json_text(e.ifname, sizeof e.ifname));
        add_int(item, "RxSpeed", e.RxSpeed);
        add_int(item, "TxSpeed", e.TxSpeed);
        json_object_array_add(arr, item);
    }
    json_object_object_add(o.get(), "netif", arr);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_cgi_get_camera_status(char *)
{
    read_channels();
    nvr_ask(kReqCameraStatus, nullptr, 0, kNvrFormJson);
}

void on_cgi_get_camera_status_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    int p = 0; // entries come in ascending channel order
    for (int c = 0; c < g_ctx.max_cameras; ++c) {
        const ChannelNames &n = g_ctx.chn[c];
        json_object *item = json_object_new_object();
        add_int(item, "id", c);
        add_text(item, "name", n.name);
        add_int(item, "enable", n.enable);
        add_text(item, "ipAddr", n.ip[0] ? n.ip : "--");
        ChannelStreamEntry e;
        if (p < a.count)
            memcpy(&e, a.data + p * sizeof e, sizeof e);
        if (p < a.count && e.chnid == c) {
            add_int(item, "recordOn", e.recordOn);
            add_int(item, "alarmOn", e.alarmOn);
            json_object_object_add(item, "main", stream_json(e.main));
            json_object_object_add(item, "sub", stream_json(e.sub));
            ++p;
        } else {
            add_text(item, "recordOn", "--");
            add_text(item, "alarmOn", "--");
            json_object_object_add(item, "main", no_stream_json());
            json_object_object_add(item, "sub", no_stream_json());
        }
        json_object_array_add(arr, item);
    }
    json_object_object_add(o.get(), "IPC", arr);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_cgi_get_alarm_status(char *)
{
    read_channels();
    for (int c = 0; c < g_ctx.max_cameras; ++c) {
        CamAlarmNames &a = g_ctx.cam_alarm[c];
        for (int i = 0; i < kCamAlarmIns; ++i) {
            AlarmChnInNameRecord r;
            if (read_alarm_chnIn_event_name(SQLITE_FILE_NAME, &r, c, i) == 0)
                copy_text(a.in_name[i], sizeof a.in_name[i], r.name, sizeof r.name);
        }
        for (int i = 0; i < kCamAlarmOuts; ++i) {
            AlarmChnOutNameRecord r;
            if (read_alarm_chnOut_event_name(SQLITE_FILE_NAME, &r, c, i) == 0) {
                copy_text(a.out_name[i], sizeof a.out_name[i], r.name, sizeof r.name);
                a.out_delay[i] = r.delay_time;
            }
        }
    }
    g_ctx.alarm_in = clamp(get_param_int(SQLITE_FILE_NAME, "alarm_in", 16), kAlarmInMax);
    g_ctx.alarm_out = clamp(get_param_int(SQLITE_FILE_NAME, "alarm_out", 4), kAlarmOutMax);
    for (int n = 0; n < g_ctx.alarm_in; ++n)
        read_alarm_in(SQLITE_FILE_NAME, &g_ctx.in[n], n);
    for (int n = 0; n < g_ctx.alarm_out; ++n)
        read_alarm_out(SQLITE_FILE_NAME, &g_ctx.out[n], n);
    nvr_ask(kReqAlarmStatus, nullptr, 0, kNvrFormJson);
}

void on_cgi_get_alarm_status_cb(const NvrAnswer &answer)
{
    AlarmStatusHead s;
    memcpy(&s, answer.data, sizeof s);
    JsonPtr o(json_object_new_object());
    json_object *cams = json_object_new_array();
    for (int c = 0; c < g_ctx.max_cameras; ++c) {
        json_object *item = json_object_new_object();
        add_int(item, "id", c);
        add_text(item, "name", g_ctx.chn[c].name);
        add_text(item, "ipAddr", g_ctx.chn[c].ip);
        add_int(item, "videolossOn", bit(s.videoloss, c));
        add_int(item, "motionOn", bit(s.motion, c));
        add_int(item, "ioOn", 1);
        const struct {
            const char *key;
            uint64_t mask;
        } events[] = {
            {"entrance", s.entrance},           {"exiting", s.exiting},
            {"advancedMotion", s.advanced_motion}, {"tampering", s.tamper},
            {"lineCrossing", s.line_crossing},  {"loitering", s.loitering},
            {"humanDetection", s.human},        {"objectleftremove", s.object_left_removed},
        };
        for (const auto &e : events)
            add_int(item, e.key, bit(e.mask, c));
        add_int(item, "in", s.io[c][0]);
        add_int(item, "out", s.io[c][1]);
        const CamAlarmNames &a = g_ctx.cam_alarm[c];
        char key[32];
        for (int i = 0; i < kCamAlarmIns; ++i) {
            snprintf(key, sizeof key, "AlarmInName%d", i);
            add_text(item, key, a.in_name[i]);
            snprintf(key, sizeof key, "AlarmInType%d", i);
            add_int(item, key, bit(s.cam_in_type[i], c));
            snprintf(key, sizeof key, "AlarmInState%d", i);
            add_int(item, key, bit(s.cam_in_state[i], c));
            if (i >= kCamAlarmOuts)
                continue;
            snprintf(key, sizeof key, "AlarmOutName%d", i);
            add_text(item, key, a.out_name[i]);
            snprintf(key, sizeof key, "AlarmOutDelay%d", i);
            add_int(item, key, a.out_delay[i]);
            snprintf(key, sizeof key, "AlarmOutType%d", i);
            add_int(item, key, bit(s.cam_out_type[i], c));
            snprintf(key, sizeof key, "AlarmOutState%d", i);
            add_int(item, key, bit(s.cam_out_state[i], c));
        }
        json_object_array_add(cams, item);
    }
    json_object_object_add(o.get(), "cameras", cams);

    json_object *ins = json_object_new_array();
    for (int n = 0; n < g_ctx.alarm_in; ++n) {
        const AlarmInRecord &r = g_ctx.in[n];
        json_object *item = json_object_new_object();
        add_int(item, "id", n);
        json_object_object_add(item, "name", nvr_json_text(r.name, sizeof r.name));
        add_int(item, "type", r.type);
        add_int(item, "state", bit(s.alarm_in, n));
        json_object_array_add(ins, item);
    }
    json_object_object_add(o.get(), "alarmIn", ins);

    json_object *outs = json_object_new_array();
    for (int n = 0; n < g_ctx.alarm_out; ++n) {
        const AlarmOutRecord &r = g_ctx.out[n];
        json_object *item = json_object_new_object();
        add_int(item, "id", n);
        json_object_object_add(item, "name", nvr_json_text(r.name, sizeof r.name));
        add_int(item, "type", r.type);
        add_int(item, "duration", r.duration_time);
        add_int(item, "state", bit(s.alarm_out, n));
        json_object_array_add(outs, item);
    }
    json_object_object_add(o.get(), "alarmOut", outs);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_cgi_status_reserved(char *) {}

void on_cgi_get_disk_usage(char *) { nvr_ask(kReqDiskUsage, nullptr, 0, kNvrFormJson); }

void on_cgi_get_disk_usage_cb(const NvrAnswer &answer)
{
    DiskUsageAnswer a;
    memcpy(&a, answer.data, sizeof a);
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "total", a.total);
    add_int(o.get(), "free", a.free);
    add_int(o.get(), "used", a.used);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_cgi_get_channel_support(char *) { nvr_ask(kReqChannelSupport, nullptr, 0, kNvrFormJson); }

void on_cgi_get_channel_support_cb(const NvrAnswer &a)
{
    char support[kStatusChannels + 1];
    char type[kStatusChannels + 1];
    for (int c = 0; c < kStatusChannels; ++c) {
        ChannelSupportEntry e;
        memcpy(&e, a.data + c * sizeof e, sizeof e);
        support[c] = e.support == 1 ? '1' : '0';
        type[c] = (e.type == 1 || e.type == 2) ? static_cast<char>('0' + e.type) : '0';
    }
    support[kStatusChannels] = type[kStatusChannels] = '\0';
    JsonPtr o(json_object_new_object());
    add_text(o.get(), "support", support);
    add_text(o.get(), "type", type);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_cgi_get_disk_groups(char *)
{
    GroupRecord groups[kMaxGroups];
    memset(groups, 0, sizeof groups);
    read_groups(SQLITE_FILE_NAME, groups, nullptr);
    DiskRecord disks[kMaxDiskSlots];
    memset(disks, 0, sizeof disks);
    int ndisks = 0;
    read_disks(SQLITE_FILE_NAME, disks, &ndisks);

    JsonPtr o(json_object_new_object());
    json_object *channels = json_object_new_array();
    for (const GroupRecord &g : groups)
        json_object_array_add(channels, nvr_json_text(g.channels, sizeof g.channels));
    json_object_object_add(o.get(), "channel", channels);
    // Only written slots are stored: place each disk by its port, slot p at index p - 1.
    int32_t disk_group[kMaxDiskSlots] = {};
    for (int i = 0; i < ndisks && i < kMaxDiskSlots; ++i) {
        const DiskRecord &d = disks[i];
        if (d.enabled != 0 && d.port >= 1 && d.port <= kMaxDiskSlots)
            disk_group[d.port - 1] = d.group + 1;
    }
    json_object *arr = json_object_new_array();
    for (int32_t v : disk_group)
        json_object_array_add(arr, json_object_new_int(v));
    json_object_object_add(o.get(), "disk", arr);
    add_int(o.get(), "max_chan", get_param_int(SQLITE_FILE_NAME, "max_cameras", 32));
    add_int(o.get(), "group_enable", get_param_int(SQLITE_FILE_NAME, "group_mode", 0));
    nvr_write_json(o.get());
}

void on_cgi_get_online_user_status(char *) { nvr_ask(kReqOnlineUsers, nullptr, 0, kNvrFormJson); }

void on_cgi_get_online_user_status_cb(const NvrAnswer &a)
{
    JsonPtr arr(json_object_new_array());
    for (int i = 0; i < a.count; ++i) {
        OnlineUserEntry e;
        memcpy(&e, a.data + i * sizeof e, sizeof e);
        json_object *item = json_object_new_object();
        json_object_object_add(item, "userName", nvr_json_text(e.userName, sizeof e.userName));
        add_int(item, "userLevel", e.userLevel);
        json_object_object_add(item, "ipaddr", nvr_json_text(e.ipaddr, sizeof e.ipaddr));
        json_object_object_add(item, "loginTime", nvr_json_text(e.loginTime, sizeof e.loginTime));
        json_object_array_add(arr.get(), item);
    }
    nvr_write_json(arr.get());
    cgi_set_callback_done(1);
}
