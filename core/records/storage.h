// Records of the storage settings: what the daemon sends and receives for disks, RAID, network
// disks, quotas and backups, and what the configuration database keeps per disk slot, group and
// eSATA backup. The storage module edits them; the status reports read the disks. Every layout
// is fixed by the daemon or the store; the asserts pin it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/zudb.h"
#include "platform/zudb_family.h"

constexpr int kMaxDiskSlots = 36;     // port ids 1..36; 0 is an empty slot
constexpr int kRaidMaxMembers = 16;
constexpr int kNasMaxPorts = 33;      // ports per network-disk add/delete request
constexpr int kNasMaxPaths = 64;      // share paths in one search answer
constexpr int kQuotaMaxEntries = 64;
constexpr int kMaxGroups = 16;

// Disk kinds as the module uses them; every other value is a local disk.
constexpr int kHddNfs = 3;
constexpr int kHddRaid = 4;
constexpr int kHddExport = 5;         // the eSATA/export disk in answer 8457
constexpr int kHddSmb = 10;

inline bool is_nas_kind(int kind) { return kind == kHddNfs || kind == kHddSmb; }

// One disk of the daemon's storage answer (8433).
struct StorageRecord {
    int32_t port;            // 1..36, also the RAID id
    char vendor[64];
    char address[64];        // network disk server
    char directory[128];     // network disk share
    int32_t state;
    int32_t usable;
    uint8_t reserved1[4];
    uint64_t total_bytes;
    uint64_t used_bytes;
    uint64_t free_bytes;
    int32_t hdd_type;
    int32_t group;
    int32_t property;
    uint8_t reserved2[4];
    int32_t raid_level;
    int32_t raid_state;
    int32_t raid_progress;
    int32_t raid_member_count;   // as the daemon says; clamp before use
    int32_t raid_members[kRaidMaxMembers];
    char user[33];
    char password[33];
    uint8_t reserved3[6];
} __attribute__((packed));
static_assert(sizeof(StorageRecord) == 464);
static_assert(offsetof(StorageRecord, address) == 68);
static_assert(offsetof(StorageRecord, directory) == 132);
static_assert(offsetof(StorageRecord, state) == 260);
static_assert(offsetof(StorageRecord, total_bytes) == 272);
static_assert(offsetof(StorageRecord, free_bytes) == 288);
static_assert(offsetof(StorageRecord, hdd_type) == 296);
static_assert(offsetof(StorageRecord, raid_level) == 312);
static_assert(offsetof(StorageRecord, raid_member_count) == 324);
static_assert(offsetof(StorageRecord, raid_members) == 328);
static_assert(offsetof(StorageRecord, user) == 392);
static_assert(offsetof(StorageRecord, password) == 425);

// One disk slot as stored.
struct DiskRecord {
    int32_t port;            // 1..36
    int32_t enabled;         // 1: the slot is configured (network disks always)
    char vendor[64];
    char address[64];
    char directory[128];
    int32_t hdd_type;        // 3 NFS, 10 SMB/CIFS for network disks
    int32_t group;
    int32_t property;
    uint8_t reserved1[4];
    char user[33];
    char password[33];       // stored as given: the daemon mounts with it
    uint8_t reserved2[2];
} __attribute__((packed));
static_assert(sizeof(DiskRecord) == 348);
static_assert(offsetof(DiskRecord, vendor) == 8);
static_assert(offsetof(DiskRecord, address) == 72);
static_assert(offsetof(DiskRecord, directory) == 136);
static_assert(offsetof(DiskRecord, hdd_type) == 264);
static_assert(offsetof(DiskRecord, property) == 272);
static_assert(offsetof(DiskRecord, user) == 280);
static_assert(offsetof(DiskRecord, password) == 313);

// Requests 3420 (create) and 3421 (remove) of a RAID array.
struct RaidRequest {
    int32_t id;              // 10..15 when created
    int32_t enable;
    int32_t level;
    int32_t zero1;
    int32_t zero2;
    int32_t member_count;    // the browser's "sata_cnt", passed on unchanged
    int32_t members[kRaidMaxMembers]; // ascending, unused entries 0
    uint8_t reserved[16];
} __attribute__((packed));
static_assert(sizeof(RaidRequest) == 104);
static_assert(offsetof(RaidRequest, member_count) == 20);
static_assert(offsetof(RaidRequest, members) == 24);

