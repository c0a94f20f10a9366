// SHA-256 and MD5 through the crypto library's one-shot functions (see digest.h for why not its
// generic interface).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/digest.h"

#include <openssl/md5.h>
#include <openssl/sha.h>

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
