// Our replacement of the message socket library that links this program to the core daemon: a
// Unix-domain stream socket carrying framed messages (32-byte little-endian header + payload).
#pragma once
#include <cstddef>
#include <cstdint>

#define ZU_SOCKET_PATH "/var/run/zusocket"

constexpr uint32_t kZuMsgMagic = 0x4E565231;
constexpr uint32_t kZuMsgHeaderLen = 32;
constexpr int32_t kZuMaxPayload = 16 * 1024 * 1024;

// The header of every message in both directions.
struct ZuMsgHeader {
    uint32_t magic;   // kZuMsgMagic
    uint32_t hdr_len; // kZuMsgHeaderLen
    int32_t target;   // first number given to zu_sock_send_msg (1)
    int32_t code;     // request or response code
    uint32_t seq;     // sequence number, per connection
    int32_t size;     // payload bytes that follow
    int32_t flags;    // last number given to zu_sock_send_msg (0)
    uint32_t reserved;
} __attribute__((packed));
static_assert(sizeof(ZuMsgHeader) == 32);
static_assert(offsetof(ZuMsgHeader, code) == 12);
static_assert(offsetof(ZuMsgHeader, size) == 20);

// Called on the library's receiving thread for every message that arrives. `payload` is never
// null (a zero-size message passes an empty buffer); it holds head->size bytes.
typedef void (*ZuSockCallback)(void *arg, const ZuMsgHeader *head, const void *payload);

// Opens the link: connects to `path` (a product path, resolved under NVR_ROOT) and starts the
// receiving thread. An already open link is kept when the callback is the same, else reopened.
// 0, or -1 when the daemon cannot be reached (sends then fail and the caller retries).
int zu_sock_init(ZuSockCallback cb, void *arg, int mode, const char *path);

// Hands one message to the daemon. 0 when the whole message was written, -1 otherwise (not
// connected: a connection is tried again). Messages of one process keep their order.
int zu_sock_send_msg(int target, int code, const void *payload, int len, int flags);

// Closes the link; returns only after the receiving thread has ended, so no callback runs after.
int zu_sock_uninit(void);

// Each connection the library makes gets the next generation number (from 1); 0 when no link is
// open. The hook, when set, is called on the receiving thread with the generation of a link
// whose stream ended (the daemon closed it, a broken frame, or zu_sock_uninit).
uint64_t zu_sock_link_generation(void);
void zu_sock_set_closed_hook(void (*hook)(uint64_t generation));

// Framing helpers shared by the daemon simulator and the tests.
// The 32 header bytes of a message, little-endian, reserved word 0.
void zu_wire_encode_header(uint8_t out[kZuMsgHeaderLen], int target, int code, uint32_t seq, int len,
                           int flags);
// Fills *head from 32 header bytes. 0, or -1 for a wrong magic or header length or a size
// outside 0..kZuMaxPayload (a peer that sends one is out of step and must be dropped).
int zu_wire_decode_header(const uint8_t raw[kZuMsgHeaderLen], ZuMsgHeader *head);
// Each of these reads or writes a whole message on a blocking descriptor.
int zu_wire_write(int fd, int target, int code, uint32_t seq, const void *payload, int len, int flags);
// Reads a header and its payload into `payload` (resized). 0 on success, -1 on end of stream,
// a bad magic or header length, or a size outside 0..kZuMaxPayload.
#include <vector>
int zu_wire_read(int fd, ZuMsgHeader *head, std::vector<uint8_t> *payload);
