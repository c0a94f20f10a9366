// The key/offset field codec: a record field described by the JSON keys it is answered and set
// under, read by one pair of functions. A command's request field table is such a table, and
// the same rows describe what it answers.
#pragma once
#include <cstddef>
#include <cstdint>

struct json_object;

// A field of a packed record. `size` > 0 is a text field of that many bytes, 0 an int32. A write
// takes a value only within lo..hi (an int outside is refused by nvr_fields_valid; lo > hi: any).
struct NvrField {
    const char *read_key;  // answered under this key; null: never answered
    const char *write_key; // set from this key; null: never written
    uint32_t offset;
    uint32_t size;
    int32_t lo = 1;
    int32_t hi = 0;
};

// A field answered and set under one key.
constexpr NvrField nvr_int_field(const char *key, size_t offset) { return {key, key, uint32_t(offset), 0}; }
constexpr NvrField nvr_text_field(const char *key, size_t offset, size_t size)
{
    return {key, key, uint32_t(offset), uint32_t(size)};
}
// An int set only within lo..hi.
constexpr NvrField nvr_range_field(const char *key, size_t offset, int32_t lo, int32_t hi)
{
    return {key, key, uint32_t(offset), 0, lo, hi};
}

// How a write treats a key the request does not carry.
enum class NvrAbsent : uint8_t {
    Clears, // the field becomes 0 or "" (the request is the whole record)
    Keeps,  // the field keeps its value (the request changes what it names)
};

// Adds every answered field in table order: ints as numbers, texts within their bytes.
void nvr_fields_to_json(json_object *out, const NvrField *fields, size_t count, const void *rec);
// Sets every written field from the request (ints by json-c's reading, texts cut to size - 1).
void nvr_fields_from_json(json_object *req, const NvrField *fields, size_t count, void *rec, NvrAbsent absent);
// True when every ranged field the request carries is an integer within its range (an absent one
// passes: it is not written, or written as 0 only when the table allows 0).
bool nvr_fields_valid(json_object *req, const NvrField *fields, size_t count);

template <typename T, size_t N> constexpr size_t nvr_count(const T (&)[N]) { return N; }
