// nvr-record-layouts: a build-time program that writes the layout of every record the message
// table names (message_records.h), read from the compiler's own description of the types: the
// DWARF debug information of the table's translation units, which are linked into this very
// program with full debug information. Nothing about a field is typed twice: its name, offset,
// size and type are what the compiler laid out.
//
//   nvr-record-layouts PROGRAM OUT.cpp    PROGRAM: this program's file (it reads its own DWARF)
//
// OUT.cpp defines kRecordLayoutsJson, the layouts as one JSON document:
//   {"<unit>":{"<type>":{"size":N,"fields":[{"name":"port","offset":0,"size":4,"type":"int32_t",
//                                           "kind":"i"},...]}}}
// kind: "i" signed, "u" unsigned, "f" floating point, "b" bool, "text" (char array), "bytes"
// (anything else); "count" for an array of numbers, "bit"/"bits" for a bit field. Nested records
// are flattened ("addr.password"), arrays of records expanded ("entry[3].type") up to
// kExpandMax fields a record. The build stops (exit 1) when a row's type is not found, its size
// differs, a secret's field is not where the row says, a code is listed twice, or a field whose
// name says password sits in a record without a mask.
//
// The reader knows what GCC and Clang emit for types in a linked little-endian ELF64 program:
// DWARF 4 and 5, 32-bit format, no split or compressed debug sections; anything else stops the
// build with a message rather than guessing.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/console/message_records.h"

namespace {

constexpr size_t kExpandMax = 2048;

[[noreturn]] void fail(const std::string &why)
{
    throw std::runtime_error(why);
}

// ---- ELF ----

struct Bytes {
    const uint8_t *p = nullptr;
    size_t n = 0;
};

struct Elf {
    std::string file;
    std::map<std::string, Bytes> sections;
    Bytes section(const char *name) const
    {
        auto it = sections.find(name);
        return it == sections.end() ? Bytes() : it->second;
    }
};

uint64_t rd(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void read_elf(const std::string &path, Elf *elf)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::ostringstream all;
    all << in.rdbuf();
    elf->file = all.str();
    const uint8_t *b = reinterpret_cast<const uint8_t *>(elf->file.data());
    size_t size = elf->file.size();
    if (size < 64 || memcmp(b, "\177ELF", 4) != 0)
        fail(path + " is not an ELF file");
    if (b[4] != 2 || b[5] != 1)
        fail(path + " is not a little-endian ELF64 file");
    uint64_t shoff = rd(b + 0x28, 8);
    uint64_t shentsize = rd(b + 0x3a, 2), shnum = rd(b + 0x3c, 2), shstrndx = rd(b + 0x3e, 2);
    if (shentsize < 64 || shoff > size || shnum * shentsize > size - shoff || shstrndx >= shnum)
        fail(path + ": bad section headers");
    auto header = [&](uint64_t i) { return b + shoff + i * shentsize; };
    uint64_t str_off = rd(header(shstrndx) + 0x18, 8), str_size = rd(header(shstrndx) + 0x20, 8);
    if (str_off > size || str_size > size - str_off)
        fail(path + ": bad section names");
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint8_t *h = header(i);
        uint64_t name = rd(h, 4), type = rd(h + 4, 4), flags = rd(h + 8, 8);
        uint64_t off = rd(h + 0x18, 8), len = rd(h + 0x20, 8);
        if (name >= str_size || type == 8 /* NOBITS */)
            continue;
        std::string n(reinterpret_cast<const char *>(b + str_off + name), strnlen(reinterpret_cast<const char *>(b + str_off + name), str_size - name));
        if (n.rfind(".debug_", 0) != 0)
            continue;
        if (flags & 0x800)
            fail(path + ": compressed debug section " + n);
        if (off > size || len > size - off)
            fail(path + ": section " + n + " out of the file");
        elf->sections[n] = {b + off, len};
    }
}

// ---- DWARF ----

