// Pieces every event kind shares (motion, video loss, and the analytics, plate, counting, retail
// and alarm events built on the same model): reading request values, channel lists, the action
// form ("dialog") with its schedules, white light, HTTP notification and PTZ actions, the answer
// pieces of a get command, the copy of one channel's actions to other channels, and the nowait
// notices. An event kind describes where its settings live in tables; these functions do the rest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/event_store.h"
#include "core/ipc.h"
#include "modules/common/kit.h"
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

inline bool event_valid_channel(int32_t chn) { return chn >= 0 && chn < kMaxChannels; }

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

// One channel (and, for kinds with several events per channel, one event) of an event kind:
// where its actions live.
struct EventPlace {
    int32_t chn;
    int32_t item;               // the event of the channel, answered as "event"
    const char *const *tables;  // kEventSlots names
    int32_t ptz_kind;           // PTZ action event kind
};

// How one JSON key of the action form maps onto an event kind's record or tables.
enum class EventKeyKind : uint8_t {
    Int,         // int32 at offset
    Text,        // text field at offset, size bytes
    TriChannels, // record selection text at offset (65 bytes), its bits recomputed at aux
    AlarmPair,   // "triChnAlarms": two adjacent 65-byte texts at offset
    Schedule,    // week schedule in table slot aux
    WhiteInfo,   // white-light entries in kSlotWhiteParams
    HttpParams,  // HTTP notification in kSlotHttpParams (password kept on the mask)
    Ptz,         // "ptzParams", written and answered for the place's channel and place.ptz_kind
    Channel,     // answer only: the place's channel
    Item,        // answer only: the place's event
    AudioMask,   // answer only: the mask of alarm audio clips
};
struct EventKey {
    const char *key;
    EventKeyKind kind;
    size_t offset;
    size_t size;
    size_t aux;
};
// Every key an event kind knows, and the keys one command reads or answers (in answer order).
struct EventKeys {
    const EventKey *keys;
    size_t count;
};
struct EventSubset {
    const char *const *names;
    size_t count;
};
#define EVENT_KEYS(arr) (EventKeys{arr, event_count(arr)})
#define EVENT_SUBSET(arr) (EventSubset{arr, event_count(arr)})

inline constexpr EventKey event_int(const char *key, size_t offset) { return {key, EventKeyKind::Int, offset, 4, 0}; }
inline constexpr EventKey event_text(const char *key, size_t offset, size_t size)
{
    return {key, EventKeyKind::Text, offset, size, 0};
}
inline constexpr EventKey event_sched(const char *key, EventSlot slot)
{
    return {key, EventKeyKind::Schedule, 0, 0, slot};
}
inline constexpr EventKey event_key(const char *key, EventKeyKind kind, size_t offset = 0, size_t aux = 0)
{
    return {key, kind, offset, 0, aux};
}

// Every action key of the event action record (core/records/analytics.h) that analytics events,
// plate list modes, camera alarm inputs, point-of-sale sources and face detection share.
EventKeys smart_event_keys();

// Applies the keys of `subset` that the form carries, for the place's channel: schedules,
// white-light entries and HTTP notification are written at once, record fields go into `rec`
// (the caller's record of that channel), PTZ actions are written. Result: record fields applied
// plus 1 when PTZ actions were written; the caller writes the record when it is above 0.
int event_apply(json_object *form, const EventKeys &keys, const EventSubset &subset, const EventPlace &place,
                void *rec);
// Adds the keys of `subset` to obj in that order, from `rec` and the place's tables.
void event_emit(json_object *obj, const EventKeys &keys, const EventSubset &subset, const EventPlace &place,
                const void *rec);
// Copies the stored schedules, white-light entries, HTTP notification and PTZ actions named in
// `subset` from the place's channel to the channels of `mask` (the record is the caller's).
void event_copy_actions(const EventKeys &keys, const EventSubset &subset, const EventPlace &place, uint64_t mask);

// One schedule under `key` into `table`, written only when the request carries it. 1 or 0.
int event_save_schedule(json_object *req, const char *key, const char *table, int32_t chn);
// The schedule under `key`, or the empty schedule where an absent key stands for one.
std::unique_ptr<WeekSchedule> event_schedule_or_empty(json_object *req, const char *key);

// White-light entries under `key` for channel chn into `table`. 1 written, 0 absent, -1 failed.
int event_save_white_info(json_object *form, const char *key, int32_t chn, const char *table);

// HTTP notification under `key` for channel chn into `table`; a password sent back as the mask
// keeps the stored one. 1 written, 0 absent, -1 failed.
int event_save_http_params(json_object *form, const char *key, int32_t chn, const char *table);

// "triChnAlarms": each element present replaces the matching 65-byte text. 1 applied, 0 absent.
int event_apply_alarm_pair(json_object *form, int32_t chn, char *text0, char *text1);

// "triChannels": stores the text (at most 64 characters) and recomputes the bits. 1 or 0 (absent).
int event_apply_tri_channels(json_object *form, char *text, size_t size, int32_t *bits);

// PTZ actions of the form: "ptzParams" for the place's channel and PTZ event kind, whatever
// the form's "ptzChnId" and "ptzType" say. 1 when written, else 0.
int event_save_ptz_form(json_object *form, const EventPlace &place);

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
