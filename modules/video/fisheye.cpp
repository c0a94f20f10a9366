// Fisheye cameras: the lens modes of a channel, and the probe and set-up of a camera by address.
// The address texts (with the camera's password) go to the daemon only; nothing is kept or shown.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "core/records/analytics.h"
#include "modules/video/video_handlers.h"

namespace {

void fill_address(json_object *r, FisheyeAddress *a)
{
    event_json_text(r, "ddns", a->ddns, sizeof a->ddns);
    event_json_text(r, "ipaddr", a->ipaddr, sizeof a->ipaddr);
    event_json_text(r, "username", a->username, sizeof a->username);
    event_json_text(r, "password", a->password, sizeof a->password);
    a->port = nvr_int(r, "port");
}

} // namespace

void on_get_fisheye_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    int32_t id = -1;
    if (!req || event_json_int(req.get(), "id", &id) < 0 || !event_valid_channel(id))
        return;
    nvr_ask(kReqFisheyeGet, &id, sizeof id, kNvrFormText);
}

void on_cgi_set_fisheye_mode(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    FisheyeMode m;
    memset(&m, 0, sizeof m);
    m.chnid = nvr_int(r, "chnid");
    m.fishmount = nvr_int(r, "fishmount");
    m.fishdisplay = nvr_int(r, "fishdisplay");
    m.fishcorrect = nvr_int(r, "fishcorrect");
    nvr_ask(kReqFisheyeSet, &m, sizeof m, kNvrFormJson);
}

void on_cgi_check_fisheye_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    FisheyeAddress a;
    memset(&a, 0, sizeof a);
    fill_address(req.get(), &a);
    nvr_ask(kReqFisheyeProbe, &a, sizeof a, kNvrFormJson);
    explicit_bzero(&a, sizeof a); // the password leaves no copy behind
}

void on_cgi_set_fisheye_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    json_object *r = req.get();
    FisheyeConfigure c;
    memset(&c, 0, sizeof c);
    fill_address(r, &c.address);
    c.transfer = nvr_int(r, "transfer");
    c.install = nvr_int(r, "install");
    c.display = nvr_int(r, "display");
    nvr_ask(kReqFisheyeConfigure, &c, sizeof c, kNvrFormJson);
    explicit_bzero(&c, sizeof c);
}

void on_fisheye_cb(const NvrAnswer &a)
{
    const int error_kind = a.code == kReqFisheyeGet + kVcaAnswerOffset ? 0 : 1;
    if (a.count < 1) {
        cgi_error_to_webserver(error_kind);
        cgi_set_callback_done(1);
        return;
    }
    json_object *o = json_object_new_object();
    if (a.code == kReqFisheyeGet + kVcaAnswerOffset) {
        FisheyeMode m;
        memcpy(&m, a.data, sizeof m);
        event_add_int(o, "chnid", m.chnid);
        event_add_int(o, "result", m.result);
        event_add_int(o, "fishmount", m.fishmount);
        event_add_int(o, "fishdisplay", m.fishdisplay);
        event_add_int(o, "fishcorrect", m.fishcorrect);
    } else if (a.code == kReqFisheyeProbe + kVcaAnswerOffset) {
        FisheyeProbe p;
        memcpy(&p, a.data, sizeof p);
        event_add_int(o, "support", p.support == 1 ? 1 : 0);
        event_add_int(o, "transfer", p.transfer);
        event_add_int(o, "install", p.install);
        event_add_int(o, "display", p.display);
        event_add_int(o, "streamCnt", p.stream_cnt);
    } else {
        int32_t res = 0;
        memcpy(&res, a.data, sizeof res);
        event_add_int(o, "res", res);
    }
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}
