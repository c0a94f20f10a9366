// Decoding of the daemon's messages by the record layouts the build read from the compiler's debug
// description (record_layouts_gen.cpp) and the message table (message_records.h).
#pragma once
#include <cstddef>
#include <cstdint>

struct json_object;

// True when this build carries the layouts (a cross build that could not run the generator has
// none: payloads then show as bytes only).
bool record_layouts_known(void);

// The payload of a message decoded into its record's fields, secrets masked:
//   {"type":"StorageRecord","records":2,"fields":[{"name":"[0].port","offset":0,"type":"int32_t",
//    "value":1},...,{"name":"[0].password","offset":425,"type":"char[33]","value":"********",
//    "masked":true},...]}
// Fields beyond a short payload are left out ("short":true); bytes beyond the last whole record
// are one field "(rest)". Null for a code the table does not name (or no layouts); the caller
// owns the result.
json_object *message_decode(int32_t code, const uint8_t *payload, size_t size);
