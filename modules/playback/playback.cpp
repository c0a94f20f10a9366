// Playback control: recording search, the two-phase start of a playback session, and the steering
// commands (stop, pause, resume, step, speed, jump, play time). Steering commands do not wait, so
// their answer is "OK" whatever the daemon does.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/json.h"
#include "front/access.h"
#include "front/dispatchreq.h"
#include "modules/playback/playback.h"
#include "modules/playback/playback_records.h"
#include "platform/zudb.h"

StreamState g_stream = {0, {0}, -1};

namespace {

// Both starts write this log sub type after open_session returns, whatever that second phase
// answered.
constexpr int32_t kLogPlayback = 209;

// The answer is the bare text OK, not a JSON object like the ones the answer builders write.
void answer_ok()
{
    cgi_writeback_webserver(0, "OK");
}

// The session list of a steering command: the first "num" integer ids of "sid".
PlaybackSessionList session_list(json_object *req, const char *key, int num)
{
    PlaybackSessionList list;
    memset(&list, 0, sizeof list);
    int32_t ids[kMaxSessions]; // a packed record's member cannot be passed by pointer
    list.num = read_int_array(json_member(req, key), num, ids);
    memcpy(list.sid, ids, sizeof ids);
    return list;
}

void close_search(int32_t sid)
{
    PlaybackSessionList list;
    memset(&list, 0, sizeof list);
    list.sid[0] = sid;
    list.num = 1;
    nvr_notify(kReqCloseSearch, &list, sizeof list);
    nvr_notify(kReqCloseSession, &sid, sizeof sid);
}

// The channel count of the device, within what a mask text holds.
int channel_count()
{
    // The clamp keeps the loop that fills chnMask inside 64 entries: 128 becomes 64 and -1 becomes
    // 0, which leaves that loop nothing to write.
    int n = get_param_int(SQLITE_FILE_NAME, "max_cameras", 32);
    return n < 0 ? 0 : n > 64 ? 64 : n;
}

// Second phase of both starts: open the session the first phase named; 8502 writes the answer.
void open_session()
{
    int32_t sid = g_stream.playbackSid;
    if (nvr_ask(kReqOpenSession, &sid, sizeof sid, kNvrFormNone) == 0)
        nvr_write_form(kNvrFormJson);
}

// A time that cannot be converted gives an empty string, because format_local_time clears the
// buffer first.
json_object *time_text(int64_t t)
{
    char text[32];
    format_local_time(t, text);
    return json_object_new_string(text);
}

// Record text fields have a fixed size and may fill it without a terminator, so the length search
// stops at the end of the field.
json_object *bounded_text(const char *field, size_t size)
{
    return json_object_new_string_len(field, static_cast<int>(strnlen(field, size)));
}

// The bytes are copied rather than read through a cast pointer, because a position inside a
// message payload need not be aligned for the type.
int64_t read_i64(const uint8_t *p)
{
    int64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

int32_t read_i32(const uint8_t *p)
{
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void write_status(bool ok)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_string(ok ? "OK" : "ERROR"));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

// Answers 8115 and 8116: a list of session times under `list_key`, each {time_key, "sid"}.
void write_session_times(int count, const uint8_t *p, const char *list_key, const char *time_key)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_string("OK"));
    json_object *arr = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        PlaybackSessionTime t;
        memcpy(&t, p + static_cast<size_t>(i) * sizeof t, sizeof t);
        json_object *e = json_object_new_object();
        json_object_object_add(e, time_key, time_text(t.time));
        json_object_object_add(e, "sid", json_object_new_int(t.sid));
        json_object_array_add(arr, e);
    }
    json_object_object_add(o.get(), list_key, arr);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

} // namespace

void on_search_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    int chn = 0, sid = 0, stream = 0;
    json_object *start = json_member(req.get(), "time");
    json_object *end = json_member(req.get(), "endTime");
    if (!nvr_read_int(req.get(), "channelId", &chn) || !nvr_read_int(req.get(), "sid", &sid) ||
        !nvr_read_int(req.get(), "streamType", &stream) || !start || !end)
        return;
    // The channel indexes the mask text.
    if (chn < 0 || chn > 63)
        return;
    if (sid >= 0)
        close_search(sid);

    PlaybackSearch s;
    memset(&s, 0, sizeof s);
    int count = channel_count();
    for (int i = 0; i < count; ++i)
        s.chnMask[i] = '0';
    s.chnMask[chn] = '1';
    s.one = 1;
    s.subStream = stream == 1 ? 1 : 0;
    s.minusOne[0] = s.minusOne[1] = -1;
    json_copy_string(start, s.startTime, sizeof s.startTime);
    json_copy_string(end, s.endTime, sizeof s.endTime);
    if (nvr_ask(kReqSearch, &s, sizeof s, kNvrFormNone) == 0)
        nvr_write_form(kNvrFormJson);
}

