// Simulated playback, export and live-view requests: every channel has one recording per day
// (the test clip), playback sessions are numbered, an export sends the clip frame by frame in
// 614504-byte pieces and ends with the -1 piece, and live streams point at the camera's address.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "modules/playback/playback_records.h"
#include "platform/avi.h"
#include "tools/coresim/clip.h"
#include "tools/coresim/scenario.h"
#include "tools/coresim/sim.h"

namespace {

bool valid_channel(int32_t chn) { return chn >= 0 && chn < kSimChannels; }

// Counters live as decimal text in the shared values map under "playback." plus the given word. A
// key seen for the first time is created as an empty string, which atol reads as 0, so the first
// id is 1. Searches and sessions count separately, so both can hand out the same number.
int32_t next_id(const char *what)
{
    std::string &v = sim_state().values[std::string("playback.") + what];
    int32_t id = static_cast<int32_t>(std::atol(v.c_str())) + 1;
    v = std::to_string(id);
    return id;
}

// Looks up with find instead of operator[], so a query never adds an entry to the map. The default
// applies only to a missing key; a stored "0" is returned as 0.
int32_t value_int(const std::string &key, int32_t def)
{
    auto &values = sim_state().values;
    auto it = values.find(key);
    return it == values.end() ? def : static_cast<int32_t>(std::atol(it->second.c_str()));
}

std::string picture_key(int32_t chn, const char *what) { return "picture." + std::to_string(chn) + "." + what; }

// Request 1159: the searched channel has one recording on the searched day, from 08:00 to 09:00.
void on_search(const SimRequest &req, SimReply &reply)
{
    PlaybackSearch s;
    if (!req.as(&s))
        return reply.send(kAnsSearch, nullptr, 0);
    // The mask holds one character per channel and the loop does not stop at a match, so the
    // highest marked channel wins: with '1' at 3 and 7 the search is for 7. With no mark chn stays
    // -1 and the answer is empty.
    int32_t chn = -1;
    for (int i = 0; i < 64; ++i)
        if (s.chnMask[i] == '1')
            chn = i;
    // Keeps the date part only, at most 10 characters, and strnlen also copes with a field that
    // has no terminator. A start of "2024-05-01 13:20:00" gives "2024-05-01", and the recording
    // then runs from "2024-05-01 08:00:00". Anything shorter than 10 characters gets the empty
    // answer, as does a day the scenario marks as a gap.
    std::string day(s.startTime, strnlen(s.startTime, 10));
    if (chn < 0 || day.size() != 10 || sim_recording_gap(chn, day))
        return reply.send(kAnsSearch, nullptr, 0);
    PlaybackSection sec;
    memset(&sec, 0, sizeof sec);
    sec.channel = chn;
    sec.sid = next_id("search");
    sec.recordType = 1;
    snprintf(sec.startTime, sizeof sec.startTime, "%s 08:00:00", day.c_str());
    snprintf(sec.endTime, sizeof sec.endTime, "%s 09:00:00", day.c_str());
    reply.send_record(kAnsSearch, sec);
}

// Request 1161: every search fits on its first page.
void on_search_page(const SimRequest &, SimReply &reply)
{
    reply.send(kAnsSearchPage, nullptr, 0);
}

void on_start(const SimRequest &req, SimReply &reply)
{
    reply.status(req.code, valid_channel(req.i32(0)) ? 0 : -1);
}

// Each call takes a fresh session id, and the time text at offset 8 of the request is echoed back
// as the real play time.
void on_start_mask(const SimRequest &req, SimReply &reply)
{
    PlaybackMaskResult r;
    memset(&r, 0, sizeof r);
    r.sid = next_id("session");
    snprintf(r.realPlayTime, sizeof r.realPlayTime, "%s", req.text(8, 32).c_str());
    reply.send_record(kAnsStartMask, r);
}

// The session id comes from the request and is not looked up in any table; the path is built from
// it, so id 5 gives "/playback/5". The port is the device's own RTSP port.
void on_open_session(const SimRequest &req, SimReply &reply)
{
    PlaybackSessionInfo s;
    memset(&s, 0, sizeof s);
    s.sid = req.i32(0);
    s.port = sim_state().network.rtsp_port;
    snprintf(s.sourcePath, sizeof s.sourcePath, "/playback/%d", s.sid);
    reply.send_record(kAnsOpenSession, s);
}

// The answer is the current wall clock in whole seconds, sent as a bare 8-byte integer instead of
// a record.
void on_play_time(const SimRequest &, SimReply &reply)
{
    int64_t now = static_cast<int64_t>(time(nullptr));
    reply.send(kAnsPlayTime, &now, sizeof now);
}

void on_jump(const SimRequest &req, SimReply &reply)
{
    reply.status(req.code, 0);
}

// Request 1173: the clip, one frame after another, each cut into pieces of at most 614400 bytes;
// then the piece that ends the export.
void on_export(const SimRequest &req, SimReply &reply)
{
    ExportRequest ex;
    // One zeroed heap piece is reused for the whole export, since it is over 600 KB and would
    // weigh on the stack. If it cannot be allocated, nothing is sent, not even the end piece.
    ExportPiece *piece = static_cast<ExportPiece *>(calloc(1, sizeof(ExportPiece)));
    if (!piece)
        return;
    // A short request or an unknown channel skips the frames but still reaches the end piece
    // below, so the receiver sees an empty export instead of waiting.
    if (req.as(&ex) && valid_channel(ex.channel)) {
        size_t at = 0;
        uint32_t n = static_cast<uint32_t>(sizeof kClipFrameSize / sizeof kClipFrameSize[0]);
        for (uint32_t i = 0; i < n; ++i) {
            AviFrameHeader h;
            memset(&h, 0, sizeof h);
            h.fourcc = kAviDefaultFourcc;
            h.width = kClipWidth;
            h.height = kClipHeight;
            h.fps = kClipFps;
            // Frames 0, 10, 20 and so on are flagged as key frames.
            h.flags = i % 10 == 0 ? kAviFrameKey : 0;
            // The cast to 64 bits comes before the multiplication; in 32 bits the product would
            // wrap from frame 4295 on. At 25 frames per second, frame 3 would be stamped 120000.
            h.timestampUs = static_cast<int64_t>(i) * 1000000 / kClipFps;
            h.sequence = i;
            h.dataLength = static_cast<int32_t>(kClipFrameSize[i]);
            // The "pos == 0" test lets a frame of zero length still send one piece carrying its
            // header. A frame of 700000 bytes goes out as 614400 bytes at position 0 and 85600 at
            // position 614400.
            for (int32_t pos = 0; pos == 0 || pos < h.dataLength; pos += kExportPieceMax) {
                int32_t len = h.dataLength - pos < kExportPieceMax ? h.dataLength - pos : kExportPieceMax;
                // Clearing first keeps bytes of the previous piece out of a shorter one. The whole
                // structure is sent each time, so length tells the receiver how much of data
                // counts.
                memset(piece, 0, sizeof *piece);
                memcpy(piece->header, &h, sizeof h);
                piece->position = pos;
                piece->length = len;
                memcpy(piece->data, kClipData + at + static_cast<size_t>(pos), static_cast<size_t>(len));
                reply.send(kAnsExportData, piece, sizeof *piece);
            }
            // The frames lie back to back in the clip data, so the offset moves on by the full
            // frame size only after its last piece is sent.
            at += kClipFrameSize[i];
        }
    }
    memset(piece, 0, sizeof *piece);
    piece->length = kExportPieceEnd;
    reply.send(kAnsExportData, piece, sizeof *piece);
    free(piece);
}

// A reply goes out for a bad channel too, with status -1. The second request value picks the
// stream: 1 is the sub stream and any other value the main one, so channel 2 with 1 gives
// "/ch2/sub".
void on_live(const SimRequest &req, SimReply &reply)
{
    LiveStreamInfo l;
    memset(&l, 0, sizeof l);
    l.channel = req.i32(0);
    l.port = sim_state().network.rtsp_port;
    l.status = valid_channel(l.channel) ? 0 : -1;
    const char *which = req.i32(4) == 1 ? "sub" : "main";
    snprintf(l.rtspAddr, sizeof l.rtspAddr, "rtsp://%s:%d/ch%d/%s", sim_state().network.ip.c_str(), l.port,
             l.channel, which);
    snprintf(l.resPath, sizeof l.resPath, "/ch%d/%s", l.channel, which);
    reply.send_record(kAnsLive, l);
}

// Nothing is answered, and a short record or bad channel changes nothing. The key words must stay
// the same as in on_picture_get, which otherwise falls back to its defaults.
void on_picture_set(const SimRequest &req, SimReply &)
{
    PictureSettings p;
    if (!req.as(&p) || !valid_channel(p.channel))
        return;
    auto &v = sim_state().values;
    v[picture_key(p.channel, "brightness")] = std::to_string(p.brightness);
    v[picture_key(p.channel, "contrast")] = std::to_string(p.contrast);
    v[picture_key(p.channel, "saturation")] = std::to_string(p.saturation);
    v[picture_key(p.channel, "sharpness")] = std::to_string(p.sharpness);
    v[picture_key(p.channel, "noise")] = std::to_string(p.noiseReduction);
    v[picture_key(p.channel, "i2ddnr")] = std::to_string(p.i2ddnr);
}

// Settings never written read as 128, except i2ddnr, which reads as 0. A bad channel gets status
// -1 with these defaults, because on_picture_set stores nothing for it.
void on_picture_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    PictureInfo p;
    memset(&p, 0, sizeof p);
    p.status = valid_channel(chn) ? 0 : -1;
    p.brightness = value_int(picture_key(chn, "brightness"), 128);
    p.contrast = value_int(picture_key(chn, "contrast"), 128);
    p.saturation = value_int(picture_key(chn, "saturation"), 128);
    p.sharpness = value_int(picture_key(chn, "sharpness"), 128);
    p.noiseReduction = value_int(picture_key(chn, "noise"), 128);
    p.i2ddnr = value_int(picture_key(chn, "i2ddnr"), 0);
    reply.send_record(kAnsPicture, p);
}

