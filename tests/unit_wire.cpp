// Message framing on the socket, byte for byte, and the wait table of the daemon client.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/ipc.h"
#include "platform/zusocket.h"

namespace {

// A connected stream pair in which the tests write to fd[0] and read from fd[1]. The value -1
// marks an end that is already closed, and the destructor skips it; whoever closes an end early
// must set it, or the same number would be closed twice.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    // Gives the reader an end of stream once it has drained what was written.
    void close_writer()
    {
        close(fd[0]);
        fd[0] = -1;
    }
};

// Loops because a stream read may return fewer bytes than asked. End of stream or an error yields
// a shorter vector, but while the writer stays open a missing byte makes this block.
std::vector<uint8_t> read_some(int fd, size_t len)
{
    std::vector<uint8_t> out(len);
    size_t done = 0;
    while (done < len) {
        ssize_t n = read(fd, out.data() + done, len - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return out;
}

// Builds a header by hand, without zu_wire_write, so that tests can produce frames the writer
// would refuse. Target 1 and sequence 7 are fixed, and bytes 24 to 31 stay zero.
std::vector<uint8_t> header_bytes(uint32_t magic, uint32_t hdr_len, int32_t code, int32_t size)
{
    std::vector<uint8_t> h(32, 0);
    // Stores the low byte first whatever the host order is: 8000, or 0x1F40, becomes 40 1F 00 00.
    auto put = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, magic);
    put(4, hdr_len);
    put(8, 1);
    put(12, static_cast<uint32_t>(code));
    put(16, 7);
    put(20, static_cast<uint32_t>(size));
    return h;
}

// One write without a reader is enough because these frames are at most 35 bytes and fit the
// socket buffer. The return type has to be void for ASSERT_EQ to compile.
void write_bytes(int fd, const std::vector<uint8_t> &b)
{
    ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
}

} // namespace

TEST(Wire, HeaderIsLittleEndianAtFixedOffsets)
{
    SocketPair sp;
    const uint8_t payload[5] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    // The sequence has four different bytes, so any swap in byte order shows up in the comparison.
    ASSERT_EQ(zu_wire_write(sp.fd[0], 1, 3433, 0x01020304, payload, 5, 0), 0);
    std::vector<uint8_t> got = read_some(sp.fd[1], 37);
    const std::vector<uint8_t> want = {
        0x31, 0x52, 0x56, 0x4E, // magic 0x4E565231
        32,   0,    0,    0,    // header length
        1,    0,    0,    0,    // target
        0x69, 0x0D, 0,    0,    // code 3433
        0x04, 0x03, 0x02, 0x01, // sequence
        5,    0,    0,    0,    // payload size
        0,    0,    0,    0,    // flags
        0,    0,    0,    0,    // reserved
        0xA1, 0xB2, 0xC3, 0xD4, 0xE5,
    };
    EXPECT_EQ(got, want);
}

TEST(Wire, NegativeCodeAndFlagsKeepTheirBits)
{
    SocketPair sp;
    ASSERT_EQ(zu_wire_write(sp.fd[0], -2, -1, 0, nullptr, 0, -3), 0);
    std::vector<uint8_t> got = read_some(sp.fd[1], 32);
    ASSERT_EQ(got.size(), 32u);
    // Offsets 8, 12 and 24 hold target, code and flags. A negative 32-bit value has 0xFF as its
    // top byte, stored last, and the low byte of -3 is 0xFD.
    for (size_t off : {8u, 12u, 24u})
        EXPECT_EQ(got[off + 3], 0xFF) << off;
    EXPECT_EQ(got[24], 0xFD);
}

TEST(Wire, RoundTripKeepsEveryField)
{
    SocketPair sp;
    std::vector<uint8_t> payload(1 << 20);
    // The pattern repeats only every 256 bytes, so lost or shifted data is noticed unless the
    // shift is a multiple of 256.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 13);
    // A 1 MiB frame does not fit the socket buffer: write while the other side reads.
    std::thread writer([&] {
        EXPECT_EQ(zu_wire_write(sp.fd[0], 1, 8433, 42, payload.data(), static_cast<int>(payload.size()), 0), 0);
        EXPECT_EQ(zu_wire_write(sp.fd[0], 1, 8434, 43, nullptr, 0, 0), 0);
    });
    ZuMsgHeader head;
    std::vector<uint8_t> got;
    ASSERT_EQ(zu_wire_read(sp.fd[1], &head, &got), 0);
    EXPECT_EQ(head.magic, kZuMsgMagic);
    EXPECT_EQ(head.hdr_len, kZuMsgHeaderLen);
    EXPECT_EQ(head.target, 1);
    EXPECT_EQ(head.code, 8433);
    EXPECT_EQ(head.seq, 42u);
    EXPECT_EQ(head.size, 1 << 20);
    EXPECT_EQ(head.flags, 0);
    EXPECT_TRUE(got == payload);
    // Succeeds only if the first read consumed exactly its own header and payload. The vector
    // still holds 1 MiB at this point, so the read must also empty it.
    ASSERT_EQ(zu_wire_read(sp.fd[1], &head, &got), 0);
    EXPECT_EQ(head.code, 8434);
    EXPECT_EQ(head.size, 0);
    EXPECT_TRUE(got.empty());
    // The thread uses sp and payload by reference and has to end before they are destroyed.
    writer.join();
}

