// Simulated storage: four SATA disks, one eSATA port with a disk, RAID arrays 10..15, network
// disks mounted from the stored disk slots, quotas, recycle mode and the eSATA auto backup.
// Like the real daemon it keeps the stored slots in step: a deleted network disk leaves the
// store, and a changed group is stored here.
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "modules/storage/storage_records.h"
#include "platform/zudb.h"
#include "tools/coresim/scenario.h"
#include "tools/coresim/sim.h"

namespace {

constexpr uint64_t kMiB = 1024ull * 1024;
constexpr int kEsataPort = 9;
constexpr int kHddSata = 1;
constexpr int kFormatSeconds = 5;   // a simulated format takes this long
constexpr int kRebuildSeconds = 10;
constexpr int32_t kDiskFailedState = 2; // the daemon's state of a disk with errors

// The StorageSim constructor fills the first four members by position and leaves the others at
// their defaults, so a new member has to come after hdd_type or those lists must change. Sizes are
// in MiB and become bytes only in on_storage_list.
struct LocalDisk {
    const char *model;
    uint64_t total_mib;
    uint64_t used_mib;
    int32_t hdd_type;
    int32_t group = 0;
    int32_t property = 1;
    int32_t state = 0;   // 0 normal, 3 taken out of use
    bool spare = false;
};

// Membership is recorded only here and not on the disk, so erasing an array frees its disks. The
// set keeps a disk named twice from counting as two.
struct RaidArray {
    int32_t level = 0;
    std::set<int32_t> members;
    time_t rebuild_start = 0; // 0: not rebuilding
};

// Port -1 means that no format has been started, and 0 stands for all local disks. A finished job
// stays in place, so its port is still reported with 100 percent.
struct FormatJob {
    int32_t port = -1;
    time_t start = 0;
};

struct StorageSim {
    std::map<int32_t, LocalDisk> disks;
    std::map<int32_t, RaidArray> raids;
    std::set<int32_t> nas;      // network disks the daemon has mounted
    FormatJob format;
    RecycleRecord recycle = {1, 0};
    QuotaRecord quota;
    int32_t group_mode = 0;
    int32_t backup_running = 0;

