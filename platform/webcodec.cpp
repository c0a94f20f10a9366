/*
 * Converts between bytes and Base64 text in two alphabets, and seals or opens packages with
 * AES-256-GCM. Both Base64 decoders run through one routine that differs only in its alphabet and
 * its treatment of white space. The package functions hash the key text into a 32-byte key, let a
 * scoped object hold the cipher state, and wipe the key before they return. A package is laid out
 * as nonce, cipher text, tag, and both directions must agree on that order. No state is kept
 * between calls.
 */
#include "platform/webcodec.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/modes.h>

#include <cstring>

#include "platform/digest.h"

namespace {

// The position of a character is its 6-bit value; the two alphabets differ only at 62 and 63.
const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c, const char *alphabet)
{
    // strchr also finds the terminator, so without the test a zero byte would pass as value 64.
    const char *p = c ? strchr(alphabet, c) : nullptr;
    return p ? static_cast<int>(p - alphabet) : -1;
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Shared decoder: skip_space for the package form; '=' only at the end.
int decode(const char *in, size_t in_len, unsigned char *out, size_t out_size, const char *alphabet,
           bool skip_space)
{
    if (!in || !out)
        return -1;
    // acc collects 6 bits per character and bits counts those not yet written out. Old bits drop
    // off the top of acc harmlessly, as only the lowest ones are used.
    uint32_t acc = 0;
    int bits = 0;
    size_t n = 0;
    bool padded = false;
    for (size_t i = 0; i < in_len; ++i) {
        char c = in[i];
        if (skip_space && is_space(c))
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        int v = sextet(c, alphabet);
        // Once a '=' was seen, any further data character makes the text invalid.
        if (v < 0 || padded)
            return -1;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // For "TQ==", 19 and 16 give 12 bits with the value 1232; 1232 >> 4 is 77, 'M', and the 4
        // bits left over are dropped.
        if (bits >= 8) {
            bits -= 8;
            if (n >= out_size)
                return -1;
            out[n++] = static_cast<unsigned char>((acc >> bits) & 0xFF);
        }
    }
    // A single sextet left over cannot be a byte: the text was cut.
    if (bits >= 6)
        return -1;
    return static_cast<int>(n);
}

// Hashing turns a key text of any length into the 32 bytes AES-256 needs. On false, out is not
// written, so callers have nothing to wipe.
bool derive_key(const char *key, unsigned char out[32])
{
    if (!key || !key[0])
        return false;
    nvr_sha256(key, strlen(key), out);
    return true;
}

constexpr int kNonce = 12;
constexpr int kTag = 16;

} // namespace

int zu_base64_decode(const char *in, size_t in_len, unsigned char *out, size_t out_size)
{
    return decode(in, in_len, out, out_size, kStd, true);
}

int base64EncodeUrl(const char *in, int in_len, char *out, size_t out_size)
{
    if (!in || !out || out_size == 0 || in_len < 0)
        return -1;
    // 4/3 of the input, rounded up, as no padding is written: 1, 2 and 3 bytes become 2, 3 and 4
    // characters.
    size_t need = (static_cast<size_t>(in_len) * 4 + 2) / 3;
    if (need + 1 > out_size) {
        out[0] = '\0';
        return -1;
    }
    size_t n = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
    for (int i = 0; i < in_len; i += 3) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        // The last group may hold only one or two bytes; the missing ones count as zero bits and
        // their characters are left out.
        int left = in_len - i;
        if (left > 1)
            v |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (left > 2)
            v |= p[i + 2];
        out[n++] = kUrl[(v >> 18) & 63];
        out[n++] = kUrl[(v >> 12) & 63];
        if (left > 1)
            out[n++] = kUrl[(v >> 6) & 63];
        if (left > 2)
            out[n++] = kUrl[v & 63];
    }
    out[n] = '\0';
    return static_cast<int>(n);
}

