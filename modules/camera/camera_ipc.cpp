// Settings a camera keeps itself, relayed through the core daemon: camera-side motion detection,
// auto tracking, watermark, event stream, plate-recognition night mode, audio, capabilities and
// free camera queries ("/2051"-"/2068"). Every channel is checked before anything is sent.
#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/web_utils.h"
#include "front/dispatchreq.h"
#include "modules/camera/camera.h"
#include "modules/camera/camera_records.h"

namespace {

// The channel-only request of a get command whose errors are all JSON.
void ask_channel(const char *request, int code)
{
    int32_t chn = 0;
    if (nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson))
        nvr_ask(code, &chn, sizeof chn, kCamErrJson);
}

// T has to be a plain record that can be filled byte by byte. The copy avoids reading through a
// misaligned pointer, and nothing here checks the length: the writer relies on its kAnswers row
// having a min_size of sizeof(T).
template <typename T> T record_at(const uint8_t *payload)
{
    T r;
    memcpy(&r, payload, sizeof r);
    return r;
}

// The new integer is handed over to o, which releases it together with itself, so callers keep no
// reference.
void add_int(json_object *o, const char *key, int32_t v) { json_object_object_add(o, key, json_object_new_int(v)); }

} // namespace

// ---- camera-side motion detection ----

void on_cgi_get_ipc_motion(char *request) { ask_channel(request, kReqCamMotionGet); }

void on_cgi_get_ipc_motion_cb(const NvrAnswer &a)
{
    // 26 KB: kept off the receiving thread's stack.
    std::unique_ptr<CameraMotionRecord> r(new CameraMotionRecord(record_at<CameraMotionRecord>(a.data)));
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "chnid", r->chnid);
    add_int(o.get(), "enable", r->enable);
    add_int(o.get(), "sensitivity", r->sensitivity);
    add_int(o.get(), "minsize", r->minsize);
    add_int(o.get(), "mintime", r->mintime);
    add_int(o.get(), "adaptability", r->adaptability);
    json_object_object_add(o.get(), "map_mask", nvr_json_text(r->map_mask, sizeof r->map_mask));
    json_object_object_add(o.get(), "effective", get_schedule_json_object_ipc(&r->effective));
    add_int(o.get(), "isNtPlatform", r->isNtPlatform);
    nvr_write_json(o.get());
}

void on_cgi_set_ipc_motion(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson);
    if (!req)
        return;
    std::unique_ptr<CameraMotionSet> msg(new CameraMotionSet);
    memset(msg.get(), 0, sizeof *msg);
    msg->mask = get_copy_flag_by_json(req.get(), "copyChn", "copyCnt") | cam_channel_bit(chn);
    msg->chnid = chn;
    msg->enable = nvr_int(req.get(), "enable");
    msg->sensitivity = nvr_int(req.get(), "sensitivity");
    msg->minsize = nvr_int(req.get(), "minsize");
    msg->mintime = nvr_int(req.get(), "mintime");
    msg->adaptability = nvr_int(req.get(), "adaptability");
    nvr_text(req.get(), "map_mask", msg->map_mask, sizeof msg->map_mask);
    get_schedule_by_json_ipc(req.get(), "effective", &msg->effective);
    nvr_ask(kReqCamMotionSet, msg.get(), sizeof *msg, kCamErrJson);
}

// ---- free text query ----

void on_cgi_query_ipc_text(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrText, kCamErrText);
    if (!req)
        return;
    CameraTextQuery msg;
    memset(&msg, 0, sizeof msg);
    msg.chnid = chn;
    msg.mainType = nvr_int(req.get(), "mainType");
    msg.subType = nvr_int(req.get(), "subType");
    nvr_text(req.get(), "time", msg.time, sizeof msg.time);
    nvr_ask(kReqCamTextQuery, &msg, sizeof msg, kCamErrText);
}

