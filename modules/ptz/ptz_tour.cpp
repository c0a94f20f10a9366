// PTZ tours: run and stop, set (stored, and sent as an array of points), fisheye set (sent as a
// struct of arrays, not stored) and clear ("/5002", "/5003", "/6055"-"/6057"). A channel outside
// 0..63 ends every one of them, a tour id outside 1..8 one that indexes a table, before anything
// is touched.
#include <json-c/json.h>

#include <cstring>
#include <memory>

#include "front/dispatchreq.h"
#include "modules/ptz/ptz.h"
#include "modules/ptz/ptz_records.h"
#include "platform/zudb.h"

namespace {

void tour_control(const char *request, int code)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t chn = 0;
    if (!ptz_channel(req.get(), "chn", &chn))
        return;
    PtzTourControl msg;
    memset(&msg, 0, sizeof msg);
    msg.channel = chn;
    msg.tourId = nvr_int(req.get(), "tourid");
    msg.fisheyeType = nvr_int(req.get(), "fisheyeType");
    msg.streamId = nvr_int(req.get(), "streamId");
    nvr_notify(code, &msg, sizeof msg);
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogMove, msg.channel);
}

// A tour request: channel 0..63, tour id 1..8, rowsize clamped to 0..48. Null when it must end.
JsonPtr parse_tour(const char *request, int32_t *chn, int32_t *tour_id, int *rows)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return nullptr;
    *tour_id = nvr_int(req.get(), "tourid");
    if (!ptz_channel(req.get(), "chn", chn) || *tour_id < 1 || *tour_id > kPtzTours)
        return nullptr;
    int32_t n = nvr_int(req.get(), "rowsize");
    *rows = n < 0 ? 0 : (n > kPtzTourPoints ? kPtzTourPoints : n);
    return req;
}

// Point i of "path"; false when the element is missing or not an object (the point is skipped).
bool path_point(json_object *req, int i, PtzTourPoint *pt)
{
    json_object *el = json_array_at(json_member(req, "path"), static_cast<size_t>(i));
    if (!el || !json_object_is_type(el, json_type_object))
        return false;
    pt->preset = nvr_int(el, "preset");
    pt->speed = nvr_int(el, "speed");
    pt->time = nvr_int(el, "time");
    return true;
}

} // namespace

void on_set_ptz_tour_run(char *request) { tour_control(request, kReqPtzTourRun); }

void on_set_ptz_tour_stop(char *request) { tour_control(request, kReqPtzTourStop); }

void on_set_ptz_tour_set(char *request)
{
    int32_t chn = 0, tour_id = 0;
    int rows = 0;
    JsonPtr req = parse_tour(request, &chn, &tour_id, &rows);
    if (!req)
        return;
    PtzTourTable table;
    read_ptz_tour(SQLITE_FILE_NAME, &table, chn);
    PtzTourRequest msg;
    memset(&msg, 0, sizeof msg);
    msg.channel = chn;
    msg.tourId = tour_id;
    msg.count = rows;
    // Points from rowsize on keep their stored values and go out as 0.
    for (int i = 0; i < rows; ++i) {
        PtzTourPoint pt;
        if (!path_point(req.get(), i, &pt))
            continue;
        msg.point[i] = pt;
        table.tour[tour_id - 1][i] = pt;
    }
    write_ptz_tour(SQLITE_FILE_NAME, &table, chn);
    nvr_notify(kReqPtzTourSet, &msg, sizeof msg);
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogSettings, chn);
}

void on_set_fish_ptz_tour_set(char *request)
{
    int32_t chn = 0, tour_id = 0;
    int rows = 0;
    JsonPtr req = parse_tour(request, &chn, &tour_id, &rows);
    if (!req)
        return;
    std::unique_ptr<PtzFisheyeTourRequest> msg(new PtzFisheyeTourRequest);
    memset(msg.get(), 0, sizeof *msg);
    msg->channel = chn;
    msg->streamId = nvr_int(req.get(), "streamId");
    msg->tourIndex = tour_id - 1;
    PtzTourColumns &tour = msg->tour[tour_id - 1];
    for (int i = 0; i < rows; ++i) {
        PtzTourPoint pt;
        if (!path_point(req.get(), i, &pt))
            continue;
        tour.preset[i] = pt.preset;
        tour.time[i] = pt.time;
        tour.speed[i] = pt.speed;
    }
    nvr_notify(kReqPtzFisheyeTourSet, msg.get(), sizeof *msg);
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogSettings, chn);
}

void on_set_ptz_tour_clear(char *request)
{
    int32_t chn = 0, tour_id = 0;
    int rows = 0;
    JsonPtr req = parse_tour(request, &chn, &tour_id, &rows);
    if (!req)
        return;
    PtzTourTable table;
    read_ptz_tour(SQLITE_FILE_NAME, &table, chn);
    // Emptying a point takes only its preset; dwell times and speeds stay for the next set.
    for (PtzTourPoint &pt : table.tour[tour_id - 1])
        pt.preset = 0;
    write_ptz_tour(SQLITE_FILE_NAME, &table, chn);
    PtzTourControl msg;
    memset(&msg, 0, sizeof msg);
    msg.channel = chn;
    msg.tourId = tour_id;
    msg.fisheyeType = nvr_int(req.get(), "fisheyeType");
    msg.streamId = nvr_int(req.get(), "streamId");
    nvr_notify(kReqPtzTourClear, &msg, sizeof msg);
    cgi_writeback_webserver(kPtzErrText, "OK");
    ptz_log(kPtzLogSettings, chn);
}
