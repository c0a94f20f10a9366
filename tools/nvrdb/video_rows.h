// Rows a fresh device holds for the video module's per-channel records: every row of a family
// exists, so that a read of a missing row fails. Used inside the default record table.
#pragma once
#include "core/records/analytics_store.h"
#include "modules/video/plate_store.h"

// 64 channel rows (id1 0..63) of one item id2, all zero.
#define NVR_VIDEO_ROWS8_(kind, base, id2)                                                          \
    {SQLITE_FILE_NAME, kind, (base) + 0, id2, nullptr}, {SQLITE_FILE_NAME, kind, (base) + 1, id2, nullptr}, \
        {SQLITE_FILE_NAME, kind, (base) + 2, id2, nullptr}, {SQLITE_FILE_NAME, kind, (base) + 3, id2, nullptr}, \
        {SQLITE_FILE_NAME, kind, (base) + 4, id2, nullptr}, {SQLITE_FILE_NAME, kind, (base) + 5, id2, nullptr}, \
        {SQLITE_FILE_NAME, kind, (base) + 6, id2, nullptr}, {SQLITE_FILE_NAME, kind, (base) + 7, id2, nullptr}
#define NVR_VIDEO_ROWS64(kind, id2)                                                                \
    NVR_VIDEO_ROWS8_(kind, 0, id2), NVR_VIDEO_ROWS8_(kind, 8, id2), NVR_VIDEO_ROWS8_(kind, 16, id2),      \
        NVR_VIDEO_ROWS8_(kind, 24, id2), NVR_VIDEO_ROWS8_(kind, 32, id2), NVR_VIDEO_ROWS8_(kind, 40, id2), \
        NVR_VIDEO_ROWS8_(kind, 48, id2), NVR_VIDEO_ROWS8_(kind, 56, id2)

// On-screen display and recorder privacy masks of a fresh device: every channel is free, named
// "CAM<n>" (channel + 1) with its name and date shown, and holds its own empty mask record.
#include <cstdio>
#include <cstring>

#include "core/records/osd.h"
#include "core/records/privacy.h"

template <int Chn> void nvr_osd_default_fill(void *p)
{
    OsdRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.chnid = Chn;
    snprintf(rec.name, sizeof rec.name, "CAM%d", Chn + 1);
    rec.show_name = 1;
    rec.show_date = 1;
    memcpy(p, &rec, sizeof rec);
}
template <int Chn> void nvr_privacy_default_fill(void *p)
{
    const int32_t id = Chn;
    memcpy(p, &id, sizeof id); // the record's channel
}

#define NVR_OVERLAY_ROW_(c)                                                                        \
    {SQLITE_FILE_NAME, &ZUDB_KIND_OF(osd), c, 0, nvr_osd_default_fill<c>},                          \
        {SQLITE_FILE_NAME, &ZUDB_KIND_OF(privacy_mask), c, 0, nvr_privacy_default_fill<c>}
#define NVR_OVERLAY_ROWS8_(b)                                                                      \
    NVR_OVERLAY_ROW_(b + 0), NVR_OVERLAY_ROW_(b + 1), NVR_OVERLAY_ROW_(b + 2), NVR_OVERLAY_ROW_(b + 3), \
        NVR_OVERLAY_ROW_(b + 4), NVR_OVERLAY_ROW_(b + 5), NVR_OVERLAY_ROW_(b + 6), NVR_OVERLAY_ROW_(b + 7)
// 64 OSD and 64 privacy-mask rows.
#define NVR_OVERLAY_DEFAULT_ROWS                                                                   \
    NVR_OVERLAY_ROWS8_(0), NVR_OVERLAY_ROWS8_(8), NVR_OVERLAY_ROWS8_(16), NVR_OVERLAY_ROWS8_(24),  \
        NVR_OVERLAY_ROWS8_(32), NVR_OVERLAY_ROWS8_(40), NVR_OVERLAY_ROWS8_(48), NVR_OVERLAY_ROWS8_(56)
