// Request readers every module shares, each with one rule: a member read the way the handlers
// read members (json-c's integer reading, absent is 0 or ""), a whole decimal text, a channel
// given as the whole query text, the stored upload a request names, and the answer pieces built
// from fixed record fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"

// The integer under `key` by json-c's reading (a numeric text counts); 0 when it is absent or obj
// is not an object.
int32_t nvr_int(json_object *obj, const char *key);
// Only when present: stores the value (json-c's reading) into the int32 at `field` (a packed
// record's field: any alignment) and returns true; the field keeps its value otherwise.
bool nvr_take_int(json_object *obj, const char *key, void *field);
// Present and within lo..hi (json-c's reading).
bool nvr_int_in(json_object *obj, const char *key, int32_t lo, int32_t hi);
// Present and an integer value (no text, object or array): true and *out set.
bool nvr_read_int(json_object *obj, const char *key, int32_t *out);
// True when the key is present with an integer value.
bool nvr_has_int(json_object *obj, const char *key);
// The integer under `key`; 0 when it is absent or no integer.
int32_t nvr_int_exact(json_object *obj, const char *key);

// The text under `key` cut to size - 1 characters; "" when absent.
void nvr_text(json_object *obj, const char *key, char *buf, size_t size);
// Only when present: clears the whole field, copies the text cut to size - 1 and returns true
// (no tail of an older, longer text stays behind); the field keeps its value otherwise.
bool nvr_take_text(json_object *obj, const char *key, char *field, size_t size);

// Parses the request and reads its channel under `key` as nvr_int reads it (absent: channel 0).
// Null, after writing `bad_json_form` (kNvrForm*) for a text that is not JSON or `bad_chn_form`
// for a channel outside 0..63.
JsonPtr nvr_parse_channel(const char *request, const char *key, int32_t *chn, int bad_json_form, int bad_chn_form);

// Always clears the whole field, then copies the text under `key` cut to size - 1 when present.
void nvr_set_text(json_object *obj, const char *key, char *field, size_t size);

// A whole decimal number (an optional '-', digits only) that fits an int32.
bool nvr_parse_decimal(const char *text, int32_t *out);
// A channel 0..63 given as the whole request text, blanks around it allowed. 0, or -1 for a
// missing, non-decimal or out-of-range text.
int nvr_channel_from_text(const char *text, int32_t *chn);

// The file this request's upload intake stored that the request text names: the whole text, or
// its part before " & " (further text); "" when it names none.
std::string nvr_stored_upload(const char *request);

// A JSON string from a fixed text field that may lack its terminator.
json_object *nvr_json_text(const char *field, size_t size);
// Copies such a field into a terminated buffer, cut to dst_size - 1.
void nvr_copy_text(char *dst, size_t dst_size, const char *src, size_t src_size);
