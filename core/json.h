// Small RAII and type-checked readers over json-c: a parsed value is released on every path, and
// no array call is ever made on a value that is not an array.
#pragma once
#include <json-c/json.h>

#include <cstddef>
#include <memory>

struct JsonPut {
    void operator()(json_object *o) const
    {
        if (o)
            json_object_put(o);
    }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

// Parses a request text; null for a missing text or one that is not JSON.
JsonPtr json_parse_text(const char *text);

// Member lookup without taking ownership; null when obj is not an object or the key is absent.
json_object *json_member(json_object *obj, const char *key);

// Array access that checks the type: length 0 and null element for a non-array.
size_t json_array_len(json_object *arr);
json_object *json_array_at(json_object *arr, size_t i);

// True when the value is present and an integer (json-c also accepts a double as int).
bool json_is_int(json_object *v);

// Copies a text value cut to size-1 characters, always terminated; "" for null.
void json_copy_string(json_object *v, char *buf, size_t size);
