// Simulated answers of the retail and image-schedule requests: counting resets and change
// notices are acknowledged, face capture settings are kept per channel, and every simulated
// camera keeps its image templates, areas and three schedule tables, so a set followed by a get
// shows the change.
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "modules/camera/image_sched_records.h"
#include "modules/camera/retail_records.h"
#include "tools/coresim/sim.h"

namespace {

// Settings live per channel in one RetailSim, which set handlers change and get handlers copy into
// an answer with the request code plus 5000. A get for a channel out of range receives an empty
// payload, and the template, area and schedule sets drop such a channel without answering.
// Schedules are kept as raw bytes rather than records: table_of maps a table's get code and set
// code to the same descriptor, and the set code is the storage key, which is how both directions
// meet.
struct RetailSim {
    ImageTemplateRecord templates[kSimChannels];
    CamAreaAnswer areas[kSimChannels];
    FaceCaptureRecord face[kSimChannels];
    // Schedule tables by set code, then channel: the schedule part, from the answer's offset 4.
    std::map<int32_t, std::map<int32_t, std::vector<uint8_t>>> tables;
    RetailSim()
    {
        memset(templates, 0, sizeof templates);
        memset(areas, 0, sizeof areas);
        memset(face, 0, sizeof face);
        // This must follow the memsets, which would otherwise wipe the channel numbers and version
        // texts.
        for (int i = 0; i < kSimChannels; ++i) {
            templates[i].channel = i;
            snprintf(areas[i].sdkversion, sizeof areas[i].sdkversion, "SIM-SDK-2.1");
        }
    }
};

RetailSim &sim()
{
    static std::unique_ptr<RetailSim> s(new RetailSim);
    return *s;
}

bool valid(int32_t chn) { return chn >= 0 && chn < kSimChannels; }

void empty_answer(const SimRequest &req, SimReply &reply) { reply.send(req.code + 5000, nullptr, 0); }

void on_ack(const SimRequest &req, SimReply &reply) { reply.status(req.code, 0); }

// A group or POS id out of range is refused with -1.
void on_group_ack(const SimRequest &req, SimReply &reply)
{
    int32_t g = req.i32(0);
    reply.status(req.code, g >= 0 && g < kPcntGroups ? 0 : -1);
}

void on_pos_ack(const SimRequest &req, SimReply &reply)
{
    int32_t id = req.i32(0);
    reply.status(req.code, id >= 0 && id < kPosSources ? 0 : -1);
}

void on_notice(const SimRequest &, SimReply &) {}

void on_face_set(const SimRequest &req, SimReply &reply)
{
    FaceCaptureRecord rec;
    // The channel id is checked before it indexes the face array, and only once the record has
    // been decoded.
    if (!req.as(&rec) || !valid(rec.chn_id))
        return reply.status(req.code, -1);
    // The camera keeps no notification password in the simulation's memory.
    memset(rec.http_password, 0, sizeof rec.http_password);
    sim().face[rec.chn_id] = rec;
    reply.status(req.code, 0);
}

void on_template_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!valid(chn))
        return empty_answer(req, reply);
    reply.send_record(req.code + 5000, sim().templates[chn]);
}

// Templates not set by the request keep what the camera had.
void on_template_set(const SimRequest &req, SimReply &)
{
    ImageTemplateRecord rec;
    if (!req.as(&rec) || !valid(rec.channel))
        return;
    ImageTemplateRecord &cur = sim().templates[rec.channel];
    for (int i = 0; i < kImageTemplates; ++i)
        if (rec.tmpl[i].present == 1) {
            cur.tmpl[i] = rec.tmpl[i];
            // The present mark selects templates within a request; it is reset in the stored copy
            // so that a later get does not return it.
            cur.tmpl[i].present = 0;
        }
    if (rec.has_sche) {
        cur.has_sche = rec.has_sche;
        memcpy(cur.period, rec.period, sizeof cur.period);
    }
}

void on_areas_get(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!valid(chn))
        return empty_answer(req, reply);
    reply.send_record(req.code + 5000, sim().areas[chn]);
}

