// The request readers of request.h.
#include "modules/common/request.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/json.h"
#include "front/cgi.h"
#include "modules/common/kit.h"

// A stored 0 and an absent key look the same to the caller; use nvr_take_int or nvr_has_int where
// the difference matters.
int32_t nvr_int(json_object *obj, const char *key)
{
    json_object *v = json_member(obj, key);
    return v ? json_object_get_int(v) : 0;
}

bool nvr_take_int(json_object *obj, const char *key, void *field)
{
    json_object *v = json_member(obj, key);
    if (!v || !field)
        return false;
    int32_t n = json_object_get_int(v);
    memcpy(field, &n, sizeof n);
    return true;
}

bool nvr_int_in(json_object *obj, const char *key, int32_t lo, int32_t hi)
{
    int32_t v = 0;
    // The range is tested only after a successful read, so an absent key fails even when 0 lies
    // within lo..hi.
    return nvr_take_int(obj, key, &v) && v >= lo && v <= hi;
}

bool nvr_read_int(json_object *obj, const char *key, int32_t *out)
{
    json_object *v = json_member(obj, key);
    if (!json_is_int(v) || !out)
        return false;
    *out = json_object_get_int(v);
    return true;
}

bool nvr_has_int(json_object *obj, const char *key)
{
    return json_is_int(json_member(obj, key));
}

int32_t nvr_int_exact(json_object *obj, const char *key)
{
    int32_t v = 0;
    return nvr_read_int(obj, key, &v) ? v : 0;
}

void nvr_text(json_object *obj, const char *key, char *buf, size_t size)
{
    json_copy_string(json_member(obj, key), buf, size);
}

bool nvr_take_text(json_object *obj, const char *key, char *field, size_t size)
{
    json_object *v = json_member(obj, key);
    if (!v || !field || size == 0)
        return false;
    memset(field, 0, size);
    json_copy_string(v, field, size);
    return true;
}

void nvr_set_text(json_object *obj, const char *key, char *field, size_t size)
{
    // nvr_take_text has already cleared the field when it succeeds; this clears it for an absent
    // key, which is the one difference between the two.
    if (!nvr_take_text(obj, key, field, size) && field)
        memset(field, 0, size);
}

// The returned pointer owns the parsed tree, so members taken from it last only as long as the
// caller keeps it. On failure *chn is untouched and the response, if the form asks for one, is
// already written: the caller just returns.
JsonPtr nvr_parse_channel(const char *request, const char *key, int32_t *chn, int bad_json_form, int bad_chn_form)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        nvr_write_form(bad_json_form);
        return nullptr;
    }
    int32_t c = nvr_int(req.get(), key);
    if (c < 0 || c >= 64) {
        nvr_write_form(bad_chn_form);
        return nullptr;
    }
    if (chn)
        *chn = c;
    return req;
}

bool nvr_parse_decimal(const char *text, int32_t *out)
{
    if (!text || !out)
        return false;
    const char *p = text[0] == '-' ? text + 1 : text;
    // Requires a digit after the optional sign, which refuses "", "-", "--5", "+5" and " 5".
    if (*p < '0' || *p > '9')
        return false;
    // With digits checked to the end, strtol below consumes the whole text and needs no end
    // pointer.
    for (const char *q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    // Covers both widths of long: 2147483648 fits a 64-bit long and fails the comparison, while a
    // 32-bit long reports ERANGE.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int nvr_channel_from_text(const char *text, int32_t *chn)
{
    if (!text || !chn)
        return -1;
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    // strtol would accept a sign itself, so demanding a digit first is what turns away "-0" and
    // "+5".
    if (!isdigit(static_cast<unsigned char>(*p)))
        return -1;
    errno = 0;
    char *end = nullptr;
    long v = strtol(p, &end, 10);
    while (isspace(static_cast<unsigned char>(*end)))
        ++end;
    // " 12 " gives 12; "12 3" stops at the 3 and "64" is out of range, so both give -1.
    if (errno != 0 || *end != '\0' || v < 0 || v >= 64)
        return -1;
    *chn = static_cast<int32_t>(v);
    return 0;
}

std::string nvr_stored_upload(const char *request)
{
    if (!request)
        return "";
    std::string text = request;
    if (cgiIsStoredUpload(text.c_str()))
        return text;
    // The whole text is tried first, so a stored name that itself contains " & " is not cut. The
    // shortened part must pass the same check before it is returned.
    size_t amp = text.find(" & ");
    if (amp != std::string::npos && cgiIsStoredUpload(text.substr(0, amp).c_str()))
        return text.substr(0, amp);
    return "";
}

json_object *nvr_json_text(const char *field, size_t size)
{
    // An 8-byte field filled without a NUL gives 8 characters; a shorter text ends at its NUL. The
    // caller owns the new object.
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}

void nvr_copy_text(char *dst, size_t dst_size, const char *src, size_t src_size)
{
    if (!dst || dst_size == 0)
        return;
    size_t n = src ? strnlen(src, src_size) : 0;
    // Leaves room for the terminator: 40 characters into a 32-byte buffer keep 31. Bytes after the
    // terminator are not cleared.
    if (n > dst_size - 1)
        n = dst_size - 1;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}