struct Cursor {
    const uint8_t *p;
    const uint8_t *end;
    void need(size_t n) const
    {
        if (static_cast<size_t>(end - p) < n)
            fail("DWARF data ends early");
    }
    uint64_t u(int n)
    {
        need(static_cast<size_t>(n));
        uint64_t v = rd(p, n);
        p += n;
        return v;
    }
    uint64_t uleb()
    {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            need(1);
            uint8_t c = *p++;
            if (shift < 64)
                v |= static_cast<uint64_t>(c & 0x7f) << shift;
            if (!(c & 0x80))
                return v;
        }
    }
    int64_t sleb()
    {
        int64_t v = 0;
        int shift = 0;
        uint8_t c;
        do {
            need(1);
            c = *p++;
            if (shift < 64)
                v |= static_cast<int64_t>(c & 0x7f) << shift;
            shift += 7;
        } while (c & 0x80);
        if (shift < 64 && (c & 0x40))
            v |= -(static_cast<int64_t>(1) << shift);
        return v;
    }
    void skip(uint64_t n)
    {
        need(n);
        p += n;
    }
};

enum : uint64_t {
    TAG_array = 0x01, TAG_class = 0x02, TAG_enum = 0x04, TAG_member = 0x0d, TAG_pointer = 0x0f,
    TAG_compile_unit = 0x11, TAG_struct = 0x13, TAG_typedef = 0x16, TAG_union = 0x17, TAG_subrange = 0x21,
    TAG_base = 0x24, TAG_const = 0x26, TAG_volatile = 0x35, TAG_namespace = 0x39, TAG_partial_unit = 0x3c,
    AT_name = 0x03, AT_byte_size = 0x0b, AT_bit_offset = 0x0c, AT_bit_size = 0x0d, AT_upper_bound = 0x2f,
    AT_count = 0x37, AT_member_location = 0x38, AT_declaration = 0x3c, AT_encoding = 0x3e, AT_type = 0x49,
    AT_data_bit_offset = 0x6b,
};

struct AttrSpec {
    uint64_t at, form;
    int64_t implicit;
};
struct Abbrev {
    uint64_t tag;
    bool children;
    std::vector<AttrSpec> attrs;
};

// One entry, with the attributes a layout needs.
struct Die {
    uint64_t tag = 0;
    std::string name;
    bool has_size = false, declaration = false, has_count = false;
    uint64_t byte_size = 0, encoding = 0, bit_size = 0, count = 0;
    int64_t member_location = -1, data_bit_offset = -1, bit_offset = -1;
    uint64_t type = 0; // absolute offset of the referenced entry, 0 for none
    std::vector<uint64_t> children;
};

struct Dwarf {
    std::map<uint64_t, Die> dies;
    // Per unit (the source file's base name): named record types and typedefs, qualified.
    std::map<std::string, std::map<std::string, uint64_t>> named;
};

std::map<uint64_t, Abbrev> read_abbrevs(Bytes sec, uint64_t off)
{
    if (off >= sec.n)
        fail("abbreviation table out of its section");
    Cursor c{sec.p + off, sec.p + sec.n};
    std::map<uint64_t, Abbrev> out;
    for (;;) {
        uint64_t code = c.uleb();
        if (code == 0)
            return out;
        Abbrev a;
        a.tag = c.uleb();
        a.children = c.u(1) != 0;
        for (;;) {
            AttrSpec s{c.uleb(), c.uleb(), 0};
            if (s.at == 0 && s.form == 0)
                break;
            if (s.form == 0x21)
                s.implicit = c.sleb();
            a.attrs.push_back(s);
        }
        out[code] = a;
    }
}

std::string cstr_at(Bytes sec, uint64_t off)
{
    if (off >= sec.n)
        fail("string out of its section");
    const char *s = reinterpret_cast<const char *>(sec.p + off);
    return std::string(s, strnlen(s, sec.n - off));
}

struct Unit {
    uint64_t start;
    int version;
    int addr_size;
};