void on_areas_set(const SimRequest &req, SimReply &)
{
    CamAreaSet msg;
    if (!req.as(&msg))
        return;
    // The loop stops at the request's count or at kSimChannels, whichever is lower, and a negative
    // count changes nothing. A bad id skips that entry alone.
    for (int i = 0; i < msg.count && i < kSimChannels; ++i) {
        int32_t chn = msg.channel[i];
        if (!valid(chn))
            continue;
        sim().areas[chn].enable = msg.enable;
        memcpy(sim().areas[chn].area, msg.area, sizeof msg.area);
    }
}

void on_area_delete(const SimRequest &req, SimReply &)
{
    CamAreaDelete msg;
    if (!req.as(&msg) || !valid(msg.chan_id))
        return;
    CamAreaAnswer &a = sim().areas[msg.chan_id];
    // An area_id of kCamAreas, one past the last index, clears all areas; lower valid ids clear
    // one, and other values change nothing.
    if (msg.area_id == kCamAreas)
        memset(a.area, 0, sizeof a.area);
    else if (msg.area_id >= 0 && msg.area_id < kCamAreas)
        memset(&a.area[msg.area_id], 0, sizeof a.area[msg.area_id]);
}

const CamSchedTable *table_of(int32_t code)
{
    for (const CamSchedTable *t : {&kCamSchedFirst, &kCamSchedExposure, &kCamSchedSecond})
        if (t->get_code == code || t->set_code == code)
            return t;
    return nullptr;
}

void on_schedule_get(const SimRequest &req, SimReply &reply)
{
    const CamSchedTable *t = table_of(req.code);
    int32_t chn = req.i32(0);
    if (!t || !valid(chn))
        return empty_answer(req, reply);
    // A channel whose schedule was never set still gets a full-length answer: its id followed by
    // zeros.
    std::vector<uint8_t> out(t->length, 0);
    memcpy(out.data(), &chn, sizeof chn);
    auto &stored = sim().tables[t->set_code];
    auto it = stored.find(chn);
    if (it != stored.end())
        memcpy(out.data() + kCamSchedAnswerHead, it->second.data(), it->second.size());
    reply.send(req.code + 5000, out.data(), out.size());
}

void on_schedule_set(const SimRequest &req, SimReply &)
{
    const CamSchedTable *t = table_of(req.code);
    // The copy below reads the payload up to t->length, so a shorter request has to be dropped
    // here.
    if (!t || req.size < t->length)
        return;
    const size_t body = t->length - kCamSchedAnswerHead;
    for (int i = 0; i < kSimChannels; ++i) {
        // The request starts with channel ids as 32-bit words, so entry 3 is read at byte 12.
        // Entries that are not valid channels are skipped, and the same schedule is stored for
        // each one that is.
        int32_t chn = req.i32(4 * static_cast<size_t>(i));
        if (!valid(chn))
            continue;
        std::vector<uint8_t> s(body, 0);
        // The body is sized for the answer layout but filled from behind the request head. It fits
        // only while the request head is at least as long as the answer head; bytes left over stay
        // zero.
        memcpy(s.data(), req.payload + kCamSchedRequestHead, t->length - kCamSchedRequestHead);
        sim().tables[t->set_code][chn] = std::move(s);
    }
}

} // namespace

// The schedule handlers pick their table from the request code, so a further table must be listed
// in table_of as well as here; otherwise its get answers empty and its set is ignored.
SIM_HANDLERS({kReqPcntSettingsChanged, on_ack}, {kReqPcntDbReset, on_group_ack}, {kReqPcntLiveviewReset, on_group_ack},
             {kReqPcntActionChanged, on_group_ack}, {kReqPosChanged, on_pos_ack}, {kReqPcntBackupChanged, on_ack},
             {kReqFaceActionsChanged, on_notice}, {kReqFaceCapture, on_face_set},
             {kReqCamImageSchedGet, on_template_get}, {kReqCamImageTemplateSet, on_template_set},
             {kReqCamAreasGet, on_areas_get}, {kReqCamAreasSet, on_areas_set}, {kReqCamAreaDelete, on_area_delete},
             {kReqCamSchedule1Get, on_schedule_get}, {kReqCamExposureSchedGet, on_schedule_get},
             {kReqCamSchedule2Get, on_schedule_get}, {kReqCamSchedule1Set, on_schedule_set},
             {kReqCamExposureSchedSet, on_schedule_set}, {kReqCamSchedule2Set, on_schedule_set})
