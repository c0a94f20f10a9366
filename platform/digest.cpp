// Digests through the crypto library's block functions (see digest.h for why not its generic
// interface).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/digest.h"

#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <sys/random.h>

void nvr_sha256(const void *data, size_t len, uint8_t out[32])
{
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data, len);
    SHA256_Final(out, &ctx);
}

void nvr_md5(const void *data, size_t len, uint8_t out[16])
{
    MD5_CTX ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, data, len);
    MD5_Final(out, &ctx);
}

void nvr_hmac_sha256(const void *key, size_t key_len, const void *data, size_t len, uint8_t out[32])
{
    constexpr size_t kBlock = 64;
    uint8_t k[kBlock] = {};
    if (key_len > kBlock)
        nvr_sha256(key, key_len, k);
    else if (key_len > 0)
        memcpy(k, key, key_len);
    uint8_t pad[kBlock], inner[32];
    SHA256_CTX ctx;
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = static_cast<uint8_t>(k[i] ^ 0x36);
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, pad, kBlock);
    SHA256_Update(&ctx, data, len);
    SHA256_Final(inner, &ctx);
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = static_cast<uint8_t>(k[i] ^ 0x5c);
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, pad, kBlock);
    SHA256_Update(&ctx, inner, sizeof inner);
    SHA256_Final(out, &ctx);
    nvr_wipe(k, sizeof k);
    nvr_wipe(pad, sizeof pad);
    nvr_wipe(inner, sizeof inner);
    nvr_wipe(&ctx, sizeof ctx);
}

bool nvr_random(void *buf, size_t len)
{
    auto *p = static_cast<uint8_t *>(buf);
    size_t done = 0;
    while (done < len) {
        ssize_t n = getrandom(p + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void nvr_wipe(void *buf, size_t len) { OPENSSL_cleanse(buf, len); }
