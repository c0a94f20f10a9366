// Percent encoder and in-place decoder.
#include "platform/url.h"

#include <cstring>

namespace {

// Gives -1 for the NUL as well, which is what stops get_url_decode from reading beyond the end of
// the text.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Explicit ASCII ranges keep the result independent of the locale, unlike isalnum.
bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

} // namespace

int get_url_encode(const char *src, char *dst, size_t dst_size)
{
    if (!dst || dst_size == 0)
        return -1;
    dst[0] = '\0';
    if (!src)
        return -1;
    static const char hex[] = "0123456789ABCDEF";
    size_t out = 0;
    // Read as unsigned bytes, so that *p >> 4 is 0 to 15 for bytes above 127 too.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(src); *p; ++p) {
        size_t need = is_unreserved(*p) ? 1 : 3;
        // The >= keeps a byte for the NUL. With "a b" and dst_size 4, the space needs 1 + 3 >= 4,
        // so the output ends as "a" with -1.
        if (out + need >= dst_size) {
            dst[out] = '\0';
            return -1;
        }
        if (need == 1) {
            dst[out++] = static_cast<char>(*p);
        } else {
            dst[out++] = '%';
            dst[out++] = hex[*p >> 4];
            dst[out++] = hex[*p & 15];
        }
    }
    dst[out] = '\0';
    return 0;
}

int get_url_decode(char *text)
{
    if (!text)
        return -1;
    // out never passes in, since three bytes shrink to one, so unread text is not overwritten.
    // Decoded bytes are not scanned again: "%2541" gives "%41".
    size_t in = 0, out = 0;
    size_t len = strlen(text);
    while (in < len) {
        // text[in + 1] is at most the terminator, and text[in + 2] is read only after a hex digit.
        int hi = text[in] == '%' ? hex_value(text[in + 1]) : -1;
        int lo = hi >= 0 ? hex_value(text[in + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            text[out++] = static_cast<char>(hi << 4 | lo);
            in += 3;
        } else {
            text[out++] = text[in++];
        }
    }
    text[out] = '\0';
    return static_cast<int>(strlen(text));
}
