// Network disks (NFS and SMB/CIFS shares): add, edit, delete and search. They live in the stored
// disk slots; the daemon is told which ports changed and mounts them itself. Credentials arrive
// URL-escaped and are stored decoded; the stored password is never sent back.
#include <json-c/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/secret.h"
#include "front/dispatchreq.h"
#include "modules/storage/storage.h"
#include "core/records/storage.h"
#include "platform/url.h"
#include "platform/zudb.h"

namespace {

constexpr int kNasAddDetailKind = 101;
constexpr int kNasEditDetailKind = 110;
constexpr size_t kMaxRequestArray = 64;

// The browser escapes credentials; decode the whole text before cutting it to the field, so that
// an escape is never cut in half and the stored text is the real one.
std::string decoded_text(json_object *v)
{
    const char *s = v ? json_object_get_string(v) : nullptr;
    std::vector<char> buf(s ? s : "", (s ? s : "") + (s ? strlen(s) : 0));
    buf.push_back('\0');
    get_url_decode(buf.data());
    return std::string(buf.data());
}

// The share texts of one network disk in a request.
struct NasFields {
    json_object *vendor, *address, *directory, *user, *password;
};

NasFields fields_at(json_object *req, size_t j)
{
    return {json_array_at(json_member(req, "vendor"), j), json_array_at(json_member(req, "address"), j),
            json_array_at(json_member(req, "directory"), j), json_array_at(json_member(req, "userName"), j),
            json_array_at(json_member(req, "password"), j)};
}

NasFields fields_of(json_object *req)
{
    return {json_member(req, "vendor"), json_member(req, "address"), json_member(req, "directory"),
            json_member(req, "userName"), json_member(req, "password")};
}

// The whole stored record of a network disk. The slot's stored password stays when the browser
// sends back the mask.
static_assert(secret_is_field(SecretId::NetDiskPassword, sizeof(DiskRecord), offsetof(DiskRecord, password),
                              sizeof(DiskRecord::password)));

void fill_nas_record(DiskRecord *rec, int32_t port, int32_t type, const NasFields &f)
{
    DiskRecord stored;
    memset(&stored, 0, sizeof stored);
    read_disk(SQLITE_FILE_NAME, &stored, port);

    memset(rec, 0, sizeof *rec);
    rec->port = port;
    rec->enabled = 1;
    rec->hdd_type = type;
    rec->property = 1;
    json_copy_string(f.vendor, rec->vendor, sizeof rec->vendor);
    json_copy_string(f.address, rec->address, sizeof rec->address);
    json_copy_string(f.directory, rec->directory, sizeof rec->directory);
    std::string user = decoded_text(f.user);
    nvr_copy_text(rec->user, sizeof rec->user, user.c_str(), user.size());
    // The disk is reached at its address and share: the kept password goes nowhere else.
    secret_take_for(SecretId::NetDiskPassword, rec, &stored, decoded_text(f.password).c_str());
}

void log_nas(int32_t sub_type, int32_t detail_kind, const char *kind_text, const DiskRecord &rec)
{
    NasLogDetail d;
    memset(&d, 0, sizeof d);
    nvr_copy_text(d.kind, sizeof d.kind, kind_text, strlen(kind_text));
    nvr_copy_text(d.address, sizeof d.address, rec.address, sizeof rec.address);
    nvr_copy_text(d.directory, sizeof d.directory, rec.directory, sizeof rec.directory);
    nvr_log_detail(sub_type, 0, rec.port, detail_kind, &d, sizeof d);
}

// How many request array entries to walk: "num", bounded by the array and by the payload.
size_t walk_length(json_object *req, json_object *arr)
{
    int num = nvr_int(req, "num");
    size_t n = num > 0 ? static_cast<size_t>(num) : 0;
    if (n > json_array_len(arr))
        n = json_array_len(arr);
    return n > kMaxRequestArray ? kMaxRequestArray : n;
}

} // namespace

