// Reads the contract out of the linked command modules: each module's rows (one per command,
// with the requests each sends), its answer rows (writer, record size, least payload) and the wait
// bounds of the daemon client. The rows are held to the rights table and to each other here, so
// that the catalogue's build and the daemon check stop at a table that cannot be meant.
#include "tools/catalogue/contract.h"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "core/ipc.h"
#include "modules/module.h"

namespace {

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

const char *right_text(Right r)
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

// A row that cannot be meant: a path without its end, a second row for one path, a right other
// than the rights table's, a request after the row's end or of an unknown kind, a channel entry
// after the end or without a member's name, a channel form or right that is unknown, channel
// entries without a channel right, or a command of a viewing right that says nothing of its
// channel. Returns the complaint, or "" for a sound row.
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
        return where + ": the row needs " + right_text(r.right) + ", the rights table " +
               right_text(right_for_path(r.path));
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
        if (r.right == Right::LiveView || r.right == Right::Playback || r.right == Right::Retrieve)
            return where + ": needs the " + right_text(r.right) + " right but its row names no channel right";
        return "";
    }
    if (strcmp(contract_channel_right_name(r.channel_right), "?") == 0)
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
        if (strcmp(contract_channel_form_name(ref.form), "?") == 0)
            return where + ": unknown channel form";
        if (ref.form != ChannelForm::Text && (!ref.member || !ref.member[0]))
            return where + ": a channel member without a name";
    }
    return "";
}

ContractRoute route_of(const NvrAnswerRow &r, const FunctionNames *names)
{
    ContractRoute out;
    out.code = r.code;
    out.writer = reinterpret_cast<const void *>(r.writer);
    out.writer_name = names ? names->name_of(out.writer) : "";
    out.record_size = r.record_size;
    out.least = r.min_size;
    // A record size of one byte counts bytes (a text); a least payload between none and one
    // record is a header the writer reads before a part it sizes itself.
    out.whole_records = r.record_size > 1 && (r.min_size == 0 || r.min_size == r.record_size);
    return out;
}

} // namespace

bool FunctionNames::load()
{
    std::ifstream in("/proc/self/exe", std::ios::binary | std::ios::ate);
    std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::vector<char> img(length > 0 ? static_cast<size_t>(length) : 0);
    in.seekg(0);
    if (img.empty() || !in.read(img.data(), static_cast<std::streamsize>(img.size())))
        return false;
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
    std::multimap<uint64_t, std::string> raw; // mangled: a name is made readable only when asked for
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
            raw.emplace(sym.st_value, name);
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
        std::vector<std::string> &list = names_[value + bias];
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    }
    return !names_.empty();
}

const char *contract_channel_right_name(CgiChannelRight r)
{
    switch (r) {
    case kChannelLiveView: return "LiveView";
    case kChannelPlayback: return "Playback";
    case kChannelPtz: return "Ptz";
    case kChannelNone: return "?";
    }
    return "?";
}

const char *contract_channel_form_name(ChannelForm f)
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

std::string FunctionNames::name_of(const void *fn) const
{
    auto it = names_.find(reinterpret_cast<uintptr_t>(fn));
    if (it == names_.end())
        return "";
    std::vector<std::string> list;
    for (const std::string &mangled : it->second) {
        std::string name = plain_name(mangled.c_str());
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    }
    std::sort(list.begin(), list.end());
    std::string out;
    for (const std::string &n : list)
        out += (out.empty() ? "" : " | ") + n;
    return out;
}

std::string contract_load(const FunctionNames *names, Contract *out)
{
    *out = Contract();
    // Every registered path is a module's row: the product registers no bare slot.
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot)
        if (g_webres_used[slot] && !cgi_command_of(g_webres_table[slot].path))
            return std::string(g_webres_table[slot].path) + " is registered without a row";
    int n_modules = 0;
    const NvrModule *const *modules = nvr_modules(&n_modules);
    std::set<std::string> paths;
    for (int mi = 0; mi < n_modules; ++mi) {
        const NvrModule &m = *modules[mi];
        ContractModule mod;
        mod.name = m.name;
        for (int i = 0; i < m.answer_count; ++i) {
            for (int k = 0; k < i; ++k)
                if (m.answers[k].code == m.answers[i].code)
                    return std::string("module ") + m.name + " routes answer " + std::to_string(m.answers[i].code) +
                           " twice";
            mod.routes.push_back(route_of(m.answers[i], names));
        }
        const size_t index = out->modules.size();
        out->modules.push_back(mod);
        for (int ci = 0; ci < m.command_count; ++ci) {
            const NvrCommand &r = m.commands[ci];
            std::string bad = check_row(m.name, r, paths);
            if (!bad.empty())
                return bad;
            paths.insert(r.path);
            ContractCommand c;
            c.path = r.path;
            c.module = index;
            c.handler = names ? names->name_of(reinterpret_cast<const void *>(r.handler)) : "";
            c.right = r.right;
            c.row = &r;
            for (int i = 0; i < kNvrMaxAsks && r.requests[i].code != 0; ++i) {
                const NvrAsk &a = r.requests[i];
                const bool waits = a.kind == AskKind::Waits;
                ContractRequest *q = nullptr;
                for (ContractRequest &listed : c.requests)
                    if (listed.code == a.code && listed.waits == waits)
                        q = &listed;
                if (!q) {
                    c.requests.push_back(ContractRequest());
                    q = &c.requests.back();
                    q->code = a.code;
                    q->waits = waits;
                    q->wait_steps = waits ? cgi_ipc_wait_steps(a.code) : 0;
                }
                if (!waits)
                    continue;
                // A wait for an answer that reaches no writer could only end in silence.
                int32_t answer = a.answer != 0 ? a.answer : a.code + 5000;
                if (!out->route(index, answer))
                    return c.path + " waits for answer " + std::to_string(answer) + ", which module " + m.name +
                           " routes nowhere";
                if (std::find(q->answers.begin(), q->answers.end(), answer) == q->answers.end())
                    q->answers.push_back(answer);
            }
            out->commands.push_back(c);
        }
    }
    std::sort(out->commands.begin(), out->commands.end(), [](const ContractCommand &a, const ContractCommand &b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });
    return "";
}
