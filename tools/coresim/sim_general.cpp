// Simulated answers of the general page's requests: the diagnosis package (3528: a small package
// written into the requested folder) and the alarm audio file list (4012-4016, ten slots).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/web_utils.h"
#include "platform/paths.h"
#include "tools/coresim/sim.h"

namespace {

// Answers requests for a diagnosis package, which is written as a real file, and for a table of
// alarm audio slots held in memory. A slot is free while its enable is 0: adding takes the first
// free one, deleting zeroes it, and renaming or playing needs one in use.
AlarmAudioFile g_audio[kAlarmAudioFiles];
int g_package_serial = 0;

void on_diagnosis(const SimRequest &req, SimReply &reply)
{
    std::string dir = req.text(0, 64);
    // The serial keeps names apart when two packages are requested within the same second.
    std::string name = dir + "/diagnosis_" + std::to_string(time(nullptr)) + "_" + std::to_string(++g_package_serial) +
                       ".tar.gz";
    FILE *fp = fopen(nvr_path(name.c_str()).c_str(), "w");
    int32_t status = fp ? 0 : -1;
    if (fp) {
        fprintf(fp, "simulated diagnosis package\n");
        fclose(fp);
    }
    // Layout: four zero bytes, the status at 4, the name at 8 and a closing NUL, so a 40-character
    // name gives 49 bytes. The name is sent even when the file could not be opened and the status
    // is -1.
    std::vector<uint8_t> out(8 + name.size() + 1, 0);
    memcpy(out.data() + 4, &status, 4);
    memcpy(out.data() + 8, name.c_str(), name.size());
    reply.send(req.code + 5000, out.data(), out.size());
}

void on_audio_list(const SimRequest &req, SimReply &reply)
{
    // Ids are set anew for each list because deleting a slot zeroes its id too. Free slots are
    // sent as well.
    for (int i = 0; i < kAlarmAudioFiles; ++i)
        g_audio[i].id = i;
    reply.send(req.code + 5000, g_audio, sizeof g_audio);
}

void on_audio_add(const SimRequest &req, SimReply &reply)
{
    std::string name = req.text(0, 128);
    for (AlarmAudioFile &f : g_audio) {
        if (f.enable)
            continue;
        f.enable = 1;
        snprintf(f.name, sizeof f.name, "%s", name.c_str());
        reply.status(req.code, 0);
        return;
    }
    reply.status(req.code, -1);
}

void on_audio_delete(const SimRequest &req, SimReply &reply)
{
    int32_t mask = req.i32(0);
    // One bit per slot: mask 5 clears slots 0 and 2.
    for (int i = 0; i < kAlarmAudioFiles; ++i)
        if (mask & (1 << i))
            memset(&g_audio[i], 0, sizeof g_audio[i]);
    reply.status(req.code, 0);
}

void on_audio_rename(const SimRequest &req, SimReply &reply)
{
    AlarmAudioFile f;
    int32_t id = req.i32(0);
    // The range check must precede the lookup in g_audio.
    if (!req.as(&f) || id < 0 || id >= kAlarmAudioFiles || !g_audio[id].enable) {
        reply.status(req.code, -1);
        return;
    }
    memcpy(g_audio[id].name, f.name, sizeof f.name);
    g_audio[id].name[sizeof f.name - 1] = '\0';
    reply.status(req.code, 0);
}

void on_audio_play(const SimRequest &req, SimReply &reply)
{
    int32_t id = req.i32(0);
    reply.status(req.code, id >= 0 && id < kAlarmAudioFiles && g_audio[id].enable ? 0 : -1);
}

} // namespace

SIM_HANDLERS({3528, on_diagnosis}, {4012, on_audio_list}, {4013, on_audio_add}, {4014, on_audio_delete},
             {4015, on_audio_rename}, {4016, on_audio_play})
