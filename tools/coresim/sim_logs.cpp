// Simulated device log: searches (3495), entry texts (3488) and exports (3494) over the entries
// the operation log requests (3485, 3509) filled, plus a few the device itself logged at start,
// so a change made in the demo shows in its log. Exports are written under /tmp/log.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "modules/system/admin.h"
#include "platform/paths.h"
#include "platform/translate.h"
#include "tools/coresim/sim.h"

namespace {

// Answers log searches, single entry texts and exports from the raw entries held in the shared
// simulator state. Both the search and the export run their request through select, which yields
// matching records newest first; the search then cuts out one page, while the export writes every
// match to a file. The entry text is built from the record carried in the request, so it needs no
// lookup in the log. Static initialisation seeds a few entries through the same add_log call, in
// the same raw record form that entry_record reads back.
constexpr int32_t kReqOperationLogSeed = 0; // entries not received but made by the device

// Entries the device logs by itself: start, a motion event, a disk warning.
int seed_device_log()
{
    SimState &s = sim_state();
    std::lock_guard<std::mutex> lock(s.mu);
    struct Seed {
        int32_t main;
        int32_t sub;
        int32_t chn;
        int32_t param;
    } seeds[] = {{kLogMainInformation, 500, 0, 0}, {kLogMainEvent, 11, 1, 0}, {kLogMainException, 400, 1, 0}};
    for (const Seed &sd : seeds) {
        OperationLogRecord r;
        // Clears the user and address fields too, so entry_text leaves those parts out for a
        // seeded entry.
        memset(&r, 0, sizeof r);
        r.mainType = sd.main;
        r.subType = sd.sub;
        r.chnNo = sd.chn;
        r.parameter = sd.param;
        r.time = static_cast<int64_t>(s.boot_time);
        s.add_log(kReqOperationLogSeed, reinterpret_cast<const uint8_t *>(&r), sizeof r);
    }
    return 0;
}
// Exists for its initialiser, which runs the seeding once during static initialisation; the value
// itself carries no meaning.
const int g_seeded = seed_device_log();

bool entry_record(const SimLogEntry &e, OperationLogRecord *r)
{
    // A shorter entry is refused and leaves *r untouched; in a longer one the bytes after the
    // record are ignored.
    if (e.record.size() < sizeof *r)
        return false;
    memcpy(r, e.record.data(), sizeof *r);
    return true;
}

int64_t entry_channel_bit(const OperationLogRecord &r)
{
    // Channels 1 to 64 map to bits 0 to 63, which keeps the shift in select in range. The result
    // is -1 when there is no channel or when the number names a disk.
    if (r.chnNo < 1 || r.chnNo > 64 || log_channo_is_disk(r.mainType, r.subType))
        return -1;
    return r.chnNo - 1;
}

// The entries a request selects, newest first.
std::vector<OperationLogRecord> select(const LogSearchRequest &q)
{
    std::vector<OperationLogRecord> out;
    int count = std::min(std::max(q.subTypeCount, 0), kLogSubTypeMax);
    // The wildcard 10 counts only in first place; further down the list it matches subtype 10
    // alone.
    bool any_sub = count == 0 || q.subTypes[0] == 10;
    for (auto it = sim_state().log.rbegin(); it != sim_state().log.rend(); ++it) {
        OperationLogRecord r;
        if (!entry_record(*it, &r))
            continue;
        if (r.time < q.startTime || r.time > q.endTime)
            continue;
        if (q.mainType != kLogMainAll && r.mainType != q.mainType)
            continue;
        bool sub_listed = any_sub;
        for (int i = 0; i < count && !sub_listed; ++i)
            sub_listed = q.subTypes[i] == r.subType;
        if (!sub_listed)
            continue;
        int64_t bit = entry_channel_bit(r);
        // A zero mask turns channel filtering off. With mask 5 (bits 0 and 2), entries of channels
        // 1 and 3 pass and channel 2 is dropped.
        if (q.chnMask != 0 && bit >= 0 && !(q.chnMask & (uint64_t{1} << bit)))
            continue;
        if (q.chnMask != 0 && bit < 0 && !q.noChn)
            continue;
        out.push_back(r);
    }
    return out;
}

std::string entry_text(const OperationLogRecord &r)
{
    char sub[128] = "", param[128] = "";
    trans_init("en");
    if (r.subType >= INT32_MIN && r.subType <= INT32_MAX)
        trans_get_value(static_cast<int>(r.subType), sub, sizeof sub);
    trans_get_value(r.parameter, param, sizeof param);
    // An empty buffer means no translation was found, so subtype 500 would then read "Entry 500".
    std::string t = sub[0] ? sub : "Entry " + std::to_string(r.subType);
    if (param[0])
        t += std::string(": ") + param;
    // strnlen bounds the read because the field may be filled to its end without a terminator.
    std::string user(r.user, strnlen(r.user, sizeof r.user));
    std::string addr(r.addr, strnlen(r.addr, sizeof r.addr));
    if (!user.empty())
        t += ", user " + user;
    if (!addr.empty())
        t += ", from " + addr;
    if (r.chnNo > 0)
        t += ", channel " + std::to_string(r.chnNo);
    return t;
}

void on_search(const SimRequest &req, SimReply &reply)
{
    LogSearchRequest q;
    if (!req.as(&q))
        return reply.send(req.code + 5000, nullptr, 0);
    std::vector<OperationLogRecord> hits = select(q);
    // Pages count from 1 and lower values are read as 1, so page 2 starts at index kLogPageMax.
    size_t first = static_cast<size_t>(std::max(q.page, 1) - 1) * kLogPageMax;
    if (hits.empty() || first >= hits.size())
        return reply.send(req.code + 5000, nullptr, 0); // nothing found
    static LogSearchAnswer a;
    memset(&a, 0, sizeof a);
    // The total covers all matches, while num counts only the records on this page.
    a.total = static_cast<int32_t>(hits.size());
    for (size_t i = first; i < hits.size() && a.num < kLogPageMax; ++i)
        a.records[a.num++] = hits[i];
    reply.send_record(req.code + 5000, a);
}

void on_detail(const SimRequest &req, SimReply &reply)
{
    OperationLogRecord r;
    if (!req.as(&r))
        return reply.send(req.code + 5000, "", 1);
    std::string t = entry_text(r);
    reply.send(req.code + 5000, t.c_str(), t.size() + 1);
}

void on_export(const SimRequest &req, SimReply &reply)
{
    LogExportAnswer a;
    // An empty path in the answer is how an unreadable request or a file that did not open is
    // reported.
    memset(&a, 0, sizeof a);
    LogSearchRequest q;
    if (!req.as(&q))
        return reply.send_record(req.code + 5000, a);
    std::vector<OperationLogRecord> hits = select(q);
    std::string dev = "/tmp/log/export_" + std::to_string(req.seq) + "_" + std::to_string(getpid()) + ".bin";
    nvr_make_parent_dirs(dev.c_str());
    FILE *fp = fopen(nvr_path(dev.c_str()).c_str(), "wb");
    if (fp) {
        // File layout: the match count, then for each match the raw record followed by a text
        // block of fixed size.
        int32_t n = static_cast<int32_t>(hits.size());
        fwrite(&n, sizeof n, 1, fp);
        static char text[kLogEntryTextSize];
        for (const OperationLogRecord &r : hits) {
            // The whole block is written, so the tail of a longer previous text must be cleared
            // first.
            memset(text, 0, sizeof text);
            snprintf(text, sizeof text, "%s", entry_text(r).c_str());
            fwrite(&r, sizeof r, 1, fp);
            fwrite(text, sizeof text, 1, fp);
        }
        fclose(fp);
        snprintf(a.path, sizeof a.path, "%s", dev.c_str());
    }
    reply.send_record(req.code + 5000, a);
}

} // namespace

SIM_HANDLERS({kReqLogSearch, on_search}, {kReqLogDetail, on_detail}, {kReqLogExport, on_export})
