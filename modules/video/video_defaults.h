// Rows a fresh device holds for the video module's per-channel records: every row of a family
// exists, so that a read of a missing row fails. Used inside the default record table.
#pragma once
#include "modules/video/analytics_store.h"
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
