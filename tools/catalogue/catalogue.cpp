// Build-time writer of the command catalogue: links every command module, walks each module's rows
// (one per command) and answer rows, holds the rows to the rights table, and prints one JSON
// document with, per path, its module, handler, the right it needs, the request members that name
// its channel with the channel right they need, the requests it sends the daemon, whether it waits
// for one, and the answer codes routed to it. Never part of nvr.cgi.
//
// Handler and writer names come from this program's own symbol table (the tables hold function
// pointers only), so nothing in the modules carries a second copy of a name.
#include <cxxabi.h>
#include <elf.h>
#include <json-c/json.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "modules/module.h"
#include "modules/system/rights.h"

namespace {

const char *right_name(Right r)
{
    switch (r) {
    case Right::LiveView: return "LiveView";
    case Right::Playback: return "Playback";
    case Right::Retrieve: return "Retrieve";
    case Right::SmartAnalysis: return "SmartAnalysis";
    case Right::Event: return "Event";
    case Right::Camera: return "Camera";
    case Right::Storage: return "Storage";
    case Right::Settings: return "Settings";
    case Right::Status: return "Status";
    case Right::Shutdown: return "Shutdown";
    case Right::Session: return "Session";
    case Right::Admin: return "Admin";
    case Right::Public: return "Public";
    }
    return "?";
}

// "ns::(anonymous namespace)::on_x(char*)" -> "on_x"; a lambda keeps a readable mark.
std::string plain_name(const char *mangled)
{
    int status = 0;
    char *d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string s = status == 0 && d ? d : mangled;
    free(d);
    if (s.find("{lambda") != std::string::npos)
        return "(lambda)";
    const std::string anon = "(anonymous namespace)::";
    for (size_t at; (at = s.find(anon)) != std::string::npos;)
        s.erase(at, anon.size());
    size_t paren = s.find('(');
    if (paren != std::string::npos && paren > 0)
        s.resize(paren);
    size_t colon = s.rfind("::");
    if (colon != std::string::npos)
        s.erase(0, colon + 2);
    return s;
}

// Function names by run-time address, read from this executable's own symbol table. Functions
// the compiler folded into one keep every name, sorted, joined by " | ".
class Symbols {
public:
    bool load()
    {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::vector<char> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (img.size() < sizeof(Elf64_Ehdr))
            return false;
        Elf64_Ehdr eh;
        memcpy(&eh, img.data(), sizeof eh);
        if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
            return false;
        if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
            eh.e_shoff + uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > img.size())
            return false;
        std::vector<Elf64_Shdr> sh(eh.e_shnum);
        memcpy(sh.data(), img.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
        std::multimap<uint64_t, std::string> raw;
        for (const Elf64_Shdr &s : sh) {
            if (s.sh_type != SHT_SYMTAB || s.sh_link >= sh.size())
                continue;
            const Elf64_Shdr &str = sh[s.sh_link];
            if (s.sh_offset + s.sh_size > img.size() || str.sh_offset + str.sh_size > img.size())
                return false;
            size_t n = s.sh_size / sizeof(Elf64_Sym);
            for (size_t i = 0; i < n; ++i) {
                Elf64_Sym sym;
                memcpy(&sym, img.data() + s.sh_offset + i * sizeof sym, sizeof sym);
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= str.sh_size)
                    continue;
                const char *name = img.data() + str.sh_offset + sym.st_name;
                if (strnlen(name, str.sh_size - sym.st_name) == str.sh_size - sym.st_name)
                    continue;
                raw.emplace(sym.st_value, plain_name(name));
            }
        }
        // The load bias of a position-independent build (0 otherwise): the first object
        // dl_iterate_phdr reports is the program itself.
        uintptr_t bias = 0;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *out) {
                *static_cast<uintptr_t *>(out) = info->dlpi_addr;
                return 1;
            },
            &bias);
        for (auto &[value, name] : raw) {
            std::vector<std::string> &names = names_[value + bias];
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        return !names_.empty();
    }

    std::string name_of(const void *fn) const
    {
        auto it = names_.find(reinterpret_cast<uintptr_t>(fn));
        if (it == names_.end())
            return "";
        std::vector<std::string> names = it->second;
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string &n : names)
            out += (out.empty() ? "" : " | ") + n;
        return out;
    }

private:
    std::map<uintptr_t, std::vector<std::string>> names_;
};

const char *channel_right_name(CgiChannelRight r)
{
    switch (r) {
    case kChannelLiveView: return "LiveView";
    case kChannelPlayback: return "Playback";
    case kChannelPtz: return "Ptz";
    case kChannelNone: return "?";
    }
    return "?";
}

const char *channel_form_name(ChannelForm f)
{
    switch (f) {
    case ChannelForm::None: return "none";
    case ChannelForm::Member: return "member";
    case ChannelForm::Text: return "text";
    case ChannelForm::List: return "list";
    case ChannelForm::MaskBits: return "maskBits";
    case ChannelForm::MaskText: return "maskText";
    }
    return "?";
}

