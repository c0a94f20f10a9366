// Record settings per channel (pre/post recording, audio, expiry, recording stream, ANR), the
// daemon's record support state and its stream lists.
#include <json-c/json.h>

#include <cstring>

#include "core/json.h"
#include "front/dispatchreq.h"
#include "core/records/camera.h"
#include "modules/record/record.h"
#include "core/records/record.h"
#include "platform/zudb.h"

namespace {

// Serves the per-channel settings, which are spread over the record and the camera tables, and
// passes on what the daemon reports. A set request checks its input, works out from the stored
// records which channels need which write, stores them, and then asks the daemon to switch ANR.
// Requests that ask the daemon write no answer on success; the matching _cb function does that
// when the reply arrives, clamping any count in it before using it as a loop bound.
constexpr int32_t kLogParamRecordSettings = 906;
constexpr int32_t kProtocolNoAnr = 1; // cameras of this protocol cannot replenish recordings

bool zero_or_one(json_object *obj, const char *key)
{
    int32_t v = nvr_int(obj, key);
    return v == 0 || v == 1;
}

int check_record_setting_info(json_object *obj)
{
    // These keys must be present, whatever their value; the flags and the stream type further down
    // are judged by the value nvr_int gives.
    if (!json_member(obj, "cnt") || !json_member(obj, "chnid") || !json_member(obj, "camAnr"))
        return -1;
    if (!json_member(obj, "prevRecordDuration") || nvr_int(obj, "prevRecordDuration") < 0)
        return -1;
    if (!json_member(obj, "postRecordDuration"))
        return -1;
    int32_t stream = nvr_int(obj, "recordStreamType");
    if (!zero_or_one(obj, "prevRecordOn") || !zero_or_one(obj, "postRecordOn") || !zero_or_one(obj, "audioEnable") ||
        stream < 0 || stream > 2)
        return -1;
    return 0;
}

// Sets one int32 field of the camera records of every channel in the mask.
int write_camera_field(size_t offset, int32_t value, uint64_t mask)
{
    for (int c = 0; c < kRecordChannels; ++c) {
        if (!(mask & (1ULL << c)))
            continue;
        CameraRecord cam;
        if (read_camera(SQLITE_FILE_NAME, &cam, c) < 0)
            return -1;
        // The offset must be that of an int32_t member of CameraRecord, since nothing here checks
        // it. The record is read afresh for each call, so two calls for different fields of one
        // camera do not undo each other.
        memcpy(reinterpret_cast<uint8_t *>(&cam) + offset, &value, sizeof value);
        if (write_camera(SQLITE_FILE_NAME, &cam) < 0)
            return -1;
    }
    return 0;
}

// `count` int32 values of a packed answer.
json_object *int_array(const void *values, int count)
{
    json_object *arr = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        int32_t v;
        // Copied bytewise because a packed struct does not guarantee alignment for int32_t; value
        // 3 starts at byte 12.
        memcpy(&v, static_cast<const uint8_t *>(values) + i * sizeof v, sizeof v);
        json_object_array_add(arr, json_object_new_int(v));
    }
    return arr;
}

// Limits a count from the daemon to 0..64, the size of the per-channel arrays: -1 becomes 0 and 70
// becomes 64.
int clamp_count(int32_t n) { return n < 0 ? 0 : (n > kRecordChannels ? kRecordChannels : n); }

} // namespace

void on_get_record_setting(char *req)
{
    int32_t chn = 0;
    if (nvr_channel_from_text(req, &chn) < 0)
        return;
    RecordRecord rec;
    CameraRecord cam;
    // The answer merges both tables, so if either read fails nothing is written.
    if (read_record(SQLITE_FILE_NAME, &rec, chn) < 0 || read_camera(SQLITE_FILE_NAME, &cam, chn) < 0)
        return;
    struct {
        const char *key;
        int32_t value;
    } fields[] = {
        {"id", chn},
        {"prevRecordOn", rec.prevRecordOn},
        {"prevRecordDuration", rec.prevRecordDuration},
        {"postRecordOn", rec.postRecordOn},
        {"postRecordDuration", rec.postRecordDuration},
        {"audioEnable", rec.audioEnable},
        {"recordStreamType", cam.record_stream_type},
        {"recordExpDate", rec.recordExpDate},
        {"cameraAnr", cam.noise_reduction}, // the camera record's ANR switch
        {"camEnable", cam.enable},
        {"camProtocol", cam.protocol},
        {"poeChannel", cam.poe_channel},
    };
    JsonPtr o(json_object_new_object());
    for (const auto &f : fields)
        json_object_object_add(o.get(), f.key, json_object_new_int(f.value));
    nvr_write_json(o.get());
}

