// nvr-db: creates the device's databases, checks and repairs them, reads and writes parameters,
// and lists what is stored. Secrets (account hashes, service passwords) are never printed: they
// show as "(set)"/"(empty)".

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ipc.h"
#include "core/oplog.h"
#include "core/user_store.h"
#include "platform/digest.h"
#include "platform/zudb.h"
#include "platform/zudb_check.h"
#include "tools/nvrdb/defaults.h"

namespace {

const char kUsage[] =
    "usage: nvr-db init [--admin-password PASSWORD]\n"
    "       nvr-db check\n"
    "       nvr-db get-param KEY\n"
    "       nvr-db set-param KEY VALUE\n"
    "       nvr-db dump\n"
    "Works on the databases under $NVR_ROOT.\n"
    "  init       creates the databases with their defaults, keeping what is stored; with\n"
    "             --admin-password creates or resets the full administrator \"admin\"\n"
    "  check      checks every database (what the device's start-up runs); a damaged or\n"
    "             missing one is moved aside and replaced by its last good copy, or by the\n"
    "             defaults, keeping the accounts that can still be read (init does the same)\n"
    "  get-param  prints a parameter (exit 1 when it is not stored)\n"
    "  set-param  stores a parameter, creating it when missing\n"
    "  dump       lists every parameter and record; secrets show as (set) or (empty)\n";

int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

// Parameters whose value is a credential the device presents elsewhere.
bool is_secret_key(const char *key)
{
    // Lower-casing makes the match ignore case: "SmtpPwd" becomes "smtppwd" and matches "pwd".
    std::string k;
    for (const char *p = key; *p; ++p)
        k.push_back((char)tolower((unsigned char)*p));
    // Matches anywhere in the name, so a harmless name that happens to contain "key" is hidden
    // too. A new kind of credential needs its word here, or get-param and dump will print it.
    for (const char *word : {"pass", "pwd", "psd", "secret", "token", "hash", "key"})
        if (k.find(word) != std::string::npos)
            return true;
    return false;
}

// Returns one of two fixed texts, so no part of the value can reach the output; null counts as
// empty.
const char *secret_state(const char *value) { return value && *value ? "(set)" : "(empty)"; }

// A stored text for a terminal: bounded, printable, quoted.
std::string shown(const char *text, size_t max)
{
    std::string out = "\"";
    // Stops at max or at the first zero byte, whichever comes first, so a fixed-width field
    // without a terminator can be passed with its size.
    for (size_t i = 0; i < max && text[i]; ++i) {
        // Unsigned, so that a byte such as 0xe9 prints as \xe9 rather than as a sign-extended
        // negative number.
        unsigned char ch = (unsigned char)text[i];
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += (char)ch;
        } else if (ch >= 0x20 && ch < 0x7f) {
            out += (char)ch;
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", ch);
            out += esc;
        }
    }
    return out + "\"";
}

