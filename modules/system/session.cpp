// The session store: records of a kind of their own in the configuration database, keyed by the
// first bytes of the id's digest (the full digest is compared, in constant time).
#include "modules/system/session.h"

#include <cstring>
#include <ctime>
#include <vector>

#include <openssl/crypto.h>

#include "platform/digest.h"
#include "platform/zudb.h"
#include "platform/zudb_kinds.h"

namespace {

const ZudbKind kSessionKind = {"session", sizeof(SessionRecord)};
ZUDB_LIST_LOCAL_KIND(kSessionKind)

bool valid_id(const char *id)
{
    // The bound of 33 stops the scan early on overlong text, which then measures 33 instead of 32
    // and is refused.
    if (!id || strnlen(id, kSessionIdLen + 1) != kSessionIdLen)
        return false;
    for (size_t i = 0; i < kSessionIdLen; ++i)
        if (id[i] < '0' || id[i] > '9')
            return false;
    return true;
}

// Hashes exactly 32 bytes without looking for a terminator, so the id must come from
// get_session_id or have passed valid_id first.
bool digest_of(const char *id, uint8_t out[32])
{
    nvr_sha256(id, kSessionIdLen, out);
    return true;
}

// Packs the first eight digest bytes, highest first, and clears the top bit so that the key is
// never negative: a digest starting FF 00 gives a key starting 7F 00. Different digests can
// therefore share a key, which is why read_by_digest compares all 32 bytes.
int64_t key_of(const uint8_t digest[32])
{
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | digest[i];
    return static_cast<int64_t>(k & 0x7FFFFFFFFFFFFFFFULL);
}

bool expired(const SessionRecord &r, int64_t now, int idle)
{
    // The limit itself still counts as live: with idle 1800, a session last used 1800 seconds ago
    // passes and one at 1801 is expired.
    return now - r.lastUse > idle;
}

// The credential of a session: its id's digest and the stored hash (as far as it is a text)
// under one SHA-256, so that equal passwords never give equal stored values.
void credential_of(const uint8_t digest[32], const char *hash, size_t hash_size, uint8_t out[32])
{
    uint8_t in[32 + 64] = {};
    memcpy(in, digest, 32);
    size_t n = hash ? strnlen(hash, hash_size < 64 ? hash_size : 64) : 0;
    if (n)
        memcpy(in + 32, hash, n);
    nvr_sha256(in, 32 + n, out);
    OPENSSL_cleanse(in, sizeof in);
}

void copy_cut(char *dst, size_t size, const char *src)
{
    size_t n = src ? strnlen(src, size - 1) : 0;
    memset(dst, 0, size);
    if (n)
        memcpy(dst, src, n);
}

// Reads the session whose digest is `digest`; 0 when stored under its key with that digest.
int read_by_digest(const uint8_t digest[32], SessionRecord *out)
{
    if (zudb_record_read(SQLITE_FILE_NAME, kSessionKind, key_of(digest), 0, out) != 0)
        return -1;
    return CRYPTO_memcmp(out->digest, digest, 32) == 0 ? 0 : -1;
}

void purge_expired(int64_t now, int idle)
{
    // Keys are gathered first and deleted after the walk, so the records are not changed while
    // they are being iterated.
    std::vector<int64_t> stale;
    zudb_record_each(SQLITE_FILE_NAME, kSessionKind, -1,
                     [&](int64_t id1, int64_t, const void *rec) {
                         SessionRecord r;
                         memcpy(&r, rec, sizeof r);
                         if (expired(r, now, idle))
                             stale.push_back(id1);
                         return true;
                     });
    for (int64_t key : stale)
        zudb_record_delete(SQLITE_FILE_NAME, kSessionKind, key, 0);
}

} // namespace

// The values 0 to 249 hold each last digit 25 times; accepting 250 to 255 would favour 0 to 5.
// Rejected bytes leave gaps, so another pool is drawn until 32 digits are there.
int get_session_id(char *buf)
{
    if (!buf)
        return -1;
    buf[0] = '\0';
    size_t n = 0;
    uint8_t pool[64];
    while (n < kSessionIdLen) {
        if (!nvr_random(pool, sizeof pool))
            return -1;
        // Only bytes below 250 keep the digits uniform.
        for (size_t i = 0; i < sizeof pool && n < kSessionIdLen; ++i)
            if (pool[i] < 250)
                buf[n++] = static_cast<char>('0' + pool[i] % 10);
    }
    buf[n] = '\0';
    return 0;
}

int session_idle_timeout(void)
{
    int v = get_param_int(SQLITE_FILE_NAME, "session_idle_timeout", kSessionIdleDefault);
    // A zero or negative setting falls back to the default; taken literally, it would end sessions
    // almost at once.
    return v > 0 ? v : kSessionIdleDefault;
}

