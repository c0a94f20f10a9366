// The operation log record: filling it, packing its detail bytes and sending it to the daemon.
// Best effort throughout: a log that cannot be delivered never changes a command's answer.
#include "core/oplog.h"

#include <cstdlib>
#include <cstring>

#include "core/request_codes.h"

namespace {

// Detail layout: int32 kind, then the data bytes.
constexpr size_t kDetailKindSize = sizeof(int32_t);
constexpr size_t kDetailDataRoom = kLogDetailSize - kDetailKindSize;

void copy_cut(char *dst, size_t size, const char *src)
{
    size_t n = src ? strnlen(src, size - 1) : 0;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

// The core layer reads the CGI variables from the environment itself, so that it does not
// depend on the request front; the intake takes its copies from the same place.
const char *cgi_env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

} // namespace

void cgi_ignore_ipc_callback(void *, const ZuMsgHeader *, const void *) {}

int get_username_from_cookie(const char *cookie, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    if (!cookie)
        return -1;
    const char *found = strstr(cookie, "userName");
    if (!found)
        return -1;
    // Skip the name and the character behind it ('='); a cookie that ends right after the
    // name has nothing to skip into.
    size_t tail = strlen(found);
    const char *p = tail > 9 ? found + 9 : found + tail;
    size_t limit = size - 1 < kLogUserSize - 1 ? size - 1 : kLogUserSize - 1;
    size_t n = 0;
    while (p[n] && p[n] != ';' && n < limit)
        n++;
    char value[kLogUserSize];
    memcpy(value, p, n);
    value[n] = '\0';
    const char *eq = strchr(value, '=');
    copy_cut(buf, size, eq ? eq + 1 : value);
    return 0;
}

namespace {
UsernameSource g_username_source = nullptr;
}

void cgi_set_username_source(UsernameSource source)
{
    g_username_source = source;
}

int get_current_username(char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    if (g_username_source) {
        int rc = g_username_source(buf, size < kLogUserSize ? size : kLogUserSize);
        buf[(size < kLogUserSize ? size : kLogUserSize) - 1] = '\0';
        return rc;
    }
    return get_username_from_cookie(cgi_env("HTTP_COOKIE"), buf, size);
}

int cgi_init_log_info(OperationLogRecord *rec)
{
    if (!rec)
        return -1;
    memset(rec, 0, sizeof *rec);
    rec->mainType = kLogMainOperation;
    rec->remote = 1;
    get_current_username(rec->user, sizeof rec->user);
    copy_cut(rec->addr, sizeof rec->addr, cgi_env("REMOTE_ADDR"));
    return 0;
}

int zufs_log_pack_detail(OperationLogRecord *rec, int32_t kind, const void *data, int32_t len)
{
    if (!rec || len < 0 || (len > 0 && !data))
        return -1;
    size_t n = static_cast<size_t>(len) < kDetailDataRoom ? static_cast<size_t>(len) : kDetailDataRoom;
    memset(rec->detail, 0, sizeof rec->detail);
    memcpy(rec->detail, &kind, kDetailKindSize);
    if (n)
        memcpy(rec->detail + kDetailKindSize, data, n);
    rec->detailSize = static_cast<int32_t>(kDetailKindSize + n);
    return 0;
}

int zufs_log_unpack_detail(const OperationLogRecord *rec, int32_t *kind, void *data, size_t size)
{
    if (!rec || rec->detailSize < static_cast<int32_t>(kDetailKindSize))
        return -1;
    size_t total = static_cast<size_t>(rec->detailSize);
    if (total > kLogDetailSize)
        total = kLogDetailSize;
    size_t n = total - kDetailKindSize;
    if (kind)
        memcpy(kind, rec->detail, kDetailKindSize);
    if (data && size)
        memcpy(data, rec->detail + kDetailKindSize, n < size ? n : size);
    return static_cast<int>(n);
}

namespace {

int send_nowait(IpcModuleCallback cb, int code, const void *payload, int len)
{
    int rc = cgi_start_ipc(cb ? cb : cgi_ignore_ipc_callback, code, len, payload, 1);
    cgi_stop_ipc();
    return rc;
}

} // namespace

int cgi_send_log_record(const OperationLogRecord *rec, IpcModuleCallback cb)
{
    if (!rec)
        return -1;
    return send_nowait(cb, kReqOperationLog, rec, static_cast<int>(sizeof *rec));
}

int cgi_send_operation_log(IpcModuleCallback cb, int32_t sub_type, int32_t parameter, int32_t chn_no)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.subType = sub_type;
    rec.parameter = parameter;
    rec.chnNo = chn_no;
    return cgi_send_log_record(&rec, cb);
}

int cgi_send_copy_log(int32_t main_type, int32_t sub_type, int32_t parameter, uint64_t mask,
                      IpcModuleCallback cb)
{
    OperationLogCopyRecord rec;
    cgi_init_log_info(&rec.log);
    rec.log.mainType = main_type;
    rec.log.subType = sub_type;
    rec.log.parameter = parameter;
    rec.chnMask = mask;
    return send_nowait(cb, kReqCopyLog, &rec, static_cast<int>(sizeof rec));
}
