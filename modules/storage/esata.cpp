// The eSATA/export disk: which port takes an export, and formatting it.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"

void on_get_export_disk_info(char *)
{
    nvr_ask(kReqExportDisk, nullptr, 0, kErrJson);
}

void on_get_export_disk_info_cb(const NvrAnswer &a)
{
    size_t n = a.count > 0 ? static_cast<size_t>(a.count) : 0;
    if (n > a.size / sizeof(ExportDiskRecord))
        n = a.size / sizeof(ExportDiskRecord);
    JsonPtr o(json_object_new_object());
    for (size_t i = 0; i < n; ++i) {
        ExportDiskRecord r;
        memcpy(&r, a.data + i * sizeof r, sizeof r);
        if (r.hdd_type == kHddExport) {
            json_object_object_add(o.get(), "port", json_object_new_int(r.port));
            json_object_object_add(o.get(), "result", json_object_new_int(0));
            nvr_write_json(o.get());
            cgi_set_callback_done(1);
            return;
        }
    }
    json_object_object_add(o.get(), "result", json_object_new_int(-1));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_format_esata_disk_web(char *req)
{
    JsonPtr obj = json_parse_text(req);
    json_object *port_v = json_member(obj.get(), "port");
    if (!json_is_int(port_v) || json_object_get_int(port_v) < 0 || json_object_get_int(port_v) > kMaxDiskSlots) {
        cgi_error_to_webserver(kErrJson);
        return;
    }
    int32_t port = json_object_get_int(port_v);
    nvr_ask(kReqEsataFormat, &port, sizeof port, kErrJson);
}

void on_format_esata_disk_web_cb(const NvrAnswer &a)
{
    write_int_json("result", nvr_answer_int(a.data));
}