// Request 3503: one record per channel in channel order, the main and sub stream of an online
// camera and an empty record for a channel without one.
void on_stream_addresses(const SimRequest &, SimReply &reply)
{
    std::vector<StreamAddresses> out;
    for (int chn = 0; chn < kSimChannels; ++chn) {
        const SimChannel &c = sim_state().channels[chn];
        StreamAddresses a;
        memset(&a, 0, sizeof a);
        if (!c.online) {
            // The empty record must be kept: records carry no channel number here, so their
            // position is what ties them to a channel.
            out.push_back(a);
            continue;
        }
        snprintf(a.mainUrl, sizeof a.mainUrl, "rtsp://%s:554/main", c.ip.c_str());
        snprintf(a.subUrl, sizeof a.subUrl, "rtsp://%s:554/sub", c.ip.c_str());
        // Both endpoints share the device's RTSP port and the login, while the URLs above point at
        // the camera's own address. Only the resource paths, set after the loop, tell the two
        // streams apart.
        for (StreamEndpoint *e : {&a.main, &a.sub}) {
            e->port = sim_state().network.rtsp_port;
            snprintf(e->user, sizeof e->user, "viewer");
            snprintf(e->password, sizeof e->password, "%s", sim_state().values["camera.password"].c_str());
        }
        snprintf(a.main.resPath, sizeof a.main.resPath, "/ch%d/main", chn);
        snprintf(a.sub.resPath, sizeof a.sub.resPath, "/ch%d/sub", chn);
        out.push_back(a);
    }
    reply.send_records(kAnsStreamAddresses, out.data(), out.size(), sizeof(StreamAddresses));
}

