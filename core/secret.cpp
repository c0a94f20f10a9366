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

namespace {

bool field_differs(const SecretField &f, const uint8_t *a, const uint8_t *b)
{
    if (!f.text)
        return memcmp(a + f.offset, b + f.offset, f.size) != 0;
    const char *x = reinterpret_cast<const char *>(a + f.offset);
    const char *y = reinterpret_cast<const char *>(b + f.offset);
    size_t nx = strnlen(x, f.size);
    return nx != strnlen(y, f.size) || memcmp(x, y, nx) != 0;
}

} // namespace

int secret_take_for(SecretId id, void *rec, const void *stored, const char *incoming)
{
    const StoredSecret &s = stored_secret(id);
    if (!rec)
        return 0;
    uint8_t *out = static_cast<uint8_t *>(rec);
    char *field = reinterpret_cast<char *>(out + s.secret.offset);
    if (!secret_is_mask(incoming))
        return secret_take(field, s.secret.size, incoming);
    const uint8_t *old = static_cast<const uint8_t *>(stored);
    bool moved = !old;
    for (const SecretField &place : s.places)
        moved = moved || (place.name && field_differs(place, old, out));
    if (moved) {
        memset(field, 0, s.secret.size);
        return 1;
    }
    // The whole stored field, terminated: no byte of what the request carried stays behind.
    memmove(field, old + s.secret.offset, s.secret.size);
    field[s.secret.size - 1] = '\0';
    return 0;
}