int base64DecodeUrl(const char *in, int in_len, char *out, size_t out_size)
{
    if (!out || out_size == 0 || in_len < 0)
        return -1;
    // One byte is held back for the terminator. Decoded data may contain zero bytes, so the
    // returned length counts, not strlen.
    int n = decode(in, static_cast<size_t>(in_len), reinterpret_cast<unsigned char *>(out), out_size - 1, kUrl,
                   false);
    out[n < 0 ? 0 : n] = '\0';
    return n;
}

namespace {

// AES-256-GCM through the library's block cipher and GCM mode functions (see platform/digest.h).
struct Gcm {
    AES_KEY aes;
    GCM128_CONTEXT *ctx = nullptr;
    // Serves both directions, since GCM runs the block cipher forwards for decryption too. On
    // failure ctx stays null, which callers must test before use.
    Gcm(const unsigned char key[32], const unsigned char nonce[12])
    {
        if (AES_set_encrypt_key(key, 256, &aes) == 0) {
            ctx = CRYPTO_gcm128_new(&aes, reinterpret_cast<block128_f>(AES_encrypt));
            if (ctx)
                CRYPTO_gcm128_setiv(ctx, nonce, 12);
        }
    }
    ~Gcm()
    {
        if (ctx)
            CRYPTO_gcm128_release(ctx); // wipes the context
        // Unlike a plain memset, this wipe is not optimised away.
        OPENSSL_cleanse(&aes, sizeof aes);
    }
    // ctx keeps a pointer to this object's aes, and a copy would also release ctx twice.
    Gcm(const Gcm &) = delete;
    Gcm &operator=(const Gcm &) = delete;
};

} // namespace

int aesDecryWeb(const unsigned char *in, int in_len, const char *key, unsigned char *out, int out_size)
{
    unsigned char k[32];
    if (!in || !out || in_len < kNonce + kTag || !derive_key(key, k))
        return -1;
    // An input of 40 bytes leaves a body of 12; one of 28 leaves 0, and its tag is still checked.
    int body = in_len - kNonce - kTag;
    if (body > out_size) {
        OPENSSL_cleanse(k, sizeof k);
        return -1;
    }
    bool ok;
    {
        // The inner block ends the object's life, and so wipes its key schedule, before the result
        // is handled.
        Gcm gcm(k, in);
        ok = gcm.ctx != nullptr;
        if (ok && body > 0)
            ok = CRYPTO_gcm128_decrypt(gcm.ctx, in + kNonce, out, static_cast<size_t>(body)) == 0;
        // The tag decides: nothing decrypted under a wrong key or from a damaged package is used.
        if (ok)
            ok = CRYPTO_gcm128_finish(gcm.ctx, in + kNonce + body, kTag) == 0;
    }
    OPENSSL_cleanse(k, sizeof k);
    if (!ok) {
        // Plain text is written before the tag is checked, so a failure wipes the whole output
        // buffer.
        if (out_size > 0)
            OPENSSL_cleanse(out, static_cast<size_t>(out_size));
        return -1;
    }
    return body;
}

// The caller supplies the nonce and must never repeat it under the same key, as GCM loses its
// protection then.
int aesEncryWeb(const unsigned char *in, int in_len, const char *key, const unsigned char nonce[12],
                unsigned char *out, int out_size)
{
    unsigned char k[32];
    if (!in || !out || !nonce || in_len < 0 || out_size < in_len + kNonce + kTag || !derive_key(key, k))
        return -1;
    // Stored in front unencrypted, because aesDecryWeb reads it from there.
    memcpy(out, nonce, kNonce);
    bool ok;
    {
        Gcm gcm(k, nonce);
        ok = gcm.ctx != nullptr;
        if (ok && in_len > 0)
            ok = CRYPTO_gcm128_encrypt(gcm.ctx, in, out + kNonce, static_cast<size_t>(in_len)) == 0;
        if (ok)
            CRYPTO_gcm128_tag(gcm.ctx, out + kNonce + in_len, kTag);
    }
    OPENSSL_cleanse(k, sizeof k);
    return ok ? kNonce + in_len + kTag : -1;
}
