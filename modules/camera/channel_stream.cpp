// Questions and changes the daemon carries out on the cameras of the channels: stream
// capabilities and settings (one channel or many), address changes (one camera or a batch),
// connection tests by address and the recording calendar of a channel.
#include <json-c/json.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "front/dispatchreq.h"
#include "modules/camera/channels.h"
#include "platform/zudb.h"

namespace {

// json_object_object_add takes over the new integer, so it is freed together with the object and
// must not be released separately.
void add_int(json_object *o, const char *key, int32_t v) { json_object_object_add(o, key, json_object_new_int(v)); }

bool has(json_object *req, const char *key) { return json_member(req, key) != nullptr; }

bool in_range(json_object *req, const char *key, int64_t lo, int64_t hi)
{
    if (!has(req, key))
        return false;
    int32_t v = nvr_int(req, key);
    return v >= lo && v <= hi;
}

// The channel whose stream capabilities were asked for: the stored fields of the answer are its.
std::atomic<int32_t> g_stream_chn{0};

// Returns a new object that the caller must attach or release. The capability answer attaches one
// for the main and one for the sub stream.
json_object *stream_object(const StreamCaps &s)
{
    json_object *o = json_object_new_object();
    json_object *res = json_object_new_array();
    // Index of the current resolution in the list sent to the browser. It stays 0 when nothing
    // matches, so 0 means either the first entry or no match.
    int cur = 0;
    for (int i = 0; i < kStreamResolutions; ++i) {
        const StreamResolution &r = s.res[i];
        // The first entry with a zero side ends the list, so a full table gives 24 entries and an
        // empty one an empty array.
        if (r.width == 0 || r.height == 0)
            break;
        // With 1920*1080 and 1280*720 listed and 1280*720 current, cur becomes 1. Once it is above
        // 0, later duplicates no longer move it.
        if (r.width == s.curWidth && r.height == s.curHeight && cur == 0)
            cur = i;
        json_object *e = json_object_new_object();
        add_int(e, "width", r.width);
        add_int(e, "height", r.height);
        char name[32];
        // Two int32 take at most 11 characters each, so with the star and the terminator 24 bytes
        // are enough and nothing is cut.
        snprintf(name, sizeof name, "%d*%d", r.width, r.height);
        json_object_object_add(e, "name", json_object_new_string(name));
        json_object_array_add(res, e);
    }
    add_int(o, "curRes", cur);
    json_object_object_add(o, "res", res);
    add_int(o, "framerateMax", s.framerateMax);
    add_int(o, "framerateMin", s.framerateMin);
    add_int(o, "bitrateMax", s.bitrateMax);
    add_int(o, "bitrateMin", s.bitrateMin);
    add_int(o, "framerate", s.framerate);
    add_int(o, "bitrate", s.bitrate);
    add_int(o, "iframeinterval", s.iframeinterval);
    add_int(o, "iframeIntervalMin", s.iframeIntervalMin);
    add_int(o, "iframeIntervalMax", s.iframeIntervalMax);
    add_int(o, "bitrateCtrl", s.bitrateCtrl);
    return o;
}

// Every field of the stream settings request at -1 (leave unchanged), its padding at 0.
void stream_request_init(StreamSettingsRequest *msg)
{
    // Filling each byte with 0xff makes every int32 read as -1, so a field no command sets later
    // goes out as "unchanged". The target is text and the two zero fields must be 0, so those are
    // reset afterwards.
    memset(msg, 0xff, sizeof *msg);
    memset(msg->target, 0, sizeof msg->target);
    msg->zero92 = 0;
    msg->zero148 = 0;
}

// The fields both stream commands take under the same keys.
void stream_common_fields(json_object *r, StreamSettingsRequest *msg)
{
    msg->subEnable = nvr_int(r, "subEnable");
    msg->mainVideoType = nvr_int(r, "mainVideoType");
    msg->mainWidth = nvr_int(r, "mainResWidth");
    msg->mainHeight = nvr_int(r, "mainResHeight");
    msg->mainFramerate = nvr_int(r, "mainFramerate");
    msg->mainBitrate = nvr_int(r, "mainBitrate");
    msg->mainIframeInterval = nvr_int(r, "IframeInterval");
    msg->mainSmartStream = nvr_int(r, "SmartStream");
    msg->mainSmartStreamLevel = nvr_int(r, "SmartStreamLevel");
    msg->subVideoType = nvr_int(r, "subVideoType");
    msg->subWidth = nvr_int(r, "subResWidth");
    msg->subHeight = nvr_int(r, "subResHeight");
    msg->subFramerate = nvr_int(r, "subFramerate");
    msg->subBitrate = nvr_int(r, "subBitrate");
    msg->subIframeInterval = nvr_int(r, "subIframeInterval");
    msg->subSmartStream = nvr_int(r, "SubSmartStream");
    msg->subSmartStreamLevel = nvr_int(r, "SubSmartStreamLevel");
}

// A password that goes to a camera: at most 32 characters.
void camera_password(json_object *r, const char *key, char *field, size_t size)
{
    char buf[33];
    nvr_text(r, key, buf, sizeof buf);
    memset(field, 0, size);
    memcpy(field, buf, strnlen(buf, sizeof buf - 1));
}

void fill_address(json_object *r, CameraAddressRequest *msg)
{
    memset(msg, 0, sizeof *msg);
    nvr_text(r, "macAddr", msg->macAddr, sizeof msg->macAddr);
    nvr_text(r, "oldIpcAddr", msg->oldIpcAddr, sizeof msg->oldIpcAddr);
    nvr_text(r, "newIpcAddr", msg->newIpcAddr, sizeof msg->newIpcAddr);
    nvr_text(r, "netmask", msg->netmask, sizeof msg->netmask);
    nvr_text(r, "gateway", msg->gateway, sizeof msg->gateway);
    nvr_text(r, "primaryDNS", msg->primaryDNS, sizeof msg->primaryDNS);
    msg->port = nvr_int(r, "port");
    nvr_text(r, "username", msg->username, sizeof msg->username);
    camera_password(r, "password", msg->password, sizeof msg->password);
    msg->protocol = nvr_int(r, "protocol");
    nvr_text(r, "netif", msg->netif, 6);
}

// The checks of a connection test; the JSON when they pass.
JsonPtr parse_test(const char *request)
{
    // Shared by the connection test and the probe. An address, a port that is not negative and a
    // protocol of 0 to 7 are required whatever the protocol is; user name and password are not
    // checked.
    JsonPtr req = json_parse_text(request);
    if (!req)
        return nullptr;
    json_object *r = req.get();
    json_object *ip = json_member(r, "ipAddr");
    const char *ip_text = ip ? json_object_get_string(ip) : nullptr;
    if (!ip_text || !*ip_text || !in_range(r, "managePort", 0, INT32_MAX) || !in_range(r, "camProtocol", 0, 7))
        return nullptr;
    return req;
}

} // namespace

