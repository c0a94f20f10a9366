// Build-time writer of the command catalogue: links every command module, reads each module's
// rows (one per command) and answer rows through the contract (tools/catalogue/contract.h), which
// holds them to the rights table, and prints one JSON document with, per path, its module,
// handler, the right it needs, the request members that name its channel with the channel right
// they need, the requests it sends the daemon, whether it waits for one and how long at most, and
// the answer codes routed to it. Never part of nvr.cgi.
//
// Handler and writer names come from this program's own symbol table (the tables hold function
// pointers only), so nothing in the modules carries a second copy of a name.
#include <json-c/json.h>

#include <cstdio>
#include <string>

#include "tools/catalogue/contract.h"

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
    FunctionNames names;
    if (!names.load()) {
        fprintf(stderr, "catalogue: cannot read this program's symbol table\n");
        return 1;
    }
    Contract contract;
    std::string bad = contract_load(&names, &contract);
    if (!bad.empty()) {
        fprintf(stderr, "catalogue: %s\n", bad.c_str());
        return 1;
    }
    // Every waited answer must reach a writer the catalogue can name.
    for (const ContractCommand &c : contract.commands)
        for (const ContractRequest &q : c.requests)
            for (int32_t code : q.answers) {
                const std::string &writer = contract.route(c.module, code)->writer_name;
                if (writer.empty() || writer == "(lambda)") {
                    fprintf(stderr, "catalogue: module %s routes answer %d to a writer without a name\n",
                            contract.modules[c.module].name, code);
                    return 1;
                }
            }

    json_object *root = json_object_new_object();
    json_object *list = json_object_new_array();
    for (const ContractCommand &c : contract.commands) {
        json_object *o = json_object_new_object();
        json_object_object_add(o, "path", json_object_new_string(c.path.c_str()));
        json_object_object_add(o, "module", json_object_new_string(contract.modules[c.module].name));
        json_object_object_add(o, "handler", json_object_new_string(c.handler.c_str()));
        json_object_object_add(o, "right", json_object_new_string(right_name(c.right)));
        if (c.row && c.row->channel_right != kChannelNone) {
            json_object *ch = json_object_new_object();
            json_object_object_add(ch, "right",
                                   json_object_new_string(contract_channel_right_name(c.row->channel_right)));
            json_object *members = json_object_new_array();
            for (const NvrChannelRef &ref : c.row->channel_refs) {
                if (ref.form == ChannelForm::None)
                    break;
                json_object *m = json_object_new_object();
                json_object_object_add(m, "form", json_object_new_string(contract_channel_form_name(ref.form)));
                if (ref.member)
                    json_object_object_add(m, "member", json_object_new_string(ref.member));
                json_object_array_add(members, m);
            }
            json_object_object_add(ch, "members", members);
            json_object_object_add(o, "channel", ch);
        }
        json_object *reqs = json_object_new_array();
        json_object *ans = json_object_new_array();
        bool waits = false;
        // The daemon client's wait step on a device (NVR_IPC_STEP_MS changes it in tests only).
        constexpr int64_t kIpcDefaultStepMs = 40;
        int64_t wait_ms = 0; // the longest a request can wait: every waited request unanswered
        for (const ContractRequest &q : c.requests) {
            json_object *r = json_object_new_object();
            json_object_object_add(r, "code", json_object_new_int(q.code));
            json_object_object_add(r, "waits", json_object_new_boolean(q.waits));
            if (q.waits)
                json_object_object_add(r, "wait_steps", json_object_new_int(q.wait_steps));
            json_object_array_add(reqs, r);
            waits = waits || q.waits;
            if (q.waits)
                wait_ms += int64_t{q.wait_steps} * kIpcDefaultStepMs;
            for (int32_t code : q.answers) {
                const ContractRoute *route = contract.route(c.module, code);
                json_object *a = json_object_new_object();
                json_object_object_add(a, "code", json_object_new_int(code));
                json_object_object_add(a, "writer", json_object_new_string(route->writer_name.c_str()));
                json_object_object_add(a, "record_size",
                                       json_object_new_int64(static_cast<int64_t>(route->record_size)));
                json_object_object_add(a, "least", json_object_new_int64(static_cast<int64_t>(route->least)));
                json_object_array_add(ans, a);
            }
        }
        json_object_object_add(o, "requests", reqs);
        json_object_object_add(o, "waits", json_object_new_boolean(waits));
        json_object_object_add(o, "wait_bound_ms", json_object_new_int64(wait_ms));
        json_object_object_add(o, "answers", ans);
        json_object_array_add(list, o);
    }
    json_object *mods = json_object_new_array();
    for (const ContractModule &m : contract.modules)
        json_object_array_add(mods, json_object_new_string(m.name));
    json_object_object_add(root, "modules", mods);
    json_object_object_add(root, "count", json_object_new_int(static_cast<int>(contract.commands.size())));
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
