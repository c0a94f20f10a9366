// Per-channel storage quotas (held by the daemon) and disk groups (stored; the daemon stores a
// changed group itself when told with request 3436).
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"
#include "platform/zudb.h"

namespace {

constexpr int kMaxChannelId = 63;

// What the quota answer shows beside the daemon's entries, read by the handler before it asks.
struct QuotaContext {
    GroupRecord groups[kMaxGroups];
    DiskRecord disks[kMaxDiskSlots];
    int ndisks;
    int max_cameras;
    int group_mode;
};
QuotaContext g_quota;

int clamp_count(int n, int max) { return n < 0 ? 0 : (n > max ? max : n); }

} // namespace

void on_get_quota_info(char *)
{
    memset(&g_quota, 0, sizeof g_quota);
    read_groups(SQLITE_FILE_NAME, g_quota.groups, nullptr);
    read_disks(SQLITE_FILE_NAME, g_quota.disks, &g_quota.ndisks);
    g_quota.max_cameras = get_param_int(SQLITE_FILE_NAME, "max_cameras", 32);
    g_quota.group_mode = get_param_int(SQLITE_FILE_NAME, "group_mode", 0);
    nvr_ask(kReqQuotaGet, nullptr, 0, kErrJson);
}

void on_get_quota_info_cb(const NvrAnswer &a)
{
    QuotaRecord q;
    memset(&q, 0, sizeof q);
    memcpy(&q, a.data, a.size < sizeof q ? a.size : sizeof q);
    // The answer may stop after its last entry: never show more entries than it carries.
    int n = clamp_count(q.count, kQuotaMaxEntries);
    int carried = static_cast<int>((a.size - offsetof(QuotaRecord, entries)) / sizeof(QuotaEntry));
    if (n > carried)
        n = carried;

    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "enable", json_object_new_int(q.enabled));
    json_object *arr = json_object_new_array();
    for (int i = 0; i < n; ++i) {
        const QuotaEntry &e = q.entries[i];
        json_object *item = json_object_new_object();
        json_object_object_add(item, "channel", json_object_new_int(e.channel));
        json_object_object_add(item, "video_used", json_object_new_int(e.video_used));
        json_object_object_add(item, "video_quota", json_object_new_int(e.video_quota));
        json_object_object_add(item, "picture_used", json_object_new_int(e.picture_used));
        json_object_object_add(item, "picture_quota", json_object_new_int(e.picture_quota));
        json_object_array_add(arr, item);
    }
    json_object_object_add(o.get(), "quota_array", arr);

    // Group i at index i; a group never stored reads as zeros and shows "".
    json_object *channels = json_object_new_array();
    for (int i = 0; i < kMaxGroups; ++i) {
        const GroupRecord &g = g_quota.groups[i];
        json_object_array_add(channels, nvr_json_text(g.channels, sizeof g.channels));
    }
    json_object_object_add(o.get(), "channel", channels);

    // Disk slot p at index p-1: only written slots are stored, so place each by its port.
    int32_t disk_group[kMaxDiskSlots] = {};
    int ndisks = clamp_count(g_quota.ndisks, kMaxDiskSlots);
    for (int i = 0; i < ndisks; ++i) {
        const DiskRecord &d = g_quota.disks[i];
        if (d.enabled == 1 && d.port >= 1 && d.port <= kMaxDiskSlots)
            disk_group[d.port - 1] = d.group + 1;
    }
    json_object *disks = json_object_new_array();
    for (int32_t v : disk_group)
        json_object_array_add(disks, json_object_new_int(v));
    json_object_object_add(o.get(), "disk", disks);
    json_object_object_add(o.get(), "max_chan", json_object_new_int(g_quota.max_cameras));
    json_object_object_add(o.get(), "group_enable", json_object_new_int(g_quota.group_mode));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_set_quota_info(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    json_object *enable = json_member(obj.get(), "enable");
    if (!enable)
        return;
    QuotaRecord q;
    memset(&q, 0, sizeof q);
    q.enabled = json_object_get_int(enable);
    json_object *arr = json_member(obj.get(), "quota_array");
    for (size_t i = 0; i < json_array_len(arr) && i < kQuotaMaxEntries; ++i) {
        json_object *item = json_array_at(arr, i);
        json_object *chn = json_member(item, "channel");
        // The entry field holds one byte: a channel beyond 0..63 would land on another channel.
        if (!json_is_int(chn) || json_object_get_int(chn) < 0 || json_object_get_int(chn) > kMaxChannelId)
            continue;
        QuotaEntry &e = q.entries[q.count++];
        e.channel = static_cast<uint8_t>(json_object_get_int(chn));
        e.video_quota = nvr_int(item, "video_quota");
        e.picture_quota = nvr_int(item, "picture_quota");
    }
    nvr_ask(kReqQuotaSet, &q, sizeof q, kErrText);
}

void on_set_quota_info_cb(const NvrAnswer &a) { write_ok_or_error(a.data); }

void on_set_group_info(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    int32_t enable = nvr_int(obj.get(), "group_enable");
    if (enable == 0) {
        set_param_int(SQLITE_FILE_NAME, "group_mode", 0);
        nvr_notify(kReqGroupMode, &enable, sizeof enable);
        cgi_writeback_webserver(kErrText, "OK");
        return;
    }
    if (get_param_int(SQLITE_FILE_NAME, "group_mode", 0) == 0) {
        set_param_int(SQLITE_FILE_NAME, "group_mode", enable);
        nvr_notify(kReqGroupMode, &enable, sizeof enable);
    }
    GroupRecord groups[kMaxGroups];
    memset(groups, 0, sizeof groups);
    bool stored[kMaxGroups] = {};
    read_groups(SQLITE_FILE_NAME, groups, nullptr, stored);

    json_object *texts = json_member(obj.get(), "channel");
    for (size_t i = 0; i < json_array_len(texts) && i < static_cast<size_t>(kMaxGroups); ++i) {
        json_object *v = json_array_at(texts, i);
        if (!v || !json_object_is_type(v, json_type_string))
            continue;
        GroupRecord g = groups[i];
        // A group never stored yet is group i; id 0 for all of them would merge them.
        if (!stored[i])
            g.id = static_cast<int32_t>(i);
        json_copy_string(v, g.channels, sizeof g.channels);
        g.second[sizeof g.second - 1] = '\0';
        nvr_notify(kReqGroupSet, &g, sizeof g);
    }
    nvr_notify(kReqGroupsChanged, nullptr, 0);
    cgi_writeback_webserver(kErrText, "OK");
}