// ---- stream capabilities and settings ----

void on_cgi_get_ipc_stream_params(char *request)
{
    int32_t chn = 0;
    if (!nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson))
        return;
    g_stream_chn = chn;
    nvr_ask(kReqCamStreamCaps, &chn, sizeof chn, kCamErrJson);
}

void on_cgi_get_ipc_stream_params_cb(const NvrAnswer &a)
{
    std::unique_ptr<StreamCapsRecord> rec(new StreamCapsRecord);
    memcpy(rec.get(), a.data, sizeof *rec);
    const StreamCapsRecord &s = *rec;
    JsonPtr o(json_object_new_object());
    json_object *r = o.get();
    add_int(r, "stateCode", s.stateCode);
    if (s.stateCode == 0) {
        int32_t chn = g_stream_chn.load();
        CameraRecord cam;
        memset(&cam, 0, sizeof cam);
        read_camera(SQLITE_FILE_NAME, &cam, chn);
        char name[64];
        cam_channel_name(chn, name, sizeof name);
        add_int(r, "id", s.id);
        json_object_object_add(r, "name", json_object_new_string(name));
        add_int(r, "subEnable", s.subEnable);
        add_int(r, "audioEnable", s.audioEnable);
        add_int(r, "videoTypeEnable", s.videoTypeEnable);
        add_int(r, "mainVideoType", s.main.videoType);
        add_int(r, "subVideoType", s.sub.videoType);
        add_int(r, "ipc_type", s.ipc_type);
        add_int(r, "syncTime", cam.sync_time);
        add_int(r, "protocol", cam_model_protocol(cam.protocol));
        add_int(r, "managePort", cam.manage_port);
        add_int(r, "physicalport", cam.physical_port);
        add_int(r, "poechannel", cam.poe_channel);
        json_object_object_add(r, "mac_addr", nvr_json_text(cam.mac_addr, sizeof cam.mac_addr));
        add_int(r, "transmitProtocol", cam.transmit_protocol);
        json_object_object_add(r, "ddns", nvr_json_text(cam.ddns, sizeof cam.ddns));
        add_int(r, "httpsPort", cam.https_port);
        add_int(r, "mainStream", s.mainStream);
        add_int(r, "subStream", s.subStream);
        add_int(r, "SupportSmartStream", s.SupportSmartStream);
        add_int(r, "SmartStream", s.SmartStream);
        add_int(r, "SmartStreamLevel", s.SmartStreamLevel);
        add_int(r, "SubSupportSmartStream", s.SubSupportSmartStream);
        add_int(r, "SubSmartStream", s.SubSmartStream);
        add_int(r, "SubSmartStreamLevel", s.SubSmartStreamLevel);
        json_object_object_add(r, "main", stream_object(s.main));
        json_object_object_add(r, "sub", stream_object(s.sub));
        add_int(r, "mainGop", s.mainGop);
        add_int(r, "subGop", s.subGop);
        add_int(r, "thirdGop", s.thirdGop);
    }
    nvr_write_json(r);
}

