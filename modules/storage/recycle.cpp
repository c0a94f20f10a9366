// Recycle (overwrite) mode: held by the daemon and only passed through.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"

void on_set_recycle(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    RecycleRecord r;
    r.mode = nvr_int(obj.get(), "mode");
    r.esata = nvr_int(obj.get(), "esata");
    nvr_ask(kReqRecycleSet, &r, sizeof r, kErrJson);
}

void on_get_recycle_mode(char *)
{
    int32_t zero = 0;
    nvr_ask(kReqRecycleGet, &zero, sizeof zero, kErrJson);
}

void on_set_recycle_cb(const NvrAnswer &)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_string("OK"));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_get_recycle_mode_cb(const NvrAnswer &a)
{
    RecycleRecord r;
    memcpy(&r, a.data, sizeof r);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "mode", json_object_new_int(r.mode));
    json_object_object_add(o.get(), "esata", json_object_new_int(r.esata));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}
