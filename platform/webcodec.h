// Encodings and the package cipher of the web interface: plain Base64 (packages), Base64-URL
// (alarm audio file names, which become file names) and the decryption of OEM packages, on the
// distribution's crypto library.
#pragma once
#include <cstddef>

// Decodes standard Base64 (line breaks and other white space skipped, '=' padding optional) into
// out (out_size bytes). The decoded length, or -1 for an invalid character, a stray '=' or an
// output that does not fit.
int zu_base64_decode(const char *in, size_t in_len, unsigned char *out, size_t out_size);

// Base64 with the URL alphabet ('-', '_') and no padding, so the result is a valid file name.
// The encoded length (out terminated), or -1 when it does not fit in out_size - 1 characters
// (out is then "").
int base64EncodeUrl(const char *in, int in_len, char *out, size_t out_size);
// The reverse (padding accepted); the decoded length (out terminated), or -1 for an invalid text
// or one that does not fit.
int base64DecodeUrl(const char *in, int in_len, char *out, size_t out_size);

// Decrypts an OEM package: AES-256-GCM under the SHA-256 of the key text; the input is the
// 12-byte nonce, the cipher text and the 16-byte tag. The plain length (at most in_len - 28), or
// -1 for a short input, an empty key or a tag that does not match (wrong key, damaged package).
int aesDecryWeb(const unsigned char *in, int in_len, const char *key, unsigned char *out, int out_size);
// The packaging side (tools and tests): nonce + cipher text + tag; the length, or -1.
int aesEncryWeb(const unsigned char *in, int in_len, const char *key, const unsigned char nonce[12],
                unsigned char *out, int out_size);
