// Live view: live stream start and stop, the stream addresses and external ports the player needs,
// a channel's picture settings, stream transcoding, the busy state, and live-view log entries.
// Stream addresses carry the cameras' stream credentials for the player; nothing here logs them.
#include <json-c/json.h>

#include <cstring>
#include <string>

#include "core/json.h"
#include "front/access.h"
#include "front/dispatchreq.h"
#include "modules/playback/playback.h"
#include "modules/playback/playback_records.h"

namespace {

constexpr int32_t kLogLiveEvent = 205;
constexpr int32_t kLogLiveView = 208;
constexpr int32_t kLogPicture = 217;
constexpr int32_t kLogLiveEvent2 = 218;
constexpr int32_t kDetailPicture = 107;
constexpr int kStreamChannels = 64;

// The body of /4010 and /4011: channel, stream type and source, each present and in range.
bool read_live_request(const char *request, LiveStreamRequest *out)
{
    JsonPtr req = json_parse_text(request);
    int id = -1, type = -1, from = -1;
    if (!nvr_read_int(req.get(), "id", &id) || !nvr_read_int(req.get(), "streamType", &type) ||
        !nvr_read_int(req.get(), "streamFrom", &from))
        return false;
    if (id < 0 || id > 63 || (type != 0 && type != 1) || (from != 0 && from != 1))
        return false;
    out->channel = id;
    out->streamType = type;
    out->streamFrom = from;
    return true;
}

void ask_or_error(int code, const void *payload, int len)
{
    if (nvr_ask(code, payload, len, kNvrFormNone) != 1)
        nvr_write_form(kNvrFormJson);
}

json_object *text_of(const char *field, size_t size)
{
    // The length stops at the first zero byte or at the end of the field, so a text that fills its
    // field without a terminator is still read within bounds.
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}

void write_json_done(json_object *o)
{
    nvr_write_json(o);
    cgi_set_callback_done(1);
}

// A picture value 0..255 as the whole percentage the log shows, rounded half up.
int32_t percent(int32_t v)
{
    // With 128, x is about 50.2 and r is 50; 49.7 is below 50, so the result is 50. With 127, x is
    // about 49.8 and r is 49; 49.3 reaches 49, so the result is rounded up to 50. The ends map
    // exactly: 0 gives 0 and 255 gives 100.
    double x = v * 100.0 / 255.0;
    int32_t r = static_cast<int32_t>(x);
    return x - 0.5 >= r ? r + 1 : r;
}

void log_channel(const char *request, int32_t sub_type)
{
    int chn = 0;
    if (nvr_channel_from_text(request, &chn) != 0)
        return;
    nvr_log(sub_type, kLogParamAll, chn + 1);
    cgi_writeback_webserver(0, "OK");
}

void check_channel(const char *request)
{
    int chn = 0;
    if (nvr_channel_from_text(request, &chn) == 0)
        cgi_writeback_webserver(0, "OK");
}

// /4025 and /4026: "ch" and "sid" name a stream of a channel.
bool read_transcode(const char *request, TranscodeRequest *t)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !json_object_is_type(req.get(), json_type_object)) {
        nvr_write_form(kNvrFormJson);
        return false;
    }
    memset(t, 0, sizeof *t);
    t->ch = nvr_int_exact(req.get(), "ch");
    t->sid = nvr_int_exact(req.get(), "sid");
    t->mode = nvr_int_exact(req.get(), "trancodingmode");
    t->frameSize = nvr_int_exact(req.get(), "framesize");
    t->bitrate = nvr_int_exact(req.get(), "bitrate");
    t->frameRate = nvr_int_exact(req.get(), "framerate");
    if (t->ch < 0 || t->ch > 63) {
        nvr_write_form(kNvrFormJson);
        return false;
    }
    return true;
}

void write_transcode(const uint8_t *p, bool with_status)
{
    TranscodeState s;
    // The payload is a plain byte pointer with no promised alignment, so it is copied into a real
    // structure before its fields are read. The other callbacks do the same.
    memcpy(&s, p, sizeof s);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "ch", json_object_new_int(s.ch));
    json_object_object_add(o.get(), "sid", json_object_new_int(s.sid));
    json_object_object_add(o.get(), "state", json_object_new_int(s.state));
    // The answer to a start request carries "status", while the answer to a state query leaves it
    // out; this flag is the only difference between the two.
    if (with_status)
        json_object_object_add(o.get(), "status", json_object_new_string("OK"));
    write_json_done(o.get());
}