void on_cgi_set_ipc_stream_params(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    if (!in_range(r, "id", 0, kCamChannels - 1) || !in_range(r, "mainFramerate", 0, INT32_MAX) ||
        !in_range(r, "mainBitrate", 0, INT32_MAX) || !in_range(r, "mainResWidth", 0, INT32_MAX) ||
        !in_range(r, "mainResHeight", 0, INT32_MAX) || !has(r, "subEnable") || !in_range(r, "audioEnable", 0, 1))
        return;
    StreamSettingsRequest msg;
    stream_request_init(&msg);
    cam_target_text(msg.target, sizeof msg.target, nvr_int(r, "id"));
    msg.videoTypeEnable = nvr_int(r, "videoTypeEnable");
    msg.fisheyeType = nvr_int(r, "fisheyeType");
    msg.mainBitrateControl = nvr_int(r, "bitrateControl");
    msg.recordType = nvr_int(r, "recordtype");
    msg.eventFramerate = nvr_int(r, "etframerate");
    msg.eventIframeInterval = nvr_int(r, "etIframeinterval");
    msg.eventBitrate = nvr_int(r, "etbitrate");
    msg.subBitrateControl = nvr_int(r, "SubBitrateControl");
    stream_common_fields(r, &msg);
    nvr_ask(kReqCamStreamSet, &msg, sizeof msg, kCamErrText);
}

void on_cgi_set_ipc_stream_params_batch(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    StreamSettingsRequest msg;
    stream_request_init(&msg);
    cam_target_text(msg.target, sizeof msg.target, -1);
    json_object *chans = json_member(r, "chans");
    size_t n = json_array_len(chans);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kCamChannels); ++i) {
        json_object *v = json_array_at(chans, i);
        if (json_is_int(v) && json_object_get_int(v) != 0)
            msg.target[i] = '1';
    }
    msg.transmitProtocol = nvr_int(r, "transmitProtocol");
    msg.syncTime = nvr_int(r, "syncTime");
    msg.videoTypeEnable = 1;
    msg.fisheyeType = 0;
    msg.mainBitrateControl = nvr_int(r, "mainBitrateControl");
    msg.subBitrateControl = nvr_int(r, "subBitrateControl");
    stream_common_fields(r, &msg);
    nvr_ask(kReqCamStreamSet, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_set_ipc_stream_params_cb(const NvrAnswer &a)
{
    uint64_t mask;
    memcpy(&mask, a.data, sizeof mask);
    char text[kCamChannels + 1];
    cam_mask_to_text(mask, text);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "res", json_object_new_string(text));
    nvr_write_json(o.get());
}

// ---- address changes ----

