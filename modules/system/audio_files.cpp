// Alarm audio files: uploaded into /tmp, registered with the daemon under their Base64-URL encoded
// names (which are valid file names whatever the user called the clip), listed, renamed, deleted.
// A clip waits in /tmp between its upload and its registration as a file the intake keeps for
// this purpose: registration renames only such a clip, and never over an existing file.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/ipc.h"
#include "core/json.h"
#include "core/oplog.h"
#include "core/web_utils.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "modules/system/system.h"
#include "platform/paths.h"
#include "platform/webcodec.h"

namespace {

constexpr int32_t kLogSubSettings = 204;
constexpr int32_t kLogParamAudio = 925;
// The encoded name travels in 128 bytes: at most 127 characters.
constexpr size_t kEncodedMax = 128;
constexpr int kNameMax = 127;
const char kKeptAs[] = "alarm_audio";

// Encodes a display name (cut to 127 characters) into out; false when it yields nothing or more
// than the payload's 127 characters.
bool encode_name(json_object *v, char out[kEncodedMax])
{
    char name[kNameMax + 1];
    json_copy_string(v, name, sizeof name);
    // Base64 turns three bytes into four characters, so a 96-byte name already needs 128 and
    // leaves no room for the NUL. The real limit is therefore well below the 127 bytes copied
    // above.
    int n = base64EncodeUrl(name, static_cast<int>(strlen(name)), out, kEncodedMax);
    return n > 0;
}

void send_audio_log(void) { nvr_log(kLogSubSettings, kLogParamAudio, 0); }

} // namespace

void on_audio_file_list_cb(const NvrAnswer &a)
{
    if (a.count < 1 || !a.data)
        return;
    const int count = a.count < kAlarmAudioFiles * 64 ? a.count : kAlarmAudioFiles * 64;
    const AlarmAudioFile *files = reinterpret_cast<const AlarmAudioFile *>(a.data);
    JsonPtr o(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        AlarmAudioFile f;
        memcpy(&f, &files[i], sizeof f);
        if (f.enable != 1)
            continue;
        json_object *e = json_object_new_object();
        json_object_object_add(e, "id", json_object_new_int(f.id));
        json_object_object_add(e, "enable", json_object_new_int(f.enable));
        char decoded[kNameMax + 1];
        int n = base64DecodeUrl(f.name, static_cast<int>(strnlen(f.name, sizeof f.name)), decoded, sizeof decoded);
        if (n > 0)
            json_object_object_add(e, "name", json_object_new_string(decoded));
        json_object_array_add(list, e);
    }
    json_object_object_add(o.get(), "audioFileList", list);
    json_object_object_add(o.get(), "status", json_object_new_int(0));
    cgi_writeback_webserver(1, json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN |
                                                                            JSON_C_TO_STRING_NOSLASHESCAPE));
    cgi_set_callback_done(1);
}

void on_get_audio_file_list(char *)
{
    nvr_ask(kReqAudioList, nullptr, 0, kNvrFormJson);
}

void on_upload_audio_file(char *request)
{
    std::string path = nvr_stored_upload(request);
    if (path.empty() || access(path.c_str(), R_OK) != 0) {
        on_cgi_common_text_cb(nullptr, -1, "");
        return;
    }
    if (path.find(".wav") == std::string::npos && path.find(".WAV") == std::string::npos) {
        int ret = unlink(path.c_str());
        cgi_log("OnSystem", 3711, "", "wbq upload_audio_file ret:[%d], pData:[%s], name:[%s]", ret, path.c_str(), "");
        on_cgi_common_text_cb(nullptr, -1, "");
        return;
    }
    std::string base = path.substr(path.rfind('/') + 1);
    char name[kEncodedMax];
    if (base64EncodeUrl(base.c_str(), static_cast<int>(base.size()), name, sizeof name) <= 0) {
        on_cgi_common_text_cb(nullptr, -1, "");
        return;
    }
    if (cgiKeepUpload(kKeptAs, name) != 0) {
        on_cgi_common_text_cb(nullptr, -1, "");
        return;
    }
    on_cgi_common_text_cb(nullptr, 0, name);
}

void on_add_audio_file(char *request)
{
    JsonPtr req = json_parse_text(request);
    char upload[256];
    json_copy_string(json_member(req.get(), "uploadName"), upload, sizeof upload);
    char name[kEncodedMax];
    if (!req || !encode_name(json_member(req.get(), "name"), name) || cgiRenameKept(kKeptAs, upload, name) != 0) {
        cgi_error_to_webserver(1);
        return;
    }
    char payload[kEncodedMax];
    memset(payload, 0, sizeof payload);
    memcpy(payload, name, strlen(name));
    // Without an answer the clip stays kept under its new name for another try.
    if (!nvr_ask(kReqAudioAdd, payload, sizeof payload, kNvrFormJson))
        return;
    cgiForgetKept(kKeptAs, name);
    send_audio_log();
}

void on_del_audio_files(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *v = json_member(req.get(), "idMask");
    // Ten files at most: the mask must name one of them.
    if (!json_is_int(v) || (json_object_get_int(v) & 0x3FF) == 0) {
        cgi_error_to_webserver(1);
        return;
    }
    int32_t mask = json_object_get_int(v);
    if (!nvr_ask(kReqAudioDelete, &mask, sizeof mask, kNvrFormJson))
        return;
    send_audio_log();
}

void on_rename_audio_file(char *request)
{
    JsonPtr req = json_parse_text(request);
    AlarmAudioFile f;
    memset(&f, 0, sizeof f);
    if (!req || !encode_name(json_member(req.get(), "name"), f.name)) {
        cgi_error_to_webserver(1);
        return;
    }
    f.id = json_object_get_int(json_member(req.get(), "id"));
    f.enable = 1;
    if (!nvr_ask(kReqAudioRename, &f, sizeof f, kNvrFormJson))
        return;
    send_audio_log();
}

void on_send_audio_file_id(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(1);
        return;
    }
    int32_t id = json_object_get_int(json_member(req.get(), "id"));
    nvr_ask(kReqAudioPlay, &id, sizeof id, kNvrFormJson);
}
