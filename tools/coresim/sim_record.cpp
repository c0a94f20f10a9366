// Simulated recording answers: notices of changed holidays, schedules, modes and settings are
// counted; ANR switches are applied per camera; the support state and the stream lists follow
// the channels that are online.
#include <cstring>
#include <string>

#include "modules/record/record_records.h"
#include "tools/coresim/sim.h"

namespace {

void bump(const std::string &key)
{
    std::string &v = sim_state().values[key];
    v = std::to_string(atoi(v.c_str()) + 1);
}

void on_record_notice(const SimRequest &req, SimReply &) { bump("req_" + std::to_string(req.code)); }

// Request 2285: each listed online camera takes the ANR value; an offline one fails.
void on_camera_anr(const SimRequest &req, SimReply &reply)
{
    AnrRequest r;
    AnrAnswer a;
    memset(&a, 0, sizeof a);
    if (req.as(&r)) {
        int n = r.count < 0 ? 0 : (r.count > kRecordChannels ? kRecordChannels : r.count);
        for (int i = 0; i < n; ++i) {
            int c = r.channels[i];
            bool online = c >= 0 && c < kSimChannels && sim_state().channels[c].online;
            if (online)
                sim_state().values["anr_" + std::to_string(c)] = std::to_string(r.anr);
            a.results[i] = online ? 0 : -1;
            if (!online)
                a.flag = 1;
        }
        a.count = n;
    }
    reply.send_record(7285, a);
}

// Request 2286: an online channel supports recording.
void on_record_support(const SimRequest &req, SimReply &reply)
{
    RecordSupportAnswer a;
    a.chnid = req.i32(0);
    a.support = a.chnid >= 0 && a.chnid < kSimChannels && sim_state().channels[a.chnid].online ? 1 : 0;
    reply.send_record(7286, a);
}

// Request 3218: the online channels, main stream first and sub stream second.
void on_stream_lists(const SimRequest &, SimReply &reply)
{
    StreamListAnswer a;
    memset(&a, 0, sizeof a);
    for (int c = 0; c < kSimChannels; ++c) {
        if (!sim_state().channels[c].online)
            continue;
        a.primary[a.count] = c;
        a.secondary[a.count] = c;
        ++a.count;
    }
    reply.send_record(8218, a);
}

} // namespace

SIM_HANDLERS({1310, on_record_notice}, {1401, on_record_notice}, {1407, on_record_notice},
             {1411, on_record_notice}, {1413, on_record_notice}, {2285, on_camera_anr},
             {2286, on_record_support}, {3218, on_stream_lists})
