// The verdicts of the daemon check: what one command's traffic and response say about the
// daemon against the contract of the modules' tables. Pure functions of what was seen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/catalogue/contract.h"
#include "tools/daemoncheck/trace.h"

// How an answer's payload fits the record its code is routed with.
enum class Fit {
    Fits,
    Short,   // fewer bytes than the module reads as an answer
    Partial, // not a whole number of records
    Unrouted // the command's module routes the code nowhere
};

// A message of the daemon that came after a request and before the next one on its link.
struct AnswerSeen {
    int32_t code = 0;
    int32_t size = 0;
    double after_ms = 0;       // from the request
    bool expected = false;     // one of the request's answer codes
    bool late = false;         // after nvr.cgi gave up the link, or past the bound
    const ContractRoute *route = nullptr;
    Fit fit = Fit::Unrouted;
    std::vector<uint8_t> head;
};

enum class Outcome {
    Ok,          // a waited request answered in time, under its code, with a payload that fits
    Empty,       // answered in time under its code with no payload at all: the daemon's failed
                 // answer (the command writes its failure form), not a record of another size
    Notice,      // sent without waiting, as listed
    Unanswered,  // no answer at all
    Closed,      // the daemon closed the link without answering
    Unreachable, // the daemon's socket could not be reached
    Late,        // the answer came past the bound
    NotTaken,    // the answer came in time, yet nvr.cgi waited out its bound: its module dropped it
    OtherCode,   // answered under a code the request is not answered by
    Short,       // the answer is shorter than the module reads
    Partial,     // the answer is not a whole number of records
    Unlisted,    // a request the command's asks row does not list
};

struct RequestSeen {
    int32_t code = 0;
    bool waits = false;
    int32_t size = 0;          // payload bytes sent
    double sent_ms = 0;        // from the start of the command
    double bound_ms = 0;       // waited: the wait bound nvr.cgi applied
    size_t link = 0;           // index of the link it went on
    std::vector<AnswerSeen> answers;
    Outcome outcome = Outcome::Notice;
    std::string detail;        // what differed (or, when fine, a short summary)
};

// How nvr.cgi ended and what it wrote.
struct RunOutcome {
    bool started = false;
    int exit_status = -1;      // 0..255, -1 when killed by a signal
    int term_signal = 0;
    bool timed_out = false;    // killed at the check's deadline
    std::string out;           // the first bytes of standard output
    size_t out_bytes = 0;      // all of it
    std::string err;           // the last bytes of standard error
    double elapsed_ms = 0;
};

// The response a command wrote: its success form or which error form.
struct ResponseSeen {
    bool success = false;
    std::string form;          // "text", "json", "download", or the error form ("CGI ERROR", "503 BUSY"...)
    int status = 200;          // from a "Status:" header
    std::string excerpt;       // the start of the body, one line
    size_t bytes = 0;          // body bytes
};

ResponseSeen classify_response(const RunOutcome &run);

enum class Verdict { Ok, Failed, Skipped, NoExample, NotRun };

struct CommandResult {
    const ContractCommand *cmd = nullptr;
    std::string module;
    Verdict verdict = Verdict::NotRun;
    std::string skipped_for;          // Skipped: the kinds of change, with the codes
    std::string skipped_kinds;        // Skipped: the kinds alone, comma-separated ("restart,factory")
    std::vector<RequestSeen> requests;
    std::vector<int32_t> not_sent;    // listed codes the example did not send
    std::vector<std::string> problems; // what failed, one line each
    ResponseSeen response;
    RunOutcome run;
};

// Draws the verdicts of one command's run from its trace. step_ms: the wait step nvr.cgi ran with.
CommandResult evaluate(const Contract &contract, const ContractCommand &cmd, const std::vector<TraceLink> &links,
                       const RunOutcome &run, int step_ms);

// Fit of a payload of `size` bytes against a route (null: unrouted).
Fit fit_of(const ContractRoute *route, int32_t size);

// The kinds of request that change the device for real: "format" (disks and arrays),
// "restart", "factory" (factory defaults) and "firmware" (recorder and camera upgrades).
std::vector<std::string> device_change_kinds();
// The kinds of change the command's asks row lists, each once, in the order above; *what gets
// them with their codes ("factory (3311, 3410), restart (1703)"). Empty for a command that
// changes nothing for real.
std::vector<std::string> device_changes_of(const ContractCommand &cmd, std::string *what);

// An outcome that fails the check: a waited request unanswered or answered in a way that does
// not fit, or a request no asks row lists.
bool outcome_failed(Outcome o);
const char *outcome_name(Outcome o);
const char *verdict_name(Verdict v);