struct Answer {
    int32_t code;
    std::string writer;
};

struct Command {
    std::string path;
    const char *module;
    std::string handler;
    Right right;
    const NvrCommand *row = nullptr;
    std::vector<NvrAsk> requests; // waited requests and notices, in row order
    std::vector<Answer> answers;
};

// A row that cannot be meant: a path without its end, a second row for one path, a right other
// than the rights table's, a request after the row's end or of an unknown kind, a channel entry
// after the end or without a member's name, a channel form or right that is unknown, or channel
// entries without a channel right. Returns the complaint, or "" for a sound row.
std::string check_row(const char *module, const NvrCommand &r, const std::set<std::string> &earlier)
{
    std::string path(r.path, strnlen(r.path, sizeof r.path));
    std::string where = std::string(module) + " " + path;
    if (strnlen(r.path, sizeof r.path) == sizeof r.path)
        return where + ": path without its end";
    if (earlier.count(path))
        return where + ": a second row";
    if (!r.handler)
        return where + ": no handler";
    if (r.right != right_for_path(r.path))
        return where + ": the row needs " + right_name(r.right) + ", the rights table " +
               right_name(right_for_path(r.path));
    bool ended = false;
    for (const NvrAsk &a : r.requests) {
        if (a.code == 0) {
            ended = true;
            continue;
        }
        if (ended || a.code < 0)
            return where + ": a request after the end of the row";
        if (a.kind != AskKind::Waits && a.kind != AskKind::Notice)
            return where + ": a request of unknown kind";
        if (a.kind == AskKind::Notice && a.answer != 0)
            return where + ": an answer to a notice";
    }
    if (r.channel_right == kChannelNone) {
        for (const NvrChannelRef &ref : r.channel_refs)
            if (ref.form != ChannelForm::None)
                return where + ": channel entries without a channel right";
        return "";
    }
    if (strcmp(channel_right_name(r.channel_right), "?") == 0)
        return where + ": unknown channel right";
    if (r.channel_invalid != ChannelInvalid::Silent && r.channel_invalid != ChannelInvalid::TextError &&
        r.channel_invalid != ChannelInvalid::JsonError)
        return where + ": unknown invalid form";
    ended = false;
    for (const NvrChannelRef &ref : r.channel_refs) {
        if (ref.form == ChannelForm::None) {
            ended = true;
            continue;
        }
        if (ended)
            return where + ": a channel entry after the end of the row";
        if (strcmp(channel_form_name(ref.form), "?") == 0)
            return where + ": unknown channel form";
        if (ref.form != ChannelForm::Text && (!ref.member || !ref.member[0]))
            return where + ": a channel member without a name";
    }
    return "";
}

} // namespace

// The program exits right after writing: a sanitizer build's leak report would only fail the build.
extern "C" const char *__asan_default_options(void)
{
    return "detect_leaks=0";
}

