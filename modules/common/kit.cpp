// The answer router and the ask, notify and log steps of every module (see kit.h).
#include "modules/common/kit.h"

#include <json-c/json.h>

#include <atomic>
#include <cstring>

namespace {

// The request a handler waits for right now, and the form its handler names for no answer. Written
// by the main thread around the wait, read by the receiving thread in the router.
std::atomic<int32_t> g_awaited_code{0};
std::atomic<int> g_awaited_form{kNvrFormNone};

// Scans the table in order, so the first row with the code wins. A module registered with no
// answers has a count of 0 and gets null here, which makes the router drop whatever arrives.
const NvrAnswerRow *row_of(const NvrModule &m, int32_t code)
{
    for (int i = 0; i < m.answer_count; ++i)
        if (m.answers[i].code == code)
            return &m.answers[i];
    return nullptr;
}

} // namespace

void nvr_write_form(int form)
{
    if (form == kNvrFormText || form == kNvrFormJson)
        cgi_error_to_webserver(form);
}

IpcModuleCallback nvr_module_callback(void)
{
    // Looked up at each send, so the shared helpers reach the right answer table without being
    // told the module. A missing descriptor or callback falls back to one that ignores answers,
    // never to a null pointer.
    const NvrModule *m = cgi_dispatched_module();
    return m && m->callback ? m->callback : cgi_ignore_ipc_callback;
}

void nvr_route_answer(const NvrModule &m, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload)
        return;
    const NvrAnswerRow *row = row_of(m, head->code);
    if (!row)
        return;
    const uint8_t *data = static_cast<const uint8_t *>(payload);
    // A negative size becomes 0 before the cast; converted directly it would turn into a huge
    // size_t and pass every least-size check.
    const size_t size = head->size > 0 ? static_cast<size_t>(head->size) : 0;
    NvrAnswer a = {head->code, 0, data, size};
    // Stream rows leave before the answered check and the route flags, and their count is not cut
    // to max_records.
    if (row->done == NvrDone::Stream) {
        if (size >= row->min_size) {
            a.count = static_cast<int>(size / row->record_size);
            row->writer(a);
        }
        return;
    }
    // One response per request: a repeated or late answer adds nothing.
    if (g_callback_done.load() != 0)
        return;
    if ((m.route_flags & kNvrRouteEmptyWaits) && size == 0)
        return;
    if (m.route_flags & kNvrRouteAwaitedOnly) {
        int32_t awaited = g_awaited_code.load();
        // An answer's code is its request's code plus 5000: while request 1000 is awaited, only
        // 6000 passes. Zero means nothing is awaited.
        if (awaited == 0 || head->code != awaited + 5000)
            return;
        // Cleared before the size check, so a failed answer also uses up the wait and a second one
        // is dropped.
        g_awaited_code = 0;
    }
    if (size < row->min_size) {
        // Even a ByWriter row is marked answered here, because its writer never runs for a short
        // payload.
        nvr_write_form(row->failed_form == kNvrFormAsked ? g_awaited_form.load() : row->failed_form);
        cgi_set_callback_done(1);
        return;
    }
    // Only whole records count: 150 bytes of 72-byte records give 2, and the last 6 bytes stay
    // visible only through a.size. The record size must not be 0.
    size_t count = size / row->record_size;
    if (row->max_records && count > row->max_records)
        count = row->max_records;
    a.count = static_cast<int>(count);
    row->writer(a);
    if (row->done == NvrDone::One)
        cgi_set_callback_done(1);
    else if (row->done == NvrDone::TwoOnZero)
        cgi_set_callback_done(nvr_answer_int(data) == 0 ? 2 : 1);
}

int nvr_ask(int code, const void *payload, int len, int no_answer_form)
{
    // Both values are set before the send, since the receiving thread may route the answer before
    // cgi_start_ipc returns.
    g_awaited_form = no_answer_form;
    g_awaited_code = code;
    cgi_start_ipc(nvr_module_callback(), code, len, payload, 0);
    int done = g_callback_done.load();
    if (!done)
        nvr_write_form(no_answer_form);
    // Closing the link joins a callback that may still be running: nothing can answer afterwards.
    cgi_stop_ipc();
    g_awaited_code = 0;
    return done;
}

void nvr_notify(int code, const void *payload, int len)
{
    // The last argument, 1, means no waiting; nvr_ask passes 0. The awaited code is left alone.
    cgi_start_ipc(nvr_module_callback(), code, len, payload, 1);
    cgi_stop_ipc();
}

void nvr_notify_channel(int code, int32_t chn)
{
    nvr_notify(code, &chn, sizeof chn);
}

void nvr_notify_mask(int code, uint64_t mask)
{
    nvr_notify(code, &mask, sizeof mask);
}

void nvr_section_changed(const char *area)
{
    char name[32];
    memset(name, 0, sizeof name);
    // Copies at most 31 characters, so the zeroed last byte always ends the name; null sends an
    // empty one.
    strncpy(name, area ? area : "", sizeof name - 1);
    nvr_notify(1702, name, sizeof name);
}

void nvr_log(int32_t sub_type, int32_t parameter, int32_t chn_no)
{
    cgi_send_operation_log(nvr_module_callback(), sub_type, parameter, chn_no);
}

void nvr_log_record(const OperationLogRecord *rec)
{
    cgi_send_log_record(rec, nvr_module_callback());
}

void nvr_log_detail(int32_t sub_type, int32_t parameter, int32_t chn_no, int32_t detail_kind, const void *detail,
                    int32_t len)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.subType = sub_type;
    rec.parameter = parameter;
    rec.chnNo = chn_no;
    // Without a detail the record still goes out, just as initialised and filled above.
    if (detail)
        zufs_log_pack_detail(&rec, detail_kind, detail, len);
    nvr_log_record(&rec);
}

void nvr_copy_log(int32_t main_type, int32_t sub_type, int32_t parameter, uint64_t mask)
{
    cgi_send_copy_log(main_type, sub_type, parameter, mask, nvr_module_callback());
}

void nvr_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            kNvrFormJson, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

void nvr_answer_json(json_object *obj)
{
    if (!obj) {
        cgi_error_to_webserver(kNvrFormJson);
        return;
    }
    cgi_writeback_webserver(kNvrFormJson, json_object_to_json_string(obj));
    // The text written above belongs to the object, so the release has to come last.
    json_object_put(obj);
}

void on_cgi_common_json_cb(const NvrAnswer &a)
{
    on_cgi_common_json_cb(a.count, a.data);
}

int32_t nvr_answer_int(const uint8_t *payload)
{
    int32_t v;
    // Copied bytewise because the payload may not be aligned for an int32. Four readable bytes are
    // required.
    memcpy(&v, payload, sizeof v);
    return v;
}
