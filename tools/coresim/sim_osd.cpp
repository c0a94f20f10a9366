// Simulated camera overlays and privacy masks: each online camera keeps the text and date
// overlay (3210/3211) and the masks (2509/2502) it was last given; an offline camera reports
// itself unreachable (overlay channel -1, no mask record). OSD changes (1007) are counted. The
// model type (2503) is answered by the camera simulation.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "modules/video/overlay_records.h"
#include "tools/coresim/sim.h"

namespace {

bool online(int32_t chn) { return chn >= 0 && chn < kSimChannels && sim_state().channels[chn].online; }

std::string key_of(const char *what, int32_t chn) { return "osd." + std::string(what) + "." + std::to_string(chn); }

void on_osd_changed(const SimRequest &req, SimReply &)
{
    ++sim_state().section_changes["osd." + std::to_string(req.i32(0))];
}

void on_overlay_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    auto rec = std::make_unique<CameraOverlayRecord>();
    memset(rec.get(), 0, sizeof *rec);
    if (!online(chn)) {
        rec->ch = -1;
    } else if (!sim_stored(key_of("overlay", chn), rec.get())) {
        rec->enable_text = 1;
        snprintf(rec->text_name, sizeof rec->text_name, "%s", sim_state().channels[chn].name.c_str());
        rec->enable_date = 1;
        rec->enable_date_sub = 1;
    }
    if (online(chn))
        rec->ch = chn;
    reply.send(req.code + 5000, rec.get(), sizeof *rec);
}

// 0 kept; -1 (no support) for a channel without a camera; 1 for a camera that is offline.
void on_overlay_write(const SimRequest &req, SimReply &reply)
{
    auto rec = std::make_unique<CameraOverlayRecord>();
    if (!req.as(rec.get()) || rec->ch < 0 || rec->ch >= kSimChannels) {
        reply.status(req.code, -1);
        return;
    }
    if (!online(rec->ch)) {
        reply.status(req.code, 1);
        return;
    }
    sim_keep(key_of("overlay", rec->ch), *rec);
    reply.status(req.code, 0);
}

// A camera's masks: four colour masks, no mosaic; never-written ones are empty.
void default_masks(int32_t chn, CameraMaskAnswer *m)
{
    memset(m, 0, sizeof *m);
    m->id = chn;
    m->num = 4;
    snprintf(m->sdkversion, sizeof m->sdkversion, "%s", "mask-sdk 1.2");
    m->max_ptz_zoom_ratio = 1;
    snprintf(m->color_list, sizeof m->color_list, "%s", "0;1;2;3");
    m->color_support = 1;
    m->max_mask_sum = 4;
    for (int i = 0; i < kCameraMaskAreas; ++i)
        m->areas[i].area_id = i;
}

void on_mask_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(kAnsCameraMaskRead, nullptr, 0);
        return;
    }
    auto m = std::make_unique<CameraMaskAnswer>();
    if (!sim_stored(key_of("masks", chn), m.get()))
        default_masks(chn, m.get());
    reply.send(kAnsCameraMaskRead, m.get(), sizeof *m);
}

// The masks go to every listed online camera, up to the number of masks it holds.
void on_mask_write(const SimRequest &req, SimReply &)
{
    auto w = std::make_unique<CameraMaskWrite>();
    if (!req.as(w.get()))
        return;
    for (int32_t chn = 0; chn < kSimChannels; ++chn) {
        if (w->channels[chn] != '1' || !online(chn))
            continue;
        auto m = std::make_unique<CameraMaskAnswer>();
        if (!sim_stored(key_of("masks", chn), m.get()))
            default_masks(chn, m.get());
        m->enable = w->enable;
        m->cgi_sdk_flag = w->cgi_sdk_flag;
        m->area_enable = w->area_mask_enable;
        m->mosaic_support = w->mosaic_support;
        m->mosaic_num = w->mosaic_num;
        for (int i = 0; i < m->max_mask_sum && i < kCameraMaskAreas; ++i)
            m->areas[i] = w->areas[i];
        sim_keep(key_of("masks", chn), *m);
    }
}

void on_mask_delete(const SimRequest &req, SimReply &)
{
    int32_t chn = req.i32(0), area = req.i32(4);
    auto m = std::make_unique<CameraMaskAnswer>();
    if (!online(chn) || area < 0 || area >= kCameraMaskAreas || !sim_stored(key_of("masks", chn), m.get()))
        return;
    memset(&m->areas[area], 0, sizeof m->areas[area]);
    m->areas[area].area_id = area;
    sim_keep(key_of("masks", chn), *m);
}

// Editing a mask of an online camera succeeds for its mask ids.
void on_mask_edit(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0), mask = req.i32(4);
    reply.status(req.code, online(chn) && mask >= 0 && mask < kCameraMaskAreas ? 0 : -1);
}

} // namespace

SIM_HANDLERS({kReqOsdChanged, on_osd_changed}, {kReqCameraOverlayRead, on_overlay_read},
             {kReqCameraOverlayWrite, on_overlay_write}, {kReqCameraMaskRead, on_mask_read},
             {kReqCameraMaskWrite, on_mask_write}, {kReqCameraMaskDelete, on_mask_delete},
             {kReqCameraMaskEdit, on_mask_edit})
