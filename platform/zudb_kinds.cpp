// Reads the kind lists of zudb_kinds.h out of their linker sections. A program that lists no
// kind of a sort has no such section: the weak bounds then read as empty.
#include "platform/zudb_kinds.h"

#include <cstring>

extern "C" {
extern const ZudbKind *const __start_nvr_zudb_kinds[] __attribute__((weak));
extern const ZudbKind *const __stop_nvr_zudb_kinds[] __attribute__((weak));
extern const ZudbKind *const __start_nvr_zudb_local_kinds[] __attribute__((weak));
extern const ZudbKind *const __stop_nvr_zudb_local_kinds[] __attribute__((weak));
}

std::vector<ZudbKind> zudb_listed_kinds(bool local)
{
    const ZudbKind *const *from = local ? __start_nvr_zudb_local_kinds : __start_nvr_zudb_kinds;
    const ZudbKind *const *to = local ? __stop_nvr_zudb_local_kinds : __stop_nvr_zudb_kinds;
    std::vector<ZudbKind> out;
    for (const ZudbKind *const *p = from; p && p < to; ++p) {
        const ZudbKind &k = **p;
        bool seen = false;
        for (const ZudbKind &o : out)
            seen = seen || (o.size == k.size && strcmp(o.name, k.name) == 0);
        if (!seen)
            out.push_back(k);
    }
    return out;
}

bool zudb_kind_listed(const char *name, size_t size)
{
    if (!name)
        return false;
    for (const ZudbKind *const *p = __start_nvr_zudb_kinds; p && p < __stop_nvr_zudb_kinds; ++p)
        if ((*p)->size == size && strcmp((*p)->name, name) == 0)
            return true;
    return false;
}
