// The contract between the command modules and the core daemon as the modules' own tables state
// it: per command the requests its asks row lists (waited on or notices; for a waited one its
// wait bound and the answer codes that end the wait), per module every answer code its routing
// table routes, with the writer, the record size and the least payload. Read by the build-time
// catalogue and by the daemon check, which both link every command module; nothing is typed twice.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modules/module.h"
#include "modules/system/rights.h"

// One routed answer code of a module.
struct ContractRoute {
    int32_t code = 0;
    const void *writer = nullptr;
    std::string writer_name;   // "" when the program carries no symbol table
    size_t record_size = 0;    // 0: the table names none
    size_t least = 0;          // fewer payload bytes are not read as an answer
    // The payload is counted in records (a list, or one record read whole): a size that is not a
    // whole number of them has a record grown, shrunk or cut.
    bool whole_records = false;
};

// One request code a command sends, as its asks row lists it.
struct ContractRequest {
    int32_t code = 0;
    bool waits = false;
    int wait_steps = 0;             // waited: cgi_ipc_wait_steps(code)
    std::vector<int32_t> answers;   // waited: the answer codes that end the wait, in row order
};

struct ContractCommand {
    std::string path;
    size_t module = 0;              // index into Contract::modules
    std::string handler;            // "" without a symbol table
    Right right = Right::Admin;
    // The command's row: its channel right and the members that name its channels
    // (channel_right kChannelNone: it names no channel), and the rest of what the front checks.
    const NvrCommand *row = nullptr;
    std::vector<ContractRequest> requests; // row order, each (code, kind) once
};

struct ContractModule {
    const char *name = "";
    std::vector<ContractRoute> routes;
};

struct Contract {
    std::vector<ContractModule> modules;   // registration order
    std::vector<ContractCommand> commands; // by path: shorter first, then text order

    const ContractCommand *command(const std::string &path) const
    {
        for (const ContractCommand &c : commands)
            if (c.path == path)
                return &c;
        return nullptr;
    }
    // The route of an answer code in a module's table, or null.
    const ContractRoute *route(size_t module, int32_t code) const
    {
        if (module >= modules.size())
            return nullptr;
        for (const ContractRoute &r : modules[module].routes)
            if (r.code == code)
                return &r;
        return nullptr;
    }
    // The asks entry of a code sent the given way, or null.
    static const ContractRequest *request(const ContractCommand &c, int32_t code, bool waits)
    {
        for (const ContractRequest &q : c.requests)
            if (q.code == code && q.waits == waits)
                return &q;
        return nullptr;
    }
};

// The names the catalogue prints for a channel row's right and member forms ("?" for none).
const char *contract_channel_right_name(CgiChannelRight r);
const char *contract_channel_form_name(ChannelForm f);

// Function names by address, from this program's own symbol table. Functions the compiler folded
// into one keep every name, sorted, joined by " | "; a lambda reads "(lambda)".
class FunctionNames {
public:
    // False when the program has no symbol table (stripped) or it cannot be read.
    bool load();
    std::string name_of(const void *fn) const;

private:
    std::map<uintptr_t, std::vector<std::string>> names_; // mangled, as the symbol table has them
};

// Reads every module's command, asks and routing tables into *out; names come from `names`
// when given. Returns "" or what is wrong with a table: an asks row that cannot be meant (a path
// its module does not register, a second row for one path, an empty row, a code after the row's
// end, an unknown kind, an answer to a notice) or a waited answer that its module routes nowhere.
std::string contract_load(const FunctionNames *names, Contract *out);
