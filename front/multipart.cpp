// The multipart/form-data parser: matches boundary lines byte by byte (with put-back of a broken
// partial match) but reads the body in large blocks and skips runs that cannot start a boundary
// with memchr, so a firmware image streams to its temporary file at close to copy speed.
#include "front/multipart.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace {

// Upper size of one read of the body. Only mpInitFd allocates a block this large, and it does so
// once per reader.
const size_t kBlockSize = 128 * 1024;
const size_t kWriterSize = 256 * 1024;
// Size of the header name, header value and parameter buffers. Longer texts are cut to 1023
// characters, and the rest is still consumed.
const size_t kHeaderSize = 1024;

// CR and LF are left out on purpose: they end a header line and must not be skipped as padding.
bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// ASCII only, whatever the locale. It decides where a parameter name ends in cgiSplitHeaderValue.
bool is_alnum(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Refills the block from the descriptor when it is empty. Bytes available afterwards.
size_t mp_fill(MultipartReader *mp)
{
    // Unread bytes stay where they are; the block is overwritten only once it is used up.
    if (mp->blockPos < mp->blockLen)
        return mp->blockLen - mp->blockPos;
    // A memory source has fd -1, so it ends here when its single block is used up.
    if (mp->fd < 0 || mp->left <= 0 || !mp->block)
        return 0;
    // The request is cut to what is left of the body, so bytes that follow it stay in the
    // descriptor. With 5000 bytes left, 5000 are asked for, not 131072.
    size_t want = mp->blockCap;
    if (static_cast<int64_t>(want) > mp->left)
        want = static_cast<size_t>(mp->left);
    ssize_t n;
    do {
        n = read(mp->fd, mp->block, want);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // A body shorter than announced ends here; nothing more is asked of the descriptor.
        if (n < 0)
            mp->failed = true;
        mp->left = 0;
        return 0;
    }
    mp->blockPos = 0;
    mp->blockLen = static_cast<size_t>(n);
    mp->left -= n;
    return mp->blockLen;
}

// One byte or -1. The short way is taken only with an empty ring, because put-back bytes must come
// out before the block; mpRead handles the ring and the refill. Both ways count the byte in
// consumed once.
inline int mp_getc(MultipartReader *mp)
{
    if (mp->ringLen == 0 && mp->blockPos < mp->blockLen) {
        ++mp->consumed;
        return mp->block[mp->blockPos++];
    }
    unsigned char c;
    return mpRead(mp, &c, 1) == 1 ? c : -1;
}

// Where content goes: a writer, a growing heap buffer, or nowhere.
struct Sink {
    UploadWriter *file;
    char *data;
    size_t len;
    size_t cap;
    bool keep;
    // 0, or the code that cgiReadUntilBoundary returns unchanged: 1 out of memory, 2 failed write,
    // 3 over the limit.
    int err;
    bool count_only; // content is a span of a regular file, copied at the end
    int64_t limit;   // most bytes this content may have; -1 no limit
};

void sink_put(Sink *s, const void *p, size_t n)
{
    if (s->err || n == 0)
        return;
    if (s->limit >= 0 && (s->file || s->keep) && static_cast<int64_t>(s->len + n) > s->limit) {
        s->err = 3;
        return;
    }
    if (s->count_only) {
        s->len += n;
        return;
    }
    if (s->file) {
        if (uwWrite(s->file, p, n) != 0)
            s->err = s->file->full ? 3 : 2; // no room left: too large for where uploads go
        s->len += n;
        return;
    }
    if (!s->keep)
        return;
    if (s->len + n + 1 > s->cap) {
        size_t cap = s->cap ? s->cap : 256;
        while (s->len + n + 1 > cap)
            cap *= 2;
        char *grown = static_cast<char *>(realloc(s->data, cap));
        if (!grown) {
            s->err = 1;
            return;
        }
        s->data = grown;
        s->cap = cap;
    }
    memcpy(s->data + s->len, p, n);
    s->len += n;
}

// Null becomes an empty text, so a null result can only mean that memory ran out.
char *dup_text(const char *s)
{
    return strdup(s ? s : "");
}

// Also takes a half-built part: calloc left its unset fields null. The temporary file is deleted
// first, while its path still exists.
void free_part(FormPart *p)
{
    if (!p)
        return;
    if (p->tfileName && p->tfileName[0])
        unlink(p->tfileName);
    free(p->name);
    free(p->value);
    free(p->fileName);
    free(p->contentType);
    free(p->tfileName);
    free(p);
}

} // namespace

