// The AVI writer. The headers go out with the first frame, the frames follow as "00dc" chunks of
// one "movi" list, and the file ends with its index (idx1: one entry per frame, key frames
// marked). A pipe cannot be rewound, so there the RIFF and movi sizes and the frame counts of the
// headers stay 0 (unknown length); a seekable stream gets them filled in at close.
#include "platform/avi.h"

#include <sys/types.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyframe = 0x10;
constexpr uint32_t kDefaultFps = 25;
constexpr uint32_t kSuggestedBuffer = 1024 * 1024;

// Byte positions inside the headers, fixed by the layout written in write_headers().
constexpr long kRiffSizeAt = 4;
constexpr long kAvihFlagsAt = 44;
constexpr long kAvihFramesAt = 48;
constexpr long kStrhLengthAt = 140;
constexpr long kMoviSizeAt = 216;
constexpr long kMoviTagAt = 220;
constexpr size_t kHeadersSize = 224;
// The "movi" tag follows its size word and ends the headers.
static_assert(kMoviTagAt == kMoviSizeAt + 4 && kHeadersSize == static_cast<size_t>(kMoviTagAt) + 4);

struct IndexEntry {
    uint32_t offset; // of the chunk, from the "movi" tag
    uint32_t size;
    uint32_t flags;
};

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void tag(std::vector<uint8_t> &out, const char *t)
{
    out.insert(out.end(), t, t + 4);
}

} // namespace

struct ZuAviFile {
    FILE *fp = nullptr;
    bool seekable = false;
    bool started = false;   // headers written
    bool failed = false;    // the stream refused bytes
    bool have_header = false; // a frame header waits for its data
    AviFrameHeader pending;
    off_t start = 0;        // stream position of the RIFF tag
    uint32_t frames = 0;
    uint64_t movi_bytes = 0; // chunk bytes after the movi tag
    std::vector<IndexEntry> index;
    bool index_lost = false; // no memory for an entry, or a file past 4 GiB: no index at all
};

namespace {

bool put(ZuAviFile *avi, const void *buf, size_t len)
{
    if (avi->failed)
        return false;
    if (len && fwrite(buf, 1, len, avi->fp) != len)
        avi->failed = true;
    return !avi->failed;
}

// RIFF, hdrl (avih, strl with strh and strf) and the start of the movi list, described by the
// first frame's header (or defaults when the file has none).
bool write_headers(ZuAviFile *avi, const AviFrameHeader &h)
{
    uint32_t fourcc = h.fourcc ? h.fourcc : kAviDefaultFourcc;
    uint32_t fps = h.fps ? h.fps : kDefaultFps;
    std::vector<uint8_t> o;
    o.reserve(kHeadersSize);
    tag(o, "RIFF");
    put32(o, 0);
    tag(o, "AVI ");
    tag(o, "LIST");
    put32(o, 196);
    tag(o, "hdrl");
    tag(o, "avih");
    put32(o, 56);
    put32(o, 1000000 / fps);   // microseconds per frame
    put32(o, 0);               // max bytes per second
    put32(o, 0);               // padding granularity
    put32(o, 0);               // flags
    put32(o, 0);               // total frames
    put32(o, 0);               // initial frames
    put32(o, 1);               // streams
    put32(o, kSuggestedBuffer);
    put32(o, h.width);
    put32(o, h.height);
    for (int i = 0; i < 4; ++i)
        put32(o, 0);
    tag(o, "LIST");
    put32(o, 116);
    tag(o, "strl");
    tag(o, "strh");
    put32(o, 56);
    tag(o, "vids");
    put32(o, fourcc);
    put32(o, 0);               // flags
    put32(o, 0);               // priority, language
    put32(o, 0);               // initial frames
    put32(o, 1);               // scale
    put32(o, fps);             // rate
    put32(o, 0);               // start
    put32(o, 0);               // length
    put32(o, kSuggestedBuffer);
    put32(o, 0xFFFFFFFFu);     // quality: default
    put32(o, 0);               // sample size
    put16(o, 0);
    put16(o, 0);
    put16(o, h.width);
    put16(o, h.height);
    tag(o, "strf");
    put32(o, 40);
    put32(o, 40);              // BITMAPINFOHEADER size
    put32(o, h.width);
    put32(o, h.height);
    put16(o, 1);               // planes
    put16(o, 24);              // bits per pixel
    put32(o, fourcc);
    put32(o, static_cast<uint32_t>(h.width) * h.height * 3);
    for (int i = 0; i < 4; ++i)
        put32(o, 0);
    tag(o, "LIST");
    put32(o, 0);
    tag(o, "movi");
    avi->started = true;
    return put(avi, o.data(), o.size());
}

bool patch32(ZuAviFile *avi, long at, uint32_t v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return fseeko(avi->fp, avi->start + at, SEEK_SET) == 0 && put(avi, b, 4);
}

// The index after the last frame, written in pieces so that a long export needs no second copy.
bool write_index(ZuAviFile *avi)
{
    if (avi->index_lost)
        return true;
    std::vector<uint8_t> o;
    tag(o, "idx1");
    put32(o, static_cast<uint32_t>(avi->index.size() * 16));
    for (const IndexEntry &e : avi->index) {
        tag(o, "00dc");
        put32(o, e.flags);
        put32(o, e.offset);
        put32(o, e.size);
        if (o.size() >= 64 * 1024) {
            if (!put(avi, o.data(), o.size()))
                return false;
            o.clear();
        }
    }
    return put(avi, o.data(), o.size());
}

// Sizes, counts and the index flag of a file on a seekable stream, once its index is written.
bool finish_seekable(ZuAviFile *avi)
{
    if (fflush(avi->fp) != 0)
        return false;
    off_t end = ftello(avi->fp);
    if (end < 0)
        return false;
    uint64_t riff = static_cast<uint64_t>(end - avi->start) - 8;
    bool ok = riff <= 0xFFFFFFFFu && patch32(avi, kRiffSizeAt, static_cast<uint32_t>(riff)) &&
              patch32(avi, kMoviSizeAt, static_cast<uint32_t>(4 + avi->movi_bytes)) &&
              patch32(avi, kAvihFlagsAt, avi->index_lost ? 0 : kAvifHasIndex) &&
              patch32(avi, kAvihFramesAt, avi->frames) && patch32(avi, kStrhLengthAt, avi->frames);
    return fseeko(avi->fp, end, SEEK_SET) == 0 && ok;
}

} // namespace

