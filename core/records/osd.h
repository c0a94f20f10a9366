// The recorder's on-screen display record, one per channel. Its name field is the channel's
// name everywhere (camera lists, status reports), so every module reads it through this header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

struct OsdRecord {
    int32_t chnid;
    char name[64];
    int32_t show_name;
    int32_t show_date;
    int32_t show_week;
    int32_t date_format;
    int32_t time_format;
    double date_pos_x;
    double date_pos_y;
    double name_pos_x;
    double name_pos_y;
    int32_t alpha;
    int32_t reserved;
} __attribute__((packed));
static_assert(sizeof(OsdRecord) == 128);
static_assert(offsetof(OsdRecord, name) == 4);
static_assert(offsetof(OsdRecord, show_name) == 68);
static_assert(offsetof(OsdRecord, time_format) == 84);
static_assert(offsetof(OsdRecord, date_pos_x) == 88);
static_assert(offsetof(OsdRecord, name_pos_y) == 112);
static_assert(offsetof(OsdRecord, alpha) == 120);

// read_osd(file, rec, chn), write_osd(file, rec), read_osds, copy_osds.
ZUDB_CHANNEL_RECORD_KEYED(osd, OsdRecord, "osd", chnid)

// The channel's name alone (empty on a failed read); 0 or -1.
inline int read_osd_name(const char *file, int chn, char *name, size_t size)
{
    if (!name || size == 0)
        return -1;
    name[0] = '\0';
    OsdRecord rec;
    if (read_osd(file, &rec, chn) < 0)
        return -1;
    size_t n = 0;
    while (n + 1 < size && n < sizeof rec.name && rec.name[n]) {
        name[n] = rec.name[n];
        ++n;
    }
    name[n] = '\0';
    return 0;
}
