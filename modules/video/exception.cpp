// Device-wide system exceptions: their trigger values and the HTTP notification target of each
// exception kind. Passwords of the targets are never answered; the mask sent back keeps them.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/json.h"
#include "core/secret.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/video/video_handlers.h"
#include "modules/video/video_store.h"

namespace {

// The exception kinds in their fixed order: the browser keys each HTTP target by this name.
const char *const kExceptionNames[kExceptionKinds] = {
    "diskFull",     "diskError",    "noDisk",       "networkDisconnected", "ipConflict",
    "illegalAccess", "recordFailed", "diskOffline", "raidDegraded",        "cameraOffline",
};

} // namespace

// Returns 0 with buf filled, or -1. A null buf or a size of zero or less is refused before
// anything is written; a bad index leaves buf as an empty string, so it can still be read as text.
int get_exception_name(int index, char *buf, int size)
{
    if (!buf || size <= 0)
        return -1;
    buf[0] = '\0';
    if (index < 0 || index >= kExceptionKinds)
        return -1;
    // A name that does not fit is cut but still terminated, and 0 is returned all the same. The
    // callers here pass 32 bytes; the longest name, networkDisconnected, needs 20 with its
    // terminator.
    snprintf(buf, static_cast<size_t>(size), "%s", kExceptionNames[index]);
    return 0;
}

void on_get_exception(char *)
{
    ExceptionTriggerRecord trig;
    memset(&trig, 0, sizeof trig);
    read_trigger_alarms(SQLITE_FILE_NAME, &trig);

    json_object *o = json_object_new_object();
    json_object *http = json_object_new_object();
    for (int i = 0; i < kExceptionKinds; ++i) {
        char name[32];
        if (get_exception_name(i, name, sizeof name) != 0 || !name[0])
            continue;
        HttpNotificationRecord rec;
        memset(&rec, 0, sizeof rec);
        read_except_http_params(SQLITE_FILE_NAME, &rec, i);
        json_object *t = json_object_new_object();
        event_add_text(t, "url", rec.url, sizeof rec.url);
        event_add_text(t, "username", rec.username, sizeof rec.username);
        std::string pw(rec.password, strnlen(rec.password, sizeof rec.password));
        secret_add_json(t, "password", pw.c_str());
        json_object_object_add(http, name, t);
    }
    json_object_object_add(o, "httpParams", http);
    json_object *ex = json_object_new_array();
    for (int i = 0; i < kExceptionTriggers; ++i)
        json_object_array_add(ex, json_object_new_int(trig.trigger[i]));
    json_object_object_add(o, "exception", ex);
    json_object_object_add(o, "recordFailedMailInterval", json_object_new_int(trig.record_failed_mail_interval));
    nvr_answer_json(o);
}

void on_set_exception(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    json_object *ex = json_member(r, "exception");
    if (json_array_len(ex) < kExceptionTriggers)
        return;
    ExceptionTriggerRecord trig;
    memset(&trig, 0, sizeof trig);
    for (int i = 0; i < kExceptionTriggers; ++i)
        trig.trigger[i] = json_object_get_int(json_array_at(ex, static_cast<size_t>(i)));
    int32_t mail_interval = 0;
    event_json_int(r, "recordFailedMailInterval", &mail_interval);
    trig.record_failed_mail_interval = mail_interval;
    write_trigger_alarms(SQLITE_FILE_NAME, &trig);
    nvr_notify(kReqExceptionChanged, nullptr, 0);

    json_object *http = json_member(r, "httpParams");
    if (http) {
        HttpNotificationRecord recs[kExceptionKinds];
        memset(recs, 0, sizeof recs);
        for (int i = 0; i < kExceptionKinds; ++i) {
            char name[32];
            json_object *t = nullptr;
            if (get_exception_name(i, name, sizeof name) == 0)
                t = json_member(http, name);
            if (!t) {
                recs[i].chnid = -1;
                continue;
            }
            recs[i].chnid = i;
            json_copy_string(json_member(t, "url"), recs[i].url, sizeof recs[i].url);
            json_copy_string(json_member(t, "username"), recs[i].username, sizeof recs[i].username);
            char pw[sizeof recs[i].password];
            json_copy_string(json_member(t, "password"), pw, sizeof pw);
            HttpNotificationRecord stored;
            memset(&stored, 0, sizeof stored);
            read_except_http_params(SQLITE_FILE_NAME, &stored, i);
            secret_take_for(SecretId::HttpNotificationPassword, &recs[i], &stored, pw);
            memset(&stored, 0, sizeof stored);
        }
        for (int i = 0; i < kExceptionKinds; ++i)
            write_except_http_params(SQLITE_FILE_NAME, &recs[i], i);
        nvr_notify(kReqExceptionHttpChanged, nullptr, 0);
    }
    cgi_writeback_webserver(1, "{\"status\":\"CGI SUCCESS\"}");
}
