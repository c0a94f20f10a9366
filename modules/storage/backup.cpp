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
    json_object_object_add(o.get(), "channel", nvr_json_text(r.channel, sizeof r.channel));
    json_object_object_add(o.get(), "backupTime", nvr_json_text(r.backup_time, sizeof r.backup_time));
    json_object_object_add(o.get(), "device", json_object_new_int(r.device));
    json_object_object_add(o.get(), "port", json_object_new_int(r.port));
    nvr_write_json(o.get());
}

void on_set_esata_auto_backup_info(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    int32_t stop = nvr_int(obj.get(), "stopBackup");
    if (stop == 0) {
        EsataBackupRecord r;
        memset(&r, 0, sizeof r);
        r.enable = nvr_int(obj.get(), "enable");
        r.stream_type = nvr_int(obj.get(), "streamType");
        r.file_type = nvr_int(obj.get(), "fileType");
        r.recycle = nvr_int(obj.get(), "recycle");
        json_copy_string(json_member(obj.get(), "backupTime"), r.backup_time, sizeof r.backup_time);
        json_copy_string(json_member(obj.get(), "channel"), r.channel, sizeof r.channel);
        r.device = nvr_int(obj.get(), "device");
        r.port = nvr_int(obj.get(), "port");
        write_esata_auto_backup(SQLITE_FILE_NAME, &r);
    }
    nvr_ask(kReqEsataBackupSet, &stop, sizeof stop, kErrJson);
}

void on_get_esata_auto_backup_status(char *)
{
    nvr_ask(kReqEsataBackupStatus, nullptr, 0, kErrJson);
}

void on_get_esata_auto_backup_status_cb(const NvrAnswer &a)
{
    EsataBackupStatus st;
    memcpy(&st, a.data, sizeof st);
    char percent[64];
    // A daemon value that is no number (NaN, infinity) reads as 0.
    double pct = static_cast<double>(st.percent);
    snprintf(percent, sizeof percent, "%.1f", std::isfinite(pct) ? pct : 0.0);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_int(st.status));
    json_object_object_add(o.get(), "percent", json_object_new_string(percent));
    json_object_object_add(o.get(), "last_time", nvr_json_text(st.last_time, sizeof st.last_time));
    json_object_object_add(o.get(), "capacity", json_object_new_int(static_cast<int32_t>(st.capacity & 0xFFFFFFFFu)));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_set_esata_auto_backup_info_cb(const NvrAnswer &a)
{
    write_int_json("result", nvr_answer_int(a.data));
}

void on_cgi_get_auto_backup_status(char *)
{
    nvr_ask(kReqAutoBackupStatus, nullptr, 0, kErrJson);
}

void on_cgi_get_auto_backup_status_cb(const NvrAnswer &a)
{
    write_int_json("status", nvr_answer_int(a.data));
}

void on_cgi_set_auto_backup_stop(char *)
{
    nvr_ask(kReqAutoBackupStop, nullptr, 0, kErrJson);
}

void on_cgi_set_auto_backup_stop_cb(const NvrAnswer &a)
{
    write_int_json("result", nvr_answer_int(a.data));
}
