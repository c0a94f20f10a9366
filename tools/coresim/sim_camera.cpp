// Simulated cameras behind the camera module's requests: every channel has its own image
// parameters, named parameters, watermark, event stream, audio, camera-side motion detection and
// auto tracking, so a set followed by a get shows the change. The daemon's free-text command
// (4002) is looked up in a fixed table of questions; it is never run.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "modules/camera/camera_records.h"
#include "tools/coresim/sim.h"

namespace {

// Holds one block of settings per channel and serves the camera requests from it. A get finds the
// channel with channel_of and sends that channel's record, or an empty answer if the number is out
// of range. A set checks the payload size, changes one channel, a list or a mask of them, and
// answers with a status. Fields the camera only reports are restored from the old record during a
// set. The blocks are built with defaults on first use through cams(), while online and motion
// flags come from sim_state().
struct SimCamera {
    ImageEnhanceRecord enhance;
    ImageDisplayRecord display;
    WatermarkAnswer watermark;
    EventStreamRecord stream;
    AudioConfig audio;
    CameraMotionRecord motion;
    AutoTrackRecord tracking;
    std::map<std::string, std::string> params; // "page|http|key" -> value
};

// Filled by its constructor before any handler sees it, so a get without an earlier set returns
// the defaults below.
struct CameraSim {
    SimCamera cam[kSimChannels];
    CameraSim()
    {
        for (int i = 0; i < kSimChannels; ++i) {
            SimCamera &c = cam[i];
            // Each record is cleared on its own. A memset over the whole SimCamera would destroy
            // the params map.
            memset(&c.enhance, 0, sizeof c.enhance);
            memset(&c.display, 0, sizeof c.display);
            memset(&c.watermark, 0, sizeof c.watermark);
            memset(&c.stream, 0, sizeof c.stream);
            memset(&c.audio, 0, sizeof c.audio);
            memset(&c.motion, 0, sizeof c.motion);
            memset(&c.tracking, 0, sizeof c.tracking);
            c.enhance.whiteblance = 1;
            c.enhance.wdrlevel = 50;
            c.enhance.dismode = 1;
            snprintf(c.enhance.sdkversion, sizeof c.enhance.sdkversion, "SIM-SDK-2.1");
            c.display.lighttype = 1;
            // Varies by channel so that cameras differ: channel 5 has structure type 2, model
            // "SIM-CAM-101" and version "V1.5".
            c.display.structuretype = i % 3;
            snprintf(c.display.sensortype, sizeof c.display.sensortype, "SIM-S1");
            snprintf(c.display.productmodel, sizeof c.display.productmodel, "SIM-CAM-%d", 100 + i % 4);
            snprintf(c.display.softversion, sizeof c.display.softversion, "V1.%d", i % 10);
            snprintf(c.display.sdkversion, sizeof c.display.sdkversion, "SIM-SDK-2.1");
            c.watermark.chnid = i;
            // Channels count from 0 and the text from 1, so channel 0 shows "CH1".
            snprintf(c.watermark.watermark, sizeof c.watermark.watermark, "CH%d", i + 1);
            // This and the audio defaults are positional, with the channel first, so they depend
            // on the field order of the records.
            c.stream = {i, 0, 1, 15, 1024, 30};
            c.audio = {i, 0, 0, 0, 1, 8000, 50, 0, 0, 50, 64};
            c.motion.chnid = i;
            c.motion.sensitivity = 50;
            c.tracking.chnid = i;
            c.tracking.sensitivity = 3;
        }
    }
};

CameraSim &cams()
{
    // Built on the first call and kept on the heap until the program ends; later calls return the
    // same object.
    static std::unique_ptr<CameraSim> s(new CameraSim);
    return *s;
}

// Tests the range only. Offline cameras can be read and set here; handlers that care about being
// online ask sim_state() themselves.
bool valid(int32_t chn) { return chn >= 0 && chn < kSimChannels; }

// The channel a request names at offset 0, or -1 (answered without a record).
int32_t channel_of(const SimRequest &req)
{
    // A payload too short for the number reads as 0 and so means channel 0; only a number out of
    // range gives -1.
    int32_t chn = req.i32(0);
    return valid(chn) ? chn : -1;
}

// Sends the code a full answer would have, without bytes: request 3221 is answered under 8221
// either way.
void empty_answer(const SimRequest &req, SimReply &reply) { reply.send(req.code + 5000, nullptr, 0); }

// Applies `fn` to every channel whose bit is set.
template <typename Fn> void each_in_mask(uint64_t mask, Fn fn)
{
    // Mask 0x5 applies fn to cameras 0 and 2. Bits above the last channel are ignored.
    for (int i = 0; i < kSimChannels; ++i)
        if ((mask >> i) & 1)
            fn(cams().cam[i]);
}

void on_enhance_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    ImageEnhanceAnswer a = {chn, cams().cam[chn].enhance};
    reply.send_record(8221, a);
}

