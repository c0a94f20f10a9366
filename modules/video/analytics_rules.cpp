// Analytics rules kept in the camera: read through the daemon and answered as JSON, or filled
// from the request, their actions applied to the recorder's own tables, and sent. The camera's
// answer decides "OK" or "FAILED"; actions stay applied either way.
#include <json-c/json.h>

#include <climits>
#include <cstdio>
#include <string>
#include <cstring>
#include <memory>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "modules/video/analytics.h"
#include "core/records/analytics_store.h"
#include "modules/module.h"
#include "modules/video/plate_settings.h"
#include "modules/video/plate_store.h"
#include "modules/video/video_handlers.h"

namespace {

// Turns web requests about camera analytics into daemon requests, and the daemon's answers into
// JSON or a status word. Read handlers check the channel and pass it to vca_ask; rule and
// left/remove writes fill a zeroed record through the key tables, save the dialog's actions for
// the channels in copyChn, then send the record. The answer returns under the request code plus
// kVcaAnswerOffset, and one of the _cb functions replies. Both sides share the callback-done flag:
// a callback sets it once it has replied, and vca_ask writes an error if it is still zero.
const EventKey kRuleKeys[] = {
    event_int("chnid", offsetof(VcaRuleRecord, chnid)),
    event_int("enable", offsetof(VcaRuleRecord, enable)),
    event_int("sensitivity", offsetof(VcaRuleRecord, sensitivity)),
    event_int("time", offsetof(VcaRuleRecord, time)),
    event_int("size", offsetof(VcaRuleRecord, size)),
    event_int("tracks", offsetof(VcaRuleRecord, tracks)),
    event_text("region", offsetof(VcaRuleRecord, region), sizeof(VcaRuleRecord::region)),
    event_int("ignore_time", offsetof(VcaRuleRecord, ignore_time)),
    event_int("objtype", offsetof(VcaRuleRecord, objtype)),
    event_text("polygonX", offsetof(VcaRuleRecord, polygon_x), sizeof(VcaRuleRecord::polygon_x)),
    event_text("polygonY", offsetof(VcaRuleRecord, polygon_y), sizeof(VcaRuleRecord::polygon_y)),
    event_text("copyChn", offsetof(VcaRuleRecord, copy_chn), sizeof(VcaRuleRecord::copy_chn)),
    event_int("regionType", offsetof(VcaRuleRecord, region_type)),
    event_int("regionScene", offsetof(VcaRuleRecord, region_scene)),
};

// The read lists choose what on_vca_rule_cb puts into the JSON answer. chnid, copyChn, regionType
// and regionScene are in none of them; those keys travel in writes alone.
const char *const kRegionRead[] = {"region", "enable", "sensitivity", "objtype", "polygonX", "polygonY"};
const char *const kMotionRead[] = {"region", "enable", "sensitivity", "ignore_time", "objtype", "polygonX", "polygonY"};
const char *const kTamperRead[] = {"enable", "sensitivity"};
const char *const kLoiterRead[] = {"region", "enable", "time", "size", "objtype", "polygonX", "polygonY"};
const char *const kHumanRead[] = {"enable", "tracks"};

const char *const kRegionWrite[] = {"chnid", "enable", "sensitivity", "objtype", "region", "polygonX",
                                    "polygonY", "regionType", "regionScene", "copyChn"};
const char *const kMotionWrite[] = {"chnid", "enable", "sensitivity", "ignore_time", "objtype", "region",
                                    "polygonX", "polygonY", "regionType", "regionScene", "copyChn"};
const char *const kTamperWrite[] = {"chnid", "enable", "sensitivity", "copyChn"};
const char *const kLoiterWrite[] = {"chnid", "enable", "sensitivity", "time", "size", "objtype", "region", "polygonX",
                                    "polygonY", "regionType", "regionScene", "copyChn"};
const char *const kHumanWrite[] = {"chnid", "enable", "tracks", "copyChn"};

// One rule kind: its read and write codes, the keys each carries, whether it has region blocks.
struct VcaRule {
    // Also identifies the rule when its answer arrives: rule_answered_by compares the answer code
    // with read_code + kVcaAnswerOffset.
    int32_t read_code;
    // The answer to this code is a bare status, so it is looked up in kStatusAnswers and not in
    // kRules.
    int32_t write_code;
    EventSubset read_keys;
    EventSubset write_keys;
    // Set it only for a rule whose write keys include regionType, since fill_regions decides by
    // rec->region_type whether there are blocks to fill.
    bool regions;
};

// Entrance and exiting carry the same keys and differ only in their codes; the request's "type"
// picks between them.
const VcaRule kEntrance = {kReqVcaEntranceRead, kReqVcaEntranceWrite, EVENT_SUBSET(kRegionRead),
                           EVENT_SUBSET(kRegionWrite), true};
const VcaRule kExiting = {kReqVcaExitingRead, kReqVcaExitingWrite, EVENT_SUBSET(kRegionRead),
                          EVENT_SUBSET(kRegionWrite), true};
const VcaRule kMotion = {kReqVcaMotionRead, kReqVcaMotionWrite, EVENT_SUBSET(kMotionRead),
                         EVENT_SUBSET(kMotionWrite), true};
const VcaRule kTamper = {kReqVcaTamperRead, kReqVcaTamperWrite, EVENT_SUBSET(kTamperRead),
                         EVENT_SUBSET(kTamperWrite), false};
const VcaRule kLoitering = {kReqVcaLoiteringRead, kReqVcaLoiteringWrite, EVENT_SUBSET(kLoiterRead),
                            EVENT_SUBSET(kLoiterWrite), true};
const VcaRule kHuman = {kReqVcaHumanRead, kReqVcaHumanWrite, EVENT_SUBSET(kHumanRead), EVENT_SUBSET(kHumanWrite),
                        false};
// A rule missing from this list would have its read answer ignored by on_vca_rule_cb, and the
// waiting request would end in the error form.
const VcaRule *const kRules[] = {&kEntrance, &kExiting, &kMotion, &kTamper, &kLoitering, &kHuman};

// Matches read answers only. A write answer gives nullptr here and is handled by on_vca_status_cb.
const VcaRule *rule_answered_by(int32_t code)
{
    for (const VcaRule *r : kRules)
        if (r->read_code + kVcaAnswerOffset == code)
            return r;
    return nullptr;
}

// Answers of writes and the error form each command gives without a usable answer.
struct StatusAnswer {
    // The answer code, that is the request code with kVcaAnswerOffset already added, so it
    // compares directly with what the callback receives.
    int32_t code;
    int error_kind; // 0 plain, 1 JSON
};
// For the commands sent from here, error_kind equals the one passed to vca_ask, so an empty answer
// and no answer look the same to the browser: 0 for the six rule writes, 1 for clearing the people
// count and for left/remove. Keep both places in step when changing one.
const StatusAnswer kStatusAnswers[] = {
    {kReqVcaEntranceWrite + kVcaAnswerOffset, 0}, {kReqVcaExitingWrite + kVcaAnswerOffset, 0},
    {kReqVcaMotionWrite + kVcaAnswerOffset, 0},   {kReqVcaTamperWrite + kVcaAnswerOffset, 0},
    {kReqVcaLoiteringWrite + kVcaAnswerOffset, 0}, {kReqVcaHumanWrite + kVcaAnswerOffset, 0},
    {kReqVcaClearPeople + kVcaAnswerOffset, 1},   {kReqVcaLineWrite + kVcaAnswerOffset, 0},
    {kReqVcaSettingsWrite + kVcaAnswerOffset, 1}, {kReqVcaLine2Write + kVcaAnswerOffset, 0},
    {kReqVcaSettings2Write + kVcaAnswerOffset, 1}, {kReqFisheyeSet + kVcaAnswerOffset, 1}, {kReqAnprWildcardsWrite + kVcaAnswerOffset, 1}, {kReqVcaPeopleWrite + kVcaAnswerOffset, 0}, {kReqVcaLeftRemoveWrite + kVcaAnswerOffset, 1},
    {kReqAnprSettingsWrite + kVcaAnswerOffset, 1},
};

// The polygons of a region block element: up to five, only the first below region type 2.
template <typename Block> void fill_polygons(json_object *polys, int32_t region_type, Block *b)
{
    size_t n = json_array_len(polys);
    // Region types below 2 take one polygon even if the request lists more; the surplus is
    // ignored.
    size_t limit = region_type < 2 ? 1 : kVcaPolygons;
    for (size_t i = 0; i < n && i < limit; ++i) {
        json_object *p = json_array_at(polys, i);
        // The last polygon lives in last_x and last_y, outside the polygon array. With five
        // polygons, i = 3 still goes to polygon[3], while i = 4 fails 4 + 1 < 5 and goes to the
        // separate pair.
        char *x = i + 1 < kVcaPolygons ? b->polygon[i].x : b->last_x;
        char *y = i + 1 < kVcaPolygons ? b->polygon[i].y : b->last_y;
        // Both texts are given a size of 64, so the x and y buffers, last_x and last_y included,
        // must hold at least that much.
        event_json_text(p, "polygonX", x, 64);
        event_json_text(p, "polygonY", y, 64);
    }
}

// The four region blocks of "regionInfo"; nothing for region type 0. fill_block takes an
// element's own keys.
template <typename Rec, typename F> void fill_regions(json_object *req, Rec *rec, F fill_block)
{
    json_object *info = json_member(req, "regionInfo");
    // region_type comes from the record and not from the JSON, so event_apply must have run before
    // this.
    if (rec->region_type == 0 || !info)
        return;
    size_t n = json_array_len(info);
    // Elements beyond kVcaRegionBlocks are ignored, and blocks without an element keep the zeros
    // the caller's memset gave them.
    for (size_t i = 0; i < n && i < kVcaRegionBlocks; ++i) {
        json_object *e = json_array_at(info, i);
        fill_block(e, &rec->block[i]);
        fill_polygons(json_member(e, "region"), rec->region_type, &rec->block[i]);
    }
}

void fill_rule_block(json_object *e, VcaRegionBlock *b)
{
    b->enable = nvr_int(e, "enable");
    b->objtype = nvr_int(e, "objType");
    int32_t time = 0;
    if (event_json_int(e, "time", &time) == 0)
        b->time = time;
}

void fill_left_remove_block(json_object *e, VcaLeftRemoveBlock *b)
{
    b->left_enable = nvr_int(e, "leftEnable");
    b->remove_enable = nvr_int(e, "removeEnable");
}

const EventKey kLeftRemoveKeys[] = {
    event_int("chnid", offsetof(VcaLeftRemoveRecord, chnid)),
    event_int("sensitivity", offsetof(VcaLeftRemoveRecord, sensitivity)),
    event_int("left_enable", offsetof(VcaLeftRemoveRecord, left_enable)),
    event_int("remove_enable", offsetof(VcaLeftRemoveRecord, remove_enable)),
    event_int("min_time", offsetof(VcaLeftRemoveRecord, min_time)),
    event_text("region", offsetof(VcaLeftRemoveRecord, region), sizeof(VcaLeftRemoveRecord::region)),
    event_text("polygonX", offsetof(VcaLeftRemoveRecord, polygon_x), sizeof(VcaLeftRemoveRecord::polygon_x)),
    event_text("polygonY", offsetof(VcaLeftRemoveRecord, polygon_y), sizeof(VcaLeftRemoveRecord::polygon_y)),
    event_text("copyChn", offsetof(VcaLeftRemoveRecord, copy_chn), sizeof(VcaLeftRemoveRecord::copy_chn)),
    event_int("regionType", offsetof(VcaLeftRemoveRecord, region_type)),
    event_int("regionScene", offsetof(VcaLeftRemoveRecord, region_scene)),
};
// As with the rules, copyChn must stay in this list for the channel mask, and regionType for
// fill_regions.
const char *const kLeftRemoveWrite[] = {"chnid", "left_enable", "remove_enable", "min_time", "sensitivity", "region",
                                        "polygonX", "polygonY", "regionType", "regionScene", "copyChn"};
const char *const kLeftRemoveRead[] = {"region", "left_enable", "remove_enable", "min_time", "sensitivity",
                                       "polygonX", "polygonY"};
// Index of this event in the stored event tables, whose range is 0..8. The left/remove write uses
// this constant where the rule writes take the event from the request's "type".
constexpr int32_t kLeftRemoveEvent = 8;
// A place with channel -1 and no tables. The rule and left/remove keys are plain integers and
// texts inside the record, so applying or emitting them needs no stored table.
const EventPlace kNoPlace = {-1, 0, nullptr, 0};

void write_rule(const char *request, const VcaRule &rule, int32_t write_code)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    auto rec = std::make_unique<VcaRuleRecord>();
    memset(rec.get(), 0, sizeof *rec);
    event_apply(r, EVENT_KEYS(kRuleKeys), rule.write_keys, kNoPlace, rec.get());
    if (rule.regions)
        fill_regions(r, rec.get(), fill_rule_block);
    uint64_t mask = get_channel_mask(rec->copy_chn);
    save_smart_event_dialog_data(nvr_int(r, "type"), json_member(r, "dialog"), mask);
    nvr_ask(write_code, rec.get(), sizeof *rec, kNvrFormText);
}