void block(Cursor &c, uint64_t n, std::string *text, bool *is_block)
{
    c.need(n);
    *text = std::string(reinterpret_cast<const char *>(c.p), n);
    *is_block = true;
    c.skip(n);
}

// Reads one attribute value: *num for constants and references, *text for names.
void read_form(Cursor &c, uint64_t form, int64_t implicit, const Unit &u, const Elf &elf, uint64_t *num,
               std::string *text, bool *is_ref, bool *is_block)
{
    *is_ref = false;
    *is_block = false;
    switch (form) {
    case 0x01: *num = c.u(u.addr_size); break;
    case 0x03: block(c, c.u(2), text, is_block); break;
    case 0x04: block(c, c.u(4), text, is_block); break;
    case 0x05: *num = c.u(2); break;
    case 0x06: *num = c.u(4); break;
    case 0x07: *num = c.u(8); break;
    case 0x08: {
        const uint8_t *s = c.p;
        while (c.need(1), *c.p)
            ++c.p;
        *text = std::string(reinterpret_cast<const char *>(s), static_cast<size_t>(c.p - s));
        ++c.p;
        break;
    }
    case 0x09: case 0x18: block(c, c.uleb(), text, is_block); break;
    case 0x0a: block(c, c.u(1), text, is_block); break;
    case 0x0b: *num = c.u(1); break;
    case 0x0c: *num = c.u(1); break;
    case 0x0d: *num = static_cast<uint64_t>(c.sleb()); break;
    case 0x0e: *text = cstr_at(elf.section(".debug_str"), c.u(4)); break;
    case 0x0f: *num = c.uleb(); break;
    case 0x10: *num = c.u(u.version <= 2 ? u.addr_size : 4); *is_ref = true; break; // from the section start
    case 0x11: *num = u.start + c.u(1); *is_ref = true; break;
    case 0x12: *num = u.start + c.u(2); *is_ref = true; break;
    case 0x13: *num = u.start + c.u(4); *is_ref = true; break;
    case 0x14: *num = u.start + c.u(8); *is_ref = true; break;
    case 0x15: *num = u.start + c.uleb(); *is_ref = true; break;
    case 0x16: {
        uint64_t f = c.uleb();
        read_form(c, f, implicit, u, elf, num, text, is_ref, is_block);
        break;
    }
    case 0x17: *num = c.u(4); break;
    case 0x19: *num = 1; break;
    case 0x1c: case 0x1d: *num = c.u(4); break;
    case 0x1e: c.skip(16); break;
    case 0x1f: *text = cstr_at(elf.section(".debug_line_str"), c.u(4)); break;
    case 0x20: *num = c.u(8); break;
    case 0x21: *num = static_cast<uint64_t>(implicit); break;
    case 0x1b: case 0x22: case 0x23: *num = c.uleb(); break;
    case 0x24: *num = c.u(8); break;
    case 0x29: *num = c.u(1); break;
    case 0x2a: *num = c.u(2); break;
    case 0x2b: *num = c.u(3); break;
    case 0x2c: *num = c.u(4); break;
    case 0x1a: case 0x25: case 0x26: case 0x27: case 0x28: case 0x1f02:
        fail("string index forms (split debug information) are not read");
    case 0x1f01: *num = c.uleb(); break;
    case 0x1f20: case 0x1f21: fail("supplementary debug files are not read");
    default: fail("unknown DWARF form " + std::to_string(form));
    }
}

