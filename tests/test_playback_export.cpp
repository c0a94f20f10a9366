// Export download through the CGI: download headers and file name, the export request, frames
// reassembled from pieces and written in order into an AVI file that ffprobe accepts, early ends
// (-1 before any frame, -2), hostile pieces, the busy marker and the state and stop commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/avi.h"
#include "platform/zusocket.h"
#include "tests/export_daemon.h"
#include "tests/playback_test.h"
#include "tools/coresim/clip.h"

namespace {

// Checks the export by preparing a complete stream of answer messages, letting the CGI turn it
// into an AVI download, and taking that file apart again. Answers builds the stream, export_with
// puts an ExportDaemon in place of the fixture's daemon to send it, and avi_chunks recovers the
// frames to compare with the clip or with made-up data. ffprobe gives a second opinion where it is
// installed. The slow-download test runs the CGI process itself to control how fast the output is
// read, and the AviWriter test calls the writer directly on a real file.
const std::string kExport = "{\"id\":3,\"streamType\":1,\"startTime\":\"2024-01-02T03:04:05Z\",\"endTime\":\"2024-01-02T04:05:06Z\"}";
// The leading 8 is the channel mask, 1 shifted left by 3. Each time appears without zero padding
// and then as UTC seconds, so 03:04:05 gives 3_4_5_1704164645, and the final 3 is the channel
// itself.
const std::string kFileName = "8DDD2024_1_2_3_4_5_1704164645-2024_1_2_4_5_6_1704168306_3.avi";

// The length is kept apart from the data on purpose: a test can announce more, less or a negative
// number of bytes while the record stays well defined.
struct Piece {
    AviFrameHeader header;
    int32_t position;
    int32_t length;
    std::string data; // copied to the piece's data (at most 614400 bytes)
};

// `total` is the length of the whole frame, not of one piece. Pieces of the same frame carry the
// same header and differ in position and length.
AviFrameHeader frame_header(int32_t total, uint32_t flags = 0)
{
    AviFrameHeader h = zeroed<AviFrameHeader>();
    h.fourcc = kAviDefaultFourcc;
    h.width = kClipWidth;
    h.height = kClipHeight;
    h.fps = kClipFps;
    h.flags = flags;
    h.dataLength = total;
    return h;
}

// Answer messages, framed as the daemon sends them, one after another.
class Answers {
public:
    // `size` is the payload length actually sent. A value below the record size cuts the record
    // short, and a larger one pads it with zeros.
    void piece(const Piece &p, size_t size = sizeof(ExportPiece))
    {
        std::vector<uint8_t> payload(size, 0);
        std::vector<uint8_t> rec(sizeof(ExportPiece), 0);
        memcpy(rec.data(), &p.header, sizeof p.header);
        // The raw layout is the header from 0, the position at 96, the length at 100 and the data
        // from 104.
        memcpy(rec.data() + 96, &p.position, 4);
        memcpy(rec.data() + 100, &p.length, 4);
        memcpy(rec.data() + 104, p.data.data(), std::min<size_t>(p.data.size(), kExportPieceMax));
        memcpy(payload.data(), rec.data(), std::min(size, rec.size()));
        message(kAnsExportData, payload);
    }
    // An ending is an ordinary piece with an all-zero header and a negative code in the length
    // field, so it travels through the same message path as the frames.
    void end(int32_t code = kExportPieceEnd) { piece(Piece{zeroed<AviFrameHeader>(), 0, code, ""}); }
    void message(int32_t code, const std::vector<uint8_t> &payload)
    {
        ExportDaemon::frame(&raw_, code, payload.data(), payload.size());
    }
    const std::vector<uint8_t> &raw() const { return raw_; }

private:
    std::vector<uint8_t> raw_;
};

// The clip stores its frames back to back, so the start of frame i is the sum of the sizes before
// it. i must be below kClipFrames.
std::string clip_frame(size_t i)
{
    size_t at = 0;
    for (size_t k = 0; k < i; ++k)
        at += kClipFrameSize[k];
    return std::string(reinterpret_cast<const char *>(kClipData) + at, kClipFrameSize[i]);
}

constexpr size_t kClipFrames = sizeof kClipFrameSize / sizeof kClipFrameSize[0];

// The data of every "00dc" chunk of an AVI file, in file order; `ok` false when the file's
// structure is broken.
std::vector<std::string> avi_chunks(const std::string &avi, bool *ok)
{
    std::vector<std::string> out;
    // memcpy avoids an unaligned read, since chunks may begin at addresses that are no multiple of
    // four.
    auto u32 = [&avi](size_t at) {
        uint32_t v;
        memcpy(&v, avi.data() + at, 4);
        return v;
    };
    *ok = avi.size() >= 224 && avi.compare(0, 4, "RIFF") == 0 && avi.compare(8, 4, "AVI ") == 0 &&
          avi.compare(212, 4, "LIST") == 0 && avi.compare(220, 4, "movi") == 0;
    if (!*ok)
        return out;
    // The movi list begins at 212 with its tag, size and type taking four bytes each, so the first
    // chunk starts at 224.
    size_t at = 224;
    while (at + 8 <= avi.size()) {
        std::string id = avi.substr(at, 4);
        uint32_t size = u32(at + 4);
        // An index ends the frame data and is not an error. A file without one is accepted too, by
        // simply running to its end.
        if (id == "idx1")
            break;
        // The size is tested against the end of the file before the data is copied, so a cut-off
        // last frame is reported instead of being returned short.
        if (id != "00dc" || at + 8 + size > avi.size()) {
            *ok = false;
            break;
        }
        out.push_back(avi.substr(at + 8, size));
        // Chunks start at even offsets. A frame of 3 bytes takes 8 + 3 + 1 = 12, and without the
        // extra byte the next tag would be read one byte early.
        at += 8 + size + (size & 1);
    }
    return out;
}

// One entry of a file's index: the chunk's offset from the "movi" tag, its size and flags.
struct IndexEntry {
    uint32_t offset, size, flags;
    bool operator==(const IndexEntry &o) const { return offset == o.offset && size == o.size && flags == o.flags; }
};

// The index that must end the file: the entries the "00dc" chunks call for (key frames as given),
// compared with the idx1 chunk that follows the last frame, which must be the end of the file.
void expect_index(const std::string &avi, const std::vector<bool> &keys)
{
    auto u32 = [&avi](size_t at) {
        uint32_t v;
        memcpy(&v, avi.data() + at, 4);
        return v;
    };
    std::vector<IndexEntry> want;
    size_t at = 224;
    while (at + 8 <= avi.size() && avi.compare(at, 4, "00dc") == 0) {
        uint32_t size = u32(at + 4);
        want.push_back({static_cast<uint32_t>(at - 220), size, keys.at(want.size()) ? 0x10u : 0u});
        at += 8 + size + (size & 1);
    }
    ASSERT_EQ(want.size(), keys.size());
    ASSERT_LE(at + 8, avi.size()) << "the file ends without an index";
    ASSERT_EQ(avi.substr(at, 4), "idx1");
    ASSERT_EQ(u32(at + 4), 16 * want.size());
    ASSERT_EQ(avi.size(), at + 8 + 16 * want.size()) << "the index is not the end of the file";
    for (size_t i = 0; i < want.size(); ++i) {
        size_t e = at + 8 + 16 * i;
        EXPECT_EQ(avi.substr(e, 4), "00dc") << "entry " << i;
        EXPECT_TRUE((IndexEntry{u32(e + 8), u32(e + 12), u32(e + 4)} == want[i])) << "entry " << i;
    }
}

// What ffprobe makes of a file: "codec,width,height,frames" of its first stream, then one
// "size,md5" line per packet. Empty when ffprobe failed.
struct Probe {
    std::string stream;
    std::vector<std::string> packets;
};

bool have_ffprobe()
{
    // The shell returns a nonzero status when the program cannot be found, so this covers both a
    // missing and a failing ffprobe.
    return system("ffprobe -version >/dev/null 2>&1") == 0;
}

std::string run_text(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // The output is read to its end before pclose, which waits for the command. A command blocked
    // on a full pipe would never finish otherwise.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    // Partial output of a failed command is thrown away, so a caller cannot mistake it for a
    // result.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

// The path is placed between single quotes for the shell, so it must not contain one itself.
Probe ffprobe(const std::string &file)
{
    Probe p;
    p.stream = run_text("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + file + "'");
    std::istringstream lines(run_text("ffprobe -v error -show_data_hash MD5 -show_entries packet=size,data_hash "
                                      "-of csv=p=0 '" + file + "'"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            p.packets.push_back(line);
    // The text can end in a newline or a trailing separator. Both are removed so that the result
    // can be compared with a plain string.
    while (!p.stream.empty() && (p.stream.back() == '\n' || p.stream.back() == ','))
        p.stream.pop_back();
    return p;
}

// Has the same form as one line of Probe::packets, so a frame from the clip can be compared with
// what ffprobe read by size and hash.
std::string packet_line(const std::string &data)
{
    return std::to_string(data.size()) + ",MD5:" + md5_hex(data);
}

class ExportTest : public PlaybackTest {
protected:
    std::string body_file(const CgiResponse &r)
    {
        std::string path = root->at("/export.avi");
        FILE *f = fopen(path.c_str(), "wb");
        // An ASSERT would return without a value, which this function cannot do. It therefore
        // records the failure and skips the writing.
        EXPECT_TRUE(f);
        if (f) {
            fwrite(r.body.data(), 1, r.body.size(), f);
            fclose(f);
        }
        return path;
    }

    // Runs an export against a daemon that streams `a` as its answer.
    CgiResponse export_with(const Answers &a, const std::string &body = kExport)
    {
        // The old daemon goes first because the new one takes over the socket path that the CGI
        // connects to.
        daemon.reset();
        // The exporter is a member so that it outlives this call: tests read the requests it
        // received after the response is back.
        exporter = std::make_unique<ExportDaemon>(root->at("/var/run/zusocket"), a.raw());
        return post("/4013", body);
    }

    std::unique_ptr<ExportDaemon> exporter;

    void expect_download_headers(const CgiResponse &r, const std::string &name = kFileName)
    {
        // The header block is compared as a whole, including the space after "filename=", so an
        // added or reordered header fails as well. The failure text is cut to 300 bytes because
        // the body is a binary file.
        EXPECT_EQ(r.headers, "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= " + name + "\r\n")
            << r.raw.substr(0, 300);
    }
};

TEST_F(ExportTest, frames_arrive_in_order_in_a_file_players_accept)
{
    Answers a;
    // Frame 0 in three pieces, frame 1 in one piece whose length passes the frame (cut to fit).
    std::string f0 = clip_frame(0);
    AviFrameHeader h0 = frame_header(static_cast<int32_t>(f0.size()), kAviFrameKey);
    a.piece({h0, 0, 500, f0.substr(0, 500)});
    a.piece({h0, 500, 500, f0.substr(500, 500)});
    a.piece({h0, 1000, static_cast<int32_t>(f0.size() - 1000), f0.substr(1000)});
    std::string f1 = clip_frame(1);
    a.piece({frame_header(static_cast<int32_t>(f1.size())), 0, static_cast<int32_t>(f1.size() + 40), f1 + std::string(40, 'x')});
    for (size_t i = 2; i < kClipFrames; ++i) {
        std::string f = clip_frame(i);
        a.piece({frame_header(static_cast<int32_t>(f.size()), i % 10 == 0 ? kAviFrameKey : 0), 0,
                 static_cast<int32_t>(f.size()), f});
    }
    a.end();
    CgiResponse r = export_with(a);
    expect_download_headers(r);
    bool ok = false;
    std::vector<std::string> chunks = avi_chunks(r.body, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(chunks.size(), kClipFrames);
    for (size_t i = 0; i < kClipFrames; ++i)
        EXPECT_EQ(chunks[i], clip_frame(i)) << "frame " << i;
    // The download is a pipe: its headers cannot be rewritten, but it ends with its index.
    std::vector<bool> keys(kClipFrames, false);
    for (size_t i = 0; i < kClipFrames; i += 10)
        keys[i] = true;
    expect_index(r.body, keys);

    std::vector<uint8_t> p = exporter->messages(kReqExport).at(0).payload;
    ASSERT_EQ(p.size(), 72u);
    expect_fields(p, {{0, 3}, {4, 1}});
    EXPECT_EQ(cstr_at(p, 8, 32), "2024-1-2 3:4:5");
    EXPECT_EQ(cstr_at(p, 40, 32), "2024-1-2 4:5:6");
    expect_fields(exporter->messages(3485).at(0).payload, {{0, 4}, {8, 209}, {32, 900}, {40, 4}});

    if (!have_ffprobe())
        GTEST_SKIP() << "ffprobe not installed (Debian package ffmpeg): the file's playability is not checked";
    Probe probe = ffprobe(body_file(r));
    EXPECT_EQ(probe.stream, "h264,96,64,30");
    ASSERT_EQ(probe.packets.size(), kClipFrames);
    for (size_t i = 0; i < kClipFrames; ++i)
        EXPECT_EQ(probe.packets[i], packet_line(clip_frame(i))) << "packet " << i;
}

TEST_F(ExportTest, simulated_daemon_exports_its_clip_and_the_export_ends_with_the_last_piece)
{
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    // A wait step of a second: an export that waited for the daemon client's ordinary bound
    // (1000 steps) instead of the last piece would be killed by the runner's time limit.
    step_ms = "1000";
    CgiResponse r = post("/4013", kExport);
    ASSERT_EQ(r.exit_status, 0);
    expect_download_headers(r);
    bool ok = false;
    std::vector<std::string> chunks = avi_chunks(r.body, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(chunks.size(), kClipFrames);
    EXPECT_EQ(chunks.back(), clip_frame(kClipFrames - 1));
    if (!have_ffprobe())
        GTEST_SKIP() << "ffprobe not installed (Debian package ffmpeg): the file's playability is not checked";
    EXPECT_EQ(ffprobe(body_file(r)).stream, "h264,96,64,30");
}

TEST_F(ExportTest, last_piece_before_any_frame_gives_a_file_without_frames)
{
    Answers a;
    a.end();
    CgiResponse r = export_with(a);
    expect_download_headers(r);
    bool ok = false;
    EXPECT_TRUE(avi_chunks(r.body, &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.body.size(), 232u);
    expect_index(r.body, {});
    if (!have_ffprobe())
        GTEST_SKIP() << "ffprobe not installed (Debian package ffmpeg): the file's playability is not checked";
    EXPECT_EQ(ffprobe(body_file(r)).packets.size(), 0u);
}

TEST_F(ExportTest, interrupted_export_ends_early_and_drops_what_follows)
{
    Answers a;
    for (size_t i = 0; i < 10; ++i) {
        std::string f = clip_frame(i);
        a.piece({frame_header(static_cast<int32_t>(f.size())), 0, static_cast<int32_t>(f.size()), f});
    }
    // This piece carries the interrupt code, while the ten frames and the ordinary end after it
    // are still in the stream and must have no effect.
    a.end(kExportPieceInterrupted);
    for (size_t i = 10; i < 20; ++i) {
        std::string f = clip_frame(i);
        a.piece({frame_header(static_cast<int32_t>(f.size())), 0, static_cast<int32_t>(f.size()), f});
    }
    a.end();
    // As in the simulated export, one-second steps would make a missed ending run into the time
    // limit instead of passing slowly.
    step_ms = "1000";
    CgiResponse r = export_with(a);
    ASSERT_EQ(r.exit_status, 0);
    expect_download_headers(r);
    bool ok = false;
    std::vector<std::string> chunks = avi_chunks(r.body, &ok);
    EXPECT_TRUE(ok);
    // Frames queued when the interruption came are discarded, never those after it written.
    ASSERT_LE(chunks.size(), 10u);
    // How many frames were written before the interruption depends on timing, so from none to ten
    // are accepted. Whatever is there must be the first frames, in order and whole.
    for (size_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(chunks[i], clip_frame(i));
}

// Piece lengths and frame lengths that a broken answer could carry: each is bounded, refused or
// ignored, and the frames around them still come out whole.
TEST_F(ExportTest, hostile_pieces_are_bounded_and_the_export_goes_on)
{
    Answers a;
    // One full piece of data, 614400 bytes. A frame of 700000 bytes then needs this piece and a
    // second one of 85600.
    std::string big(kExportPieceMax, 'b');
    a.piece({frame_header(10), 0, 20, std::string(20, 'a')});             // cut to the frame: "aaaaaaaaaa"
    a.piece({frame_header(-5), 0, 4, "zzzz"});                            // negative frame length
    a.piece({frame_header(0x7fffffff), 0, 4, "zzzz"});                    // frame too large to reserve
    a.piece({frame_header(100), 7, 4, "zzzz"});                           // no frame started
    a.piece({frame_header(1000), 0, -7, "zzzz"});                         // negative piece length
    a.piece({frame_header(1000), 0, 0x7fffffff, std::string(1000, 'c')}); // cut to the frame
    a.piece({frame_header(1000), 0, 500, std::string(500, 'd')}, 300);    // shorter than one record
    a.piece({frame_header(700000), 0, kExportPieceMax + 1, big});         // cut to one piece's room
    a.piece({frame_header(700000), kExportPieceMax, 700000 - kExportPieceMax, std::string(700000 - kExportPieceMax, 'e')});
    // Two records in one message: only the first counts.
    {
        Answers two;
        // Both records announce a complete 3-byte frame at position 0, so reading the second one
        // would add a "ggg" chunk to the result.
        std::vector<uint8_t> payload(2 * sizeof(ExportPiece), 0);
        AviFrameHeader h = frame_header(3);
        memcpy(payload.data(), &h, sizeof h);
        int32_t len = 3;
        memcpy(payload.data() + 100, &len, 4);
        memcpy(payload.data() + 104, "fff", 3);
        memcpy(payload.data() + sizeof(ExportPiece), &h, sizeof h);
        memcpy(payload.data() + sizeof(ExportPiece) + 100, &len, 4);
        memcpy(payload.data() + sizeof(ExportPiece) + 104, "ggg", 3);
        a.message(kAnsExportData, payload);
    }
    a.piece({zeroed<AviFrameHeader>(), 0, 0, ""}); // all-zero header: an empty video frame
    a.end();
    CgiResponse r = export_with(a);
    expect_download_headers(r);
    bool ok = false;
    std::vector<std::string> chunks = avi_chunks(r.body, &ok);
    EXPECT_TRUE(ok);
    // Five frames survive: the two cut to their frame length, the one joined from two pieces, the
    // first of the doubled records and the empty one. The negative, oversized, unstarted and short
    // pieces leave no chunk, not even an empty one.
    std::vector<std::string> want = {std::string(10, 'a'), std::string(1000, 'c'),
                                     big + std::string(700000 - kExportPieceMax, 'e'), "fff", ""};
    ASSERT_EQ(chunks.size(), want.size());
    // Plain equality inside EXPECT_TRUE keeps a failure short. EXPECT_EQ would print frames of up
    // to 700000 bytes.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(chunks[i] == want[i]) << "frame " << i << " has " << chunks[i].size() << " bytes";
}

// A download slower than the daemon: writing one large frame takes the writer longer than its
// bound for a stuck queue, yet every frame arrives, because the writer keeps going.
TEST_F(ExportTest, slow_download_holds_the_daemon_back_instead_of_losing_frames)
{
    const int32_t kFrames = 4;
    const int32_t kFrameBytes = 8 * 1024 * 1024; // one frame fills most of the queue
    Answers a;
    for (int32_t i = 0; i < kFrames; ++i) {
        AviFrameHeader h = frame_header(kFrameBytes);
        for (int32_t pos = 0; pos < kFrameBytes; pos += kExportPieceMax) {
            int32_t len = std::min(kExportPieceMax, kFrameBytes - pos);
            a.piece({h, pos, len, std::string(static_cast<size_t>(len), static_cast<char>('A' + i))});
        }
    }
    a.end();
    daemon.reset();
    exporter = std::make_unique<ExportDaemon>(root->at("/var/run/zusocket"), a.raw());

    std::vector<std::string> env = {"NVR_ROOT=" + root->path(), "PATH=/usr/bin:/bin", "REQUEST_METHOD=POST",
                                    "CONTENT_TYPE=application/json", "PATH_INFO=/4013", "TZ=UTC",
                                    "CONTENT_LENGTH=" + std::to_string(kExport.size()), "HTTP_COOKIE=" + cookie,
                                    "REMOTE_ADDR=127.0.0.1"};
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    Launch launch(kNvrCgi, {}, "nvr.cgi /4013");
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, launch.path(), &fa, nullptr, launch.argv(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    ASSERT_EQ(write(in[1], kExport.data(), kExport.size()), static_cast<ssize_t>(kExport.size()));
    close(in[1]);
    std::string raw;
    std::vector<char> buf(128 * 1024);
    for (ssize_t n; (n = read(out[0], buf.data(), buf.size())) > 0;) {
        raw.append(buf.data(), static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // about 6 MiB/s: 1.3 s a frame
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    launch.check(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size_t body = raw.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    bool ok = false;
    std::vector<std::string> chunks = avi_chunks(raw.substr(body + 4), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(chunks.size(), static_cast<size_t>(kFrames));
    for (int32_t i = 0; i < kFrames; ++i)
        EXPECT_TRUE(chunks[static_cast<size_t>(i)] == std::string(kFrameBytes, static_cast<char>('A' + i))) << "frame " << i;
}

TEST_F(ExportTest, requests_that_fail_their_check_write_nothing)
{
    // Besides channels outside 0..63 and a missing start, the bodies hold a time without T and Z
    // and one that is no time. The response stays empty, so not even the download headers are
    // written.
    for (const std::string &body : {
             std::string("{\"id\":64,\"streamType\":0,\"startTime\":\"2024-01-02T03:04:05Z\",\"endTime\":\"2024-01-02T04:05:06Z\"}"),
             std::string("{\"id\":-1,\"streamType\":0,\"startTime\":\"2024-01-02T03:04:05Z\",\"endTime\":\"2024-01-02T04:05:06Z\"}"),
             std::string("{\"id\":1,\"streamType\":0,\"endTime\":\"2024-01-02T04:05:06Z\"}"),
             std::string("{\"id\":1,\"streamType\":0,\"startTime\":\"2024-01-02 03:04:05\",\"endTime\":\"2024-01-02T04:05:06Z\"}"),
             std::string("{\"id\":1,\"streamType\":0,\"startTime\":\"2024-01-02T03:04:05Z\",\"endTime\":\"soon\"}"),
         })
        EXPECT_EQ(post("/4013", body).raw, "") << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(ExportTest, channel_63_names_its_mask_as_an_unsigned_number)
{
    Answers a;
    a.end();
    CgiResponse r = export_with(a, "{\"id\":63,\"streamType\":0,\"startTime\":\"2024-01-02T03:04:05Z\",\"endTime\":\"2024-01-02T04:05:06Z\"}");
    // 1 shifted left by 63 is 9223372036854775808. Printed as a signed 64-bit number it would
    // begin with a minus sign.
    expect_download_headers(r, "9223372036854775808DDD2024_1_2_3_4_5_1704164645-2024_1_2_4_5_6_1704168306_63.avi");
}

TEST_F(ExportTest, marker_makes_the_export_busy_and_stop_removes_it)
{
    // The mere existence of this file means busy; it is empty here. While it exists the state
    // command answers 0 and a new export is turned away before the daemon is contacted.
    root->write_file("/tmp/pbdownload", "");
    EXPECT_EQ(post("/4019", "{}").raw, "Content-type: text/plain\r\n\r\n{\"isOK\": 0}");
    CgiResponse busy = post("/4013", kExport);
    EXPECT_EQ(busy.raw, "Content-type: text/plain\r\n\r\nBUSY NOW");
    EXPECT_TRUE(daemon->messages().empty());

    EXPECT_EQ(query("/4027", "").body, "OK");
    EXPECT_FALSE(root->exists("/tmp/pbdownload"));
    // The stop has two effects, removing the marker and telling the daemon. The message may arrive
    // after the response, hence the wait.
    ASSERT_TRUE(daemon->wait_for(kReqStopExport));
    EXPECT_TRUE(daemon->messages(kReqStopExport).at(0).payload.empty());
    EXPECT_EQ(post("/4019", "{}").body, "{\"isOK\": 1}");
    EXPECT_EQ(post("/4019", "nope").raw, "");
    // Whatever the request carries, no shell ever sees it.
    EXPECT_EQ(query("/4027", "; touch /tmp/x").body, "OK");
    EXPECT_FALSE(root->exists("/tmp/x"));
}

TEST_F(ExportTest, channel_the_account_may_not_play_is_forbidden)
{
    // "1110" grants channels 0 to 2, so the export of channel 3 is the first one refused. The
    // answer is a 403 and not the start of a download.
    std::string who = limited_user("1110" + std::string(60, '0'));
    CgiResponse r = post("/4013", kExport, who);
    EXPECT_TRUE(is_403(r)) << r.raw.substr(0, 200);
    EXPECT_TRUE(daemon->messages().empty());
}

// The writer on a seekable file fills in its sizes and an index.
TEST(AviWriter, seekable_file_gets_sizes_and_index_and_order_is_enforced)
{
    char path[] = "/tmp/nvr-avi-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w+b");
    ASSERT_TRUE(f);
    ZuAviFile *avi = zu_avi_open_fp(f);
    ASSERT_TRUE(avi);
    // Data before a header, or of another length than the header says, is refused.
    EXPECT_EQ(zu_avi_write_fp_ex(avi, "abc", 3), -1);
    for (size_t i = 0; i < kClipFrames; ++i) {
        std::string data = clip_frame(i);
        AviFrameHeader h = frame_header(static_cast<int32_t>(data.size()), i % 10 == 0 ? kAviFrameKey : 0);
        ASSERT_EQ(zu_avi_write_fp_ex(avi, &h, sizeof h), 0);
        if (i == 0) {
            EXPECT_EQ(zu_avi_write_fp_ex(avi, data.data(), static_cast<int>(data.size()) - 1), -1);
        }
        ASSERT_EQ(zu_avi_write_fp_ex(avi, data.data(), static_cast<int>(data.size())), 0);
    }
    EXPECT_EQ(zu_avi_frames(avi), kClipFrames);
    EXPECT_EQ(zu_avi_close_fp(avi), 0);
    fclose(f);

    std::string file;
    {
        FILE *in = fopen(path, "rb");
        ASSERT_TRUE(in);
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0)
            file.append(buf, n);
        fclose(in);
    }
    auto u32 = [&file](size_t at) {
        uint32_t v;
        memcpy(&v, file.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(4), file.size() - 8);
    EXPECT_EQ(u32(48), kClipFrames);  // total frames
    EXPECT_EQ(u32(140), kClipFrames); // stream length
    size_t idx = 220 + u32(216);
    ASSERT_EQ(file.compare(idx, 4, "idx1"), 0);
    EXPECT_EQ(u32(idx + 4), 16 * kClipFrames);
    EXPECT_EQ(u32(idx + 8 + 4), 0x10u); // the first frame is a key frame
    EXPECT_EQ(u32(idx + 8 + 16 + 4), 0u);
    std::vector<bool> keys(kClipFrames, false);
    for (size_t i = 0; i < kClipFrames; i += 10)
        keys[i] = true;
    expect_index(file, keys);
    if (have_ffprobe()) {
        Probe probe = ffprobe(path);
        EXPECT_EQ(probe.stream, "h264,96,64,30");
        EXPECT_EQ(probe.packets.size(), kClipFrames);
        // The player's view: the length is frames / rate, and a seek lands on the frame of that
        // time (decoded from the key frame before it, which only the index can find).
        std::string quoted = std::string("'") + path + "'";
        EXPECT_EQ(run_text("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted),
                  "3.000000\n"); // 30 frames at 10 per second
        std::string all = run_text("ffmpeg -v error -i " + quoted + " -f framemd5 -");
        std::string seek = run_text("ffmpeg -v error -ss 1.5 -i " + quoted + " -f framemd5 -");
        auto hashes = [](const std::string &md5) {
            std::vector<std::string> out;
            std::istringstream lines(md5);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line[0] != '#')
                    out.push_back(line.substr(line.rfind(',') + 1));
            return out;
        };
        std::vector<std::string> every = hashes(all), from = hashes(seek);
        ASSERT_EQ(every.size(), kClipFrames);
        ASSERT_EQ(from.size(), kClipFrames - 15);
        EXPECT_EQ(from[0], every[15]);
    }
    unlink(path);
}

} // namespace
