// The field codec of fields.h.
#include "modules/common/fields.h"

#include <cstring>
#include <string>

#include "core/json.h"
#include "modules/common/request.h"

namespace {

bool ranged(const NvrField &f) { return f.size == 0 && f.lo <= f.hi; }

} // namespace

void nvr_fields_to_json(json_object *out, const NvrField *fields, size_t count, const void *rec)
{
    const uint8_t *r = static_cast<const uint8_t *>(rec);
    for (size_t i = 0; out && r && i < count; ++i) {
        const NvrField &f = fields[i];
        if (!f.read_key)
            continue;
        if (f.kind == NvrFieldKind::Secret) {
            std::string stored(reinterpret_cast<const char *>(r + f.offset), f.size);
            stored.resize(strnlen(stored.c_str(), stored.size()));
            secret_add_json(out, f.read_key, stored.c_str());
        } else if (f.size) {
            const char *text = reinterpret_cast<const char *>(r + f.offset);
            json_object_object_add(out, f.read_key, nvr_json_text(text, f.size));
        } else {
            int32_t v;
            memcpy(&v, r + f.offset, sizeof v);
            json_object_object_add(out, f.read_key, json_object_new_int(v));
        }
    }
}

void nvr_fields_from_json(json_object *req, const NvrField *fields, size_t count, void *rec, NvrAbsent absent,
                          const void *stored)
{
    uint8_t *r = static_cast<uint8_t *>(rec);
    for (size_t i = 0; r && i < count; ++i) {
        const NvrField &f = fields[i];
        if (!f.write_key)
            continue;
        json_object *v = json_member(req, f.write_key);
        if (absent == NvrAbsent::Keeps && !v)
            continue;
        if (f.kind == NvrFieldKind::Secret) {
            secret_take_for(f.secret, rec, stored ? stored : rec, v ? json_object_get_string(v) : nullptr);
        } else if (f.size) {
            nvr_set_text(req, f.write_key, reinterpret_cast<char *>(r + f.offset), f.size);
        } else {
            int32_t v = nvr_int(req, f.write_key);
            memcpy(r + f.offset, &v, sizeof v);
        }
    }
}

bool nvr_fields_valid(json_object *req, const NvrField *fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const NvrField &f = fields[i];
        if (!f.write_key || !ranged(f) || !json_member(req, f.write_key))
            continue;
        int32_t v = 0;
        if (!nvr_read_int(req, f.write_key, &v) || v < f.lo || v > f.hi)
            return false;
    }
    return true;
}
