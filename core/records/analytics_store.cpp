// Analytics event tables: nine events with eight tables each, registered with the event store's
// allow-list; and the read, write and copy of a channel's event actions.
#include "core/records/analytics_store.h"

#include <cstdio>
#include <cstring>

#include "core/event_store.h"

namespace {

#define NVR_VCA_TABLES(n)                                                                          \
    {                                                                                              \
        "vca" #n "_effective_sche", "vca" #n "_audible_sche", "vca" #n "_email_sche",              \
            "vca" #n "_ptz_sche", "vca" #n "_whiteled_esche", "vca" #n "_white_led_params",        \
            "vca" #n "_http_notification_sche", "vca" #n "_http_notification_params"               \
    }
const char *const kSmartEventTables[kVcaEvents][kEventSlots] = {
    NVR_VCA_TABLES(0), NVR_VCA_TABLES(1), NVR_VCA_TABLES(2), NVR_VCA_TABLES(3), NVR_VCA_TABLES(4),
    NVR_VCA_TABLES(5), NVR_VCA_TABLES(6), NVR_VCA_TABLES(7), NVR_VCA_TABLES(8),
};
#undef NVR_VCA_TABLES

struct RegisterTables {
    RegisterTables()
    {
        for (const auto &event : kSmartEventTables)
            event_register_tables(event);
    }
} register_tables;

int table_name(size_t slot, int32_t event, char *buf, int size)
{
    if (!buf || size <= 0)
        return -1;
    buf[0] = '\0';
    const char *const *t = smart_event_tables(event);
    if (!t)
        return -1;
    snprintf(buf, static_cast<size_t>(size), "%s", t[slot]);
    return 0;
}

} // namespace

const char *const *smart_event_tables(int32_t event)
{
    return event >= 0 && event < kVcaEvents ? kSmartEventTables[event] : nullptr;
}

int read_smart_event(const char *file, SmartEventRecord *rec, int32_t chn, int32_t event)
{
    if (!rec || chn < 0 || chn >= kMaxChannels || event < 0 || event >= kVcaEvents)
        return -1;
    SmartEventRecord tmp;
    // A row that was never written is no record: the caller's stays as it was.
    if (zudb_record_read(file, ZUDB_KIND_OF(smart_event_row), chn, event, &tmp) != 0)
        return -1;
    tmp.chnid = chn;
    *rec = tmp;
    return 0;
}

int write_smart_event(const char *file, const SmartEventRecord *rec, int32_t event)
{
    if (!rec)
        return -1;
    return write_smart_event_row(file, rec, rec->chnid, event);
}

int get_vca_white_table_name(int kind, int32_t event, char *buf, int size)
{
    if (kind != 0 && kind != 1)
        return table_name(kEventSlots, -1, buf, size);
    return table_name(kind == 0 ? kSlotWhiteSche : kSlotWhiteParams, event, buf, size);
}

int get_vca_http_table_name(int kind, int32_t event, char *buf, int size)
{
    if (kind != 0 && kind != 1)
        return table_name(kEventSlots, -1, buf, size);
    return table_name(kind == 0 ? kSlotHttpSche : kSlotHttpParams, event, buf, size);
}

uint64_t get_channel_mask(const char *text)
{
    uint64_t mask = 0;
    for (int i = 0; text && i < kMaxChannels && text[i]; ++i)
        if (text[i] == '1')
            mask |= 1ULL << i;
    return mask;
}

namespace {

#define NVR_REGIONAL_TABLES(n, suffix)                                                             \
    {                                                                                              \
        nullptr, "regional_pcnt" #n "_audible_sche", "regional_pcnt" #n "_email_sche",             \
            "regional_pcnt" #n "_ptz_sche", "regional_pcnt" #n "_whiteled_esche",                  \
            "regional_pcnt" suffix "_whiteled_params", "regional_pcnt" #n "_http_notification_sche", \
            "regional_pcnt" suffix "_http_notification_params"                                     \
    }
const char *const kRegionalTables[4][kEventSlots] = {
    NVR_REGIONAL_TABLES(0, ""), NVR_REGIONAL_TABLES(1, "1"), NVR_REGIONAL_TABLES(2, "2"), NVR_REGIONAL_TABLES(3, "3"),
};
#undef NVR_REGIONAL_TABLES

struct RegisterRegionalTables {
    RegisterRegionalTables()
    {
        for (const auto &region : kRegionalTables)
            event_register_tables(region);
    }
} register_regional_tables;

} // namespace

const char *const *regional_pcnt_tables(int32_t region)
{
    return region >= 0 && region < 4 ? kRegionalTables[region] : nullptr;
}
