// Percent-encoding of short texts that travel inside JSON to the browser (network-disk user
// names) and their decoding when the browser sends them back escaped.
#pragma once
#include <cstddef>

// Writes `src` percent-encoded into `dst` (at most dst_size bytes with the NUL). Letters, digits
// and "-_.~" stay as they are; every other byte becomes "%XX". An escape is never split: when the
// output is full the text ends before it. 0 when all of src fit, -1 when cut or on bad arguments
// (dst is always terminated when dst_size > 0).
int get_url_encode(const char *src, char *dst, size_t dst_size);

// Decodes "%XX" escapes in place (hex digits of either case). A '%' without two hex digits is
// kept as it is; '+' is kept too (the browser escapes a space as "%20"). Result: the decoded
// length, or -1 for a null text.
int get_url_decode(char *text);