// Starts from zero without releasing an earlier block, so a reader in use needs mpRelease first.
// The descriptor stays the caller's; mpRelease does not close it.
int mpInitFd(MultipartReader *mp, int fd, int64_t length)
{
    memset(mp, 0, sizeof *mp);
    mp->fd = fd;
    mp->left = length > 0 ? length : 0;
    mp->fieldRoom = -1;
    mp->fileMax = -1;
    struct stat st;
    // The body may start in the middle of the file, so the current offset is kept as base. If it
    // cannot be told, regular stays false and content goes through the buffers.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t at = lseek(fd, 0, SEEK_CUR);
        mp->regular = at >= 0;
        mp->base = at >= 0 ? at : 0;
    }
    if (mp->left == 0)
        return 0;
    mp->block = static_cast<unsigned char *>(malloc(kBlockSize));
    if (!mp->block)
        return 1;
    mp->blockCap = kBlockSize;
    mp->ownsBlock = true;
    return 0;
}

void mpInitMemory(MultipartReader *mp, const void *data, size_t length)
{
    memset(mp, 0, sizeof *mp);
    mp->fd = -1;
    // The const is dropped only to fit the field: with fd -1, mp_fill returns before its read, so
    // the caller's bytes are not written. ownsBlock stays false, so mpRelease does not free them.
    mp->block = const_cast<unsigned char *>(static_cast<const unsigned char *>(data));
    mp->blockLen = data ? length : 0;
    mp->blockCap = mp->blockLen;
    mp->fieldRoom = -1;
    mp->fileMax = -1;
}

void mpSetLimits(MultipartReader *mp, int64_t fieldTotal, int64_t fileMax)
{
    mp->fieldRoom = fieldTotal;
    mp->fileMax = fileMax;
}

void mpRelease(MultipartReader *mp)
{
    if (mp->ownsBlock)
        free(mp->block);
    mp->block = nullptr;
    mp->blockPos = mp->blockLen = mp->blockCap = 0;
    mp->ownsBlock = false;
}

// Ring first, then block, refilling until count is reached or the body ends. A result below count
// therefore means that no more bytes could be had.
int mpRead(MultipartReader *mp, void *buf, int count)
{
    if (count == 0)
        return 0;
    if (count < 0 || !buf)
        return -1;
    unsigned char *out = static_cast<unsigned char *>(buf);
    int done = 0;
    while (done < count && mp->ringLen > 0) {
        out[done++] = mp->ring[mp->readPos];
        mp->readPos = (mp->readPos + 1) % MP_RING_SIZE;
        --mp->ringLen;
    }
    while (done < count) {
        size_t avail = mp_fill(mp);
        if (avail == 0)
            break;
        size_t n = static_cast<size_t>(count - done);
        if (n > avail)
            n = avail;
        memcpy(out + done, mp->block + mp->blockPos, n);
        mp->blockPos += n;
        done += static_cast<int>(n);
    }
    mp->consumed += done;
    return done > 0 ? done : -1;
}

int mpPutBack(MultipartReader *mp, const void *bytes, int count)
{
    if (count == 0)
        return 0;
    // Room is checked for the whole run before a byte is stored, so a refusal leaves the ring
    // unchanged.
    if (count < 0 || !bytes || mp->ringLen + static_cast<uint32_t>(count) > MP_RING_SIZE)
        return -1;
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    // In front of what is still waiting, so that they come out first.
    mp->readPos = (mp->readPos + MP_RING_SIZE - static_cast<uint32_t>(count) % MP_RING_SIZE) % MP_RING_SIZE;
    // The run may wrap around the end of the ring. With readPos 0 and 3 bytes put back, readPos
    // becomes 1021 and the bytes land in 1021, 1022 and 1023.
    for (int i = 0; i < count; ++i)
        mp->ring[(mp->readPos + static_cast<uint32_t>(i)) % MP_RING_SIZE] = in[i];
    mp->ringLen += static_cast<uint32_t>(count);
    // Keeps consumed equal to the position of the next byte to deliver, which cgiReadUntilBoundary
    // uses to compute a file offset.
    mp->consumed -= count;
    return 0;
}

