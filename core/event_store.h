// Database families of the event action records: week schedules named by table, white-light
// blocks, HTTP notification records, alarm audio clips and PTZ action tables. A table name given
// as text must be one the program knows (event_table_known); an unknown name is -1 and never
// reaches the database. Channels are checked 0..63 before anything is read or written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/web_utils.h"

// ---- allow-list of table names ----
enum class EventTable {
    Schedule, // week schedules (26176 bytes per channel and index)
    WhiteLed, // white-light entry blocks (1024 bytes per channel)
    Http,     // HTTP notification records (680 bytes per channel)
};

// Adds a name (letters, digits, '_', at most 63 characters) that lives as long as the process
// (a literal). 0, or -1 for an invalid name or a full list.
int event_table_add(EventTable kind, const char *name);
bool event_table_known(EventTable kind, const char *name);

// Registers a module's table names at start-up, one line per module:
//   NVR_EVENT_TABLES(Schedule, "vca_line_whiteled_esche", "vca_area_whiteled_esche");
struct EventTableNames {
    EventTableNames(EventTable kind, std::initializer_list<const char *> names);
};
#define NVR_EVENT_TABLES_CAT2(a, b) a##b
#define NVR_EVENT_TABLES_CAT(a, b) NVR_EVENT_TABLES_CAT2(a, b)
#define NVR_EVENT_TABLES(kind, ...)                                                           \
    static EventTableNames NVR_EVENT_TABLES_CAT(nvr_event_tables_, __LINE__)(EventTable::kind, \
                                                                             {__VA_ARGS__})

// The tables an event kind keeps its actions in, by slot; a null name means the kind has none.
enum EventSlot : uint8_t {
    kSlotEffective,
    kSlotAudible,
    kSlotEmail,
    kSlotPtz,
    kSlotWhiteSche,
    kSlotWhiteParams,
    kSlotHttpSche,
    kSlotHttpParams,
    kEventSlots,
};

// Adds an event kind's kEventSlots table names (nulls skipped) to the event store's allow-list.
void event_register_tables(const char *const *tables);

// ---- week schedules by table name ----
// Results of reads: 0 found, 1 never written (record zeroed), -1 error (record zeroed).
int read_event_schedule(const char *file, const char *table, int32_t chnid, WeekSchedule *rec);
int write_event_schedule(const char *file, const char *table, int32_t chnid, const WeekSchedule *rec);
// With a second index (alarm index, region, list mode...), 0..63.
int read_event_schedule_ex(const char *file, const char *table, int32_t chnid, int32_t index,
                           WeekSchedule *rec);
int write_event_schedule_ex(const char *file, const char *table, int32_t chnid, int32_t index,
                            const WeekSchedule *rec);
// Writes `rec` to (table, c) for every channel c in `mask`. 0 or -1.
int copy_event_schedules(const char *file, const char *table, const WeekSchedule *rec, uint64_t mask);

// The white-light and HTTP schedules are plain week schedules under their table names.
int read_whiteled_effective_schedule(const char *file, WeekSchedule *rec, const WhiteLedKey *key);
int write_whiteled_effective_schedule(const char *file, const WeekSchedule *rec, const WhiteLedKey *key);
int copy_whiteled_effective_schedules(const char *file, const WeekSchedule *rec, const WhiteLedKey *key,
                                      uint64_t mask);
int read_http_notification_schedule(const char *file, WeekSchedule *rec, const char *table, int32_t chnid);
int write_http_notification_schedule(const char *file, const WeekSchedule *rec, const char *table,
                                     int32_t chnid);
int copy_http_notification_schedules(const char *file, const WeekSchedule *rec, const char *table,
                                     uint64_t mask);

// ---- white-light entries ----
// Reads the block of key->chnid into `block` (64 entries). *count: entries up to the last
// non-empty one (light channel, mode or time non-zero); 0 when none.
int read_whiteled_params(const char *file, WhiteLedEntry *block, const WhiteLedKey *key, int *count);
int write_whiteled_params_all(const char *file, const WhiteLedEntry *block, const char *table, int32_t chnid);
// Writes the block to every channel in `mask`, each entry's source channel set to that channel.
int copy_whiteled_params(const char *file, const WhiteLedEntry *block, const char *table, uint64_t mask);
// People counting keeps its own per-channel table.
int read_peoplecnt_wled_params(const char *file, WhiteLedEntry *entries, int32_t chnid, int *count);
int write_peoplecnt_wled_params(const char *file, const WhiteLedEntry *entries, int32_t chnid);

// ---- HTTP notification records ----
int read_http_notification_params(const char *file, HttpNotificationRecord *rec, const char *table,
                                  int32_t chnid);
// Stored under rec->chnid.
int write_http_notification_params(const char *file, const HttpNotificationRecord *rec, const char *table);
int copy_http_notification_params(const char *file, const HttpNotificationRecord *rec, const char *table,
                                  uint64_t mask);

// ---- alarm audio clips ----
// Fills the 10 entries (absent ones zeroed); *count: present clips. 0 or -1.
int read_alarm_audio_file(const char *file, AlarmAudioFile *list, int *count);
// Stored under entry->id (0..9).
int write_alarm_audio_file(const char *file, const AlarmAudioFile *entry);

// ---- PTZ actions ----
// *count: entries up to the last one whose PTZ channel is non-zero; 0 when none.
int read_ptz_params(const char *file, PtzActionTable *table, int32_t event_kind, int32_t chnid, int *count);
int write_ptz_params_all(const char *file, const PtzActionTable *table, int32_t event_kind, int32_t chnid);
int copy_ptz_params_all(const char *file, const PtzActionTable *table, int32_t event_kind, uint64_t mask);
int read_peoplecnt_ptz_params(const char *file, PtzActionTable *table, int32_t chnid, int *count);
int write_peoplecnt_ptz_params_ex(const char *file, const PtzActionTable *table, int32_t chnid);
