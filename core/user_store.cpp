// User account slots over the generic record store (kind "user", id1 = slot). The slot is the
// record's identity: reads stamp it into rec->id, so that a record read and written back never
// lands in another account's slot.
#include "core/user_store.h"

#include <cstring>

#include "platform/zudb.h"
#include "platform/zudb_kinds.h"

namespace {

const ZudbKind kUserKind = {"user", sizeof(UserRecord)};
ZUDB_LIST_KIND(kUserKind)
const ZudbKind kOemUserKind = {"user", sizeof(OemUserRecord)};

// One failed read ends the walk with -1; recs is then partly filled and *count is not set.
template <typename Rec> int read_slots(const char *file, const ZudbKind &kind, Rec *recs, int *count)
{
    if (!recs)
        return -1;
    int in_use = 0, last = -1;
    for (int slot = 0; slot < MAX_USERS; ++slot) {
        if (zudb_record_read(file, kind, slot, 0, &recs[slot]) < 0)
            return -1;
        recs[slot].id = slot;
        if (recs[slot].enable != 0) {
            ++in_use;
            last = slot;
        }
    }
    // With slots 0 and 5 in use the result is 2 and *count is 6; with none in use, last stays -1
    // and *count is 0.
    if (count)
        *count = last + 1;
    return in_use;
}

} // namespace

int read_user(const char *file, UserRecord *rec, int id)
{
    if (!rec || id < 0 || id >= MAX_USERS)
        return -1;
    int r = zudb_record_read(file, kUserKind, id, 0, rec);
    // The slot is stamped even when the read failed, so only a bad argument leaves rec alone.
    rec->id = id;
    return r < 0 ? -1 : 0;
}

int write_user(const char *file, const UserRecord *rec)
{
    if (!rec || rec->id < 0 || rec->id >= MAX_USERS)
        return -1;
    return zudb_record_write(file, kUserKind, rec->id, 0, rec) < 0 ? -1 : 0;
}

int read_users(const char *file, UserRecord recs[MAX_USERS], int *count)
{
    return read_slots(file, kUserKind, recs, count);
}

int read_users_oem(const char *file, OemUserRecord recs[MAX_USERS], int *count)
{
    return read_slots(file, kOemUserKind, recs, count);
}

int read_user_count(const char *file)
{
    UserRecord rec;
    int in_use = 0;
    for (int slot = 0; slot < MAX_USERS; ++slot) {
        if (read_user(file, &rec, slot) != 0)
            return -1;
        // Any non-zero enable adds exactly one.
        in_use += rec.enable != 0;
    }
    return in_use;
}

int read_user_by_name(const char *file, const char *name, UserRecord *rec)
{
    if (!name || !rec)
        return -1;
    UserRecord cur;
    for (int slot = 0; slot < MAX_USERS; ++slot) {
        if (read_user(file, &cur, slot) != 0)
            return -1;
        cur.name[sizeof cur.name - 1] = '\0'; // a stored name without terminator stays in bounds
        // Slots not in use are skipped, so a name left in one never matches. Among equal names the
        // lowest slot wins.
        if (cur.enable != 0 && strcmp(cur.name, name) == 0) {
            *rec = cur;
            return 0;
        }
    }
    return -1;
}

int add_user(const char *file, UserRecord *rec)
{
    if (!rec)
        return -1;
    UserRecord cur;
    for (int slot = 0; slot < MAX_USERS; ++slot) {
        if (read_user(file, &cur, slot) != 0)
            return -1;
        if (cur.enable != 0)
            continue;
        // write_user takes the slot from rec->id, so it is set before the write; a failed write
        // puts the caller's id back.
        int old_id = rec->id;
        rec->id = slot;
        if (write_user(file, rec) != 0) {
            rec->id = old_id;
            return -1;
        }
        return 0;
    }
    return -1;
}
