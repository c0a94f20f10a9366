// Pieces every event kind shares (motion, video loss, and the analytics, plate, counting, retail
// and alarm events built on the same model): reading request values, channel lists, the action
// form ("dialog") with its schedules, white light, HTTP notification and PTZ actions, the answer
// pieces of a get command, the copy of one channel's actions to other channels, and the nowait
// notices. An event kind describes where its settings live in tables; these functions do the rest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ipc.h"
#include "core/json.h"
#include "core/web_utils.h"

struct json_object;

template <typename T, size_t N> constexpr size_t event_count(const T (&)[N]) { return N; }

// ---- request values ----

// 0 and the value when `key` is present (json-c's integer reading: a numeric text counts),
// -1 (out untouched) when it is absent or obj is not an object.
int event_json_int(json_object *obj, const char *key, int32_t *out);
// Copies the text under `key` cut to size - 1 characters. 1 when present, 0 when absent
// (buffer untouched).
int event_json_text(json_object *obj, const char *key, char *buf, size_t size);

// The integer under `key`, 0 when absent (absent keys read as 0).
int32_t event_json_int_or_zero(json_object *obj, const char *key);

inline bool event_valid_channel(int32_t chn) { return chn >= 0 && chn < kMaxChannels; }

// A channel given as the whole request text ("5", surrounding blanks allowed): 0..63.
// 0, or -1 for a missing, non-decimal or out-of-range text.
int event_channel_from_text(const char *text, int32_t *chn);

// How a handler refuses a request whose channel is missing or outside 0..63.
enum class EventRefusal {
    Silent, // nothing is answered
    Plain,  // the plain error response; a text that is not JSON gets nothing
    Json,   // the JSON error response, also for a text that is not JSON
};

// Parses the request and takes its channel under `key`. Null, after refusing as `refusal` says,
// when the text is not JSON or the channel is missing or outside 0..63.
JsonPtr event_parse_channel_request(const char *request, const char *key, int32_t *chn, EventRefusal refusal);

// The channels named by the first `cnt_key` elements of the array `arr_key`: elements that are
// missing, not integers or outside 0..63 are skipped; the walk stops at the array's end and after
// element 63, so at most 64 channels are appended (duplicates kept, in request order).
// Result: entries in out.
int event_channel_list(json_object *req, const char *arr_key, const char *cnt_key,
                       int32_t out[kMaxChannels]);
uint64_t event_mask_of(const int32_t *list, int count);

// The record-channel bits of a "triChannels" text: bit i for a '1' at position i < 32, computed
// from zero so that a deselected channel is cleared.
int32_t event_record_channel_bits(const char *text);

// ---- the action form ----

// One week schedule of an event kind: the JSON key it travels under and its table.
struct EventSchedule {
    const char *key;
    const char *table;
};

// Record fields an action form sets, by JSON key and place in the kind's record.
struct EventIntField {
    const char *key;
    size_t offset;
};
struct EventTextField {
    const char *key;
    size_t offset;
    size_t size;
};

// What one event kind's action form carries and where each piece goes. Offsets name fields of
// the kind's record; kNoField leaves a piece out.
constexpr size_t kNoField = static_cast<size_t>(-1);
struct EventForm {
    const EventSchedule *schedules;
    size_t schedule_count;
    const char *white_params;   // table for "whiteInfo", or null
    const char *http_params;    // table for "httpParams", or null
    const EventIntField *ints;
    size_t int_count;
    const EventTextField *texts;
    size_t text_count;
    size_t alarm_pair;          // "triChnAlarms": two adjacent 65-byte texts
    size_t tri_channels;        // "triChannels": 65-byte text ...
    size_t tri_channel_bits;    // ... and its int32 bits
    bool ptz;                   // "ptzParams" with "ptzChnId" and "ptzType"
};

// Applies an action form for channel chn: writes the schedules, white-light entries and HTTP
// notification it carries, applies the record fields it carries to `rec` (the caller's record of
// that channel), and writes its PTZ actions. Result: record fields applied plus 1 when the PTZ
// actions were written; the caller writes the record when it is above 0.
int event_apply_form(json_object *form, int32_t chn, const EventForm &f, void *rec);

// Where one event kind keeps the actions that the copy to channels carries along.
struct EventActions {
    const EventSchedule *schedules;
    size_t schedule_count;
    const char *white_params; // white-light entry table
    const char *http_params;  // HTTP notification record table
    int32_t ptz_kind;         // PTZ action event kind
};

// Writes each schedule of the list that the form carries, for channel chn. A schedule whose
// conversion fails is skipped. Result: number written.
int event_save_schedules(json_object *form, int32_t chn, const EventSchedule *list, size_t count);
// One schedule under `key` into `table`, written only when the request carries it. 1 or 0.
int event_save_schedule(json_object *req, const char *key, const char *table, int32_t chn);
// The schedule under `key`, or the empty schedule where an absent key stands for one.
std::unique_ptr<WeekSchedule> event_schedule_or_empty(json_object *req, const char *key);

// White-light entries under `key` for channel chn into `table`. 1 written, 0 absent, -1 failed.
int event_save_white_info(json_object *form, const char *key, int32_t chn, const char *table);

// HTTP notification under `key` for channel chn into `table`; a password sent back as the mask
// keeps the stored one. 1 written, 0 absent, -1 failed.
int event_save_http_params(json_object *form, const char *key, int32_t chn, const char *table);

// Applies the integer and text fields present in the form to `rec`. Result: fields applied.
int event_apply_int_fields(json_object *form, void *rec, const EventIntField *fields, size_t count);
int event_apply_text_fields(json_object *form, void *rec, const EventTextField *fields, size_t count);

// "triChnAlarms": each element present replaces the matching 65-byte text. 1 applied, 0 absent.
int event_apply_alarm_pair(json_object *form, int32_t chn, char *text0, char *text1);

// "triChannels": stores the text (at most 64 characters) and recomputes the bits. 1 or 0 (absent).
int event_apply_tri_channels(json_object *form, char *text, size_t size, int32_t *bits);

// PTZ actions of the form: "ptzParams" for channel "ptzChnId" and event kind "ptzType".
// 1 when written, else 0.
int event_save_ptz_form(json_object *form);

// ---- answer pieces ----

void event_add_int(json_object *obj, const char *key, int32_t value);
// Adds a stored text field, never reading past its `size` bytes.
void event_add_text(json_object *obj, const char *key, const char *field, size_t size);
// "triChnAlarms" of a record: its two adjacent 65-byte texts.
json_object *event_alarm_pair_json(const char *texts);

json_object *event_schedule_json(const char *table, int32_t chn);
// Answers the out-form of one stored schedule of the channel named by the request text. A bad
// channel gets the plain error response, or nothing when `silent`.
void event_answer_schedule(const char *request, const char *table, bool silent = false);

// Copies every action of channel chn listed in `actions` to the channels of `mask`.
void event_copy_actions(const EventActions &actions, int32_t chn, uint64_t mask);

// ---- responses and notices ----

// Writes obj as the JSON response and releases it.
void event_answer_json(json_object *obj);
// Sends one request without waiting, then closes the link.
void event_notify(IpcModuleCallback cb, int32_t code, const void *payload, int len);
void event_notify_channel(IpcModuleCallback cb, int32_t code, int32_t chn);
void event_notify_mask(IpcModuleCallback cb, int32_t code, uint64_t mask);
