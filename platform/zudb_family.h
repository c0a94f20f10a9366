// Typed record families over the generic record store: one macro line after a record's struct
// gives it read_/write_/copy_ functions with the identifiers range-checked, so that no caller
// can index outside the table or overrun its buffer. A family's functions return 0 or -1; a read
// of a never-written record fills zeros and counts as success (fields missing in the store read
// as 0). An identifier out of range gives -1 and leaves the caller's record untouched.
//
// Example (in the header that defines MotionRecord, 700 bytes, channel in its field chnid):
//
//     ZUDB_CHANNEL_RECORD_KEYED(motion, MotionRecord, "motion", chnid)
//
// defines
//     int read_motion(const char *file, MotionRecord *rec, int chn);      // sets rec->chnid = chn
//     int write_motion(const char *file, const MotionRecord *rec);       // slot rec->chnid
//     int read_motions(const char *file, MotionRecord *recs, int *count); // recs[64], *count = 64
//     int copy_motions(const char *file, const MotionRecord *rec, uint64_t mask); // chnid per slot
//
// The other forms:
//     ZUDB_CHANNEL_RECORD(name, Type, table)        read_name(file, rec, chn), write_name(file, rec, chn),
//                                                   read_names(file, recs, count), copy_names(file, rec, mask)
//     ZUDB_INDEXED_RECORD(name, Type, table, N)     read_name(file, rec, id), write_name(file, rec, id) for 0..N-1
//     ZUDB_CHANNEL_ITEM_RECORD(name, Type, table, N) read_name(file, rec, chn, item), write_name(file, rec, chn,
//                                                   item), copy_names(file, rec, mask, item): item 0..N-1
//     ZUDB_SINGLE_RECORD(name, Type, table)         read_name(file, rec), write_name(file, rec)
//
// Families that take a table name as text keep a `static const ZudbKind kinds[]` allow-list and
// pick from it with zudb_find_kind(); an unknown name is an error and never reaches SQL.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb.h"
#include "platform/zudb_kinds.h"

#define ZUDB_MAX_CHANNELS 64

// The stored kind of a family: its table name and exact record size.
#define ZUDB_KIND_OF(name) zudb_kind_##name

// Writes one record to every index whose bit is set in mask (bits >= limit are ignored); one
// failed write fails the whole copy. stamp_offset >= 0 names an int32 field that receives the
// index in each stored copy (the record's own key field).
int zudb_record_copy_mask(const char *file, const ZudbKind &kind, const void *rec, uint64_t mask,
                          int limit, int64_t id2, long stamp_offset);