void on_enhance_set(const SimRequest &req, SimReply &reply)
{
    ImageEnhanceSet msg;
    if (!req.as(&msg))
        return reply.status(req.code, -1);
    // This request lists channel numbers instead of a mask. Slots holding an invalid number are
    // skipped, so unused ones do not fail the set.
    for (int i = 0; i < kCamChannels; ++i) {
        int32_t chn = msg.channel[i];
        if (!valid(chn))
            continue;
        ImageEnhanceRecord &e = cams().cam[chn].enhance;
        // The new record is copied afresh for each channel because the reported values put back
        // into it differ between cameras.
        ImageEnhanceRecord next = msg.rec;
        next.dismode = e.dismode; // what the camera reports, never set
        next.exposurectrl = e.exposurectrl;
        memcpy(next.sdkversion, e.sdkversion, sizeof next.sdkversion);
        e = next;
    }
    reply.status(req.code, 0);
}

void on_display_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    ImageDisplayMsg a = {chn, cams().cam[chn].display};
    reply.send_record(8223, a);
}

void on_display_set(const SimRequest &req, SimReply &reply)
{
    ImageDisplayMsg msg;
    if (!req.as(&msg) || !valid(msg.id))
        return reply.status(req.code, -1);
    // d still holds the old record while next is prepared; assigning earlier would lose the
    // reported fields that are copied back.
    ImageDisplayRecord &d = cams().cam[msg.id].display;
    ImageDisplayRecord next = msg.rec;
    // Fields the camera reports but does not take.
    next.smartIrMath = d.smartIrMath;
    next.smartIrLimit = d.smartIrLimit;
    memcpy(next.chipninterface, d.chipninterface, sizeof next.chipninterface);
    next.nearSmartirValue = d.nearSmartirValue;
    next.farSmartirValue = d.farSmartirValue;
    next.midSmartirValue = d.midSmartirValue;
    next.lenCorrectType = d.lenCorrectType;
    memcpy(next.sensortype, d.sensortype, sizeof next.sensortype);
    memcpy(next.productmodel, d.productmodel, sizeof next.productmodel);
    memcpy(next.softversion, d.softversion, sizeof next.softversion);
    memcpy(next.sdkversion, d.sdkversion, sizeof next.sdkversion);
    // on_model_type computes its answer from the channel number, so keeping this field leaves the
    // two in agreement.
    next.structuretype = d.structuretype;
    d = next;
    reply.status(req.code, 0);
}

std::string param_key(const CommonParamRequest &m)
{
    // The names are fixed-size arrays that may be full without a terminator, so strnlen bounds the
    // length. Names a, b and c give "a|b|c".
    auto field = [](const char *f, size_t n) { return std::string(f, strnlen(f, n)); };
    return field(m.pagename, sizeof m.pagename) + "|" + field(m.httpname, sizeof m.httpname) + "|" +
           field(m.key, sizeof m.key);
}

void on_common_get(const SimRequest &req, SimReply &reply)
{
    CommonParamRequest m;
    if (!req.as(&m) || !valid(m.id))
        return empty_answer(req, reply);
    CommonParamAnswer a;
    memset(&a, 0, sizeof a);
    a.id = m.id;
    // Copies as many bytes as the answer field holds, so the request field must be at least that
    // large. Termination follows because a full field may have none.
    memcpy(a.pagename, m.pagename, sizeof a.pagename);
    memcpy(a.httpname, m.httpname, sizeof a.httpname);
    memcpy(a.key, m.key, sizeof a.key);
    a.pagename[sizeof a.pagename - 1] = a.httpname[sizeof a.httpname - 1] = a.key[sizeof a.key - 1] = '\0';
    auto &params = cams().cam[m.id].params;
    auto it = params.find(param_key(m));
    // A parameter never set reads as "0". A value longer than the field is cut and still
    // terminated.
    snprintf(a.value, sizeof a.value, "%s", it == params.end() ? "0" : it->second.c_str());
    reply.send_record(8225, a);
}

