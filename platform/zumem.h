// Our replacement of the system library's allocator: heap blocks told the source unit and line
// that take or give them back, so a leak report can name its origin.
#pragma once
#include <cstddef>

// Like malloc / calloc / free; null for a size that is 0 or cannot be had (calloc also for a
// count x size that overflows).
void *__zu_malloc(size_t size, const char *unit, int line);
void *__zu_calloc(size_t count, size_t size, const char *unit, int line);
void __zu_free(void *block, const char *unit, int line);

#define ZU_MALLOC(size) __zu_malloc((size), __FILE__, __LINE__)
#define ZU_CALLOC(count, size) __zu_calloc((count), (size), __FILE__, __LINE__)
#define ZU_FREE(block) __zu_free((block), __FILE__, __LINE__)