std::string base_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads every unit's entries; names record types and typedefs per unit, qualified by namespace.
void read_dwarf(const Elf &elf, Dwarf *dw)
{
    Bytes info = elf.section(".debug_info"), abbrev = elf.section(".debug_abbrev");
    if (!info.n || !abbrev.n)
        fail(elf.file.empty() ? "no file" : "the program has no DWARF debug information");
    Cursor c{info.p, info.p + info.n};
    while (c.p < c.end) {
        Unit u;
        u.start = static_cast<uint64_t>(c.p - info.p);
        uint64_t length = c.u(4);
        if (length >= 0xfffffff0)
            fail("64-bit DWARF is not read");
        c.need(length);
        const uint8_t *unit_end = c.p + length;
        u.version = static_cast<int>(c.u(2));
        uint64_t abbrev_off;
        int unit_type = 1;
        if (u.version >= 5) {
            unit_type = static_cast<int>(c.u(1));
            u.addr_size = static_cast<int>(c.u(1));
            abbrev_off = c.u(4);
            if (unit_type == 4 || unit_type == 5)
                c.skip(8); // skeleton and split units: a DWO id
            else if (unit_type == 2 || unit_type == 6)
                c.skip(12); // type units: signature and type offset
        } else if (u.version >= 2) {
            abbrev_off = c.u(4);
            u.addr_size = static_cast<int>(c.u(1));
        } else {
            fail("DWARF version " + std::to_string(u.version) + " is not read");
        }
        if (unit_type != 1 && unit_type != 3) {
            c.p = unit_end;
            continue;
        }
        std::map<uint64_t, Abbrev> abbrevs = read_abbrevs(abbrev, abbrev_off);
        Cursor d{c.p, unit_end};
        // The chain of open parents, each with its qualified prefix.
        std::vector<std::pair<uint64_t, std::string>> parents;
        std::string unit_name;
        while (d.p < d.end) {
            uint64_t off = static_cast<uint64_t>(d.p - info.p);
            uint64_t code = d.uleb();
            if (code == 0) {
                if (!parents.empty())
                    parents.pop_back();
                continue;
            }
            auto ab = abbrevs.find(code);
            if (ab == abbrevs.end())
                fail("unknown abbreviation " + std::to_string(code));
            Die die;
            die.tag = ab->second.tag;
            for (const AttrSpec &s : ab->second.attrs) {
                uint64_t num = 0;
                std::string text;
                bool is_ref, is_block;
                read_form(d, s.form, s.implicit, u, elf, &num, &text, &is_ref, &is_block);
                switch (s.at) {
                case AT_name: die.name = text; break;
                case AT_byte_size: die.byte_size = num; die.has_size = true; break;
                case AT_bit_size: die.bit_size = num; break;
                case AT_bit_offset: die.bit_offset = static_cast<int64_t>(num); break;
                case AT_data_bit_offset: die.data_bit_offset = static_cast<int64_t>(num); break;
                case AT_encoding: die.encoding = num; break;
                case AT_declaration: die.declaration = num != 0; break;
                case AT_type: if (is_ref) die.type = num; break;
                case AT_count: die.count = num; die.has_count = true; break;
                case AT_upper_bound: die.count = num + 1; die.has_count = true; break;
                case AT_member_location:
                    if (is_block) {
                        // DW_OP_plus_uconst N, what older producers write.
                        Cursor e{reinterpret_cast<const uint8_t *>(text.data()),
                                 reinterpret_cast<const uint8_t *>(text.data()) + text.size()};
                        if (e.u(1) != 0x23)
                            fail("a member location that is not a constant");
                        die.member_location = static_cast<int64_t>(e.uleb());
                    } else {
                        die.member_location = static_cast<int64_t>(num);
                    }
                    break;
                default: break;
                }
            }
            if (die.tag == TAG_compile_unit || die.tag == TAG_partial_unit)
                unit_name = base_name(die.name);
            std::string prefix = parents.empty() ? "" : parents.back().second;
            if (!parents.empty())
                dw->dies[parents.back().first].children.push_back(off);
            bool named_kind = die.tag == TAG_struct || die.tag == TAG_class || die.tag == TAG_union ||
                              die.tag == TAG_typedef || die.tag == TAG_base || die.tag == TAG_enum;
            if (named_kind && !die.name.empty() && !die.declaration)
                dw->named[unit_name].emplace(prefix + die.name, off);
            std::string child_prefix = prefix;
            if (die.tag == TAG_namespace || die.tag == TAG_struct || die.tag == TAG_class)
                child_prefix = prefix + (die.name.empty() ? "" : die.name + "::");
            bool children = ab->second.children;
            dw->dies[off] = std::move(die);
            if (children)
                parents.push_back({off, child_prefix});
        }
        c.p = unit_end;
    }
}

