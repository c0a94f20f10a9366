// Secrets (passwords, keys, tokens) in answers to the browser: a stored secret is never sent
// back. Every get command that holds one answers through secret_answer / secret_add_json, and
// every set command takes the browser's value through secret_take_for (or secret_take for a
// secret that goes nowhere), so that the mask the browser shows can be sent back unchanged
// without overwriting the real secret, and without carrying it to a new place.
//
// kStoredSecrets lists every stored secret with the fields that name where it is sent (host,
// address, URL, port, share, transport security). The mask keeps a stored secret only while none
// of these fields changed; otherwise the secret is dropped (stored ""), so that it can never be
// redirected without being typed again. A changed user name alone keeps it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct json_object;

// What the browser sees for a stored secret that is not empty.
inline constexpr const char kSecretMask[] = "********";

// "********" for a non-empty stored secret, "" for an empty or missing one.
const char *secret_answer(const char *stored);

// Adds `key` to obj with secret_answer(stored). No-op for a missing object or key.
void secret_add_json(json_object *obj, const char *key, const char *stored);

// True when the browser sent back the mask instead of a new secret.
bool secret_is_mask(const char *incoming);

// Stores `incoming` into `stored` (cut to size-1 characters, always terminated) unless it is the
// mask, which keeps the stored secret. A missing incoming text stores "". Returns 1 when the
// stored text was replaced, 0 when it was kept. For a secret that belongs to its record alone
// and goes nowhere (an account's password hash); every other one uses secret_take_for.
int secret_take(char *stored, size_t size, const char *incoming);

// One field of a stored record.
struct SecretField {
    const char *name; // the field's name in the record; null ends a list
    uint32_t offset;
    uint32_t size;
    bool text; // a NUL-terminated text, compared up to its end; else compared byte for byte
};

constexpr int kSecretMaxPlaces = 9;

// A stored secret: the record it lives in, its field, and where it is sent.
struct StoredSecret {
    const char *name;     // "<record>.<field>"
    uint32_t record_size; // bytes of the whole record
    SecretField secret;
    SecretField places[kSecretMaxPlaces]; // in use up to the first null name; none: sent nowhere
};

enum class SecretId : uint8_t {
    PppoePassword,
    DdnsPassword,
    DdnsHash,
    MailPassword,
    SnmpWriteCommunity,
    SnmpReadCommunity,
    SnmpReadAuthPassword,
    SnmpReadPrivPassword,
    SnmpWriteAuthPassword,
    SnmpWritePrivPassword,
    NetDiskPassword,
    CameraPassword,
    HttpNotificationPassword,
    PlatePostPassword,
    AccountPassword,
};

#define SECRET_TEXT(name, off, size) {name, off, size, true}
#define SECRET_INT(name, off) {name, off, 4, false}

// Every stored secret, in SecretId order. The offsets are those of the records' definitions
// (each record asserts its layout; the call sites assert the secret's field).
inline constexpr StoredSecret kStoredSecrets[] = {
    // PPPoE account: sent over the dial-up line, which no field names.
    {"pppoe.password", 136, SECRET_TEXT("password", 72, 64), {}},
    {"ddns.password", 528, SECRET_TEXT("password", 100, 32),
     {SECRET_TEXT("domain", 4, 64), SECRET_TEXT("ddnsurl", 400, 128)}},
    {"ddns.freeDNSHash", 528, SECRET_TEXT("freeDNSHash", 260, 128),
     {SECRET_TEXT("domain", 4, 64), SECRET_TEXT("ddnsurl", 400, 128)}},
    {"email.password", 756, SECRET_TEXT("password", 69, 65),
     {SECRET_TEXT("smtpServer", 134, 65), SECRET_INT("smtpPort", 200), SECRET_INT("enableTls", 336)}},
    // SNMP communities and passwords: the device's own agent checks them; they go nowhere.
    {"snmp.write_community", 552, SECRET_TEXT("write_community", 8, 64), {}},
    {"snmp.read_community", 552, SECRET_TEXT("read_community", 72, 64), {}},
    {"snmp.read_auth_password", 552, SECRET_TEXT("read_auth_password", 212, 64), {}},
    {"snmp.read_pri_password", 552, SECRET_TEXT("read_pri_password", 280, 64), {}},
    {"snmp.write_auth_password", 552, SECRET_TEXT("write_auth_password", 416, 64), {}},
    {"snmp.write_pri_password", 552, SECRET_TEXT("write_pri_password", 484, 64), {}},
    // A network disk: its address and share.
    {"disk.password", 348, SECRET_TEXT("password", 313, 33),
     {SECRET_TEXT("address", 72, 64), SECRET_TEXT("directory", 136, 128)}},
    // A camera: its address or name, its ports and RTSP addresses, and the protocol that logs in.
    {"camera.password", 1464, SECRET_TEXT("password", 92, 64),
     {SECRET_TEXT("ip_addr", 156, 64), SECRET_INT("main_rtsp_port", 220), SECRET_INT("sub_rtsp_port", 484),
      SECRET_INT("manage_port", 744), SECRET_INT("protocol", 748), SECRET_TEXT("main_rtsp_url", 772, 256),
      SECRET_TEXT("sub_rtsp_url", 1028, 256), SECRET_TEXT("ddns", 1396, 64), SECRET_INT("https_port", 1460)}},
    // An event's HTTP notification (every event table and the exceptions).
    {"http_notification.password", 680, SECRET_TEXT("password", 614, 65), {SECRET_TEXT("url", 4, 513)}},
    // A plate camera's posting of its results (held by the camera).
    {"anpr_settings.post_http_password", 4472, SECRET_TEXT("post_http_password", 140, 64),
     {SECRET_TEXT("post_http_url", 204, 512)}},
    // An account's password hash: compared at login, sent nowhere (taken with secret_take).
    {"user.password", 544, SECRET_TEXT("password", 72, 33), {}},
};

#undef SECRET_TEXT
#undef SECRET_INT

constexpr const StoredSecret &stored_secret(SecretId id) { return kStoredSecrets[static_cast<size_t>(id)]; }

// True when the secret `id` lives in a record of `record_size` bytes at `offset`, `size` bytes:
// each call site asserts it of its record.
constexpr bool secret_is_field(SecretId id, size_t record_size, size_t offset, size_t size)
{
    const StoredSecret &s = stored_secret(id);
    return s.record_size == record_size && s.secret.offset == offset && s.secret.size == size;
}

// Takes the browser's text for secret `id` into `rec`, the record about to be stored with every
// other field already set from the request, against `stored`, the record as it was stored (null:
// none). The mask keeps the stored secret while no field of the secret's places differs between
// the two, else stores ""; any other text is stored (cut to the field); a missing one stores "".
// Both point at whole records of the secret's kind. Returns 1 when the secret was replaced, 0
// when it was kept.
int secret_take_for(SecretId id, void *rec, const void *stored, const char *incoming);
