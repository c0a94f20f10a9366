// The settings a fresh device has: one table of parameters and one of records, applied by
// zudb_init_defaults() only where nothing is stored yet.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb.h"

struct ZudbDefaultParam {
    const char *file;
    const char *key;
    const char *value;
};

struct ZudbDefaultRecord {
    const char *file;
    const ZudbKind *kind;
    int64_t id1;
    int64_t id2;
    void (*fill)(void *rec); // rec arrives zeroed, kind->size bytes
};

extern const ZudbDefaultParam kZudbDefaultParams[];
extern const size_t kZudbDefaultParamCount;
extern const ZudbDefaultRecord kZudbDefaultRecords[];
extern const size_t kZudbDefaultRecordCount;
