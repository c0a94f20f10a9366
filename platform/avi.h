// Our AVI writer: one video stream written front to back onto a stdio stream, so it works on a
// pipe (a CGI download). Each frame is handed as its 96-byte frame header, then its data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The frame header the core daemon puts before each exported frame, shared with the simulated
// daemon. Only the data length and data reference are fixed by the daemon's answer; the rest is
// ours, and a header whose other fields are all zero still describes a video frame.
constexpr uint32_t kAviFrameKey = 1u; // flags: a frame a player can start decoding at

struct AviFrameHeader {
    uint32_t fourcc;      // codec of the stream, e.g. 'H','2','6','4'; 0: H264
    uint16_t width;       // pixels; 0: unknown
    uint16_t height;
    uint32_t fps;         // frames per second; 0: 25
    uint32_t flags;       // kAviFrameKey
    int64_t timestampUs;  // capture time; informative only
    uint32_t sequence;    // frame number in the export; informative only
    uint8_t reserved0[12];
    int32_t dataLength;   // bytes of the frame's data
    uint8_t reserved1[28];
    uint64_t dataRef;     // address of the frame's data inside this process
    uint8_t reserved2[16];
} __attribute__((packed));
static_assert(sizeof(AviFrameHeader) == 96);
static_assert(offsetof(AviFrameHeader, fps) == 8);
static_assert(offsetof(AviFrameHeader, timestampUs) == 16);
static_assert(offsetof(AviFrameHeader, sequence) == 24);
static_assert(offsetof(AviFrameHeader, dataLength) == 40);
static_assert(offsetof(AviFrameHeader, dataRef) == 72);

constexpr uint32_t avi_fourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kAviDefaultFourcc = avi_fourcc('H', '2', '6', '4');

struct ZuAviFile;

// Starts a file on `fp`. Nothing is written until the first frame (its header sets the stream's
// codec, size and rate) or the close. Null without a stream or memory.
ZuAviFile *zu_avi_open_fp(FILE *fp);

// Alternately takes a frame header (exactly 96 bytes) and that frame's data (exactly its data
// length). 0, or -1 when the call does not fit that order or the stream refused the bytes; after
// a failure of the stream every later call fails.
int zu_avi_write_fp_ex(ZuAviFile *avi, const void *buf, int len);

// Finishes the file with its index (idx1) and releases the writer (the stream stays open and is
// flushed). On a stream that can seek, the sizes and frame counts of the headers are filled in
// too; on a pipe they stay 0, since the headers have gone out with the first frame. 0, or -1
// when a write failed.
int zu_avi_close_fp(ZuAviFile *avi);

// Frames written so far.
uint32_t zu_avi_frames(const ZuAviFile *avi);
