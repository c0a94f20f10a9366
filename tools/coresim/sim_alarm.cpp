// Simulated alarm requests: each online camera has 4 alarm inputs and 2 alarm outputs. The
// summaries (3324, 3325) set their enable and type on every channel of the mask, 3352 drives an
// output, camera I/O and audio alarm writes (3214, 3216) are kept and read back (3213, 3215).
// Input states follow the clock (an input trips for 10 s of every 40) so a page shows them move.
// The reload notices of recorder inputs and outputs are taken without an answer.
#include <cstring>

#include "modules/alarm/alarm_wire.h"
#include "modules/video/camera_io.h"
#include "tools/coresim/sim.h"

namespace {

// Keeps the alarm settings of each simulated camera in memory and answers alarm reads from them.
// Write handlers check the record size with as(), then change one camera or the cameras of a mask,
// and send no answer. A later read copies the kept values into a zeroed answer record. Input
// states are not stored: they are computed from the uptime at the moment of the read. Nothing here
// locks, since handlers run one at a time.
struct SimCamAlarms {
    int32_t in_enable[kCamAlarmIns] = {};
    int32_t in_type[kCamAlarmIns] = {};
    int32_t out_type[kCamAlarmOuts] = {};
    int32_t out_state[kCamAlarmOuts] = {};
    CameraIoWrite io = {};
    AudioAlarmWrite audio = {};
};
// Indexed by channel number and starting as zeros, so an alarm input is disabled until a summary
// enables it.
SimCamAlarms g_cams[kSimChannels];

bool valid_channel(int32_t chn) { return chn >= 0 && chn < kSimChannels; }
// The range test must come first, since it guards the index into channels.
bool online(int32_t chn) { return valid_channel(chn) && sim_state().channels[chn].online; }

template <typename F> void each_channel(uint64_t mask, F f)
{
    // Bit c selects channel c: mask 0x5 reaches channels 0 and 2. The constant is 64 bits wide so
    // that shifts of 32 and more work; bits beyond the last channel are ignored.
    for (int c = 0; c < kSimChannels; ++c)
        if (mask & (1ULL << c))
            f(g_cams[c]);
}

void on_alarm_in_read(const SimRequest &req, SimReply &reply)
{
    CamAlarmInState st;
    // The record is sent as raw bytes, so padding and unset fields are cleared first. An offline
    // or unknown channel gets this zeroed record with its number echoed and alarm_cnt 0.
    memset(&st, 0, sizeof st);
    st.chnid = req.i32(0);
    if (online(st.chnid)) {
        const SimCamAlarms &c = g_cams[st.chnid];
        const int64_t phase = sim_state().uptime_seconds() / 10;
        for (int i = 0; i < kCamAlarmIns; ++i) {
            st.enable[i] = c.in_enable[i];
            st.type[i] = c.in_type[i];
            // Adding i staggers the inputs. At uptime 25 s phase is 2, so only input 2 can be
            // tripped (2 + 2 = 4); at 30 s it is input 1. A disabled input reads 0.
            st.status[i] = c.in_enable[i] && (phase + i) % 4 == 0 ? 1 : 0;
        }
        st.alarm_cnt = kCamAlarmIns;
    }
    reply.send_record(kAnsCamAlarmIn, st);
}

void on_alarm_out_read(const SimRequest &req, SimReply &reply)
{
    CamAlarmOutState st;
    memset(&st, 0, sizeof st);
    st.chnid = req.i32(0);
    if (online(st.chnid)) {
        const SimCamAlarms &c = g_cams[st.chnid];
        for (int i = 0; i < kCamAlarmOuts; ++i) {
            st.type[i] = c.out_type[i];
            // The type comes from the output summary and the state from on_alarm_state, so the two
            // change independently.
            st.status[i] = c.out_state[i];
        }
        st.alarm_cnt = kCamAlarmOuts;
    }
    reply.send_record(kAnsCamAlarmOut, st);
}

void on_alarm_in_summary(const SimRequest &req, SimReply &)
{
    CamAlarmInSummary s;
    if (!req.as(&s))
        return;
    each_channel(s.mask, [&](SimCamAlarms &c) {
        // The loop stops at the array size or at alarm_cnt, whichever is smaller. Inputs past a
        // short count keep their settings, and a negative count changes nothing. Offline channels
        // in the mask are set too.
        for (int i = 0; i < kCamAlarmIns && i < s.alarm_cnt; ++i) {
            c.in_enable[i] = s.entry[i].enable;
            c.in_type[i] = s.entry[i].type;
        }
    });
}

void on_alarm_out_summary(const SimRequest &req, SimReply &)
{
    CamAlarmOutSummary s;
    if (!req.as(&s))
        return;
    each_channel(s.mask, [&](SimCamAlarms &c) {
        // Only the type is taken from the entries; the driven state of the output stays as it was.
        for (int i = 0; i < kCamAlarmOuts && i < s.alarm_cnt; ++i)
            c.out_type[i] = s.entry[i].type;
    });
}

void on_alarm_state(const SimRequest &req, SimReply &)
{
    CamAlarmStateRequest s;
    // as() has to run first because s is unset until it succeeds, and alarm_id is checked before
    // it is used as an index.
    if (req.as(&s) && online(s.chnid) && s.alarm_id >= 0 && s.alarm_id < kCamAlarmOuts)
        g_cams[s.chnid].out_state[s.alarm_id] = s.state;
}

void on_camera_io_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(kAnsCameraIo, nullptr, 0); // no record: a failed answer
        return;
    }
    CameraIoAnswer a;
    memset(&a, 0, sizeof a);
    a.chnid = chn;
    a.enable = g_cams[chn].io.enable;
    a.type = g_cams[chn].io.type;
    reply.send_record(kAnsCameraIo, a);
}