void on_extern_ports(const SimRequest &, SimReply &reply)
{
    ExternPorts p = {0, 0};
    reply.send_record(kAnsExternPorts, p);
}

// The mark is stored under the first request value alone; the second is only echoed.
// on_transcode_state builds the same key and reports 0 until this has run for that channel.
void on_transcode(const SimRequest &req, SimReply &reply)
{
    TranscodeState s = {req.i32(0), req.i32(4), 1};
    sim_state().values["transcode." + std::to_string(s.ch)] = "1";
    reply.send_record(kAnsTranscode, s);
}

void on_transcode_state(const SimRequest &req, SimReply &reply)
{
    TranscodeState s = {req.i32(0), req.i32(4), value_int("transcode." + std::to_string(req.i32(0)), 0)};
    reply.send_record(kAnsTranscodeState, s);
}

void on_busy_state(const SimRequest &, SimReply &reply)
{
    int32_t free_now = 0;
    reply.send(kAnsBusyState, &free_now, sizeof free_now);
}

// Steering notices a daemon takes without answering.
void on_notice(const SimRequest &, SimReply &) {}

} // namespace

SIM_HANDLERS({kReqSearch, on_search}, {kReqSearchPage, on_search_page}, {kReqStart, on_start},
             {kReqStartMask, on_start_mask}, {kReqOpenSession, on_open_session}, {kReqPlayTime, on_play_time},
             {kReqJump, on_jump}, {kReqExport, on_export}, {kReqLive, on_live}, {kReqPicture, on_picture_set},
             {kReqPictureQuery, on_picture_get}, {kReqStreamAddresses, on_stream_addresses},
             {kReqExternPorts, on_extern_ports}, {kReqTranscode, on_transcode},
             {kReqTranscodeState, on_transcode_state}, {kReqBusyState, on_busy_state})
SIM_HANDLERS({kReqFastForward, on_notice}, {kReqStepBatch, on_notice}, {kReqSlowForward, on_notice},
             {kReqCloseSearch, on_notice}, {kReqStop, on_notice}, {kReqPause, on_notice}, {kReqResume, on_notice},
             {kReqSpeed, on_notice}, {kReqStepForward, on_notice}, {kReqStopExport, on_notice},
             {kReqStopLive, on_notice}, {kReqStopAllLive, on_notice}, {kReqCloseSession, on_notice})
