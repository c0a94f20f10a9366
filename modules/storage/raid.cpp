// RAID arrays: create, remove, rebuild, hot spares and the RAID mode switch. The daemon owns the
// arrays; these handlers only build its requests and report its result.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"
#include "platform/zudb.h"

namespace {

// Passes only for an integer that is zero or more; an absent key fails here, whereas json_int
// would quietly read it as 0.
bool present_not_negative(json_object *req, const char *key)
{
    json_object *v = json_member(req, key);
    return json_is_int(v) && json_object_get_int64(v) >= 0;
}

} // namespace

// Returns 0 when the request can be turned into a RaidRequest, else -1. The enable member is
// tested for presence only, so a value of 0 passes. Ids run 10..15 here, while on_remove_raid also
// takes 16.
int check_raid_info(json_object *req)
{
    json_object *id = json_member(req, "id");
    if (!json_is_int(id) || json_object_get_int(id) < 10 || json_object_get_int(id) > 15)
        return -1;
    if (!json_member(req, "enable"))
        return -1;
    if (!present_not_negative(req, "sata_port") || !present_not_negative(req, "sata_cnt") ||
        !present_not_negative(req, "level"))
        return -1;
    return 0;
}

void on_create_raid(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj || check_raid_info(obj.get()) != 0)
        return;
    RaidRequest raid;
    memset(&raid, 0, sizeof raid);
    raid.id = nvr_int(obj.get(), "id");
    raid.enable = nvr_int(obj.get(), "enable");
    raid.level = nvr_int(obj.get(), "level");
    raid.member_count = nvr_int(obj.get(), "sata_cnt");
    int64_t mask = json_object_get_int64(json_member(obj.get(), "sata_port"));
    int k = 0;
    for (int bit = 0; bit < kRaidMaxMembers; ++bit)
        if (mask & (int64_t{1} << bit))
            raid.members[k++] = bit;
    nvr_ask(kReqRaidCreate, &raid, sizeof raid, kErrText);
}

void on_remove_raid(char *req)
{
    int32_t id = 0;
    // A whole decimal number is also the JSON text of that number.
    if (!nvr_parse_decimal(req, &id) || id < 10 || id > 16)
        return;
    RaidRequest raid;
    memset(&raid, 0, sizeof raid);
    raid.id = id;
    nvr_ask(kReqRaidRemove, &raid, sizeof raid, kErrText);
}

void on_set_hot_space(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    int32_t port = nvr_int(obj.get(), "port");
    int code = nvr_int(obj.get(), "hotflag") != 0 ? kReqHotSpareSet : kReqHotSpareClear;
    nvr_ask(code, &port, sizeof port, kErrText);
}

void on_rebuild_raid(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    RebuildRequest r;
    r.disk_port = nvr_int(obj.get(), "diskport");
    r.raid_port = nvr_int(obj.get(), "raidport");
    nvr_ask(kReqRaidRebuild, &r, sizeof r, kErrText);
}

void on_get_raid_mode(char *)
{
    char text[16];
    // The mode comes from the database without asking the daemon, so the handler writes the
    // response itself. Sixteen bytes hold the longest int, -2147483648, with its terminator.
    snprintf(text, sizeof text, "%d", get_param_int(SQLITE_FILE_NAME, "raidmode", 0));
    cgi_writeback_webserver(kErrText, text);
}

void on_set_raid_mode(char *req)
{
    int mode = 0;
    if (!nvr_parse_decimal(req, &mode) || mode < 0 || mode > 1)
        mode = 0;
    set_param_int(SQLITE_FILE_NAME, "raidmode", mode);
    cgi_writeback_webserver(kErrText, "OK");
}

void on_create_raid_cb(const NvrAnswer &a) { write_ok_or_error(a.data); }
void on_remove_raid_cb(const NvrAnswer &a) { write_ok_or_error(a.data); }
void on_create_space_cb(const NvrAnswer &a) { write_ok_or_error(a.data); }
void on_remove_space_cb(const NvrAnswer &a) { write_ok_or_error(a.data); }
void on_rebuild_raid_cb(const NvrAnswer &a) { write_ok_or_error(a.data); }