void on_search_playback_page(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    PlaybackSearchPage page;
    memset(&page, 0, sizeof page);
    page.sid = nvr_int_exact(req.get(), "sid");
    page.page = nvr_int_exact(req.get(), "page");
    if (nvr_ask(kReqSearchPage, &page, sizeof page, kNvrFormNone) == 0)
        nvr_write_form(kNvrFormJson);
}

void on_start_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    int chn = -1, sid = 0;
    json_object *play = json_member(req.get(), "playTime");
    json_object *start = json_member(req.get(), "startTime");
    json_object *end = json_member(req.get(), "endTime");
    if (!nvr_read_int(req.get(), "channelId", &chn) || chn < 0 || chn > 63 || !play || !start || !end ||
        !nvr_read_int(req.get(), "sid", &sid))
        return;

    PlaybackStart s;
    memset(&s, 0, sizeof s);
    s.channel = chn;
    s.sid = sid;
    json_copy_string(start, s.startTime, sizeof s.startTime);
    json_copy_string(end, s.endTime, sizeof s.endTime);
    json_copy_string(play, s.playTime, sizeof s.playTime);
    int done = nvr_ask(kReqStart, &s, sizeof s, kNvrFormNone);
    if (done == 0 || done == 2) {
        nvr_write_form(kNvrFormJson);
        return;
    }
    g_stream.playbackSid = sid;
    memcpy(g_stream.realPlayTime, s.playTime, sizeof g_stream.realPlayTime);
    open_session();
    nvr_log(kLogPlayback, kLogParamAll, chn + 1);
}

// All eight masks and a play time that parses to a time not before the epoch.
int check_start_playback_mask(json_object *req, PlaybackStartMask *out)
{
    memset(out, 0, sizeof *out);
    for (int i = 0; i < 8; ++i) {
        char key[8];
        snprintf(key, sizeof key, "mask%d", i);
        int v = 0;
        if (!nvr_read_int(req, key, &v))
            return -1;
        out->mask[i] = v;
    }
    json_object *play = json_member(req, "playTime");
    if (!play || !json_object_is_type(play, json_type_string))
        return -1;
    int64_t t = 0;
    if (!parse_local_time(json_object_get_string(play), "%Y-%m-%d %H:%M:%S", &t) || t < 0)
        return -1;
    out->playTime = t;
    json_copy_string(play, out->playText, sizeof out->playText);
    return 0;
}

void on_start_playback_mask(char *request)
{
    JsonPtr req = json_parse_text(request);
    PlaybackStartMask s;
    if (!req || check_start_playback_mask(req.get(), &s) != 0)
        return;
    int done = nvr_ask(kReqStartMask, &s, sizeof s, kNvrFormNone);
    if (done == 0 || done == 2) {
        nvr_write_form(kNvrFormJson);
        return;
    }
    open_session();
    nvr_log(kLogPlayback, kLogParamAll, 0);
}

void on_get_playback_time(char *request)
{
    int sid = 0;
    if (!nvr_parse_decimal(request, &sid))
        return;
    int32_t id = sid;
    if (nvr_ask(kReqPlayTime, &id, sizeof id, kNvrFormNone) == 0)
        nvr_write_form(kNvrFormJson);
}

void on_stop_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    PlaybackSessionList list = session_list(req.get(), "sid", nvr_int_exact(req.get(), "num"));
    for (int i = 0; i < list.num; ++i)
        if (list.sid[i] >= 0)
            nvr_notify(kReqCloseSession, &list.sid[i], sizeof list.sid[i]);
    nvr_notify(kReqStop, &list, sizeof list);
    if (nvr_int_exact(req.get(), "close") == 1)
        nvr_notify(kReqCloseSearch, &list, sizeof list);
    answer_ok();
}

// Pause and single step: the same session list under another code.
static void send_session_list(char *request, int32_t code)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    PlaybackSessionList list = session_list(req.get(), "sid", nvr_int_exact(req.get(), "num"));
    nvr_notify(code, &list, sizeof list);
    answer_ok();
}

void on_pause_playback(char *request)
{
    send_session_list(request, kReqPause);
}

void on_step_foward_playback(char *request)
{
    send_session_list(request, kReqStepForward);
}

void on_resume_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t msg[2] = {nvr_int_exact(req.get(), "sid"), nvr_int_exact(req.get(), "direction")};
    nvr_notify(kReqResume, msg, sizeof msg);
    answer_ok();
}