namespace {

bool no_room(int err)
{
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

} // namespace

int uwWrite(UploadWriter *w, const void *data, size_t n)
{
    if (w->failed)
        return -1;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        if (w->len == w->cap) {
            size_t off = 0;
            while (off < w->len) {
                ssize_t k = write(w->fd, w->buf + off, w->len - off);
                if (k < 0 && errno == EINTR)
                    continue;
                if (k <= 0) {
                    w->failed = true;
                    w->full = k < 0 && no_room(errno);
                    return -1;
                }
                off += static_cast<size_t>(k);
            }
            w->len = 0;
        }
        size_t take = w->cap - w->len;
        if (take > n)
            take = n;
        memcpy(w->buf + w->len, p, take);
        w->len += take;
        p += take;
        n -= take;
    }
    return 0;
}

int uwCopyRange(UploadWriter *w, int fd, int64_t offset, int64_t n)
{
    if (w->failed || n < 0)
        return -1;
    bool kernel = true;
    while (n > 0) {
        if (kernel && w->len == 0) {
            off_t in = offset;
            ssize_t k = copy_file_range(fd, &in, w->fd, nullptr, static_cast<size_t>(n), 0);
            if (k > 0) {
                offset += k;
                n -= k;
                continue;
            }
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0 && no_room(errno)) {
                w->failed = w->full = true;
                return -1;
            }
            kernel = false; // not supported here, or the source ended: read it ourselves
        }
        unsigned char buf[65536];
        size_t want = n < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(n) : sizeof buf;
        ssize_t k = pread(fd, buf, want, offset);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0 || uwWrite(w, buf, static_cast<size_t>(k)) != 0) {
            w->failed = true;
            return -1;
        }
        offset += k;
        n -= k;
    }
    return 0;
}

int uwClose(UploadWriter *w)
{
    if (!w)
        return 0;
    int rc = w->failed ? -1 : 0;
    bool full = w->full;
    size_t off = 0;
    while (rc == 0 && off < w->len) {
        ssize_t k = write(w->fd, w->buf + off, w->len - off);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0) {
            rc = -1;
            full = k < 0 && no_room(errno);
        } else {
            off += static_cast<size_t>(k);
        }
    }
    if (close(w->fd) != 0) {
        full = full || no_room(errno);
        rc = -1;
    }
    if (rc != 0 && full)
        rc = -2;
    free(w->buf);
    free(w);
    return rc;
}

// Characters beyond the buffer sizes are dropped but still read, so the next call starts at the
// next line. Blanks are removed from the name and from the start of the value. The empty line that
// closes a header block gives 0.
int cgiReadPartHeader(MultipartReader *mp, char *name, int nameSize, char *value, int valueSize)
{
    if (!name || !value || nameSize <= 0 || valueSize <= 0)
        return 0;
    int nl = 0, vl = 0;
    bool in_name = true, skipping = false, complete = false;
    for (;;) {
        int c = mp_getc(mp);
        if (c < 0)
            break;
        // A lone CR also ends the line; the byte behind it belongs to what follows and is put
        // back.
        if (c == '\r') {
            int d = mp_getc(mp);
            if (d >= 0 && d != '\n') {
                unsigned char back = static_cast<unsigned char>(d);
                mpPutBack(mp, &back, 1);
            }
            complete = true;
            break;
        }
        if (c == '\n') {
            complete = true;
            break;
        }
        if (in_name) {
            if (c == ':' && nl > 0) {
                in_name = false;
                skipping = true;
            } else if (!is_blank(c) && nl < nameSize - 1) {
                name[nl++] = static_cast<char>(c);
            }
        } else {
            if (skipping && is_blank(c))
                continue;
            skipping = false;
            if (vl < valueSize - 1)
                value[vl++] = static_cast<char>(c);
        }
    }
    name[nl] = '\0';
    value[vl] = '\0';
    return complete && nl > 0 && vl > 0 ? 1 : 0;
}

