// Record layouts as the build wrote them (kRecordLayoutsJson, parsed once), and what they decode.
#include "tools/console/record_layouts.h"

#include <json-c/json.h>

#include <cstring>
#include <string>

#include "tools/console/message_records.h"

// Turns a raw payload into JSON that names its fields, and finds the channel a payload names.
// message_decode() and message_channel() get the row from message_record(), then the record's
// field list from the layout JSON, and use its offsets, sizes and kinds to read the bytes; a text
// row is decoded without a layout. What is secret is decided by the row's offsets, not by the
// layout, and goes out as stars or an empty string. The parsed layout tree is the only shared
// state, and its nodes are borrowed, never released here.
extern const char kRecordLayoutsJson[];

namespace {

json_object *layouts()
{
    // Parsed on the first call and kept for the whole run. A failed parse is kept too, as null,
    // and is not tried again.
    static json_object *all = json_tokener_parse(kRecordLayoutsJson);
    return all;
}

// The layout of a row's record: {"size":N,"fields":[...]}, or null.
json_object *layout_of(const MessageRecord &r)
{
    json_object *unit = nullptr, *type = nullptr;
    // The unit comes first because two units may use one type name for different layouts.
    if (!layouts() || !json_object_object_get_ex(layouts(), r.unit, &unit) ||
        !json_object_object_get_ex(unit, r.type, &type))
        return nullptr;
    return type;
}

// A missing key reads as 0, which value_of() relies on: a field without "bits" is no bit-field,
// and one without "count" is no array.
int64_t member_int(json_object *o, const char *name)
{
    json_object *v = nullptr;
    return json_object_object_get_ex(o, name, &v) ? json_object_get_int64(v) : 0;
}

const char *member_text(json_object *o, const char *name)
{
    json_object *v = nullptr;
    return json_object_object_get_ex(o, name, &v) ? json_object_get_string(v) : "";
}

uint64_t le(const uint8_t *p, size_t n)
{
    // The last byte is the most significant: 2c 01 gives 0x012c = 300. Beyond 8 bytes only the
    // lowest 8 remain.
    uint64_t v = 0;
    for (size_t i = n; i > 0; --i)
        v = v << 8 | p[i - 1];
    return v;
}

json_object *number(const std::string &kind, const uint8_t *p, size_t n)
{
    uint64_t v = le(p, n);
    if (kind == "f") {
        if (n == 4) {
            float f;
            // Copied rather than cast, since a field in a payload may not be aligned for a float.
            memcpy(&f, p, 4);
            return json_object_new_double(f);
        }
        double d;
        memcpy(&d, p, 8);
        return json_object_new_double(d);
    }
    if (kind == "b")
        return json_object_new_boolean(v != 0);
    if (kind == "i") {
        // Moves the value's sign bit up to bit 63 and back down to extend it. For the two bytes fe
        // ff the shift is 48, and 0xfffe becomes -2.
        int shift = static_cast<int>(64 - 8 * n);
        int64_t s = shift > 0 ? static_cast<int64_t>(v << shift) >> shift : static_cast<int64_t>(v);
        return json_object_new_int64(s);
    }
    return json_object_new_uint64(v);
}

std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// A field's value from the bytes at its place.
json_object *value_of(json_object *f, const uint8_t *p, size_t size)
{
    std::string kind = member_text(f, "kind");
    int64_t count = member_int(f, "count");
    int64_t bits = member_int(f, "bits");
    // Tested before the kind, because a bit-field shares its bytes with its neighbours. With bit 2
    // and bits 3, the byte 0x16 gives 0x16 >> 2 = 5, and 5 & 7 = 5. A width of 64 gets its own
    // mask, as shifting by 64 is undefined.
    if (bits > 0) {
        uint64_t v = le(p, size) >> member_int(f, "bit");
        v &= bits >= 64 ? ~0ull : (1ull << bits) - 1;
        return json_object_new_uint64(v);
    }
    if (kind == "text")
        return json_object_new_string_len(reinterpret_cast<const char *>(p),
                                          static_cast<int>(strnlen(reinterpret_cast<const char *>(p), size)));
    if (count > 0) {
        size_t elem = static_cast<size_t>(member_int(f, "elem"));
        json_object *a = json_object_new_array();
        // Stops at the last element that fits the field, and an element size of 0 gives an empty
        // array.
        for (size_t i = 0; elem && i < static_cast<size_t>(count) && (i + 1) * elem <= size; ++i)
            json_object_array_add(a, number(kind, p + i * elem, elem));
        return a;
    }
    if (kind == "i" || kind == "u" || kind == "f" || kind == "b")
        return number(kind, p, size);
    return json_object_new_string(hex(p, size).c_str());
}

bool in_secret(const MessageRecord &r, size_t off, size_t size)
{
    // Compares byte ranges, not names, so a larger field that contains a secret is masked as a
    // whole. For a secret at 40 to 55, a field at 32 to 39 only touches it and stays readable.
    for (const MessageSecret &s : r.secrets)
        if (s.field && off < s.offset + s.size && s.offset < off + size)
            return true;
    return false;
}

// Takes over value: it ends up owned by fields, so the caller must not release it.
void add_field(json_object *fields, const std::string &name, size_t offset, const char *type, json_object *value,
               bool masked)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "name", json_object_new_string(name.c_str()));
    json_object_object_add(o, "offset", json_object_new_int64(static_cast<int64_t>(offset)));
    json_object_object_add(o, "type", json_object_new_string(type));
    json_object_object_add(o, "value", value);
    if (masked)
        json_object_object_add(o, "masked", json_object_new_boolean(1));
    json_object_array_add(fields, o);
}

