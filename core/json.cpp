// Type-checked json-c helpers shared by every module.
#include "core/json.h"

#include <cstring>

// The caller owns the result. The text "null" parses successfully to a null pointer, so it looks
// the same as a failure.
JsonPtr json_parse_text(const char *text)
{
    if (!text)
        return nullptr;
    json_tokener *tok = json_tokener_new();
    if (!tok)
        return nullptr;
    // Length -1 lets the terminating NUL end a bare number ("10"), as the library's own parse does.
    json_object *obj = json_tokener_parse_ex(tok, text, -1);
    // The error lives in the tokener, so it is read before the free. Text that stops midway leaves
    // a "continue" state, which counts as a failure here too.
    enum json_tokener_error err = json_tokener_get_error(tok);
    json_tokener_free(tok);
    if (err != json_tokener_success) {
        if (obj)
            json_object_put(obj);
        return nullptr;
    }
    return JsonPtr(obj);
}

json_object *json_member(json_object *obj, const char *key)
{
    if (!obj || !key || !json_object_is_type(obj, json_type_object))
        return nullptr;
    json_object *v = nullptr;
    if (!json_object_object_get_ex(obj, key, &v))
        return nullptr;
    return v;
}

size_t json_array_len(json_object *arr)
{
    if (!arr || !json_object_is_type(arr, json_type_array))
        return 0;
    return json_object_array_length(arr);
}

json_object *json_array_at(json_object *arr, size_t i)
{
    // The length is 0 for a null or non-array value, so this one test also covers a wrong type.
    if (i >= json_array_len(arr))
        return nullptr;
    return json_object_array_get_idx(arr, i);
}

bool json_is_int(json_object *v)
{
    return v && (json_object_is_type(v, json_type_int) || json_object_is_type(v, json_type_double));
}

void json_copy_string(json_object *v, char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    buf[0] = '\0';
    if (!v)
        return;
    // A value that is not a string comes back as its JSON text: the number 5 is copied as "5".
    const char *s = json_object_get_string(v);
    if (!s)
        return;
    size_t n = strnlen(s, size - 1);
    memcpy(buf, s, n);
    buf[n] = '\0';
}