// ---- layouts ----

struct Field {
    std::string name, type, kind;
    uint64_t offset = 0, size = 0, count = 0, elem = 0;
    int64_t bit = -1;
    uint64_t bits = 0;
};

class Layouts {
public:
    explicit Layouts(const Dwarf &dw) : dw_(dw) {}

    const Die &die(uint64_t off) const
    {
        auto it = dw_.dies.find(off);
        if (it == dw_.dies.end())
            fail("a type reference to nothing");
        return it->second;
    }
    // Through typedefs and qualifiers; the name of the outermost named one is kept in *name.
    const Die &peel(uint64_t off, std::string *name) const
    {
        for (int depth = 0; depth < 64; ++depth) {
            const Die &d = die(off);
            if (name && name->empty() && !d.name.empty())
                *name = d.name;
            if ((d.tag == TAG_typedef || d.tag == TAG_const || d.tag == TAG_volatile) && d.type) {
                off = d.type;
                continue;
            }
            return d;
        }
        fail("a chain of typedefs too long");
    }
    uint64_t size_of(uint64_t off) const
    {
        const Die &d = peel(off, nullptr);
        if (d.tag == TAG_array) {
            uint64_t n = 1;
            for (uint64_t ch : d.children) {
                const Die &s = die(ch);
                if (s.tag == TAG_subrange)
                    n *= s.has_count ? s.count : 0;
            }
            return n * size_of(d.type);
        }
        if (d.tag == TAG_pointer)
            return d.has_size ? d.byte_size : 8;
        if (!d.has_size)
            fail("a type without a size: " + d.name);
        return d.byte_size;
    }

    // Appends the fields of the record at `off` under `prefix`, at `base`.
    void flatten(uint64_t off, const std::string &prefix, uint64_t base, std::vector<Field> *out) const
    {
        std::string tname;
        const Die &t = peel(off, &tname);
        if (out->size() > kExpandMax)
            return;
        if (t.tag == TAG_struct || t.tag == TAG_class || t.tag == TAG_union) {
            for (uint64_t ch : t.children) {
                const Die &m = die(ch);
                if (m.tag != TAG_member || !m.type)
                    continue;
                uint64_t at = base + static_cast<uint64_t>(m.member_location < 0 ? 0 : m.member_location);
                std::string name = prefix + (prefix.empty() || m.name.empty() ? "" : ".") + m.name;
                if (m.bit_size) {
                    // A bit field: its bits from the start of the record.
                    Field f = scalar(m.type, name, base);
                    int64_t bit = m.data_bit_offset >= 0 ? m.data_bit_offset
                                                         : m.member_location * 8 +
                                                               static_cast<int64_t>(f.size * 8) - m.bit_offset -
                                                               static_cast<int64_t>(m.bit_size);
                    f.offset = base + static_cast<uint64_t>(bit / 8);
                    f.bit = bit % 8;
                    f.bits = m.bit_size;
                    f.size = (static_cast<uint64_t>(f.bit) + m.bit_size + 7) / 8;
                    out->push_back(f);
                    continue;
                }
                flatten(m.type, name, at, out);
            }
            return;
        }
        if (t.tag == TAG_array) {
            std::vector<uint64_t> dims;
            for (uint64_t ch : t.children) {
                const Die &s = die(ch);
                if (s.tag == TAG_subrange)
                    dims.push_back(s.has_count ? s.count : 0);
            }
            array(t.type, dims, 0, prefix, base, out);
            return;
        }
        out->push_back(scalar(off, prefix, base));
    }

private:
    // An array of dims[at..] of `elem` at `base`.
    void array(uint64_t elem, const std::vector<uint64_t> &dims, size_t at, const std::string &prefix, uint64_t base,
               std::vector<Field> *out) const
    {
        uint64_t inner = size_of(elem);
        for (size_t i = at + 1; i < dims.size(); ++i)
            inner *= dims[i];
        std::string ename;
        const Die &e = peel(elem, &ename);
        bool is_char = e.tag == TAG_base && (e.encoding == 6 || e.encoding == 8) && e.byte_size == 1 &&
                       ename != "uint8_t" && ename != "unsigned char";
        bool scalar_elem = e.tag == TAG_base || e.tag == TAG_enum || e.tag == TAG_pointer;
        if (at + 1 == dims.size() && (is_char || scalar_elem)) {
            Field f = scalar(elem, prefix, base);
            f.count = dims[at];
            f.elem = f.size;
            f.size = f.count * f.elem;
            f.type = f.type + "[" + std::to_string(dims[at]) + "]";
            if (is_char)
                f.kind = "text", f.count = 0, f.elem = 0;
            else if (ename == "uint8_t" || ename == "unsigned char")
                f.kind = "bytes", f.count = 0, f.elem = 0;
            out->push_back(f);
            return;
        }
        for (uint64_t i = 0; i < dims[at]; ++i) {
            if (out->size() > kExpandMax) {
                Field rest;
                rest.name = prefix + "[" + std::to_string(i) + "...]";
                rest.type = "bytes";
                rest.kind = "bytes";
                rest.offset = base + i * inner;
                rest.size = (dims[at] - i) * inner;
                out->push_back(rest);
                return;
            }
            std::string name = prefix + "[" + std::to_string(i) + "]";
            if (at + 1 < dims.size())
                array(elem, dims, at + 1, name, base + i * inner, out);
            else
                flatten(elem, name, base + i * inner, out);
        }
    }

