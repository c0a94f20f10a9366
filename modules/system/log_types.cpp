// The catalogue of log types the log page offers: each main type with its name in the browser's
// language, and beside it the sub types that can be searched under it, every list headed by "All".
#include <json-c/json.h>

#include <vector>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/system/admin.h"
#include "modules/system/system.h"
#include "platform/translate.h"
#include "platform/zudb.h"

namespace {

constexpr int kErrJson = 1;
constexpr size_t kLanSize = 16; // language code: at most 15 characters
constexpr int kTransSize = 128;
constexpr int kMainTypeLast = 64;
constexpr int kSubTypeAll = 10;
// Only these builds have the thermal and temperature alarms (sub types 15 and 16).
constexpr int kOemThermal = 90;

void add_range(std::vector<int> &keys, int first, int last)
{
    for (int k = first; k <= last; ++k)
        keys.push_back(k);
}

// The sub type keys listed under a main type after "All", in the page's order.
std::vector<int> sub_type_keys(int main_type, bool thermal)
{
    std::vector<int> keys;
    switch (main_type) {
    case 2:
        for (int k = 11; k <= 36; ++k)
            if (k != 31 && k != 32 && (thermal || (k != 15 && k != 16)))
                keys.push_back(k);
        add_range(keys, 38, 41);
        keys.insert(keys.end(), {37, 42, 43, 44});
        break;
    case 4:
        add_range(keys, 101, 143);
        add_range(keys, 200, 225);
        break;
    case 8:
        for (int k = 500; k <= 519; ++k)
            if (k < 507 || k > 510)
                keys.push_back(k);
        break;
    case 32:
        for (int k = 400; k <= 413; ++k)
            if (k != 408)
                keys.push_back(k);
        break;
    case 64:
        add_range(keys, 600, 603);
        break;
    default:
        break;
    }
    return keys;
}

json_object *type_entry(int key, int text_id)
{
    char name[kTransSize];
    trans_get_value(text_id, name, sizeof name);
    json_object *o = json_object_new_object();
    json_object_object_add(o, "key", json_object_new_int(key));
    json_object_object_add(o, "name", json_object_new_string(name));
    return o;
}

} // namespace

void on_get_log_types(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !json_object_is_type(req.get(), json_type_object)) {
        cgi_error_to_webserver(kErrJson);
        return;
    }
    char lan[kLanSize];
    json_copy_string(json_member(req.get(), "lan"), lan, sizeof lan);

    bool thermal = get_param_int(SQLITE_FILE_NAME, "oem_type", 0) == kOemThermal;
    trans_init(lan);
    JsonPtr answer(json_object_new_object());
    json_object *mains = json_object_new_array();
    json_object *subs = json_object_new_array();
    for (int main_type = 0; main_type <= kMainTypeLast; ++main_type) {
        int id = log_main_type_text_id(main_type);
        if (id < 0)
            continue;
        json_object_array_add(mains, type_entry(main_type, id));
        json_object *list = json_object_new_array();
        json_object_array_add(list, type_entry(kSubTypeAll, kSubTypeAll));
        for (int key : sub_type_keys(main_type, thermal))
            json_object_array_add(list, type_entry(key, key));
        json_object_array_add(subs, list);
    }
    json_object_object_add(answer.get(), "mainType", mains);
    json_object_object_add(answer.get(), "subType", subs);
    admin_write_json(answer.get());
    trans_deinit();
}