void on_step_playback_batch(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    PlaybackSessionList list = session_list(req.get(), "sessionId", kMaxSessions);
    list.num = 0;
    nvr_notify(kReqStepBatch, &list, sizeof list);
    answer_ok();
}

// "chind" names the channel(s) being played: a number not below 0, or an array.
static bool check_chind(json_object *chind)
{
    if (json_object_is_type(chind, json_type_array))
        return true;
    return json_is_int(chind) && json_object_get_int(chind) >= 0;
}

void on_fastforward_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !check_chind(json_member(req.get(), "chind")))
        return;
    json_object *sids = json_member(req.get(), "sessionId");
    json_object *speeds = json_member(req.get(), "speed");
    int num = nvr_int_exact(req.get(), "num");
    PlaybackSessionList list;
    memset(&list, 0, sizeof list);
    size_t limit = num < 0 ? 0 : static_cast<size_t>(num);
    if (limit > json_array_len(sids))
        limit = json_array_len(sids);
    if (limit > static_cast<size_t>(kMaxSessions))
        limit = kMaxSessions;
    // A session keeps its own speed: both are taken from the same index.
    for (size_t i = 0; i < limit; ++i) {
        json_object *e = json_array_at(sids, i);
        if (!json_is_int(e))
            continue;
        json_object *sp = json_array_at(speeds, i);
        list.sid[list.num] = json_object_get_int(e);
        list.speed[list.num] = json_is_int(sp) ? json_object_get_int(sp) : 0;
        ++list.num;
    }
    nvr_notify(kReqFastForward, &list, sizeof list);
    answer_ok();
}

void on_slowforward_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *chind = json_member(req.get(), "chind");
    if (!req || !json_object_is_type(chind, json_type_array) || !check_chind(chind))
        return;
    PlaybackChannelSpeed s;
    memset(&s, 0, sizeof s);
    s.speed = nvr_int_exact(req.get(), "speed");
    int32_t chn[kMaxSessions];
    int n = read_int_array(chind, nvr_int_exact(req.get(), "num"), chn);
    for (int i = 0; i < n; ++i)
        if (chn[i] >= 0 && chn[i] <= 63)
            s.chn[s.num++] = chn[i];
    nvr_notify(kReqSlowForward, &s, sizeof s);
    answer_ok();
}

void on_set_speed_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    PlaybackSessionSpeed s;
    memset(&s, 0, sizeof s);
    s.speed = nvr_int_exact(req.get(), "speed");
    int32_t ids[kMaxSessions];
    s.num = read_int_array(json_member(req.get(), "sid"), nvr_int_exact(req.get(), "num"), ids);
    memcpy(s.sid, ids, sizeof ids);
    s.single = s.speed == 2 && s.num == 1 ? 1 : 0;
    nvr_notify(kReqSpeed, &s, sizeof s);
    answer_ok();
}

void on_jump_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *when = json_member(req.get(), "jumpTime");
    json_object *sids = json_member(req.get(), "sid");
    json_object *chns = json_member(req.get(), "chnid");
    int num = 0;
    if (!when || !sids || !chns || !nvr_read_int(req.get(), "num", &num))
        return;
    if (num < 1) {
        nvr_write_form(kNvrFormJson);
        return;
    }
    PlaybackJump j;
    memset(&j, 0, sizeof j);
    size_t limit = static_cast<size_t>(num);
    if (limit > json_array_len(chns))
        limit = json_array_len(chns);
    if (limit > json_array_len(sids))
        limit = json_array_len(sids);
    if (limit > static_cast<size_t>(kMaxSessions))
        limit = kMaxSessions;
    // Channel i plays session i: an entry is taken whole or skipped whole.
    for (size_t i = 0; i < limit; ++i) {
        json_object *c = json_array_at(chns, i);
        json_object *s = json_array_at(sids, i);
        if (!json_is_int(c) || !json_is_int(s))
            continue;
        int chn = json_object_get_int(c);
        if (chn < 0 || chn > 63)
            continue;
        j.chn[j.num] = chn;
        j.sid[j.num] = json_object_get_int(s);
        ++j.num;
    }
    if (j.num == 0) {
        nvr_write_form(kNvrFormJson);
        return;
    }
    json_copy_string(when, j.jumpTime, sizeof j.jumpTime);
    if (nvr_ask(kReqJump, &j, sizeof j, kNvrFormNone) != 1)
        nvr_write_form(kNvrFormJson);
}

// ---- answer builders ----

void on_get_status_cb(const NvrAnswer &a)
{
    write_status(read_i32(a.data) != -1);
}

