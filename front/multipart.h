// The multipart/form-data parser of the intake: a reader over the request body with put-back,
// part headers, header parameters, content up to the next boundary line, and the temporary files
// that hold uploaded files. The parser never reads past the body length it is given and never
// loses or alters a content byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "front/cgi.h"

#define MP_RING_SIZE 1024
// The longest boundary the parser accepts: a boundary line plus the byte that broke it must fit
// the put-back ring.
#define MP_MAX_BOUNDARY 1000

// Reader over the body. Bytes put back sit in the ring and come out first; the rest comes from a
// block buffer that is refilled from the descriptor in large reads, never asking for more than
// the body length left.
struct MultipartReader {
    unsigned char ring[MP_RING_SIZE];
    uint32_t readPos;   // modulo MP_RING_SIZE
    uint32_t writePos;  // modulo MP_RING_SIZE
    int32_t consumed;   // body bytes taken by the parser, net of put-backs
    uint32_t ringLen;   // bytes waiting in the ring
    int fd;             // -1 for a memory source
    int64_t left;       // bytes the descriptor may still deliver
    unsigned char *block;
    size_t blockPos;
    size_t blockLen;
    size_t blockCap;
    bool ownsBlock;
    bool failed;        // a read of the descriptor failed (not end of body)
    bool regular;       // the descriptor is a regular file: content can be copied in the kernel
    int64_t base;       // its offset where the body starts
    int64_t fieldRoom;  // bytes plain fields may still hold in memory; -1 no limit
    int64_t fileMax;    // largest file part; -1 no limit
};

// Reader over `length` bytes of a descriptor (length <= 0: an empty body). 0, or 1 out of memory.
int mpInitFd(MultipartReader *mp, int fd, int64_t length);
// Reader over a memory body (tests, fuzzing); the data must outlive the reader.
void mpInitMemory(MultipartReader *mp, const void *data, size_t length);
void mpRelease(MultipartReader *mp);
// Bounds what a parse may store: all plain fields together, and each file. -1 is no bound.
// A part over its bound ends the parse with result 3.
void mpSetLimits(MultipartReader *mp, int64_t fieldTotal, int64_t fileMax);

// Bytes delivered, or -1 when none could be delivered although some were asked for.
int mpRead(MultipartReader *mp, void *buf, int count);
// Returns bytes so that the next reads deliver them first, in the same order. 0, or -1 when the
// ring has no room (nothing is put back then).
int mpPutBack(MultipartReader *mp, const void *bytes, int count);

// Reads one header line into name and value (each cut to size-1). 1 when both are non-empty,
// 0 for an empty, malformed or incomplete line.
int cgiReadPartHeader(MultipartReader *mp, char *name, int nameSize, char *value, int valueSize);

// Splits a header value "main; p1=v1; p2=\"v2\"" into the main value and the values of the
// requested parameters (names compared ignoring case). Every output starts empty.
void cgiSplitHeaderValue(const char *value, char *mainOut, int mainSize, const char *const *names,
                         char *const *outs, const int *sizes, int count);

// Buffered writer over an upload's temporary file: content arrives in many small runs, the file
// gets large writes.
struct UploadWriter {
    int fd;
    bool failed;
    bool full; // a write found no room left (the upload is too large for the folder)
    size_t len;
    size_t cap;
    unsigned char *buf;
};

// Writes `n` bytes (buffered). 0, or -1 once any write has failed.
int uwWrite(UploadWriter *w, const void *data, size_t n);
// Appends `n` bytes of `fd` from `offset` (a regular file), copied in the kernel where it can be.
int uwCopyRange(UploadWriter *w, int fd, int64_t offset, int64_t n);
// Flushes, closes and frees the writer. 0, -1 when anything written was lost, -2 when it was lost
// for want of room.
int uwClose(UploadWriter *w);

// Reads content up to the boundary line ("\r\n--" boundary, or "--" boundary for the preamble)
// and the two bytes behind it. Content goes to `file` when given, else into a heap buffer in
// *data (NUL-terminated, length in *length), else is discarded when both are null.
// 0, 1 out of memory, 2 short body or failed write, 3 over the reader's bound.
int cgiReadUntilBoundary(MultipartReader *mp, const char *boundary, UploadWriter *file, char **data,
                         int32_t *length, bool preamble);

// Creates "/tmp/cgicXXXXXX" (under the product root) with mode 0600 and a writer over it. The
// real path goes to `path`. 0, 1 out of memory, or 2 when it cannot be created (nothing is left).
int cgiMakeUploadTempFile(char *path, size_t pathSize, UploadWriter **file);

// Parses a whole body into a list appended at *head. 0, 1 out of memory, 2 input/output failure,
// 3 a part over the reader's bounds.
// On failure the parts already stored stay in the list for the caller to release.
int cgiParseMultipart(MultipartReader *mp, const char *boundary, FormPart **head);

// Frees a part list and deletes the temporary files it names; *head becomes null.
void cgiFreeFormParts(FormPart **head);
// First part of a list with exactly this name.
FormPart *cgiFindPartIn(FormPart *head, const char *name);
