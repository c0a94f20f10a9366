// Database families of the event action records (see event_store.h). Records are stored whole
// in the generic record store; a table name picks the stored kind and must be on the allow-list.
#include "core/event_store.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/secret.h"
#include "platform/zudb.h"
#include "platform/zudb_family.h"

namespace {

// ---- allow-list ----

const char *const kScheduleNames[] = {
    "motion_whiteled_esche", "motion_http_notification_sche", "videoloss_whiteled_esche",
    "videoloss_http_notification_sche", "lpr_black_whiteled_esche", "lpr_white_whiteled_esche",
    "lpr_vistor_whiteled_esche", "lpr_black_mode_http_notification_sche",
    "lpr_white_mode_http_notification_sche", "lpr_visitor_mode_http_notification_sche",
    "pos_http_notification_sche", "people_cnt_http_notification_sche", "face_http_notification_sche",
    "alarmin_whiteled_esche", "alarmin_http_notification_sche",
};
// Names are compared exactly, so a spelling such as "vistor" is part of the table name. Changing
// it here makes known_name refuse the callers that use it.
const char *const kWhiteLedNames[] = {
    "motion_white_led_params", "video_loss_white_led_params", "lpr_black_white_led_params",
    "lpr_white_white_led_params", "lpr_vistor_white_led_params", "regional_pcnt_whiteled_params",
    "regional_pcnt1_whiteled_params", "regional_pcnt2_whiteled_params", "regional_pcnt3_whiteled_params",
    "pos_whiteled_params", "face_whiteled_params", "alarm_in_white_led_params",
};
const char *const kHttpNames[] = {
    "motion_http_notification_params", "videoloss_http_notification_params",
    "lpr_black_mode_http_notification_params", "lpr_white_mode_http_notification_params",
    "lpr_visitor_mode_http_notification_params", "regional_pcnt_http_notification_params",
    "regional_pcnt1_http_notification_params", "regional_pcnt2_http_notification_params",
    "regional_pcnt3_http_notification_params", "pos_http_notification_params",
    "people_cnt_http_notification_params", "face_http_notification_params",
    "except_http_notification_params", "alarmin_http_notification_params",
};

// Camera alarm inputs name their tables by alarm index.
struct IndexedName {
    EventTable kind;
    // Holds one "%d" that marks where the index stands. matches_indexed takes the text apart
    // around it; it is not used for printing.
    const char *format;
};
const IndexedName kIndexedNames[] = {
    {EventTable::Schedule, "alarm_chnIn%d_whiteled_esche"},
    {EventTable::Schedule, "alarm_chnIn%d_http_notification_sche"},
    {EventTable::WhiteLed, "alarm_chnIn%d_white_led_params"},
    {EventTable::Http, "alarm_chnIn%d_http_notification_params"},
};
constexpr int kIndexedNameCount = 64;

// Length without the terminator. valid_name and event_table_add share it, so a name too long to be
// looked up is not registered either.
constexpr size_t kMaxTableName = 63;

// Accepts 1 to 63 ASCII letters, digits or underscores. The ranges are spelled out, so the result
// does not depend on the locale.
bool valid_name(const char *name)
{
    if (!name || !name[0])
        return false;
    size_t n = 0;
    for (; name[n]; ++n) {
        char c = name[n];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // n is the index of the current character: the 63rd has n = 62 and passes, a 64th has n =
        // 63 and fails. The scan therefore stops there, however long the text is.
        if (!ok || n >= kMaxTableName)
            return false;
    }
    return true;
}

// Names that modules add at start-up (NVR_EVENT_TABLES): pointers to their literals, kept
// without allocating, since every request pays for what runs before main.
constexpr int kMaxAddedNames = 512;
// Guards g_added and g_added_count. All three are ready before any constructor runs (a constexpr
// mutex and zeroed arrays), so a static object in another source file can register names whatever
// the order of initialisation.
std::mutex g_added_mu;
// The first index is the EventTable value: Schedule 0, WhiteLed 1, Http 2. A fourth kind needs a
// larger bound here and in g_added_count, besides its cases in known_name and record_size.
const char *g_added[3][kMaxAddedNames];
int g_added_count[3];

bool in_list(const char *const *names, size_t count, const char *name)
{
    for (size_t i = 0; i < count; ++i)
        if (strcmp(names[i], name) == 0)
            return true;
    return false;
}

// "alarm_chnIn<n>_..." with n a plain decimal 0..63 (no sign, no leading zero).
bool matches_indexed(const char *format, const char *name)
{
    // Splits the format into the text before "%d" and the text after it; the name must match the
    // first part, then digits, then the second part.
    const char *mark = strstr(format, "%d");
    if (!mark)
        return false;
    size_t head = static_cast<size_t>(mark - format);
    if (strncmp(name, format, head) != 0)
        return false;
    const char *p = name + head;
    if (*p < '0' || *p > '9')
        return false;
    int n = 0, digits = 0;
    // Three digits are enough to see that an index is too large and keep n at 999 or less. A
    // fourth digit stays unread and fails the final comparison.
    while (*p >= '0' && *p <= '9' && digits < 3) {
        n = n * 10 + (*p++ - '0');
        ++digits;
    }
    // "0" passes, "07" fails for its leading zero although its value is in range, and "64" fails
    // the limit. One index thus has one spelling and cannot name two tables.
    if ((digits > 1 && name[head] == '0') || n >= kIndexedNameCount)
        return false;
    return strcmp(p, mark + 2) == 0;
}

// Looks in the built-in list of the kind, then the indexed alarm names, then the names added by
// modules. A name known under one kind is not thereby known under another.
bool known_name(EventTable kind, const char *name)
{
    switch (kind) {
    case EventTable::Schedule:
        if (in_list(kScheduleNames, sizeof kScheduleNames / sizeof kScheduleNames[0], name))
            return true;
        break;
    case EventTable::WhiteLed:
        if (in_list(kWhiteLedNames, sizeof kWhiteLedNames / sizeof kWhiteLedNames[0], name))
            return true;
        break;
    case EventTable::Http:
        if (in_list(kHttpNames, sizeof kHttpNames / sizeof kHttpNames[0], name))
            return true;
        break;
    }
    for (const IndexedName &f : kIndexedNames)
        if (f.kind == kind && matches_indexed(f.format, name))
            return true;
    int k = static_cast<int>(kind);
    // Only the added names can change at run time, so the constant lists above are searched
    // without the lock.
    std::lock_guard<std::mutex> lock(g_added_mu);
    return in_list(g_added[k], static_cast<size_t>(g_added_count[k]), name);
}

// Size of the stored record, which is also what a caller's buffer must hold. The 0 for a value
// outside the enum is what find_kind and event_table_add use to refuse it.
size_t record_size(EventTable kind)
{
    switch (kind) {
    case EventTable::Schedule:
        return sizeof(WeekSchedule);
    case EventTable::WhiteLed:
        return sizeof(WhiteLedBlock);
    case EventTable::Http:
        return sizeof(HttpNotificationRecord);
    }
    return 0;
}

// The stored kind for an allowed name; false for an unknown one. The kind names the caller's
// text, which outlives the store call it is made for.
bool find_kind(EventTable kind, const char *name, ZudbKind *out)
{
    // The order matters: record_size turns away a kind outside the enum before known_name uses it
    // as an index into g_added.
    if (!valid_name(name) || record_size(kind) == 0 || !known_name(kind, name))
        return false;
    *out = ZudbKind{name, record_size(kind)};
    return true;
}

// Also keeps channel numbers within the 64 bits of the channel masks that the copy functions take.
bool valid_channel(int32_t chn)
{
    return chn >= 0 && chn < kMaxChannels;
}

// Read results: 0 found, 1 never written, -1 error; the record is zeroed unless found.
int read_named(EventTable kind, const char *file, const char *table, int64_t id1, int64_t id2, void *rec)
{
    ZudbKind k;
    if (!find_kind(kind, table, &k))
        return -1;
    return zudb_record_read(file, k, id1, id2, rec);
}

// Reduces the store's result to 0 or -1; an unknown table gives -1 without calling the store.
int write_named(EventTable kind, const char *file, const char *table, int64_t id1, int64_t id2, const void *rec)
{
    ZudbKind k;
    if (!find_kind(kind, table, &k))
        return -1;
    return zudb_record_write(file, k, id1, id2, rec) < 0 ? -1 : 0;
}

// `stamp` is a byte offset inside the record, or -1 for none: HTTP records pass the offset of
// their chnid, schedules pass -1.
int copy_named(EventTable kind, const char *file, const char *table, const void *rec, uint64_t mask, long stamp)
{
    ZudbKind k;
    if (!rec || !find_kind(kind, table, &k))
        return -1;
    return zudb_record_copy_mask(file, k, rec, mask, kMaxChannels, 0, stamp) < 0 ? -1 : 0;
}

// Entries up to the last one that holds anything; the store keeps whole blocks, so this is
// how a read tells the caller how many entries were written.
int white_count(const WhiteLedEntry *e)
{
    // Searches from the end, so gaps are included: with only entries 0 and 5 filled the result is
    // 6. srcChn is not looked at, so an entry holding nothing else counts as empty.
    for (int i = kMaxActionEntries; i > 0; --i)
        if (e[i - 1].chnid || e[i - 1].mode || e[i - 1].time)
            return i;
    return 0;
}

int ptz_count(const PtzActionTable *t)
{
    // Only ptzChn decides here; an entry with other fields set but PTZ channel 0 is taken as
    // empty.
    for (int i = kMaxActionEntries; i > 0; --i)
        if (t->entry[i - 1].ptzChn)
            return i;
    return 0;
}

// Gives white_count the untyped signature that read_channel_counted expects of its counter.
int count_white(const void *rec)
{
    return white_count(static_cast<const WhiteLedEntry *>(rec));
}

int count_ptz(const void *rec)
{
    return ptz_count(static_cast<const PtzActionTable *>(rec));
}

// One channel's record of a counted kind: zeroed for a channel outside 0..63; *count from the
// record when it was found. Results as zudb_record_read.
int read_channel_counted(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, int32_t chnid,
                         void *rec, int *count, int (*counter)(const void *))
{
    // Set before any check, so the count is 0 on each path that does not find a record.
    if (count)
        *count = 0;
    if (!rec)
        return -1;
    // id1 and id2 are the record's key and chnid is only checked. They are separate because the
    // channel is the first key in some tables and the second in the PTZ table.
    if (!valid_channel(chnid)) {
        memset(rec, 0, kind.size);
        return -1;
    }
    int rc = zudb_record_read(file, kind, id1, id2, rec);
    // A record never written (result 1) is not counted, so *count stays 0.
    if (rc == 0 && count)
        *count = counter(rec);
    return rc;
}

int write_channel_record(const char *file, const ZudbKind &kind, int64_t id1, int64_t id2, int32_t chnid,
                         const void *rec)
{
    if (!rec || !valid_channel(chnid))
        return -1;
    return zudb_record_write(file, kind, id1, id2, rec) < 0 ? -1 : 0;
}

const ZudbKind kPeopleCntWled = {"peoplecnt_wled_params", sizeof(WhiteLedBlock)};
const ZudbKind kPtzParams = {"ptz_params", sizeof(PtzActionTable)};
const ZudbKind kPeopleCntPtz = {"peoplecnt_ptz_params", sizeof(PtzActionTable)};
const ZudbKind kAlarmAudio = {"alarm_audio_file", sizeof(AlarmAudioFile)};
ZUDB_LIST_KIND(kPeopleCntWled)
ZUDB_LIST_KIND(kPtzParams)
ZUDB_LIST_KIND(kPeopleCntPtz)
ZUDB_LIST_KIND(kAlarmAudio)

} // namespace