bool any_set(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return true;
    return false;
}

} // namespace

bool record_layouts_known(void)
{
    return layouts() && json_object_object_length(layouts()) > 0;
}

// The caller owns the result and releases it with json_object_put(). Null means an unknown code, a
// null payload with a size, or no usable layout.
json_object *message_decode(int32_t code, const uint8_t *payload, size_t size)
{
    const MessageRecord *r = message_record(code);
    if (!r || (!payload && size))
        return nullptr;
    json_object *out = json_object_new_object();
    json_object *fields = json_object_new_array();
    json_object_object_add(out, "type", json_object_new_string(r->type));
    if (strcmp(r->type, "text") == 0) {
        const char *name = r->secrets[0].field ? r->secrets[0].field : "text";
        size_t n = size < r->size ? size : r->size;
        bool masked = r->secrets[0].field != nullptr;
        json_object *v = masked ? json_object_new_string(any_set(payload, n) ? "********" : "")
                                : json_object_new_string_len(reinterpret_cast<const char *>(payload),
                                                             static_cast<int>(strnlen(reinterpret_cast<const char *>(payload), n)));
        add_field(fields, name, 0, ("char[" + std::to_string(r->size) + "]").c_str(), v, masked);
        json_object_object_add(out, "records", json_object_new_int(1));
        json_object_object_add(out, "fields", fields);
        return out;
    }
    json_object *layout = layout_of(*r);
    json_object *list = nullptr;
    if (!layout || !json_object_object_get_ex(layout, "fields", &list) || r->size == 0) {
        // fields is not yet part of out, so each needs its own release.
        json_object_put(fields);
        json_object_put(out);
        return nullptr;
    }
    // A list, or a payload of several whole records, decodes each; one record otherwise.
    size_t whole = size / r->size;
    // With 100-byte records, a plain row takes 300 bytes as 3 records, but 250 as 1 with 150 left
    // over, and 40 as 1 incomplete one. A list takes 250 as 2 with 50 left over.
    size_t records = r->list || (whole > 1 && size % r->size == 0) ? whole : (size ? 1 : 0);
    bool cut = false;
    for (size_t i = 0; i < records; ++i) {
        size_t base = i * r->size;
        std::string prefix = records > 1 || r->list ? "[" + std::to_string(i) + "]." : "";
        for (size_t k = 0; k < json_object_array_length(list); ++k) {
            json_object *f = json_object_array_get_idx(list, k);
            size_t off = static_cast<size_t>(member_int(f, "offset"));
            size_t fsize = static_cast<size_t>(member_int(f, "size"));
            // A field that is not wholly there is left out, while later entries are still tried;
            // "short" then tells the reader that something is missing.
            if (base + off + fsize > size) {
                cut = true;
                continue;
            }
            const uint8_t *p = payload + base + off;
            bool masked = in_secret(*r, off, fsize);
            json_object *v = masked ? json_object_new_string(any_set(p, fsize) ? "********" : "") : value_of(f, p, fsize);
            add_field(fields, prefix + member_text(f, "name"), base + off, member_text(f, "type"), v, masked);
        }
    }
    size_t used = records * r->size;
    // For an incomplete record used is larger than size, so this test also keeps the subtraction
    // from wrapping around.
    if (size > used) {
        std::string rest(hex(payload + used, size - used));
        bool masked = false;
        // Bytes after the records are shown as they are unless the record carries a secret: then
        // a cut record could hold it.
        for (const MessageSecret &s : r->secrets)
            masked = masked || s.field;
        add_field(fields, "(rest)", used, "bytes", json_object_new_string(masked ? "********" : rest.c_str()), masked);
    }
    json_object_object_add(out, "records", json_object_new_int64(static_cast<int64_t>(records)));
    if (cut)
        json_object_object_add(out, "short", json_object_new_boolean(1));
    json_object_object_add(out, "fields", fields);
    return out;
}

// Reads the first record only, and the first field with a matching name decides: if its value is
// unusable the answer is -1, without trying later fields.
int32_t message_channel(int32_t code, const uint8_t *payload, size_t size)
{
    const MessageRecord *r = message_record(code);
    json_object *layout = r ? layout_of(*r) : nullptr;
    json_object *list = nullptr;
    if (!layout || !json_object_object_get_ex(layout, "fields", &list))
        return -1;
    for (size_t k = 0; k < json_object_array_length(list); ++k) {
        json_object *f = json_object_array_get_idx(list, k);
        std::string name = member_text(f, "name");
        for (char &c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name != "chn" && name != "chnid" && name != "chn_id" && name != "channel" && name != "channelid" &&
            name != "channel_id")
            continue;
        size_t off = static_cast<size_t>(member_int(f, "offset"));
        size_t fsize = static_cast<size_t>(member_int(f, "size"));
        std::string kind = member_text(f, "kind");
        if ((kind != "i" && kind != "u") || fsize > 8 || off + fsize > size)
            return -1;
        uint64_t raw = le(payload + off, fsize);
        // Extends the sign as number() does. Four ff bytes give -1 as "i" and 4294967295 as "u";
        // both fall outside 0 to 1023 and return -1.
        int shift = static_cast<int>(64 - 8 * fsize);
        int64_t v = kind == "i" && shift > 0 ? static_cast<int64_t>(raw << shift) >> shift : static_cast<int64_t>(raw);
        return v >= 0 && v < 1024 ? static_cast<int32_t>(v) : -1;
    }
    return -1;
}
