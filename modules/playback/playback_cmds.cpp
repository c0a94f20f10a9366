// The playback module's command table, its daemon callback and the steps its handlers share.
// Every answer code is routed from one table naming its record size and whether an answer
// without a whole record is the command's error.
#include <json-c/json.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "modules/module.h"
#include "modules/playback/playback.h"
#include "modules/playback/playback_records.h"

static WebRes playback_cmds[] = {
    {"/3000", on_get_image_param},
    {"/3001", on_set_image_param},
    {"/3002", on_reset_image_param},
    {"/3003", on_step_playback_batch},
    {"/3004", on_get_busy_state},
    {"/4000", on_search_playback},
    {"/4001", on_start_playback},
    {"/4002", on_get_playback_time},
    {"/4003", on_stop_playback},
    {"/4004", on_pause_playback},
    {"/4005", on_resume_playback},
    {"/4006", on_step_foward_playback},
    {"/4007", on_fastforward_playback},
    {"/4008", on_slowforward_playback},
    {"/4009", on_jump_playback},
    {"/4010", on_start_live},
    {"/4011", on_stop_live},
    {"/4012", on_stop_all_live},
    {"/4013", on_download_playback},
    {"/4014", on_log_live_event},
    {"/4015", on_check_live_channel},
    {"/4016", on_check_live_channel2},
    {"/4017", on_log_live_event2},
    {"/4018", on_get_stream_addresses},
    {"/4019", on_get_download_state},
    {"/4020", on_start_playback_mask},
    {"/4021", on_get_extern_ports},
    {"/4022", on_set_speed_playback},
    {"/4023", on_search_playback_page},
    {"/4024", on_log_live_view},
    {"/4025", on_start_transcoding},
    {"/4026", on_get_transcoding_state},
    {"/4027", on_stop_download},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks playback_asks[] = {
    {"/3000", {NVR_WAIT(3002)}},
    {"/3001", {NVR_NOTICE(1205), NVR_NOTICE(3485)}},
    {"/3002", {NVR_NOTICE(1205)}},
    {"/3003", {NVR_NOTICE(1113)}},
    {"/3004", {NVR_WAIT(4011)}},
    {"/4000", {NVR_WAIT(1159), NVR_NOTICE(1160), NVR_NOTICE(1903)}},
    {"/4001", {NVR_WAIT(1162), NVR_NOTICE(3485), NVR_WAIT(3502)}},
    {"/4002", {NVR_WAIT(1153)}},
    {"/4003", {NVR_NOTICE(1160), NVR_NOTICE(1164), NVR_NOTICE(1903)}},
    {"/4004", {NVR_NOTICE(1165)}},
    {"/4005", {NVR_NOTICE(1166)}},
    {"/4006", {NVR_NOTICE(1170)}},
    {"/4007", {NVR_NOTICE(1112)}},
    {"/4008", {NVR_NOTICE(1149)}},
    {"/4009", {NVR_WAIT(1171)}},
    {"/4010", {NVR_NOTICE(3485), NVR_WAIT(3500)}},
    {"/4011", {NVR_NOTICE(1901)}},
    {"/4012", {NVR_NOTICE(1902)}},
    {"/4013", {NVR_NOTICE(1173), NVR_NOTICE(3485)}},
    {"/4014", {NVR_NOTICE(3485)}},
    {"/4017", {NVR_NOTICE(3485)}},
    {"/4018", {NVR_WAIT(3503)}},
    {"/4020", {NVR_WAIT_ANSWERED_BY(3109, 8103), NVR_NOTICE(3485), NVR_WAIT(3502)}},
    {"/4021", {NVR_WAIT(3506)}},
    {"/4022", {NVR_NOTICE(1167)}},
    {"/4023", {NVR_WAIT(1161)}},
    {"/4024", {NVR_NOTICE(3485)}},
    {"/4025", {NVR_WAIT(1176)}},
    {"/4026", {NVR_WAIT(1177)}},
    {"/4027", {NVR_NOTICE(1178)}},
};

NVR_COMMAND_ASKS(playback, playback_asks)

// Which member names each command's channel and the channel right it needs
// (NvrCommandChannels, modules/module.h). Rows without members: commands that steer a session
// by its id or name no channel; the search page ("/4023") answers only the sections of the
// channels the account may play, the stream addresses ("/4018") only those it may view.
static const NvrCommandChannels playback_channels[] = {
    {"/3000", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chnid")}},
    {"/3001", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/3002", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/3003", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/3004", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4000", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("channelId")}},
    {"/4001", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("channelId")}},
    {"/4002", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4003", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4004", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4005", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4006", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4007", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_LIST("chind")}},
    {"/4008", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_LIST("chind")}},
    {"/4009", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_LIST("chnid")}},
    {"/4010", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/4011", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/4012", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4013", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/4014", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4015", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4016", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4017", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4018", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4019", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4020", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MASK_BITS("mask")}},
    {"/4021", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4022", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4023", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4024", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4025", kChannelLiveView, ChannelInvalid::JsonError, {NVR_CHANNEL_MEMBER("ch")}},
    {"/4026", kChannelLiveView, ChannelInvalid::JsonError, {NVR_CHANNEL_MEMBER("ch")}},
    {"/4027", kChannelPlayback, ChannelInvalid::Silent, {}},
};

