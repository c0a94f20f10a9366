// Login sessions kept on the device. The session id handed to the browser is stored only as its
// SHA-256 digest, with the user, the account type, the client address and the last-use time; a
// session ends at logout or after "session_idle_timeout" seconds without a request. Nothing here
// ever writes an id, a digest or a hash to a log.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSessionIdLen = 32; // decimal digits
constexpr int kSessionIdleDefault = 1800;
constexpr int64_t kSessionTouchStep = 60; // seconds between refreshes of a session's last use

enum SessionKind : int32_t {
    kSessionAccount = 0, // a login of an account ("/1000")
    kSessionMailLink = 1, // the mail-link login ("/1018"): user "temp", live view only
};

// One stored session.
struct SessionRecord {
    uint8_t digest[32]; // SHA-256 of the session id
    int32_t kind;       // SessionKind
    int32_t userId;     // account slot at login; -1 for the mail link
    char user[64];      // user name, NUL-terminated
    int32_t type;       // account type at login
    char addr[46];      // client address at login, NUL-terminated
    uint8_t reserved[2];
    int64_t created;    // UTC seconds
    int64_t lastUse;    // UTC seconds of the last accepted request
    // SHA-256 of the digest above and the account's stored password hash at login: a session
    // stands for the password it was opened with, so that whatever replaces the password (an
    // edit, an import) ends it. Zero for the mail link.
    uint8_t credential[32];
} __attribute__((packed));
static_assert(sizeof(SessionRecord) == 204);
static_assert(offsetof(SessionRecord, kind) == 32);
static_assert(offsetof(SessionRecord, userId) == 36);
static_assert(offsetof(SessionRecord, user) == 40);
static_assert(offsetof(SessionRecord, type) == 104);
static_assert(offsetof(SessionRecord, addr) == 108);
static_assert(offsetof(SessionRecord, created) == 156);
static_assert(offsetof(SessionRecord, lastUse) == 164);
static_assert(offsetof(SessionRecord, credential) == 172);

// Writes 32 decimal digits from the system's secure random source into buf (>= 33 bytes).
// 0, or -1 (buf "") when the random source fails.
int get_session_id(char *buf);

// Idle time after which a session ends: parameter "session_idle_timeout", default 1800 s.
int session_idle_timeout(void);

// Starts a session: a fresh id into id_out (>= 33 bytes), its record stored, bound to the
// account's stored password hash `hash` (at most hash_size bytes; null for the mail link).
// Expired sessions are removed on the way. 0, or -1 (nothing stored, id_out "").
int session_create(SessionKind kind, int user_id, const char *user, int type, const char *addr,
                   const char *hash, size_t hash_size, char *id_out);

// True when the session was opened with this stored password hash (always for the mail link).
bool session_credential_holds(const SessionRecord &rec, const char *hash, size_t hash_size);

// Binds a live session to the account's new password hash (the session that changed it). 0 or -1.
int session_rebind(SessionRecord *rec, const char *hash, size_t hash_size);

// Looks up the live session named by id and user (the two cookies). 0 and *out filled, or -1
// for a malformed id, an unknown or expired session, or another user.
int session_find(const char *id, const char *user, SessionRecord *out);

// Marks the session used now, unless its last use is less than kSessionTouchStep old. 0 or -1.
int session_touch(SessionRecord *rec);

// Ends every account session of the account slot user_id, except the one whose digest is `keep`
// (null: none kept). Number ended, or -1.
int session_end_account(int user_id, const uint8_t *keep);

// Ends the session with this id (any user). 0 when one was removed, else -1.
int session_delete(const char *id);

// Value of the first cookie `name` in a Cookie header text: exact name match, blanks around the
// pair skipped, the value up to ';'. 0, or -1 (buf "") when absent or longer than size-1.
int cookie_value(const char *cookie, const char *name, char *buf, size_t size);