void on_cgi_query_ipc_text_cb(const NvrAnswer &a)
{
    std::string text(reinterpret_cast<const char *>(a.data), strnlen(reinterpret_cast<const char *>(a.data), a.size));
    cgi_writeback_webserver(kCamErrText, text.c_str());
}

// ---- auto tracking ----

void on_cgi_get_auto_tracking_status(char *request) { ask_channel(request, kReqCamAutoTrackGet); }

void on_cgi_get_auto_tracking_status_cb(const NvrAnswer &a)
{
    std::unique_ptr<AutoTrackRecord> r(new AutoTrackRecord(record_at<AutoTrackRecord>(a.data)));
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "chnid", r->chnid);
    add_int(o.get(), "enable", r->enable);
    add_int(o.get(), "show", r->show);
    add_int(o.get(), "sensitivity", r->sensitivity);
    add_int(o.get(), "time", r->time);
    add_int(o.get(), "manual_tracking", r->manual_tracking);
    add_int(o.get(), "zoom_mode", r->zoom_mode);
    add_int(o.get(), "zoom_number", r->zoom_number);
    json_object_object_add(o.get(), "area", nvr_json_text(r->area, sizeof r->area));
    add_int(o.get(), "humanVehicleSupport", r->humanVehicleSupport);
    add_int(o.get(), "trackingObject", r->trackingObject);
    add_int(o.get(), "reportMotion", r->reportMotion);
    json_object_object_add(o.get(), "schedule", get_schedule_json_object(&r->schedule));
    nvr_write_json(o.get());
}

void on_cgi_set_auto_tracking_status(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson);
    if (!req)
        return;
    json_object *r = req.get();
    std::unique_ptr<AutoTrackSet> msg(new AutoTrackSet);
    memset(msg.get(), 0, sizeof *msg);
    char channels[kCamChannels + 1];
    nvr_text(r, "channels", channels, sizeof channels);
    msg->mask = get_channel_mask(channels) | cam_channel_bit(chn);
    msg->chnid = chn;
    msg->enable = nvr_int(r, "enable");
    msg->show = nvr_int(r, "show");
    msg->sensitivity = nvr_int(r, "sensitivity");
    msg->time = nvr_int(r, "time");
    msg->manual_tracking = nvr_int(r, "manual_tracking");
    msg->zoom_mode = nvr_int(r, "zoom_mode");
    msg->zoom_number = nvr_int(r, "zoom_number");
    get_schedule_by_json(r, "schedule", &msg->schedule); // left all zero when absent
    nvr_text(r, "area", msg->area, sizeof msg->area);
    msg->humanVehicleSupport = nvr_int(r, "humanVehicleSupport");
    msg->trackingObject = nvr_int(r, "trackingObject");
    msg->reportMotion = nvr_int(r, "reportMotion");
    nvr_ask(kReqCamAutoTrackSet, msg.get(), sizeof *msg, kCamErrJson);
}

// ---- PTZ support, watermark, event stream, night mode ----

void on_cgi_get_ptz_support(char *request) { ask_channel(request, kReqCamPtzSupport); }

void on_cgi_get_watermark(char *request) { ask_channel(request, kReqCamWatermarkGet); }

void on_cgi_get_watermark_cb(const NvrAnswer &answer)
{
    WatermarkAnswer a = record_at<WatermarkAnswer>(answer.data);
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "chnid", a.chnid);
    add_int(o.get(), "enable", a.enable);
    json_object_object_add(o.get(), "watermark", nvr_json_text(a.watermark, sizeof a.watermark));
    nvr_write_json(o.get());
}

