// Settings store timings: one request process reading a channel's motion record and its seven
// week schedules, writing them back and committing; and one channel's settings copied to the 63
// other channels in a single transaction (about 10 MB).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/zudb.h"

namespace {

// Times the settings store by calling it directly, without a web request around it. main points
// NVR_ROOT at a temporary folder before the first store call, seeds 64 channels, then times
// request in forked children and copy_to_others in its own process. Both functions gather their
// writes and end with one zudb_commit_all. The exit code is 0 when the slowest copy takes under
// 1000 ms, 2 when it does not, and 1 on failure.
const ZudbKind kRecord = {"motion", 700};
// Buffers for all seven kinds are sized from the first entry, so the sizes here must stay equal.
const ZudbKind kSchedules[7] = {
    {"motion_effective_schedule", 26176}, {"motion_audible_schedule", 26176},
    {"motion_email_schedule", 26176},     {"motion_ptz_schedule", 26176},
    {"motion_whiteled_schedule", 26176},  {"motion_http_schedule", 26176},
    {"motion_schedule", 26176},
};
const char *const kFile = SQLITE_FILE_NAME;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One request's work on a channel; 0 or -1.
int request(int chn)
{
    std::vector<uint8_t> rec(kRecord.size), sche(kSchedules[0].size);
    if (zudb_record_read(kFile, kRecord, chn, 0, rec.data()) < 0)
        return -1;
    // Flipping a bit makes the written record differ from the stored one: the seeded 0x5a becomes
    // 0x5b, and a later visit to the channel turns it back.
    rec[4] ^= 1;
    if (zudb_record_write(kFile, kRecord, chn, 0, rec.data()) != 0)
        return -1;
    for (const ZudbKind &k : kSchedules) {
        if (zudb_record_read(kFile, k, chn, 0, sche.data()) < 0)
            return -1;
        sche[100] ^= 1;
        if (zudb_record_write(kFile, k, chn, 0, sche.data()) != 0)
            return -1;
    }
    return zudb_commit_all();
}

// Reads each kind once and writes it to 63 channels: 8 kinds make 504 writes before the single
// commit.
int copy_to_others(int src)
{
    std::vector<uint8_t> rec(kRecord.size), sche(kSchedules[0].size);
    zudb_record_read(kFile, kRecord, src, 0, rec.data());
    for (int c = 0; c < 64; ++c)
        if (c != src && zudb_record_write(kFile, kRecord, c, 0, rec.data()) != 0)
            return -1;
    for (const ZudbKind &k : kSchedules) {
        zudb_record_read(kFile, k, src, 0, sche.data());
        for (int c = 0; c < 64; ++c)
            if (c != src && zudb_record_write(kFile, k, c, 0, sche.data()) != 0)
                return -1;
    }
    return zudb_commit_all();
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 50;
    if (rounds < 1)
        rounds = 1;
    char tmpl[] = "/tmp/nvr-db-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    setenv("NVR_ROOT", tmpl, 1);

    // Seed every channel so that reads find data.
    std::vector<uint8_t> fill(kSchedules[0].size, 0x5a);
    // The fill buffer has a schedule's size, so it is also long enough for the 700-byte record.
    for (int c = 0; c < 64; ++c) {
        zudb_record_write(kFile, kRecord, c, 0, fill.data());
        for (const ZudbKind &k : kSchedules)
            zudb_record_write(kFile, k, c, 0, fill.data());
    }
    if (zudb_commit_all() != 0)
        return 1;
    // An SQLite connection must not be carried across fork, so it is closed before the children
    // start.
    zudb_close_all();

    // A request as its own process: opening the file is part of the cost.
    double worst = 0, total = 0;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        pid_t pid = fork();
        // The exit status is the only result the parent sees; _exit skips the exit handlers and
        // stdio buffers inherited from it.
        if (pid == 0)
            _exit(request(i % 64) == 0 ? 0 : 1);
        int st = 0;
        waitpid(pid, &st, 0);
        double ms = ms_since(t0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            fprintf(stderr, "request process failed\n");
            return 1;
        }
        total += ms;
        worst = ms > worst ? ms : worst;
    }
    printf("request process (record + 7 schedules, read, write, commit): mean %.2f ms, worst %.2f ms over %d\n",
           total / rounds, worst, rounds);

    double copy_worst = 0, copy_total = 0;
    // Caps the copies at 10, so the default 50 rounds still make only 10.
    int copies = rounds < 10 ? rounds : 10;
    for (int i = 0; i < copies; ++i) {
        auto t0 = Clock::now();
        if (copy_to_others(i % 64) != 0) {
            fprintf(stderr, "copy failed\n");
            return 1;
        }
        double ms = ms_since(t0);
        copy_total += ms;
        copy_worst = ms > copy_worst ? ms : copy_worst;
    }
    // The size is computed, not measured: 63 * (700 + 7 * 26176) = 11587716 bytes, printed as 11.6
    // MB.
    printf("copy one channel to 63 (%.1f MB, one transaction): mean %.2f ms, worst %.2f ms over %d\n",
           63.0 * (kRecord.size + 7 * kSchedules[0].size) / 1e6, copy_total / copies, copy_worst, copies);

    // Closes the store before its folder is removed.
    zudb_close_all();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return copy_worst < 1000 ? 0 : 2;
}
