// Inside the storage module: request codes, handlers, answer writers and the two answer pieces
// its writers share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/json.h"
#include "modules/module.h"

// Request codes; each answer is the code plus 5000 (1316/1317 answer 6316/6317).
constexpr int kReqEsataBackupSet = 1316;
constexpr int kReqEsataBackupStatus = 1317;
constexpr int kReqGroupsChanged = 1307;
constexpr int kReqSmart = 3403;
constexpr int kReqRaidCreate = 3420;
constexpr int kReqRaidRemove = 3421;
constexpr int kReqHotSpareSet = 3423;
constexpr int kReqHotSpareClear = 3424;
constexpr int kReqRaidRebuild = 3425;
constexpr int kReqRecycleGet = 3431;
constexpr int kReqStorageList = 3433;
constexpr int kReqFormat = 3434;
constexpr int kReqDiskSet = 3435;
constexpr int kReqGroupSet = 3436;
constexpr int kReqNasUpdate = 3439;
constexpr int kReqNasSearch = 3440;
constexpr int kReqGroupMode = 3442;
constexpr int kReqExportDisk = 3457;
constexpr int kReqRecycleSet = 3475;
constexpr int kReqLocalDiskRemove = 3496;
constexpr int kReqNasAdd = 3507;
constexpr int kReqNasDelete = 3508;
constexpr int kReqQuotaGet = 3529;
constexpr int kReqQuotaSet = 3530;
constexpr int kReqEsataFormat = 3535;
constexpr int kReqAutoBackupStatus = 3536;
constexpr int kReqAutoBackupStop = 3537;
constexpr int kReqFormatInfo = 3540;

// Error forms of cgi_error_to_webserver.
constexpr int kErrText = 0;
constexpr int kErrJson = 1;

// Answer writers, routed by storage_cmds.cpp.
void on_get_storage_info_cb(const NvrAnswer &a);
void on_format_disk_cb(const NvrAnswer &a);
void on_get_smart_attr_cb(const NvrAnswer &a);
void on_create_raid_cb(const NvrAnswer &a);
void on_remove_raid_cb(const NvrAnswer &a);
void on_create_space_cb(const NvrAnswer &a);
void on_remove_space_cb(const NvrAnswer &a);
void on_rebuild_raid_cb(const NvrAnswer &a);
void on_cgi_get_format_info_cb(const NvrAnswer &a);
void on_get_recycle_mode_cb(const NvrAnswer &a);
void on_set_recycle_cb(const NvrAnswer &a);
void on_update_disk_nas_cb(const NvrAnswer &a);
void on_search_disk_nas_cb(const NvrAnswer &a);
void on_del_disk_nas_cb(const NvrAnswer &a);
void on_get_quota_info_cb(const NvrAnswer &a);
void on_set_quota_info_cb(const NvrAnswer &a);
void on_set_esata_auto_backup_info_cb(const NvrAnswer &a);
void on_get_esata_auto_backup_status_cb(const NvrAnswer &a);
void on_get_export_disk_info_cb(const NvrAnswer &a);
void on_format_esata_disk_web_cb(const NvrAnswer &a);
void on_cgi_get_auto_backup_status_cb(const NvrAnswer &a);
void on_cgi_set_auto_backup_stop_cb(const NvrAnswer &a);

// Handlers (disks.cpp, format.cpp, raid.cpp, netdisk.cpp, recycle.cpp, quota.cpp, esata.cpp).
void on_get_disk_info(char *req);
void on_set_disk_info(char *req);
void on_format_disk(char *req);
void on_get_format_progress(char *req);
void on_create_raid(char *req);
void on_remove_raid(char *req);
void on_set_hot_space(char *req);
void on_rebuild_raid(char *req);
void on_get_raid_mode(char *req);
void on_set_raid_mode(char *req);
void on_del_disk_nas(char *req);
void on_add_disk_nas(char *req);
void on_search_disk_nas(char *req);
void on_update_disk_nas(char *req);
void on_set_recycle(char *req);
void on_get_recycle_mode(char *req);
void on_get_smart_attr(char *req);
void on_remove_disk(char *req);
void on_get_quota_info(char *req);
void on_set_quota_info(char *req);
void on_set_group_info(char *req);
void on_get_esata_auto_backup_info(char *req);
void on_set_esata_auto_backup_info(char *req);
void on_get_esata_auto_backup_status(char *req);
void on_get_export_disk_info(char *req);
void on_format_esata_disk_web(char *req);
void on_cgi_get_auto_backup_status(char *req);
void on_cgi_set_auto_backup_stop(char *req);
void on_cgi_get_format_info(char *req);

int check_disk_info(json_object *req);
int check_raid_info(json_object *req);

// "OK" for a result of 0, else "Error" (text); marks the request answered.
inline void write_ok_or_error(const uint8_t *payload)
{
    cgi_writeback_webserver(kErrText, nvr_answer_int(payload) == 0 ? "OK" : "Error");
    cgi_set_callback_done(1);
}
// {"key": value} as the response; marks the request answered.
inline void write_int_json(const char *key, int32_t value)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), key, json_object_new_int(value));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}
