// The storage module's command table, its daemon callback and the steps its handlers share.
// Every answer code is routed from one table that names its record size, the least payload a
// result callback may read, and the error form a too-short answer gets.
#include <json-c/json.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/oplog.h"
#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/storage/storage.h"

static WebRes storage_cmds[] = {
    {"/6100", on_get_disk_info},
    {"/6101", on_set_disk_info},
    {"/6102", on_format_disk},
    {"/6103", on_get_format_progress},
    {"/6104", on_create_raid},
    {"/6105", on_remove_raid},
    {"/6106", on_set_hot_space},
    {"/6107", on_rebuild_raid},
    {"/6108", on_get_raid_mode},
    {"/6109", on_set_raid_mode},
    {"/6200", on_del_disk_nas},
    {"/6201", on_add_disk_nas},
    {"/6202", on_search_disk_nas},
    {"/6203", on_update_disk_nas},
    {"/6204", on_set_recycle},
    {"/6205", on_get_recycle_mode},
    {"/6206", on_get_smart_attr},
    {"/6207", on_remove_disk},
    {"/6208", on_get_quota_info},
    {"/6209", on_set_quota_info},
    {"/6210", on_set_group_info},
    {"/6220", on_get_esata_auto_backup_info},
    {"/6221", on_set_esata_auto_backup_info},
    {"/6222", on_get_esata_auto_backup_status},
    {"/6223", on_get_export_disk_info},
    {"/6224", on_format_esata_disk_web},
    {"/6225", on_cgi_get_auto_backup_status},
    {"/6226", on_cgi_set_auto_backup_stop},
    {"/6227", on_cgi_get_format_info},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks storage_asks[] = {
    {"/6100", {NVR_WAIT(3433)}},
    {"/6101", {NVR_NOTICE(3435), NVR_NOTICE(3485)}},
    {"/6102", {NVR_WAIT(3434), NVR_NOTICE(3485)}},
    {"/6104", {NVR_WAIT(3420)}},
    {"/6105", {NVR_WAIT(3421)}},
    {"/6106", {NVR_WAIT(3423), NVR_WAIT(3424)}},
    {"/6107", {NVR_WAIT(3425)}},
    {"/6200", {NVR_NOTICE(3485), NVR_WAIT(3508)}},
    {"/6201", {NVR_NOTICE(3485), NVR_WAIT(3507)}},
    {"/6202", {NVR_WAIT(3440)}},
    {"/6203", {NVR_WAIT(3439), NVR_NOTICE(3485)}},
    {"/6204", {NVR_WAIT(3475)}},
    {"/6205", {NVR_WAIT(3431)}},
    {"/6206", {NVR_WAIT(3403)}},
    {"/6207", {NVR_WAIT(3421), NVR_NOTICE(3485), NVR_WAIT(3496), NVR_WAIT(3508)}},
    {"/6208", {NVR_WAIT(3529)}},
    {"/6209", {NVR_WAIT(3530)}},
    {"/6210", {NVR_NOTICE(1307), NVR_NOTICE(3436), NVR_NOTICE(3442)}},
    {"/6221", {NVR_WAIT(1316)}},
    {"/6222", {NVR_WAIT(1317)}},
    {"/6223", {NVR_WAIT(3457)}},
    {"/6224", {NVR_WAIT(3535)}},
    {"/6225", {NVR_WAIT(3536)}},
    {"/6226", {NVR_WAIT(3537)}},
    {"/6227", {NVR_WAIT(3540)}},
};

NVR_COMMAND_ASKS(storage, storage_asks)
NVR_COMMAND_CHANNELS_NONE(storage)

NVR_MODULE_TABLE(storage, storage_cmds)

namespace {

struct StorageAnswer {
    int32_t code;
    size_t record_size;
    size_t min_size; // fewer bytes than this cannot be read: the answer failed
    StorageAnswerFn writer;
    int err_kind;    // error form of the command that waits for this code
};

const StorageAnswer kAnswers[] = {
    {6316, 4, 4, on_set_esata_auto_backup_info_cb, kErrJson},
    {6317, 48, 48, on_get_esata_auto_backup_status_cb, kErrJson},
    {8402, 4, 4, on_format_disk_cb, kErrJson},
    {8403, 40, 40, on_get_smart_attr_cb, kErrJson},
    {8420, 4, 4, on_create_raid_cb, kErrText},
    {8421, 4, 4, on_remove_raid_cb, kErrText},
    {8423, 4, 4, on_create_space_cb, kErrText},
    {8424, 4, 4, on_remove_space_cb, kErrText},
    {8425, 4, 4, on_rebuild_raid_cb, kErrText},
    {8431, 8, 8, on_get_recycle_mode_cb, kErrJson},
    {8433, 464, 0, on_get_storage_info_cb, kErrJson},
    {8434, 4, 4, on_format_disk_cb, kErrJson},
    {8439, 4, 4, on_update_disk_nas_cb, kErrText},
    {8440, 16388, 4, on_search_disk_nas_cb, kErrJson},
    {8457, 184, 0, on_get_export_disk_info_cb, kErrJson},
    {8475, 4, 0, on_set_recycle_cb, kErrJson},
    {8496, 4, 4, on_remove_raid_cb, kErrText},
    {8507, 4, 4, on_update_disk_nas_cb, kErrText},
    {8508, 4, 4, on_del_disk_nas_cb, kErrText},
    {8529, 20, 8, on_get_quota_info_cb, kErrJson},
    {8530, 4, 4, on_set_quota_info_cb, kErrText},
    {8535, 4, 4, on_format_esata_disk_web_cb, kErrJson},
    {8536, 4, 4, on_cgi_get_auto_backup_status_cb, kErrJson},
    {8537, 4, 4, on_cgi_set_auto_backup_stop_cb, kErrJson},
    {8540, 12, 12, on_cgi_get_format_info_cb, kErrJson},
};

} // namespace

NVR_ANSWER_ROUTES(storage, kAnswers, writer)

void on_storage_ipc_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload)
        return;
    // One response per request: a repeated or late answer must not append a second one.
    if (g_callback_done.load() != 0)
        return;
    const StorageAnswer *ans = nullptr;
    for (const StorageAnswer &a : kAnswers)
        if (a.code == head->code)
            ans = &a;
    if (!ans)
        return;
    size_t size = head->size > 0 ? static_cast<size_t>(head->size) : 0;
    if (size < ans->min_size) {
        cgi_error_to_webserver(ans->err_kind);
        cgi_set_callback_done(1);
        return;
    }
    ans->writer(static_cast<int>(size / ans->record_size), static_cast<const uint8_t *>(payload), size);
}

