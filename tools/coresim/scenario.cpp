// The scenario engine: parsing a scenario document, the decision for each request and the
// device changes (see scenario.h for the document).
#include "tools/coresim/scenario.h"

#include <json-c/json.h>

#include <cstring>
#include <memory>

#include "tools/console/message_records.h"
#include "tools/coresim/state.h"

namespace {

// Turns a JSON scenario document into a SimScenario, keeps the one in force in a global, and
// answers each request's question of what to do with it. sim_scenario_parse builds a local object
// through parse_device and parse_rule, so a bad document leaves the scenario in force untouched;
// sim_scenario_apply then swaps the new one in and adjusts the channels' online flags.
// sim_scenario_decide picks the rule for a request and counts the hit, which sim_scenario_json
// reports. Nothing here locks: the daemon's request and control paths hold sim_state().mu around
// these calls.
SimScenario g_scenario;
// Channels this scenario took offline (they were online): put back when it ends.
std::set<int32_t> g_taken_offline;

// Drops the one reference the holder owns. Members fetched from the tree are borrowed, so they are
// valid only while the root object lives.
struct JsonFree {
    void operator()(json_object *o) const { json_object_put(o); }
};

// Makes a misspelt member an error instead of a setting that silently has no effect. The caller
// must have checked that o is an object.
bool only_keys(json_object *o, std::initializer_list<const char *> keys, const char *what, std::string *error)
{
    json_object_object_foreach(o, key, value) {
        (void)value;
        bool known = false;
        for (const char *k : keys)
            known = known || strcmp(k, key) == 0;
        if (!known) {
            *error = std::string(what) + ": unknown member \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// Takes JSON integers only: 5.0, "5" and null all fail. *out is written on success alone, so a
// caller's default survives a failure.
bool int_of(json_object *v, int64_t lo, int64_t hi, int32_t *out)
{
    if (!v || !json_object_is_type(v, json_type_int))
        return false;
    // Read as 64 bits so that 3000000000 fails the range check; the 32-bit getter would clamp it
    // to 2147483647 and let it pass.
    int64_t n = json_object_get_int64(v);
    if (n < lo || n > hi)
        return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// One number or a list of numbers.
bool int_set(json_object *v, int64_t lo, int64_t hi, std::set<int32_t> *out)
{
    int32_t n;
    if (int_of(v, lo, hi, &n)) {
        out->insert(n);
        return true;
    }
    // An empty list is refused: in a rule, an empty set means "any", so [] would match everything
    // rather than nothing.
    if (!v || !json_object_is_type(v, json_type_array) || json_object_array_length(v) == 0)
        return false;
    // Duplicates merge, so [3,3,5] gives {3,5}. A bad element leaves the earlier ones in *out,
    // which does no harm because the callers then give up the whole document.
    for (size_t i = 0; i < json_object_array_length(v); ++i) {
        if (!int_of(json_object_array_get_idx(v, i), lo, hi, &n))
            return false;
        out->insert(n);
    }
    return true;
}

// Shared by a rule and its "then"; what names the place in error messages. Members that are absent
// leave the action's defaults, and unknown ones are caught by the caller's only_keys.
bool parse_action(json_object *o, SimAction *a, std::string *error, const std::string &what)
{
    json_object *v;
    if (json_object_object_get_ex(o, "silent", &v)) {
        if (!json_object_is_type(v, json_type_boolean)) {
            *error = what + ": \"silent\" is true or false";
            return false;
        }
        a->silent = json_object_get_boolean(v);
    }
    if (json_object_object_get_ex(o, "status", &v)) {
        if (!int_of(v, INT32_MIN, INT32_MAX, &a->status)) {
            *error = what + ": \"status\" is a 32-bit number";
            return false;
        }
        // A flag of its own, because every 32-bit value, 0 included, is a status a scenario may
        // ask for.
        a->has_status = true;
    }
    // Starting at 1 keeps 0 free to mean "no other code", which is how add_action and the daemon
    // read it.
    if (json_object_object_get_ex(o, "answer_code", &v) && !int_of(v, 1, INT32_MAX, &a->answer_code)) {
        *error = what + ": \"answer_code\" is a positive number";
        return false;
    }
    if (json_object_object_get_ex(o, "delay_ms", &v) && !int_of(v, 0, 600000, &a->delay_ms)) {
        *error = what + ": \"delay_ms\" is 0 to 600000";
        return false;
    }
    // Tests the values, not the presence of members: "silent":false beside a status is fine, and
    // so is "silent":true with "delay_ms":0.
    if (a->silent && (a->has_status || a->answer_code || a->delay_ms)) {
        *error = what + ": a silent rule answers nothing, so it takes no status, code or delay";
        return false;
    }
    return true;
}

// A rule without "code" or "channel" keeps that set empty and so applies to any. It must change
// something, either directly or through "answer_times" and "then", but not both ways.
bool parse_rule(json_object *o, size_t index, SimRule *r, std::string *error)
{
    // Rules are counted from 1 in messages, as in the daemon's answer log.
    std::string what = "rule " + std::to_string(index + 1);
    if (!json_object_is_type(o, json_type_object)) {
        *error = what + " is not an object";
        return false;
    }
    // "note" is accepted so that a rule can carry a remark; it is not stored, so sim_scenario_json
    // does not show it.
    if (!only_keys(o, {"code", "channel", "silent", "status", "answer_code", "delay_ms", "answer_times", "then", "note"},
                   what.c_str(), error))
        return false;
    json_object *v;
    if (json_object_object_get_ex(o, "code", &v) && !int_set(v, 1, INT32_MAX, &r->codes)) {
        *error = what + ": \"code\" is a request code or a list of them";
        return false;
    }
    if (json_object_object_get_ex(o, "channel", &v) && !int_set(v, 0, kSimChannels - 1, &r->channels)) {
        *error = what + ": \"channel\" is a channel 0.." + std::to_string(kSimChannels - 1) + " or a list of them";
        return false;
    }
    if (!parse_action(o, &r->action, error, what))
        return false;
    if (json_object_object_get_ex(o, "answer_times", &v)) {
        if (!int_of(v, 0, INT32_MAX, &r->answer_times)) {
            *error = what + ": \"answer_times\" is 0 or more";
            return false;
        }
        // The first answer_times hits are answered normally, so an action on the rule itself would
        // have no moment to apply.
        if (r->action.does_something()) {
            *error = what + ": with \"answer_times\" the failure goes in \"then\"";
            return false;
        }
        // Without a "then", the rule fails with status -1 once its normal answers are used up.
        r->then.has_status = true;
        r->then.status = -1;
        if (json_object_object_get_ex(o, "then", &v)) {
            if (!json_object_is_type(v, json_type_object) ||
                !only_keys(v, {"silent", "status", "answer_code", "delay_ms"}, (what + " then").c_str(), error))
                return false;
            // Clears the default status -1 first; otherwise a "then" that only sets a delay would
            // also replace the answer with a failure.
            r->then = SimAction();
            if (!parse_action(v, &r->then, error, what + " then"))
                return false;
        }
        if (!r->then.does_something()) {
            *error = what + ": \"then\" changes nothing";
            return false;
        }
    } else if (json_object_object_get_ex(o, "then", &v)) {
        *error = what + ": \"then\" needs \"answer_times\"";
        return false;
    } else if (!r->action.does_something()) {
        *error = what + " changes nothing (silent, status, answer_code, delay_ms or answer_times)";
        return false;
    }
    return true;
}

// Checks the shape YYYY-MM-DD, not the calendar. The fixed width matters because sim_recording_gap
// compares days as text. The size test comes first, so the indexes below stay in bounds.
bool valid_day(const std::string &d)
{
    if (d.size() != 10 || d[4] != '-' || d[7] != '-')
        return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9')
            return false;
    return true;
}

// Fills the device part of s. It may stop halfway with some entries added; the caller then
// discards s.
bool parse_device(json_object *o, SimScenario *s, std::string *error)
{
    if (!json_object_is_type(o, json_type_object)) {
        *error = "\"device\" is not an object";
        return false;
    }
    if (!only_keys(o, {"disks", "cameras_offline", "alarm_inputs", "recording_gaps"}, "device", error))
        return false;
    json_object *v;
    if (json_object_object_get_ex(o, "disks", &v)) {
        if (!json_object_is_type(v, json_type_array)) {
            *error = "device: \"disks\" is a list";
            return false;
        }
        for (size_t i = 0; i < json_object_array_length(v); ++i) {
            json_object *d = json_object_array_get_idx(v, i);
            json_object *port = nullptr, *state = nullptr;
            SimDiskChange c;
            // The type test must come before only_keys, which walks the members of an object.
            if (!json_object_is_type(d, json_type_object) || !only_keys(d, {"port", "state"}, "device disk", error) ||
                !json_object_object_get_ex(d, "port", &port) || !int_of(port, 1, 64, &c.port) ||
                !json_object_object_get_ex(d, "state", &state) || !json_object_is_type(state, json_type_string)) {
                // only_keys may already have named the unknown member; the general text is used
                // only when it has not. This relies on *error being empty at the start, which
                // sim_scenario_parse ensures.
                if (error->empty())
                    *error = "device: a disk is {\"port\": 1..64, \"state\": \"failed\" or \"removed\"}";
                return false;
            }
            c.state = json_object_get_string(state);
            if (c.state != "failed" && c.state != "removed") {
                *error = "device: a disk's state is \"failed\" or \"removed\"";
                return false;
            }
            s->disks.push_back(c);
        }
    }
    // This range check matters beyond the message: sim_scenario_apply uses these numbers as
    // indexes into the channel state without testing them again.
    if (json_object_object_get_ex(o, "cameras_offline", &v) && !int_set(v, 0, kSimChannels - 1, &s->cameras_offline)) {
        *error = "device: \"cameras_offline\" is a list of channels";
        return false;
    }
    if (json_object_object_get_ex(o, "alarm_inputs", &v) && !int_set(v, 0, 31, &s->alarm_inputs)) {
        *error = "device: \"alarm_inputs\" is a list of recorder inputs 0..31";
        return false;
    }
    if (json_object_object_get_ex(o, "recording_gaps", &v)) {
        if (!json_object_is_type(v, json_type_array)) {
            *error = "device: \"recording_gaps\" is a list";
            return false;
        }
        for (size_t i = 0; i < json_object_array_length(v); ++i) {
            json_object *g = json_object_array_get_idx(v, i);
            json_object *chn = nullptr, *day = nullptr;
            SimGap gap;
            // "day" is required, "channel" optional: when it is absent, gap.channel keeps its
            // initial value. A channel of -1 stands for every channel, see sim_recording_gap.
            bool ok = json_object_is_type(g, json_type_object) && only_keys(g, {"channel", "day"}, "device gap", error) &&
                      json_object_object_get_ex(g, "day", &day) && json_object_is_type(day, json_type_string) &&
                      valid_day(json_object_get_string(day)) &&
                      (!json_object_object_get_ex(g, "channel", &chn) || int_of(chn, -1, kSimChannels - 1, &gap.channel));
            if (!ok) {
                if (error->empty())
                    *error = "device: a recording gap is {\"channel\": -1..63, \"day\": \"YYYY-MM-DD\"}";
                return false;
            }
            gap.day = json_object_get_string(day);
            s->gaps.push_back(gap);
        }
    }
    return true;
}

// Both conditions must hold, and an empty set puts no condition. A request whose channel is
// negative never matches a rule that lists channels.
bool matches(const SimRule &r, int32_t code, int32_t channel)
{
    if (!r.codes.empty() && !r.codes.count(code))
        return false;
    return r.channels.empty() || (channel >= 0 && r.channels.count(channel));
}

// Writes only what differs from the defaults, under the member names parse_action reads.
void add_action(json_object *o, const SimAction &a)
{
    if (a.silent)
        json_object_object_add(o, "silent", json_object_new_boolean(1));
    if (a.has_status)
        json_object_object_add(o, "status", json_object_new_int(a.status));
    if (a.answer_code)
        json_object_object_add(o, "answer_code", json_object_new_int(a.answer_code));
    if (a.delay_ms)
        json_object_object_add(o, "delay_ms", json_object_new_int(a.delay_ms));
}

// The new array belongs to the caller, who passes it on to the object it is added to. Numbers come
// out ascending, whatever order the document had.
json_object *int_list(const std::set<int32_t> &s)
{
    json_object *a = json_object_new_array();
    for (int32_t n : s)
        json_object_array_add(a, json_object_new_int(n));
    return a;
}

} // namespace

// *out is assigned only when the whole document is accepted; otherwise *error says why.
// fallback_name serves a document without "name": the daemon passes the file's base name at start
// and an empty text for the control socket.
bool sim_scenario_parse(const std::string &text, const std::string &fallback_name, SimScenario *out,
                        std::string *error)
{
    error->clear();
    json_tokener *tok = json_tokener_new();
    std::unique_ptr<json_object, JsonFree> doc(json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size())));
    // The parser stops after the first value, so text behind it has to be noticed here. For "{} x"
    // the last non-blank is at index 3, so the end must reach 4, but parsing stops before the x
    // and the document is refused. For "{}" plus a newline 2 is enough.
    bool whole = json_tokener_get_error(tok) == json_tokener_success &&
                 json_tokener_get_parse_end(tok) >= text.find_last_not_of(" \t\r\n") + 1;
    // The error and end position live in the tokener, so they are read before it is freed; the
    // parsed document has its own reference and stays.
    json_tokener_free(tok);
    if (!doc || !whole || !json_object_is_type(doc.get(), json_type_object)) {
        *error = "not a JSON object";
        return false;
    }
    json_object *o = doc.get();
    if (!only_keys(o, {"name", "about", "device", "rules"}, "scenario", error))
        return false;
    SimScenario s;
    json_object *v;
    s.name = fallback_name;
    if (json_object_object_get_ex(o, "name", &v)) {
        if (!json_object_is_type(v, json_type_string) || json_object_get_string_len(v) == 0 ||
            json_object_get_string_len(v) > 64) {
            *error = "\"name\" is a text of 1 to 64 characters";
            return false;
        }
        s.name = json_object_get_string(v);
    }
    // An empty name is the mark of "no scenario in force" for sim_scenario_json and the daemon's
    // start message, so a parsed scenario must not keep one.
    if (s.name.empty())
        s.name = "unnamed";
    if (json_object_object_get_ex(o, "about", &v)) {
        if (!json_object_is_type(v, json_type_string)) {
            *error = "\"about\" is a text";
            return false;
        }
        s.about = json_object_get_string(v);
    }
    if (json_object_object_get_ex(o, "device", &v) && !parse_device(v, &s, error))
        return false;
    if (json_object_object_get_ex(o, "rules", &v)) {
        if (!json_object_is_type(v, json_type_array)) {
            *error = "\"rules\" is a list";
            return false;
        }
        for (size_t i = 0; i < json_object_array_length(v); ++i) {
            SimRule r;
            if (!parse_rule(json_object_array_get_idx(v, i), i, &r, error))
                return false;
            s.rules.push_back(r);
        }
    }
    s.source = text;
    *out = std::move(s);
    return true;
}

// Refers to the live global: after the next sim_scenario_apply the same reference shows the new
// scenario.
const SimScenario &sim_scenario()
{
    return g_scenario;
}

// Ends the old scenario and starts the next; a default SimScenario just ends it. Rule hits belong
// to the scenario object, so they are replaced along with it.
void sim_scenario_apply(SimScenario next)
{
    SimState &st = sim_state();
    // Undone before the new list is applied. If old and new both list channel 3, it goes online
    // here, is noted again below and goes offline. Without this step the new scenario would find
    // it offline already, not note it, and leave it offline for good.
    for (int32_t c : g_taken_offline)
        st.channels[c].online = true;
    g_taken_offline.clear();
    g_scenario = std::move(next);
    for (int32_t c : g_scenario.cameras_offline) {
        // A channel that was offline before the scenario is not noted, so ending the scenario does
        // not switch it on.
        if (st.channels[c].online)
            g_taken_offline.insert(c);
        st.channels[c].online = false;
    }
}

// The first matching rule in document order decides, and later ones are neither tried nor counted.
// Each call counts a hit, so call it once per request.
SimDecision sim_scenario_decide(int32_t code, const uint8_t *payload, size_t size)
{
    SimDecision d;
    int32_t channel = -2; // looked up once, only when a rule asks for it
    for (size_t i = 0; i < g_scenario.rules.size(); ++i) {
        SimRule &r = g_scenario.rules[i];
        if (!r.channels.empty() && channel == -2)
            channel = message_channel(code, payload, size);
        if (!matches(r, code, channel))
            continue;
        // Counted before the comparison below, so hits includes this request, and also when the
        // request gets its normal answer.
        ++r.hits;
        d.rule = static_cast<int>(i);
        // Negative means the rule has no "answer_times" and its action always applies. With
        // answer_times 2, hits 1 and 2 leave the default action, so the handler answers; from hit
        // 3 on "then" applies. With 0 it applies from the first hit.
        if (r.answer_times < 0)
            d.action = r.action;
        else if (r.hits > r.answer_times)
            d.action = r.then;
        return d;
    }
    return d;
}

// A port the scenario does not list is neither removed nor failed; one listed with both states is
// reported as both.
bool sim_disk_removed(int32_t port)
{
    for (const SimDiskChange &c : g_scenario.disks)
        if (c.port == port && c.state == "removed")
            return true;
    return false;
}

bool sim_disk_failed(int32_t port)
{
    for (const SimDiskChange &c : g_scenario.disks)
        if (c.port == port && c.state == "failed")
            return true;
    return false;
}

bool sim_alarm_input_raised(int32_t input)
{
    return g_scenario.alarm_inputs.count(input) != 0;
}

// A gap with a negative channel covers all channels. The day must be written exactly as in the
// scenario, YYYY-MM-DD.
bool sim_recording_gap(int32_t channel, const std::string &day)
{
    for (const SimGap &g : g_scenario.gaps)
        if ((g.channel < 0 || g.channel == channel) && g.day == day)
            return true;
    return false;
}

std::string sim_scenario_json()
{
    // Only the root needs an owner: each add call hands the child's reference to its parent, so
    // releasing the root frees the tree.
    std::unique_ptr<json_object, JsonFree> o(json_object_new_object());
    json_object_object_add(o.get(), "name", json_object_new_string(g_scenario.name.c_str()));
    // With no scenario in force the answer is just an empty name, without rules or device.
    if (g_scenario.name.empty())
        return json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN);
    json_object_object_add(o.get(), "about", json_object_new_string(g_scenario.about.c_str()));
    json_object *rules = json_object_new_array();
    for (const SimRule &r : g_scenario.rules) {
        json_object *j = json_object_new_object();
        if (!r.codes.empty())
            json_object_object_add(j, "code", int_list(r.codes));
        if (!r.channels.empty())
            json_object_object_add(j, "channel", int_list(r.channels));
        add_action(j, r.action);
        // "then" is shown even when the document left it out, so the default failure appears as
        // {"status":-1}.
        if (r.answer_times >= 0) {
            json_object_object_add(j, "answer_times", json_object_new_int(r.answer_times));
            json_object *then = json_object_new_object();
            add_action(then, r.then);
            json_object_object_add(j, "then", then);
        }
        json_object_object_add(j, "hits", json_object_new_int64(r.hits));
        json_object_array_add(rules, j);
    }
    json_object_object_add(o.get(), "rules", rules);
    json_object *device = json_object_new_object();
    json_object *disks = json_object_new_array();
    for (const SimDiskChange &c : g_scenario.disks) {
        json_object *d = json_object_new_object();
        json_object_object_add(d, "port", json_object_new_int(c.port));
        json_object_object_add(d, "state", json_object_new_string(c.state.c_str()));
        json_object_array_add(disks, d);
    }
    json_object_object_add(device, "disks", disks);
    json_object_object_add(device, "cameras_offline", int_list(g_scenario.cameras_offline));
    json_object_object_add(device, "alarm_inputs", int_list(g_scenario.alarm_inputs));
    json_object *gaps = json_object_new_array();
    for (const SimGap &g : g_scenario.gaps) {
        json_object *j = json_object_new_object();
        json_object_object_add(j, "channel", json_object_new_int(g.channel));
        json_object_object_add(j, "day", json_object_new_string(g.day.c_str()));
        json_object_array_add(gaps, j);
    }
    json_object_object_add(device, "recording_gaps", gaps);
    json_object_object_add(o.get(), "device", device);
    // The text belongs to the JSON object; it is copied into the returned string before o is
    // released.
    return json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN);
}