// ---- allow-list ----

int event_table_add(EventTable kind, const char *name)
{
    // Only the length is checked here (this runs before main in every request): a name with a
    // character a table name may not hold is kept but can never match, since every lookup checks
    // the name it is given in full.
    if (!name || !name[0] || strnlen(name, kMaxTableName + 1) > kMaxTableName || record_size(kind) == 0)
        return -1;
    // No search for a duplicate: registration runs before main in every request, and a name
    // listed twice is found all the same.
    int k = static_cast<int>(kind);
    std::lock_guard<std::mutex> lock(g_added_mu);
    if (g_added_count[k] >= kMaxAddedNames)
        return -1;
    // Stores the pointer, not the text, so the name must live as long as the process, as a literal
    // does.
    g_added[k][g_added_count[k]++] = name;
    return 0;
}

bool event_table_known(EventTable kind, const char *name)
{
    // The kind found is thrown away; sharing find_kind makes this answer agree with what the read
    // and write functions accept.
    ZudbKind k;
    return find_kind(kind, name, &k);
}

EventTableNames::EventTableNames(EventTable kind, std::initializer_list<const char *> names)
{
    // A name that is refused does not stop the ones after it.
    for (const char *n : names)
        event_table_add(kind, n);
}

// ---- week schedules ----

