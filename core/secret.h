// Secrets (passwords, keys, tokens) in answers to the browser: a stored secret is never sent
// back. Every get command that holds one answers through secret_answer / secret_add_json, and
// every set command takes the browser's value through secret_take, so that the mask the browser
// shows can be sent back unchanged without overwriting the real secret.
#pragma once
#include <cstddef>
#include <string>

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
// stored text was replaced, 0 when it was kept. For a secret that belongs to its record alone
// (an account's password); a secret sent somewhere uses secret_take_for.
int secret_take(char *stored, size_t size, const char *incoming);

// As secret_take for a secret that is sent to a place (a URL, a host or address with its share
// or path): the mask keeps the stored secret only while the place is unchanged; sent to another
// place it is dropped (stored ""), so that a stored password can never be redirected without
// being typed again. A changed user name alone keeps it.
int secret_take_for(char *stored, size_t size, const char *incoming, const std::string &stored_place,
                    const std::string &new_place);

// A bounded text field as a place for secret_take_for.
std::string secret_place(const char *field, size_t size);
