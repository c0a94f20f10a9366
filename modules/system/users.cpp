// User accounts ("/6070"-"/6077"): list, add, change and delete the 100 account slots, the OEM
// account list and the PoE camera password requests. Password hashes are never answered.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/ipc.h"
#include "core/json.h"
#include "core/oplog.h"
#include "core/secret.h"
#include "core/user_store.h"
#include "front/dispatchreq.h"
#include "modules/system/system.h"
#include "platform/paths.h"
#include "platform/zudb.h"

namespace {

// Handlers parse the JSON request, fill or load a UserRecord, store it in the user database and
// announce the change over IPC before answering the browser. An account is a slot whose enable
// flag says whether it is in use, so deleting means writing a zeroed record over the slot. Add,
// change and delete keep one order: checks against the stored accounts, the write, the end of
// affected sessions, the notice, the answer. The PoE password request is split in two, and
// g_callback_done tells the asking handler whether the callback has already answered.
constexpr int32_t kLogSubSettings = 204;
constexpr int32_t kLogParamAddUser = 921;
constexpr int32_t kLogParamDelUser = 922;

// Bit n set when character n (0..63) of a channel text is '1'.
uint64_t channel_mask_of(const char *text, size_t size)
{
    uint64_t mask = 0;
    size_t n = strnlen(text, size);
    // The 64 limit keeps the shift inside the mask, and 1ULL is needed for characters past 31. The
    // text "1010" sets bits 0 and 2 and gives 5.
    for (size_t i = 0; i < n && i < 64; ++i)
        if (text[i] == '1')
            mask |= 1ULL << i;
    return mask;
}

// Pairs a JSON key with the byte offset of its text in UserRecord, so one loop can fill all four
// texts and another can derive their masks by index.
struct ChannelText {
    const char *key;
    size_t offset;
};

// The four channel texts, in the order of UserRecord::channelMasks.
const ChannelText kChannelTexts[] = {
    {"localliveview", offsetof(UserRecord, localliveview)},
    {"localplayback", offsetof(UserRecord, localplayback)},
    {"remoteliveview", offsetof(UserRecord, remoteliveview)},
    {"remoteplayback", offsetof(UserRecord, remoteplayback)},
};
// The size of one text stands for all four, so the four arrays in UserRecord must keep the same
// length.
constexpr size_t kChannelTextSize = sizeof(UserRecord::localliveview);

char *channel_text(UserRecord &u, const ChannelText &t)
{
    return reinterpret_cast<char *>(&u) + t.offset;
}

// Takes the members present: the twenty rights and the four channel texts.
void take_rights_and_channels(json_object *req, UserRecord &u)
{
    // A right missing from the form keeps the value already in u: zero for a new account, the
    // stored value for a change. The name tables and the rights arrays share the index i.
    for (int i = 0; i < USER_RIGHTS; ++i) {
        if (json_object *v = json_member(req, kUserLocalRightNames[i]))
            u.localRights[i] = json_object_get_int(v);
        if (json_object *v = json_member(req, kUserRemoteRightNames[i]))
            u.remoteRights[i] = json_object_get_int(v);
    }
    for (const ChannelText &t : kChannelTexts)
        if (json_object *v = json_member(req, t.key))
            json_copy_string(v, channel_text(u, t), kChannelTextSize);
}

// Another account in use already has this name (as it will be stored).
bool name_taken(const char *name, int except_id)
{
    UserRecord other;
    memset(&other, 0, sizeof other);
    // A disabled slot does not reserve its name. Passing -1 as except_id excludes no slot, while a
    // change passes its own id so that an account may keep its name.
    return read_user_by_name(SQLITE_FILE_NAME, name, &other) == 0 && other.enable != 0 &&
           other.id != except_id;
}

void notify_users_changed(const int32_t *id)
{
    nvr_notify(kReqUsersChanged, id, id ? sizeof *id : 0);
}

json_object *user_json(const UserRecord &u)
{
    json_object *o = json_object_new_object();
    answer_add_int(o, "id", u.id);
    answer_add_int(o, "enable", u.enable);
    answer_add_text(o, "name", record_text(u.name, sizeof u.name).c_str());
    answer_add_text(o, "password", ""); // the hash never leaves the device
    answer_add_int(o, "type", u.type);
    answer_add_account_rights(o, u, "remotePermission");
    return o;
}

// Both bounds are inclusive, and an absent key fails just like a value out of range.
bool has_int_at_least(json_object *req, const char *key, int low, int high)
{
    json_object *v = json_member(req, key);
    if (!v)
        return false;
    int x = json_object_get_int(v);
    return x >= low && x <= high;
}

int check_new_user_info(json_object *req)
{
    // All three numbers must be present. A permission may be -1 or more, while type is limited to
    // 0..3.
    return has_int_at_least(req, "type", 0, 3) && has_int_at_least(req, "permission", -1, INT32_MAX) &&
                   has_int_at_least(req, "remotePermission", -1, INT32_MAX)
               ? 0
               : -1;
}

// The account in slot id is the only enabled administrator: it may not be deleted, demoted or
// disabled, or no one could administer the recorder any more.
bool last_admin(int id)
{
    std::vector<UserRecord> users(MAX_USERS);
    memset(users.data(), 0, users.size() * sizeof(UserRecord));
    int count = 0;
    if (read_users(SQLITE_FILE_NAME, users.data(), &count) < 0)
        return true; // unreadable: change nothing
    // The count comes from the store, so it is capped before it is used to index the vector of
    // MAX_USERS records.
    if (count > MAX_USERS)
        count = MAX_USERS;
    bool target = false;
    int admins = 0;
    for (int i = 0; i < count; ++i) {
        if (!users[i].enable || users[i].type != 0)
            continue;
        ++admins;
        if (users[i].id == id)
            target = true;
    }
    // With enabled administrators in slots 0 and 5 the count is 2 and either may go. With slot 0
    // alone, id 0 gives true, but id 5 gives false because it was not found among the
    // administrators.
    return target && admins <= 1;
}

// A delete form must carry type as well as id; one with the id alone is refused.
int check_del_user_info(json_object *req)
{
    return has_int_at_least(req, "id", 0, MAX_USERS - 1) && has_int_at_least(req, "type", 0, 3) ? 0 : -1;
}

} // namespace