int read_event_schedule_ex(const char *file, const char *table, int32_t chnid, int32_t index, WeekSchedule *rec)
{
    if (!rec)
        return -1;
    // The index shares the channel limit, 0..63. The record is cleared here because the store is
    // not called on this path.
    if (!valid_channel(chnid) || index < 0 || index >= kMaxChannels) {
        memset(rec, 0, sizeof *rec);
        return -1;
    }
    return read_named(EventTable::Schedule, file, table, chnid, index, rec);
}

int write_event_schedule_ex(const char *file, const char *table, int32_t chnid, int32_t index,
                            const WeekSchedule *rec)
{
    if (!rec || !valid_channel(chnid) || index < 0 || index >= kMaxChannels)
        return -1;
    return write_named(EventTable::Schedule, file, table, chnid, index, rec);
}

int read_event_schedule(const char *file, const char *table, int32_t chnid, WeekSchedule *rec)
{
    // Index 0 is the plain schedule: this call and the _ex form with index 0 reach the same
    // record.
    return read_event_schedule_ex(file, table, chnid, 0, rec);
}

int write_event_schedule(const char *file, const char *table, int32_t chnid, const WeekSchedule *rec)
{
    return write_event_schedule_ex(file, table, chnid, 0, rec);
}

int copy_event_schedules(const char *file, const char *table, const WeekSchedule *rec, uint64_t mask)
{
    return copy_named(EventTable::Schedule, file, table, rec, mask, -1);
}

