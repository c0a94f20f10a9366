// Handlers, answer builders and shared steps of the playback module: playback control, export
// download and live view. Every answer of the module reaches on_stream_callback.
#pragma once
#include <json-c/json.h>

#include <cstddef>
#include <cstdint>

#include "core/ipc.h"

// Playback control.
void on_search_playback(char *request);
void on_search_playback_page(char *request);
void on_start_playback(char *request);
void on_start_playback_mask(char *request);
void on_get_playback_time(char *request);
void on_stop_playback(char *request);
void on_pause_playback(char *request);
void on_resume_playback(char *request);
void on_step_foward_playback(char *request);
void on_step_playback_batch(char *request);
void on_fastforward_playback(char *request);
void on_slowforward_playback(char *request);
void on_set_speed_playback(char *request);
void on_jump_playback(char *request);

// Export download.
void on_download_playback(char *request);
void on_get_download_state(char *request);
void on_stop_download(char *request);

// Live view and stream requests.
void on_start_live(char *request);
void on_stop_live(char *request);
void on_stop_all_live(char *request);
void on_get_stream_addresses(char *request);
void on_get_extern_ports(char *request);
void on_get_image_param(char *request);
void on_set_image_param(char *request);
void on_reset_image_param(char *request);
void on_start_transcoding(char *request);
void on_get_transcoding_state(char *request);
void on_get_busy_state(char *request);
void on_log_live_event(char *request);
void on_log_live_event2(char *request);
void on_log_live_view(char *request);
void on_check_live_channel(char *request);
void on_check_live_channel2(char *request);

void on_stream_callback(void *arg, const ZuMsgHeader *head, const void *payload);

// Answer builders: `count` whole records of the answer's record size start at `p`.
typedef void (*StreamAnswerFn)(int count, const uint8_t *p);
void on_get_status_cb(int count, const uint8_t *p);
void on_get_jump_status_cb(int count, const uint8_t *p);
void on_get_play_time_cb(int count, const uint8_t *p);
void on_search_playback_cb(int count, const uint8_t *p);
void on_start_playback_cb(int count, const uint8_t *p);
void on_start_playback_mask_cb(int count, const uint8_t *p);
void on_get_jump_time_cb(int count, const uint8_t *p);
void on_get_jump_times_cb(int count, const uint8_t *p);
void on_get_play_times_cb(int count, const uint8_t *p);
void on_open_session_cb(int count, const uint8_t *p);
void on_get_download_playtime_cb(int count, const void *record);
void on_start_live_cb(int count, const uint8_t *p);
void on_get_image_param_cb(int count, const uint8_t *p);
void on_transcoding_cb(int count, const uint8_t *p);
void on_transcoding_state_cb(int count, const uint8_t *p);
void on_get_stream_addresses_cb(int count, const uint8_t *p);
void on_get_extern_ports_cb(int count, const uint8_t *p);
void on_get_busy_state_cb(int count, const uint8_t *p);

// What one request leaves for its next step: the playback session a start opened, its real play
// time, and the channel of a live stream the daemon granted.
struct StreamState {
    int32_t playbackSid;
    char realPlayTime[32];
    int32_t liveChannel; // -1: no successful live answer
};
extern StreamState g_stream;

// Sends a request and waits for its answer; the value of g_callback_done afterwards (0: none).
// The link is closed on return.
int stream_ask(int code, const void *payload, int len);
// Sends without waiting, then closes the link.
void stream_notify(int code, const void *payload, int len);
// Writes a JSON answer with the JSON header.
void stream_write_json(json_object *obj);
// The module's error answer: {status:"CGI ERROR"} as JSON.
void stream_error(void);
// Operation log entry (main type operation, parameter "all"), without waiting.
void stream_log(int32_t sub_type, int32_t chn_no, int32_t detail_kind = 0, const void *detail = nullptr,
                int32_t len = 0);

// Request readers.
// A whole decimal int32 and nothing else.
bool read_decimal(const char *text, int *out);
// A whole decimal number 0..63 and nothing else.
bool read_channel_text(const char *text, int *chn);
// A member that is present and a number.
bool read_int(json_object *obj, const char *key, int *out);
// The integer member, 0 when absent.
int int_or_zero(json_object *obj, const char *key);
// Walks the first `num` elements of an array (never past its length nor 64 entries) and stores the
// integer ones in order; missing and non-integer elements are skipped, and every entry behind
// them is zeroed. The number stored.
int read_int_array(json_object *arr, int num, int32_t out[64]);
// Local time text "%Y-%m-%d %H:%M:%S" of seconds since the epoch.
void format_local_time(int64_t t, char out[32]);
// Parses a whole text with a strptime format as local time; false when it does not parse.
bool parse_local_time(const char *text, const char *format, int64_t *t, struct tm *parts = nullptr);
