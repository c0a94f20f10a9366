// Simulated PTZ cameras: per channel a position, 300 presets, 8 tours, 4 patterns, tour and
// auto-scan states, basic settings and an LED, changed by the PTZ requests so that the next
// information or basic-settings request shows the change. Action codes the simulation gives a
// meaning to: preset 22 names (and sets) a preset, 23 clears it, anything else calls it; pattern
// 26 and 21 record, 40 clears.
#include <cstdio>
#include <memory>

#include "modules/ptz/ptz_records.h"
#include "tools/coresim/sim.h"

namespace {

// Each handler decodes its request, resolves the channel through channel_at and changes or copies
// out that channel's SimPtz in the one PtzSim that ptz() builds. Movement, preset, pattern and
// tour requests send no answer, so a client sees stored presets, patterns and tours only by asking
// for the information record afterwards. Queries answer with the request code plus 5000 and with
// an empty payload when the channel is out of range, while on_control and on_basic_set answer with
// a status.
struct SimPtz {
    int32_t pan = 0, tilt = 0, zoom = 1;
    int32_t last_action = 0;
    PtzInfoReply info;
    PtzBasicRecord basic;
    int32_t led = 0;
};

struct PtzSim {
    SimPtz ch[kSimChannels];
    PtzSim()
    {
        for (int i = 0; i < kSimChannels; ++i) {
            memset(&ch[i].info, 0, sizeof ch[i].info);
            memset(&ch[i].basic, 0, sizeof ch[i].basic);
            ch[i].basic.field[1] = i; // chnId
            ch[i].basic.field[9] = 5; // presetSpeed
            ch[i].basic.field[10] = 5; // manualSpeed
        }
    }
};

PtzSim &ptz()
{
    static std::unique_ptr<PtzSim> s(new PtzSim);
    return *s;
}

// Handlers test the result for null instead of checking the range themselves, so the index must
// stay behind this check.
SimPtz *channel_at(int32_t chn) { return chn >= 0 && chn < kSimChannels ? &ptz().ch[chn] : nullptr; }

void on_move(const SimRequest &req, SimReply &)
{
    PtzCommandRecord cmd;
    // The channel is read only after as() has accepted the payload, because cmd holds no defined
    // values before that.
    SimPtz *c = req.as(&cmd) ? channel_at(cmd.channel) : nullptr;
    if (!c)
        return;
    c->last_action = cmd.action;
    c->pan += cmd.panSpeed;
    c->tilt += cmd.tiltSpeed;
}

void on_preset(const SimRequest &req, SimReply &)
{
    PtzCommandRecord cmd;
    SimPtz *c = req.as(&cmd) ? channel_at(cmd.channel) : nullptr;
    // Ids count from 1 and the array from 0, so id 1 lands in slot 0; id 0 has to be refused or
    // the index would become -1.
    if (!c || cmd.id < 1 || cmd.id > kPtzPresets)
        return;
    PtzPresetInfo &p = c->info.preset[cmd.id - 1];
    if (cmd.action == 22) {
        p.enable = 1;
        memcpy(p.name, cmd.name, sizeof p.name);
        // The copied name may fill the field without a terminator, so the last byte is given up
        // for one.
        p.name[sizeof p.name - 1] = '\0';
    } else if (cmd.action == 23) {
        memset(&p, 0, sizeof p);
    } else if (p.enable) {
        // The position is derived from the id so that presets can be told apart: preset 12 gives
        // pan 120 and tilt 12. A preset that is not enabled moves nothing.
        c->pan = cmd.id * 10;
        c->tilt = cmd.id;
    }
}

void on_pattern(const SimRequest &req, SimReply &)
{
    PtzCommandRecord cmd;
    SimPtz *c = req.as(&cmd) ? channel_at(cmd.channel) : nullptr;
    if (!c || cmd.id < 1 || cmd.id > kPtzPatterns)
        return;
    if (cmd.action == 26 || cmd.action == 21)
        c->info.pattern[cmd.id - 1] = 1;
    else if (cmd.action == 40)
        c->info.pattern[cmd.id - 1] = 0;
}

void on_tour_control(const SimRequest &req, SimReply &)
{
    PtzTourControl msg;
    SimPtz *c = req.as(&msg) ? channel_at(msg.channel) : nullptr;
    if (!c || msg.tourId < 1 || msg.tourId > kPtzTours)
        return;
    int t = msg.tourId - 1;
    if (req.code == 1257)
        memset(c->info.tour[t].preset, 0, sizeof c->info.tour[t].preset);
    // Of the three codes sharing this handler only 1260 sets the status to 1; 1257 and 1261 both
    // set it to 0, and 1257 has also emptied the preset list.
    c->info.tourStatus[0][t] = req.code == 1260 ? 1 : 0;
}

void on_tour_set(const SimRequest &req, SimReply &)
{
    PtzTourRequest msg;
    SimPtz *c = req.as(&msg) ? channel_at(msg.channel) : nullptr;
    if (!c || msg.tourId < 1 || msg.tourId > kPtzTours)
        return;
    PtzTourColumns &t = c->info.tour[msg.tourId - 1];
    // Clearing first keeps points of a longer old tour from surviving: when two points replace
    // five, slots 2 to 4 read zero.
    memset(&t, 0, sizeof t);
    int n = msg.count < 0 ? 0 : (msg.count > kPtzTourPoints ? kPtzTourPoints : msg.count);
    for (int i = 0; i < n; ++i) {
        t.preset[i] = msg.point[i].preset;
        t.time[i] = msg.point[i].time;
        t.speed[i] = msg.point[i].speed;
    }
}

void on_fisheye_tour_set(const SimRequest &req, SimReply &)
{
    std::unique_ptr<PtzFisheyeTourRequest> msg(new PtzFisheyeTourRequest);
    SimPtz *c = req.as(msg.get()) ? channel_at(msg->channel) : nullptr;
    // tourIndex counts from 0, unlike tourId in the other tour requests, so it is used as an index
    // without subtracting 1.
    if (!c || msg->tourIndex < 0 || msg->tourIndex >= kPtzTours)
        return;
    c->info.tour[msg->tourIndex] = msg->tour[msg->tourIndex];
}

void on_info(const SimRequest &req, SimReply &reply)
{
    SimPtz *c = channel_at(req.i32(0));
    if (!c)
        return reply.send(req.code + 5000, nullptr, 0);
    reply.send_record(req.code + 5000, c->info);
}

void on_preset_call(const SimRequest &req, SimReply &)
{
    SimPtz *c = channel_at(req.i32(0));
    if (c)
        c->last_action = req.i32(4);
}

void on_zoom(const SimRequest &req, SimReply &)
{
    SimPtz *c = channel_at(req.i32(0));
    if (c)
        c->zoom += req.i32(4) ? 1 : -1;
}

void on_control(const SimRequest &req, SimReply &reply)
{
    SimPtz *c = channel_at(req.i32(0));
    if (c)
        c->last_action = req.i32(4);
    reply.status(req.code, c ? 0 : -1);
}

void on_led(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    SimPtz *c = channel_at(chn);
    if (!c)
        return reply.send(req.code + 5000, nullptr, 0);
    int32_t out[2] = {chn, c->led};
    reply.send(req.code + 5000, out, sizeof out);
}

void on_basic_get(const SimRequest &req, SimReply &reply)
{
    SimPtz *c = channel_at(req.i32(0));
    if (!c)
        return reply.send(req.code + 5000, nullptr, 0);
    PtzBasicRecord r = c->basic;
    memset(r.channelMask, 0, sizeof r.channelMask);
    reply.send_record(req.code + 5000, r);
}

// The settings go to the named channel and to every channel marked '1' in the mask text.
void on_basic_set(const SimRequest &req, SimReply &reply)
{
    PtzBasicRecord msg;
    if (!req.as(&msg))
        return reply.status(req.code, -1);
    for (int i = 0; i < kSimChannels; ++i) {
        // With field[1] at 2 and a mask starting "1001", channels 0, 2 and 3 are chosen. The test
        // against 64 comes before the mask is indexed.
        bool chosen = i == msg.field[1] || (i < 64 && msg.channelMask[i] == '1');
        if (!chosen)
            continue;
        PtzBasicRecord &b = ptz().ch[i].basic;
        // Copying starts at 2 because field 1 is the channel's own id; copying it would give every
        // masked channel the sender's number.
        for (int f = 2; f < kPtzBasicFields; ++f)
            b.field[f] = msg.field[f];
    }
    // The status reflects the named channel alone; masked channels have been written even when it
    // is -1.
    reply.status(req.code, channel_at(msg.field[1]) ? 0 : -1);
}

void on_port_changed(const SimRequest &req, SimReply &)
{
    auto &values = sim_state().values;
    values["ptz.port_changed." + std::to_string(req.i32(0))] = "1";
}

} // namespace

SIM_HANDLERS({1251, on_move}, {1252, on_port_changed}, {1253, on_preset}, {1254, on_pattern},
             {1257, on_tour_control}, {1260, on_tour_control}, {1261, on_tour_control}, {1264, on_tour_set},
             {1265, on_info}, {1266, on_preset_call}, {1267, on_zoom}, {1268, on_info},
             {1269, on_fisheye_tour_set}, {1270, on_basic_get}, {1271, on_basic_set}, {3361, on_control},
             {3363, on_led})
