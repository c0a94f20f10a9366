// Test-only module: sends operation log records from a request, so tests see the bytes the
// daemon receives. Never linked into nvr.cgi.
//   /9201 {"sub", "param", "chn", "detailKind", "detail"}: a log record (3485) via this module's callback
//   /9202 {"main", "sub", "param", "copyChn", "copyCnt"}: a copy log (3509) with the default callback
#include <cstdio>
#include <cstring>

#include "core/json.h"
#include "core/oplog.h"
#include "core/web_utils.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"

namespace {

void on_oplog_probe_ipc_callback(void *, const ZuMsgHeader *, const void *) {}

int member_int(json_object *obj, const char *key)
{
    json_object *v = json_member(obj, key);
    return json_is_int(v) ? json_object_get_int(v) : 0;
}

void on_probe_log(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.subType = member_int(req.get(), "sub");
    rec.parameter = member_int(req.get(), "param");
    rec.chnNo = member_int(req.get(), "chn");
    if (json_object *detail = json_member(req.get(), "detail")) {
        const char *text = json_object_get_string(detail);
        zufs_log_pack_detail(&rec, member_int(req.get(), "detailKind"), text,
                             static_cast<int32_t>(strlen(text)));
    }
    cgi_send_log_record(&rec, on_oplog_probe_ipc_callback);
    cgi_writeback_webserver(0, "OK");
}

void on_probe_copy_log(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    uint64_t mask = get_copy_flag_by_json(req.get(), "copyChn", "copyCnt");
    cgi_send_copy_log(member_int(req.get(), "main"), member_int(req.get(), "sub"), member_int(req.get(), "param"), mask);
    cgi_writeback_webserver(0, "OK");
}

WebRes oplog_probe_cmds[] = {
    {"/9201", on_probe_log},
    {"/9202", on_probe_copy_log},
};

__attribute__((constructor)) void register_oplog_probe()
{
    WebResRegister(oplog_probe_cmds, sizeof oplog_probe_cmds / sizeof oplog_probe_cmds[0]);
}

} // namespace