void on_get_user_list(char *)
{
    std::vector<UserRecord> users(MAX_USERS);
    memset(users.data(), 0, users.size() * sizeof(UserRecord));
    int count = 0;
    JsonPtr list(json_object_new_array());
    // A failed read leaves the list empty, so the browser still receives a valid JSON array.
    if (read_users(SQLITE_FILE_NAME, users.data(), &count) >= 0) {
        if (count > MAX_USERS)
            count = MAX_USERS;
        for (int i = 0; i < count; ++i)
            if (users[i].enable)
                json_object_array_add(list.get(), user_json(users[i]));
    }
    cgi_writeback_webserver(1, json_object_to_json_string(list.get()));
}

void on_add_new_user(char *request)
{
    if (read_user_count(SQLITE_FILE_NAME) > MAX_USERS - 1) {
        cgi_writeback_webserver(0, "FAILED_FULL");
        return;
    }
    JsonPtr req = json_parse_text(request);
    if (!req || check_new_user_info(req.get()) != 0)
        return;

    UserRecord u;
    memset(&u, 0, sizeof u);
    json_copy_string(json_member(req.get(), "name"), u.name, sizeof u.name);
    if (name_taken(u.name, -1)) {
        cgi_writeback_webserver(0, "SAMEUSER");
        return;
    }
    u.enable = 1;
    // Through the secret rule, as a change does: the mask shown for secrets is never stored as a
    // hash (a login sending the mask would match it).
    if (json_object *v = json_member(req.get(), "password"))
        secret_take(u.password, sizeof u.password, json_object_get_string(v));
    u.type = json_object_get_int(json_member(req.get(), "type"));
    u.permission = json_object_get_int(json_member(req.get(), "permission"));
    u.remotePermission = json_object_get_int(json_member(req.get(), "remotePermission"));
    take_rights_and_channels(req.get(), u);
    for (size_t i = 0; i < 4; ++i)
        u.channelMasks[i] = channel_mask_of(channel_text(u, kChannelTexts[i]), kChannelTextSize);
    strcpy(u.addMark, "0");

    if (add_user(SQLITE_FILE_NAME, &u) != 0) {
        cgi_writeback_webserver(0, "FAILED_FULL");
        return;
    }
    // A fresh account in a slot never inherits a session of the slot's earlier account.
    cgi_end_account_sessions(u.id, false);
    notify_users_changed(nullptr);
    nvr_log(kLogSubSettings, kLogParamAddUser, 0);
    char answer[32];
    snprintf(answer, sizeof answer, "id=%d", u.id);
    cgi_writeback_webserver(0, answer);
}

