// Maintenance: restart and its state, restore defaults, configuration export, import and
// download through the profile tool razudoduv (always an argument vector, the uploaded path one
// argument), the device's identity and facts, retention of logs and pictures.
#include <json-c/json.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "core/records/network.h"
#include "modules/system/admin.h"
#include "modules/system/system.h"
#include "core/records/video.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/zudb.h"
#include "platform/zudb_family.h"

// Answers the web requests that restart or reset the device, move its configuration in and out,
// and read or change its identity and retention settings. The setters check the request first,
// then store through the SQLite record helpers, and only then tell the daemon over IPC and answer
// "OK". Export and download are two requests joined by a path file: the first has the tool create
// the export, the second reads the file's name back, streams the file and deletes it. The system
// facts answer is also split: the request handler fills g_facts and asks the daemon, and the
// callback merges both sources into one JSON object, so g_facts must be complete before the
// question goes out.
ZUDB_SINGLE_RECORD(disk_maintain, MaintainRecord, "disk_maintain")

namespace {

// Only the readability of this file is tested, never its content.
const char kCoreMarker[] = "/tmp/zucore";
const char kExportFolder[] = "/tmp";
const char kExportPathFile[] = "/tmp/.export_down_file";
// The first argument of the answer and error calls: 0 goes with plain text answers, 1 with JSON
// ones.
constexpr int kErrText = 0;
constexpr int kErrJson = 1;
constexpr int kDefaultInterval = 20;

// What the system facts answer needs besides the daemon's record, read before it is asked.
struct SystemFacts {
    char plugin[64];
    char mplugin[64];
    char company[64];
    int zufsDbup;
    int transProtocol;
    int streamInfo;
    int oemOnlineUpdate;
    std::string uptime;
} g_facts;

// Up to max bytes of a small file; "" when it cannot be read.
std::string read_small_file(const char *abs_path, size_t max)
{
    int fd = open(nvr_path(abs_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    // The string is sized to max up front so that read() can fill it in place; the unused tail is
    // cut off below.
    std::string s(max, '\0');
    size_t got = 0;
    // One read() may deliver less than asked, so the loop goes on until max bytes, end of file or
    // an error. Bytes read before an error are kept.
    while (got < max) {
        ssize_t n = read(fd, &s[got], max - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Cuts at the first NUL as well as at the bytes read, so a NUL-padded file yields just its
    // leading text.
    s.resize(strnlen(s.c_str(), got));
    // The tool may end the path with a line break.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The part after the last slash: "/tmp/a.cfg" gives "a.cfg", a text without a slash comes back
// whole, and one ending in a slash gives "".
std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The uptime text: cut 5 characters before "users", else 2 before the first 'l'; a cut that
// would fall before the text's start keeps nothing.
std::string uptime_text(const std::string &out)
{
    // In "up 2:04,  2 users" the five characters before "users" are the comma, two spaces, the
    // digit and a space, so "up 2:04" remains.
    size_t at = out.find("users");
    if (at != std::string::npos)
        return out.substr(0, at >= 5 ? at - 5 : 0);
    // Without "users", as in "up 2:04,  load average", the first 'l' starts "load" and the cut
    // drops the two spaces before it, leaving "up 2:04,".
    at = out.find('l');
    if (at != std::string::npos)
        return out.substr(0, at >= 2 ? at - 2 : 0);
    return out;
}

// Accepts the integers -1, 0, 1 and the even numbers from 2 to 12; 7 and 14 fail, as does a value
// that is not an integer.
bool retention_valid(json_object *v)
{
    if (!json_is_int(v))
        return false;
    int n = json_object_get_int(v);
    return n == -1 || n == 0 || n == 1 || (n >= 2 && n <= 12 && n % 2 == 0);
}

// The length is bounded by the field size, so a fixed record field filled to its last byte without
// a NUL is not read past its end. The new string belongs to the object afterwards.
void add_text(json_object *o, const char *key, const char *field, size_t size)
{
    json_object_object_add(o, key, json_object_new_string_len(field, static_cast<int>(strnlen(field, size))));
}

void add_int(json_object *o, const char *key, int v)
{
    json_object_object_add(o, key, json_object_new_int(v));
}

// The exported file named by the path file: a regular file (no link followed) directly in the
// export folder, never the path file itself. Its descriptor, or -1.
int open_exported_file(const std::string &path, std::string *real)
{
    // The checks work on the device path as written in the path file; nvr_path() is applied only
    // after they pass. "/tmp/a.bin" is accepted, "/tmp/sub/a.bin" is not, because a slash remains
    // after the prefix.
    std::string prefix = std::string(kExportFolder) + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return -1;
    std::string name = path.substr(prefix.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        path == kExportPathFile)
        return -1;
    *real = nvr_path(path.c_str());
    int fd = open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // The type is asked of the open descriptor and not of the path, so the file checked is the
    // very file that will be read, even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int read_disk_maintain_info(MaintainRecord *rec)
{
    return read_disk_maintain(SQLITE_FILE_NAME, rec);
}

int write_disk_maintain_info(const MaintainRecord *rec)
{
    return write_disk_maintain(SQLITE_FILE_NAME, rec);
}

void admin_restart(void)
{
    nvr_log(200, kLogParamAll, 0);
    nvr_notify(kReqRestart, nullptr, 0);
}

// The text returned by json-c is owned by obj, so obj must stay alive until the answer is written.
// A null object writes nothing.
void admin_write_json(json_object *obj)
{
    if (obj)
        cgi_writeback_webserver(
            kErrJson, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
}

void on_restart_device(char *)
{
    admin_restart();
    cgi_writeback_webserver(kErrText, "OK");
}

void on_get_restart_state(char *)
{
    MotionRecord m;
    // Polling the state also repairs the motion record: an interval stored as 0 becomes 20, and
    // the record is written back only if one of the two was 0. A failed read skips this and does
    // not affect the answer.
    if (read_motion(SQLITE_FILE_NAME, &m, 0) == 0 && (m.interval == 0 || m.email_interval == 0)) {
        if (m.interval == 0)
            m.interval = kDefaultInterval;
        if (m.email_interval == 0)
            m.email_interval = kDefaultInterval;
        write_motion(SQLITE_FILE_NAME, &m);
    }
    cgi_writeback_webserver(kErrText, access(nvr_path(kCoreMarker).c_str(), R_OK) == 0 ? "OK" : "NO OK");
}

void on_restore_device(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    int32_t flags[2] = {0, 0};
    json_object *v;
    if ((v = json_member(req.get(), "keepIp")))
        flags[0] = json_object_get_int(v);
    if ((v = json_member(req.get(), "keepUser")))
        flags[1] = json_object_get_int(v);
    cgi_writeback_webserver(kErrText, "OK");
    nvr_notify(kReqRestoreFlags, flags, sizeof flags);
    nvr_notify(kReqRestoreDefaults, nullptr, 0);
    nvr_log(215, kLogParamAll, 0);
    nvr_notify(kReqRestart, nullptr, 0);
}

void on_export_config(char *)
{
    // The tool writes where this device's /tmp really is, and names the file by its device path.
    if (run_program({"razudoduv", "-e", nvr_path(kExportFolder)}) != 0) {
        cgi_error_to_webserver(kErrText);
        return;
    }
    std::string path = read_small_file(kExportPathFile, 256);
    std::string answer = "OK";
    if (path.find('/') != std::string::npos)
        answer = "OK filename=" + base_name(path) + "\r\n";
    nvr_log(213, kLogParamAll, 0);
    cgi_writeback_webserver(kErrText, answer.c_str());
}

void on_import_config(char *request)
{
    std::string path = nvr_stored_upload(request);
    if (path.empty()) {
        cgi_error_to_webserver(kErrText);
        return;
    }
    // The tool has the file now; a failed import leaves it in /tmp.
    cgiUploadHandedOn();
    if (run_program({"razudoduv", "-i", path}) != 0 || unlink(path.c_str()) != 0) {
        cgi_error_to_webserver(kErrText);
        return;
    }
    cgi_writeback_webserver(kErrText, "OK");
    nvr_log(214, kLogParamAll, 0);
}

void on_get_system_info(char *)
{
    get_param_value(SQLITE_FILE_NAME, "plugin_version", g_facts.plugin, sizeof g_facts.plugin, "1.0");
    get_param_value(SQLITE_FILE_NAME, "mplugin_version", g_facts.mplugin, sizeof g_facts.mplugin, "1.0");
    get_param_value(SQLITE_FILE_NAME, "company", g_facts.company, sizeof g_facts.company, "Brightarc");
    g_facts.zufsDbup = get_param_int(SQLITE_FILE_NAME, "zufs_dbup", 0);
    g_facts.transProtocol = get_param_int(SQLITE_FILE_NAME, "transport_protocol", 0);
    g_facts.streamInfo = get_param_int(SQLITE_FILE_NAME, "stream_information", 0);
    g_facts.oemOnlineUpdate = get_param_int(SQLITE_FILE_NAME, "oemupdateonline", 0);
    std::string out;
    run_program_output({"uptime"}, &out, 64);
    g_facts.uptime = uptime_text(out.substr(0, strnlen(out.c_str(), out.size())));
    nvr_ask(kReqSystemInfo, nullptr, 0, kErrJson);
}

void on_get_system_info_cb(const NvrAnswer &a)
{
    if (a.count >= 1) {
        const DeviceInfoRecord &r = *reinterpret_cast<const DeviceInfoRecord *>(a.data);
        JsonPtr o(json_object_new_object());
        json_object *j = o.get();
        add_text(j, "hostName", "", 1);
        add_text(j, "deviceName", r.product, sizeof r.product);
        add_int(j, "deviceId", r.deviceId);
        add_text(j, "product", r.product, sizeof r.product);
        add_text(j, "hwver", r.hwver, sizeof r.hwver);
        add_text(j, "software", r.software, sizeof r.software);
        add_int(j, "oemversion", r.oemVersion);
        add_text(j, "sn", r.sn, sizeof r.sn);
        add_text(j, "prefix", r.prefix, sizeof r.prefix);
        add_text(j, "pluginVersion", g_facts.plugin, sizeof g_facts.plugin);
        add_text(j, "mpluginVersion", g_facts.mplugin, sizeof g_facts.mplugin);
        add_text(j, "macAddress", r.mac, sizeof r.mac);
        add_int(j, "zuddns", r.zuddns);
        add_text(j, "uptime", g_facts.uptime.c_str(), g_facts.uptime.size());
        add_text(j, "sncode", r.sn, sizeof r.sn);
        json_object *res = json_object_new_object();
        add_int(res, "displayNum", r.displayNum);
        add_int(res, "maxAudioOut", r.maxAudioOut);
        add_int(res, "maxNetworkLan", r.maxNetworkLan);
        add_int(res, "maxSensor", r.maxSensor);
        add_int(res, "maxAlarm", r.maxAlarm);
        add_int(res, "maxCameras", r.maxCameras);
        add_int(res, "masRs485", r.maxRs485);
        json_object_object_add(j, "resource", res);
        add_int(j, "zufsDbup", g_facts.zufsDbup);
        add_int(j, "transProtocol", g_facts.transProtocol);
        add_int(j, "streamInfo", g_facts.streamInfo);
        add_int(j, "oemonlineupdate", g_facts.oemOnlineUpdate);
        add_text(j, "company", g_facts.company, sizeof g_facts.company);
        add_int(j, "isSupportTalk", r.supportTalk);
        admin_write_json(j);
    }
    cgi_set_callback_done(1);
}

void on_set_system_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *host = json_member(req.get(), "hostName");
    json_object *id = json_member(req.get(), "deviceId");
    // check_system_info
    if (!host || !json_object_is_type(host, json_type_string) || json_object_get_string_len(host) == 0 ||
        !json_is_int(id))
        return;
    int32_t device_id = json_object_get_int(id);
    if (device_id < 1 || device_id > 255)
        return;
    NetworkRecord net;
    if (read_network(SQLITE_FILE_NAME, &net) != 0)
        return;
    char name[128];
    json_copy_string(host, name, sizeof name);
    memset(net.hostName, 0, sizeof net.hostName);
    memcpy(net.hostName, name, strlen(name));
    if (write_network(SQLITE_FILE_NAME, &net) != 0 || set_param_int(SQLITE_FILE_NAME, "deviceid", device_id) != 0)
        return;
    nvr_notify(kReqDeviceId, &device_id, sizeof device_id);
    char area[32] = "hostname";
    nvr_notify(kReqSectionChanged, area, sizeof area);
    cgi_writeback_webserver(kErrText, "OK");
}

void on_download_config(char *)
{
    std::string path = read_small_file(kExportPathFile, 1168);
    std::string real;
    int fd = open_exported_file(path, &real);
    if (fd < 0)
        return;
    FILE *out = cgi_response_begin();
    if (!out) {
        close(fd);
        return;
    }
    static char buffer[64 * 1024];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    // A browser that goes away ends the copy through a failed write; the file is deleted anyway.
    signal(SIGPIPE, SIG_IGN);
    fprintf(out, "Content-Type:application/octet-stream\r\n");
    fprintf(out, "Content-Disposition: attachment; filename= %s\r\n\r\n", base_name(path).c_str());
    char piece[4095];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || fwrite(piece, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            break;
    }
    fflush(out);
    close(fd);
    unlink(real.c_str());
}

void on_get_auto_maintenance(char *)
{
    MaintainRecord m;
    // The read result is not checked, so the zeros set here are what is answered when the read
    // leaves the record untouched.
    memset(&m, 0, sizeof m);
    read_disk_maintain_info(&m);
    JsonPtr o(json_object_new_object());
    add_int(o.get(), "logRetention", m.logRetention);
    add_int(o.get(), "photoRetention", m.photoRetention);
    admin_write_json(o.get());
}

void on_set_auto_maintenance(char *request)
{
    JsonPtr req = json_parse_text(request);
    json_object *log = json_member(req.get(), "logRetention");
    json_object *photo = json_member(req.get(), "photoRetention");
    // check_auto_maintenance
    if (!retention_valid(log) || !retention_valid(photo))
        return;
    MaintainRecord m;
    m.logRetention = json_object_get_int(log);
    m.photoRetention = json_object_get_int(photo);
    if (write_disk_maintain_info(&m) != 0)
        return;
    nvr_notify(kReqMaintainChanged, nullptr, 0);
    cgi_writeback_webserver(kErrText, "OK");
}