// nvr-catalogue [FILE]: writes the catalogue to FILE (through FILE.tmp, so that a reader never
// sees half of it) or to standard output.
int main(int argc, char **argv)
{
    if (argc > 2) {
        fprintf(stderr, "usage: nvr-catalogue [FILE]\n");
        return 2;
    }
    Symbols syms;
    if (!syms.load()) {
        fprintf(stderr, "catalogue: cannot read this program's symbol table\n");
        return 1;
    }
    // Every registered path is a module's row: the product registers no bare slot.
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot) {
        if (g_webres_used[slot] && !cgi_command_of(g_webres_table[slot].path)) {
            fprintf(stderr, "catalogue: %s is registered without a row\n", g_webres_table[slot].path);
            return 1;
        }
    }
    int n_modules = 0;
    const NvrModule *const *modules = nvr_modules(&n_modules);
    std::vector<Command> cmds;
    std::set<std::string> paths;
    for (int mi = 0; mi < n_modules; ++mi) {
        const NvrModule &m = *modules[mi];
        for (int i = 0; i < m.answer_count; ++i)
            for (int k = 0; k < i; ++k)
                if (m.answers[k].code == m.answers[i].code) {
                    fprintf(stderr, "catalogue: module %s routes answer %d twice\n", m.name, m.answers[i].code);
                    return 1;
                }
        for (int ci = 0; ci < m.command_count; ++ci) {
            const NvrCommand &r = m.commands[ci];
            std::string bad = check_row(m.name, r, paths);
            if (!bad.empty()) {
                fprintf(stderr, "catalogue: %s\n", bad.c_str());
                return 1;
            }
            paths.insert(r.path);
            Command c;
            c.path = r.path;
            c.module = m.name;
            c.handler = syms.name_of(reinterpret_cast<const void *>(r.handler));
            c.right = r.right;
            c.row = &r;
            // The module's answer rows name the writer each waited answer reaches; a wait for an
            // answer that reaches none could only end in silence.
            for (const NvrAsk &a : r.requests) {
                if (a.code == 0)
                    break;
                bool listed = false;
                for (const NvrAsk &q : c.requests)
                    listed = listed || (q.code == a.code && q.kind == a.kind);
                if (!listed)
                    c.requests.push_back(a);
                if (a.kind == AskKind::Notice)
                    continue;
                int32_t answer = a.answer != 0 ? a.answer : a.code + 5000;
                const NvrAnswerRow *route = nullptr;
                for (int k = 0; k < m.answer_count; ++k)
                    if (m.answers[k].code == answer)
                        route = &m.answers[k];
                if (!route) {
                    fprintf(stderr, "catalogue: %s waits for answer %d, which module %s routes nowhere\n",
                            c.path.c_str(), answer, m.name);
                    return 1;
                }
                std::string writer = syms.name_of(reinterpret_cast<const void *>(route->writer));
                if (writer.empty() || writer == "(lambda)") {
                    fprintf(stderr, "catalogue: module %s routes answer %d to a writer without a name\n", m.name,
                            answer);
                    return 1;
                }
                c.answers.push_back({answer, writer});
            }
            cmds.push_back(c);
        }
    }
    // A command of a viewing right says which channel it names, or that it names none.
    for (const Command &c : cmds) {
        if ((c.right == Right::LiveView || c.right == Right::Playback || c.right == Right::Retrieve) &&
            c.row->channel_right == kChannelNone) {
            fprintf(stderr, "catalogue: %s needs the %s right but its row names no channel right\n", c.path.c_str(),
                    right_name(c.right));
            return 1;
        }
    }
    std::sort(cmds.begin(), cmds.end(), [](const Command &a, const Command &b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });

    json_object *root = json_object_new_object();
    json_object *list = json_object_new_array();
    for (const Command &c : cmds) {
        json_object *o = json_object_new_object();
        json_object_object_add(o, "path", json_object_new_string(c.path.c_str()));
        json_object_object_add(o, "module", json_object_new_string(c.module));
        json_object_object_add(o, "handler", json_object_new_string(c.handler.c_str()));
        json_object_object_add(o, "right", json_object_new_string(right_name(c.right)));
        if (c.row->channel_right != kChannelNone) {
            json_object *ch = json_object_new_object();
            json_object_object_add(ch, "right", json_object_new_string(channel_right_name(c.row->channel_right)));
            json_object *members = json_object_new_array();
            for (const NvrChannelRef &ref : c.row->channel_refs) {
                if (ref.form == ChannelForm::None)
                    break;
                json_object *m = json_object_new_object();
                json_object_object_add(m, "form", json_object_new_string(channel_form_name(ref.form)));
                if (ref.member)
                    json_object_object_add(m, "member", json_object_new_string(ref.member));
                json_object_array_add(members, m);
            }
            json_object_object_add(ch, "members", members);
            json_object_object_add(o, "channel", ch);
        }
        json_object *reqs = json_object_new_array();
        bool waits = false;
        for (const NvrAsk &a : c.requests) {
            json_object *q = json_object_new_object();
            json_object_object_add(q, "code", json_object_new_int(a.code));
            json_object_object_add(q, "waits", json_object_new_boolean(a.kind == AskKind::Waits));
            json_object_array_add(reqs, q);
            waits = waits || a.kind == AskKind::Waits;
        }
        json_object_object_add(o, "requests", reqs);
        json_object_object_add(o, "waits", json_object_new_boolean(waits));
        json_object *ans = json_object_new_array();
        for (const Answer &x : c.answers) {
            json_object *a = json_object_new_object();
            json_object_object_add(a, "code", json_object_new_int(x.code));
            json_object_object_add(a, "writer", json_object_new_string(x.writer.c_str()));
            json_object_array_add(ans, a);
        }
        json_object_object_add(o, "answers", ans);
        json_object_array_add(list, o);
    }
    json_object *mods = json_object_new_array();
    for (int mi = 0; mi < n_modules; ++mi)
        json_object_array_add(mods, json_object_new_string(modules[mi]->name));
    json_object_object_add(root, "modules", mods);
    json_object_object_add(root, "count", json_object_new_int(static_cast<int>(cmds.size())));
    json_object_object_add(root, "commands", list);
    const char *text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE);
    std::string tmp = argc == 2 ? std::string(argv[1]) + ".tmp" : "";
    FILE *out = argc == 2 ? fopen(tmp.c_str(), "w") : stdout;
    bool ok = out && fputs(text, out) >= 0 && fputc('\n', out) != EOF && fflush(out) == 0;
    if (argc == 2) {
        ok = out && fclose(out) == 0 && ok;
        ok = ok && rename(tmp.c_str(), argv[1]) == 0;
        if (!ok)
            remove(tmp.c_str());
    }
    json_object_put(root);
    if (!ok) {
        fprintf(stderr, "catalogue: cannot write %s\n", argc == 2 ? argv[1] : "the catalogue");
        return 1;
    }
    return 0;
}
