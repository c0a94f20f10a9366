// The shape of the settings a fresh device has: one table of parameters and one of records,
// applied by zudb_init_defaults() only where nothing is stored yet. The store knows no record of
// its own: the tables are the database tool's (tools/nvrdb/defaults.cpp).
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

struct ZudbDefaults {
    const ZudbDefaultParam *params;
    size_t param_count;
    const ZudbDefaultRecord *records;
    size_t record_count;
};
