// Firmware upgrade of several cameras at once, from the uploaded camera image or from an image
// address the daemon downloads; the upgrade state of every channel; stopping it. The daemon does
// the upgrade, these commands pass the request on and report its answers.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "front/dispatchreq.h"
#include "modules/camera/channels.h"

void on_cgi_ipc_upgrade(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        nvr_write_form(kCamErrJson);
        return;
    }
    json_object *r = req.get();
    char chn_mask[kCamChannels + 1];
    char reset_mask[kCamChannels + 1];
    nvr_text(r, "chnMask", chn_mask, sizeof chn_mask);
    nvr_text(r, "resetMask", reset_mask, sizeof reset_mask);
    CameraUpgradeRequest msg;
    memset(&msg, 0, sizeof msg);
    msg.mask = get_channel_mask(chn_mask);
    msg.resetComplement = ~get_channel_mask(reset_mask);
    msg.fileSize = nvr_int(r, "fileSize");
    nvr_ask(kReqCamUpgrade, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_ipc_upgrade_cb(const NvrAnswer &a) { cam_write_int_json("res", a.data); }

void on_cgi_get_ipc_upgrade_state(char *) { nvr_ask(kReqCamUpgradeState, nullptr, 0, kCamErrJson); }

void on_cgi_get_ipc_upgrade_state_cb(const NvrAnswer &a)
{
    // A short state answers the text form of the error; no answer at all the JSON form.
    if (a.size < sizeof(CameraUpgradeState)) {
        cgi_error_to_webserver(kCamErrText);
        return;
    }
    CameraUpgradeState st;
    memcpy(&st, a.data, sizeof st);
    std::string text;
    char line[64];
    snprintf(line, sizeof line, "chnid=%lld\r\n", static_cast<long long>(static_cast<int64_t>(st.mask)));
    text += line;
    for (int i = 0; i < kCamChannels; ++i)
        if ((st.mask >> i) & 1) {
            snprintf(line, sizeof line, "status%d=%d\r\n", i, st.state[i]);
            text += line;
        }
    char mask[kCamChannels + 1];
    cam_mask_to_text(st.mask, mask);
    text += "chnMask=";
    text += mask;
    text += "\r\n";
    if (text.size() > 2047)
        text.resize(2047);
    cgi_writeback_webserver(kCamErrText, text.c_str());
}

void on_cgi_ipc_url_upgrade(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        nvr_write_form(kCamErrJson);
        return;
    }
    json_object *r = req.get();
    CameraUrlUpgradeRequest msg;
    memset(&msg, 0, sizeof msg);
    json_object *ary = json_member(r, "chnAry");
    size_t n = json_array_len(ary);
    for (size_t i = 0; i < n && i < static_cast<size_t>(kCamChannels); ++i) {
        json_object *v = json_array_at(ary, i);
        if (!json_is_int(v))
            continue;
        int32_t chn = json_object_get_int(v);
        if (chn >= 0) // a negative id names no channel
            msg.mask |= uint64_t{1} << (chn % 64);
    }
    json_object *reset = json_member(r, "reset");
    msg.reset = reset ? json_object_get_int64(reset) : 0;
    nvr_text(r, "url", msg.url, sizeof msg.url);
    snprintf(msg.target, sizeof msg.target, "%s", kCamUpgradeImage);
    nvr_ask(kReqCamUrlUpgrade, &msg, sizeof msg, kCamErrJson);
}

void on_cgi_ipc_url_upgrade_cb(const NvrAnswer &a)
{
    CameraUpgradeState st;
    memcpy(&st, a.data, sizeof st);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "chnid", json_object_new_int(static_cast<int32_t>(st.mask & 0xffffffffu)));
    json_object *states = json_object_new_array();
    for (int i = 0; i < kCamChannels; ++i)
        if ((st.mask >> i) & 1)
            json_object_array_add(states, json_object_new_int(st.state[i]));
    json_object_object_add(o.get(), "status", states);
    char mask[kCamChannels + 1];
    cam_mask_to_text(st.mask, mask);
    json_object_object_add(o.get(), "chnMask", json_object_new_string(mask));
    nvr_write_json(o.get());
}

void on_cgi_stop_ipc_upgrade(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t stop = nvr_int(req.get(), "stop");
    nvr_notify(kReqCamUpgradeStop, &stop, sizeof stop);
}

void on_cgi_ipc_upgrade_alive(char *request)
{
    // Tests only for non-empty text and does not parse it; the null check has to come before the
    // dereference.
    if (request && *request)
        cgi_writeback_webserver(kCamErrText, "CGI SUCCESS");
    else
        cgi_error_to_webserver(kCamErrText);
}