void on_del_disk_nas(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    json_object *ports = json_member(obj.get(), "port");
    NasPortList list;
    memset(&list, 0, sizeof list);
    DiskRecord stored[kNasMaxPorts];
    memset(stored, 0, sizeof stored);
    size_t n = walk_length(obj.get(), ports);
    for (size_t j = 0; j < n && list.count < kNasMaxPorts; ++j) {
        json_object *v = json_array_at(ports, j);
        if (!json_is_int(v))
            continue;
        // Read before the daemon forgets the share, so that the log can name it.
        read_disk(SQLITE_FILE_NAME, &stored[list.count], json_object_get_int(v));
        list.ports[list.count++] = json_object_get_int(v);
    }
    nvr_ask(kReqNasDelete, &list, sizeof list, kErrText);
    for (int i = 0; i < list.count; ++i)
        if (stored[i].port != 0)
            log_nas(220, kNasAddDetailKind, stored[i].hdd_type == kHddNfs ? "NFS" : "SMB/CIFS", stored[i]);
}

void on_add_disk_nas(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    json_object *type_v = json_member(obj.get(), "type");
    int32_t type = type_v ? json_object_get_int(type_v) : kHddNfs;
    json_object *ports = json_member(obj.get(), "port");

    NasPortList list;
    memset(&list, 0, sizeof list);
    DiskRecord written[kNasMaxPorts];
    size_t n = walk_length(obj.get(), ports);
    for (size_t j = 0; j < n && list.count < kNasMaxPorts; ++j) {
        json_object *v = json_array_at(ports, j);
        if (!json_is_int(v))
            continue;
        int32_t port = json_object_get_int(v);
        // A network disk takes a disk slot 1..36; anything else names no slot.
        if (port < 1 || port > kMaxDiskSlots)
            continue;
        DiskRecord &rec = written[list.count];
        fill_nas_record(&rec, port, type, fields_at(obj.get(), j));
        write_disk(SQLITE_FILE_NAME, &rec);
        list.ports[list.count++] = port;
    }
    if (!nvr_ask(kReqNasAdd, &list, sizeof list, kErrText))
        return;
    for (int i = 0; i < list.count; ++i)
        log_nas(219, kNasAddDetailKind, type == kHddNfs ? "NFS" : "SMB/CIFS", written[i]);
}

void on_update_disk_nas(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    int32_t port = nvr_int(obj.get(), "port");
    int32_t type = nvr_int(obj.get(), "type");
    // A network disk takes a disk slot 1..36: any other port names no record to rewrite.
    if (port < 1 || port > kMaxDiskSlots) {
        cgi_error_to_webserver(kErrText);
        return;
    }
    DiskRecord rec;
    fill_nas_record(&rec, port, type, fields_of(obj.get()));
    write_disk(SQLITE_FILE_NAME, &rec);
    nvr_ask(kReqNasUpdate, &port, sizeof port, kErrText);
    log_nas(221, kNasEditDetailKind, type == kHddNfs ? "NFS" : (type == kHddSmb ? "SMB/CIFS" : ""), rec);
}

void on_search_disk_nas(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj)
        return;
    NasSearchRequest s;
    memset(&s, 0, sizeof s);
    s.port = nvr_int(obj.get(), "port");
    json_copy_string(json_member(obj.get(), "serverAddr"), s.server, sizeof s.server);
    nvr_ask(kReqNasSearch, &s, sizeof s, kErrJson);
}

void on_search_disk_nas_cb(const NvrAnswer &a)
{
    constexpr size_t kPathSize = sizeof(NasSearchReply::paths[0]);
    int32_t said = nvr_answer_int(a.data);
    size_t n = said > 0 ? static_cast<size_t>(said) : 0;
    if (n > kNasMaxPaths)
        n = kNasMaxPaths;
    if (n > (a.size - 4) / kPathSize)
        n = (a.size - 4) / kPathSize;
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    for (size_t i = 0; i < n; ++i) {
        json_object *p = json_object_new_object();
        json_object_object_add(p, "filePath",
                               nvr_json_text(reinterpret_cast<const char *>(a.data + 4 + i * kPathSize), kPathSize));
        json_object_array_add(arr, p);
    }
    json_object_object_add(o.get(), "resultString", json_object_new_string(n > 0 ? "OK" : "NO"));
    json_object_object_add(o.get(), "NAS", arr);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_update_disk_nas_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_int(0));
    json_object_object_add(o.get(), "res", json_object_new_int(nvr_answer_int(a.data)));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_del_disk_nas_cb(const NvrAnswer &a) { write_ok_or_error(a.data); }
