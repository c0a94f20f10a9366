// Plate recognition stores: the list-mode action records (one per channel and mode -1..2, the
// layout of the analytics event record) with their tables, and the plate list kept in its own
// database file, one entry per plate text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records/analytics.h"
#include "modules/module.h"
#include "platform/zudb_family.h"

constexpr int kAnprModes = 4; // -1 recognition, 0 black list, 1 white list, 2 visitor
constexpr int kAnprMinMode = -1;
inline bool anpr_valid_mode(int32_t mode) { return mode >= kAnprMinMode && mode < kAnprMinMode + kAnprModes; }

// Stored at item mode + 1.
ZUDB_CHANNEL_ITEM_RECORD(anpr_event_row, SmartEventRecord, "anpr_event", kAnprModes)

// 0, or -1 for a channel or mode out of range or a record that does not exist; channel stamped.
int read_anpr_event(const char *file, SmartEventRecord *rec, int32_t chn, int32_t mode);
int write_anpr_event(const char *file, const SmartEventRecord *rec, int32_t mode);
// The tables of a mode by slot (kEventSlots names), null for a mode out of range.
const char *const *anpr_mode_tables(int32_t mode);

// One plate of the list: list type and plate text, NUL-terminated within their fields.
struct AnprListEntry {
    char type[16];
    char plate[64];
} __attribute__((packed));
static_assert(sizeof(AnprListEntry) == 80);

// Each returns 0, or -1 (store failure, empty plate). A plate is its own key.
int write_anpr_list(const AnprListEntry *entry);
int update_anpr_list(const AnprListEntry *entry);
int delete_anpr_list(const AnprListEntry *entry);
int write_anpr_list_replace_batch(const AnprListEntry *entries, int count);
int delete_anpr_lists(const AnprListEntry *entries, int count);
// The entry of `plate`: 0 found (entry filled), -1 not listed.
int read_anpr_list_plate(AnprListEntry *entry, const char *plate);

enum AnprRequestCode : int32_t {
    kReqAnprModeChanged = 1416, // {channel, mode}, nowait
    kReqAnprWildcardsRead = 1207,
    kReqAnprWildcardsWrite = 1208,
};
constexpr int kAnprWildcards = 9;

// Plate wildcards of a camera: request 1208 and the answer of 1207.
struct AnprWildcardRecord {
    int32_t chnid;
    int32_t filter;
    int32_t enable[kAnprWildcards];
    int32_t cr_count[kAnprWildcards];
    char format[kAnprWildcards][16];
    int32_t max_plate_char_num;
} __attribute__((packed));
static_assert(sizeof(AnprWildcardRecord) == 228);
static_assert(offsetof(AnprWildcardRecord, cr_count) == 44);
static_assert(offsetof(AnprWildcardRecord, format) == 80);
static_assert(offsetof(AnprWildcardRecord, max_plate_char_num) == 224);