    StorageSim()
    {
        disks[1] = {"SIM-SATA-4000", 3815447, 1200000, kHddSata};
        disks[2] = {"SIM-SATA-4000", 3815447, 0, kHddSata};
        disks[3] = {"SIM-SATA-2000", 1907729, 800000, kHddSata};
        disks[4] = {"SIM-SATA-2000", 1907729, 0, kHddSata};
        disks[kEsataPort] = {"SIM-ESATA-1000", 953869, 100, kHddExport};
        memset(&quota, 0, sizeof quota);
    }
};

StorageSim &sim()
{
    static StorageSim s;
    return s;
}

// strncpy leaves no terminator when the text fills the space, hence the explicit last byte; size
// must be at least 1.
void set_text(char *dst, size_t size, const char *src)
{
    strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

// Two seconds into a five-second job gives 40. From the full duration onwards the result stays at
// 100.
int elapsed_percent(time_t start, int seconds)
{
    time_t dt = time(nullptr) - start;
    return dt >= seconds ? 100 : static_cast<int>(dt * 100 / seconds);
}

// ---- disk list ----

void on_storage_list(const SimRequest &, SimReply &reply)
{
    StorageSim &s = sim();
    std::vector<StorageRecord> out;
    for (auto &kv : s.disks) {
        const LocalDisk &d = kv.second;
        if (sim_disk_removed(kv.first))
            continue;
        StorageRecord r;
        memset(&r, 0, sizeof r);
        r.port = kv.first;
        set_text(r.vendor, sizeof r.vendor, d.model);
        // A disk a scenario failed reports the error state and cannot be used.
        r.state = sim_disk_failed(kv.first) ? kDiskFailedState : d.state;
        r.usable = r.state == 0 ? 1 : 0;
        uint64_t used = d.used_mib;
        r.total_bytes = d.total_mib * kMiB;
        r.used_bytes = used * kMiB;
        r.free_bytes = (d.total_mib - used) * kMiB;
        r.hdd_type = d.hdd_type;
        r.group = d.group;
        r.property = d.property;
        out.push_back(r);
    }
    for (auto &kv : s.raids) {
        const RaidArray &a = kv.second;
        StorageRecord r;
        memset(&r, 0, sizeof r);
        r.port = kv.first;
        set_text(r.vendor, sizeof r.vendor, "SIM-RAID");
        r.usable = 1;
        r.hdd_type = kHddRaid;
        r.property = 1;
        r.raid_level = a.level;
        uint64_t total = 0;
        for (int32_t m : a.members) {
            if (r.raid_member_count < kRaidMaxMembers)
                r.raid_members[r.raid_member_count++] = m;
            total += s.disks.count(m) ? s.disks[m].total_mib : 0;
        }
        if (a.rebuild_start) {
            r.raid_progress = elapsed_percent(a.rebuild_start, kRebuildSeconds);
            r.raid_state = r.raid_progress < 100 ? 2 : 0;
        }
        r.total_bytes = r.free_bytes = total * kMiB;
        out.push_back(r);
    }
    // Mounted network disks as the daemon sees them: the share from the store, simulated sizes.
    for (int32_t port : s.nas) {
        DiskRecord d;
        memset(&d, 0, sizeof d);
        if (read_disk(SQLITE_FILE_NAME, &d, port) != 0 || !is_nas_kind(d.hdd_type))
            continue;
        StorageRecord r;
        memset(&r, 0, sizeof r);
        r.port = port;
        set_text(r.vendor, sizeof r.vendor, "SIM-NAS");
        set_text(r.address, sizeof r.address, "mounted");
        r.usable = 1;
        r.hdd_type = d.hdd_type;
        r.property = d.property;
        r.group = d.group;
        r.total_bytes = 953869 * kMiB;
        r.used_bytes = 1000 * kMiB;
        r.free_bytes = r.total_bytes - r.used_bytes;
        out.push_back(r);
    }
    zudb_commit_all();
    reply.send_records(8433, out.data(), out.size(), sizeof(StorageRecord));
}

void on_set_disk(const SimRequest &req, SimReply &)
{
    SetDiskRequest r;
    // Unknown ports must stop here, since the operator[] below would otherwise create a disk for
    // them.
    if (!req.as(&r) || !sim().disks.count(r.port))
        return;
    sim().disks[r.port].property = r.property;
    sim().disks[r.port].group = r.group;
}

void on_remove_local(const SimRequest &req, SimReply &reply)
{
    int32_t port = req.i32(0);
    auto it = sim().disks.find(port);
    if (it == sim().disks.end()) {
        reply.status(req.code, -1);
        return;
    }
    it->second.state = 3;
    reply.status(req.code, 0);
}

void on_smart(const SimRequest &req, SimReply &reply)
{
    SmartRecord r;
    memset(&r, 0, sizeof r);
    bool known = sim().disks.count(req.i32(0)) > 0;
    // Both words are six bytes long, so one length serves for either. The copy brings no
    // terminator; what follows it comes from the memset.
    memcpy(r.evaluation, known ? "PASSED" : "FAILED", 6);
    reply.send_record(8403, r);
}

// ---- format ----

void on_format(const SimRequest &req, SimReply &reply)
{
    StorageSim &s = sim();
    int32_t port = req.i32(0);
    if (port != 0 && !s.disks.count(port)) {
        reply.status(req.code, -1);
        return;
    }
    // There is a single job for all disks, so a format of any port is refused with 1 until the
    // running one is finished.
    if (s.format.port >= 0 && elapsed_percent(s.format.start, kFormatSeconds) < 100) {
        reply.status(req.code, 1); // a format is running
        return;
    }
    // Port 0 formats every local disk.
    for (auto &kv : s.disks)
        if (port == 0 || kv.first == port)
            kv.second.used_mib = 0;
    // The used space is already zero at this point; the job only drives what on_format_info
    // reports while the format seems to run.
    s.format.port = port;
    s.format.start = time(nullptr);
    reply.status(req.code, 0);
}

void on_format_info(const SimRequest &, SimReply &reply)
{
    const FormatJob &f = sim().format;
    FormatInfoReply r;
    memset(&r, 0, sizeof r);
    // Before the first format everything is reported as zero. One second into a job the answer
    // shows status 1 and 20 percent, and after five seconds status 0 and 100 percent.
    if (f.port >= 0) {
        int pct = elapsed_percent(f.start, kFormatSeconds);
        r.status = pct < 100 ? 1 : 0;
        r.percent = static_cast<uint8_t>(pct);
        r.port = static_cast<uint8_t>(f.port);
    }
    reply.send_record(8540, r);
}

// ---- RAID ----

void on_raid_create(const SimRequest &req, SimReply &reply)
{
    StorageSim &s = sim();
    RaidRequest r;
    // An id already in use is refused, so creating never replaces an existing array.
    if (!req.as(&r) || r.id < 10 || r.id > 15 || s.raids.count(r.id)) {
        reply.status(req.code, -1);
        return;
    }
    // The array is assembled in a local copy and stored only after all checks, so a refusal
    // halfway through leaves the arrays untouched.
    RaidArray a;
    a.level = r.level;
    for (int i = 0; i < kRaidMaxMembers; ++i) {
        int32_t m = r.members[i];
        // Zero marks an unused place and may stand anywhere among the members, so it is skipped
        // and does not end the list.
        if (m == 0)
            continue;
        bool taken = false;
        for (auto &kv : s.raids)
            taken = taken || kv.second.members.count(m);
        // A member must be a known SATA disk that no other array holds; the eSATA disk fails this
        // because of its type.
        if (!s.disks.count(m) || s.disks[m].hdd_type != kHddSata || taken) {
            reply.status(req.code, -1);
            return;
        }
        a.members.insert(m);
    }
    // The set has already dropped repeats, so members 1 and 1 count as one disk and are refused.
    if (a.members.size() < 2) {
        reply.status(req.code, -1);
        return;
    }
    s.raids[r.id] = a;
    reply.status(req.code, 0);
}

void on_raid_remove(const SimRequest &req, SimReply &reply)
{
    RaidRequest r;
    // erase returns how many arrays it removed, so an unknown id yields 0 and the answer -1.
    bool ok = req.as(&r) && sim().raids.erase(r.id) > 0;
    reply.status(req.code, ok ? 0 : -1);
}

void on_raid_rebuild(const SimRequest &req, SimReply &reply)
{
    StorageSim &s = sim();
    RebuildRequest r;
    if (!req.as(&r) || !s.raids.count(r.raid_port) || !s.disks.count(r.disk_port)) {
        reply.status(req.code, -1);
        return;
    }
    // Inserting a disk that is already a member changes nothing, but the rebuild still starts
    // again from zero.
    s.raids[r.raid_port].members.insert(r.disk_port);
    s.raids[r.raid_port].rebuild_start = time(nullptr);
    reply.status(req.code, 0);
}

void on_hot_spare(const SimRequest &req, SimReply &reply)
{
    auto it = sim().disks.find(req.i32(0));
    if (it == sim().disks.end()) {
        reply.status(req.code, -1);
        return;
    }
    // Two codes share this handler: 3423 marks the disk as a spare and 3424 removes the mark.
    it->second.spare = req.code == 3423;
    reply.status(req.code, 0);
}

// ---- network disks ----

void mount_listed(const SimRequest &req)
{
    NasPortList list;
    if (!req.as(&list))
        return;
    // The count comes from the request and is limited before it bounds the loop: a negative one
    // mounts nothing, and one above kNasMaxPorts is cut.
    int n = list.count < 0 ? 0 : (list.count > kNasMaxPorts ? kNasMaxPorts : list.count);
    for (int i = 0; i < n; ++i)
        if (list.ports[i] >= 1 && list.ports[i] <= kMaxDiskSlots)
            sim().nas.insert(list.ports[i]);
}

void on_nas_add(const SimRequest &req, SimReply &reply)
{
    mount_listed(req);
    reply.status(req.code, 0);
}

void on_nas_update(const SimRequest &req, SimReply &reply)
{
    int32_t port = req.i32(0);
    // A port already mounted needs no further step, because the next listing reads its slot again.
    if (port >= 1 && port <= kMaxDiskSlots)
        sim().nas.insert(port);
    reply.status(req.code, 0);
}

void on_nas_delete(const SimRequest &req, SimReply &reply)
{
    NasPortList list;
    if (!req.as(&list)) {
        reply.status(req.code, -1);
        return;
    }
    int n = list.count < 0 ? 0 : (list.count > kNasMaxPorts ? kNasMaxPorts : list.count);
    for (int i = 0; i < n; ++i) {
        int32_t port = list.ports[i];
        sim().nas.erase(port);
        DiskRecord d;
        memset(&d, 0, sizeof d);
        // Only a network disk leaves the store here; a local slot keeps its settings.
        if (read_disk(SQLITE_FILE_NAME, &d, port) == 0 && is_nas_kind(d.hdd_type))
            zudb_record_delete(SQLITE_FILE_NAME, zudb_kind_disk, port, 0);
    }
    // One commit after the loop covers all the slots deleted by this request.
    zudb_commit_all();
    reply.status(req.code, 0);
}

void on_nas_search(const SimRequest &req, SimReply &reply)
{
    NasSearchReply r;
    memset(&r, 0, sizeof r);
    std::string server = req.text(4, 64);
    // Any non-empty server text yields the same three shares; an empty one gives a count of 0.
    if (!server.empty()) {
        const char *shares[] = {"/export/record", "/export/backup", "/srv/nvr"};
        for (const char *p : shares)
            set_text(r.paths[r.count++], sizeof r.paths[0], p);
    }
    reply.send_record(8440, r);
}

// ---- recycle, quota, groups ----

void on_recycle_get(const SimRequest &, SimReply &reply) { reply.send_record(8431, sim().recycle); }

void on_recycle_set(const SimRequest &req, SimReply &reply)
{
    req.as(&sim().recycle);
    reply.status(req.code, 0);
}

void on_quota_get(const SimRequest &, SimReply &reply)
{
    // Usage is filled into a copy, so the stored quota keeps what was set. A video quota of 200
    // shows 100 used, and a picture quota of 200 shows 50.
    QuotaRecord q = sim().quota;
    for (int i = 0; i < q.count && i < kQuotaMaxEntries; ++i) {
        q.entries[i].video_used = q.entries[i].video_quota / 2;
        q.entries[i].picture_used = q.entries[i].picture_quota / 4;
    }
    reply.send_record(8529, q);
}

void on_quota_set(const SimRequest &req, SimReply &reply)
{
    QuotaRecord q;
    // A bad count rejects the whole request, so the previous quota stays in force.
    if (!req.as(&q) || q.count < 0 || q.count > kQuotaMaxEntries) {
        reply.status(req.code, -1);
        return;
    }
    sim().quota = q;
    reply.status(req.code, 0);
}

void on_group_set(const SimRequest &req, SimReply &)
{
    GroupRecord g;
    if (!req.as(&g))
        return;
    // Both texts arrive as raw bytes and are terminated before write_group receives them.
    g.channels[sizeof g.channels - 1] = '\0';
    g.second[sizeof g.second - 1] = '\0';
    write_group(SQLITE_FILE_NAME, &g, g.id);
    zudb_commit_all();
}

void on_group_mode(const SimRequest &req, SimReply &) { sim().group_mode = req.i32(0); }

void on_groups_changed(const SimRequest &, SimReply &) {}

// ---- eSATA and auto backup ----

void on_export_disks(const SimRequest &, SimReply &reply)
{
    std::vector<ExportDiskRecord> out;
    for (auto &kv : sim().disks) {
        ExportDiskRecord r;
        memset(&r, 0, sizeof r);
        r.port = static_cast<uint8_t>(kv.first);
        r.hdd_type = kv.second.hdd_type;
        out.push_back(r);
    }
    reply.send_records(8457, out.data(), out.size(), sizeof(ExportDiskRecord));
}

void on_esata_format(const SimRequest &req, SimReply &reply)
{
    // This format takes effect at once and starts no FormatJob, so on_format_info does not report
    // it.
    bool ok = req.i32(0) == kEsataPort;
    if (ok)
        sim().disks[kEsataPort].used_mib = 0;
    reply.status(req.code, ok ? 0 : -1);
}

void on_backup_set(const SimRequest &req, SimReply &reply)
{
    // The request's meaning is inverted: 0 starts the backup and any other value stops it.
    sim().backup_running = req.i32(0) == 0 ? 1 : 0;
    reply.status(req.code, 0);
}

void on_backup_status(const SimRequest &, SimReply &reply)
{
    EsataBackupStatus st;
    memset(&st, 0, sizeof st);
    st.status = sim().backup_running;
    set_text(st.last_time, sizeof st.last_time, "2024-01-01 02:00:00");
    // The progress is fixed and does not advance; a backup counts as running until a set or stop
    // request ends it.
    st.percent = sim().backup_running ? 42.5f : 100.0f;
    st.capacity = sim().disks[kEsataPort].total_mib;
    reply.send_record(6317, st);
}

// The status field carries the running flag here, so 1 means a backup is active and is not an
// error.
void on_auto_backup_status(const SimRequest &req, SimReply &reply) { reply.status(req.code, sim().backup_running); }

void on_auto_backup_stop(const SimRequest &req, SimReply &reply)
{
    sim().backup_running = 0;
    reply.status(req.code, 0);
}

} // namespace

SIM_HANDLERS({1307, on_groups_changed}, {1316, on_backup_set}, {1317, on_backup_status},
             {3403, on_smart}, {3420, on_raid_create}, {3421, on_raid_remove}, {3423, on_hot_spare},
             {3424, on_hot_spare}, {3425, on_raid_rebuild}, {3431, on_recycle_get},
             {3433, on_storage_list}, {3434, on_format}, {3435, on_set_disk}, {3436, on_group_set},
             {3439, on_nas_update}, {3440, on_nas_search}, {3442, on_group_mode},
             {3457, on_export_disks}, {3475, on_recycle_set}, {3496, on_remove_local},
             {3507, on_nas_add}, {3508, on_nas_delete}, {3529, on_quota_get}, {3530, on_quota_set},
             {3535, on_esata_format}, {3536, on_auto_backup_status}, {3537, on_auto_backup_stop},
             {3540, on_format_info})
