// Our P2P client over TCP: connect with a time limit, a key exchange on a pre-shared key read from
// a key file (the file's path is a setting; no key is built in), and sealed messages (AES-256-CTR
// with an HMAC-SHA256 tag, a key per direction). Both ends use the same functions, so a server
// side for tests is the mirror of the client's.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kP2pKeySize = 32;
constexpr size_t kP2pNonceSize = 16;
constexpr int kP2pTimeoutMs = 3000; // connect, and every receive

struct P2pSession {
    bool server = false;
    uint8_t psk[kP2pKeySize] = {};
    uint8_t send_enc[kP2pKeySize] = {}, send_mac[kP2pKeySize] = {};
    uint8_t recv_enc[kP2pKeySize] = {}, recv_mac[kP2pKeySize] = {};
    bool ready = false;
};

// A TCP socket for IPv4 or IPv6 names; -1 on failure.
int socket_create(void);
// Resolves host and connects the socket to its first address within kP2pTimeoutMs; receives on
// it then time out after kP2pTimeoutMs. 0 or -1. The socket may be replaced by one of the
// address's family (hence the pointer).
int socket_connect(int *fd, const char *host, int port);
void socket_destroy(int fd);

// Loads the pre-shared key from a key file: 64 hex digits (surrounding white space ignored).
// 0 or -1.
int p2p_create_keyfile(P2pSession *s, const char *key_path);
// Exchanges nonces over fd and derives the per-direction keys (the client sends first). 0 or -1.
int p2p_cli_switch_keyfile(P2pSession *s, int fd);
int p2p_srv_switch_keyfile(P2pSession *s, int fd);

// Size on the wire of a sealed message of `plain` bytes.
int64_t rsa_cal_ensize(int64_t plain);
// Seals `len` bytes and sends them whole; `work` (work_size bytes) must hold the sealed message.
// 0 or -1.
int p2p_send(P2pSession *s, int fd, const void *data, size_t len, uint8_t *work, size_t work_size);
// Receives one sealed message of exactly `wire_size` bytes (at most work_size) and opens it into
// out (out_size bytes at least wire_size - overhead). The plain size, or -1 (short read, time-out,
// failed tag).
int p2p_recv(P2pSession *s, int fd, size_t wire_size, uint8_t *work, size_t work_size, void *out, size_t out_size);
