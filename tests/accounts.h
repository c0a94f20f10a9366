// Request bodies and answers of the account and login commands, shared by the login, account and
// access tests.
#pragma once
#include <json-c/json.h>

#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"

inline const std::vector<std::string> kRemoteRights = {
    "remoteLiveView", "remotePlayback", "remoteRetrieve", "remoteSmartAnalysis", "remoteEvent",
    "remoteCamera",   "remoteStorage",  "remoteSettings", "remoteStatus",        "remoteShutdown"};

// A "/6071" body: the account's name, its password (sent as its MD5 hash; "" sends no hash),
// type and the remote rights it holds; channel texts grant every channel.
inline std::string account_body(const std::string &name, const std::string &password, int type,
                                const std::vector<std::string> &rights = {}, const std::string &extra = "")
{
    std::string all(64, '1');
    std::string body = "{\"name\":\"" + name + "\",\"password\":\"" + (password.empty() ? "" : md5_hex(password)) +
                       "\",\"type\":" + std::to_string(type) + ",\"permission\":0,\"remotePermission\":0" +
                       ",\"remoteliveview\":\"" + all + "\",\"remoteplayback\":\"" + all + "\"";
    for (const std::string &r : rights)
        body += ",\"" + r + "\":1";
    return body + extra + "}";
}

inline std::string login_body(const std::string &name, const std::string &md5)
{
    return "{\"userName\":\"" + name + "\",\"md5\":\"" + md5 + "\"}";
}

// The members of a JSON object answer in order, or {} when the text is not an object.
inline std::vector<std::string> member_names(const std::string &text)
{
    std::vector<std::string> out;
    json_object *obj = json_tokener_parse(text.c_str());
    if (obj && json_object_is_type(obj, json_type_object)) {
        json_object_object_foreach(obj, key, val)
        {
            (void)val;
            out.push_back(key);
        }
    }
    if (obj)
        json_object_put(obj);
    return out;
}

// A member of a JSON object answer as text ("" when absent).
inline std::string member_text(const std::string &text, const std::string &key)
{
    std::string out;
    json_object *obj = json_tokener_parse(text.c_str());
    json_object *v = nullptr;
    if (obj && json_object_object_get_ex(obj, key.c_str(), &v) && v)
        out = json_object_get_string(v);
    if (obj)
        json_object_put(obj);
    return out;
}