void on_camera_io_write(const SimRequest &req, SimReply &)
{
    CameraIoWrite w;
    // Being online is not required here, so a write to an offline channel is kept and shows once
    // the channel is online; the read does require it.
    if (req.as(&w) && valid_channel(w.chnid))
        g_cams[w.chnid].io = w;
}

void on_audio_alarm_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(kAnsAudioAlarm, nullptr, 0);
        return;
    }
    // The write and answer records are different types, so the values are carried over field by
    // field. A camera never written to answers zeros.
    const AudioAlarmWrite &w = g_cams[chn].audio;
    AudioAlarmAnswer a;
    memset(&a, 0, sizeof a);
    a.chnid = chn;
    a.enable = w.enable;
    a.type = w.type;
    a.volume = w.volume;
    a.duration = w.duration;
    a.on_event = w.on_event;
    a.off_event = w.off_event;
    a.ongoing_event = w.ongoing_event;
    reply.send_record(kAnsAudioAlarm, a);
}

void on_audio_alarm_write(const SimRequest &req, SimReply &)
{
    AudioAlarmWrite w;
    if (req.as(&w) && valid_channel(w.chnid))
        g_cams[w.chnid].audio = w;
}

// Being registered gives the notice codes a handler in sim_find, while the untouched reply leaves
// no message to send.
void on_notice(const SimRequest &, SimReply &) {}

} // namespace

// 1415 (several recorder inputs changed) is the video simulation's notice already.
SIM_HANDLERS({kReqCamAlarmInRead, on_alarm_in_read}, {kReqCamAlarmOutRead, on_alarm_out_read},
             {kReqCamAlarmInSummary, on_alarm_in_summary}, {kReqCamAlarmOutSummary, on_alarm_out_summary},
             {kReqCamAlarmState, on_alarm_state}, {kReqCameraIoRead, on_camera_io_read},
             {kReqCameraIoWrite, on_camera_io_write}, {kReqAudioAlarmRead, on_audio_alarm_read},
             {kReqAudioAlarmWrite, on_audio_alarm_write}, {kReqAlarmInChanged, on_notice},
             {kReqAlarmOutChanged, on_notice}, {kReqAlarmOutEnable, on_notice},
             {kReqCamAlarmInsChanged, on_notice}, {kReqCamAlarmOutsChanged, on_notice})