void add_endpoint(json_object *nvr, const char *prefix, const StreamEndpoint &e)
{
    // Joins prefix and field name, so "main" and "Port" give "mainPort". The temporary string
    // lives until the end of the full statement, long enough for json-c to copy the key.
    auto key = [prefix](const char *what) { return std::string(prefix) + what; };
    json_object_object_add(nvr, key("Username").c_str(), text_of(e.user, sizeof e.user));
    json_object_object_add(nvr, key("Password").c_str(), text_of(e.password, sizeof e.password));
    json_object_object_add(nvr, key("Port").c_str(), json_object_new_int(e.port));
    json_object_object_add(nvr, key("ExternalPort").c_str(), json_object_new_int(e.externalPort));
    json_object_object_add(nvr, key("DDNSPort").c_str(), json_object_new_int(e.ddnsPort));
    json_object_object_add(nvr, key("ResPath").c_str(), text_of(e.resPath, sizeof e.resPath));
    json_object_object_add(nvr, key("ExternalHttpPort").c_str(), json_object_new_int(e.externalHttpPort));
    json_object_object_add(nvr, key("DDNSHttpPort").c_str(), json_object_new_int(e.ddnsHttpPort));
}

} // namespace

void on_start_live(char *request)
{
    LiveStreamRequest live;
    if (!read_live_request(request, &live))
        return;
    g_stream.liveChannel = -1;
    if (nvr_ask(kReqLive, &live, sizeof live, kNvrFormNone) == 0) {
        nvr_write_form(kNvrFormJson);
        return;
    }
    // Logged here, after the wait: the answer arrives on the link's thread, which cannot send.
    // The channel is the daemon's: one outside 0..63 is no channel to log.
    if (g_stream.liveChannel >= 0 && g_stream.liveChannel <= 63)
        nvr_log(kLogLiveView, kLogParamAll, g_stream.liveChannel + 1);
}

void on_stop_live(char *request)
{
    LiveStreamRequest live;
    if (!read_live_request(request, &live))
        return;
    live.streamFrom = 0;
    nvr_notify(kReqStopLive, &live, sizeof live);
    cgi_writeback_webserver(0, "OK");
}

void on_stop_all_live(char *)
{
    nvr_notify(kReqStopAllLive, nullptr, 0);
    cgi_writeback_webserver(0, "OK");
}

void on_get_stream_addresses(char *)
{
    // The query has no payload; on_get_stream_addresses_cb receives a run of records and writes
    // the list.
    ask_or_error(kReqStreamAddresses, nullptr, 0);
}

void on_get_extern_ports(char *)
{
    ask_or_error(kReqExternPorts, nullptr, 0);
}

void on_get_busy_state(char *)
{
    ask_or_error(kReqBusyState, nullptr, 0);
}

void on_get_image_param(char *request)
{
    JsonPtr req = json_parse_text(request);
    int chn = -1;
    if (!nvr_read_int(req.get(), "chnid", &chn) || chn < 0 || chn > 63)
        return;
    int32_t id = chn;
    ask_or_error(kReqPictureQuery, &id, sizeof id);
}

void on_set_image_param(char *request)
{
    JsonPtr req = json_parse_text(request);
    PictureSettings p;
    memset(&p, 0, sizeof p);
    int id = -1, b = -1, c = -1, s = -1;
    if (!nvr_read_int(req.get(), "id", &id) || !nvr_read_int(req.get(), "brightness", &b) ||
        !nvr_read_int(req.get(), "contrast", &c) || !nvr_read_int(req.get(), "saturation", &s))
        return;
    if (id < 0 || id > 63 || b < 0 || b > 255 || c < 0 || c > 255 || s < 0 || s > 255)
        return;
    p.channel = id;
    p.brightness = b;
    p.contrast = c;
    p.saturation = s;
    p.sharpness = nvr_int_exact(req.get(), "Sharpness");
    p.noiseReduction = nvr_int_exact(req.get(), "NoiseReduction");
    p.i2ddnr = nvr_int_exact(req.get(), "i2ddnr");
    nvr_notify(kReqPicture, &p, sizeof p);
    int32_t detail[5] = {percent(p.brightness), percent(p.contrast), percent(p.saturation), percent(p.sharpness),
                         percent(p.noiseReduction)};
    nvr_log_detail(kLogPicture, kLogParamAll, id + 1, kDetailPicture, detail, sizeof detail);
    cgi_writeback_webserver(0, "OK");
}

void on_reset_image_param(char *request)
{
    int chn = 0;
    if (nvr_channel_from_text(request, &chn) != 0)
        return;
    PictureSettings p = {chn, 128, 128, 128, 128, 128, 0};
    nvr_notify(kReqPicture, &p, sizeof p);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "ChannelId", json_object_new_int(chn));
    for (const char *key : {"Brightness", "Contrast", "Saturation", "Sharpness", "NoiseReduction"})
        json_object_object_add(o.get(), key, json_object_new_int(128));
    nvr_write_json(o.get());
}

void on_start_transcoding(char *request)
{
    TranscodeRequest t;
    if (read_transcode(request, &t))
        ask_or_error(kReqTranscode, &t, sizeof t);
}