void on_cgi_set_watermark(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson);
    if (!req)
        return;
    WatermarkSet msg;
    memset(&msg, 0, sizeof msg);
    msg.chnid = chn;
    msg.enable = nvr_int(req.get(), "enable");
    nvr_text(req.get(), "watermark", msg.watermark, sizeof msg.watermark);
    // The copy travels as characters: the request's text with this channel's place set.
    nvr_text(req.get(), "copy", msg.copy, sizeof msg.copy);
    msg.copy[chn] = '1';
    nvr_ask(kReqCamWatermarkSet, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_get_ipc_event_stream(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson);
    if (!req)
        return;
    EventStreamQuery msg = {chn, nvr_int(req.get(), "fisheyeType")};
    nvr_ask(kReqCamEventStreamGet, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_get_ipc_event_stream_cb(const NvrAnswer &a)
{
    EventStreamRecord r = record_at<EventStreamRecord>(a.data);
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "chnid", r.chnid);
    add_int(o.get(), "enable", r.enable);
    add_int(o.get(), "framerate", r.framerate);
    add_int(o.get(), "bitrate", r.bitrate);
    add_int(o.get(), "iframeinterval", r.iframeinterval);
    nvr_write_json(o.get());
}

void on_cgi_set_ipc_event_stream(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrJson);
    if (!req)
        return;
    EventStreamRecord msg;
    memset(&msg, 0, sizeof msg);
    msg.chnid = chn;
    msg.enable = nvr_int(req.get(), "enable");
    msg.framerate = nvr_int(req.get(), "framerate");
    msg.bitrate = nvr_int(req.get(), "bitrate");
    msg.iframeinterval = nvr_int(req.get(), "iframeinterval");
    nvr_ask(kReqCamEventStreamSet, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_get_ipc_lpr_night_mode(char *request) { ask_channel(request, kReqCamLprNightMode); }

void on_cgi_get_ipc_lpr_night_mode_cb(const NvrAnswer &a)
{
    LprNightMode r = record_at<LprNightMode>(a.data);
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "chnid", r.chnid);
    add_int(o.get(), "nightMode", r.nightMode);
    nvr_write_json(o.get());
}

// ---- audio and capabilities ----

void on_cgi_get_ipc_audio_info(char *request) { ask_channel(request, kReqCamAudioGet); }

namespace {

// Keeps a count received from the daemon within the array it describes, so the loops below cannot
// run past the end. With a max of 8, -1 becomes 0, 3 stays 3 and 20 becomes 8.
int clamp_count(int32_t n, int max) { return n < 0 ? 0 : (n > max ? max : n); }

// Returns an object the caller owns until it is added to a parent; the audio answer hands it over
// under "config".
json_object *audio_config_object(const AudioConfig &c)
{
    json_object *o = json_object_new_object();
    add_int(o, "chnid", c.chnid);
    add_int(o, "audioEnable", c.audioEnable);
    add_int(o, "audioMode", c.audioMode);
    add_int(o, "denoise", c.denoise);
    add_int(o, "encoding", c.encoding);
    add_int(o, "sampleRate", c.sampleRate);
    add_int(o, "inputGain", c.inputGain);
    add_int(o, "inputMode", c.inputMode);
    add_int(o, "audioGainControl", c.audioGainControl);
    add_int(o, "outputVolume", c.outputVolume);
    add_int(o, "audioBitrate", c.audioBitrate);
    return o;
}

// Builds one encoding with its sample rates, each holding its own list of bitrates. Both counts
// come from the record and are clamped separately, and a count of 0 gives an empty array rather
// than a missing key.
json_object *audio_option_object(const AudioEncodingOption &opt)
{
    json_object *o = json_object_new_object();
    add_int(o, "encodeValue", opt.encodeValue);
    json_object *rates = json_object_new_array();
    for (int i = 0; i < clamp_count(opt.rateCount, kAudioRates); ++i) {
        const AudioRateEntry &e = opt.rate[i];
        json_object *r = json_object_new_object();
        add_int(r, "sampleRateValue", e.sampleRateValue);
        json_object *bits = json_object_new_array();
        for (int b = 0; b < clamp_count(e.bitrateCount, kAudioBitrates); ++b)
            json_object_array_add(bits, json_object_new_int(e.bitrate[b]));
        json_object_object_add(r, "bitrateInfo", bits);
        // The finished rate, with its bitrate list inside, now belongs to the array, so nothing
        // has to be released here.
        json_object_array_add(rates, r);
    }
    json_object_object_add(o, "sampleRateInfo", rates);
    return o;
}

} // namespace

void on_cgi_get_ipc_audio_info_cb(const NvrAnswer &a)
{
    std::unique_ptr<AudioInfoRecord> r(new AudioInfoRecord(record_at<AudioInfoRecord>(a.data)));
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "res", r->res);
    add_int(o.get(), "support", r->support);
    add_int(o.get(), "supportMode", r->supportMode);
    add_int(o.get(), "supportInputMode", r->supportInputMode);
    json_object_object_add(o.get(), "config", audio_config_object(r->config));
    json_object *options = json_object_new_array();
    for (int i = 0; i < clamp_count(r->optionCount, kAudioEncodings); ++i)
        json_object_array_add(options, audio_option_object(r->option[i]));
    json_object_object_add(o.get(), "options", options);
    nvr_write_json(o.get());
}

