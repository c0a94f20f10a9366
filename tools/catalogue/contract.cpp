// Reads the contract out of the linked command modules: their command tables (through the
// registry, one module at a time, so that each path is seen with the module that registered it),
// their asks tables and their answer-routing tables, with the wait bounds of the daemon client.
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

int storage_answer_routes(NvrAnswerRoute *out, int max);
int status_answer_routes(NvrAnswerRoute *out, int max);
int video_answer_routes(NvrAnswerRoute *out, int max);
int camera_answer_routes(NvrAnswerRoute *out, int max);
int record_answer_routes(NvrAnswerRoute *out, int max);
int network_answer_routes(NvrAnswerRoute *out, int max);
int playback_answer_routes(NvrAnswerRoute *out, int max);
int ptz_answer_routes(NvrAnswerRoute *out, int max);
int system_answer_routes(NvrAnswerRoute *out, int max);
int misc_answer_routes(NvrAnswerRoute *out, int max);
int alarm_answer_routes(NvrAnswerRoute *out, int max);

namespace {

struct Module {
    const char *name;
    int (*init)(void);
    void (*exit)(void);
    int (*routes)(NvrAnswerRoute *, int);
    int (*asks)(const NvrCommandAsks **);
    int (*channels)(const NvrCommandChannels **);
};

// The order of module_order.cpp, which registers them all before main.
const Module kModules[] = {
    {"storage", storage_module_init, storage_module_exit, storage_answer_routes, storage_command_asks,
     storage_command_channels},
    {"status", status_module_init, status_module_exit, status_answer_routes, status_command_asks,
     status_command_channels},
    {"video", video_module_init, video_module_exit, video_answer_routes, video_command_asks,
     video_command_channels},
    {"camera", camera_module_init, camera_module_exit, camera_answer_routes, camera_command_asks,
     camera_command_channels},
    {"record", record_module_init, record_module_exit, record_answer_routes, record_command_asks,
     record_command_channels},
    {"network", network_module_init, network_module_exit, network_answer_routes, network_command_asks,
     network_command_channels},
    {"playback", playback_module_init, playback_module_exit, playback_answer_routes, playback_command_asks,
     playback_command_channels},
    {"ptz", ptz_module_init, ptz_module_exit, ptz_answer_routes, ptz_command_asks, ptz_command_channels},
    {"system", system_module_init, system_module_exit, system_answer_routes, system_command_asks,
     system_command_channels},
    {"misc", misc_module_init, misc_module_exit, misc_answer_routes, misc_command_asks, misc_command_channels},
    {"alarm", alarm_module_init, alarm_module_exit, alarm_answer_routes, alarm_command_asks,
     alarm_command_channels},
};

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

// A row that cannot be meant: a path its module does not register, a second row for one path,
// an empty row, a code after the row's end, or an unknown kind. Returns the complaint, or "" for
// a sound table.
std::string check_asks(const char *module, const std::set<std::string> &paths, const NvrCommandAsks *rows,
                       int n)
{
    for (int i = 0; i < n; ++i) {
        const NvrCommandAsks &r = rows[i];
        std::string path(r.path, strnlen(r.path, sizeof r.path));
        std::string where = std::string(module) + " asks " + path;
        if (strnlen(r.path, sizeof r.path) == sizeof r.path)
            return where + ": path without its end";
        if (!paths.count(r.path))
            return where + ": no such command in the module";
        if (nvr_asks_row(rows, i, r.path))
            return where + ": a second row";
        bool ended = false;
        for (const NvrAsk &a : r.asks) {
            if (a.code == 0) {
                ended = true;
                continue;
            }
            if (ended || a.code < 0)
                return where + ": a code after the end of the row";
            if (a.kind != AskKind::Waits && a.kind != AskKind::Notice)
                return where + ": unknown kind";
            if (a.kind == AskKind::Notice && a.answer != 0)
                return where + ": an answer to a notice";
        }
        if (r.asks[0].code == 0)
            return where + ": an empty row";
    }
    return "";
}

// As check_asks for a module's channel rows: a path its module does not register, a second row,
// a member of a JSON form without a name, an entry after the row's end, or an unknown form or
// right. A row without members says that its command names no channel.
std::string check_channels(const char *module, const std::set<std::string> &paths, const NvrCommandChannels *rows,
                           int n)
{
    for (int i = 0; i < n; ++i) {
        const NvrCommandChannels &r = rows[i];
        std::string path(r.path, strnlen(r.path, sizeof r.path));
        std::string where = std::string(module) + " channels " + path;
        if (strnlen(r.path, sizeof r.path) == sizeof r.path)
            return where + ": path without its end";
        if (!paths.count(r.path))
            return where + ": no such command in the module";
        for (int k = 0; k < i; ++k)
            if (strncmp(rows[k].path, r.path, sizeof r.path) == 0)
                return where + ": a second row";
        if (strcmp(contract_channel_right_name(r.right), "?") == 0)
            return where + ": unknown channel right";
        if (r.invalid != ChannelInvalid::Silent && r.invalid != ChannelInvalid::TextError &&
            r.invalid != ChannelInvalid::JsonError)
            return where + ": unknown invalid form";
        bool ended = false;
        for (const NvrChannelRef &ref : r.refs) {
            if (ref.form == ChannelForm::None) {
                ended = true;
                continue;
            }
            if (ended)
                return where + ": an entry after the end of the row";
            if (strcmp(contract_channel_form_name(ref.form), "?") == 0)
                return where + ": unknown form";
            if (ref.form != ChannelForm::Text && (!ref.member || !ref.member[0]))
                return where + ": a member without a name";
        }
    }
    return "";
}

ContractRoute route_of(const NvrAnswerRoute &r, const FunctionNames *names)
{
    ContractRoute out;
    out.code = r.code;
    out.writer = r.writer;
    out.writer_name = names ? names->name_of(r.writer) : "";
    out.record_size = r.record_size;
    out.least = r.least;
    // A record size of one byte counts bytes (a text); a least payload between none and one
    // record is a header the writer reads before a part it sizes itself.
    out.whole_records = r.record_size > 1 && (r.least == 0 || r.least == r.record_size);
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
    // The constructor of module_order.cpp registered every table; take them out and put them
    // back one module at a time, so each path is seen with the module that registered it.
    for (const Module &m : kModules)
        m.exit();
    if (g_webres_count != 0)
        return std::to_string(g_webres_count) + " paths stay registered outside the modules";
    bool seen[MAX_WEBREQ_COUNT] = {};
    for (const Module &m : kModules) {
        if (m.init() != 0)
            return std::string("module ") + m.name + " does not register";
        std::vector<NvrAnswerRoute> raw(static_cast<size_t>(std::max(m.routes(nullptr, 0), 0)));
        m.routes(raw.data(), static_cast<int>(raw.size()));
        ContractModule mod;
        mod.name = m.name;
        for (const NvrAnswerRoute &r : raw)
            mod.routes.push_back(route_of(r, names));
        const size_t index = out->modules.size();
        out->modules.push_back(mod);

        const NvrCommandAsks *asks = nullptr;
        int n_asks = m.asks(&asks);
        std::set<std::string> own; // the paths this module registered
        for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot)
            if (g_webres_used[slot] && !seen[slot])
                own.insert(g_webres_table[slot].path);
        const NvrCommandChannels *channels = nullptr;
        int n_channels = m.channels(&channels);
        std::string bad = check_asks(m.name, own, asks, n_asks);
        if (bad.empty())
            bad = check_channels(m.name, own, channels, n_channels);
        if (!bad.empty())
            return bad;
        for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot) {
            if (!g_webres_used[slot] || seen[slot])
                continue;
            seen[slot] = true;
            const WebRes &r = g_webres_table[slot];
            ContractCommand c;
            c.path = r.path;
            c.module = index;
            c.handler = names ? names->name_of(reinterpret_cast<const void *>(r.handler)) : "";
            c.right = right_for_path(r.path);
            for (int i = 0; i < n_channels; ++i)
                if (strncmp(channels[i].path, r.path, sizeof channels[i].path) == 0)
                    c.channel = &channels[i];
            // A command of a viewing right says which channel it names, or that it names none.
            if ((c.right == Right::LiveView || c.right == Right::Playback || c.right == Right::Retrieve) &&
                !c.channel)
                return c.path + " needs a viewing right but has no channel row";
            const NvrCommandAsks *row = nvr_asks_row(asks, n_asks, r.path);
            for (int i = 0; row && i < kNvrMaxAsks && row->asks[i].code != 0; ++i) {
                const NvrAsk &a = row->asks[i];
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