namespace {

// A key's name may lack its terminator; an unterminated name is no table we know.
const char *key_name(const WhiteLedKey *key)
{
    // memchr stays inside the array, where strlen could run past it. A null key gives null too, so
    // a non-null result also tells the callers that `key` may be dereferenced.
    return key && memchr(key->name, '\0', sizeof key->name) ? key->name : nullptr;
}

} // namespace

int read_whiteled_effective_schedule(const char *file, WeekSchedule *rec, const WhiteLedKey *key)
{
    if (!rec)
        return -1;
    if (!key_name(key)) {
        memset(rec, 0, sizeof *rec);
        return -1;
    }
    return read_event_schedule(file, key_name(key), key->chnid, rec);
}

int write_whiteled_effective_schedule(const char *file, const WeekSchedule *rec, const WhiteLedKey *key)
{
    return key_name(key) ? write_event_schedule(file, key_name(key), key->chnid, rec) : -1;
}

int copy_whiteled_effective_schedules(const char *file, const WeekSchedule *rec, const WhiteLedKey *key,
                                      uint64_t mask)
{
    // key->chnid plays no part here; the mask alone picks the channels.
    return key_name(key) ? copy_event_schedules(file, key_name(key), rec, mask) : -1;
}

int read_http_notification_schedule(const char *file, WeekSchedule *rec, const char *table, int32_t chnid)
{
    // Same record as read_event_schedule, with `rec` ahead of `table` in the argument list.
    return read_event_schedule(file, table, chnid, rec);
}

int write_http_notification_schedule(const char *file, const WeekSchedule *rec, const char *table, int32_t chnid)
{
    return write_event_schedule(file, table, chnid, rec);
}