    Field scalar(uint64_t off, const std::string &name, uint64_t base) const
    {
        std::string tname;
        const Die &t = peel(off, &tname);
        Field f;
        f.name = name.empty() ? "value" : name;
        f.offset = base;
        f.size = size_of(off);
        f.type = tname.empty() ? "?" : tname;
        if (t.tag == TAG_enum) {
            f.kind = "i";
        } else if (t.tag == TAG_base) {
            switch (t.encoding) {
            case 2: f.kind = "b"; break;
            case 4: f.kind = "f"; break;
            case 5: case 6: f.kind = "i"; break;
            case 7: case 8: case 0x10: f.kind = "u"; break;
            default: f.kind = "bytes"; break;
            }
        } else {
            f.kind = "bytes";
        }
        if ((f.kind == "i" || f.kind == "u") && f.size != 1 && f.size != 2 && f.size != 4 && f.size != 8)
            f.kind = "bytes";
        if (f.kind == "f" && f.size != 4 && f.size != 8)
            f.kind = "bytes";
        return f;
    }

    const Dwarf &dw_;
};

std::string json_text(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        out += c;
    }
    return out + "\"";
}

bool looks_secret(std::string name)
{
    for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const char *w : {"password", "passwd", "pwd", "psw", "secret", "passphrase"})
        if (name.find(w) != std::string::npos)
            return true;
    return false;
}