void on_common_set(const SimRequest &req, SimReply &reply)
{
    CommonParamRequest m;
    if (!req.as(&m) || !valid(m.id))
        return reply.status(req.code, -1);
    // Get and set share param_key, so both cut the names at the same place and meet at the same
    // entry.
    cams().cam[m.id].params[param_key(m)] = std::string(m.value, strnlen(m.value, sizeof m.value));
    reply.status(req.code, 0);
}

void on_model_type(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    // Channel 4 gives 1, the same as its structuretype. status adds 5000, so the answer goes out
    // under 7503.
    reply.status(2503, chn < 0 ? -1 : chn % 3);
}

// Questions the simulated daemon understands; anything else is "unknown command".
void on_text_command(const SimRequest &req, SimReply &reply)
{
    // The text ends at the first zero byte or at the record size, and has to equal a question
    // exactly; extra spaces make it unknown.
    std::string cmd = req.text(0, sizeof(DaemonTextCommand));
    std::string result;
    if (cmd == "version")
        result = "nvr-coresim 1.0";
    else if (cmd == "uptime")
        result = std::to_string(sim_state().uptime_seconds());
    else if (cmd == "channels")
        result = std::to_string(kSimChannels);
    else
        result = "unknown command";
    // The result text starts at a fixed offset, so the bytes before it are filled with zeros. The
    // text is appended and then terminated.
    std::vector<uint8_t> out(kDaemonTextResultOffset, 0);
    out.insert(out.end(), result.begin(), result.end());
    out.push_back(0);
    reply.send(9002, out.data(), out.size());
}

void on_chip_code(const SimRequest &, SimReply &reply)
{
    const char code[] = "SIM-CHIP-0001";
    // sizeof counts the terminator, so 14 bytes go out for 13 characters.
    reply.send(9004, code, sizeof code);
}

void on_motion_status(const SimRequest &, SimReply &reply)
{
    // Built from the live motion flags in sim_state(), not from the detection settings in
    // SimCamera. Motion on online channels 0 and 3 gives 1 + 8 = 9.
    uint64_t mask = 0;
    for (int i = 0; i < kSimChannels; ++i)
        if (sim_state().channels[i].online && sim_state().channels[i].motion)
            mask |= uint64_t{1} << i;
    reply.send(8307, &mask, sizeof mask);
}

CameraTypeRecord type_of(int32_t chn)
{
    CameraTypeRecord r;
    memset(&r, 0, sizeof r);
    r.chnid = chn;
    const SimChannel &c = sim_state().channels[chn];
    if (c.online) {
        snprintf(r.ipaddr, sizeof r.ipaddr, "%s", c.ip.c_str());
        // The length is that of the source field, so the target must be at least as large; the
        // rest stays zero. An offline channel returns only its number.
        memcpy(r.model, cams().cam[chn].display.productmodel, sizeof cams().cam[chn].display.productmodel);
        memcpy(r.fwversion, cams().cam[chn].display.softversion, sizeof cams().cam[chn].display.softversion);
    }
    return r;
}

void on_channels_model(const SimRequest &, SimReply &reply)
{
    std::vector<CameraTypeRecord> all;
    // Offline channels are included, so the position of a record in the answer equals its channel
    // number.
    for (int i = 0; i < kSimChannels; ++i)
        all.push_back(type_of(i));
    reply.send_records(7505, all.data(), all.size(), sizeof(CameraTypeRecord));
}

void on_camera_type(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    reply.send_record(7507, type_of(chn));
}

void on_motion_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    reply.send_record(8358, cams().cam[chn].motion);
}