int copy_http_notification_schedules(const char *file, const WeekSchedule *rec, const char *table, uint64_t mask)
{
    return copy_event_schedules(file, table, rec, mask);
}

// ---- white-light entries ----

int read_whiteled_params(const char *file, WhiteLedEntry *block, const WhiteLedKey *key, int *count)
{
    ZudbKind k;
    if (!key_name(key) || !find_kind(EventTable::WhiteLed, key_name(key), &k)) {
        if (count)
            *count = 0;
        // Clears a whole WhiteLedBlock, so `block` must point to the full set of entries and not
        // to a single one.
        if (block)
            memset(block, 0, sizeof(WhiteLedBlock));
        return -1;
    }
    // The channel goes in twice, once as the record's key and once for the range check.
    return read_channel_counted(file, k, key->chnid, 0, key->chnid, block, count, count_white);
}

int write_whiteled_params_all(const char *file, const WhiteLedEntry *block, const char *table, int32_t chnid)
{
    if (!block || !valid_channel(chnid))
        return -1;
    return write_named(EventTable::WhiteLed, file, table, chnid, 0, block);
}

int copy_whiteled_params(const char *file, const WhiteLedEntry *block, const char *table, uint64_t mask)
{
    if (!block)
        return -1;
    ZudbKind k;
    if (!find_kind(EventTable::WhiteLed, table, &k))
        return -1;
    // Each copy names its own channel as the source of the entries that hold something.
    WhiteLedBlock copy;
    for (int c = 0; c < kMaxChannels; ++c) {
        // Shift binds tighter than &, so this tests bit c: a mask of 5 selects channels 0 and 2.
        if (!(mask >> c & 1))
            continue;
        // Starts again from the caller's block for each channel, which itself is never changed.
        memcpy(&copy, block, sizeof copy);
        int n = white_count(copy.entry);
        // With entries 0 and 2 filled n is 3, so the empty entry 1 gets the channel as well. An
        // empty block still gets it in its first entry.
        for (int i = 0; i < (n ? n : 1); ++i)
            copy.entry[i].srcChn = c;
        // Stops at the first failure; lower channels of the mask have been handed to the store by
        // then.
        if (zudb_record_write(file, k, c, 0, &copy) < 0)
            return -1;
    }
    return 0;
}

int read_peoplecnt_wled_params(const char *file, WhiteLedEntry *entries, int32_t chnid, int *count)
{
    return read_channel_counted(file, kPeopleCntWled, chnid, 0, chnid, entries, count, count_white);
}

int write_peoplecnt_wled_params(const char *file, const WhiteLedEntry *entries, int32_t chnid)
{
    return write_channel_record(file, kPeopleCntWled, chnid, 0, chnid, entries);
}

// ---- HTTP notification records ----

int read_http_notification_params(const char *file, HttpNotificationRecord *rec, const char *table, int32_t chnid)
{
    if (!rec)
        return -1;
    if (!valid_channel(chnid)) {
        memset(rec, 0, sizeof *rec);
        return -1;
    }
    return read_named(EventTable::Http, file, table, chnid, 0, rec);
}

static_assert(secret_is_field(SecretId::HttpNotificationPassword, sizeof(HttpNotificationRecord),
                              offsetof(HttpNotificationRecord, password), sizeof(HttpNotificationRecord::password)));

int write_http_notification_params(const char *file, const HttpNotificationRecord *rec, const char *table)
{
    if (!rec || !valid_channel(rec->chnid))
        return -1;
    HttpNotificationRecord out;
    memcpy(&out, rec, sizeof out);
    // The browser sends back the mask it was shown: keep the stored password then.
    char incoming[sizeof out.password + 1];
    memcpy(incoming, out.password, sizeof out.password);
    incoming[sizeof out.password] = '\0';
    if (secret_is_mask(incoming)) {
        HttpNotificationRecord stored;
        int rc = read_named(EventTable::Http, file, table, rec->chnid, 0, &stored);
        if (rc < 0)
            return -1;
        // Kept only for the same URL; a new one drops it.
        secret_take_for(SecretId::HttpNotificationPassword, &out, &stored, incoming);
        memset(&stored, 0, sizeof stored);
    }
    memset(incoming, 0, sizeof incoming);
    int rc = write_named(EventTable::Http, file, table, out.chnid, 0, &out);
    memset(&out, 0, sizeof out);
    return rc;
}

