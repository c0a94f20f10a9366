// Secrets (passwords, keys, tokens) in answers to the browser: a stored secret is never sent
// back. Every get command that holds one answers through secret_answer / secret_add_json, and
// every set command takes the browser's value through secret_take, so that the mask the browser
// shows can be sent back unchanged without overwriting the real secret.
#pragma once
#include <cstddef>

struct json_object;

// What the browser sees for a stored secret that is not empty.
inline constexpr const char kSecretMask[] = "********";

// "********" for a non-empty stored secret, "" for an empty or missing one.
const char *secret_answer(const char *stored);

// Adds `key` to obj with secret_answer(stored). No-op for a missing object or key.
void secret_add_json(json_object *obj, const char *key, const char *stored);

// True when the browser sent back the mask instead of a new secret.
bool secret_is_mask(const char *incoming);

// Stores `incoming` into `stored` (cut to size-1 characters, always terminated) unless it is the
// mask, which keeps the stored secret. A missing incoming text stores "". Returns 1 when the
// stored text was replaced, 0 when it was kept.
int secret_take(char *stored, size_t size, const char *incoming);
