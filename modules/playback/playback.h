// Handlers, answer builders and shared steps of the playback module: playback control, export
// download and live view. Every answer of the module reaches on_stream_callback.
#pragma once
#include <json-c/json.h>

#include <cstddef>
#include <cstdint>

#include "modules/module.h"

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


// Answer builders: `count` whole records of the answer's record size (playback_cmds.cpp routes
// them).
void on_get_status_cb(const NvrAnswer &a);
void on_get_jump_status_cb(const NvrAnswer &a);
void on_get_play_time_cb(const NvrAnswer &a);
void on_search_playback_cb(const NvrAnswer &a);
void on_start_playback_cb(const NvrAnswer &a);
void on_start_playback_mask_cb(const NvrAnswer &a);
void on_get_jump_time_cb(const NvrAnswer &a);
void on_get_jump_times_cb(const NvrAnswer &a);
void on_get_play_times_cb(const NvrAnswer &a);
void on_open_session_cb(const NvrAnswer &a);
void on_get_download_playtime_cb(const NvrAnswer &a);
void on_start_live_cb(const NvrAnswer &a);
void on_get_image_param_cb(const NvrAnswer &a);
void on_transcoding_cb(const NvrAnswer &a);
void on_transcoding_state_cb(const NvrAnswer &a);
void on_get_stream_addresses_cb(const NvrAnswer &a);
void on_get_extern_ports_cb(const NvrAnswer &a);
void on_get_busy_state_cb(const NvrAnswer &a);

// What one request leaves for its next step: the playback session a start opened, its real play
// time, and the channel of a live stream the daemon granted.
struct StreamState {
    int32_t playbackSid;
    char realPlayTime[32];
    int32_t liveChannel; // -1: no successful live answer
};
extern StreamState g_stream;

// Request readers and time texts of the playback commands (playback.cpp).
// Walks the first `num` elements of an array (never past its length nor 64 entries) and stores the
// integer ones in order; missing and non-integer elements are skipped, and every entry behind
// them is zeroed. The number stored.
int read_int_array(json_object *arr, int num, int32_t out[64]);
// Local time text "%Y-%m-%d %H:%M:%S" of seconds since the epoch.
void format_local_time(int64_t t, char out[32]);
// Parses a whole text with a strptime format as local time; false when it does not parse.
bool parse_local_time(const char *text, const char *format, int64_t *t, struct tm *parts = nullptr);