int copy_http_notification_params(const char *file, const HttpNotificationRecord *rec, const char *table,
                                  uint64_t mask)
{
    return copy_named(EventTable::Http, file, table, rec, mask,
                      static_cast<long>(offsetof(HttpNotificationRecord, chnid)));
}

// ---- alarm audio clips ----

int read_alarm_audio_file(const char *file, AlarmAudioFile *list, int *count)
{
    if (count)
        *count = 0;
    if (!list)
        return -1;
    int present = 0;
    for (int i = 0; i < kAlarmAudioFiles; ++i) {
        // The slot number is the key, the same one write_alarm_audio_file takes from entry->id. A
        // slot never written gives 1, not an error, and stays zeroed.
        if (zudb_record_read(file, kAlarmAudio, i, 0, &list[i]) < 0) {
            // Clears the entries already read too, so a failure never leaves a partly filled list.
            memset(list, 0, sizeof(AlarmAudioFile) * kAlarmAudioFiles);
            return -1;
        }
        // Counts slots whose enable is exactly 1, so the present clips need not be the first ones
        // in the list.
        if (list[i].enable == 1)
            present++;
    }
    if (count)
        *count = present;
    return 0;
}

int write_alarm_audio_file(const char *file, const AlarmAudioFile *entry)
{
    // The id serves as the slot key; one outside the list would be stored where
    // read_alarm_audio_file never looks.
    if (!entry || entry->id < 0 || entry->id >= kAlarmAudioFiles)
        return -1;
    return zudb_record_write(file, kAlarmAudio, entry->id, 0, entry) < 0 ? -1 : 0;
}

// ---- PTZ actions ----

int read_ptz_params(const char *file, PtzActionTable *table, int32_t event_kind, int32_t chnid, int *count)
{
    // The key is (event_kind, chnid), so one channel has a separate table for each event kind.
    return read_channel_counted(file, kPtzParams, event_kind, chnid, chnid, table, count, count_ptz);
}

int write_ptz_params_all(const char *file, const PtzActionTable *table, int32_t event_kind, int32_t chnid)
{
    return write_channel_record(file, kPtzParams, event_kind, chnid, chnid, table);
}

int copy_ptz_params_all(const char *file, const PtzActionTable *table, int32_t event_kind, uint64_t mask)
{
    if (!table)
        return -1;
    PtzActionTable copy;
    for (int c = 0; c < kMaxChannels; ++c) {
        if (!(mask >> c & 1))
            continue;
        memcpy(&copy, table, sizeof copy);
        int n = ptz_count(&copy);
        // As for the white-light blocks, an empty table still gets the channel in entry 0, and
        // gaps before the last filled entry are stamped too.
        for (int i = 0; i < (n ? n : 1); ++i)
            copy.entry[i].srcChn = c;
        if (zudb_record_write(file, kPtzParams, event_kind, c, &copy) < 0)
            return -1;
    }
    return 0;
}

int read_peoplecnt_ptz_params(const char *file, PtzActionTable *table, int32_t chnid, int *count)
{
    // People counting has no event kind in its key: the channel comes first and the second key is
    // 0.
    return read_channel_counted(file, kPeopleCntPtz, chnid, 0, chnid, table, count, count_ptz);
}

int write_peoplecnt_ptz_params_ex(const char *file, const PtzActionTable *table, int32_t chnid)
{
    return write_channel_record(file, kPeopleCntPtz, chnid, 0, chnid, table);
}

void event_register_tables(const char *const *tables)
{
    for (size_t slot = 0; tables && slot < kEventSlots; ++slot) {
        if (!tables[slot])
            continue;
        EventTable kind = slot == kSlotWhiteParams ? EventTable::WhiteLed
                          : slot == kSlotHttpParams ? EventTable::Http
                                                    : EventTable::Schedule;
        event_table_add(kind, tables[slot]);
    }
}