TEST(Wire, WriteRefusesPayloadItCannotFrame)
{
    SocketPair sp;
    uint8_t b = 0;
    // The length has to be checked before the payload is touched: b is a single byte, far less
    // than the last case claims.
    struct Case {
        const void *payload;
        int len;
    } cases[] = {{nullptr, 4}, {&b, -1}, {&b, kZuMaxPayload + 1}};
    for (const Case &c : cases)
        EXPECT_EQ(zu_wire_write(sp.fd[0], 1, 1, 1, c.payload, c.len, 0), -1) << c.len;
    // A null payload with length 0 is a valid frame elsewhere in these tests, so the bad
    // descriptor is what gets refused here.
    EXPECT_EQ(zu_wire_write(-1, 1, 1, 1, nullptr, 0, 0), -1);
}

TEST(Wire, WriteToClosedPeerFailsWithoutSignal)
{
    SocketPair sp;
    close(sp.fd[1]);
    // Keeps the destructor from closing this number a second time.
    sp.fd[1] = -1;
    // SIGPIPE would end the test program here.
    EXPECT_EQ(zu_wire_write(sp.fd[0], 1, 1, 1, nullptr, 0, 0), -1);
}

TEST(Wire, ReadRejectsBrokenFrames)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> body3 = header_bytes(kZuMsgMagic, 32, 8000, 8);
    body3.insert(body3.end(), {1, 2, 3}); // 3 of 8 payload bytes, then end of stream
    // Each row breaks one thing. The bad magic is one above the real value, the bad header length
    // one below 32, and the large size one above the limit, so the checks must be exact.
    const Case cases[] = {
        {"empty stream", {}},
        {"short header", std::vector<uint8_t>(20, 0)},
        {"bad magic", header_bytes(0x4E565232, 32, 8000, 0)},
        {"bad header length", header_bytes(kZuMsgMagic, 31, 8000, 0)},
        {"negative size", header_bytes(kZuMsgMagic, 32, 8000, -1)},
        {"size above limit", header_bytes(kZuMsgMagic, 32, 8000, kZuMaxPayload + 1)},
        {"truncated payload", body3},
    };
    for (const Case &c : cases) {
        SocketPair sp;
        if (!c.bytes.empty())
            write_bytes(sp.fd[0], c.bytes);
        // Without this the reader would wait for the missing bytes of the short cases instead of
        // seeing the end of the stream.
        sp.close_writer();
        ZuMsgHeader head;
        // Fills the header with a pattern that is not the magic, so leftover stack contents cannot
        // pass for a received header.
        memset(&head, 0xAB, sizeof head);
        std::vector<uint8_t> payload;
        EXPECT_EQ(zu_wire_read(sp.fd[1], &head, &payload), -1) << c.name;
    }
}

TEST(IpcWaitTable, StepsPerRequestCode)
{
    // Each row lists codes that share one step count, with 1000 as the default. The match is per
    // code: 3700 and 3702 give 1500 while 3701 between them gives 1000, and the run from 3200 to
    // 3205 ends before 3206.
    struct Case {
        int steps;
        std::vector<int> codes;
    } cases[] = {
        {1500, {3700, 3702}},
        {3000, {1153, 1171, 3102, 3104, 3223, 3259, 3263, 3360, 3365, 3401, 3535}},
        {6000, {1701, 1713, 1716, 3200, 3201, 3202, 3203, 3204, 3205, 3227, 3402, 3409, 3420, 3440, 3528}},
        {15000, {3230, 3350, 3434, 3494, 3495}},
        {30000, {3379}},
        // Neighbours of listed codes and codes inside listed bands fall back to the default.
        {1000, {0, -1, 1702, 3403, 3433, 3701, 3703, 3206, 3380, 3378, 8433, 1152, 3496}},
    };
    for (const Case &c : cases)
        for (int code : c.codes)
            EXPECT_EQ(cgi_ipc_wait_steps(code), c.steps) << code;
}

TEST(IpcStart, MissingCallbackOrImpossibleLengthSendsNothing)
{
    uint8_t b = 0;
    EXPECT_EQ(cgi_start_ipc(nullptr, 3433, 0, nullptr, 1), -1);
    // With a callback present, the next two calls can be refused for their length: one is
    // negative, the other promises four bytes from a null pointer.
    auto cb = [](void *, const ZuMsgHeader *, const void *) {};
    EXPECT_EQ(cgi_start_ipc(cb, 3433, -1, &b, 1), -1);
    EXPECT_EQ(cgi_start_ipc(cb, 3433, 4, nullptr, 1), -1);
}
