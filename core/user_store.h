// User accounts as stored in the configuration database: 100 slots of UserRecord, a slot in use
// when its enable field is not 0, and the account list of the OEM database. The stored password
// field holds the hash a login must present; nothing here ever prints or logs it.
#pragma once
#include <cstddef>
#include <cstdint>

#define MAX_USERS 100
#define USER_RIGHTS 10

// One account (544 bytes). Channel texts hold one '0'/'1' per channel, NUL-terminated.
struct UserRecord {
    int32_t id;                  // slot 0..99
    int32_t enable;              // 1 in use, 0 deleted slot
    char name[64];
    char password[33];           // 32-character hash a login's "md5" must match
    char reserved[3];
    int32_t type;                // 0..3; type 3 may not log in through the web interface
    char localliveview[65];
    char localplayback[65];
    char remoteliveview[65];
    char remoteplayback[65];
    char unused1[33];
    char addMark[16];            // "0" for an account added through the interface
    char unused2[3];
    int32_t localRights[USER_RIGHTS];  // in the order of kUserLocalRightNames
    int32_t remoteRights[USER_RIGHTS]; // in the order of kUserRemoteRightNames
    int32_t permission;          // -1 or more
    int32_t remotePermission;    // -1 or more
    uint64_t channelMasks[4];    // bit n when character n of the four channel texts is '1'
} __attribute__((packed));
static_assert(sizeof(UserRecord) == 544);
static_assert(offsetof(UserRecord, enable) == 4);
static_assert(offsetof(UserRecord, name) == 8);
static_assert(offsetof(UserRecord, password) == 72);
static_assert(offsetof(UserRecord, reserved) == 105);
static_assert(offsetof(UserRecord, type) == 108);
static_assert(offsetof(UserRecord, localliveview) == 112);
static_assert(offsetof(UserRecord, localplayback) == 177);
static_assert(offsetof(UserRecord, remoteliveview) == 242);
static_assert(offsetof(UserRecord, remoteplayback) == 307);
static_assert(offsetof(UserRecord, unused1) == 372);
static_assert(offsetof(UserRecord, addMark) == 405);
static_assert(offsetof(UserRecord, unused2) == 421);
static_assert(offsetof(UserRecord, localRights) == 424);
static_assert(offsetof(UserRecord, remoteRights) == 464);
static_assert(offsetof(UserRecord, permission) == 504);
static_assert(offsetof(UserRecord, remotePermission) == 508);
static_assert(offsetof(UserRecord, channelMasks) == 512);

inline constexpr const char *kUserLocalRightNames[USER_RIGHTS] = {
    "localLiveView", "localPlayback", "localRetrieve", "localSmartAnalysis", "localEvent",
    "localCamera", "localStorage", "localSettings", "localStatus", "localShutdown"};
inline constexpr const char *kUserRemoteRightNames[USER_RIGHTS] = {
    "remoteLiveView", "remotePlayback", "remoteRetrieve", "remoteSmartAnalysis", "remoteEvent",
    "remoteCamera", "remoteStorage", "remoteSettings", "remoteStatus", "remoteShutdown"};

// An account of the OEM database (544 bytes; the tail is not read).
struct OemUserRecord {
    int32_t id;
    int32_t enable;
    char name[64];
    char password[33];
    char reserved[3];
    int32_t type;
    int32_t permission;
    int32_t remotePermission;
    char unused[424];
} __attribute__((packed));
static_assert(sizeof(OemUserRecord) == 544);
static_assert(offsetof(OemUserRecord, name) == 8);
static_assert(offsetof(OemUserRecord, password) == 72);
static_assert(offsetof(OemUserRecord, type) == 108);
static_assert(offsetof(OemUserRecord, permission) == 112);
static_assert(offsetof(OemUserRecord, remotePermission) == 116);

// Slot id (0..99) into *rec; a never-written slot reads as zeros. rec->id is always the slot, so
// that a record read and written back lands in the same slot. 0, or -1 (bad id: rec untouched).
int read_user(const char *file, UserRecord *rec, int id);
// Stores rec in slot rec->id (0..99). Deleting an account writes a record holding only its id.
int write_user(const char *file, const UserRecord *rec);
// Fills recs[slot] for all 100 slots (unused slots zero, id set). *count is one past the last
// slot in use, so a walk `i < count` that checks enable sees every account. Returns the number of
// accounts in use, or -1.
int read_users(const char *file, UserRecord recs[MAX_USERS], int *count);
// Number of accounts in use, or -1.
int read_user_count(const char *file);
// 0 and *rec filled when an account in use has exactly this name; else -1 (rec untouched).
int read_user_by_name(const char *file, const char *name, UserRecord *rec);
// Stores rec in the first free slot and sets rec->id: 0, or -1 when all 100 are in use.
int add_user(const char *file, UserRecord *rec);
// As read_users, for the OEM database; a missing OEM file reads as no accounts.
int read_users_oem(const char *file, OemUserRecord recs[MAX_USERS], int *count);
