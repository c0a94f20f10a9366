// P2P cloud access: the daemon's registration state, switching it on and off, unbinding the
// device from its cloud account, and a connection test against the registration server (host,
// port and key file are settings).
#include <json-c/json.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/network/network.h"
#include "core/records/network.h"
#include "platform/p2p.h"
#include "platform/zudb.h"

void on_get_p2p_info(char *)
{
    nvr_ask(kReqP2pStatus, nullptr, 0, kNetErrJson);
}

void on_p2p_status_info_cb(const NvrAnswer &a)
{
    P2pStatusRecord st;
    memcpy(&st, a.data, sizeof st);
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
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

void on_set_p2p_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(kNetErrText);
        return;
    }
    int32_t enable = nvr_int(req.get(), "enableP2P");
    int32_t region = nvr_int(req.get(), "region");
    P2pInfoRecord rec;
    memset(&rec, 0, sizeof rec);
    if (enable) {
        rec.enable = enable;
        rec.region = region;
        nvr_ask(kReqP2pOn, &rec, sizeof rec, kNetErrText);
        return;
    }
    read_p2p_info(SQLITE_FILE_NAME, &rec);
    rec.enable = 0;
    rec.region = region;
    write_p2p_info(SQLITE_FILE_NAME, &rec);
    nvr_ask(kReqP2pOff, &rec, sizeof rec, kNetErrText);
}

void on_enable_p2p_cb(const NvrAnswer &a)
{
    static const char *const kTexts[] = {"ERR_OK", "ERR_UNKNOWN", "ERR_NOTFOUND", "ERR_NETWORK",
                                         "ERR_UNKNOWN", "ERR_MAC_FORMAT", "ERR_AUTH_FAILED", "ERR_NO_UUID"};
    int32_t r = nvr_answer_int(a.data);
    cgi_writeback_webserver(kNetErrText, r >= 0 && r < 8 ? kTexts[r] : "ERR_UNKNOWN");
    cgi_set_callback_done(1);
}

void on_disable_p2p_cb(const NvrAnswer &a)
{
    cgi_writeback_webserver(kNetErrText, nvr_answer_int(a.data) == 0 ? "OK" : "ERR");
    cgi_set_callback_done(1);
}

void on_cgi_p2p_unbind_device(char *)
{
    nvr_ask(kReqP2pUnbind, nullptr, 0, kNetErrJson);
}

