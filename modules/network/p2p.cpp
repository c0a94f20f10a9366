// P2P cloud access: the daemon's registration state, switching it on and off, unbinding the
// device from its cloud account.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/network/network.h"
#include "modules/network/network_records.h"

void on_get_p2p_info(char *)
{
    net_ask(kReqP2pStatus, nullptr, 0, kNetErrJson);
}

void on_p2p_status_info_cb(const uint8_t *payload, size_t)
{
    P2pStatusRecord st;
    memcpy(&st, payload, sizeof st);
    json_object *o = json_object_new_object();
    if (o) {
        json_object_object_add(o, "enable", json_object_new_int(st.enable));
        json_object_object_add(o, "company", NET_JSON_TEXT(st.company));
        json_object_object_add(o, "email", NET_JSON_TEXT(st.email));
        json_object_object_add(o, "p2pstatus", json_object_new_int(st.status));
        json_object_object_add(o, "cloudAccount", NET_JSON_TEXT(st.cloudAccount));
        json_object_object_add(o, "registerCode", NET_JSON_TEXT(st.registerCode));
        json_object_object_add(o, "dealer", NET_JSON_TEXT(st.dealer));
        json_object_object_add(o, "model", NET_JSON_TEXT(st.model));
        json_object_object_add(o, "ipc", NET_JSON_TEXT(st.camera));
        json_object_object_add(o, "cloudServer", NET_JSON_TEXT(st.cloudServer));
        json_object_object_add(o, "region", json_object_new_int(st.region));
    }
    net_answer_json(o);
    cgi_set_callback_done(1);
}

void on_set_p2p_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(kNetErrText);
        return;
    }
    int32_t enable = net_int(req.get(), "enableP2P");
    int32_t region = net_int(req.get(), "region");
    P2pInfoRecord rec;
    memset(&rec, 0, sizeof rec);
    if (enable) {
        rec.enable = enable;
        rec.region = region;
        net_ask(kReqP2pOn, &rec, sizeof rec, kNetErrText);
        return;
    }
    read_p2p_info(SQLITE_FILE_NAME, &rec);
    rec.enable = 0;
    rec.region = region;
    write_p2p_info(SQLITE_FILE_NAME, &rec);
    net_ask(kReqP2pOff, &rec, sizeof rec, kNetErrText);
}

void on_enable_p2p_cb(const uint8_t *payload, size_t)
{
    static const char *const kTexts[] = {"ERR_OK", "ERR_UNKNOWN", "ERR_NOTFOUND", "ERR_NETWORK",
                                         "ERR_UNKNOWN", "ERR_MAC_FORMAT", "ERR_AUTH_FAILED", "ERR_NO_UUID"};
    int32_t r = net_answer_int(payload);
    cgi_writeback_webserver(kNetErrText, r >= 0 && r < 8 ? kTexts[r] : "ERR_UNKNOWN");
    cgi_set_callback_done(1);
}

void on_disable_p2p_cb(const uint8_t *payload, size_t)
{
    cgi_writeback_webserver(kNetErrText, net_answer_int(payload) == 0 ? "OK" : "ERR");
    cgi_set_callback_done(1);
}

void on_cgi_p2p_unbind_device(char *)
{
    net_ask(kReqP2pUnbind, nullptr, 0, kNetErrJson);
}

void on_cgi_p2p_unbind_device_cb(const uint8_t *, size_t)
{
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "res", json_object_new_int(0));
    net_answer_json(o);
    cgi_set_callback_done(1);
}
