// Simulated analytics camera: every channel that is online analyses video. Rules written with
// 3244-3250 are kept per channel and answered by the matching reads 3237-3243 (a never-written
// rule reads as a default one); an offline or unknown channel fails every write and read.
#include <cstring>
#include <memory>
#include <string>

#include "modules/video/analytics_records.h"
#include "modules/video/plate_settings.h"
#include "modules/video/plate_store.h"
#include "tools/coresim/sim.h"

namespace {

// Answers analytics, plate recognition, regional and fisheye requests from records kept in
// sim_state(). A storing write checks the payload size and that the channel is online, files the
// whole record under a text key and sends status 0, or -1 if a check fails. The matching read
// rebuilds that key, loads the record or starts from defaults, then overwrites the channel number
// and the fields the camera decides for itself. Each read and write pair must therefore agree on
// both key and record type. Support queries, probes and change notices keep no record.
bool online(int32_t chn) { return chn >= 0 && chn < kSimChannels && sim_state().channels[chn].online; }

// A rule is filed under its read code: writes are read code + 7.
std::string rule_key(int32_t read_code, int32_t chn)
{
    // Read code 3237 on channel 2 gives "vca.rule.3237.2". The line, settings, left-remove and
    // people handlers use the same scheme with their own read codes.
    return "vca.rule." + std::to_string(read_code) + "." + std::to_string(chn);
}

void on_rule_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    // i32 reads a missing field as 0, so without the size test an empty request would be answered
    // as channel 0.
    if (!online(chn) || req.size < 4) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    VcaRuleRecord rec;
    memset(&rec, 0, sizeof rec);
    auto &values = sim_state().values;
    auto it = values.find(rule_key(req.code, chn));
    // The size has to match exactly before the bytes are copied; anything else under the key is
    // treated as never written.
    if (it != values.end() && it->second.size() == sizeof rec) {
        memcpy(&rec, it->second.data(), sizeof rec);
    } else {
        rec.sensitivity = 50;
        rec.objtype = 1;
    }
    // Set after the load, so the answer names the requested channel whichever way the record was
    // filled.
    rec.chnid = chn;
    reply.send_record(req.code + kVcaAnswerOffset, rec);
}

void on_rule_write(const SimRequest &req, SimReply &reply)
{
    VcaRuleRecord rec;
    if (!req.as(&rec) || !online(rec.chnid)) {
        reply.status(req.code, -1);
        return;
    }
    // Write 3244 on channel 2 is filed under 3237, where on_rule_read looks. The explicit length
    // matters: the record is binary, and a string built without it would end at the first zero
    // byte.
    sim_state().values[rule_key(req.code - 7, rec.chnid)] = std::string(reinterpret_cast<const char *>(&rec), sizeof rec);
    reply.status(req.code, 0);
}

void on_support(const SimRequest &req, SimReply &reply)
{
    VcaSupport s;
    memset(&s, 0, sizeof s);
    s.chnid = req.i32(0);
    // An offline or unknown channel still gets a full record, with support and type 0, instead of
    // the empty answer the rule reads give.
    s.support = online(s.chnid) ? 1 : 0;
    s.type = s.support;
    reply.send_record(kReqVcaSupport + kVcaAnswerOffset, s);
}

void on_clear_people(const SimRequest &req, SimReply &reply)
{
    VcaClearPeople p;
    // Only checks the request; no people count is kept here that could be cleared. as() comes
    // first because p is unset until it succeeds.
    reply.status(req.code, req.as(&p) && online(p.chnid) ? 0 : -1);
}

// Changed analytics actions: counted, never answered.
void on_actions_changed(const SimRequest &req, SimReply &)
{
    // The 64-bit number at the start of the payload becomes part of the counter's name: 5 counts
    // under "vca.actions.5". A payload under 8 bytes counts under 0. A new name starts at 0.
    int &n = sim_state().section_changes["vca.actions." + std::to_string(req.u64(0))];
    ++n;
}

// The camera analyses a 640 x 360 image; lines and settings are kept as written.
constexpr int32_t kSimWidth = 640;
// Line, people and second-form reads put this size over whatever was written, while
// on_settings_read uses it only as a default.
constexpr int32_t kSimHeight = 360;


void on_line_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    VcaLineRecord rec;
    memset(&rec, 0, sizeof rec);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    // The result is not looked at, so the record is zeroed beforehand rather than given special
    // defaults.
    sim_stored(rule_key(kReqVcaLineRead, chn), &rec);
    rec.chnid = chn;
    // Placed after the load, so a width or height sent with the write never comes back in a read.
    rec.width = kSimWidth;
    rec.height = kSimHeight;
    reply.send_record(req.code + kVcaAnswerOffset, rec);
}