void on_motion_set(const SimRequest &req, SimReply &reply)
{
    // m is a pointer to a heap record, hence as(m.get()); T is then the record type and the size
    // check uses its full size.
    std::unique_ptr<CameraMotionSet> m(new CameraMotionSet);
    if (!req.as(m.get()))
        return reply.status(req.code, -1);
    // Terminated once here, before the copies, so that every selected camera gets a terminated
    // map.
    m->map_mask[sizeof m->map_mask - 1] = '\0';
    // Fields are copied one at a time and chnid is not among them, so each camera keeps its own
    // number.
    each_in_mask(m->mask, [&](SimCamera &c) {
        c.motion.enable = m->enable;
        c.motion.sensitivity = m->sensitivity;
        c.motion.minsize = m->minsize;
        c.motion.mintime = m->mintime;
        c.motion.adaptability = m->adaptability;
        memcpy(c.motion.map_mask, m->map_mask, sizeof c.motion.map_mask);
        c.motion.effective = m->effective;
    });
    reply.status(req.code, 0);
}

void on_text_query(const SimRequest &req, SimReply &reply)
{
    CameraTextQuery q;
    if (!req.as(&q) || !valid(q.chnid))
        return empty_answer(req, reply);
    char text[160];
    // At most 31 fixed characters, three numbers of 11 and 63 of time make 127, which fits in 160,
    // so n is the real length. The answer is sent without a terminator.
    int n = snprintf(text, sizeof text, "channel %d type %d/%d at %.63s: no entries", q.chnid, q.mainType, q.subType,
                     std::string(q.time, strnlen(q.time, sizeof q.time)).c_str());
    reply.send(8360, text, static_cast<size_t>(n < 0 ? 0 : n));
}

void on_tracking_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    reply.send_record(8294, cams().cam[chn].tracking);
}

void on_tracking_set(const SimRequest &req, SimReply &reply)
{
    std::unique_ptr<AutoTrackSet> m(new AutoTrackSet);
    if (!req.as(m.get()))
        return reply.status(req.code, -1);
    m->area[sizeof m->area - 1] = '\0';
    // As in on_motion_set, the channel number is left alone, since one message may go to several
    // cameras.
    each_in_mask(m->mask, [&](SimCamera &c) {
        AutoTrackRecord &t = c.tracking;
        t.enable = m->enable;
        t.show = m->show;
        t.sensitivity = m->sensitivity;
        t.time = m->time;
        t.manual_tracking = m->manual_tracking;
        t.zoom_mode = m->zoom_mode;
        t.zoom_number = m->zoom_number;
        t.schedule = m->schedule;
        memcpy(t.area, m->area, sizeof t.area);
        t.trackingObject = m->trackingObject;
        t.reportMotion = m->reportMotion;
    });
    reply.status(req.code, 0);
}

// The first eight channels (the online ones) have PTZ cameras on even channels.
void on_ptz_support(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    // The range test comes first to guard the index. Channel 2 is supported when online, channel 3
    // is not; a bad number gets the same -1 as an unsupported channel.
    bool ptz = chn >= 0 && sim_state().channels[chn].online && chn % 2 == 0;
    reply.status(req.code, ptz ? 0 : -1);
}

void on_watermark_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    reply.send_record(6213, cams().cam[chn].watermark);
}

void on_watermark_set(const SimRequest &req, SimReply &reply)
{
    WatermarkSet m;
    if (!req.as(&m) || !valid(m.chnid))
        return reply.status(req.code, -1);
    for (int i = 0; i < kSimChannels; ++i) {
        // The flags are characters, so '1' is compared and not the number 1. chnid only has to be
        // valid; the copy flags alone decide which channels change.
        if (m.copy[i] != '1')
            continue;
        WatermarkAnswer &w = cams().cam[i].watermark;
        w.enable = m.enable;
        memcpy(w.watermark, m.watermark, sizeof w.watermark);
        // Terminated in each copy because the incoming text may fill the whole field.
        w.watermark[sizeof w.watermark - 1] = '\0';
    }
    reply.status(req.code, 0);
}

void on_stream_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    reply.send_record(6217, cams().cam[chn].stream);
}

void on_stream_set(const SimRequest &req, SimReply &reply)
{
    EventStreamRecord m;
    if (!req.as(&m) || !valid(m.chnid))
        return reply.status(req.code, -1);
    // Cleared so that a later get returns 0 here whatever the sender put in. The rest is kept as
    // received, and chnid already equals the index.
    m.reserved = 0;
    cams().cam[m.chnid].stream = m;
    reply.status(req.code, 0);
}

