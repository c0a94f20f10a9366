// Shared encodings of event settings: the week schedule record and its JSON forms, the copy
// mask, and the linked-action blocks (alarm-output pair, white light, HTTP notification, alarm
// audio, PTZ actions). Nothing here writes a response or talks to the daemon; the functions that
// touch the database say so. Conversions never reject values: only a missing argument or key.
#pragma once
#include <cstddef>
#include <cstdint>

struct json_object;

constexpr int kSchedDays = 8;
constexpr int kSchedSegments = 48;
constexpr int kSchedJsonDays = 8;      // rows carried by the JSON forms
constexpr int kSchedJsonSegments = 12; // segments carried by the JSON forms
constexpr int kSchedIpcDays = 7;       // camera form in
constexpr int kSchedIpcSegments = 10;
constexpr int kMaxChannels = 64;
constexpr int kMaxActionEntries = 64;  // entries per white-light block / PTZ table

// One time segment; times are passed through unparsed ("00:00").
struct ScheduleSegment {
    char startTime[32];
    char endTime[32];
    int32_t actionType;
} __attribute__((packed));
static_assert(sizeof(ScheduleSegment) == 68);
static_assert(offsetof(ScheduleSegment, endTime) == 32);
static_assert(offsetof(ScheduleSegment, actionType) == 64);

struct ScheduleDay {
    ScheduleSegment segment[kSchedSegments];
    int32_t dayValid; // camera form only
    int32_t reserved;
} __attribute__((packed));
static_assert(sizeof(ScheduleDay) == 3272);
static_assert(offsetof(ScheduleDay, dayValid) == 3264);
static_assert(offsetof(ScheduleDay, reserved) == 3268);

// One week schedule as stored, for every schedule kind.
struct WeekSchedule {
    ScheduleDay day[kSchedDays];
} __attribute__((packed));
static_assert(sizeof(WeekSchedule) == 26176);

// One of a camera's two alarm outputs driven by an event.
struct AlarmOutPair {
    int32_t chnid;  // the event's channel
    int32_t index;  // output 0 or 1
    char text[68];  // at most 64 characters kept
} __attribute__((packed));
static_assert(sizeof(AlarmOutPair) == 76);
static_assert(offsetof(AlarmOutPair, index) == 4);
static_assert(offsetof(AlarmOutPair, text) == 8);
constexpr size_t kAlarmOutTextMax = 64;

// One white-light action.
struct WhiteLedEntry {
    int32_t srcChn; // the event's channel (the block's channel)
    int32_t chnid;  // channel whose light is driven
    int32_t mode;
    int32_t time;
} __attribute__((packed));
static_assert(sizeof(WhiteLedEntry) == 16);
static_assert(offsetof(WhiteLedEntry, chnid) == 4);
static_assert(offsetof(WhiteLedEntry, mode) == 8);
static_assert(offsetof(WhiteLedEntry, time) == 12);

struct WhiteLedBlock {
    WhiteLedEntry entry[kMaxActionEntries];
} __attribute__((packed));
static_assert(sizeof(WhiteLedBlock) == 1024);

// All channels' white-light entries; block c belongs to source channel c.
struct WhiteLedTable {
    WhiteLedBlock block[kMaxChannels];
} __attribute__((packed));
static_assert(sizeof(WhiteLedTable) == 65536);

// Names a white-light schedule or entry table of one channel.
struct WhiteLedKey {
    int32_t chnid;
    char name[64];
} __attribute__((packed));
static_assert(sizeof(WhiteLedKey) == 68);
static_assert(offsetof(WhiteLedKey, name) == 4);

// HTTP notification of one channel's event.
struct HttpNotificationRecord {
    int32_t chnid;
    char url[513];      // at most 512 characters
    char username[97];  // at most 96
    char password[65];  // at most 64
    uint8_t reserved;
} __attribute__((packed));
static_assert(sizeof(HttpNotificationRecord) == 680);
static_assert(offsetof(HttpNotificationRecord, url) == 4);
static_assert(offsetof(HttpNotificationRecord, username) == 517);
static_assert(offsetof(HttpNotificationRecord, password) == 614);
static_assert(offsetof(HttpNotificationRecord, reserved) == 679);

// One alarm audio clip; the name is stored Base64-URL encoded.
struct AlarmAudioFile {
    int32_t id;
    int32_t enable; // 1 when the file exists
    char name[128];
} __attribute__((packed));
static_assert(sizeof(AlarmAudioFile) == 136);
static_assert(offsetof(AlarmAudioFile, enable) == 4);
static_assert(offsetof(AlarmAudioFile, name) == 8);
constexpr int kAlarmAudioFiles = 10;
static_assert(sizeof(AlarmAudioFile) * kAlarmAudioFiles == 1360);

// One PTZ action linked to an event.
struct PtzActionEntry {
    int32_t srcChn;  // the event's channel
    int32_t ptzChn;  // camera to move; 0 = empty entry
    int32_t dbField; // the database's own; 0 when written here
    int32_t type;    // "acto_ptz_type"
    int32_t preset;
    int32_t patrol;
    int32_t pattern; // written, never returned
} __attribute__((packed));
static_assert(sizeof(PtzActionEntry) == 28);
static_assert(offsetof(PtzActionEntry, ptzChn) == 4);
static_assert(offsetof(PtzActionEntry, dbField) == 8);
static_assert(offsetof(PtzActionEntry, type) == 12);
static_assert(offsetof(PtzActionEntry, preset) == 16);
static_assert(offsetof(PtzActionEntry, patrol) == 20);
static_assert(offsetof(PtzActionEntry, pattern) == 24);

