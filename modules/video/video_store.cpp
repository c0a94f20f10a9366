// The video module's stored settings beyond the one-line families: the table names it adds to
// the event store's allow-list, column updates, batch writes and single PTZ action entries.
#include "modules/video/video_store.h"

#include <cstring>

// Adds the schedule, white LED and HTTP parameter tables to the event store's allow-list and holds
// the writes that take more than one record call. Column updates and PTZ edits work by read,
// change and write back: the stored record or a source channel's whole action table is loaded, one
// part is altered in memory, and all of it is stored again. The batch writers stop at the first
// failing write, so channels handled before it keep their new values. PTZ edits pick between two
// tables by kind in one pair of helpers.
NVR_EVENT_TABLES(Schedule, kMotionEffectiveSche, kMotionAudibleSche, kMotionEmailSche, kMotionPtzSche,
                 kMotionSche, kMotionWhiteSche, kMotionHttpSche, kVideoLossAudibleSche,
                 kVideoLossEmailSche, kVideoLossPtzSche, kVideoLossSche, kVideoLossWhiteSche,
                 kVideoLossHttpSche, kAlarmInPtzSche);
NVR_EVENT_TABLES(WhiteLed, kMotionWhiteParams, kVideoLossWhiteParams);
NVR_EVENT_TABLES(Http, kMotionHttpParams, kVideoLossHttpParams);

namespace {

// The columns that copy_table_column_int may set: table, column, key column and the record
// field behind them.
struct IntColumn {
    const char *table;
    const char *column;
    const char *key_column;
    const ZudbKind *kind;
    size_t offset;     // the column's int32 field
    size_t key_offset; // the record's own channel field
};

// The caller's three names are only compared with these rows; the access itself goes through
// `kind` and the offsets. A new column needs a row here, and a larger kMaxColumnRecord if its
// record is bigger than VideoLossRecord.
const IntColumn kIntColumns[] = {
    {"video_loss", "tri_alarms", "id", &ZUDB_KIND_OF(video_lost), offsetof(VideoLossRecord, tri_alarms),
     offsetof(VideoLossRecord, chnid)},
};
constexpr size_t kMaxColumnRecord = sizeof(VideoLossRecord);

int read_ptz_table(const char *file, PtzActionTable *t, int32_t kind, int32_t chn)
{
    int count = 0;
    // Slots the reader does not fill then hold ptzChn 0, which the callers below treat as free.
    memset(t, 0, sizeof *t);
    if (kind == kPtzEventPeopleCnt)
        return read_peoplecnt_ptz_params(file, t, chn, &count);
    return read_ptz_params(file, t, kind, chn, &count);
}

int write_ptz_table(const char *file, const PtzActionTable *t, int32_t kind, int32_t chn)
{
    if (kind == kPtzEventPeopleCnt)
        return write_peoplecnt_ptz_params_ex(file, t, chn);
    return write_ptz_params_all(file, t, kind, chn);
}

int find_ptz_entry(const PtzActionTable &t, int32_t ptz_chn)
{
    for (int i = 0; i < kMaxActionEntries; ++i)
        if (t.entry[i].ptzChn == ptz_chn)
            return i;
    return -1;
}

// Puts the entry in the slot of `match` (an existing PTZ channel), else in the first empty slot.
int put_ptz_entry(const char *file, const PtzActionEntry *entry, int32_t kind, int32_t match)
{
    if (!entry || entry->srcChn < 0 || entry->srcChn >= kMaxChannels)
        return -1;
    PtzActionTable t;
    if (read_ptz_table(file, &t, kind, entry->srcChn) < 0)
        return -1;
    // The search order matters when an entry changes its PTZ channel. Moving 3 to 5 reuses the
    // slot of 3; if 3 is gone, the slot already holding 5 is taken, and only then a free one. A
    // plain write passes its own channel as `match`, so its first two searches are the same.
    int slot = find_ptz_entry(t, match);
    if (slot < 0)
        slot = find_ptz_entry(t, entry->ptzChn);
    if (slot < 0)
        slot = find_ptz_entry(t, 0);
    if (slot < 0)
        return -1;
    t.entry[slot] = *entry;
    t.entry[slot].dbField = 0;
    return write_ptz_table(file, &t, kind, entry->srcChn);
}

} // namespace

