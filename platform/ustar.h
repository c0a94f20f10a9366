// The header of one ustar archive member (a regular file). The packet capture download and the
// configuration export both write archives that any tar reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// width - 1 octal digits and a NUL, as tar readers expect (callers keep value in range).
inline void ustar_octal(char *field, size_t width, uint64_t value)
{
    field[width - 1] = '\0';
    for (size_t i = width - 1; i-- > 0; value >>= 3)
        field[i] = static_cast<char>('0' + (value & 7));
}

// Fills h with the header of a member named `name` (cut to 99 bytes), with its mode, size and
// modification time, and its checksum.
inline void ustar_header(char h[512], const char *name, unsigned mode, uint64_t size, uint64_t mtime)
{
    memset(h, 0, 512);
    memcpy(h, name, strnlen(name, 99));
    ustar_octal(h + 100, 8, mode);
    ustar_octal(h + 108, 8, 0);
    ustar_octal(h + 116, 8, 0);
    ustar_octal(h + 124, 12, size);
    ustar_octal(h + 136, 12, mtime);
    memset(h + 148, ' ', 8);
    h[156] = '0';
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(h[i]);
    ustar_octal(h + 148, 7, sum);
}