int32_t request_type(const char *request)
{
    JsonPtr req = json_parse_text(request);
    return req ? nvr_int(req.get(), "type") : 0;
}

} // namespace

// Sends a request and waits; without an answer the handler answers its error form.
// The read request {"channel"}: nothing for a text that is not JSON, the JSON error for a
// channel outside 0..63, else the channel is asked for.
void vca_read_channel(const char *request, int32_t code)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t chn = -1;
    if (event_json_int(req.get(), "channel", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    nvr_ask(code, &chn, sizeof chn, kNvrFormJson);
}

// Returns true when the answer has no record; the error has then been written and the request
// marked done, so the caller must return without reading the payload.
bool vca_refuse_short(int count)
{
    if (count >= 1)
        return false;
    cgi_error_to_webserver(1);
    // Without this, vca_ask would still see zero and write a second error.
    cgi_set_callback_done(1);
    return true;
}

void vca_answer_json(json_object *o)
{
    nvr_answer_json(o);
    cgi_set_callback_done(1);
}

std::string vca_canvas_position(const int32_t pixels[4], int32_t width, int32_t height, bool clamp)
{
    const VcaImage img = {width, height};
    int32_t v[4] = {vca_to_canvas(pixels[0], img, true), vca_to_canvas(pixels[1], img, false),
                    vca_to_canvas(pixels[2], img, true), vca_to_canvas(pixels[3], img, false)};
    char text[64];
    if (clamp)
        snprintf(text, sizeof text, "%d;%d;%d;%d", vca_clamp(v[0]), vca_clamp(v[1]), vca_clamp(v[2]), vca_clamp(v[3]));
    else
        snprintf(text, sizeof text, "%d;%d;%d;%d", v[0], v[1], v[2], v[3]);
    return text;
}

void on_get_vca_region(char *request)
{
    // Type 0, or no type at all, reads entrance; any other value reads exiting. The write below
    // chooses in the same way, so both handlers address the same rule for one type.
    vca_read_channel(request, request_type(request) == 0 ? kEntrance.read_code : kExiting.read_code);
}
void on_set_vca_region(char *request)
{
    const VcaRule &rule = request_type(request) == 0 ? kEntrance : kExiting;
    write_rule(request, rule, rule.write_code);
}
void on_get_vca_motion(char *request) { vca_read_channel(request, kMotion.read_code); }
void on_set_vca_motion(char *request) { write_rule(request, kMotion, kMotion.write_code); }
void on_get_vca_tamper(char *request) { vca_read_channel(request, kTamper.read_code); }
void on_set_vca_tamper(char *request) { write_rule(request, kTamper, kTamper.write_code); }
void on_get_vca_loitering(char *request) { vca_read_channel(request, kLoitering.read_code); }
void on_set_vca_loitering(char *request) { write_rule(request, kLoitering, kLoitering.write_code); }
void on_get_vca_human(char *request) { vca_read_channel(request, kHuman.read_code); }
void on_set_vca_human(char *request) { write_rule(request, kHuman, kHuman.write_code); }
void on_get_vca_support(char *request) { vca_read_channel(request, kReqVcaSupport); }

void on_get_vca_leftremove(char *request) { vca_read_channel(request, kReqVcaLeftRemoveRead); }

void on_set_vca_leftremove(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req) {
        cgi_error_to_webserver(0);
        return;
    }
    json_object *r = req.get();
    auto rec = std::make_unique<VcaLeftRemoveRecord>();
    memset(rec.get(), 0, sizeof *rec);
    event_apply(r, EVENT_KEYS(kLeftRemoveKeys), EVENT_SUBSET(kLeftRemoveWrite), kNoPlace, rec.get());
    fill_regions(r, rec.get(), fill_left_remove_block);
    save_smart_event_dialog_data(kLeftRemoveEvent, json_member(r, "dialog"), get_channel_mask(rec->copy_chn));
    nvr_ask(kReqVcaLeftRemoveWrite, rec.get(), sizeof *rec, kNvrFormJson);
}