int session_create(SessionKind kind, int user_id, const char *user, int type, const char *addr,
                   const char *hash, size_t hash_size, char *id_out)
{
    if (!id_out)
        return -1;
    id_out[0] = '\0';
    int64_t now = time(nullptr);
    int idle = session_idle_timeout();
    purge_expired(now, idle);

    SessionRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.kind = kind;
    rec.userId = user_id;
    copy_cut(rec.user, sizeof rec.user, user);
    rec.type = type;
    copy_cut(rec.addr, sizeof rec.addr, addr);
    rec.created = now;
    rec.lastUse = now;

    char id[kSessionIdLen + 1];
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (get_session_id(id) != 0 || !digest_of(id, rec.digest))
            return -1;
        if (kind == kSessionAccount)
            credential_of(rec.digest, hash, hash_size, rec.credential);
        SessionRecord other;
        // A key already in use (practically never) draws again rather than replace a session.
        if (zudb_record_read(SQLITE_FILE_NAME, kSessionKind, key_of(rec.digest), 0, &other) == 0)
            continue;
        if (zudb_record_write(SQLITE_FILE_NAME, kSessionKind, key_of(rec.digest), 0, &rec) != 0)
            return -1;
        memcpy(id_out, id, sizeof id);
        return 0;
    }
    return -1;
}

int session_find(const char *id, const char *user, SessionRecord *out)
{
    if (!valid_id(id) || !user || !out)
        return -1;
    uint8_t digest[32];
    if (!digest_of(id, digest))
        return -1;
    SessionRecord rec;
    if (read_by_digest(digest, &rec) != 0)
        return -1;
    // Terminates both texts before strcmp, in case a stored field fills its whole array.
    rec.user[sizeof rec.user - 1] = '\0';
    rec.addr[sizeof rec.addr - 1] = '\0';
    if (strcmp(rec.user, user) != 0)
        return -1;
    if (expired(rec, time(nullptr), session_idle_timeout()))
        return -1;
    *out = rec;
    return 0;
}

bool session_credential_holds(const SessionRecord &rec, const char *hash, size_t hash_size)
{
    if (rec.kind != kSessionAccount)
        return true;
    uint8_t want[32];
    credential_of(rec.digest, hash, hash_size, want);
    return CRYPTO_memcmp(want, rec.credential, sizeof want) == 0;
}

int session_rebind(SessionRecord *rec, const char *hash, size_t hash_size)
{
    if (!rec || rec->kind != kSessionAccount)
        return -1;
    credential_of(rec->digest, hash, hash_size, rec->credential);
    return zudb_record_write(SQLITE_FILE_NAME, kSessionKind, key_of(rec->digest), 0, rec) == 0 ? 0 : -1;
}

int session_touch(SessionRecord *rec)
{
    if (!rec)
        return -1;
    // The last use is kept to within a coarse step: a request in the same step writes nothing
    // (no synced write per request, no flash wear), and expiry is still honoured to that step.
    int64_t now = time(nullptr);
    // With lastUse 1000, a request at 1059 writes nothing and one at 1060 does. If the clock was
    // set back, now is below lastUse and the record is rewritten, so lastUse does not stay in the
    // future.
    if (now >= rec->lastUse && now - rec->lastUse < kSessionTouchStep)
        return 0;
    rec->lastUse = now;
    return zudb_record_write(SQLITE_FILE_NAME, kSessionKind, key_of(rec->digest), 0, rec) == 0 ? 0 : -1;
}

int session_delete(const char *id)
{
    uint8_t digest[32];
    SessionRecord rec;
    if (!valid_id(id) || !digest_of(id, digest) || read_by_digest(digest, &rec) != 0)
        return -1;
    return zudb_record_delete(SQLITE_FILE_NAME, kSessionKind, key_of(digest), 0) == 0 ? 0 : -1;
}

int cookie_value(const char *cookie, const char *name, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    if (!cookie || !name)
        return -1;
    size_t name_len = strlen(name);
    const char *p = cookie;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char *end = strchr(p, ';');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        // The length test keeps p[name_len] inside this pair, and the '=' test stops "user" from
        // matching "username=x". For "user=ab " the value length is 8 - 4 - 1 = 3, trimmed to 2.
        if (len > name_len && strncmp(p, name, name_len) == 0 && p[name_len] == '=') {
            const char *v = p + name_len + 1;
            size_t vlen = len - name_len - 1;
            while (vlen > 0 && (v[vlen - 1] == ' ' || v[vlen - 1] == '\t'))
                --vlen;
            if (vlen >= size)
                return -1;
            memcpy(buf, v, vlen);
            buf[vlen] = '\0';
            return 0;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return -1;
}

int session_end_account(int user_id, const uint8_t *keep)
{
    std::vector<int64_t> ended;
    int rc = zudb_record_each(SQLITE_FILE_NAME, kSessionKind, -1, [&](int64_t id1, int64_t, const void *rec) {
        SessionRecord r;
        memcpy(&r, rec, sizeof r);
        // Mail-link sessions are passed over by the kind test, whatever their userId.
        if (r.kind == kSessionAccount && r.userId == user_id && !(keep && CRYPTO_memcmp(r.digest, keep, 32) == 0))
            ended.push_back(id1);
        return true;
    });
    if (rc < 0)
        return -1;
    for (int64_t key : ended)
        if (zudb_record_delete(SQLITE_FILE_NAME, kSessionKind, key, 0) != 0)
            return -1;
    return static_cast<int>(ended.size());
}