struct PtzActionTable {
    PtzActionEntry entry[kMaxActionEntries];
} __attribute__((packed));
static_assert(sizeof(PtzActionTable) == 1792);

// PTZ event kinds (see get_smart_event_ptz_type for analytics events).
constexpr int kPtzEventAlarmIn = 0;
constexpr int kPtzEventMotion = 1;
constexpr int kPtzEventVideoLoss = 2;
constexpr int kPtzEventSmartBase = 5;    // + analytics event 0..8
constexpr int kPtzEventLprBase = 15;     // + list mode 0..2
constexpr int kPtzEventPeopleCnt = 20;   // own table
constexpr int kPtzEventPos = 21;
constexpr int kPtzEventRegionBase = 22;  // + region 0..3
constexpr int kPtzEventFace = 26;

// ---- week schedules ----
// Out-form: 8 arrays of 12 {"startTime","endTime","actionType"}. Null only for a null record.
json_object *get_schedule_json_object(const WeekSchedule *rec);
json_object *get_schedule_json_object_ex(const WeekSchedule *rec);
// The out-form for an answer: one value that prints exactly as get_schedule_json_object's tree
// does, straight from a copy of the record, without building the ~400 values of the tree (a
// reading request shows up to seven schedules). Only for serialising; it has no children to walk.
json_object *get_schedule_json_answer(const WeekSchedule *rec);
// In-form: 8 arrays of 12 [start, end, action]. 0, or -1 (record untouched) for a missing
// argument or key. The whole record is cleared first.
int get_schedule_by_json(json_object *req, const char *key, WeekSchedule *rec);
int get_schedule_by_json_ex(json_object *req, const char *key, WeekSchedule *rec);
// Camera form: out 8 x 12 {"startTime","endTime"} ("" in rows whose day-valid flag is 0);
// in 7 x 10 [start, end], rows 0..6 marked valid.
json_object *get_schedule_json_object_ipc(const WeekSchedule *rec);
int get_schedule_by_json_ipc(json_object *req, const char *key, WeekSchedule *rec);

// ---- copy to channels ----
// Bit c for each of the first count_key elements of arr_key whose value is 0..63; 0 when
// anything is missing or the count is not positive.
uint64_t get_copy_flag_by_json(json_object *req, const char *arr_key, const char *cnt_key);

// ---- alarm-output pair ("triChnAlarms") ----
json_object *get_event_chn_alarmout_object(const char *text0, const char *text1);
// Fills pair[i] = {chnid, i, text} for each element i (0, 1) present; others stay as given.
int get_event_chn_alarmout_by_object(int32_t chnid, json_object *req, const char *key,
                                     AlarmOutPair pair[2]);

// ---- white light ----
// Reads the database: up to 64 {"chnid","mode","time"} of channel chnid in table `table`.
json_object *get_white_params_json_object(int32_t chnid, const char *table);
// Accepts [[chnid,mode,time],...] or [{"chnid","mode","time"},...]; clears the whole table and
// fills block chnid. -1 for a missing argument, a missing key or a channel outside 0..63.
int get_white_params_by_json(int32_t chnid, WhiteLedTable *table, json_object *req, const char *key);
// People counting: the channel's own 64-entry table (reads the database).
json_object *get_pcnt_white_params_json_object(int32_t chnid);
// As above into 64 entries; entries without an element are left as the caller prepared them.
int get_pcnt_white_params_by_json(int32_t chnid, WhiteLedEntry entries[kMaxActionEntries],
                                  json_object *req, const char *key);

// ---- HTTP notification ----
// Reads the database: {"chnId","url","username","password"}.
json_object *get_http_params_json_object(int32_t chnid, const char *table);
int get_http_params_by_json(int32_t chnid, HttpNotificationRecord *rec, json_object *req, const char *key);

// ---- alarm audio ----
// Bit i for each present clip i (0..9); reads the database.
int32_t get_audio_file_id_mask(void);

// ---- PTZ actions ----
// Reads the database: [{"acto_ptz_channel","acto_ptz_type","acto_ptz_preset","acto_ptz_patrol"}]
// for the entries whose PTZ channel is above 0. Always an array (empty for a bad channel).
json_object *get_ptz_params_json_object(int32_t event_kind, int32_t chnid);
// -1 for a channel outside 0..63 or a missing array or output.
int get_ptz_params_by_json(int32_t chnid, int32_t event_kind, json_object *arr, PtzActionTable *out);
// Converts and writes (kind 20 to the people-counting table). 1 after a successful write, else 0.
int set_ptz_params_by_json(int32_t chnid, int32_t event_kind, json_object *arr);
// Analytics event 0..8 -> PTZ event kind 5..13; -1 otherwise.
int get_smart_event_ptz_type(int32_t event);

// ---- request text ----
// Parsed request, owned by the caller (wrap it in JsonPtr); null for a missing text or non-JSON.
json_object *get_request_tokener_json_object(const char *text);
// Copies what follows the first `marker` in `text`, up to the next '?' or the end, at most
// size - 1 characters. 0, or -1 for a missing argument, size <= 0 or no marker (buffer "").
int get_section_info(const char *text, const char *marker, char *buf, int size);