void cgiSplitHeaderValue(const char *value, char *mainOut, int mainSize, const char *const *names,
                         char *const *outs, const int *sizes, int count)
{
    // Cleared before parsing, so a parameter that is missing, or comes after a malformed one,
    // reads as empty text.
    for (int i = 0; i < count; ++i)
        if (outs && outs[i] && sizes && sizes[i] > 0)
            outs[i][0] = '\0';
    if (mainOut && mainSize > 0)
        mainOut[0] = '\0';
    if (!value)
        return;

    // Copies a run ending at `stop` (or the end) into out, cut to size-1; returns the stop.
    auto take = [](const char *p, char stop, char *out, int size) {
        // Without an output buffer this only skips. That is how unknown parameters, and the text
        // between a closing quote and the next semicolon, are passed over.
        int n = 0;
        while (*p && *p != stop) {
            if (out && n < size - 1)
                out[n++] = *p;
            ++p;
        }
        if (out && size > 0)
            out[n] = '\0';
        return p;
    };

    const char *p = value;
    while (is_blank(*p))
        ++p;
    // Inside quotes a semicolon is plain text, and so is a backslash: "a;b" gives a;b. The first
    // quote ends the value, and the second call moves on to the next semicolon.
    if (*p == '"') {
        p = take(p + 1, '"', mainOut, mainSize);
        p = take(p, ';', nullptr, 0);
    } else {
        p = take(p, ';', mainOut, mainSize);
    }
    while (*p == ';') {
        ++p;
        while (is_blank(*p))
            ++p;
        char pname[kHeaderSize];
        size_t pn = 0;
        while (is_alnum(*p)) {
            if (pn < sizeof pname - 1)
                pname[pn++] = *p;
            ++p;
        }
        pname[pn] = '\0';
        while (is_blank(*p))
            ++p;
        // A name not followed by an equals sign ends the split, and what was found so far stays.
        // In filename*=x the name stops at the asterisk, so nothing is stored for it.
        if (*p != '=')
            return;
        ++p;
        while (is_blank(*p))
            ++p;
        char *out = nullptr;
        int size = 0;
        // An unrequested name leaves out null, and its value is then skipped. When a name appears
        // twice, the later value overwrites the earlier one.
        for (int i = 0; i < count && names; ++i) {
            if (names[i] && outs && outs[i] && sizes && sizes[i] > 0 && cgiEqualsNoCase(pname, names[i])) {
                out = outs[i];
                size = sizes[i];
                break;
            }
        }
        if (*p == '"') {
            p = take(p + 1, '"', out, size);
            p = take(p, ';', nullptr, 0);
        } else {
            p = take(p, ';', out, size);
        }
    }
}