int copy_table_column_int(const char *file, const char *table, const char *column, int32_t value,
                          uint64_t mask, const char *key_column)
{
    if (!table || !column || !key_column)
        return -1;
    for (const IntColumn &col : kIntColumns) {
        if (strcmp(col.table, table) != 0 || strcmp(col.column, column) != 0 ||
            strcmp(col.key_column, key_column) != 0)
            continue;
        // `rec` below is a fixed stack buffer, so a kind that would not fit is refused before
        // anything is read.
        if (col.kind->size > kMaxColumnRecord)
            return -1;
        for (int32_t c = 0; c < kMaxChannels; ++c) {
            if (!(mask & (1ULL << c)))
                continue;
            unsigned char rec[kMaxColumnRecord];
            // The whole record is read first because the write stores all of it; the other columns
            // would otherwise be lost.
            if (zudb_record_read(file, *col.kind, c, 0, rec) < 0)
                return -1;
            // The key is set from the loop, so the record names its own channel whatever the read
            // left there. memcpy is used because `rec` is a plain byte buffer with no promised
            // alignment.
            memcpy(rec + col.key_offset, &c, sizeof c);
            memcpy(rec + col.offset, &value, sizeof value);
            if (zudb_record_write(file, *col.kind, c, 0, rec) < 0)
                return -1;
        }
        // An empty mask also ends here: nothing is written and the call succeeds.
        return 0;
    }
    return -1;
}

int write_video_losts(const char *file, const VideoLossRecord *recs, int count, uint64_t mask)
{
    if (!recs)
        return -1;
    // `count` bounds the array and kMaxChannels bounds the channel number and the shift.
    for (int c = 0; c < count && c < kMaxChannels; ++c) {
        if (!(mask & (1ULL << c)))
            continue;
        VideoLossRecord rec = recs[c];
        rec.chnid = c; // the slot names the channel, whatever the array held
        if (write_video_lost(file, &rec) < 0)
            return -1;
    }
    return 0;
}

int write_snapshot_schedules(const char *file, const SnapshotScheduleRecord *recs, const ChannelList *list)
{
    if (!recs || !list)
        return -1;
    uint64_t done = 0;
    // A negative count writes nothing and a large one is cut to kMaxChannels entries.
    int n = list->count < 0 ? 0 : (list->count > kMaxChannels ? kMaxChannels : list->count);
    for (int i = 0; i < n; ++i) {
        int32_t c = list->chn[i];
        // Bad and repeated channels are skipped, not refused: the list 3, 3, -1 writes channel 3
        // once and returns 0.
        if (c < 0 || c >= kMaxChannels || (done & (1ULL << c)))
            continue;
        done |= 1ULL << c;
        if (write_snapshot_schedule(file, &recs[c], c) < 0)
            return -1;
    }
    return 0;
}

int write_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind)
{
    // The null test is needed here as well, since entry->ptzChn is read before put_ptz_entry() can
    // check the pointer.
    if (!entry)
        return -1;
    return put_ptz_entry(file, entry, kind, entry->ptzChn);
}

int update_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind, int32_t old_ptz_chn)
{
    return put_ptz_entry(file, entry, kind, old_ptz_chn);
}

int delete_ptz_params(const char *file, const PtzActionEntry *entry, int32_t kind)
{
    if (!entry || entry->srcChn < 0 || entry->srcChn >= kMaxChannels)
        return -1;
    PtzActionTable t;
    if (read_ptz_table(file, &t, kind, entry->srcChn) < 0)
        return -1;
    // Keep the others in order, packed at the front.
    PtzActionTable out;
    memset(&out, 0, sizeof out);
    int n = 0;
    // With PTZ channels 2, 5, 7 stored, deleting 5 leaves 2, 7 and zeroed slots. Deleting a
    // channel that is not there still rewrites the table and succeeds.
    for (int i = 0; i < kMaxActionEntries; ++i)
        if (t.entry[i].ptzChn != 0 && t.entry[i].ptzChn != entry->ptzChn)
            out.entry[n++] = t.entry[i];
    // A table emptied by the delete still carries its source channel in slot 0.
    out.entry[0].srcChn = entry->srcChn;
    return write_ptz_table(file, &out, kind, entry->srcChn);
}
