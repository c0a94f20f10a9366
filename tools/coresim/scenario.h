// Scenarios of the simulated daemon: a JSON document that makes it misbehave the way a real
// recorder does (an error status, another answer code, a slow or missing answer, an answer that
// works a few times and then fails) for some request codes or channels, and that changes the
// simulated device (a failed or removed disk, a camera offline, an alarm input raised, a day
// without recordings). One scenario is in force at a time; loading another first undoes the
// device changes of the one before. Handlers run as usual for every request no rule stops.
//
//   {"name": "disk-failure", "about": "what a person sees",
//    "device": {"disks": [{"port": 2, "state": "failed"}, {"port": 4, "state": "removed"}],
//               "cameras_offline": [3], "alarm_inputs": [0],
//               "recording_gaps": [{"channel": 0, "day": "2024-05-03"}]},
//    "rules": [{"code": 3433, "delay_ms": 1500},
//              {"code": [3420, 3421], "status": -1},
//              {"channel": 5, "silent": true},
//              {"code": 3434, "answer_times": 2, "then": {"status": -1}},
//              {"code": 3301, "answer_code": 8999}]}
//
// The first rule that matches a request decides: "code" (one or a list; absent: any) and
// "channel" (one or a list; the request's record names it) must both match. Its action:
// "silent" (no handler runs, nothing is answered), "status" N (no handler runs; the status
// answer N goes out under the request code + 5000, or "answer_code"), "answer_code" alone (the
// handler's answers go out under this code), "delay_ms" (the answers go out that much later;
// the loop keeps serving meanwhile). With "answer_times" N the first N matching requests are
// served as usual and the later ones get the action of "then" (default: status -1).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// What a rule does to a request.
struct SimAction {
    bool silent = false;
    bool has_status = false;
    int32_t status = 0;
    int32_t answer_code = 0; // 0: the codes the handler (or the status) uses
    int32_t delay_ms = 0;
    bool does_something() const { return silent || has_status || answer_code != 0 || delay_ms > 0; }
};

struct SimRule {
    std::set<int32_t> codes;    // empty: any code
    std::set<int32_t> channels; // empty: any channel
    SimAction action;
    int32_t answer_times = -1;  // >= 0: served as usual this many times, then `then`
    SimAction then;
    int64_t hits = 0;           // requests this rule matched
};

// A changed disk: "failed" (listed with an error state, not usable) or "removed" (not listed).
struct SimDiskChange {
    int32_t port = 0;
    std::string state;
};

// A day (YYYY-MM-DD) without recordings on a channel (-1: every channel).
struct SimGap {
    int32_t channel = -1;
    std::string day;
};

struct SimScenario {
    std::string name;  // "" when none is in force
    std::string about;
    std::string source; // the document as loaded
    std::vector<SimRule> rules;
    std::vector<SimDiskChange> disks;
    std::set<int32_t> cameras_offline;
    std::set<int32_t> alarm_inputs; // recorder inputs, from 0
    std::vector<SimGap> gaps;
};

// Parses a scenario document; false with *error set (nothing changes) when it is not one.
// `fallback_name` names a document without "name".
bool sim_scenario_parse(const std::string &text, const std::string &fallback_name, SimScenario *out,
                        std::string *error);

// The scenario in force (name "" when none). Read and changed under the state lock.
const SimScenario &sim_scenario();
// Puts a parsed scenario in force (an empty one: none), undoing the device changes of the one
// before. Call under the state lock.
void sim_scenario_apply(SimScenario next);

// The decision for one request: the rule that matched (-1: none) and what to do.
struct SimDecision {
    int rule = -1;
    SimAction action;
};
// Counts the hit. Call under the state lock.
SimDecision sim_scenario_decide(int32_t code, const uint8_t *payload, size_t size);

// Device changes the handlers consult.
bool sim_disk_removed(int32_t port);
bool sim_disk_failed(int32_t port);
bool sim_alarm_input_raised(int32_t input);
bool sim_recording_gap(int32_t channel, const std::string &day);

// The scenario in force as JSON, with each rule's hits: {"name":...,"about":...,"rules":[...]}
// or {"name":""} when none is.
std::string sim_scenario_json();