// Request 3435: a disk's property and group changed.
struct SetDiskRequest {
    int32_t port;
    int32_t property;
    int32_t group;
    int32_t priv;
} __attribute__((packed));
static_assert(sizeof(SetDiskRequest) == 16);

// Request 3425: rebuild a RAID array onto a disk.
struct RebuildRequest {
    int32_t disk_port;
    int32_t raid_port;
} __attribute__((packed));
static_assert(sizeof(RebuildRequest) == 8);

// Answer 8540: progress of the running format.
struct FormatInfoReply {
    int32_t status;
    uint8_t percent;
    uint8_t port;
    uint8_t pad[2];
    int32_t type;
} __attribute__((packed));
static_assert(sizeof(FormatInfoReply) == 12);
static_assert(offsetof(FormatInfoReply, port) == 5);
static_assert(offsetof(FormatInfoReply, type) == 8);

// Answer 8403: one SMART record; the first one's text holds the self-evaluation.
struct SmartRecord {
    uint8_t head[12];
    char evaluation[28];     // not necessarily terminated
} __attribute__((packed));
static_assert(sizeof(SmartRecord) == 40);
static_assert(offsetof(SmartRecord, evaluation) == 12);

// Requests 3507 (network disks added) and 3508 (deleted).
struct NasPortList {
    int32_t count;
    int32_t ports[kNasMaxPorts];
} __attribute__((packed));
static_assert(sizeof(NasPortList) == 136);

// Request 3440: list the shares of a server.
struct NasSearchRequest {
    int32_t port;
    char server[64];
} __attribute__((packed));
static_assert(sizeof(NasSearchRequest) == 68);

// Answer 8440.
struct NasSearchReply {
    int32_t count;           // as the daemon says; clamp before use
    char paths[kNasMaxPaths][256];
} __attribute__((packed));
static_assert(sizeof(NasSearchReply) == 16388);

// Request 3475 and answer 8431.
struct RecycleRecord {
    int32_t mode;
    int32_t esata;
} __attribute__((packed));
static_assert(sizeof(RecycleRecord) == 8);

struct QuotaEntry {
    uint8_t channel;
    uint8_t pad[3];
    int32_t video_quota;
    int32_t picture_quota;
    int32_t video_used;
    int32_t picture_used;
} __attribute__((packed));
static_assert(sizeof(QuotaEntry) == 20);
static_assert(offsetof(QuotaEntry, video_quota) == 4);
static_assert(offsetof(QuotaEntry, picture_used) == 16);

// Request 3530 and answer 8529 (the answer may stop after its last entry).
struct QuotaRecord {
    int32_t enabled;
    int32_t count;           // as the daemon says; clamp before use
    QuotaEntry entries[kQuotaMaxEntries];
} __attribute__((packed));
static_assert(sizeof(QuotaRecord) == 1288);
static_assert(offsetof(QuotaRecord, entries) == 8);

// A disk group as stored, and request 3436 (same layout).
struct GroupRecord {
    int32_t id;              // 0..15
    char channels[65];
    char second[65];         // kept for the daemon, passed through
    uint8_t pad[2];
} __attribute__((packed));
static_assert(sizeof(GroupRecord) == 136);
static_assert(offsetof(GroupRecord, second) == 69);

// The eSATA auto backup settings as stored.
struct EsataBackupRecord {
    int32_t enable;
    int32_t zero;
    char backup_time[32];
    int32_t stream_type;
    int32_t file_type;
    int32_t recycle;
    char channel[65];
    uint8_t pad[3];
    int32_t device;
    int32_t port;
} __attribute__((packed));
static_assert(sizeof(EsataBackupRecord) == 128);
static_assert(offsetof(EsataBackupRecord, stream_type) == 40);
static_assert(offsetof(EsataBackupRecord, channel) == 52);
static_assert(offsetof(EsataBackupRecord, device) == 120);
static_assert(offsetof(EsataBackupRecord, port) == 124);