void on_vca_leftremove_cb(const NvrAnswer &a)
{
    auto rec = std::make_unique<VcaLeftRemoveRecord>();
    memcpy(rec.get(), a.data, sizeof *rec);
    json_object *o = json_object_new_object();
    event_emit(o, EVENT_KEYS(kLeftRemoveKeys), EVENT_SUBSET(kLeftRemoveRead), kNoPlace, rec.get());
    vca_answer_json(o);
}

void on_vca_clear_people_count(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    VcaClearPeople p;
    memset(&p, 0, sizeof p);
    int32_t chn = -1;
    if (event_json_int(req.get(), "channel", &chn) < 0 || !event_valid_channel(chn)) {
        cgi_error_to_webserver(1);
        return;
    }
    p.chnid = chn;
    p.line = nvr_int(req.get(), "line");
    p.resetdb = nvr_int(req.get(), "resetdb");
    nvr_ask(kReqVcaClearPeople, &p, sizeof p, kNvrFormJson);
}

void on_vca_rule_cb(const NvrAnswer &a)
{
    const VcaRule *rule = rule_answered_by(a.code);
    if (!rule)
        return;
    auto rec = std::make_unique<VcaRuleRecord>();
    memcpy(rec.get(), a.data, sizeof *rec);
    json_object *o = json_object_new_object();
    event_emit(o, EVENT_KEYS(kRuleKeys), rule->read_keys, kNoPlace, rec.get());
    vca_answer_json(o);
}

void on_vca_status_cb(const NvrAnswer &answer)
{
    for (const StatusAnswer &a : kStatusAnswers) {
        if (a.code != answer.code)
            continue;
        if (answer.count < 1) {
            cgi_error_to_webserver(a.error_kind);
        } else {
            int32_t status = 0;
            memcpy(&status, answer.data, sizeof status);
            cgi_writeback_webserver(0, status == 0 ? "OK" : "FAILED");
        }
        cgi_set_callback_done(1);
        return;
    }
}

void on_vca_support_cb(const NvrAnswer &a)
{
    VcaSupport s;
    memcpy(&s, a.data, sizeof s);
    json_object *o = json_object_new_object();
    event_add_int(o, "support", s.support);
    event_add_int(o, "type", s.type);
    vca_answer_json(o);
}
