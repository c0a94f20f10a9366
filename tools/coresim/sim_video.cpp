// Simulated video-module requests: the live motion map of a camera (3206) from what the camera
// was last given (3207, 3212, 3251), and the notices of changed motion, video loss, snapshot and
// exception settings, which a daemon takes without answering.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modules/video/video_records.h"
#include "tools/coresim/sim.h"

namespace {

// Turns motion setup requests into text entries of SimState::values and builds the motion map
// answer back from them. The area and copy handlers write a channel's "area" and "sensitivity"
// entries, and the map handler reads both on its next request. Only the map handler replies; the
// others just change state. The helpers take no lock themselves, because handlers already run
// under the state's non-recursive mutex.
std::string key_of(const char *what, int32_t chn) { return "video." + std::string(what) + "." + std::to_string(chn); }

bool valid_channel(int32_t chn) { return chn >= 0 && chn < kSimChannels; }

// The default covers only a missing entry; a stored text that is not a number reads as 0, as atol
// gives.
int32_t value_int(const std::string &key, int32_t def)
{
    auto &values = sim_state().values;
    auto it = values.find(key);
    return it == values.end() ? def : static_cast<int32_t>(std::atol(it->second.c_str()));
}

void on_motion_map(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    MotionMapRecord m;
    memset(&m, 0, sizeof m);
    if (!valid_channel(chn)) {
        reply.send(kAnsMotionMap, nullptr, 0); // no record: a failed answer
        return;
    }
    const SimChannel &c = sim_state().channels[chn];
    m.enable = c.online ? 1 : 0;
    m.sensitivity = value_int(key_of("sensitivity", chn), 50);
    m.result = c.online ? 0 : -1;
    m.model_type = 0;
    // A 22 x 15 grid of '0'/'1' where the camera sees movement: a block that moves with time.
    std::string area = sim_state().values[key_of("area", chn)];
    // t runs from 0 to 19, so the three-column block ends at column 21 at most and stays inside
    // the 22 columns. At uptime 47, t is 7 and columns 7 to 9 of rows 5 to 8 move.
    int t = static_cast<int>(sim_state().uptime_seconds() % 20);
    std::string map;
    // Adds whole rows only, and the strict comparison leaves room for the terminating zero.
    for (int row = 0; row < 15 && map.size() + 22 < sizeof m.map; ++row)
        for (int col = 0; col < 22; ++col) {
            size_t i = static_cast<size_t>(row * 22 + col);
            // No stored area means the whole grid is armed. A stored area shorter than the grid
            // leaves the blocks past its end unarmed.
            bool armed = area.empty() || (i < area.size() && area[i] != '0');
            bool moving = c.online && col >= t && col < t + 3 && row >= 5 && row < 9;
            map.push_back(armed && moving ? '1' : '0');
        }
    snprintf(m.map, sizeof m.map, "%s", map.c_str());
    reply.send_record(kAnsMotionMap, m);
}

void on_camera_area(const SimRequest &req, SimReply &)
{
    CameraMotionArea a;
    if (!req.as(&a) || !valid_channel(a.chnid))
        return;
    // The field arrives as raw bytes and is read as a C string below, so it must end inside the
    // array.
    a.area[sizeof a.area - 1] = '\0';
    sim_state().values[key_of("area", a.chnid)] = a.area;
    sim_state().values[key_of("sensitivity", a.chnid)] = std::to_string(a.sensitivity);
}

void on_camera_switch(const SimRequest &req, SimReply &)
{
    CameraMotionSwitch sw;
    if (!req.as(&sw))
        return;
    auto &values = sim_state().values;
    if (valid_channel(sw.chnid))
        values[key_of("camera_detection", sw.chnid)] = std::to_string(sw.enable);
    // The count comes from the request, so it is clamped before it bounds the list: -1 becomes 0
    // and skips the loop.
    int n = sw.count < 0 ? 0 : (sw.count > kVideoMaxChannels ? kVideoMaxChannels : sw.count);
    for (int i = 0; i < n; ++i)
        if (valid_channel(sw.list[i]))
            values[key_of("camera_detection", sw.list[i])] = std::to_string(sw.enable);
}

void on_camera_copy(const SimRequest &req, SimReply &)
{
    CameraMotionCopy cp;
    if (!req.as(&cp))
        return;
    cp.area[sizeof cp.area - 1] = '\0';
    int n = cp.count < 0 ? 0 : (cp.count > kVideoMaxChannels ? kVideoMaxChannels : cp.count);
    for (int i = 0; i < n; ++i) {
        if (!valid_channel(cp.list[i]))
            continue;
        sim_state().values[key_of("area", cp.list[i])] = cp.area;
        sim_state().values[key_of("sensitivity", cp.list[i])] = std::to_string(cp.sensitivity);
    }
}

// Reload notices: counted, never answered.
void on_notice(const SimRequest &req, SimReply &)
{
    // The request code is part of the key, so notices sharing this handler are counted apart; the
    // first one stores "1".
    sim_state().values["video.notices." + std::to_string(req.code)] =
        std::to_string(value_int("video.notices." + std::to_string(req.code), 0) + 1);
}

} // namespace

SIM_HANDLERS({kReqMotionMap, on_motion_map}, {kReqCameraMotionArea, on_camera_area},
             {kReqCameraMotionSwitch, on_camera_switch}, {kReqCameraMotionCopy, on_camera_copy},
             {kReqCameraMotionSchedule, on_notice}, {kReqCameraMotionScheduleCopy, on_notice},
             {kReqVideoLossChanged, on_notice}, {kReqMotionChanged, on_notice}, {kReqMotionCopied, on_notice},
             {kReqSnapshotSettings, on_notice}, {kReqSnapshotSchedules, on_notice},
             {kReqSnapshotSwitch, on_notice}, {kReqVideoLossMaskChanged, on_notice},
             {kReqAlarmInPtzChanged, on_notice}, {kReqExceptionChanged, on_notice},
             {kReqExceptionHttpChanged, on_notice})