// Answer 6317.
struct EsataBackupStatus {
    int32_t status;
    char last_time[32];
    float percent;
    uint64_t capacity;
} __attribute__((packed));
static_assert(sizeof(EsataBackupStatus) == 48);
static_assert(offsetof(EsataBackupStatus, percent) == 36);
static_assert(offsetof(EsataBackupStatus, capacity) == 40);

// Answer 8457: one record per disk that can take an export.
struct ExportDiskRecord {
    uint8_t port;
    uint8_t unread1[151];
    int32_t hdd_type;
    uint8_t unread2[28];
} __attribute__((packed));
static_assert(sizeof(ExportDiskRecord) == 184);
static_assert(offsetof(ExportDiskRecord, hdd_type) == 152);

// Log detail of the network-disk commands (kind 101 or 110).
struct NasLogDetail {
    char kind[16];           // "NFS" or "SMB/CIFS"
    char address[64];
    char directory[128];
} __attribute__((packed));
static_assert(sizeof(NasLogDetail) == 208);
static_assert(offsetof(NasLogDetail, address) == 16);
static_assert(offsetof(NasLogDetail, directory) == 80);

// Log detail of a format (kind 102).
struct FormatLogDetail {
    int32_t port;
    int32_t outcome;         // 1 formatted, -1 not
    uint8_t zero[64];
} __attribute__((packed));
static_assert(sizeof(FormatLogDetail) == 72);

// ---- stored families (shared with the daemon simulator, which keeps them in step) ----

ZUDB_INDEXED_RECORD(group, GroupRecord, "disk_group", kMaxGroups)
ZUDB_SINGLE_RECORD(esata_auto_backup, EsataBackupRecord, "esata_auto_backup")

inline const ZudbKind zudb_kind_disk = {"disk", sizeof(DiskRecord)};
ZUDB_LIST_KIND(zudb_kind_disk)

// Slot ids 0..36: 1..36 are the disks; 0 is only ever written by a disk setting for port 0.
inline bool disk_slot_valid(int port) { return port >= 0 && port <= kMaxDiskSlots; }

// One slot by port id; a never-written slot reads as zeros. 0, or -1 (record untouched) for an
// id out of range.
inline int read_disk(const char *file, DiskRecord *rec, int port)
{
    if (!rec || !disk_slot_valid(port))
        return -1;
    return zudb_record_read(file, zudb_kind_disk, port, 0, rec) < 0 ? -1 : 0;
}

// Stores the record in the slot of its own port id.
inline int write_disk(const char *file, const DiskRecord *rec)
{
    if (!rec || !disk_slot_valid(rec->port))
        return -1;
    return zudb_record_write(file, zudb_kind_disk, rec->port, 0, rec) < 0 ? -1 : 0;
}

// The stored disks 1..36 in port order into disks[36] (zeroed by the caller). Result: the number
// read, or -1.
inline int read_disks(const char *file, DiskRecord *disks, int *count)
{
    int n = 0;
    int rc = zudb_record_each(file, zudb_kind_disk, -1, [&](int64_t id, int64_t, const void *rec) {
        if (id >= 1 && id <= kMaxDiskSlots && n < kMaxDiskSlots)
            memcpy(&disks[n++], rec, sizeof(DiskRecord));
        return n < kMaxDiskSlots;
    });
    if (count)
        *count = n;
    return rc < 0 ? -1 : n;
}

// The stored groups into groups[16] (zeroed by the caller), each at its own id, so that index i
// is always group i: a group never stored stays zero (present[i] false when present is given).
// Result: the number read, or -1.
inline int read_groups(const char *file, GroupRecord *groups, int *count, bool *present = nullptr)
{
    int n = 0;
    int rc = zudb_record_each(file, zudb_kind_group, -1, [&](int64_t id, int64_t, const void *rec) {
        if (id >= 0 && id < kMaxGroups) {
            memcpy(&groups[id], rec, sizeof(GroupRecord));
            if (present)
                present[id] = true;
            ++n;
        }
        return true;
    });
    if (count)
        *count = n;
    return rc < 0 ? -1 : n;
}