void on_night_mode(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    // Derived from the image settings: any smartir value other than 0, as set by on_enhance_set,
    // reads as 1.
    LprNightMode m = {chn, cams().cam[chn].enhance.smartir != 0 ? 1 : 0};
    reply.send_record(6219, m);
}

void on_audio_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    std::unique_ptr<AudioInfoRecord> r(new AudioInfoRecord);
    memset(r.get(), 0, sizeof *r);
    r->support = 1;
    r->supportMode = 3;
    r->supportInputMode = 1;
    const int32_t encodings[] = {0, 1, 2}; // three codecs, two rates each
    // Must match the number of encodings filled in below. The options are the same for every
    // channel; only config is the channel's own.
    r->optionCount = 3;
    for (int e = 0; e < 3; ++e) {
        AudioEncodingOption &o = r->option[e];
        o.encodeValue = encodings[e];
        o.rateCount = 2;
        for (int s = 0; s < 2; ++s) {
            o.rate[s].sampleRateValue = s == 0 ? 8000 : 16000;
            o.rate[s].bitrateCount = 2;
            // Every rate offers bitrates 32 and 64, so the default configuration, 8000 with 64, is
            // among the options.
            o.rate[s].bitrate[0] = 32;
            o.rate[s].bitrate[1] = 64;
        }
    }
    r->config = cams().cam[chn].audio;
    reply.send_record(8371, *r);
}

void on_audio_set(const SimRequest &req, SimReply &reply)
{
    AudioSetRequest m;
    if (!req.as(&m))
        return reply.status(req.code, -1);
    for (int i = 0; i < kSimChannels; ++i)
        if ((m.mask >> i) & 1) {
            cams().cam[i].audio = m.config;
            // One config is shared by all channels of the mask, so the number in it is replaced by
            // each channel's own.
            cams().cam[i].audio.chnid = i;
        }
    reply.status(req.code, 0);
}

void on_system_info(const SimRequest &req, SimReply &reply)
{
    int32_t chn = channel_of(req);
    if (chn < 0)
        return empty_answer(req, reply);
    SystemInfoRecord r;
    memset(&r, 0, sizeof r);
    r.audioSupport = 1;
    r.audioSupportMode = 3;
    r.audioLineInputSupport = 1;
    // Odd channels have a system speaker and even ones do not, so both cases can be seen.
    r.systemSpeakerSupport = chn % 2;
    r.systemManualSpeedSupport = 1;
    reply.send_record(8376, r);
}

void on_custom_param(const SimRequest &req, SimReply &reply)
{
    CustomParamRequest m;
    if (!req.as(&m) || !valid(m.chnid))
        return empty_answer(req, reply);
    CustomParamAnswer a;
    memset(&a, 0, sizeof a);
    a.chnid = m.chnid;
    // The URL is only quoted in the text; nothing is fetched, and the result is 200 for any URL.
    // Its length is limited to the field and to 255 characters.
    snprintf(a.data, sizeof a.data, "GET %.255s: 200", std::string(m.url, strnlen(m.url, sizeof m.url)).c_str());
    reply.send_record(8377, a);
}

} // namespace

// The handlers write most answer codes as literals equal to the request code + 5000, so changing a
// code here means changing the literal too.
SIM_HANDLERS({3221, on_enhance_get}, {3280, on_enhance_set}, {3223, on_display_get}, {3224, on_display_set},
             {3225, on_common_get}, {3226, on_common_set}, {2503, on_model_type}, {4002, on_text_command},
             {4004, on_chip_code}, {3307, on_motion_status}, {2505, on_channels_model}, {2507, on_camera_type},
             {3358, on_motion_get}, {3366, on_motion_set}, {3360, on_text_query}, {3294, on_tracking_get},
             {3375, on_tracking_set}, {1262, on_ptz_support}, {1213, on_watermark_get}, {1216, on_watermark_set},
             {1217, on_stream_get}, {1218, on_stream_set}, {1219, on_night_mode}, {3371, on_audio_get},
             {3372, on_audio_set}, {3376, on_system_info}, {3377, on_custom_param})
