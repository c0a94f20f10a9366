// Image parameters held by the cameras ("/2019"-"/2022") and named camera parameters ("/2023",
// "/2024"). The records are described field by field, so one walker reports and one fills them.
#include <json-c/json.h>

#include <cstring>
#include <unistd.h>

#include "front/dispatchreq.h"
#include "modules/camera/camera.h"
#include "modules/camera/camera_fields.h"
#include "modules/camera/camera_records.h"

namespace {

// Takes the array by reference, so passing a pointer fails to compile instead of giving a wrong
// count.
template <typename T, size_t N> constexpr size_t count_of(const T (&)[N]) { return N; }

// Asks for one channel's record whose channel the request names under "id" (not checked: the
// daemon answers for the cameras it has).
void ask_by_id(const char *request, int code)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t id = nvr_int(req.get(), "id");
    nvr_ask(code, &id, sizeof id, kCamErrText);
}

// Writes {"id": n, fields...} from an answer that carries the channel before the record.
void write_record_answer(const uint8_t *payload, const NvrField *fields, size_t count)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "id", json_object_new_int(nvr_answer_int(payload)));
    nvr_fields_to_json(o.get(), fields, count, payload + 4);
    nvr_write_json(o.get());
}

} // namespace

void on_cgi_get_ipc_image_enhancement(char *request) { ask_by_id(request, kReqCamImageEnhanceGet); }

void on_get_ipc_ipcimage_enhancement_cb(const NvrAnswer &a)
{
    write_record_answer(a.data, kEnhanceFields, count_of(kEnhanceFields));
}

// Fire and forget: the browser is told "OK" whether or not a camera takes the parameters.
void on_cgi_set_ipc_image_enhancement(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    ImageEnhanceSet msg;
    memset(&msg, 0, sizeof msg);
    for (int i = 0; i < kCamChannels; ++i)
        msg.channel[i] = -1;
    // Targets in request order; entries that are not channel numbers are skipped, so the list
    // never holds anything the daemon could index with.
    json_object *arr = json_member(req.get(), "channel");
    size_t len = json_array_len(arr);
    int n = 0;
    for (size_t i = 0; i < len && i < kCamChannels; ++i) {
        json_object *v = json_array_at(arr, i);
        if (!json_is_int(v))
            continue;
        int32_t c = json_object_get_int(v);
        if (c >= 0 && c < kCamChannels)
            msg.channel[n++] = c;
    }
    nvr_fields_from_json(req.get(), kEnhanceFields, count_of(kEnhanceFields), reinterpret_cast<uint8_t *>(&msg.rec), NvrAbsent::Clears);
    nvr_notify(kReqCamImageEnhanceSet, &msg, sizeof msg);
    cgi_writeback_webserver(kCamErrText, "OK");
}

void on_cgi_get_ipc_image_display(char *request) { ask_by_id(request, kReqCamImageDisplayGet); }

void on_get_ipc_ipcimage_display_cb(const NvrAnswer &a)
{
    write_record_answer(a.data, kDisplayFields, count_of(kDisplayFields));
}

void on_cgi_set_ipc_image_display(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    ImageDisplayMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.id = nvr_int(req.get(), "id");
    nvr_fields_from_json(req.get(), kDisplayFields, count_of(kDisplayFields), reinterpret_cast<uint8_t *>(&msg.rec), NvrAbsent::Clears);
    nvr_ask(kReqCamImageDisplaySet, &msg, sizeof msg, kCamErrText);
}

namespace {

// The named-parameter request of "/2023" and "/2024"; the value is sent by the set only.
bool common_request(const char *request, CommonParamRequest *msg, bool with_value)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return false;
    memset(msg, 0, sizeof *msg);
    msg->id = nvr_int(req.get(), "id");
    nvr_text(req.get(), "pagename", msg->pagename, sizeof msg->pagename);
    nvr_text(req.get(), "httpname", msg->httpname, sizeof msg->httpname);
    nvr_text(req.get(), "key", msg->key, sizeof msg->key);
    if (with_value)
        nvr_text(req.get(), "value", msg->value, sizeof msg->value);
    else
        msg->emptyPage = msg->pagename[0] == '\0' ? 1 : 0;
    return true;
}

} // namespace

void on_cgi_get_ipc_common_param(char *request)
{
    CommonParamRequest msg;
    if (common_request(request, &msg, false))
        nvr_ask(kReqCamCommonGet, &msg, sizeof msg, kCamErrText);
}

void on_get_ipc_common_param_cb(const NvrAnswer &answer)
{
    CommonParamAnswer a;
    memcpy(&a, answer.data, sizeof a);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "id", json_object_new_int(a.id));
    json_object_object_add(o.get(), "pagename", nvr_json_text(a.pagename, sizeof a.pagename));
    json_object_object_add(o.get(), "httpname", nvr_json_text(a.httpname, sizeof a.httpname));
    json_object_object_add(o.get(), "key", nvr_json_text(a.key, sizeof a.key));
    json_object_object_add(o.get(), "value", nvr_json_text(a.value, sizeof a.value));
    nvr_write_json(o.get());
}

void on_cgi_set_ipc_common_param(char *request)
{
    CommonParamRequest msg;
    if (!common_request(request, &msg, true))
        return;
    // A camera that has just changed one stream's rate control needs a moment before the next.
    if (strcmp(msg.key, "ratecontrol1") == 0 || strcmp(msg.key, "ratecontrol2") == 0)
        sleep(2);
    nvr_ask(kReqCamCommonSet, &msg, sizeof msg, kCamErrText);
}

// The confirmation of a setting the camera took: "OK" for a result of 0, else "ERROR".
void on_cgi_ok_or_error_cb(const NvrAnswer &a)
{
    cgi_writeback_webserver(kCamErrText, nvr_answer_int(a.data) == 0 ? "OK" : "ERROR");
}
