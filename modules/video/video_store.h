// Stored settings of the video module beyond its record families (core/records/video.h): column
// copies, masked writes and the PTZ action entries.
#pragma once
#include <cstdint>

#include "core/event_store.h"
#include "core/records/video.h"

// A column of the records of `table` set to `value` for every channel in `mask` (the key column
// names the channel). Only the columns listed in video_store.cpp exist; others are -1.
int copy_table_column_int(const char *file, const char *table, const char *column, int32_t value,
                          uint64_t mask, const char *key_column);

// Writes the records of the channels in `mask` (records indexed by channel, count entries).
int write_video_losts(const char *file, const VideoLossRecord *recs, int count, uint64_t mask);

// Writes slot c of `recs` (64 slots) for every channel c named in the list.
int write_snapshot_schedules(const char *file, const SnapshotScheduleRecord *recs, const ChannelList *list);

// PTZ actions, one entry at a time; an entry is named by its source and PTZ channel. Kind 20 uses
// the people-counting table. Each returns 0, or -1 (bad channel, no free entry, store failure).
int write_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind);
int update_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind, int32_t old_ptz_chn);
int delete_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind);