void on_get_jump_status_cb(const NvrAnswer &a)
{
    write_status(read_i32(a.data) == 0);
}

void on_get_play_time_cb(const NvrAnswer &a)
{
    int64_t t = read_i64(a.data);
    if (t <= 0) {
        nvr_write_form(kNvrFormJson);
        cgi_set_callback_done(1);
        return;
    }
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_string("OK"));
    json_object_object_add(o.get(), "curPlayTime", time_text(t));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_search_playback_cb(const NvrAnswer &a)
{
    // Only the sections of channels the account may play: a page of a search is asked for by the
    // search's id alone, whoever started it.
    std::vector<PlaybackSection> kept;
    for (int i = 0; i < a.count; ++i) {
        PlaybackSection s;
        memcpy(&s, a.data + static_cast<size_t>(i) * sizeof s, sizeof s);
        if (cgi_channel_granted(kChannelPlayback, s.channel))
            kept.push_back(s);
    }
    JsonPtr o(json_object_new_object());
    if (kept.empty()) {
        json_object_object_add(o.get(), "status", json_object_new_string("NO MATCHES"));
        nvr_write_json(o.get());
        cgi_set_callback_done(1);
        return;
    }
    json_object_object_add(o.get(), "status", json_object_new_string("OK"));
    json_object_object_add(o.get(), "camId", json_object_new_int(kept.back().channel));
    json_object_object_add(o.get(), "sectionNum", json_object_new_int(static_cast<int32_t>(kept.size())));
    json_object_object_add(o.get(), "sid", json_object_new_int(kept.front().sid));
    json_object *arr = json_object_new_array();
    for (const PlaybackSection &s : kept) {
        json_object *e = json_object_new_object();
        json_object_object_add(e, "startTime", bounded_text(s.startTime, sizeof s.startTime));
        json_object_object_add(e, "endTime", bounded_text(s.endTime, sizeof s.endTime));
        json_object_object_add(e, "recordType", json_object_new_int(s.recordType));
        json_object_object_add(e, "lock", json_object_new_int(s.lock));
        json_object_array_add(arr, e);
    }
    json_object_object_add(o.get(), "section", arr);
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_start_playback_cb(const NvrAnswer &a)
{
    cgi_set_callback_done(a.count > 0 && read_i32(a.data) < 0 ? 2 : 1);
}

void on_start_playback_mask_cb(const NvrAnswer &a)
{
    if (a.count > 0) {
        PlaybackMaskResult r;
        memcpy(&r, a.data, sizeof r);
        if (r.status != 0) {
            cgi_set_callback_done(2);
            return;
        }
        g_stream.playbackSid = r.sid;
        memcpy(g_stream.realPlayTime, r.realPlayTime, sizeof g_stream.realPlayTime);
        g_stream.realPlayTime[sizeof g_stream.realPlayTime - 1] = '\0';
    }
    cgi_set_callback_done(1);
}

void on_get_jump_time_cb(const NvrAnswer &a)
{
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "status", json_object_new_string("OK"));
    json_object_object_add(o.get(), "realJumpTime", time_text(read_i64(a.data)));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_get_jump_times_cb(const NvrAnswer &a)
{
    write_session_times(a.count, a.data, "JumpTime", "realJumpTime");
}

void on_get_play_times_cb(const NvrAnswer &a)
{
    write_session_times(a.count, a.data, "curPlayTime", "PlayTime");
}

void on_open_session_cb(const NvrAnswer &a)
{
    if (a.count > 0) {
        PlaybackSessionInfo s;
        memcpy(&s, a.data, sizeof s);
        JsonPtr o(json_object_new_object());
        json_object_object_add(o.get(), "sessionId", json_object_new_int(s.sid));
        json_object_object_add(o.get(), "sourcePath", bounded_text(s.sourcePath, sizeof s.sourcePath));
        json_object_object_add(o.get(), "port", json_object_new_int(s.port));
        json_object_object_add(o.get(), "status", json_object_new_string("OK"));
        json_object_object_add(o.get(), "realPlayTime",
                               bounded_text(g_stream.realPlayTime, sizeof g_stream.realPlayTime));
        json_object_object_add(o.get(), "external_port", json_object_new_int(s.externalPort));
        json_object_object_add(o.get(), "external_http_port", json_object_new_int(s.externalHttpPort));
        json_object_object_add(o.get(), "ddns_port", json_object_new_int(s.ddnsPort));
        json_object_object_add(o.get(), "ddns_http_port", json_object_new_int(s.ddnsHttpPort));
        nvr_write_json(o.get());
    }
    cgi_set_callback_done(1);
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
