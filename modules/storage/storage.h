// Inside the storage module: request codes, handlers, result callbacks and the few steps every
// handler shares (ask the daemon and wait, notify it, write JSON, read query numbers).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ipc.h"

struct json_object;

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

void on_storage_ipc_callback(void *arg, const ZuMsgHeader *head, const void *payload);

// Sends a request and waits for its answer. When none arrived and err_kind >= 0, writes that
// error form. Closes the link. True when a result callback answered.
bool storage_ask(int code, const void *payload, int len, int err_kind);
// Sends without waiting and closes the link.
void storage_notify(int code, const void *payload, int len);
// Writes the object as the JSON response (the caller keeps ownership).
void storage_write_json(json_object *obj);
// A whole decimal number (optional '-', digits only) that fits an int32.
bool parse_decimal(const char *text, int *out);
// Copies a fixed daemon text field that may lack its terminator.
void copy_bounded(char *dst, size_t dst_size, const char *src, size_t src_size);

// Result callbacks: `count` records of the answer's record size; `size` bytes in the payload.
typedef void (*StorageAnswerFn)(int count, const uint8_t *payload, size_t size);
void on_get_storage_info_cb(int count, const uint8_t *payload, size_t size);
void on_format_disk_cb(int count, const uint8_t *payload, size_t size);
void on_get_smart_attr_cb(int count, const uint8_t *payload, size_t size);
void on_create_raid_cb(int count, const uint8_t *payload, size_t size);
void on_remove_raid_cb(int count, const uint8_t *payload, size_t size);
void on_create_space_cb(int count, const uint8_t *payload, size_t size);
void on_remove_space_cb(int count, const uint8_t *payload, size_t size);
void on_rebuild_raid_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_format_info_cb(int count, const uint8_t *payload, size_t size);
void on_get_recycle_mode_cb(int count, const uint8_t *payload, size_t size);
void on_set_recycle_cb(int count, const uint8_t *payload, size_t size);
void on_update_disk_nas_cb(int count, const uint8_t *payload, size_t size);
void on_search_disk_nas_cb(int count, const uint8_t *payload, size_t size);
void on_del_disk_nas_cb(int count, const uint8_t *payload, size_t size);
void on_get_quota_info_cb(int count, const uint8_t *payload, size_t size);
void on_set_quota_info_cb(int count, const uint8_t *payload, size_t size);
void on_set_esata_auto_backup_info_cb(int count, const uint8_t *payload, size_t size);
void on_get_esata_auto_backup_status_cb(int count, const uint8_t *payload, size_t size);
void on_get_export_disk_info_cb(int count, const uint8_t *payload, size_t size);
void on_format_esata_disk_web_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_get_auto_backup_status_cb(int count, const uint8_t *payload, size_t size);
void on_cgi_set_auto_backup_stop_cb(int count, const uint8_t *payload, size_t size);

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

// Sends one operation log entry (main type operation) without waiting; detail may be null.
void storage_log(int32_t sub_type, int32_t parameter, int32_t chn_no, int32_t detail_kind,
                 const void *detail, int32_t len);

// An integer member; 0 when absent (absent keys read as 0).
int json_int(json_object *obj, const char *key);
// A JSON string from a fixed text field that may lack its terminator.
json_object *json_text(const char *field, size_t size);

// The first int32 of an answer (the router guarantees four bytes).
int32_t answer_int(const uint8_t *payload);
// "OK" for a result of 0, else "Error" (text); marks the request answered.
void write_ok_or_error(const uint8_t *payload);
// {"key": value} as the response; marks the request answered.
void write_int_json(const char *key, int32_t value);
