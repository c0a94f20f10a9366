// Digests, the keyed digest and random bytes for session ids, password hashes and sealed messages.
// They call the crypto library's block functions directly: its generic interface loads a
// configuration file and a provider table at first use, and a statically linked program that names
// it carries every algorithm the library has (about 3.6 MB), which a recorder's flash must not pay
// for.
#pragma once
#include <cstddef>
#include <cstdint>

void nvr_sha256(const void *data, size_t len, uint8_t out[32]);
void nvr_md5(const void *data, size_t len, uint8_t out[16]);
// HMAC-SHA-256 (the standard construction over the library's SHA-256).
void nvr_hmac_sha256(const void *key, size_t key_len, const void *data, size_t len, uint8_t out[32]);
// Bytes from the kernel's random source; false when it fails.
bool nvr_random(void *buf, size_t len);
// Wipes a secret so that the compiler cannot drop the stores.
void nvr_wipe(void *buf, size_t len);