NVR_COMMAND_CHANNELS(playback, playback_channels)

NVR_MODULE_TABLE(playback, playback_cmds)

StreamState g_stream = {0, {0}, -1};

namespace {

struct StreamAnswer {
    int32_t code;
    size_t record_size;
    StreamAnswerFn builder;
    bool empty_is_error; // an answer without a whole record gets the JSON error at once
};

const StreamAnswer kAnswers[] = {
    {kAnsStatus, 4, on_get_status_cb, true},
    {kAnsPlayTime, 8, on_get_play_time_cb, true},
    {kAnsSearch, sizeof(PlaybackSection), on_search_playback_cb, false},
    {kAnsSearchPage, sizeof(PlaybackSection), on_search_playback_cb, false},
    {kAnsStart, 4, on_start_playback_cb, false},
    {kAnsJump, 4, on_get_jump_status_cb, true},
    {kAnsTranscode, sizeof(TranscodeState), on_transcoding_cb, true},
    {kAnsTranscodeState, sizeof(TranscodeState), on_transcoding_state_cb, true},
    {kAnsPicture, sizeof(PictureInfo), on_get_image_param_cb, true},
    {kAnsPlayTime2, 8, on_get_play_time_cb, true},
    {kAnsStartMask, sizeof(PlaybackMaskResult), on_start_playback_mask_cb, false},
    {kAnsJumpTime, 8, on_get_jump_time_cb, true},
    {kAnsJumpTimes, sizeof(PlaybackSessionTime), on_get_jump_times_cb, true},
    {kAnsPlayTimes, sizeof(PlaybackSessionTime), on_get_play_times_cb, false},
    {kAnsLive, sizeof(LiveStreamInfo), on_start_live_cb, true},
    {kAnsOpenSession, sizeof(PlaybackSessionInfo), on_open_session_cb, false},
    {kAnsStreamAddresses, sizeof(StreamAddresses), on_get_stream_addresses_cb, true},
    {kAnsExternPorts, sizeof(ExternPorts), on_get_extern_ports_cb, true},
    {kAnsBusyState, 4, on_get_busy_state_cb, true},
};

} // namespace

NVR_ANSWER_ROUTES(playback, kAnswers, builder)

