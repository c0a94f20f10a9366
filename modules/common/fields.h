// The key/offset field codec: a record field described by the JSON keys it is answered and set
// under, read by one pair of functions. A command's request field table is such a table, and
// the same rows describe what it answers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/secret.h"

struct json_object;

// What a field holds beyond its size.
enum class NvrFieldKind : uint8_t {
    Plain,  // `size` > 0: a text of that many bytes; 0: an int32
    Secret, // a text that is one of the stored secrets (core/secret.h): answered as its mask, and a
            // mask sent back keeps the stored one
};

// A field of a packed record. A write takes an int only within lo..hi (an int outside is refused
// by nvr_fields_valid; lo > hi: any).
struct NvrField {
    const char *read_key;  // answered under this key; null: never answered
    const char *write_key; // set from this key; null: never written
    uint32_t offset;
    uint32_t size;
    int32_t lo = 1;
    int32_t hi = 0;
    NvrFieldKind kind = NvrFieldKind::Plain;
    SecretId secret = SecretId{};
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

// A stored secret's text field, answered and set under one key.
constexpr NvrField nvr_secret_field(const char *key, size_t offset, size_t size, SecretId id)
{
    return {key, key, uint32_t(offset), uint32_t(size), 1, 0, NvrFieldKind::Secret, id};
}

// How a write treats a key the request does not carry.
enum class NvrAbsent : uint8_t {
    Clears, // the field becomes 0 or "" (the request is the whole record)
    Keeps,  // the field keeps its value (the request changes what it names)
};

// Adds every answered field in table order: ints as numbers, texts within their bytes, secrets as
// their mask.
void nvr_fields_to_json(json_object *out, const NvrField *fields, size_t count, const void *rec);
// Sets every written field from the request: ints by json-c's reading, texts cut to size - 1 into
// a field cleared first (no tail of an older, longer text stays behind), secrets as secret_take_for
// takes them against `stored` (the record as stored; null: rec itself).
void nvr_fields_from_json(json_object *req, const NvrField *fields, size_t count, void *rec, NvrAbsent absent,
                          const void *stored = nullptr);
// True when every ranged field the request carries is an integer within its range (an absent one
// passes: it is not written, or written as 0 only when the table allows 0).
bool nvr_fields_valid(json_object *req, const NvrField *fields, size_t count);

template <typename T, size_t N> constexpr size_t nvr_count(const T (&)[N]) { return N; }
