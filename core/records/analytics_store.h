// Stored actions of the analytics events: one record per channel and event, and the tables of
// each event's schedules, white-light entries and HTTP notification.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records/analytics.h"
#include "core/event_store.h"
#include "platform/zudb_family.h"

ZUDB_CHANNEL_ITEM_RECORD(smart_event_row, SmartEventRecord, "smart_event", kVcaEvents)

// The tables of event 0..8 by slot (kEventSlots names each); null for another event.
const char *const *smart_event_tables(int32_t event);

// The record of (chn, event), its channel stamped. 0, or -1 when the channel or event is out of
// range or the record does not exist (a fresh database holds all 64 x 9).
int read_smart_event(const char *file, SmartEventRecord *rec, int32_t chn, int32_t event);
// Writes rec at (rec->chnid, event). 0 or -1.
int write_smart_event(const char *file, const SmartEventRecord *rec, int32_t event);

// White-light table of an event: kind 0 the schedule, 1 the entries. 0, or -1 (buffer "").
int get_vca_white_table_name(int kind, int32_t event, char *buf, int size);
// HTTP notification table of an event: kind 0 the schedule, 1 the record. 0, or -1 (buffer "").
int get_vca_http_table_name(int kind, int32_t event, char *buf, int size);

// Channel mask of a '0'/'1' text: bit i for a '1' at position i below 64.
uint64_t get_channel_mask(const char *text);

// Regional counting actions: one record per channel and region 0..3, the analytics event layout.
ZUDB_CHANNEL_ITEM_RECORD(regional_pcnt_row, SmartEventRecord, "regional_pcnt_event", 4)
// The tables of region 0..3 by slot, null for another region.
const char *const *regional_pcnt_tables(int32_t region);