void on_line_write(const SimRequest &req, SimReply &reply)
{
    VcaLineRecord rec;
    if (!req.as(&rec) || !online(rec.chnid)) {
        reply.status(req.code, -1);
        return;
    }
    // Filed under the read code, not req.code, because on_line_read builds its key from that
    // constant.
    sim_keep(rule_key(kReqVcaLineRead, rec.chnid), rec);
    reply.status(req.code, 0);
}

void on_settings_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    VcaSettingsRecord rec;
    memset(&rec, 0, sizeof rec);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    // Defaults apply only while nothing is kept: objects from 32 x 32 up to the full image. After
    // a write the sizes read back as written, unlike those of the line record.
    if (!sim_stored(rule_key(kReqVcaSettingsRead, chn), &rec)) {
        rec.vca_type = 1;
        rec.fps = 10;
        rec.width = kSimWidth;
        rec.height = kSimHeight;
        rec.min_width = 32;
        rec.min_height = 32;
        rec.max_width = kSimWidth;
        rec.max_height = kSimHeight;
    }
    rec.chnid = chn;
    reply.send_record(req.code + kVcaAnswerOffset, rec);
}

void on_settings_write(const SimRequest &req, SimReply &reply)
{
    VcaSettingsRecord rec;
    if (!req.as(&rec) || !online(rec.chnid)) {
        reply.status(req.code, -1);
        return;
    }
    sim_keep(rule_key(kReqVcaSettingsRead, rec.chnid), rec);
    reply.status(req.code, 0);
}

void on_left_remove_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    // The record lives on the heap, so it is sent with its pointer and sizeof *rec; sizeof rec
    // would be the size of the pointer.
    auto rec = std::make_unique<VcaLeftRemoveRecord>();
    memset(rec.get(), 0, sizeof *rec);
    if (!sim_stored(rule_key(kReqVcaLeftRemoveRead, chn), rec.get()))
        rec->sensitivity = 50;
    rec->chnid = chn;
    reply.send(req.code + kVcaAnswerOffset, rec.get(), sizeof *rec);
}

void on_left_remove_write(const SimRequest &req, SimReply &reply)
{
    auto rec = std::make_unique<VcaLeftRemoveRecord>();
    // as() fills the record and must succeed before chnid is read from it.
    if (!req.as(rec.get()) || !online(rec->chnid)) {
        reply.status(req.code, -1);
        return;
    }
    sim_keep(rule_key(kReqVcaLeftRemoveRead, rec->chnid), *rec);
    reply.status(req.code, 0);
}

void on_people_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    auto rec = std::make_unique<VcaPeopleRecord>();
    memset(rec.get(), 0, sizeof *rec);
    // As with lines, a channel without kept settings starts from the zeroed record, and the image
    // size is then forced.
    sim_stored(rule_key(kReqVcaPeopleRead, chn), rec.get());
    rec->chnid = chn;
    rec->width = kSimWidth;
    rec->height = kSimHeight;
    reply.send(req.code + kVcaAnswerOffset, rec.get(), sizeof *rec);
}

void on_people_write(const SimRequest &req, SimReply &reply)
{
    auto rec = std::make_unique<VcaPeopleRecord>();
    if (!req.as(rec.get()) || !online(rec->chnid)) {
        reply.status(req.code, -1);
        return;
    }
    // The whole record is kept, its width and height included, although on_people_read replaces
    // those two.
    sim_keep(rule_key(kReqVcaPeopleRead, rec->chnid), *rec);
    reply.status(req.code, 0);
}

void on_wildcards_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    AnprWildcardRecord rec;
    memset(&rec, 0, sizeof rec);
    // Plate records use "anpr." keys without a request code, so this key text must stay the same
    // as in on_wildcards_write.
    if (!sim_stored("anpr.wildcards." + std::to_string(chn), &rec))
        rec.max_plate_char_num = 10;
    rec.chnid = chn;
    reply.send_record(req.code + kVcaAnswerOffset, rec);
}

void on_wildcards_write(const SimRequest &req, SimReply &reply)
{
    AnprWildcardRecord rec;
    if (!req.as(&rec) || !online(rec.chnid)) {
        reply.status(req.code, -1);
        return;
    }
    sim_keep("anpr.wildcards." + std::to_string(rec.chnid), rec);
    reply.status(req.code, 0);
}

void on_mode_changed(const SimRequest &req, SimReply &)
{
    // Counts each pair of numbers separately: 3 and 1 go to "anpr.mode.3.1". A missing second
    // number reads as 0. No answer is sent.
    ++sim_state().section_changes["anpr.mode." + std::to_string(req.i32(0)) + "." + std::to_string(req.i32(4))];
}