#define ZUDB_DEFINE_KIND_(name, Type, table)                                                      \
    inline const ZudbKind zudb_kind_##name = {table, sizeof(Type)};                               \
    ZUDB_LIST_KIND(zudb_kind_##name)

// Channel record without a key field of its own.
#define ZUDB_CHANNEL_RECORD(name, Type, table)                                                    \
    ZUDB_DEFINE_KIND_(name, Type, table)                                                          \
    inline int read_##name(const char *file, Type *rec, int chn)                                  \
    {                                                                                             \
        if (!rec || chn < 0 || chn >= ZUDB_MAX_CHANNELS)                                          \
            return -1;                                                                            \
        return zudb_record_read(file, zudb_kind_##name, chn, 0, rec) < 0 ? -1 : 0;                \
    }                                                                                             \
    inline int write_##name(const char *file, const Type *rec, int chn)                           \
    {                                                                                             \
        if (!rec || chn < 0 || chn >= ZUDB_MAX_CHANNELS)                                          \
            return -1;                                                                            \
        return zudb_record_write(file, zudb_kind_##name, chn, 0, rec) < 0 ? -1 : 0;               \
    }                                                                                             \
    inline int read_##name##s(const char *file, Type *recs, int *count)                           \
    {                                                                                             \
        if (!recs)                                                                                \
            return -1;                                                                            \
        for (int c = 0; c < ZUDB_MAX_CHANNELS; ++c)                                               \
            if (zudb_record_read(file, zudb_kind_##name, c, 0, &recs[c]) < 0)                     \
                return -1;                                                                        \
        if (count)                                                                                \
            *count = ZUDB_MAX_CHANNELS;                                                           \
        return 0;                                                                                 \
    }                                                                                             \
    inline int copy_##name##s(const char *file, const Type *rec, uint64_t mask)                   \
    {                                                                                             \
        return rec ? zudb_record_copy_mask(file, zudb_kind_##name, rec, mask, ZUDB_MAX_CHANNELS,  \
                                           0, -1)                                                 \
                   : -1;                                                                          \
    }

// Channel record that carries its channel in an int32 field: reads stamp it, writes take the
// slot from it, copies store it per channel.
#define ZUDB_CHANNEL_RECORD_KEYED(name, Type, table, field)                                       \
    ZUDB_DEFINE_KIND_(name, Type, table)                                                          \
    static_assert(sizeof(((Type *)nullptr)->field) == 4, "key field must be int32");             \
    inline int read_##name(const char *file, Type *rec, int chn)                                  \
    {                                                                                             \
        if (!rec || chn < 0 || chn >= ZUDB_MAX_CHANNELS)                                          \
            return -1;                                                                            \
        int r = zudb_record_read(file, zudb_kind_##name, chn, 0, rec);                            \
        rec->field = chn;                                                                         \
        return r < 0 ? -1 : 0;                                                                    \
    }                                                                                             \
    inline int write_##name(const char *file, const Type *rec)                                    \
    {                                                                                             \
        if (!rec || rec->field < 0 || rec->field >= ZUDB_MAX_CHANNELS)                            \
            return -1;                                                                            \
        return zudb_record_write(file, zudb_kind_##name, rec->field, 0, rec) < 0 ? -1 : 0;        \
    }                                                                                             \
    inline int read_##name##s(const char *file, Type *recs, int *count)                           \
    {                                                                                             \
        if (!recs)                                                                                \
            return -1;                                                                            \
        for (int c = 0; c < ZUDB_MAX_CHANNELS; ++c)                                               \
            if (read_##name(file, &recs[c], c) < 0)                                               \
                return -1;                                                                        \
        if (count)                                                                                \
            *count = ZUDB_MAX_CHANNELS;                                                           \
        return 0;                                                                                 \
    }                                                                                             \
    inline int copy_##name##s(const char *file, const Type *rec, uint64_t mask)                   \
    {                                                                                             \
        return rec ? zudb_record_copy_mask(file, zudb_kind_##name, rec, mask, ZUDB_MAX_CHANNELS,  \
                                           0, (long)offsetof(Type, field))                        \
                   : -1;                                                                          \
    }

// Record indexed 0..N-1 (items of a list, alarm inputs...).
#define ZUDB_INDEXED_RECORD(name, Type, table, N)                                                 \
    ZUDB_DEFINE_KIND_(name, Type, table)                                                          \
    inline int read_##name(const char *file, Type *rec, int id)                                   \
    {                                                                                             \
        if (!rec || id < 0 || id >= (N))                                                          \
            return -1;                                                                            \
        return zudb_record_read(file, zudb_kind_##name, id, 0, rec) < 0 ? -1 : 0;                 \
    }                                                                                             \
    inline int write_##name(const char *file, const Type *rec, int id)                            \
    {                                                                                             \
        if (!rec || id < 0 || id >= (N))                                                          \
            return -1;                                                                            \
        return zudb_record_write(file, zudb_kind_##name, id, 0, rec) < 0 ? -1 : 0;                \
    }

// Per channel and item (event, region...): channel 0..63, item 0..N-1.
#define ZUDB_CHANNEL_ITEM_RECORD(name, Type, table, N)                                            \
    ZUDB_DEFINE_KIND_(name, Type, table)                                                          \
    inline int read_##name(const char *file, Type *rec, int chn, int item)                        \
    {                                                                                             \
        if (!rec || chn < 0 || chn >= ZUDB_MAX_CHANNELS || item < 0 || item >= (N))               \
            return -1;                                                                            \
        return zudb_record_read(file, zudb_kind_##name, chn, item, rec) < 0 ? -1 : 0;             \
    }                                                                                             \
    inline int write_##name(const char *file, const Type *rec, int chn, int item)                 \
    {                                                                                             \
        if (!rec || chn < 0 || chn >= ZUDB_MAX_CHANNELS || item < 0 || item >= (N))               \
            return -1;                                                                            \
        return zudb_record_write(file, zudb_kind_##name, chn, item, rec) < 0 ? -1 : 0;            \
    }                                                                                             \
    inline int copy_##name##s(const char *file, const Type *rec, uint64_t mask, int item)         \
    {                                                                                             \
        if (!rec || item < 0 || item >= (N))                                                      \
            return -1;                                                                            \
        return zudb_record_copy_mask(file, zudb_kind_##name, rec, mask, ZUDB_MAX_CHANNELS, item,  \
                                     -1);                                                         \
    }

// One record per database.
#define ZUDB_SINGLE_RECORD(name, Type, table)                                                     \
    ZUDB_DEFINE_KIND_(name, Type, table)                                                          \
    inline int read_##name(const char *file, Type *rec)                                           \
    {                                                                                             \
        if (!rec)                                                                                 \
            return -1;                                                                            \
        return zudb_record_read(file, zudb_kind_##name, 0, 0, rec) < 0 ? -1 : 0;                  \
    }                                                                                             \
    inline int write_##name(const char *file, const Type *rec)                                    \
    {                                                                                             \
        if (!rec)                                                                                 \
            return -1;                                                                            \
        return zudb_record_write(file, zudb_kind_##name, 0, 0, rec) < 0 ? -1 : 0;                 \
    }
