// Export download: one channel's recording between two times, streamed to the browser as an AVI
// file while the daemon delivers it, plus the export-state and stop commands. The export ends as
// soon as the daemon reports the last piece (or the writer stops).
#include <json-c/json.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "core/json.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "modules/playback/playback.h"
#include "modules/playback/playback_records.h"
#include "modules/playback/remote_backup.h"
#include "platform/paths.h"

namespace {

constexpr const char *kExportMarker = "/tmp/pbdownload";
constexpr int32_t kLogExport = 209;
constexpr int kPipeBytes = 1024 * 1024;

// The download of this process: the AVI handle (read by the receiving thread) and whether the
// daemon has said the export is over.
struct DownloadState {
    std::atomic<ZuAviFile *> avi{nullptr};
    std::atomic<int> finished{0};
};
DownloadState g_download;

bool marker_exists()
{
    return access(nvr_path(kExportMarker).c_str(), F_OK) == 0;
}

// "year_month_day_hour_minute_second_epoch" of a parsed time.
void name_part(const struct tm &t, int64_t epoch, char *out, size_t size)
{
    snprintf(out, size, "%d_%d_%d_%d_%d_%d_%lld", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
             t.tm_sec, static_cast<long long>(epoch));
}

void request_time(const struct tm &t, char out[32])
{
    snprintf(out, 32, "%d-%d-%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

} // namespace

void on_get_download_playtime_cb(const NvrAnswer &a)
{
    if (a.count < 1 || !a.data)
        return;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(a.data);
    int32_t position, length;
    memcpy(&position, p + offsetof(ExportPiece, position), sizeof position);
    memcpy(&length, p + offsetof(ExportPiece, length), sizeof length);
    if (!g_download.avi.load() || length == kExportPieceEnd) {
        g_download.finished = 1;
        return;
    }
    if (length == kExportPieceInterrupted) {
        remote_backup_zufs_interrup();
        g_download.finished = 1;
        return;
    }
    if (length < 0)
        return;
    if (length > kExportPieceMax)
        length = kExportPieceMax;
    AviFrameHeader header;
    memcpy(&header, p, sizeof header);
    header.dataRef = reinterpret_cast<uintptr_t>(p + offsetof(ExportPiece, data));
    remote_backup_zufs_write(&header, position, length);
}

void on_download_playback(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *start = json_member(req.get(), "startTime");
    json_object *end = json_member(req.get(), "endTime");
    int chn = -1;
    if (!nvr_read_int(req.get(), "id", &chn) || chn < 0 || chn > 63 || !json_object_is_type(start, json_type_string) ||
        !json_object_is_type(end, json_type_string))
        return;
    if (marker_exists()) {
        cgi_writeback_webserver(0, "BUSY NOW");
        return;
    }
    const char *kForm = "%Y-%m-%dT%H:%M:%SZ";
    struct tm ts, te;
    int64_t t_start = 0, t_end = 0;
    if (!parse_local_time(json_object_get_string(start), kForm, &t_start, &ts) ||
        !parse_local_time(json_object_get_string(end), kForm, &t_end, &te))
        return;

    char from[64], to[64], name[256];
    name_part(ts, t_start, from, sizeof from);
    name_part(te, t_end, to, sizeof to);
    snprintf(name, sizeof name, "%lluDDD%s-%s_%d.avi", 1ULL << chn, from, to, chn);
    name[127] = '\0';
    nvr_log(kLogExport, kLogParamAll, chn + 1);

    ExportRequest ex;
    memset(&ex, 0, sizeof ex);
    ex.channel = chn;
    ex.streamType = nvr_int_exact(req.get(), "streamType");
    request_time(ts, ex.startTime);
    request_time(te, ex.endTime);

    FILE *out = cgi_response_begin();
    if (!out)
        return;
    fprintf(out, "Content-Type:application/octet-stream\r\n");
    fprintf(out, "Content-Disposition: attachment; filename= %s\r\n\r\n", name);
    fflush(out);
    if (nice(19) == -1) {
        // Priority stays as it was; the export still runs.
    }
    // A browser that goes away ends the export through a failed write, not a signal.
    signal(SIGPIPE, SIG_IGN);
    // A pipe to the web server takes whole frames at once instead of 64 KiB at a time.
    fcntl(fileno(out), F_SETPIPE_SZ, kPipeBytes);

    ZuAviFile *avi = nullptr;
    if (remote_backup_zufs_open(out, &avi) == 0) {
        g_download.finished = 0;
        g_download.avi = avi;
        cgi_start_ipc_stream(nvr_module_callback(), kReqExport, sizeof ex, &ex);
        while (!g_download.finished.load() && remote_backup_task_run_status())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // No callback may still be writing into the writer when it is torn down.
        cgi_stop_ipc();
        g_download.avi = nullptr;
        remote_backup_zufs_close(avi);
    }
    fflush(out);
}

void on_get_download_state(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !json_object_is_type(req.get(), json_type_object))
        return;
    cgi_writeback_webserver(0, marker_exists() ? "{\"isOK\": 0}" : "{\"isOK\": 1}");
}

void on_stop_download(char *)
{
    unlink(nvr_path(kExportMarker).c_str());
    nvr_notify(kReqStopExport, nullptr, 0);
    cgi_writeback_webserver(0, "OK");
}
