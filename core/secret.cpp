// The secret rule for answers and sets; see secret.h.
#include "core/secret.h"

#include <cstring>

#include <json-c/json.h>

const char *secret_answer(const char *stored)
{
    return stored && stored[0] ? kSecretMask : "";
}

void secret_add_json(json_object *obj, const char *key, const char *stored)
{
    if (!obj || !key)
        return;
    json_object_object_add(obj, key, json_object_new_string(secret_answer(stored)));
}

bool secret_is_mask(const char *incoming)
{
    return incoming && strcmp(incoming, kSecretMask) == 0;
}

int secret_take(char *stored, size_t size, const char *incoming)
{
    if (!stored || size == 0 || secret_is_mask(incoming))
        return 0;
    size_t n = incoming ? strnlen(incoming, size - 1) : 0;
    if (n)
        memcpy(stored, incoming, n);
    // Clear the whole tail so that no byte of the old secret stays in the stored record.
    memset(stored + n, 0, size - n);
    return 1;
}

int secret_take_for(char *stored, size_t size, const char *incoming, const std::string &stored_place,
                    const std::string &new_place)
{
    if (!stored || size == 0)
        return 0;
    if (secret_is_mask(incoming) && stored_place != new_place) {
        memset(stored, 0, size);
        return 1;
    }
    return secret_take(stored, size, incoming);
}

std::string secret_place(const char *field, size_t size)
{
    return field ? std::string(field, strnlen(field, size)) : std::string();
}
