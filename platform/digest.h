// Message digests for session ids and password hashes. They call the crypto library's digest
// functions directly: its generic interface loads a configuration file and a provider table at
// first use, which a request that only needs one digest must not pay for.
#pragma once
#include <cstddef>
#include <cstdint>

void nvr_sha256(const void *data, size_t len, uint8_t out[32]);
void nvr_md5(const void *data, size_t len, uint8_t out[16]);
