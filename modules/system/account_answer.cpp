// Answer pieces shared by the login answer and the account lists.
#include <cstring>

#include "core/json.h"
#include "core/user_store.h"
#include "modules/system/system.h"

// A field that fills its array has no NUL, so strnlen stops at size: a full field yields exactly
// size characters instead of running on into the next member.
std::string record_text(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

void answer_add_int(json_object *o, const char *key, int v)
{
    json_object_object_add(o, key, json_object_new_int(v));
}

void answer_add_text(json_object *o, const char *key, const char *text)
{
    // json-c needs a real string here, so a null text is stored as "" and the key still appears in
    // the answer.
    json_object_object_add(o, key, json_object_new_string(text ? text : ""));
}

// Adds to an object the caller keeps owning. The record_text temporaries live until the end of
// each call, long enough because json-c copies the string.
void answer_add_account_rights(json_object *o, const UserRecord &u, const char *remote_permission_key)
{
    answer_add_int(o, "permission", u.permission);
    for (int i = 0; i < USER_RIGHTS; ++i)
        answer_add_int(o, kUserLocalRightNames[i], u.localRights[i]);
    answer_add_text(o, "localliveview", record_text(u.localliveview, sizeof u.localliveview).c_str());
    answer_add_text(o, "localplayback", record_text(u.localplayback, sizeof u.localplayback).c_str());
    answer_add_int(o, remote_permission_key, u.remotePermission);
    for (int i = 0; i < USER_RIGHTS; ++i)
        answer_add_int(o, kUserRemoteRightNames[i], u.remoteRights[i]);
    answer_add_text(o, "remoteliveview", record_text(u.remoteliveview, sizeof u.remoteliveview).c_str());
    answer_add_text(o, "remoteplayback", record_text(u.remoteplayback, sizeof u.remoteplayback).c_str());
}
