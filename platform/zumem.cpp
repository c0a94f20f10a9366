// The allocator: the C library's, with the origin of each call accepted for leak reports.
#include "platform/zumem.h"

#include <cstdlib>

void *__zu_malloc(size_t size, const char *, int)
{
    return size ? malloc(size) : nullptr;
}

void *__zu_calloc(size_t count, size_t size, const char *, int)
{
    if (count == 0 || size == 0 || count > static_cast<size_t>(-1) / size)
        return nullptr;
    return calloc(count, size);
}

void __zu_free(void *block, const char *, int)
{
    free(block);
}