std::string md5_hex(const char *text)
{
    uint8_t digest[16];
    nvr_md5(text, strlen(text), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < sizeof digest; ++i) {
        // High half first: the byte 0x3f gives "3" then "f", and 16 bytes give 32 digits.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// The full administrator: every right on every channel. permission and remotePermission are -1,
// the widest value an account may hold.
int reset_admin(const char *password)
{
    std::string hash = md5_hex(password);
    // The copy of 33 bytes below relies on exactly 32 digits and their terminating zero.
    if (hash.size() != 32)
        return -1;
    UserRecord rec;
    memset(&rec, 0, sizeof rec);
    bool exists = read_user_by_name(SQLITE_FILE_NAME, "admin", &rec) == 0;
    // Only the id of an existing account is kept. The record is cleared again afterwards, so old
    // rights or a disabled state cannot survive the reset.
    int slot = exists ? rec.id : 0;
    memset(&rec, 0, sizeof rec);
    rec.id = slot;
    rec.enable = 1;
    strcpy(rec.name, "admin");
    memcpy(rec.password, hash.c_str(), 33);
    rec.type = 0;
    // Fills 64 channel flags; the zero left by the memset ends the text.
    for (char *text : {rec.localliveview, rec.localplayback, rec.remoteliveview, rec.remoteplayback})
        memset(text, '1', 64);
    strcpy(rec.addMark, "0");
    for (int i = 0; i < USER_RIGHTS; ++i)
        rec.localRights[i] = rec.remoteRights[i] = 1;
    rec.permission = -1;
    rec.remotePermission = -1;
    // Four masks of 64 bits, with every bit set.
    for (int i = 0; i < 4; ++i)
        rec.channelMasks[i] = ~0ULL;
    // Nothing is committed here; cmd_init commits on success and rolls back on failure.
    return exists ? write_user(SQLITE_FILE_NAME, &rec) : add_user(SQLITE_FILE_NAME, &rec);
}

// Operation log sub types of a store put back: restored from its copy, or made anew.
constexpr int32_t kLogSubImportConfig = 214;
constexpr int32_t kLogSubRestoreDefaults = 215;

const char *const kDurableStores[] = {SQLITE_FILE_NAME, ANPR_DB_FILE, OEM_DB_FILE};

void log_line(const std::string &line)
{
    fprintf(stderr, "nvr-db: %s\n", line.c_str());
}

// Checks every store and repairs what is damaged or missing (a missing store is repaired only
// when it has a copy to come back from: a fresh device has neither). Prints one line per store
// when `report`. 0, or -1 when a store cannot be repaired.
int check_stores(bool report)
{
    int result = 0;
    for (const char *file : kDurableStores) {
        std::string why;
        ZudbHealth h = zudb_check_file(file, &why);
        if (h == ZudbHealth::Sound || (h == ZudbHealth::Missing && !zudb_has_last_good(file))) {
            if (report)
                printf("%s: %s\n", file, h == ZudbHealth::Sound ? "sound" : "not created yet");
            continue;
        }
        bool had_copy = zudb_has_last_good(file);
        int rc = zudb_repair_file(file, [report](const std::string &line) {
            log_line(line);
            if (report)
                printf("%s\n", line.c_str());
        });
        if (rc != 0) {
            result = -1;
            continue;
        }
        cgi_send_operation_log(nullptr, had_copy ? kLogSubImportConfig : kLogSubRestoreDefaults, kLogParamAll, 0);
    }
    // The volatile store holds nothing to keep: a damaged one is only moved aside.
    if (zudb_check_file(VOLATILE_DB_FILE, nullptr) == ZudbHealth::Damaged &&
        zudb_repair_file(VOLATILE_DB_FILE, log_line) != 0)
        result = -1;
    return result;
}

// After the defaults are in place: a copy of every sound store, at most one per run.
int keep_copies(void)
{
    int result = 0;
    for (const char *file : kDurableStores) {
        if (zudb_check_file(file, nullptr) != ZudbHealth::Sound)
            continue;
        if (zudb_keep_last_good(file) != 0) {
            log_line(std::string(file) + ": cannot write its last good copy");
            result = -1;
        }
    }
    return result;
}

int cmd_check(int argc, char **)
{
    if (argc != 2)
        return usage();
    int rc = check_stores(true);
    // What was made anew gets its defaults; every store that is sound now gets its copy.
    if (zudb_init_defaults(kNvrDefaults) != 0) {
        fputs("nvr-db: cannot create the databases\n", stderr);
        rc = -1;
    }
    if (keep_copies() != 0)
        rc = -1;
    return rc == 0 ? 0 : 1;
}

int cmd_init(int argc, char **argv)
{
    const char *password = nullptr;
    if (argc == 4 && strcmp(argv[2], "--admin-password") == 0)
        password = argv[3];
    else if (argc != 2)
        return usage();
    if (password && !*password) {
        fputs("nvr-db: the administrator password may not be empty\n", stderr);
        return usage();
    }
    if (check_stores(false) != 0)
        return 1;
    if (zudb_init_defaults(kNvrDefaults) != 0) {
        fputs("nvr-db: cannot create the databases\n", stderr);
        return 1;
    }
    if (password && (reset_admin(password) != 0 || zudb_commit_all() != 0)) {
        zudb_rollback_all();
        fputs("nvr-db: cannot store the administrator account\n", stderr);
        return 1;
    }
    return keep_copies() == 0 ? 0 : 1;
}

int cmd_get(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    // Asked first because the read below falls back to "", which would make a missing parameter
    // look like one stored empty.
    if (check_param_key(SQLITE_FILE_NAME, argv[2]) != 0) {
        fprintf(stderr, "nvr-db: no parameter %s\n", shown(argv[2], 256).c_str());
        return 1;
    }
    static char value[65536];
    if (get_param_value(SQLITE_FILE_NAME, argv[2], value, sizeof value, "") != 0)
        return 1;
    // An ordinary value is printed as stored, without the quotes and escapes that dump adds.
    puts(is_secret_key(argv[2]) ? secret_state(value) : value);
    return 0;
}

int cmd_set(int argc, char **argv)
{
    if (argc != 4)
        return usage();
    // The commit runs only after the value was accepted, and success is reported only when both
    // worked.
    if (set_param_value(SQLITE_FILE_NAME, argv[2], argv[3]) != 0 || zudb_commit_all() != 0) {
        fputs("nvr-db: cannot store the parameter\n", stderr);
        return 1;
    }
    return 0;
}

void print_rights(const char *label, const void *rights)
{
    int32_t r[USER_RIGHTS];
    // Copying avoids any alignment demand on the source, which must hold USER_RIGHTS 32-bit
    // values.
    memcpy(r, rights, sizeof r);
    printf("    %s:", label);
    for (int i = 0; i < USER_RIGHTS; ++i)
        printf(" %" PRId32, r[i]);
    printf("\n");
}

void print_user(const void *data, size_t size, bool oem)
{
    // The OEM database keeps accounts in a layout of its own, so the caller says which one
    // applies. The size is checked before the copy, so a short record is not read past its end.
    if (oem && size >= sizeof(OemUserRecord)) {
        OemUserRecord r;
        memcpy(&r, data, sizeof r);
        // Only the first byte of the password field is tested and "x" stands in for the rest, so
        // the hash itself is never passed on for printing.
        printf("    id %" PRId32 " enable %" PRId32 " name %s password %s type %" PRId32 " permission %" PRId32
               " remotePermission %" PRId32 "\n",
               r.id, r.enable, shown(r.name, sizeof r.name).c_str(),
               secret_state(r.password[0] ? "x" : ""), r.type, r.permission, r.remotePermission);
        return;
    }
    if (size < sizeof(UserRecord))
        return;
    UserRecord r;
    memcpy(&r, data, sizeof r);
    printf("    id %" PRId32 " enable %" PRId32 " name %s password %s type %" PRId32 " permission %" PRId32
           " remotePermission %" PRId32 "\n",
           r.id, r.enable, shown(r.name, sizeof r.name).c_str(), secret_state(r.password[0] ? "x" : ""),
           r.type, r.permission, r.remotePermission);
    print_rights("local rights", (const char *)&r + offsetof(UserRecord, localRights));
    print_rights("remote rights", (const char *)&r + offsetof(UserRecord, remoteRights));
    // 65 covers the 64 channel flags and their terminator.
    printf("    localliveview %s\n    localplayback %s\n    remoteliveview %s\n    remoteplayback %s\n",
           shown(r.localliveview, 65).c_str(), shown(r.localplayback, 65).c_str(),
           shown(r.remoteliveview, 65).c_str(), shown(r.remoteplayback, 65).c_str());
    printf("    masks %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", r.channelMasks[0],
           r.channelMasks[1], r.channelMasks[2], r.channelMasks[3]);
}

// Records other than accounts are listed without content: several layouts hold service
// passwords (mail, DDNS, PPPoE, cameras) that would show in a byte dump.
int cmd_dump(int argc, char **)
{
    if (argc != 2)
        return usage();
    int result = 0;
    for (const char *file : {SQLITE_FILE_NAME, ANPR_DB_FILE, OEM_DB_FILE}) {
        printf("database %s\n", file);
        // A database that does not exist yet is reported and skipped, without making the exit
        // status a failure.
        if (!zudb_file_exists(file)) {
            printf("  (not created)\n");
            continue;
        }
        int n = zudb_param_each(file, [](const char *key, const char *value) {
            printf("  param %s = %s\n", shown(key, 256).c_str(),
                   is_secret_key(key) ? secret_state(value) : shown(value, 1024).c_str());
            return true;
        });
        bool oem = strcmp(file, OEM_DB_FILE) == 0;
        int m = zudb_raw_each(file, [oem](const char *kind, int64_t id1, int64_t id2, const void *data, size_t size) {
            printf("  record %s [%" PRId64 ", %" PRId64 "] %zu bytes\n", shown(kind, 64).c_str(), id1, id2, size);
            // Only accounts are decoded; other kinds show just their ids and size.
            if (strcmp(kind, "user") == 0)
                print_user(data, size, oem);
            return true;
        });
        // A failed listing is remembered while the loop goes on, so one unreadable database does
        // not hide the others.
        if (n < 0 || m < 0)
            result = 1;
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const char *cmd = argv[1];
    int rc;
    if (strcmp(cmd, "init") == 0)
        rc = cmd_init(argc, argv);
    else if (strcmp(cmd, "check") == 0)
        rc = cmd_check(argc, argv);
    else if (strcmp(cmd, "get-param") == 0)
        rc = cmd_get(argc, argv);
    else if (strcmp(cmd, "set-param") == 0)
        rc = cmd_set(argc, argv);
    else if (strcmp(cmd, "dump") == 0)
        rc = cmd_dump(argc, argv);
    else if (strcmp(cmd, "-h") == 0 || strcmp(cmd, "--help") == 0 || strcmp(cmd, "help") == 0) {
        fputs(kUsage, stdout);
        rc = 0;
    } else
        rc = usage();
    zudb_close_all();
    // What a repair logged reaches the device log when the daemon runs.
    cgi_ipc_send_notices(true);
    return rc;
}
