// The plate list is keyed by a 64-bit hash of the plate text; the few plates that share a hash
// take the next free probe slot, and every probe compares the stored text, so two plates never
// stand for each other.
#include "modules/video/plate_store.h"

#include <cstring>

#include "core/event_store.h"

namespace {

// Rows are indexed by mode - kAnprMinMode, so mode -1 is row 0 and mode 2 is row 3. Those two rows
// name the same last four tables, so a change to one of these tables touches both modes.
const char *const kAnprTables[kAnprModes][kEventSlots] = {
    {"anpr_m1_effective_sche", "anpr_m1_audible_sche", "anpr_m1_email_sche", "anpr_m1_ptz_sche",
     "lpr_vistor_whiteled_esche", "lpr_vistor_white_led_params", "lpr_visitor_mode_http_notification_sche",
     "lpr_visitor_mode_http_notification_params"},
    {"anpr_0_effective_sche", "anpr_0_audible_sche", "anpr_0_email_sche", "anpr_0_ptz_sche",
     "lpr_black_whiteled_esche", "lpr_black_white_led_params", "lpr_black_mode_http_notification_sche",
     "lpr_black_mode_http_notification_params"},
    {"anpr_1_effective_sche", "anpr_1_audible_sche", "anpr_1_email_sche", "anpr_1_ptz_sche",
     "lpr_white_whiteled_esche", "lpr_white_white_led_params", "lpr_white_mode_http_notification_sche",
     "lpr_white_mode_http_notification_params"},
    {"anpr_2_effective_sche", "anpr_2_audible_sche", "anpr_2_email_sche", "anpr_2_ptz_sche",
     "lpr_vistor_whiteled_esche", "lpr_vistor_white_led_params", "lpr_visitor_mode_http_notification_sche",
     "lpr_visitor_mode_http_notification_params"},
};

struct RegisterTables {
    // The constructor runs during static initialisation, so the tables are registered without a
    // call from elsewhere. The table above holds only constants and is ready by then.
    RegisterTables()
    {
        for (const auto &mode : kAnprTables)
            event_register_tables(mode);
    }
} register_tables;

const ZudbKind kPlateKind = {"anpr_list", sizeof(AnprListEntry)};
ZUDB_LIST_KIND(kPlateKind)
constexpr int kProbes = 8;

// Each byte is mixed in by xor and then multiplication, as unsigned char so that bytes above 127
// are not sign-extended. Clearing the top bit keeps the key non-negative. The result is the stored
// key, so changing either constant would make existing plates unfindable.
int64_t plate_hash(const char *plate)
{
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < 64 && plate[i]; ++i) {
        h ^= static_cast<unsigned char>(plate[i]);
        h *= 1099511628211ULL;
    }
    return static_cast<int64_t>(h & 0x7fffffffffffffffULL);
}

// The terminator must lie inside the field, because later code treats the plate as a C string.
// Null entries and empty plates are refused.
bool usable(const AnprListEntry *e) { return e && memchr(e->plate, '\0', sizeof e->plate) && e->plate[0]; }

// The probe slot holding `plate` (found = true), else the first free one; -1 when all are taken.
int find_slot(const char *plate, bool *found)
{
    int64_t h = plate_hash(plate);
    int free_slot = -1;
    *found = false;
    // A free slot does not end the search, because a deletion leaves a gap. If A in slot 0 and B
    // in slot 1 share a hash and A is deleted, stopping at slot 0 would miss B and let put store
    // it twice.
    for (int i = 0; i < kProbes; ++i) {
        AnprListEntry e;
        int r = zudb_record_read(ANPR_DB_FILE, kPlateKind, h, i, &e);
        if (r < 0)
            return -1;
        if (r == 1) {
            if (free_slot < 0)
                free_slot = i;
            continue;
        }
        if (strncmp(e.plate, plate, sizeof e.plate) == 0) {
            *found = true;
            return i;
        }
    }
    return free_slot;
}

// The slot is either the plate's own or a free one, so one write serves both as insert and as
// overwrite.
int put(const AnprListEntry *entry)
{
    if (!usable(entry))
        return -1;
    bool found = false;
    int slot = find_slot(entry->plate, &found);
    if (slot < 0)
        return -1;
    AnprListEntry e;
    memset(&e, 0, sizeof e);
    // Both texts end within their fields in the stored entry, whatever the caller's held.
    memcpy(e.type, entry->type, strnlen(entry->type, sizeof e.type - 1));
    memcpy(e.plate, entry->plate, strnlen(entry->plate, sizeof e.plate - 1));
    return zudb_record_write(ANPR_DB_FILE, kPlateKind, plate_hash(e.plate), slot, &e) < 0 ? -1 : 0;
}

} // namespace

int read_anpr_event(const char *file, SmartEventRecord *rec, int32_t chn, int32_t mode)
{
    if (!rec || chn < 0 || chn >= kMaxChannels || !anpr_valid_mode(mode))
        return -1;
    // Reading into a local copy leaves the caller's record unchanged on failure, which
    // on_set_anpr_settings relies on.
    SmartEventRecord tmp;
    if (zudb_record_read(file, ZUDB_KIND_OF(anpr_event_row), chn, mode - kAnprMinMode, &tmp) != 0)
        return -1;
    tmp.chnid = chn;
    *rec = tmp;
    return 0;
}

int write_anpr_event(const char *file, const SmartEventRecord *rec, int32_t mode)
{
    if (!rec || !anpr_valid_mode(mode))
        return -1;
    return write_anpr_event_row(file, rec, rec->chnid, mode - kAnprMinMode);
}

const char *const *anpr_mode_tables(int32_t mode)
{
    return anpr_valid_mode(mode) ? kAnprTables[mode - kAnprMinMode] : nullptr;
}

// Writing and updating are the same operation: a known plate is overwritten and an unknown one
// added.
int write_anpr_list(const AnprListEntry *entry) { return put(entry); }
int update_anpr_list(const AnprListEntry *entry) { return put(entry); }

int delete_anpr_list(const AnprListEntry *entry)
{
    if (!usable(entry))
        return -1;
    bool found = false;
    int slot = find_slot(entry->plate, &found);
    if (!found)
        return 0;
    return zudb_record_delete(ANPR_DB_FILE, kPlateKind, plate_hash(entry->plate), slot) < 0 ? -1 : 0;
}

// A failed entry does not stop the rest, but makes the result -1. Stored plates that are not in
// the batch stay, and a null array gives 0.
int write_anpr_list_replace_batch(const AnprListEntry *entries, int count)
{
    int result = 0;
    for (int i = 0; entries && i < count; ++i)
        if (put(&entries[i]) != 0)
            result = -1;
    return result;
}

int delete_anpr_lists(const AnprListEntry *entries, int count)
{
    int result = 0;
    for (int i = 0; entries && i < count; ++i)
        if (delete_anpr_list(&entries[i]) != 0)
            result = -1;
    return result;
}

int read_anpr_list_plate(AnprListEntry *entry, const char *plate)
{
    if (!entry || !plate || !plate[0])
        return -1;
    // The text is cut to 63 characters and terminated, so find_slot and plate_hash work on the
    // same bounded key.
    char key[64];
    memset(key, 0, sizeof key);
    memcpy(key, plate, strnlen(plate, sizeof key - 1));
    bool found = false;
    int slot = find_slot(key, &found);
    if (!found)
        return -1;
    return zudb_record_read(ANPR_DB_FILE, kPlateKind, plate_hash(key), slot, entry) == 0 ? 0 : -1;
}