int cgiReadUntilBoundary(MultipartReader *mp, const char *boundary, UploadWriter *file, char **data,
                         int32_t *length, bool preamble)
{
    if (data)
        *data = nullptr;
    if (length)
        *length = 0;
    if (!boundary)
        boundary = "";
    size_t blen = strlen(boundary);
    if (blen > MP_MAX_BOUNDARY)
        return 2;
    char line[MP_MAX_BOUNDARY + 8];
    // For boundary XY the line is CR LF --XY, 6 bytes, or --XY, 4 bytes, for the preamble, which
    // may start the body without a line break. At the longest boundary it takes 1004 bytes plus
    // the NUL, which fits.
    snprintf(line, sizeof line, "%s--%s", preamble ? "" : "\r\n", boundary);
    const size_t n = strlen(line);
    const unsigned char first = static_cast<unsigned char>(line[0]);

    // Content is always one unbroken span of the body. From a regular file it is copied inside
    // the kernel once its end is known, instead of through our buffers.
    Sink sink = {file, nullptr, 0, 0, !file && data, 0, file && mp->regular && mp->fd >= 0,
                 file ? mp->fileMax : (data ? mp->fieldRoom : -1)};
    // File offset of the first content byte. It is right even with bytes in the ring, since
    // consumed is net of put-backs.
    const int64_t start = mp->base + mp->consumed;
    int rc = 0;
    size_t matched = 0;
    for (;;) {
        if (sink.err) {
            rc = sink.err;
            break;
        }
        // Outside a match, everything up to the next possible start of the boundary line is
        // content: hand it over in one run.
        if (matched == 0 && mp->ringLen == 0 && mp_fill(mp) > 0) {
            const unsigned char *p = mp->block + mp->blockPos;
            size_t avail = mp->blockLen - mp->blockPos;
            const void *hit = memchr(p, first, avail);
            size_t run = hit ? static_cast<size_t>(static_cast<const unsigned char *>(hit) - p) : avail;
            if (run > 0) {
                sink_put(&sink, p, run);
                mp->blockPos += run;
                mp->consumed += static_cast<int32_t>(run);
                continue;
            }
        }
        int c = mp_getc(mp);
        // The body ended before the boundary line, so the content is incomplete and is not handed
        // out.
        if (c < 0) {
            rc = 2;
            break;
        }
        if (c == static_cast<unsigned char>(line[matched])) {
            if (++matched == n)
                break;
            continue;
        }
        if (matched > 0) {
            // The first byte of the line is content; the rest of the partial match and this
            // byte may still start the real boundary line.
            unsigned char back[MP_MAX_BOUNDARY + 8];
            // For the preamble line --XY and input ---XY, the third hyphen breaks a match of 2.
            // One hyphen becomes content, two go back, and the next passes match --XY in full.
            memcpy(back, line + 1, matched - 1);
            back[matched - 1] = static_cast<unsigned char>(c);
            sink_put(&sink, &first, 1);
            if (mpPutBack(mp, back, static_cast<int>(matched)) != 0) {
                rc = 2;
                break;
            }
            matched = 0;
            continue;
        }
        unsigned char byte = static_cast<unsigned char>(c);
        sink_put(&sink, &byte, 1);
    }

    // CR LF behind the boundary is swallowed, so the next read starts at the part's headers. A
    // pair starting with a hyphen goes back, so that cgiParseMultipart can recognize the closing
    // mark.
    if (rc == 0) {
        unsigned char two[2];
        if (mpRead(mp, two, 2) < 2)
            rc = 2;
        else if (!(two[0] == '\r' && two[1] == '\n') && two[0] == '-' && mpPutBack(mp, two, 2) != 0)
            rc = 2;
    }
    // The content was only counted so far. Its end is now known, so the span of sink.len bytes
    // from start is copied in one go.
    if (rc == 0 && sink.count_only &&
        uwCopyRange(file, mp->fd, start, static_cast<int64_t>(sink.len)) != 0)
        rc = 2;
    if (rc == 0 && sink.keep) {
        sink_put(&sink, "", 0);
        // Empty content never allocated a buffer; one byte is taken so that the caller gets an
        // empty text instead of null.
        if (!sink.data) {
            sink.data = static_cast<char *>(malloc(1));
            if (!sink.data)
                rc = 1;
        }
        if (sink.data) {
            sink.data[sink.len] = '\0';
            // Gives back the slack left by doubling. If that fails, the larger buffer is still
            // valid and is kept.
            char *shrunk = static_cast<char *>(realloc(sink.data, sink.len + 1));
            if (shrunk)
                sink.data = shrunk;
        }
    }
    // *data and *length keep their empty values from the start. A partly written file is left to
    // the caller, who owns the writer.
    if (rc != 0) {
        free(sink.data);
        return rc;
    }
    if (data)
        *data = sink.data;
    if (length)
        *length = sink.len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sink.len);
    return 0;
}

int cgiMakeUploadTempFile(char *path, size_t pathSize, UploadWriter **file)
{
    *file = nullptr;
    if (!path || pathSize == 0)
        return 2;
    // An empty path tells the caller that there is no file to delete, so the failure exits below
    // clear it again.
    path[0] = '\0';
    nvr_make_parent_dirs("/tmp/cgicXXXXXX");
    if (nvr_path_buf(path, pathSize, "/tmp/cgicXXXXXX") != 0)
        return 2;
    // The descriptor of mkstemp is kept: reopening the name would race with others in /tmp.
    int fd = mkstemp(path);
    if (fd < 0) {
        path[0] = '\0';
        return 2;
    }
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        unlink(path);
        path[0] = '\0';
        return 2;
    }
    UploadWriter *w = static_cast<UploadWriter *>(calloc(1, sizeof *w));
    unsigned char *buf = static_cast<unsigned char *>(malloc(kWriterSize));
    if (!w || !buf) {
        free(w);
        free(buf);
        close(fd);
        unlink(path);
        path[0] = '\0';
        return 1;
    }
    w->fd = fd;
    w->buf = buf;
    w->cap = kWriterSize;
    *file = w;
    return 0;
}

