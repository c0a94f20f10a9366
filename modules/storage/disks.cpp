// Disk list, disk settings, SMART self-evaluation and taking a disk out of use. The list merges
// what the daemon reports live with the stored slots, so that a configured network disk the
// daemon does not see is still shown (state 2) and its stored share wins over the daemon's.
#include <json-c/json.h>

#include <cstring>
#include <string>

#include "core/json.h"
#include "core/secret.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"
#include "platform/url.h"
#include "platform/zudb.h"

namespace {

// Serves the disk pages by combining stored slots with the daemon's live records. For the list,
// the handler copies the stored slots into g_list and then asks; the callback places the live
// records by port, lays the stored ones over them and writes the JSON. g_list must therefore be
// complete before the request is sent. Changing a disk stores the slot first and then notifies the
// daemon, whereas removing one sends a request chosen by the kind of disk.
constexpr int kDiskStateOffline = 2; // stored network disk the daemon does not report
// Only reported to the browser as maxDiskNum; arrays and loops here are bounded by kMaxDiskSlots.
constexpr int kMaxDiskNum = 36;

// Stored slots and parameters read by the handler before it asks, so that the receiving thread
// never touches the database.
struct ListContext {
    // Not indexed by port: the first ndisks entries count, and each names its slot in its port
    // field.
    DiskRecord disks[kMaxDiskSlots];
    int ndisks;
    int esata_type;
};
ListContext g_list;

void apply_stored_share(StorageRecord *slot, const DiskRecord &d)
{
    nvr_copy_text(slot->vendor, sizeof slot->vendor, d.vendor, sizeof d.vendor);
    nvr_copy_text(slot->address, sizeof slot->address, d.address, sizeof d.address);
    nvr_copy_text(slot->directory, sizeof slot->directory, d.directory, sizeof d.directory);
    nvr_copy_text(slot->user, sizeof slot->user, d.user, sizeof d.user);
    nvr_copy_text(slot->password, sizeof slot->password, d.password, sizeof d.password);
}

// Bit p for every member port p among the first `count` entries; 0 entries add nothing.
uint64_t raid_member_mask(const StorageRecord &s)
{
    // The count comes from the record, so it is held to 0..kRaidMaxMembers before it drives the
    // loop over the array.
    int count = s.raid_member_count;
    if (count < 0)
        count = 0;
    if (count > kRaidMaxMembers)
        count = kRaidMaxMembers;
    uint64_t mask = 0;
    for (int k = 0; k < count; ++k) {
        int32_t p = s.raid_members[k];
        // Shifting a 64-bit value by 64 or more is undefined, so only ports 1 to 63 set a bit.
        // Members 1 and 3 give 2 + 8 = 10.
        if (p > 0 && p < 64)
            mask |= uint64_t{1} << p;
    }
    return mask;
}

json_object *disk_json(const StorageRecord &s)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "portId", json_object_new_int(s.port));
    json_object_object_add(o, "vendorName", nvr_json_text(s.vendor, sizeof s.vendor));
    json_object_object_add(o, "address", nvr_json_text(s.address, sizeof s.address));
    json_object_object_add(o, "directory", nvr_json_text(s.directory, sizeof s.directory));
    json_object_object_add(o, "totalSize", json_object_new_int(static_cast<int32_t>(s.total_bytes >> 20)));
    json_object_object_add(o, "usedSize", json_object_new_int(static_cast<int32_t>(s.used_bytes >> 20)));
    json_object_object_add(o, "freeSize", json_object_new_int(static_cast<int32_t>(s.free_bytes >> 20)));
    json_object_object_add(o, "hddType", json_object_new_int(s.hdd_type));
    json_object_object_add(o, "state", json_object_new_int(s.state));
    json_object_object_add(o, "group", json_object_new_int(s.group));
    json_object_object_add(o, "property", json_object_new_int(s.property));
    json_object_object_add(o, "bUsable", json_object_new_int(s.usable));
    json_object_object_add(o, "raid_id", json_object_new_int(s.port));
    json_object_object_add(o, "raid_level", json_object_new_int(s.raid_level));
    json_object_object_add(o, "raid_state", json_object_new_int(s.raid_state));
    json_object_object_add(o, "raid_progress", json_object_new_int(s.raid_progress));
    json_object_object_add(o, "raid_sata_cnt", json_object_new_int(s.raid_member_count));
    json_object_object_add(o, "raid_task", json_object_new_int(s.raid_progress));

    char text[sizeof s.user + 1];
    char encoded[128];
    nvr_copy_text(text, sizeof text, s.user, sizeof s.user);
    get_url_encode(text, encoded, sizeof encoded);
    json_object_object_add(o, "userName", json_object_new_string(encoded));
    nvr_copy_text(text, sizeof text, s.password, sizeof s.password);
    secret_add_json(o, "password", text);
    json_object_object_add(o, "raid_sata_port", json_object_new_uint64(raid_member_mask(s)));
    return o;
}

} // namespace

void on_get_disk_info(char *)
{
    memset(&g_list, 0, sizeof g_list);
    read_disks(SQLITE_FILE_NAME, g_list.disks, &g_list.ndisks);
    g_list.esata_type = get_param_int(SQLITE_FILE_NAME, "esata_type", 0);
    nvr_ask(kReqStorageList, nullptr, 0, kErrJson);
}

