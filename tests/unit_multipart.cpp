// The pieces of the multipart parser and the intake's small text helpers, driven directly: the
// put-back reader, header lines and parameters, boundary matching across block edges, and the
// header writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "front/cgi.h"
#include "front/multipart.h"
#include "tests/harness/nvr_test.h"

namespace {

// The product root of this process; temp files of the parser land in its /tmp.
const TempRoot &unit_root()
{
    return unit_test_root();
}

// A body behind a descriptor, followed by bytes that lie beyond the announced length.
struct FdBody {
    int fd = -1;
    // A regular file, or a pipe as a web server gives it (data below the pipe's capacity).
    explicit FdBody(const std::string &data, bool pipe_source = false)
    {
        if (pipe_source) {
            int p[2];
            EXPECT_EQ(pipe(p), 0);
            EXPECT_EQ(write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
            // The write end is closed before anyone reads, so a reader meets the end of file after
            // the data. Otherwise rest() would block on the pipe.
            close(p[1]);
            fd = p[0];
            return;
        }
        char tmpl[] = "/tmp/nvrunit.XXXXXX";
        fd = mkstemp(tmpl);
        // The name is removed at once; the file lives on through fd and vanishes when the
        // destructor closes it.
        unlink(tmpl);
        EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        lseek(fd, 0, SEEK_SET);
    }
    ~FdBody() { close(fd); }
    // Drains the descriptor itself, not a reader's ring, so it shows which bytes mpRead has not
    // fetched. It moves the offset: a second call returns nothing.
    std::string rest() const
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

// Reads up to n bytes through mpRead and returns what came. The end of the body (-1) and zero
// bytes both give an empty string, so tests that care about -1 call mpRead themselves.
std::string read_n(MultipartReader *mp, int n)
{
    std::string out(static_cast<size_t>(n), '\0');
    int got = mpRead(mp, &out[0], n);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

} // namespace

TEST(MultipartReader, PutBackComesOutFirstEvenWithBytesWaiting)
{
    const std::string body = "abcdefgh";
    MultipartReader mp;
    mpInitMemory(&mp, body.data(), body.size());
    EXPECT_EQ(read_n(&mp, 3), "abc");
    ASSERT_EQ(mpPutBack(&mp, "bc", 2), 0);
    EXPECT_EQ(mp.consumed, 1);
    EXPECT_EQ(read_n(&mp, 1), "b");
    // "c" still waits in the ring; a new put-back goes in front of it.
    ASSERT_EQ(mpPutBack(&mp, "XY", 2), 0);
    EXPECT_EQ(read_n(&mp, 10), "XYcdefgh");
    // The count goes from 1 to 2 after "b", to 0 after "XY" is put back, and to 8 after the eight
    // bytes "XYcdefgh".
    EXPECT_EQ(mp.consumed, 8);
    EXPECT_EQ(mpRead(&mp, nullptr, 0), 0);
    char c;
    EXPECT_EQ(mpRead(&mp, &c, 1), -1);
}

TEST(MultipartReader, RingRefusesMoreThanItHolds)
{
    MultipartReader mp;
    mpInitMemory(&mp, "", 0);
    std::string big(MP_RING_SIZE, 'x');
    ASSERT_EQ(mpPutBack(&mp, big.data(), MP_RING_SIZE), 0);
    // A put-back that does not fit is refused whole, and the next read shows the full ring
    // unchanged. That read asks for 5 bytes more than exist and comes back short instead of
    // failing.
    EXPECT_EQ(mpPutBack(&mp, "y", 1), -1);
    EXPECT_EQ(read_n(&mp, MP_RING_SIZE + 5), big);
    // Wrapped around the ring: order still kept.
    ASSERT_EQ(mpPutBack(&mp, "123", 3), 0);
    ASSERT_EQ(mpPutBack(&mp, "0", 1), 0);
    EXPECT_EQ(read_n(&mp, 9), "0123");
}

TEST(MultipartReader, NeverReadsPastTheAnnouncedLength)
{
    // With ten announced bytes, a cap of 3 gives blocks that do not divide the length evenly, and
    // 4096 is larger than the whole source, so there only the announced length can stop the read.
    for (size_t cap : {size_t{1}, size_t{3}, size_t{4096}}) {
        FdBody src("0123456789BEYOND");
        MultipartReader mp;
        ASSERT_EQ(mpInitFd(&mp, src.fd, 10), 0);
        mp.blockCap = cap;
        EXPECT_EQ(read_n(&mp, 100), "0123456789") << cap;
        char c;
        EXPECT_EQ(mpRead(&mp, &c, 1), -1);
        // The six bytes must still be in the descriptor: reading ahead into a buffer would already
        // break this.
        EXPECT_EQ(src.rest(), "BEYOND") << cap;
        mpRelease(&mp);
    }
}

TEST(MultipartReader, EmptyOrNegativeLengthReadsNothing)
{
    for (int64_t len : {int64_t{0}, int64_t{-5}}) {
        FdBody src("data");
        MultipartReader mp;
        ASSERT_EQ(mpInitFd(&mp, src.fd, len), 0);
        char c;
        EXPECT_EQ(mpRead(&mp, &c, 1), -1);
        EXPECT_EQ(src.rest(), "data");
        mpRelease(&mp);
    }
}

TEST(PartHeader, Lines)
{
    // ok is 1 for a header with a value and 0 for a blank line, a missing colon, an empty value or
    // a body that ends inside the line. Even then name and value hold what was collected. after is
    // what the next read must return, which pins the exact stopping place.
    struct Case {
        std::string in;
        int ok;
        std::string name, value, after;
    } cases[] = {
        {"Content-Disposition: form-data; name=\"a\"\r\nX", 1, "Content-Disposition", "form-data; name=\"a\"", "X"},
        {"Con tent-Type :\t text/plain\nX", 1, "Content-Type", "text/plain", "X"},
        {"a:b\rX", 1, "a", "b", "X"},           // a lone CR ends the line; X stays
        {"a:b:c\r\n", 1, "a", "b:c", ""},       // the first ':' separates
        {":x:y\r\n", 1, ":x", "y", ""},         // a ':' before any name character is name
        {"\r\nX", 0, "", "", "X"},              // blank line ends the headers
        {"novalue:\r\nX", 0, "novalue", "", "X"},
        {"no colon\r\nX", 0, "nocolon", "", "X"},
        {"a:b", 0, "a", "b", ""},               // body ended inside the line
    };
    for (const Case &c : cases) {
        MultipartReader mp;
        mpInitMemory(&mp, c.in.data(), c.in.size());
        char name[1024], value[1024];
        EXPECT_EQ(cgiReadPartHeader(&mp, name, sizeof name, value, sizeof value), c.ok) << c.in;
        EXPECT_EQ(name, c.name) << c.in;
        EXPECT_EQ(value, c.value) << c.in;
        EXPECT_EQ(read_n(&mp, 100), c.after) << c.in;
    }
}

TEST(PartHeader, LongNameAndValueAreCut)
{
    // Each buffer of 1024 keeps 1023 characters and the terminator. The rest of the line must
    // still be consumed, otherwise the next read would return a leftover "v" instead of "X".
    std::string line = std::string(10000, 'n') + ": " + std::string(10000, 'v') + "\r\nX";
    MultipartReader mp;
    mpInitMemory(&mp, line.data(), line.size());
    char name[1024], value[1024];
    EXPECT_EQ(cgiReadPartHeader(&mp, name, sizeof name, value, sizeof value), 1);
    EXPECT_EQ(std::string(name), std::string(1023, 'n'));
    EXPECT_EQ(std::string(value), std::string(1023, 'v'));
    EXPECT_EQ(read_n(&mp, 10), "X");
}

TEST(HeaderValue, Split)
{
    struct Case {
        const char *in;
        const char *main, *name, *filename;
    } cases[] = {
        {"form-data; name=\"file\"; filename=\"C:\\Users\\x\\backup.cfg\"", "form-data", "file",
         "C:\\Users\\x\\backup.cfg"},
        {"  form-data;NAME=a;FileName = \"x;y.bin\" ", "form-data", "a", "x;y.bin"},
        {"\"quoted main\" rest; name=b", "quoted main", "b", ""},
        {"form-data; other=1; name=c; filename=plain.txt", "form-data", "c", "plain.txt"},
        {"form-data; name; filename=\"never\"", "form-data", "", ""},  // no '=': scan stops
        {"form-data; file-name=\"x\"; name=d", "form-data", "", ""},  // '-' is not '='
        {"form-data; name=\"unterminated", "form-data", "unterminated", ""},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        char main[1024], name[1024], filename[1024];
        // keys, outs and sizes are parallel arrays: the value found for keys[i] goes to outs[i],
        // cut to sizes[i]. The last argument of the call is their common length.
        static const char *const keys[] = {"name", "filename"};
        char *const outs[] = {name, filename};
        const int sizes[] = {1024, 1024};
        // The outputs start with old text, so a parameter that the header lacks must be written as
        // empty, not just left alone.
        strcpy(name, "stale");
        strcpy(filename, "stale");
        cgiSplitHeaderValue(c.in, main, sizeof main, keys, outs, sizes, 2);
        EXPECT_STREQ(main, c.main) << c.in;
        EXPECT_STREQ(name, c.name) << c.in;
        EXPECT_STREQ(filename, c.filename) << c.in;
    }
}

TEST(HeaderValue, OutputsAreCutToTheirSize)
{
    char main[5], name[4];
    static const char *const keys[] = {"name"};
    char *const outs[] = {name};
    const int sizes[] = {4};
    cgiSplitHeaderValue("form-data; name=\"abcdef\"", main, sizeof main, keys, outs, sizes, 1);
    EXPECT_STREQ(main, "form");
    EXPECT_STREQ(name, "abc");
}

// Content up to the boundary line, for every way the body may arrive in blocks.
TEST(ReadUntilBoundary, ContentCases)
{
    using namespace std::string_literals;
    // The line sought is CR LF, two dashes and the boundary; with preamble set it starts at the
    // dashes, so it can match at the first byte of the body. Two more bytes are taken behind a
    // match. rc 2 means that the body ended before the line and those two bytes were complete.
    struct Case {
        std::string body;
        bool preamble;
        int rc;
        std::string content, after;
    } cases[] = {
        {"hello\r\n--B\r\nnext", false, 0, "hello", "next"},
        {"\r\n--B\r\n", false, 0, "", ""},
        {"a\r\n--C\r\n--B\r\n", false, 0, "a\r\n--C", ""},             // look-alike kept
        {"\r\r\n--B\r\n", false, 0, "\r", ""},                          // restart inside a match
        {"x\r\n-\r\n--B\r\n", false, 0, "x\r\n-", ""},
        {"\r\n--B\r\n--B\r\n", false, 0, "", "--B\r\n"},
        {"x\r\n--Bz\r\n--B\r\n", false, 0, "x", "\n--B\r\n"},            // "z\r" dropped
        {"x\r\n--B--", false, 0, "x", "--"},                           // closing dashes put back
        {"n\0ul\r\n\0--B\r\n\r\n--B\r\n"s, false, 0, "n\0ul\r\n\0--B\r\n"s, ""},
        {"pre\r\namble--B\r\nrest", true, 0, "pre\r\namble", "rest"},
        {"--B\r\n", true, 0, "", ""},
        {"hello\r\n--", false, 2, "", ""},                              // body ends in a match
        {"hello", false, 2, "", ""},
        {"x\r\n--B", false, 2, "", ""},                                 // no two bytes behind
        {"x\r\n--B\r", false, 2, "", ""},
    };
    for (const Case &c : cases) {
        // Cap 0 stands for the memory source. Caps of 1 to 3 are shorter than the five bytes of CR
        // LF --B, so matching that line has to carry its progress across a block edge; 7 can hold
        // it whole.
        for (size_t cap : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
            FdBody src(c.body);
            MultipartReader mp;
            if (cap == 0) {
                mpInitMemory(&mp, c.body.data(), c.body.size());
            } else {
                ASSERT_EQ(mpInitFd(&mp, src.fd, static_cast<int64_t>(c.body.size())), 0);
                mp.blockCap = cap;
            }
            char *data = nullptr;
            int32_t len = -1;
            int rc = cgiReadUntilBoundary(&mp, "B", nullptr, &data, &len, c.preamble);
            EXPECT_EQ(rc, c.rc) << c.body << " block " << cap;
            if (rc == 0) {
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(std::string(data, static_cast<size_t>(len)), c.content) << c.body << " block " << cap;
                EXPECT_EQ(data[len], '\0');
                // Bytes put back do not count as consumed: the first case has 16 bytes with "next"
                // left over, so 12 are expected.
                EXPECT_EQ(mp.consumed, static_cast<int32_t>(c.body.size() - c.after.size()));
                EXPECT_EQ(read_n(&mp, 100), c.after) << c.body << " block " << cap;
            } else {
                EXPECT_EQ(data, nullptr);
                EXPECT_EQ(len, 0);
            }
            free(data);
            mpRelease(&mp);
        }
    }
}

TEST(ReadUntilBoundary, OverlongBoundaryIsRefused)
{
    // One character above the limit. The body does hold the matching line, so the result 2 comes
    // from the length of the boundary and not from a search that found nothing.
    std::string boundary(MP_MAX_BOUNDARY + 1, 'b');
    std::string body = "x\r\n--" + boundary + "\r\n";
    MultipartReader mp;
    mpInitMemory(&mp, body.data(), body.size());
    char *data = nullptr;
    int32_t len = 0;
    EXPECT_EQ(cgiReadUntilBoundary(&mp, boundary.c_str(), nullptr, &data, &len, false), 2);
    EXPECT_EQ(data, nullptr);
}

// Any content, however close to the boundary, comes back byte for byte.
TEST(ReadUntilBoundary, RandomContentSurvivesExactly)
{
    unit_root();
    std::mt19937 rng(20240517);
    const std::string boundary = "--XyZ";
    // Eight bytes, a zero byte among them; drawing with % 8 leaves out the literal's own
    // terminator. Three draws in four come from here, which makes near matches with the boundary
    // line frequent.
    const char alphabet[] = "\r\n-XyZ\0a";
    for (int round = 0; round < 300; ++round) {
        std::string content;
        size_t n = rng() % 300;
        for (size_t i = 0; i < n; ++i)
            content.push_back(rng() % 4 ? alphabet[rng() % 8] : static_cast<char>(rng() % 256));
        // The real boundary line must not occur in the content.
        if (content.find("\r\n--" + boundary) != std::string::npos)
            continue;
        // The line has its only CR at the front, so no match can start in the content and end in
        // the appended line. The check above is therefore enough.
        std::string body = content + "\r\n--" + boundary + "\r\n";
        FdBody src(body, round % 2 == 1);
        MultipartReader mp;
        ASSERT_EQ(mpInitFd(&mp, src.fd, static_cast<int64_t>(body.size())), 0);
        mp.blockCap = 1 + rng() % 16;
        char path[4096];
        UploadWriter *w = nullptr;
        ASSERT_EQ(cgiMakeUploadTempFile(path, sizeof path, &w), 0);
        int32_t len = -1;
        ASSERT_EQ(cgiReadUntilBoundary(&mp, boundary.c_str(), w, nullptr, &len, false), 0);
        ASSERT_EQ(uwClose(w), 0);
        EXPECT_EQ(len, static_cast<int32_t>(content.size()));
        std::string rel = std::string(path).substr(unit_root().path().size());
        ASSERT_EQ(unit_root().read_file(rel), content) << "round " << round;
        unlink(path);
        mpRelease(&mp);
    }
}

namespace {

// The boundary rule taken literally: one byte at a time, a broken partial match gives its first
// byte as content and puts the rest and the breaking byte back.
struct RefReader {
    std::string in;
    size_t pos = 0;
    std::string back;
    // Bytes pass through unsigned char so that 0xFF comes out as 255 and cannot be taken for the
    // -1 that marks the end.
    int get()
    {
        if (!back.empty()) {
            int c = static_cast<unsigned char>(back[0]);
            back.erase(0, 1);
            return c;
        }
        return pos < in.size() ? static_cast<unsigned char>(in[pos++]) : -1;
    }
    void put(const std::string &b) { back = b + back; }
    std::string rest() const { return back + in.substr(pos); }
};

int ref_until_boundary(RefReader &r, const std::string &line, std::string *content)
{
    // Number of bytes of line matched so far. They are held back from content until the match
    // breaks.
    size_t matched = 0;
    for (;;) {
        int c = r.get();
        if (c < 0)
            return 2;
        if (c == static_cast<unsigned char>(line[matched])) {
            if (++matched == line.size())
                break;
            continue;
        }
        if (matched > 0) {
            content->push_back(line[0]);
            // Take CR LF - CR LF --B: the second CR breaks a match of three bytes. The first CR
            // becomes content, while LF, '-' and the breaking CR go back. LF and '-' then turn
            // into content one by one, and the CR starts the real match, which would be missed had
            // it been taken as content.
            r.put(line.substr(1, matched - 1) + static_cast<char>(c));
            matched = 0;
            continue;
        }
        content->push_back(static_cast<char>(c));
    }
    int a = r.get(), b = r.get();
    if (a < 0 || b < 0)
        return 2;
    // Only a leading '-' sends both bytes back, so that the caller can still see the closing
    // dashes. Any other pair, such as "z" and CR, is dropped just like the CR LF.
    if (!(a == '\r' && b == '\n') && a == '-')
        r.put(std::string{static_cast<char>(a), static_cast<char>(b)});
    return 0;
}

} // namespace

// Every source (memory, pipe, regular file copied in the kernel), every block size and both
// sinks give exactly what the byte-at-a-time rule gives: the same content, the same result and
// the same bytes left for the next read, also when the reader starts with bytes put back.
TEST(ReadUntilBoundary, SameBytesAsTheByteAtATimeRule)
{
    unit_root();
    std::mt19937 rng(991);
    const char alphabet[] = "\r\n-XyZ\0a";
    for (int round = 0; round < 600; ++round) {
        std::string boundary;
        for (size_t i = 0, n = 1 + rng() % 5; i < n; ++i)
            boundary.push_back("-XyZ"[rng() % 4]);
        const bool preamble = round % 7 == 0;
        const std::string line = (preamble ? "" : "\r\n") + ("--" + boundary);
        std::string body;
        // Look-alikes of the boundary line, cut or with one byte changed, among random bytes.
        for (size_t i = 0, n = rng() % 40; i < n; ++i) {
            // A cut may keep the whole line, and a changed byte may be replaced by itself, so real
            // boundaries can turn up anywhere in the body. Nothing is filtered out: the reference
            // decides what is right.
            switch (rng() % 4) {
            case 0: body += line.substr(0, 1 + rng() % line.size()); break;
            case 1: {
                std::string near = line;
                near[rng() % near.size()] = alphabet[rng() % 8];
                body += near;
                break;
            }
            default:
                body.push_back(rng() % 3 ? alphabet[rng() % 8] : static_cast<char>(rng()));
            }
        }
        if (rng() % 6)
            body += line;
        for (size_t i = 0, n = rng() % 5; i < n; ++i)
            body.push_back("\r\n-x"[rng() % 4]);

        // The remainders by 3 and by 2 are independent, so six rounds in a row pair each source
        // with each sink once.
        const int source = round % 3; // memory, pipe, regular file
        const bool to_file = round % 2 == 1;
        FdBody src(body, source == 1);
        MultipartReader mp;
        if (source == 0) {
            mpInitMemory(&mp, body.data(), body.size());
        } else {
            ASSERT_EQ(mpInitFd(&mp, src.fd, static_cast<int64_t>(body.size())), 0);
            mp.blockCap = rng() % 5 ? 1 + rng() % 16 : mp.blockCap;
        }
        // Start with a few body bytes read and some of them put back, as a header line leaves.
        size_t taken = std::min<size_t>(body.size(), rng() % 4);
        // With body "abcd", taken 3 and returned 2, "bc" goes back and the reader resumes at "b".
        // ref.pos becomes 3 - 2 = 1, so the reference starts at the same byte.
        size_t returned = taken ? rng() % (taken + 1) : 0;
        std::string lead = read_n(&mp, static_cast<int>(taken));
        ASSERT_EQ(lead.size(), taken);
        ASSERT_EQ(mpPutBack(&mp, lead.data() + (taken - returned), static_cast<int>(returned)), 0);
        RefReader ref;
        ref.in = body;
        ref.pos = taken - returned;

        std::string want;
        int want_rc = ref_until_boundary(ref, line, &want);

        // The path stays empty unless a temp file is made, and so tells the cleanup at the end
        // whether there is one to unlink.
        char path[4096] = "";
        UploadWriter *w = nullptr;
        if (to_file) {
            ASSERT_EQ(cgiMakeUploadTempFile(path, sizeof path, &w), 0);
        }
        char *data = nullptr;
        int32_t len = -1;
        int rc = cgiReadUntilBoundary(&mp, boundary.c_str(), w, to_file ? nullptr : &data, &len, preamble);
        std::string what = "round " + std::to_string(round);
        ASSERT_EQ(rc, want_rc) << what;
        if (to_file) {
            EXPECT_EQ(uwClose(w), 0) << what;
        }
        if (rc == 0) {
            EXPECT_EQ(len, static_cast<int32_t>(want.size())) << what;
            std::string got = to_file ? unit_root().read_file(std::string(path).substr(unit_root().path().size()))
                                      : std::string(data, static_cast<size_t>(len));
            EXPECT_EQ(got, want) << what;
            EXPECT_EQ(mp.consumed, static_cast<int32_t>(body.size() - ref.rest().size())) << what;
            EXPECT_EQ(read_n(&mp, 1 << 16), ref.rest()) << what;
        } else {
            EXPECT_EQ(len, 0) << what;
            EXPECT_EQ(data, nullptr) << what;
        }
        free(data);
        if (path[0])
            unlink(path);
        mpRelease(&mp);
    }
}

TEST(UploadTempFile, PrivateFileUnderTheRoot)
{
    const TempRoot &root = unit_root();
    char path[4096];
    UploadWriter *w = nullptr;
    ASSERT_EQ(cgiMakeUploadTempFile(path, sizeof path, &w), 0);
    EXPECT_EQ(std::string(path).rfind(root.path() + "/tmp/cgic", 0), 0u) << path;
    EXPECT_EQ(strlen(path), root.path().size() + strlen("/tmp/cgicXXXXXX"));
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A large block after one of two bytes, with a zero byte inside: it must land right behind the
    // small one and be neither cut short nor ended at the zero.
    std::string big(600 * 1024, 'q');
    big[12345] = '\0';
    ASSERT_EQ(uwWrite(w, "ab", 2), 0);
    ASSERT_EQ(uwWrite(w, big.data(), big.size()), 0);
    ASSERT_EQ(uwClose(w), 0);
    EXPECT_EQ(root.read_file(std::string(path).substr(root.path().size())), "ab" + big);
    unlink(path);

    // Far too short for the path. w still holds the pointer of the writer closed above, so the
    // null has to be written by the failing call itself.
    char small[8];
    EXPECT_EQ(cgiMakeUploadTempFile(small, sizeof small, &w), 2);
    EXPECT_EQ(w, nullptr);
}

TEST(MultipartBody, PartsInOrderWithTheirFields)
{
    unit_root();
    using namespace std::string_literals;
    // Three parts: a plain field, one whose disposition is not form-data and which must be missing
    // from the list, and a file whose headers come in another order and letter case. The s suffix
    // keeps the zero byte inside the string.
    const std::string full =
        "preamble\r\n--b\r\n"
        "Content-Disposition: form-data; name=\"text\"\r\n\r\nvalue one\r\n--b\r\n"
        "Content-Disposition: attachment; name=\"skipped\"\r\n\r\nignored\r\n--b\r\n"
        "X-Other: 1\r\nContent-Type: application/octet-stream; q=1\r\n"
        "content-disposition: Form-Data; name=\"file\"; filename=\"a.bin\"\r\n\r\nbin\0ary\r\n--b--\r\n"s;
    MultipartReader mp;
    mpInitMemory(&mp, full.data(), full.size());
    FormPart *head = nullptr;
    ASSERT_EQ(cgiParseMultipart(&mp, "b", &head), 0);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->name, "text");
    EXPECT_STREQ(head->value, "value one");
    EXPECT_EQ(head->valueLength, 9);
    EXPECT_STREQ(head->fileName, "");
    EXPECT_STREQ(head->tfileName, "");
    FormPart *file = head->next;
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->next, nullptr);
    EXPECT_STREQ(file->name, "file");
    // The bytes of a file part are in its temp file: value is empty, while valueLength still
    // counts the 7 bytes of content.
    EXPECT_STREQ(file->value, "");
    EXPECT_EQ(file->valueLength, 7);
    EXPECT_STREQ(file->fileName, "a.bin");
    EXPECT_STREQ(file->contentType, "application/octet-stream");
    // Copied now, because the part is gone after cgiFreeFormParts and the path is needed once
    // more.
    std::string tpath = file->tfileName;
    std::string rel = tpath.substr(unit_root().path().size());
    EXPECT_EQ(unit_root().read_file(rel), std::string("bin\0ary", 7));
    EXPECT_EQ(cgiFindPartIn(head, "file"), file);
    EXPECT_EQ(cgiFindPartIn(head, "File"), nullptr);
    cgiFreeFormParts(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_FALSE(unit_root().exists(rel));
}

TEST(MultipartBody, EndsWithoutBoundaryOrCutShort)
{
    unit_root();
    // A body without a complete boundary line, or with nothing behind it, is an empty form and no
    // error. Result 2 belongs to the parts that begin and are cut off before their boundary.
    struct Case {
        std::string body;
        int rc;
    } cases[] = {
        {"", 0},
        {"no boundary here", 0},
        {"--b--", 0},
        {"--b\r\n", 0}, // fewer than two bytes for the part loop: nothing more
        {"--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\ncut", 2},
        {"--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\ncut\r\n--", 2},
    };
    for (const Case &c : cases) {
        MultipartReader mp;
        mpInitMemory(&mp, c.body.data(), c.body.size());
        FormPart *head = nullptr;
        EXPECT_EQ(cgiParseMultipart(&mp, "b", &head), c.rc) << c.body;
        cgiFreeFormParts(&head);
        // The whole directory must be empty, so the half-written upload of the cut file part has
        // to be gone. Temp files that earlier tests did not unlink would fail here too.
        EXPECT_EQ(unit_root().files_under("/tmp"), std::vector<std::string>{}) << c.body;
    }
}

TEST(IntakeText, ReplaceAndQueryParam)
{
    // In "%2%22" the match that breaks at the second '%' must not swallow it, since the real match
    // starts there. An empty search text changes nothing.
    struct Repl {
        const char *src, *from, *to, *out;
    } repls[] = {
        {"%22a%22:%2201%22", "%22", "\"", "\"a\":\"01\""},
        {"%2%22", "%22", "\"", "%2\""},
        {"a+b%20c", "%22", "\"", "a+b%20c"},
        {"abc", "", "x", "abc"},
        {"", "%22", "\"", ""},
    };
    for (const Repl &r : repls) {
        char out[64];
        strrpl(out, r.src, r.from, r.to);
        EXPECT_STREQ(out, r.out) << r.src;
    }

    // The key includes its separator, and the value runs to '&' or the end of the text. A key with
    // an empty value is found (0); a missing key, an empty key or a size of 0 gives -1.
    struct Param {
        const char *text, *key;
        int size, rc;
        const char *out;
    } params[] = {
        {"param:abc&x=1", "param:", 256, 0, "abc"},
        {"x=1&param:", "param:", 256, 0, ""},
        {"param:abcdef", "param:", 4, 0, "abc"},
        {"x=1", "param:", 256, -1, "keep"},
        {"", "param:", 256, -1, "keep"},
        {"param:a", "", 256, -1, "keep"},
        {"param:a", "param:", 0, -1, "keep"},
    };
    for (const Param &p : params) {
        // On failure the buffer must keep its text, so a default set beforehand survives.
        char out[256] = "keep";
        EXPECT_EQ(cgiGetQueryParam(p.text, p.key, out, p.size), p.rc) << p.text;
        EXPECT_STREQ(out, p.out) << p.text;
    }
}

TEST(IntakeText, CaseInsensitiveCompare)
{
    EXPECT_TRUE(cgiEqualsNoCase("Application/JSON", "application/json"));
    EXPECT_FALSE(cgiEqualsNoCase("application/json2", "application/json"));
    EXPECT_FALSE(cgiEqualsNoCase("", "a"));
    EXPECT_TRUE(cgiEqualsNoCase("", ""));
    EXPECT_TRUE(cgiBeginsNoCase("BOUNDARY=xyz", "boundary="));
    EXPECT_FALSE(cgiBeginsNoCase("bound", "boundary="));
    EXPECT_TRUE(cgiBeginsNoCase("anything", ""));
}

TEST(HeaderWriters, CookieLineInUtc)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *saved = cgiOut;
    // The header writers print to the global cgiOut, so it is pointed at a memory stream and
    // restored afterwards. buf and size may be used only after the fclose, which brings them up to
    // date; buf then belongs to the caller.
    cgiOut = open_memstream(&buf, &size);
    time_t before = time(nullptr);
    cgiHeaderCookieSetString("userName", "admin", 3600, "/", "10.0.0.5");
    cgiHeaderCookieSetString("evil", "a\r\nSet-Cookie: x=1", 0, "/\n", "d");
    cgiHeaderLocation("http://10.0.0.5/index.html");
    fclose(cgiOut);
    cgiOut = saved;
    std::string out(buf, size);
    free(buf);

