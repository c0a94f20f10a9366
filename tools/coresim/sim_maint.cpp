// Simulated maintenance and upgrades: the device's facts (3400), identity and retention notices,
// restore defaults, and firmware upgrades of the recorder and cameras. Upgrades only answer and
// report progress: nothing is ever flashed. An online download leaves a small placeholder image
// where the real one would go, so the image checks of the web interface see it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "modules/system/admin.h"
#include "platform/paths.h"
#include "tools/coresim/sim.h"

namespace {

const char kRecorderImage[] = "/dev/shm/updateFM.bin";
const char kCameraImage[] = "/dev/shm/updateIPCFM.bin";
const char kOnlineVersion[] = "V1.0.1 build 20261201";

void bump(const std::string &key)
{
    std::string &v = sim_state().values[key];
    v = std::to_string(atoi(v.c_str()) + 1);
}

bool file_exists(const char *abs)
{
    return access(nvr_path(abs).c_str(), F_OK) == 0;
}

void on_system_info(const SimRequest &req, SimReply &reply)
{
    SimState &s = sim_state();
    DeviceInfoRecord r;
    memset(&r, 0, sizeof r);
    auto id = s.values.find("deviceid");
    r.deviceId = id == s.values.end() ? 1 : atoi(id->second.c_str());
    r.maxCameras = kSimChannels;
    r.maxSensor = 16;
    r.maxAlarm = 4;
    r.maxAudioOut = 1;
    r.displayNum = 2;
    r.maxRs485 = 1;
    r.maxNetworkLan = 2;
    r.zuddns = 1;
    r.supportTalk = 1;
    snprintf(r.sn, sizeof r.sn, "%s", "SIM64N0000000001");
    snprintf(r.prefix, sizeof r.prefix, "%s", "SIM");
    snprintf(r.product, sizeof r.product, "%s", "NVR-SIM-64");
    snprintf(r.software, sizeof r.software, "%s", "V1.0.0 build 20261101");
    snprintf(r.hwver, sizeof r.hwver, "%s", "HW-A1");
    snprintf(r.mac, sizeof r.mac, "%s", s.network.mac.c_str());
    reply.send_record(req.code + 5000, r);
}

void on_device_id(const SimRequest &req, SimReply &)
{
    if (req.size >= 4)
        sim_state().values["deviceid"] = std::to_string(req.i32(0));
}

void on_restore_flags(const SimRequest &req, SimReply &)
{
    sim_state().values["restore_keep_ip"] = std::to_string(req.i32(0));
    sim_state().values["restore_keep_user"] = std::to_string(req.i32(4));
}

void on_counted(const SimRequest &req, SimReply &)
{
    bump("count_" + std::to_string(req.code));
}

// 1713: the recorder upgrade is accepted when an image is in place (it is not flashed).
void on_upgrade(const SimRequest &req, SimReply &reply)
{
    bump("count_1713");
    reply.status(req.code, file_exists(kRecorderImage) ? 0 : 5);
}

void on_online_check(const SimRequest &req, SimReply &reply)
{
    OnlineUpgradeInfo r;
    memset(&r, 0, sizeof r);
    r.state = 1;
    r.fileSize = 1 << 20;
    snprintf(r.softversion, sizeof r.softversion, "%s", kOnlineVersion);
    snprintf(r.url, sizeof r.url, "%s", "https://upgrade.invalid/nvr/V1.0.1.bin");
    snprintf(r.description, sizeof r.description, "%s", "Simulated release: no image is ever flashed");
    reply.send_record(req.code + 5000, r);
}

// 1716: "downloads" by leaving a placeholder at the target, only at one of the two image paths.
void on_online_download(const SimRequest &req, SimReply &reply)
{
    std::string url = req.text(0, 128);
    std::string target = req.text(128, 128);
    bool known = target == kRecorderImage || target == kCameraImage;
    bool web = url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
    if (!known || !web)
        return reply.status(req.code, 1);
    nvr_make_parent_dirs(target.c_str());
    FILE *fp = fopen(nvr_path(target.c_str()).c_str(), "wb");
    if (!fp)
        return reply.status(req.code, 2);
    fprintf(fp, "placeholder image %s from %s\n", kOnlineVersion, url.c_str());
    fclose(fp);
    reply.status(req.code, 0);
}

void on_online_delete(const SimRequest &req, SimReply &reply)
{
    unlink(nvr_path(kCameraImage).c_str());
    reply.status(req.code, 0);
}

// 3350: a camera upgrade starts when the image is there and the camera is online.
void on_camera_upgrade(const SimRequest &req, SimReply &reply)
{
    int32_t ch = req.i32(0);
    int32_t status = 1;
    if (ch >= 0 && ch < kSimChannels && sim_state().channels[ch].online && file_exists(kCameraImage)) {
        status = 0;
        sim_state().values["camera_upgrade_" + std::to_string(ch)] = "1";
    }
    int32_t answer[2] = {ch, status};
    reply.send(req.code + 5000, answer, sizeof answer);
}

void on_camera_upgrade_stop(const SimRequest &, SimReply &)
{
    for (int ch = 0; ch < kSimChannels; ++ch)
        sim_state().values.erase("camera_upgrade_" + std::to_string(ch));
}

// 3365: per asked channel, an online camera has the simulated release available, or is
// upgrading when an upgrade was started (state 2).
void on_camera_check(const SimRequest &req, SimReply &reply)
{
    uint64_t mask = req.u64(0);
    static OnlineUpgradeInfo recs[kSimChannels];
    memset(recs, 0, sizeof recs);
    for (int ch = 0; ch < kSimChannels; ++ch) {
        if (!(mask & (uint64_t{1} << ch)) || !sim_state().channels[ch].online)
            continue;
        OnlineUpgradeInfo &r = recs[ch];
        r.state = sim_state().values.count("camera_upgrade_" + std::to_string(ch)) ? 2 : 1;
        r.fileSize = 512 * 1024;
        snprintf(r.softversion, sizeof r.softversion, "%s", "IPC V2.0.1");
        snprintf(r.url, sizeof r.url, "https://upgrade.invalid/ipc/ch%d.bin", ch + 1);
        snprintf(r.description, sizeof r.description, "%s", "Simulated camera release");
    }
    reply.send_records(req.code + 5000, recs, kSimChannels, sizeof recs[0]);
}

} // namespace

SIM_HANDLERS({kReqSystemInfo, on_system_info}, {kReqDeviceId, on_device_id}, {kReqRestoreFlags, on_restore_flags},
             {kReqRestoreDefaults, on_counted}, {kReqMaintainChanged, on_counted})
SIM_HANDLERS({kReqUpgrade, on_upgrade}, {kReqOnlineCheck, on_online_check}, {kReqOnlineDownload, on_online_download},
             {kReqOnlineDelete, on_online_delete}, {kReqUpgradePrepare, on_counted},
             {kReqCameraUpgrade, on_camera_upgrade}, {kReqCameraUpgradeStop, on_camera_upgrade_stop},
             {kReqCameraCheck, on_camera_check})