void on_cgi_set_ipc_network(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    for (const char *key : {"macAddr", "oldIpcAddr", "newIpcAddr", "netmask", "gateway", "primaryDNS", "username",
                            "password"})
        if (!has(r, key))
            return;
    if (!in_range(r, "port", 0, 65535) || !in_range(r, "protocol", 0, 7))
        return;
    CameraAddressRequest msg;
    fill_address(r, &msg);
    nvr_ask(kReqCamAddress, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_set_ipc_network_cb(const NvrAnswer &a)
{
    static const char *const kResults[] = {"OK", "NETWORK_ERR", "INVALID_USER", "UNKNOWN_ERR", "PROTO_NOT_SUPPORT"};
    int32_t res = nvr_answer_int(a.data);
    const char *word = res >= 0 && res < 5 ? kResults[res] : "ERROR";
    char text[64];
    snprintf(text, sizeof text, "{\"resultString\":\"%s\"}", word);
    cgi_writeback_webserver(kCamErrJson, text);
}

void on_cgi_set_ipc_network_batch(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *list = json_member(req.get(), "oIPCAddr");
    int32_t cnt = nvr_int(req.get(), "cnt");
    size_t n = json_array_len(list);
    for (size_t i = 0; i < n && cnt > 0 && i < static_cast<size_t>(cnt) && i < static_cast<size_t>(kCamChannels); ++i) {
        json_object *e = json_array_at(list, i);
        if (!e || !json_object_is_type(e, json_type_object))
            continue;
        CameraAddressBatchRequest msg;
        fill_address(e, &msg.addr);
        msg.channelId = nvr_int(e, "channelId");
        msg.modifynum = nvr_int(e, "modifynum");
        nvr_notify(kReqCamAddressBatch, &msg, sizeof msg);
    }
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_get_ipc_network_batch_result(char *)
{
    nvr_ask(kReqCamAddressResults, nullptr, 0, kCamErrJson);
}

void on_cgi_get_ipc_network_batch_result_cb(const NvrAnswer &a)
{
    std::unique_ptr<CameraAddressResults> rec(new CameraAddressResults);
    memcpy(rec.get(), a.data, sizeof *rec);
    int n = rec->count < 0 ? 0 : (rec->count > kAddressResults ? kAddressResults : rec->count);
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < n; ++i) {
        json_object *e = json_object_new_object();
        json_object_object_add(e, "mac", nvr_json_text(rec->entry[i].mac, sizeof rec->entry[i].mac));
        add_int(e, "result", rec->entry[i].result);
        json_object_array_add(list, e);
    }
    json_object_object_add(o.get(), "IPC", list);
    nvr_write_json(o.get());
}

// ---- connection tests ----

void on_cgi_test_ipc_connection(char *request)
{
    JsonPtr req = parse_test(request);
    if (!req)
        return;
    json_object *r = req.get();
    CameraTestRequest msg;
    memset(&msg, 0, sizeof msg);
    nvr_text(r, "ipAddr", msg.ipAddr, sizeof msg.ipAddr);
    msg.managePort = nvr_int(r, "managePort");
    nvr_text(r, "userName", msg.userName, sizeof msg.userName);
    camera_password(r, "password", msg.password, sizeof msg.password);
    msg.camProtocol = nvr_int(r, "camProtocol");
    nvr_ask(kReqCamTest, &msg, sizeof msg, kCamErrText);
}

void on_cgi_probe_ipc(char *request)
{
    JsonPtr req = parse_test(request);
    if (!req)
        return;
    json_object *r = req.get();
    CameraProbeRequest msg;
    memset(&msg, 0, sizeof msg);
    nvr_text(r, "ipAddr", msg.ipAddr, sizeof msg.ipAddr);
    int32_t port = nvr_int(r, "managePort");
    msg.port = port < 80 ? 80 : port;
    nvr_text(r, "userName", msg.userName, sizeof msg.userName);
    camera_password(r, "password", msg.password, sizeof msg.password);
    msg.camProtocol = nvr_int(r, "camProtocol");
    nvr_ask(kReqCamProbe, &msg, sizeof msg, kCamErrText);
}

void on_cgi_test_ipc_connection_cb(const NvrAnswer &a)
{
    int32_t res = nvr_answer_int(a.data);
    const char *text = res == 0 || res == 4 ? "OK"
                       : res == 1           ? "NETWORKERROR"
                       : res == 2           ? "USERERROR"
                       : res == 5           ? "BANDWIDTHERROR"
                                            : "UNKOWNERROR";
    cgi_writeback_webserver(kCamErrText, text);
}

// ---- recording calendar ----

void on_cgi_get_record_calendar(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    if (!has(r, "time") || !has(r, "chnid") || !has(r, "streamType"))
        return;
    int32_t chn = nvr_int(r, "chnid");
    if (chn < 0 || chn >= kCamChannels)
        return;
    char text[32];
    nvr_text(r, "time", text, sizeof text);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    const char *end = strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
    if (!end || *end != '\0')
        return;
    RecordCalendarRequest msg;
    memset(&msg, 0, sizeof msg);
    msg.mainStream = nvr_int(r, "streamType") == 1 ? 1 : 0;
    msg.year = tm.tm_year + 1900;
    msg.month = tm.tm_mon + 1;
    cam_target_text(msg.target, sizeof msg.target, chn);
    nvr_ask(kReqRecordCalendar, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_get_record_calendar_cb(const NvrAnswer &answer)
{
    RecordCalendarAnswer a;
    memcpy(&a, answer.data, sizeof a);
    JsonPtr days(json_object_new_array());
    for (int d = 0; d < 31; ++d)
        json_object_array_add(days.get(), json_object_new_int(a.days[d] != 0 ? 1 : 0));
    nvr_write_json(days.get());
}