void on_cgi_p2p_unbind_device_cb(const NvrAnswer &)
{
    json_object *o = json_object_new_object();
    if (o)
        json_object_object_add(o, "res", json_object_new_int(0));
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

namespace {

// Outcomes of the connection test.
constexpr int kP2pTestOk = 0;
// Has the same value as the server's refusal status, which run_p2p_test compares with it directly.
// The next two outcomes are set on this side only.
constexpr int kP2pTestRefused = 2;
constexpr int kP2pTestNetwork = 3;
constexpr int kP2pTestKeys = 4;
constexpr int64_t kP2pDeviceInfoType = 2;
// Also caps the block size that the server may announce in its answer header.
constexpr size_t kP2pWork = 2048;      // largest message on the wire
constexpr size_t kP2pTextSize = 128;   // the server's registration text
constexpr int kP2pDefaultPort = 9999;

// Connects, switches to the session keys, sends header and device information, then reads the
// verdict. The caller's text must hold kP2pTextSize + 1 bytes; it is written only when a block
// follows a status of 0, and otherwise stays as the caller set it.
int run_p2p_test(const P2pDeviceInfo &info, char *text)
{
    char host[256] = "", key_path[256] = "";
    get_param_value(SQLITE_FILE_NAME, "p2p_server_host", host, sizeof host, "");
    get_param_value(SQLITE_FILE_NAME, "p2p_key_file", key_path, sizeof key_path, "");
    int port = get_param_int(SQLITE_FILE_NAME, "p2p_server_port", kP2pDefaultPort);

    int fd = socket_create();
    if (fd < 0 || socket_connect(&fd, host, port) != 0) {
        socket_destroy(fd);
        return kP2pTestNetwork;
    }
    P2pSession session;
    if (p2p_create_keyfile(&session, key_path) != 0 || p2p_cli_switch_keyfile(&session, fd) != 0) {
        socket_destroy(fd);
        return kP2pTestKeys;
    }
    uint8_t work[kP2pWork];
    P2pMsgHeader head;
    memset(&head, 0, sizeof head);
    head.type = kP2pDeviceInfoType;
    // The header announces the sealed length of the payload, while p2p_send below is given the
    // plain sizes.
    head.size = rsa_cal_ensize(sizeof info);
    head.one = 1;
    P2pMsgHeader answer;
    // Assumed until the exchange completes, so a failed send, a short answer or a bad block size
    // all end as a network error without a branch of their own.
    int outcome = kP2pTestNetwork;
    // The && chain fixes the order of the protocol and stops at the first failure. The answer
    // counts only if it unseals to exactly the 64 bytes of a header; nothing reads its fields
    // before that.
    if (p2p_send(&session, fd, &head, sizeof head, work, sizeof work) == 0 &&
        p2p_send(&session, fd, &info, sizeof info, work, sizeof work) == 0 &&
        p2p_recv(&session, fd, static_cast<size_t>(rsa_cal_ensize(sizeof answer)), work, sizeof work, &answer,
                 sizeof answer) == static_cast<int>(sizeof answer)) {
        if (answer.status == 0) {
            // The block that follows: its sealed size from the header, never more than the work buffer.
            uint8_t block[kP2pWork];
            memset(block, 0, sizeof block);
            // The range is tested on the signed 64-bit value before the cast, since a negative
            // size would turn into a huge size_t. A size of 0 or 2049 gives -1, and the outcome
            // stays a network error.
            int n = answer.size > 0 && answer.size <= static_cast<int64_t>(kP2pWork)
                        ? p2p_recv(&session, fd, static_cast<size_t>(answer.size), work, sizeof work, block, sizeof block)
                        : -1;
            if (n >= 0) {
                // The block need not end in a NUL, so the length is bounded by both the bytes
                // received and the text size. With n = 200 and no NUL, 128 bytes are copied and
                // the terminator goes to text[128], the last byte of the caller's buffer.
                size_t len = strnlen(reinterpret_cast<const char *>(block),
                                     std::min(static_cast<size_t>(n), kP2pTextSize));
                memcpy(text, block, len);
                text[len] = '\0';
                outcome = kP2pTestOk;
            }
        } else {
            outcome = answer.status == kP2pTestRefused ? kP2pTestRefused : kP2pTestOk;
        }
    }
    // Wipes the session before its stack space is reused. A plain memset could be dropped by the
    // optimiser because nothing reads the session afterwards.
    OPENSSL_cleanse(&session, sizeof session);
    socket_destroy(fd);
    return outcome;
}

} // namespace

void on_test_p2p(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    P2pInfoRecord stored;
    memset(&stored, 0, sizeof stored);
    read_p2p_info(SQLITE_FILE_NAME, &stored);
    P2pDeviceInfo info;
    memset(&info, 0, sizeof info);
    static_assert(sizeof info.mac >= 18, "a MAC text needs 18 bytes");
    get_mac_addr(info.mac, nullptr);
    nvr_set_text(req.get(), "deviceName", info.deviceName, sizeof info.deviceName);
    nvr_set_text(req.get(), "sn", info.serial, sizeof info.serial);
    memcpy(info.text1, stored.text1, sizeof info.text1);
    memcpy(info.text2, stored.text2, sizeof info.text2);
    memcpy(info.text3, stored.text3, sizeof info.text3);
    memcpy(info.text4, stored.text4, sizeof info.text4);

    char text[kP2pTextSize + 1] = "";
    int outcome = run_p2p_test(info, text);
    // A registration text goes to the daemon only as far as it reaches, never past its 128 bytes.
    if (outcome == kP2pTestOk && text[0])
        nvr_notify(kReqP2pOn, text, static_cast<int>(strnlen(text, kP2pTextSize)));
    char answer[16];
    snprintf(answer, sizeof answer, "%d", outcome);
    cgi_writeback_webserver(kNetErrText, answer);
}
