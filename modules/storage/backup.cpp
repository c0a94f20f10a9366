// eSATA auto backup: its stored settings, and start/stop and status, which the daemon holds.
#include <json-c/json.h>

#include <cstdio>
#include <cmath>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"
#include "platform/zudb.h"

void on_get_esata_auto_backup_info(char *)
{
    EsataBackupRecord r;
    memset(&r, 0, sizeof r);
    read_esata_auto_backup(SQLITE_FILE_NAME, &r);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "enable", json_object_new_int(r.enable));
    json_object_object_add(o.get(), "streamType", json_object_new_int(r.stream_type));
    json_object_object_add(o.get(), "fileType", json_object_new_int(r.file_type));
    json_object_object_add(o.get(), "recycle", json_object_new_int(r.recycle));
    json_object_object_add(o.get(), "channel", json_text(r.channel, sizeof r.channel));
    json_object_object_add(o.get(), "backupTime", json_text(r.backup_time, sizeof r.backup_time));
    json_object_object_add(o.get(), "device", json_object_new_int(r.device));
    json_object_object_add(o.get(), "port", json_object_new_int(r.port));
    storage_write_json(o.get());
}

void on_set_esata_auto_backup_info(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    int32_t stop = json_int(obj.get(), "stopBackup");
    if (stop == 0) {
        EsataBackupRecord r;
        memset(&r, 0, sizeof r);
        r.enable = json_int(obj.get(), "enable");
        r.stream_type = json_int(obj.get(), "streamType");
        r.file_type = json_int(obj.get(), "fileType");
        r.recycle = json_int(obj.get(), "recycle");
        json_copy_string(json_member(obj.get(), "backupTime"), r.backup_time, sizeof r.backup_time);
        json_copy_string(json_member(obj.get(), "channel"), r.channel, sizeof r.channel);
        r.device = json_int(obj.get(), "device");
        r.port = json_int(obj.get(), "port");
        write_esata_auto_backup(SQLITE_FILE_NAME, &r);
    }
    storage_ask(kReqEsataBackupSet, &stop, sizeof stop, kErrJson);
}

void on_get_esata_auto_backup_status(char *)
{
    storage_ask(kReqEsataBackupStatus, nullptr, 0, kErrJson);
}

void on_get_esata_auto_backup_status_cb(int, const uint8_t *payload, size_t)
{
    EsataBackupStatus st;
    memcpy(&st, payload, sizeof st);
    char percent[64];
    // A daemon value that is no number (NaN, infinity) reads as 0.
    double pct = static_cast<double>(st.percent);
    snprintf(percent, sizeof percent, "%.1f", std::isfinite(pct) ? pct : 0.0);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_int(st.status));
    json_object_object_add(o.get(), "percent", json_object_new_string(percent));
    json_object_object_add(o.get(), "last_time", json_text(st.last_time, sizeof st.last_time));
    json_object_object_add(o.get(), "capacity", json_object_new_int(static_cast<int32_t>(st.capacity & 0xFFFFFFFFu)));
    storage_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_set_esata_auto_backup_info_cb(int, const uint8_t *payload, size_t)
{
    write_int_json("result", answer_int(payload));
}

void on_cgi_get_auto_backup_status(char *)
{
    storage_ask(kReqAutoBackupStatus, nullptr, 0, kErrJson);
}

void on_cgi_get_auto_backup_status_cb(int, const uint8_t *payload, size_t)
{
    write_int_json("status", answer_int(payload));
}

void on_cgi_set_auto_backup_stop(char *)
{
    storage_ask(kReqAutoBackupStop, nullptr, 0, kErrJson);
}

void on_cgi_set_auto_backup_stop_cb(int, const uint8_t *payload, size_t)
{
    write_int_json("result", answer_int(payload));
}
