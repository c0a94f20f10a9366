// The one field of the per-channel record settings this module writes: the record mode. The
// record module owns the record itself; this view reads and writes the same stored rows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

struct RecordModeView {
    int32_t id;   // channel 0..63
    int32_t mode; // record mode
    uint8_t rest[64];
} __attribute__((packed));
static_assert(sizeof(RecordModeView) == 72);
static_assert(offsetof(RecordModeView, mode) == 4);

// read_record_mode_view(file, rec, chn), write_record_mode_view(file, rec) over table "record".
ZUDB_CHANNEL_RECORD_KEYED(record_mode_view, RecordModeView, "record", id)