// Plate recognition settings: kept as written (the camera's own state fields stay its own);
// a never-written camera reads as a 1920 x 1080 recogniser.
void on_anpr_settings_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    auto rec = std::make_unique<AnprSettingsRecord>();
    memset(rec.get(), 0, sizeof *rec);
    // The defaults fill in only three fields; the rest of a never-written record is zero.
    if (!sim_stored("anpr.settings." + std::to_string(chn), rec.get())) {
        rec->resolution_width = 1920;
        rec->resolution_height = 1080;
        rec->confidence = 80;
    }
    rec->chnid = chn;
    // These two are set after the load, so whatever a write put in them is not read back.
    rec->in_night_mode = 0;
    rec->ir_led_external_support = 1;
    reply.send(req.code + kVcaAnswerOffset, rec.get(), sizeof *rec);
}

void on_anpr_settings_write(const SimRequest &req, SimReply &reply)
{
    auto rec = std::make_unique<AnprSettingsRecord>();
    if (!req.as(rec.get()) || !online(rec->chnid)) {
        reply.status(req.code, -1);
        return;
    }
    // The record is stored untouched; the camera's own fields are replaced when it is read.
    sim_keep("anpr.settings." + std::to_string(rec->chnid), *rec);
    reply.status(req.code, 0);
}

// Every online camera recognises plates.
void on_anpr_support(const SimRequest &req, SimReply &reply)
{
    AnprSupportRecord s;
    memset(&s, 0, sizeof s);
    s.chnid = req.i32(0);
    s.vca_support = online(s.chnid) ? 1 : 0;
    // When the channel is offline the version stays an empty string from the memset. The text
    // takes 8 bytes with its terminator.
    if (s.vca_support)
        strcpy(s.vca_version, "LPR 2.1");
    reply.send_record(req.code + kVcaAnswerOffset, s);
}

// The lens rests at zoom step 1 (state 0: idle).
void on_anpr_zoom_state(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    // The values are positional: channel, state, step. Reordering the fields of the record would
    // change their meaning without a compile error.
    AnprZoomStateRecord z = {chn, 0, 1};
    reply.send_record(req.code + kVcaAnswerOffset, z);
}

void on_regional_read(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(kAnsRegionalRead, nullptr, 0);
        return;
    }
    auto rec = std::make_unique<RegionalRecord>();
    memset(rec.get(), 0, sizeof *rec);
    // Sensitivity 50 is the only default that is not zero, and it applies only until the first
    // write.
    if (!sim_stored("vca.regional." + std::to_string(chn), rec.get()))
        rec->sensitivity = 50;
    // The kept record has its own result field, so it is reset here to keep a written value from
    // showing up as the outcome of the read.
    rec->result = 0;
    rec->chnid = chn;
    reply.send(kAnsRegionalRead, rec.get(), sizeof *rec);
}

void on_regional_write(const SimRequest &req, SimReply &reply)
{
    auto rec = std::make_unique<RegionalRecord>();
    if (!req.as(rec.get()) || !online(rec->chnid)) {
        reply.status(req.code, -1);
        return;
    }
    sim_keep("vca.regional." + std::to_string(rec->chnid), *rec);
    reply.status(req.code, 0);
}

// Channel lens modes as last set; a probe finds a fisheye camera at any address with a port.
void on_fisheye_get(const SimRequest &req, SimReply &reply)
{
    FisheyeMode m;
    memset(&m, 0, sizeof m);
    int32_t chn = req.i32(0);
    sim_stored("fisheye." + std::to_string(chn), &m);
    m.chnid = chn;
    // An offline channel is reported through result in a full record, not by an empty answer. It
    // is set after the load so that a kept value cannot replace it.
    m.result = online(chn) ? 0 : -1;
    reply.send_record(req.code + kVcaAnswerOffset, m);
}

void on_fisheye_set(const SimRequest &req, SimReply &reply)
{
    FisheyeMode m;
    if (!req.as(&m) || !online(m.chnid)) {
        reply.status(req.code, -1);
        return;
    }
    sim_keep("fisheye." + std::to_string(m.chnid), m);
    reply.status(req.code, 0);
}

void on_fisheye_probe(const SimRequest &req, SimReply &reply)
{
    FisheyeProbe p;
    memset(&p, 0, sizeof p);
    FisheyeAddress a;
    // A short request or a port of 0 or less leaves the record zeroed, which reads as no fisheye
    // support. The answer always has a record.
    if (req.as(&a) && a.port > 0) {
        p.support = 1;
        p.stream_cnt = 2;
    }
    reply.send_record(req.code + kVcaAnswerOffset, p);
}

