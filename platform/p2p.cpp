// The P2P client: TCP with time limits, nonce exchange, sealed messages over the crypto library's
// block functions.
#include "platform/p2p.h"

#include <netdb.h>
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/modes.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "platform/digest.h"
#include "platform/paths.h"

namespace {

constexpr size_t kIv = 16;
constexpr size_t kTag = 32;

bool send_all(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool recv_all(int fd, uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool hmac(const uint8_t *key, const void *data, size_t len, uint8_t out[kTag])
{
    static_assert(kTag == 32, "the tag is one HMAC-SHA-256");
    nvr_hmac_sha256(key, kP2pKeySize, data, len, out);
    return true;
}

// key = HMAC(psk, label || client nonce || server nonce)
bool derive(const P2pSession &s, const char *label, const uint8_t *cn, const uint8_t *sn, uint8_t *out)
{
    uint8_t buf[8 + 2 * kP2pNonceSize];
    size_t l = strlen(label);
    memcpy(buf, label, l);
    memcpy(buf + l, cn, kP2pNonceSize);
    memcpy(buf + l + kP2pNonceSize, sn, kP2pNonceSize);
    return hmac(s.psk, buf, l + 2 * kP2pNonceSize, out);
}

bool finish_keys(P2pSession *s, const uint8_t *cn, const uint8_t *sn)
{
    uint8_t c2s_enc[kTag], c2s_mac[kTag], s2c_enc[kTag], s2c_mac[kTag];
    if (!derive(*s, "c2s-enc", cn, sn, c2s_enc) || !derive(*s, "c2s-mac", cn, sn, c2s_mac) ||
        !derive(*s, "s2c-enc", cn, sn, s2c_enc) || !derive(*s, "s2c-mac", cn, sn, s2c_mac))
        return false;
    memcpy(s->send_enc, s->server ? s2c_enc : c2s_enc, kP2pKeySize);
    memcpy(s->send_mac, s->server ? s2c_mac : c2s_mac, kP2pKeySize);
    memcpy(s->recv_enc, s->server ? c2s_enc : s2c_enc, kP2pKeySize);
    memcpy(s->recv_mac, s->server ? c2s_mac : s2c_mac, kP2pKeySize);
    OPENSSL_cleanse(c2s_enc, sizeof c2s_enc);
    OPENSSL_cleanse(s2c_enc, sizeof s2c_enc);
    OPENSSL_cleanse(c2s_mac, sizeof c2s_mac);
    OPENSSL_cleanse(s2c_mac, sizeof s2c_mac);
    s->ready = true;
    return true;
}

bool ctr(const uint8_t *key, const uint8_t *iv, const uint8_t *in, size_t len, uint8_t *out)
{
    // AES-256 in counter mode over the whole 16-byte block, big-endian, as the peer counts.
    AES_KEY aes;
    if (AES_set_encrypt_key(key, 256, &aes) != 0)
        return false;
    unsigned char counter[kIv], stream[16];
    memcpy(counter, iv, kIv);
    unsigned int used = 0;
    CRYPTO_ctr128_encrypt(in, out, len, &aes, counter, stream, &used, reinterpret_cast<block128_f>(AES_encrypt));
    OPENSSL_cleanse(&aes, sizeof aes);
    OPENSSL_cleanse(stream, sizeof stream);
    return true;
}

int hexval(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = tolower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

int socket_create(void)
{
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int socket_connect(int *fd, const char *host, int port)
{
    if (!fd || !host || !*host || port < 1 || port > 65535)
        return -1;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    char service[8];
    snprintf(service, sizeof service, "%d", port);
    if (getaddrinfo(host, service, &hints, &res) != 0 || !res)
        return -1;
    if (res->ai_family != AF_INET) {
        int other = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (other < 0) {
            freeaddrinfo(res);
            return -1;
        }
        if (*fd >= 0)
            close(*fd);
        *fd = other;
    }
    int flags = fcntl(*fd, F_GETFL, 0);
    fcntl(*fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(*fd, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    if (rc != 0 && errno != EINPROGRESS)
        return -1;
    if (rc != 0) {
        struct pollfd p = {*fd, POLLOUT, 0};
        if (poll(&p, 1, kP2pTimeoutMs) != 1)
            return -1;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(*fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return -1;
    }
    fcntl(*fd, F_SETFL, flags);
    struct timeval tv = {kP2pTimeoutMs / 1000, (kP2pTimeoutMs % 1000) * 1000};
    setsockopt(*fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(*fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return 0;
}

void socket_destroy(int fd)
{
    if (fd >= 0)
        close(fd);
}

int p2p_create_keyfile(P2pSession *s, const char *key_path)
{
    if (!s || !key_path || !*key_path)
        return -1;
    FILE *fp = fopen(nvr_path(key_path).c_str(), "re");
    if (!fp)
        return -1;
    char text[256];
    size_t n = fread(text, 1, sizeof text - 1, fp);
    fclose(fp);
    text[n] = '\0';
    size_t got = 0;
    int hi = -1;
    bool ok = true;
    for (size_t i = 0; i < n && ok; ++i) {
        if (isspace(static_cast<unsigned char>(text[i])))
            continue;
        int v = hexval(static_cast<unsigned char>(text[i]));
        if (v < 0 || got >= kP2pKeySize) {
            ok = false;
        } else if (hi < 0) {
            hi = v;
        } else {
            s->psk[got++] = static_cast<uint8_t>(hi << 4 | v);
            hi = -1;
        }
    }
    OPENSSL_cleanse(text, sizeof text);
    return ok && got == kP2pKeySize && hi < 0 ? 0 : -1;
}

int p2p_cli_switch_keyfile(P2pSession *s, int fd)
{
    uint8_t cn[kP2pNonceSize], sn[kP2pNonceSize];
    if (!s || !nvr_random(cn, sizeof cn) || !send_all(fd, cn, sizeof cn) || !recv_all(fd, sn, sizeof sn))
        return -1;
    s->server = false;
    return finish_keys(s, cn, sn) ? 0 : -1;
}

int p2p_srv_switch_keyfile(P2pSession *s, int fd)
{
    uint8_t cn[kP2pNonceSize], sn[kP2pNonceSize];
    if (!s || !recv_all(fd, cn, sizeof cn) || !nvr_random(sn, sizeof sn) || !send_all(fd, sn, sizeof sn))
        return -1;
    s->server = true;
    return finish_keys(s, cn, sn) ? 0 : -1;
}

int64_t rsa_cal_ensize(int64_t plain)
{
    return plain < 0 ? -1 : plain + static_cast<int64_t>(kIv + kTag);
}

int p2p_send(P2pSession *s, int fd, const void *data, size_t len, uint8_t *work, size_t work_size)
{
    size_t wire = len + kIv + kTag;
    if (!s || !s->ready || !work || (len > 0 && !data) || wire > work_size)
        return -1;
    if (!nvr_random(work, kIv) || !ctr(s->send_enc, work, static_cast<const uint8_t *>(data), len, work + kIv))
        return -1;
    if (!hmac(s->send_mac, work, kIv + len, work + kIv + len))
        return -1;
    return send_all(fd, work, wire) ? 0 : -1;
}

int p2p_recv(P2pSession *s, int fd, size_t wire_size, uint8_t *work, size_t work_size, void *out, size_t out_size)
{
    if (!s || !s->ready || !work || wire_size < kIv + kTag || wire_size > work_size)
        return -1;
    size_t len = wire_size - kIv - kTag;
    if (len > out_size || !recv_all(fd, work, wire_size))
        return -1;
    uint8_t tag[kTag];
    if (!hmac(s->recv_mac, work, kIv + len, tag) || CRYPTO_memcmp(tag, work + kIv + len, kTag) != 0)
        return -1;
    if (!ctr(s->recv_enc, work, work + kIv, len, static_cast<uint8_t *>(out)))
        return -1;
    return static_cast<int>(len);
}