void on_cgi_set_ipc_audio_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    AudioSetRequest msg;
    memset(&msg, 0, sizeof msg);
    char channels[kCamChannels + 1];
    nvr_text(r, "channels", channels, sizeof channels);
    AudioConfig &c = msg.config;
    c.chnid = nvr_int(r, "chnid");
    // The channel is passed on unchecked; only its low six bits name the mask bit.
    msg.mask = get_channel_mask(channels) | (uint64_t{1} << (static_cast<uint32_t>(c.chnid) & 63u));
    c.audioEnable = nvr_int(r, "audioEnable");
    c.audioMode = nvr_int(r, "audioMode");
    c.denoise = nvr_int(r, "denoise");
    c.encoding = nvr_int(r, "encoding");
    c.sampleRate = nvr_int(r, "sampleRate");
    c.inputGain = nvr_int(r, "inputGain");
    c.inputMode = nvr_int(r, "inputMode");
    c.audioGainControl = nvr_int(r, "audioGainControl");
    c.outputVolume = nvr_int(r, "outputVolume");
    c.audioBitrate = nvr_int(r, "audioBitrate");
    nvr_ask(kReqCamAudioSet, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_get_ipc_system_info(char *request) { ask_channel(request, kReqCamSystemInfo); }

void on_cgi_get_ipc_system_info_cb(const NvrAnswer &a)
{
    SystemInfoRecord r = record_at<SystemInfoRecord>(a.data);
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "res", r.res);
    add_int(o.get(), "audioSupport", r.audioSupport);
    add_int(o.get(), "audioSupportMode", r.audioSupportMode);
    add_int(o.get(), "audioLineInputSupport", r.audioLineInputSupport);
    add_int(o.get(), "systemSpeakerSupport", r.systemSpeakerSupport);
    add_int(o.get(), "systemManualSpeedSupport", r.systemManualSpeedSupport);
    nvr_write_json(o.get());
}

// ---- custom parameter ----

void on_cgi_get_ipc_custom_param(char *request)
{
    int32_t chn = 0;
    JsonPtr req = nvr_parse_channel(request, "chnid", &chn, kCamErrJson, kCamErrText);
    if (!req)
        return;
    CustomParamRequest msg;
    memset(&msg, 0, sizeof msg);
    msg.chnid = chn;
    nvr_text(req.get(), "url", msg.url, sizeof msg.url);
    nvr_ask(kReqCamCustomParam, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_get_ipc_custom_param_cb(const NvrAnswer &answer)
{
    CustomParamAnswer a = record_at<CustomParamAnswer>(answer.data);
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "res", a.res);
    add_int(o.get(), "chnid", a.chnid);
    json_object_object_add(o.get(), "data", nvr_json_text(a.data, sizeof a.data));
    nvr_write_json(o.get());
}