void on_get_transcoding_state(char *request)
{
    TranscodeRequest t;
    if (!read_transcode(request, &t))
        return;
    // The state query needs only the channel and stream, so the other fields read from the body
    // are not sent.
    int32_t msg[2] = {t.ch, t.sid};
    ask_or_error(kReqTranscodeState, msg, sizeof msg);
}

void on_log_live_event(char *request)
{
    log_channel(request, kLogLiveEvent);
}

void on_log_live_event2(char *request)
{
    log_channel(request, kLogLiveEvent2);
}

void on_log_live_view(char *request)
{
    log_channel(request, kLogLiveView);
}

void on_check_live_channel(char *request)
{
    check_channel(request);
}

void on_check_live_channel2(char *request)
{
    check_channel(request);
}

// ---- answer builders ----

void on_start_live_cb(const NvrAnswer &a)
{
    LiveStreamInfo l;
    memcpy(&l, a.data, sizeof l);
    JsonPtr o(json_object_new_object());
    if (l.status < 0) {
        json_object_object_add(o.get(), "status", json_object_new_string("ERROR"));
    } else {
        json_object_object_add(o.get(), "status", json_object_new_string("OK"));
        json_object_object_add(o.get(), "port", json_object_new_int(l.port));
        json_object_object_add(o.get(), "direct", json_object_new_int(l.direct));
        json_object_object_add(o.get(), "rtspAddr", text_of(l.rtspAddr, sizeof l.rtspAddr));
        json_object_object_add(o.get(), "resPath", text_of(l.resPath, sizeof l.resPath));
        g_stream.liveChannel = l.channel;
    }
    write_json_done(o.get());
}

void on_get_image_param_cb(const NvrAnswer &a)
{
    PictureInfo pic;
    memcpy(&pic, a.data, sizeof pic);
    JsonPtr o(json_object_new_object());
    if (pic.status < 0) {
        json_object_object_add(o.get(), "status", json_object_new_string("ERROR"));
    } else {
        json_object_object_add(o.get(), "status", json_object_new_string("OK"));
        json_object_object_add(o.get(), "brightness", json_object_new_int(pic.brightness));
        json_object_object_add(o.get(), "contrast", json_object_new_int(pic.contrast));
        json_object_object_add(o.get(), "saturation", json_object_new_int(pic.saturation));
        json_object_object_add(o.get(), "Sharpness", json_object_new_int(pic.sharpness));
        json_object_object_add(o.get(), "NoiseReduction", json_object_new_int(pic.noiseReduction));
        json_object_object_add(o.get(), "i2ddnr", json_object_new_int(pic.i2ddnr));
    }
    write_json_done(o.get());
}

void on_transcoding_cb(const NvrAnswer &a)
{
    write_transcode(a.data, true);
}

void on_transcoding_state_cb(const NvrAnswer &a)
{
    write_transcode(a.data, false);
}

void on_get_stream_addresses_cb(const NvrAnswer &answer)
{
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    // Record i is channel i; there are no channels beyond the 64.
    const int count = answer.count < kStreamChannels ? answer.count : kStreamChannels;
    for (int i = 0; i < count; ++i) {
        StreamAddresses a;
        memcpy(&a, answer.data + static_cast<size_t>(i) * sizeof a, sizeof a);
        // A channel the account may not view keeps its place in the list, with nothing in it:
        // the addresses carry the cameras' stream credentials.
        if (!cgi_channel_granted(kChannelLiveView, i))
            memset(&a, 0, sizeof a);
        json_object *e = json_object_new_object();
        json_object *ipc = json_object_new_object();
        json_object_object_add(ipc, "main", text_of(a.mainUrl, sizeof a.mainUrl));
        json_object_object_add(ipc, "sub", text_of(a.subUrl, sizeof a.subUrl));
        json_object_object_add(e, "ipc", ipc);
        json_object *nvr = json_object_new_object();
        add_endpoint(nvr, "main", a.main);
        add_endpoint(nvr, "sub", a.sub);
        json_object_object_add(e, "nvr", nvr);
        json_object_array_add(arr, e);
    }
    json_object_object_add(o.get(), "rtspaddr", arr);
    write_json_done(o.get());
}

void on_get_extern_ports_cb(const NvrAnswer &a)
{
    ExternPorts e;
    memcpy(&e, a.data, sizeof e);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "upnp_extern_port", json_object_new_int(e.upnp));
    json_object_object_add(o.get(), "ddns_extern_port", json_object_new_int(e.ddns));
    write_json_done(o.get());
}

void on_get_busy_state_cb(const NvrAnswer &a)
{
    int32_t busy;
    memcpy(&busy, a.data, sizeof busy);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_string(busy != 0 ? "BUSY" : "OK"));
    write_json_done(o.get());
}