    char day[4], mon[4];
    int mday, year, hh, mm, ss;
    // The count of 7 covers the conversions only: %d also accepts "1" for "01", and a mismatch
    // behind the seconds goes unnoticed. The length check further down covers the field widths.
    ASSERT_EQ(sscanf(out.c_str(),
                     "Set-Cookie: userName=admin; domain=10.0.0.5; expires=%3s, %d-%3s-%d %d:%d:%d GMT; path=/\r\n",
                     day, &mday, mon, &year, &hh, &mm, &ss),
              7)
        << out;
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    struct tm t = {};
    t.tm_mday = mday;
    t.tm_year = year - 1900;
    t.tm_hour = hh;
    t.tm_min = mm;
    t.tm_sec = ss;
    for (int i = 0; i < 12; ++i)
        if (strcmp(mon, months[i]) == 0)
            t.tm_mon = i;
    // timegm reads the fields as UTC. mktime would apply the local time zone, and the range check
    // would then depend on the machine.
    time_t when = timegm(&t);
    EXPECT_GE(when, before + 3600);
    EXPECT_LE(when, before + 3602);
    struct tm check;
    gmtime_r(&when, &check);
    EXPECT_STREQ(day, days[check.tm_wday]);
    // Two-digit fields keep their zero.
    std::string line1 = out.substr(0, out.find("\r\n"));
    // The sample uses the same name, value and domain, so the lengths agree only if day, hour,
    // minute and second each take two digits.
    EXPECT_EQ(line1.size(),
              strlen("Set-Cookie: userName=admin; domain=10.0.0.5; expires=Sun, 01-Jan-2000 00:00:00 GMT; path=/; SameSite=Lax"));

    // A value never opens a header line of its own.
    EXPECT_NE(out.find("Set-Cookie: evil=a; domain=d; expires="), std::string::npos) << out;
    EXPECT_EQ(out.find("x=1"), std::string::npos);
    // This also fixes the order: the second cookie with its path cut to "/", then Location, then
    // the blank line that ends the headers.
    EXPECT_NE(out.find("GMT; path=/; SameSite=Lax\r\nLocation: http://10.0.0.5/index.html\r\n\r\n"), std::string::npos) << out;
}