void on_fisheye_configure(const SimRequest &req, SimReply &reply)
{
    FisheyeConfigure c;
    // The configuration is checked but not kept, so it does not change what on_fisheye_get
    // reports.
    reply.status(req.code, req.as(&c) && c.address.port > 0 ? 0 : -1);
}

// Second-form rules: kept as written, the line answer with the camera's image size.
template <typename T> void second_form_read(const SimRequest &req, SimReply &reply, const char *what)
{
    int32_t chn = req.i32(0);
    if (!online(chn)) {
        reply.send(req.code + kVcaAnswerOffset, nullptr, 0);
        return;
    }
    // T needs chnid, width and height members and must be plain data, since it is cleared and kept
    // as raw bytes.
    T rec;
    memset(&rec, 0, sizeof rec);
    // The prefix ends in a dot and the channel follows: "vca.line2." and 3 give "vca.line2.3".
    sim_stored(std::string(what) + std::to_string(chn), &rec);
    rec.chnid = chn;
    rec.width = kSimWidth;
    rec.height = kSimHeight;
    reply.send_record(req.code + kVcaAnswerOffset, rec);
}
// Must be used with the same T and the same prefix as the read, or the kept record will not be
// found.
template <typename T> void second_form_write(const SimRequest &req, SimReply &reply, const char *what)
{
    T rec;
    if (!req.as(&rec) || !online(rec.chnid)) {
        reply.status(req.code, -1);
        return;
    }
    sim_keep(std::string(what) + std::to_string(rec.chnid), rec);
    reply.status(req.code, 0);
}
// A SimHandler takes just a request and a reply, so these wrappers supply the record type and key
// prefix.
void on_line2_read(const SimRequest &q, SimReply &r) { second_form_read<VcaLine2Record>(q, r, "vca.line2."); }
void on_line2_write(const SimRequest &q, SimReply &r) { second_form_write<VcaLine2Record>(q, r, "vca.line2."); }
void on_settings2_read(const SimRequest &q, SimReply &r) { second_form_read<VcaSettings2Record>(q, r, "vca.settings2."); }
void on_settings2_write(const SimRequest &q, SimReply &r) { second_form_write<VcaSettings2Record>(q, r, "vca.settings2."); }

} // namespace

// The macro builds its names from the line number, so each use has to start on a line of its own.
SIM_HANDLERS({kReqVcaLine2Read, on_line2_read}, {kReqVcaLine2Write, on_line2_write},
             {kReqVcaSettings2Read, on_settings2_read}, {kReqVcaSettings2Write, on_settings2_write})
SIM_HANDLERS({kReqFisheyeGet, on_fisheye_get}, {kReqFisheyeSet, on_fisheye_set},
             {kReqFisheyeProbe, on_fisheye_probe}, {kReqFisheyeConfigure, on_fisheye_configure})
SIM_HANDLERS({kReqRegionalRead, on_regional_read}, {kReqRegionalWrite, on_regional_write})
SIM_HANDLERS({kReqAnprWildcardsRead, on_wildcards_read}, {kReqAnprWildcardsWrite, on_wildcards_write},
             {kReqAnprModeChanged, on_mode_changed})
SIM_HANDLERS({kReqAnprSettingsRead, on_anpr_settings_read}, {kReqAnprSettingsWrite, on_anpr_settings_write},
             {kReqAnprSupport, on_anpr_support}, {kReqAnprZoomState, on_anpr_zoom_state})
SIM_HANDLERS({kReqVcaPeopleRead, on_people_read}, {kReqVcaPeopleWrite, on_people_write})
SIM_HANDLERS({kReqVcaLeftRemoveRead, on_left_remove_read}, {kReqVcaLeftRemoveWrite, on_left_remove_write})
SIM_HANDLERS({kReqVcaLineRead, on_line_read}, {kReqVcaLineWrite, on_line_write},
             {kReqVcaSettingsRead, on_settings_read}, {kReqVcaSettingsWrite, on_settings_write})
SIM_HANDLERS({kReqVcaEntranceRead, on_rule_read}, {kReqVcaExitingRead, on_rule_read},
             {kReqVcaMotionRead, on_rule_read}, {kReqVcaTamperRead, on_rule_read},
             {kReqVcaLoiteringRead, on_rule_read}, {kReqVcaHumanRead, on_rule_read},
             {kReqVcaEntranceWrite, on_rule_write}, {kReqVcaExitingWrite, on_rule_write},
             {kReqVcaMotionWrite, on_rule_write}, {kReqVcaTamperWrite, on_rule_write},
             {kReqVcaLoiteringWrite, on_rule_write}, {kReqVcaHumanWrite, on_rule_write},
             {kReqVcaSupport, on_support}, {kReqVcaClearPeople, on_clear_people},
             {kReqVcaActionsChanged, on_actions_changed})