struct RowRef {
    const MessageRecord *rows;
    size_t count;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: nvr-record-layouts PROGRAM OUT.cpp\n");
        return 2;
    }
    try {
        Elf elf;
        read_elf(argv[1], &elf);
        Dwarf dw;
        read_dwarf(elf, &dw);
        Layouts layouts(dw);

        std::map<std::string, std::map<std::string, std::vector<Field>>> out; // unit -> type -> fields
        std::map<std::string, std::map<std::string, uint64_t>> sizes;
        std::set<int32_t> codes;
        std::vector<std::string> errors;
        for (RowRef t : {RowRef{kMessageRecords, kMessageRecordCount}, RowRef{kSystemMessageRecords, kSystemMessageRecordCount}}) {
            for (size_t i = 0; i < t.count; ++i) {
                const MessageRecord &r = t.rows[i];
                std::string where = "code " + std::to_string(r.code) + " (" + r.type + ")";
                if (!codes.insert(r.code).second)
                    errors.push_back(where + ": the code is listed twice");
                if (strcmp(r.type, "text") == 0)
                    continue;
                auto unit = dw.named.find(r.unit);
                auto type = unit == dw.named.end() ? std::map<std::string, uint64_t>::const_iterator()
                                                   : unit->second.find(r.type);
                if (unit == dw.named.end() || type == unit->second.end()) {
                    errors.push_back(where + ": no such type in the debug description of " + r.unit);
                    continue;
                }
                uint64_t size = layouts.size_of(type->second);
                if (size != r.size) {
                    errors.push_back(where + ": " + std::to_string(size) + " bytes in the debug description, " +
                                     std::to_string(r.size) + " in the program");
                    continue;
                }
                std::vector<Field> &fields = out[r.unit][r.type];
                if (fields.empty()) {
                    layouts.flatten(type->second, "", 0, &fields);
                    sizes[r.unit][r.type] = size;
                }
                for (const MessageSecret &s : r.secrets) {
                    bool found = !s.field;
                    for (const Field &f : fields)
                        if (s.field && f.name == s.field)
                            found = f.offset == s.offset && f.size == s.size;
                    if (!found)
                        errors.push_back(where + ": the secret \"" + s.field + "\" is not a field at offset " +
                                         std::to_string(s.offset) + " of " + std::to_string(s.size) + " bytes");
                }
                for (const Field &f : fields) {
                    bool masked = false;
                    for (const MessageSecret &s : r.secrets)
                        masked = masked || (s.field && f.offset >= s.offset && f.offset + f.size <= s.offset + s.size);
                    if (looks_secret(f.name) && !masked)
                        errors.push_back(where + ": field \"" + f.name + "\" looks like a secret but the row masks none");
                }
            }
        }
        if (!errors.empty()) {
            for (const std::string &e : errors)
                fprintf(stderr, "nvr-record-layouts: %s\n", e.c_str());
            return 1;
        }

        std::string json = "{";
        const char *usep = "";
        for (const auto &unit : out) {
            json += usep + json_text(unit.first) + ":{";
            usep = ",";
            const char *tsep = "";
            for (const auto &type : unit.second) {
                json += tsep + json_text(type.first) + ":{\"size\":" + std::to_string(sizes[unit.first][type.first]) +
                        ",\"fields\":[";
                tsep = ",\n";
                const char *fsep = "";
                for (const Field &f : type.second) {
                    json += fsep;
                    fsep = ",";
                    json += "{\"name\":" + json_text(f.name) + ",\"offset\":" + std::to_string(f.offset) +
                            ",\"size\":" + std::to_string(f.size) + ",\"type\":" + json_text(f.type) +
                            ",\"kind\":" + json_text(f.kind);
                    if (f.count)
                        json += ",\"count\":" + std::to_string(f.count) + ",\"elem\":" + std::to_string(f.elem);
                    if (f.bits)
                        json += ",\"bit\":" + std::to_string(f.bit) + ",\"bits\":" + std::to_string(f.bits);
                    json += "}";
                }
                json += "]}";
            }
            json += "}";
        }
        json += "}\n";

        std::string src = "// Written by nvr-record-layouts from the compiler's debug description of the message\n"
                          "// table's records; do not edit.\n"
                          "extern const char kRecordLayoutsJson[];\n"
                          "const char kRecordLayoutsJson[] = R\"nvrjson(" +
                          json + ")nvrjson\";\n";
        std::string tmp = std::string(argv[2]) + ".tmp";
        FILE *f = fopen(tmp.c_str(), "w");
        if (!f || fwrite(src.data(), 1, src.size(), f) != src.size() || fclose(f) != 0 ||
            rename(tmp.c_str(), argv[2]) != 0) {
            fprintf(stderr, "nvr-record-layouts: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "nvr-record-layouts: %s: %s\n", argv[1], e.what());
        return 1;
    }
}