void on_stream_callback(void *, const ZuMsgHeader *head, const void *payload)
{
    if (!head || !payload)
        return;
    size_t size = head->size > 0 ? static_cast<size_t>(head->size) : 0;
    // Export pieces keep coming while the export runs; an answer shorter than a record is ignored.
    if (head->code == kAnsExportData) {
        if (size >= sizeof(ExportPiece))
            on_get_download_playtime_cb(static_cast<int>(size / sizeof(ExportPiece)), payload);
        return;
    }
    // One response per request: a repeated or late answer must not append a second one.
    if (g_callback_done.load() != 0)
        return;
    for (const StreamAnswer &a : kAnswers) {
        if (a.code != head->code)
            continue;
        int count = static_cast<int>(size / a.record_size);
        if (count == 0 && a.empty_is_error) {
            stream_error();
            cgi_set_callback_done(1);
            return;
        }
        a.builder(count, static_cast<const uint8_t *>(payload));
        return;
    }
}

int stream_ask(int code, const void *payload, int len)
{
    cgi_start_ipc(on_stream_callback, code, len, payload, 0);
    int done = g_callback_done.load();
    cgi_stop_ipc();
    return done;
}

void stream_notify(int code, const void *payload, int len)
{
    cgi_start_ipc(on_stream_callback, code, len, payload, 1);
    cgi_stop_ipc();
}

void stream_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            1, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

void stream_error(void)
{
    cgi_error_to_webserver(1);
}

void stream_log(int32_t sub_type, int32_t chn_no, int32_t detail_kind, const void *detail, int32_t len)
{
    OperationLogRecord rec;
    cgi_init_log_info(&rec);
    rec.subType = sub_type;
    rec.parameter = kLogParamAll;
    rec.chnNo = chn_no;
    if (detail)
        zufs_log_pack_detail(&rec, detail_kind, detail, len);
    cgi_send_log_record(&rec, on_stream_callback);
}

bool read_decimal(const char *text, int *out)
{
    if (!text || !out)
        return false;
    const char *p = text[0] == '-' ? text + 1 : text;
    if (*p < '0' || *p > '9')
        return false;
    for (const char *q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool read_channel_text(const char *text, int *chn)
{
    if (!text || !chn || text[0] < '0' || text[0] > '9' || strlen(text) > 2)
        return false;
    for (const char *p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    int v = atoi(text);
    if (v > 63)
        return false;
    *chn = v;
    return true;
}

bool read_int(json_object *obj, const char *key, int *out)
{
    json_object *v = json_member(obj, key);
    if (!json_is_int(v))
        return false;
    *out = json_object_get_int(v);
    return true;
}

int int_or_zero(json_object *obj, const char *key)
{
    int v = 0;
    return read_int(obj, key, &v) ? v : 0;
}

int read_int_array(json_object *arr, int num, int32_t out[64])
{
    size_t len = json_array_len(arr);
    size_t limit = num < 0 ? 0 : static_cast<size_t>(num);
    if (limit > len)
        limit = len;
    if (limit > static_cast<size_t>(kMaxSessions))
        limit = kMaxSessions;
    int n = 0;
    for (size_t i = 0; i < limit; ++i) {
        json_object *e = json_array_at(arr, i);
        if (json_is_int(e))
            out[n++] = json_object_get_int(e);
    }
    // The whole array goes to the daemon: the entries behind the count are zero.
    for (int i = n; i < kMaxSessions; ++i)
        out[i] = 0;
    return n;
}

void format_local_time(int64_t t, char out[32])
{
    time_t tt = static_cast<time_t>(t);
    struct tm parts;
    memset(&parts, 0, sizeof parts);
    out[0] = '\0';
    if (localtime_r(&tt, &parts))
        strftime(out, 32, "%Y-%m-%d %H:%M:%S", &parts);
}

bool parse_local_time(const char *text, const char *format, int64_t *t, struct tm *parts)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    if (!text)
        return false;
    const char *end = strptime(text, format, &tm);
    if (!end || *end != '\0')
        return false;
    tm.tm_isdst = -1;
    struct tm copy = tm;
    time_t v = mktime(&copy);
    if (v == static_cast<time_t>(-1) && !(copy.tm_year == 69 && copy.tm_mon == 11 && copy.tm_mday == 31))
        return false;
    *t = static_cast<int64_t>(v);
    if (parts)
        *parts = tm;
    return true;
}