void on_set_record_setting(char *req)
{
    JsonPtr obj = json_parse_text(req);
    if (!obj || check_record_setting_info(obj.get()) < 0)
        return;
    json_object *o = obj.get();
    int32_t stream = nvr_int(o, "recordStreamType");
    int32_t anr = nvr_int(o, "camAnr");

    // Static arrays keep the previous request's values, so both reads must succeed before an entry
    // is used.
    static RecordRecord recs[kRecordChannels];
    static CameraRecord cams[kRecordChannels];
    if (read_records(SQLITE_FILE_NAME, recs, nullptr) < 0 || read_cameras(SQLITE_FILE_NAME, cams, nullptr) < 0)
        return;

    RecordSettingsNotice notice;
    AnrRequest anr_req;
    // Both structs are sent at full size, so the entries after count must be zero, not leftover
    // stack bytes.
    memset(&notice, 0, sizeof notice);
    memset(&anr_req, 0, sizeof anr_req);
    anr_req.anr = anr;
    // One mask per kind of write: record settings for each valid channel named, stream type and
    // ANR only where the stored camera value differs.
    uint64_t record_mask = 0, stream_mask = 0, anr_mask = 0;
    json_object *chns = json_member(o, "chnid");
    int64_t cnt = json_object_get_int64(json_member(o, "cnt"));
    for (size_t i = 0; i < json_array_len(chns) && static_cast<int64_t>(i) < cnt && i < kRecordChannels; ++i) {
        json_object *e = json_array_at(chns, i);
        if (!json_is_int(e))
            continue;
        int64_t c = json_object_get_int64(e);
        // A channel named twice is listed once: the daemon's lists hold 64 entries.
        if (c < 0 || c >= kRecordChannels || (record_mask & (1ULL << c)))
            continue;
        record_mask |= 1ULL << c;
        RecordRecord &r = recs[c];
        r.prevRecordOn = nvr_int(o, "prevRecordOn");
        r.prevRecordDuration = nvr_int(o, "prevRecordDuration");
        r.postRecordOn = nvr_int(o, "postRecordOn");
        r.postRecordDuration = nvr_int(o, "postRecordDuration");
        r.audioEnable = nvr_int(o, "audioEnable");
        r.recordExpDate = nvr_int(o, "recordExpDate");
        // Cannot run past the list: each channel gets here once at most, and there are 64 of them.
        notice.channels[notice.count++] = static_cast<int32_t>(c);
        const CameraRecord &cam = cams[c];
        if (cam.record_stream_type != stream)
            stream_mask |= 1ULL << c;
        bool can_replenish = cam.enable != 0 && cam.poe_channel == 0 && cam.protocol != kProtocolNoAnr;
        // Switching ANR off is allowed for any camera, switching it on only for one that can
        // replenish. With camAnr 1, a camera on poe_channel 3 is left out; with camAnr 0 the same
        // camera is included if its switch was on.
        if (cam.noise_reduction != anr && (anr == 0 || can_replenish)) {
            anr_req.channels[anr_req.count++] = static_cast<int32_t>(c);
            anr_mask |= 1ULL << c;
        }
    }
    for (int c = 0; c < kRecordChannels; ++c) {
        if ((record_mask & (1ULL << c)) && write_record(SQLITE_FILE_NAME, &recs[c]) < 0) {
            zudb_rollback_all();
            cgi_error_to_webserver(kRecordErrJson);
            return;
        }
    }
    // ANR is stored only for the channels also listed in anr_req, so the database and the request
    // to the daemon name the same cameras. A failure here also rolls back the record writes above.
    if (write_camera_field(offsetof(CameraRecord, noise_reduction), anr, anr_mask) < 0 ||
        write_camera_field(offsetof(CameraRecord, record_stream_type), stream, stream_mask) < 0) {
        zudb_rollback_all();
        cgi_error_to_webserver(kRecordErrJson);
        return;
    }
    nvr_notify(kReqRecordSettingsChanged, &notice, sizeof notice);
    nvr_log(kRecordLogSubType, kLogParamRecordSettings, 0);
    // Asked even when no channel needs an ANR change, because the browser's answer comes from
    // on_set_record_setting_cb.
    nvr_ask(kReqCameraAnr, &anr_req, sizeof anr_req, kNvrFormJson);
}

void on_set_record_setting_cb(const NvrAnswer &answer)
{
    AnrAnswer a;
    memcpy(&a, answer.data, sizeof a);
    int count = clamp_count(a.count);
    int resp = 0;
    // Results count only when flag is set and more than one channel was reported; then a single
    // nonzero result makes resp -1. Results 0, 5, 0 give -1, while a lone 5 gives 0.
    if (a.flag != 0 && count > 1)
        for (int i = 0; i < count; ++i)
            if (a.results[i] != 0)
                resp = -1;
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "resp", json_object_new_int(resp));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_get_record_support(char *req)
{
    int32_t chn = 0;
    if (nvr_channel_from_text(req, &chn) < 0)
        return;
    // The payload is the bare channel number; on_get_record_support_cb writes the answer.
    nvr_ask(kReqRecordSupport, &chn, sizeof chn, kNvrFormJson);
}

void on_get_record_support_cb(const NvrAnswer &answer)
{
    RecordSupportAnswer a;
    // The copy relies on the answer table, which turns away payloads shorter than the record.
    memcpy(&a, answer.data, sizeof a);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "chnid", json_object_new_int(a.chnid));
    json_object_object_add(o.get(), "support", json_object_new_int(a.support));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}

void on_get_record_stream_list(char *)
{
    nvr_ask(kReqStreamLists, nullptr, 0, kNvrFormJson);
}

void on_get_record_stream_list_cb(const NvrAnswer &answer)
{
    static StreamListAnswer a;
    memcpy(&a, answer.data, sizeof a);
    // The same clamped n sets the length of both lists and "size", so the three agree in the
    // answer.
    int n = clamp_count(a.count);
    JsonPtr o(json_object_new_object());
    json_object_object_add(o.get(), "primary", int_array(a.primary, n));
    json_object_object_add(o.get(), "secondary", int_array(a.secondary, n));
    json_object_object_add(o.get(), "size", json_object_new_int(n));
    nvr_write_json(o.get());
    cgi_set_callback_done(1);
}