ZuAviFile *zu_avi_open_fp(FILE *fp)
{
    if (!fp)
        return nullptr;
    ZuAviFile *avi = new (std::nothrow) ZuAviFile;
    if (!avi)
        return nullptr;
    memset(&avi->pending, 0, sizeof avi->pending);
    avi->fp = fp;
    off_t pos = ftello(fp);
    avi->seekable = pos >= 0 && fseeko(fp, pos, SEEK_SET) == 0;
    avi->start = avi->seekable ? pos : 0;
    return avi;
}

int zu_avi_write_fp_ex(ZuAviFile *avi, const void *buf, int len)
{
    if (!avi || avi->failed || len < 0 || (len > 0 && !buf))
        return -1;
    if (!avi->have_header) {
        if (len != static_cast<int>(sizeof(AviFrameHeader)))
            return -1;
        memcpy(&avi->pending, buf, sizeof avi->pending);
        if (avi->pending.dataLength < 0)
            return -1;
        avi->have_header = true;
        return 0;
    }
    if (len != avi->pending.dataLength)
        return -1;
    avi->have_header = false;
    if (!avi->started && !write_headers(avi, avi->pending))
        return -1;
    uint32_t size = static_cast<uint32_t>(len);
    uint8_t chunk[8] = {'0', '0', 'd', 'c', static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                        static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    static const uint8_t kPad[1] = {0};
    uint64_t at = 4 + avi->movi_bytes;
    if (!put(avi, chunk, sizeof chunk) || !put(avi, buf, size) || ((size & 1) && !put(avi, kPad, 1)))
        return -1;
    avi->movi_bytes += sizeof chunk + size + (size & 1);
    ++avi->frames;
    if (at > 0xFFFFFFFFu)
        avi->index_lost = true; // an idx1 entry cannot point there
    if (!avi->index_lost) {
        try {
            avi->index.push_back({static_cast<uint32_t>(at), size,
                                  (avi->pending.flags & kAviFrameKey) ? kAviifKeyframe : 0});
        } catch (...) {
            avi->index_lost = true;
            std::vector<IndexEntry>().swap(avi->index);
        }
    }
    return 0;
}

int zu_avi_close_fp(ZuAviFile *avi)
{
    if (!avi)
        return -1;
    if (!avi->started) {
        AviFrameHeader none;
        memset(&none, 0, sizeof none);
        write_headers(avi, none);
    }
    bool ok = !avi->failed && write_index(avi) && (!avi->seekable || finish_seekable(avi));
    if (fflush(avi->fp) != 0)
        ok = false;
    delete avi;
    return ok ? 0 : -1;
}

uint32_t zu_avi_frames(const ZuAviFile *avi)
{
    return avi ? avi->frames : 0;
}