bool storage_ask(int code, const void *payload, int len, int err_kind)
{
    cgi_start_ipc(on_storage_ipc_callback, code, len, payload, 0);
    bool answered = g_callback_done.load() != 0;
    if (!answered && err_kind >= 0)
        cgi_error_to_webserver(err_kind);
    cgi_stop_ipc();
    return answered;
}

void storage_notify(int code, const void *payload, int len)
{
    cgi_start_ipc(on_storage_ipc_callback, code, len, payload, 1);
    cgi_stop_ipc();
}

void storage_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            kErrJson, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

bool parse_decimal(const char *text, int *out)
{
    if (!text || !out)
        return false;
    const char *p = text[0] == '-' ? text + 1 : text;
    if (*p < '0' || *p > '9')
        return false;
    for (const char *q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

void copy_bounded(char *dst, size_t dst_size, const char *src, size_t src_size)
{
    if (!dst || dst_size == 0)
        return;
    size_t n = src ? strnlen(src, src_size) : 0;
    if (n > dst_size - 1)
        n = dst_size - 1;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

void storage_log(int32_t sub_type, int32_t parameter, int32_t chn_no, int32_t detail_kind,
                 const void *detail, int32_t len)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.subType = sub_type;
    rec.parameter = parameter;
    rec.chnNo = chn_no;
    if (detail)
        zufs_log_pack_detail(&rec, detail_kind, detail, len);
    cgi_send_log_record(&rec, on_storage_ipc_callback);
}

int json_int(json_object *obj, const char *key)
{
    json_object *v = json_member(obj, key);
    return v ? json_object_get_int(v) : 0;
}

json_object *json_text(const char *field, size_t size)
{
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}

int32_t answer_int(const uint8_t *payload)
{
    int32_t v;
    memcpy(&v, payload, sizeof v);
    return v;
}

void write_ok_or_error(const uint8_t *payload)
{
    cgi_writeback_webserver(kErrText, answer_int(payload) == 0 ? "OK" : "Error");
    cgi_set_callback_done(1);
}

void write_int_json(const char *key, int32_t value)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), key, json_object_new_int(value));
    storage_write_json(o.get());
    cgi_set_callback_done(1);
}