int cgiParseMultipart(MultipartReader *mp, const char *boundary, FormPart **head)
{
    FormPart **tail = head;
    while (*tail)
        tail = &(*tail)->next;

    int rc = cgiReadUntilBoundary(mp, boundary, nullptr, nullptr, nullptr, true);
    if (rc == 2 && !mp->failed)
        return 0; // no boundary at all: an empty submission
    if (rc != 0)
        return rc;

    for (;;) {
        unsigned char two[2];
        int got = mpRead(mp, two, 2);
        if (got < 2 || (two[0] == '-' && two[1] == '-'))
            return 0;
        if (mpPutBack(mp, two, 2) != 0)
            return 2;

        char hname[kHeaderSize], hvalue[kHeaderSize];
        char disposition[kHeaderSize] = "", name[kHeaderSize] = "", filename[kHeaderSize] = "";
        char ctype[kHeaderSize] = "";
        while (cgiReadPartHeader(mp, hname, sizeof hname, hvalue, sizeof hvalue)) {
            if (cgiEqualsNoCase(hname, "Content-Disposition")) {
                static const char *const keys[] = {"name", "filename"};
                char *const outs[] = {name, filename};
                const int sizes[] = {static_cast<int>(kHeaderSize), static_cast<int>(kHeaderSize)};
                cgiSplitHeaderValue(hvalue, disposition, sizeof disposition, keys, outs, sizes, 2);
            } else if (cgiEqualsNoCase(hname, "Content-Type")) {
                cgiSplitHeaderValue(hvalue, ctype, sizeof ctype, nullptr, nullptr, nullptr, 0);
            }
        }

        if (!cgiEqualsNoCase(disposition, "form-data")) {
            rc = cgiReadUntilBoundary(mp, boundary, nullptr, nullptr, nullptr, false);
            if (rc != 0)
                return rc;
            continue;
        }

        char tpath[PATH_MAX] = "";
        UploadWriter *w = nullptr;
        if (filename[0]) {
            rc = cgiMakeUploadTempFile(tpath, sizeof tpath, &w);
            if (rc != 0)
                return rc;
        }
        char *data = nullptr;
        int32_t len = 0;
        rc = cgiReadUntilBoundary(mp, boundary, w, w ? nullptr : &data, &len, false);
        int closed = w ? uwClose(w) : 0;
        if (closed != 0 && rc == 0)
            rc = closed == -2 ? 3 : 2;
        if (rc != 0) {
            if (tpath[0])
                unlink(tpath);
            free(data);
            return rc;
        }
        if (!w && mp->fieldRoom >= 0)
            mp->fieldRoom -= len;

        FormPart *p = static_cast<FormPart *>(calloc(1, sizeof *p));
        if (p) {
            p->name = dup_text(name);
            p->value = w ? dup_text("") : data;
            data = nullptr;
            p->valueLength = len;
            p->fileName = dup_text(filename);
            p->contentType = dup_text(ctype);
            p->tfileName = dup_text(tpath);
        }
        if (!p || !p->name || !p->value || !p->fileName || !p->contentType || !p->tfileName) {
            if (tpath[0] && (!p || !p->tfileName))
                unlink(tpath);
            free_part(p);
            free(data);
            return 1;
        }
        *tail = p;
        tail = &p->next;
    }
}

void cgiFreeFormParts(FormPart **head)
{
    if (!head)
        return;
    FormPart *p = *head;
    while (p) {
        // Read before free_part releases the node that holds it.
        FormPart *next = p->next;
        free_part(p);
        p = next;
    }
    *head = nullptr;
}

// The comparison is case-sensitive, unlike that of header and parameter names. With duplicate
// names the part that came first in the list wins.
FormPart *cgiFindPartIn(FormPart *head, const char *name)
{
    if (!name)
        return nullptr;
    for (FormPart *p = head; p; p = p->next)
        if (p->name && strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}