void on_set_user_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    // Only an account in use can be changed here: a new one goes through add and its checks.
    if (!req || !has_int_at_least(req.get(), "id", 0, MAX_USERS - 1))
        return;
    int32_t id = json_object_get_int(json_member(req.get(), "id"));
    UserRecord u;
    memset(&u, 0, sizeof u);
    if (read_user(SQLITE_FILE_NAME, &u, id) != 0 || u.enable == 0)
        return;
    u.enable = 1;
    // Kept to compare the type, name and password after the form has been applied.
    const UserRecord before = u;

    if (json_object *v = json_member(req.get(), "name")) {
        // The new name goes to a local buffer first, so u keeps its old name until the duplicate
        // check has passed.
        char name[sizeof u.name];
        json_copy_string(v, name, sizeof name);
        if (name_taken(name, id)) {
            cgi_writeback_webserver(0, "SAMEUSER");
            return;
        }
        // The memcpy below brings no terminator, so the field must be cleared first: "bob" over
        // "admin" would otherwise read "bobin".
        memset(u.name, 0, sizeof u.name);
        memcpy(u.name, name, strlen(name));
    }
    if (json_object *v = json_member(req.get(), "password"))
        secret_take(u.password, sizeof u.password, json_object_get_string(v));
    if (json_object *v = json_member(req.get(), "type"))
        u.type = json_object_get_int(v);
    take_rights_and_channels(req.get(), u);
    // last_admin reads the stored accounts, so this must come before write_user, while the account
    // still counts as an administrator there. It is consulted just when type leaves 0.
    if (before.type == 0 && u.type != 0 && last_admin(id))
        return;

    if (write_user(SQLITE_FILE_NAME, &u) != 0) {
        cgi_error_to_webserver(0);
        return;
    }
    // A new name is another account: none of its sessions stay. A new password ends every other
    // session of the account; the one that made the change stays.
    if (strncmp(before.name, u.name, sizeof u.name) != 0)
        cgi_end_account_sessions(id, false);
    else if (memcmp(before.password, u.password, sizeof u.password) != 0)
        cgi_end_account_sessions(id, true);
    notify_users_changed(&id);
    cgi_writeback_webserver(0, "OK");
}

void on_del_user_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_del_user_info(req.get()) != 0)
        return;
    UserRecord u;
    memset(&u, 0, sizeof u);
    u.id = json_object_get_int(json_member(req.get(), "id"));
    if (last_admin(u.id))
        return;
    if (write_user(SQLITE_FILE_NAME, &u) != 0) {
        cgi_error_to_webserver(0);
        return;
    }
    int32_t id = u.id;
    cgi_end_account_sessions(id, false);
    notify_users_changed(&id);
    nvr_log(kLogSubSettings, kLogParamDelUser, 0);
    cgi_writeback_webserver(0, "OK");
}

void on_get_oem_user_list(char *)
{
    struct stat st;
    // Without the OEM database file there is no list to read, and the handler stops before opening
    // it.
    if (stat(nvr_path(OEM_DB_FILE).c_str(), &st) != 0)
        return;
    std::vector<OemUserRecord> users(MAX_USERS);
    memset(users.data(), 0, users.size() * sizeof(OemUserRecord));
    int count = 0;
    JsonPtr list(json_object_new_array());
    if (read_users_oem(OEM_DB_FILE, users.data(), &count) >= 0) {
        if (count > MAX_USERS)
            count = MAX_USERS;
        for (int i = 0; i < count; ++i) {
            const OemUserRecord &u = users[i];
            if (!u.enable)
                continue;
            json_object *o = json_object_new_object();
            answer_add_int(o, "id", u.id);
            answer_add_int(o, "enable", u.enable);
            answer_add_text(o, "name", record_text(u.name, sizeof u.name).c_str());
            answer_add_text(o, "password", "");
            answer_add_int(o, "type", u.type);
            answer_add_int(o, "permission", u.permission);
            // OEM records answer their two permission numbers directly, where user_json expands
            // the rights of an ordinary account.
            answer_add_int(o, "remotePermission", u.remotePermission);
            json_object_array_add(list.get(), o);
        }
    }
    cgi_writeback_webserver(1, json_object_to_json_string(list.get()));
}

void on_modify_poe_camera_pwd(char *)
{
    nvr_ask(kReqPoeCameraPwd, nullptr, 0, kNvrFormJson);
}

void on_modify_poe_camera_pwd_cb(const NvrAnswer &a)
{
    int32_t status;
    memcpy(&status, a.data, sizeof status);
    char text[16];
    snprintf(text, sizeof text, "%d", status);
    cgi_writeback_webserver(0, text);
    cgi_set_callback_done(1);
}

void on_cgi_send_3267(char *)
{
    nvr_notify(kReqPoeNotice, nullptr, 0);
    cgi_writeback_webserver(0, "OK");
}

// Changes no account itself: it announces a change without naming a slot.
void on_cgi_set_user_info(char *)
{
    notify_users_changed(nullptr);
    cgi_writeback_webserver(0, "OK");
}