void on_get_storage_info_cb(const NvrAnswer &a)
{
    StorageRecord slots[kMaxDiskSlots];
    bool filled[kMaxDiskSlots] = {};
    memset(slots, 0, sizeof slots);

    size_t n = a.count > 0 ? static_cast<size_t>(a.count) : 0;
    if (n > a.size / sizeof(StorageRecord))
        n = a.size / sizeof(StorageRecord);
    for (size_t i = 0; i < n; ++i) {
        StorageRecord r;
        memcpy(&r, a.data + i * sizeof r, sizeof r);
        if (r.port < 1 || r.port > kMaxDiskSlots)
            continue;
        slots[r.port - 1] = r;
        filled[r.port - 1] = true;
    }

    int ndisks = g_list.ndisks < 0 ? 0 : (g_list.ndisks > kMaxDiskSlots ? kMaxDiskSlots : g_list.ndisks);
    for (int i = 0; i < ndisks; ++i) {
        const DiskRecord &d = g_list.disks[i];
        if (d.enabled != 1 || d.port < 1 || d.port > kMaxDiskSlots)
            continue;
        StorageRecord &s = slots[d.port - 1];
        if (filled[d.port - 1]) {
            if (is_nas_kind(s.hdd_type))
                apply_stored_share(&s, d);
            continue;
        }
        s.port = d.port;
        s.hdd_type = d.hdd_type;
        s.group = d.group;
        s.property = d.property;
        s.state = kDiskStateOffline;
        apply_stored_share(&s, d);
        filled[d.port - 1] = true;
    }

    JsonPtr hdd(json_object_new_array());
    for (int i = 0; i < kMaxDiskSlots; ++i)
        if (filled[i])
            json_object_array_add(hdd.get(), disk_json(slots[i]));

    bool any = n > 0 || json_object_array_length(hdd.get()) > 0;
    JsonPtr top(json_object_new_object());
    json_object_object_add(top.get(), "resultString", json_object_new_string(any ? "OK" : "NO"));
    json_object_object_add(top.get(), "esataType", json_object_new_int(g_list.esata_type));
    json_object_object_add(top.get(), "HDD", hdd.release());
    json_object_object_add(top.get(), "maxDiskNum", json_object_new_int(kMaxDiskNum));
    nvr_write_json(top.get());
    cgi_set_callback_done(1);
}

int check_disk_info(json_object *req)
{
    json_object *port = json_member(req, "portId");
    json_object *property = json_member(req, "property");
    if (!json_is_int(port) || !json_is_int(property))
        return -1;
    int p = json_object_get_int(port);
    int prop = json_object_get_int(property);
    if (p < 0 || p > 35 || (prop != 0 && prop != 1))
        return -1;
    return 0;
}

void on_set_disk_info(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj || check_disk_info(obj.get()) != 0)
        return;
    SetDiskRequest msg;
    msg.port = nvr_int(obj.get(), "portId");
    msg.property = nvr_int(obj.get(), "property");
    msg.group = nvr_int(obj.get(), "group");
    msg.priv = nvr_int(obj.get(), "private");

    DiskRecord rec;
    memset(&rec, 0, sizeof rec);
    read_disk(SQLITE_FILE_NAME, &rec, msg.port);
    // A slot never written reads as zeros: it must still land in its own slot.
    rec.port = msg.port;
    rec.property = msg.property;
    rec.group = msg.group;
    write_disk(SQLITE_FILE_NAME, &rec);

    nvr_notify(kReqDiskSet, &msg, sizeof msg);
    nvr_log_detail(204, 919, msg.port, 0, nullptr, 0);
    cgi_writeback_webserver(kErrText, "OK");
}

void on_get_smart_attr(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    json_object *ports = json_member(obj.get(), "port");
    int num = nvr_int(obj.get(), "num");
    size_t n = num > 0 ? static_cast<size_t>(num) : 0;
    if (n > json_array_len(ports))
        n = json_array_len(ports);
    if (n > 64)
        n = 64;
    int32_t port = 0;
    for (size_t i = 0; i < n; ++i) {
        json_object *v = json_array_at(ports, i);
        if (json_is_int(v))
            port = json_object_get_int(v);
    }
    nvr_ask(kReqSmart, &port, sizeof port, kErrJson);
}

void on_get_smart_attr_cb(const NvrAnswer &a)
{
    SmartRecord first;
    memcpy(&first, a.data, sizeof first);
    std::string text(first.evaluation, strnlen(first.evaluation, sizeof first.evaluation));
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "selfEvaluation",
                           json_object_new_int(text.find("PASSED") != std::string::npos ? 1 : 0));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_remove_disk(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    int32_t port = nvr_int(obj.get(), "port");
    int kind = nvr_int(obj.get(), "hddType");

    if (is_nas_kind(kind)) {
        NasPortList list;
        memset(&list, 0, sizeof list);
        list.count = 1;
        list.ports[0] = port;
        nvr_ask(kReqNasDelete, &list, sizeof list, kErrText);
        return;
    }
    if (kind == kHddRaid) {
        RaidRequest raid;
        memset(&raid, 0, sizeof raid);
        raid.id = port;
        nvr_ask(kReqRaidRemove, &raid, sizeof raid, kErrText);
    } else {
        nvr_ask(kReqLocalDiskRemove, &port, sizeof port, kErrText);
        if (port >= 1 && port <= kMaxDiskSlots) {
            DiskRecord fresh;
            memset(&fresh, 0, sizeof fresh);
            fresh.port = port;
            fresh.property = 1;
            write_disk(SQLITE_FILE_NAME, &fresh);
        }
    }
    nvr_log_detail(224, 900, port, 0, nullptr, 0);
}
