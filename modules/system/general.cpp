// The general page (display and audio outputs, host name, device id, wizard), language sections
// of the web interface, UPnP, automatic reboot, the two update flags and the address filter.
#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/json.h"
#include "core/oplog.h"
#include "front/dispatchreq.h"
#include "core/records/network.h"
#include "modules/system/system.h"
#include "modules/system/system_records.h"
#include "platform/paths.h"
#include "platform/zumem.h"

namespace {

constexpr int kReqDisplayResolution = 1001; // {int32 output, int32 resolution}
constexpr int kReqAudioOutput = 1002;       // {int32 HDMI audio, int32 audio output, int32 volume}
constexpr int kReqDisplayApply = 1015;      // no payload
constexpr int kReqSubOutput = 1023;         // int32 secondary output enable
constexpr int kReqRestart = 1703;           // no payload
constexpr int kReqDeviceId = 1705;          // int32 device id
constexpr int kReqAutoReboot = 1718;        // no payload
constexpr int kReqAccessFilter = 1722;      // no payload
constexpr int kReqUpnp = 3720;              // UpnpRecord

constexpr int32_t kLogSubSettings = 204;
constexpr int32_t kLogParamGeneral = 913;

const char kLangDir[] = "/opt/app/www/webfile/json/";
constexpr size_t kLangAnswerMax = 307199;

void add_int(json_object *o, const char *key, int v) { json_object_object_add(o, key, json_object_new_int(v)); }

void write_json(int kind, json_object *o)
{
    cgi_writeback_webserver(kind, json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN |
                                                                         JSON_C_TO_STRING_NOSLASHESCAPE));
}

// Both bounds are inclusive. A missing or non-integer member counts as out of range, so one call
// checks presence, type and range.
bool int_in(json_object *req, const char *key, int lo, int hi)
{
    json_object *v = json_member(req, key);
    if (!json_is_int(v))
        return false;
    int n = json_object_get_int(v);
    return n >= lo && n <= hi;
}

int check_general_info(json_object *req)
{
    if (!req || !json_is_int(json_member(req, "mainResolution")) || !int_in(req, "audioOutputOn", 0, 1) ||
        !int_in(req, "hdmiAudioOn", 0, 1) || !json_is_int(json_member(req, "subResolution")) ||
        !int_in(req, "wizardEnable", 0, 1) || !json_member(req, "hostname") || !int_in(req, "deviceId", 0, 256) ||
        !int_in(req, "displayMode", 0, 1) || !int_in(req, "subEnable", 0, 1))
        return -1;
    // A volume is a step of 10 from 0 to 100: a negative one is no volume either.
    if (!int_in(req, "audioVolume", 0, 100) || nvr_int(req, "audioVolume") % 10 != 0)
        return -1;
    return 0;
}

} // namespace

void on_get_general_info(char *)
{
    // The results of the reads are not checked, so the records start zeroed to give the page
    // defined values if a read fills nothing in.
    DisplayRecord disp;
    memset(&disp, 0, sizeof disp);
    read_display(SQLITE_FILE_NAME, &disp);
    NetworkRecord net;
    memset(&net, 0, sizeof net);
    read_network(SQLITE_FILE_NAME, &net);
    JsonPtr o(json_object_new_object());
    if (!o) {
        cgi_error_to_webserver(1);
        return;
    }
    add_int(o.get(), "displayMode", get_param_int(SQLITE_FILE_NAME, "display_mode", 0));
    add_int(o.get(), "hdmihotplug", get_param_int(SQLITE_FILE_NAME, "hdmihotplug", 1));
    add_int(o.get(), "mainResolution", disp.mainResolution);
    add_int(o.get(), "hdmiAudioOn", disp.hdmiAudioOn);
    add_int(o.get(), "homologous", get_param_int(SQLITE_FILE_NAME, "homologous", 1));
    add_int(o.get(), "curControl", disp.curControl);
    add_int(o.get(), "subEnable", disp.subEnable);
    add_int(o.get(), "subResolution", disp.subResolution);
    add_int(o.get(), "audioOutputOn", disp.audioOutputOn);
    add_int(o.get(), "audioVolume", disp.audioVolume);
    add_int(o.get(), "deviceId", get_param_int(SQLITE_FILE_NAME, "deviceid", 255));
    json_object_object_add(o.get(), "hostname",
                           json_object_new_string(record_text(net.hostName, sizeof net.hostName).c_str()));
    add_int(o.get(), "wizardEnable", get_param_int(SQLITE_FILE_NAME, "wizard_enable", 0));
    write_json(1, o.get());
}

void on_set_general_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_general_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    DisplayRecord disp;
    memset(&disp, 0, sizeof disp);
    if (read_display(SQLITE_FILE_NAME, &disp) != 0)
        return;
    int cur_control = disp.curControl;
    int old_main = disp.mainResolution;
    int old_sub = disp.subResolution;
    disp.mainResolution = nvr_int(r, "mainResolution");
    disp.audioOutputOn = nvr_int(r, "audioOutputOn");
    disp.audioVolume = nvr_int(r, "audioVolume");
    disp.audioStereo = nvr_int(r, "audioStereo");
    disp.hdmiAudioOn = nvr_int(r, "hdmiAudioOn");
    disp.subResolution = nvr_int(r, "subResolution");
    bool restart = false;
    if (nvr_int(r, "isHomologousChanged") != 0) {
        int homologous = nvr_int(r, "homologous");
        set_param_int(SQLITE_FILE_NAME, "homologous", homologous);
        disp.subEnable = homologous == 0 ? 1 : 0;
        set_param_int(SQLITE_FILE_NAME, "quick_screen", disp.subEnable);
        restart = true;
    }
    if (write_display(SQLITE_FILE_NAME, &disp) != 0)
        return;
    int32_t sub_enable = nvr_int(r, "subEnable");
    if (disp.subEnable != sub_enable && cur_control == 0 && !restart)
        nvr_notify(kReqSubOutput, &sub_enable, sizeof sub_enable);

    NetworkRecord net;
    memset(&net, 0, sizeof net);
    if (read_network(SQLITE_FILE_NAME, &net) == 0) {
        memset(net.hostName, 0, sizeof net.hostName);
        json_copy_string(json_member(r, "hostname"), net.hostName, 128);
        write_network(SQLITE_FILE_NAME, &net);
    }
    int32_t device_id = nvr_int(r, "deviceId");
    set_param_int(SQLITE_FILE_NAME, "deviceid", device_id);
    set_param_int(SQLITE_FILE_NAME, "wizard_enable", nvr_int(r, "wizardEnable"));
    set_param_int(SQLITE_FILE_NAME, "display_mode", nvr_int(r, "displayMode"));
    set_param_int(SQLITE_FILE_NAME, "hdmihotplug", nvr_int(r, "hdmihotplug"));
    set_param_int(SQLITE_FILE_NAME, "stream_information", nvr_int(r, "streamInfo"));

    nvr_notify(kReqDeviceId, &device_id, sizeof device_id);
    nvr_section_changed("hostname");
    if (disp.mainResolution != old_main || disp.subResolution != old_sub) {
        int32_t main_res[2] = {0, disp.mainResolution};
        int32_t sub_res[2] = {1, disp.subResolution};
        nvr_notify(kReqDisplayResolution, main_res, sizeof main_res);
        nvr_notify(kReqDisplayResolution, sub_res, sizeof sub_res);
        nvr_notify(kReqDisplayApply, nullptr, 0);
    }
    int32_t audio[3] = {disp.hdmiAudioOn, disp.audioOutputOn, disp.audioVolume};
    nvr_notify(kReqAudioOutput, audio, sizeof audio);
    nvr_log(kLogSubSettings, kLogParamGeneral, 0);
    cgi_writeback_webserver(0, cur_control != 0 ? "SUB" : "OK");
    if (restart)
        nvr_notify(kReqRestart, nullptr, 0);
}

namespace {

// The value of "key=" in a query text, up to the next '&', cut to size - 1 characters. False when
// the key is absent. Keys are matched at the start of the text or after '&'.
bool query_value(const char *text, const char *key, char *out, size_t size)
{
    // Cleared up front so that callers which ignore the result, as for lang and sub, still get a
    // valid empty string.
    out[0] = '\0';
    size_t klen = strlen(key);
    // For "lang=" in "page=net&lang=en", the first comparison fails, the search moves past '&' and
    // the second one matches, giving "en". Since the key includes its '=' and is compared only at
    // the start of a field, "mylang=en" does not match. Values are copied as they stand, without
    // percent-decoding.
    for (const char *p = text; p && *p;) {
        if (strncmp(p, key, klen) == 0) {
            const char *v = p + klen;
            size_t n = strcspn(v, "&");
            // One byte is kept for the terminator, so size must be at least 1.
            if (n > size - 1)
                n = size - 1;
            memcpy(out, v, n);
            out[n] = '\0';
            return true;
        }
        p = strchr(p, '&');
        if (p)
            ++p;
    }
    return false;
}

// The code becomes part of a file name, so only letters, digits, '-' and '_' are allowed. Without
// '/' and '.' it cannot name a file outside kLangDir. "zh-CN" passes, an empty code does not.
bool lang_code_ok(const char *code)
{
    if (!code[0])
        return false;
    for (const char *p = code; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '_')
            return false;
    return true;
}

} // namespace

// A language file holds many sections, each between a start and an end marker line. This scans for
// the requested one and sends its lines as a JSON object.
void on_get_lang_json(char *request)
{
    const char *text = request ? request : "";
    char lang[64], page[128], sub[128];
    query_value(text, "lang=", lang, sizeof lang);
    query_value(text, "sub=", sub, sizeof sub);
    // The page is checked before the language, so a request lacking both gets the page error.
    if (!query_value(text, "page=", page, sizeof page) || !page[0]) {
        cgi_writeback_webserver(0, "ERROR PAGE.");
        return;
    }
    FILE *fp = nullptr;
    if (lang_code_ok(lang))
        fp = fopen(nvr_path((std::string(kLangDir) + lang + ".json").c_str()).c_str(), "r");
    if (!fp) {
        cgi_writeback_webserver(0, "ERROR LANG.");
        return;
    }
    // The longest marker is 3 + 127 + 1 + 127 + 5 = 263 characters, so 300 bytes hold it uncut.
    // Page "net" with sub "ip" gives "{//net=ip.json" as the start and "}//net=ip.json" as the
    // end; without a sub it is "{//net.json".
    char start[300], end[300];
    if (sub[0]) {
        snprintf(start, sizeof start, "{//%s=%s.json", page, sub);
        snprintf(end, sizeof end, "}//%s=%s.json", page, sub);
    } else {
        snprintf(start, sizeof start, "{//%s.json", page);
        snprintf(end, sizeof end, "}//%s.json", page);
    }
    // Stays empty when no start marker is found, and that empty text is then sent.
    std::string answer;
    bool inside = false;
    char line[1024];
    while (fgets(line, sizeof line, fp)) {
        // The marker lines themselves are not copied; plain braces replace them, since the "//"
        // part is not valid JSON. Lines before the start marker are skipped.
        if (!inside) {
            if (strstr(line, start)) {
                inside = true;
                answer = "{\n";
            }
            continue;
        }
        if (strstr(line, end)) {
            answer += "\n}";
            break;
        }
        // fgets hands over at most 1023 characters at a time, so a longer line arrives in pieces
        // and this append joins them again.
        answer += line;
        if (answer.size() >= kLangAnswerMax)
            break;
    }
    fclose(fp);
    // The last append can go past the limit by most of a line, so the exact cut is made here,
    // after the loop.
    if (answer.size() > kLangAnswerMax)
        answer.resize(kLangAnswerMax);
    cgi_writeback_webserver(1, answer.c_str());
}

// Combines two records: the external ports and mapping states come from the UPnP record, the local
// HTTP and RTSP ports from the port record.
void on_get_upnp_info(char *)
{
    UpnpRecord upnp;
    memset(&upnp, 0, sizeof upnp);
    read_upnp(SQLITE_FILE_NAME, &upnp);
    PortRecord port;
    memset(&port, 0, sizeof port);
    read_port(SQLITE_FILE_NAME, &port);
    JsonPtr o(json_object_new_object());
    if (!o) {
        cgi_error_to_webserver(1);
        return;
    }
    add_int(o.get(), "enable", upnp.enable);
    add_int(o.get(), "type", upnp.type);
    add_int(o.get(), "external_http_port", upnp.externalHttpPort);
    add_int(o.get(), "http_status", upnp.httpStatus);
    add_int(o.get(), "external_rtsp_port", upnp.externalRtspPort);
    add_int(o.get(), "rtsp_status", upnp.rtspStatus);
    add_int(o.get(), "http_port", port.httpPort);
    add_int(o.get(), "rtsp_port", port.rtspPort);
    write_json(1, o.get());
}

void on_set_upnp_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    UpnpRecord upnp;
    memset(&upnp, 0, sizeof upnp);
    read_upnp(SQLITE_FILE_NAME, &upnp);
    upnp.enable = nvr_int(req.get(), "enable");
    upnp.type = nvr_int(req.get(), "type");
    upnp.externalHttpPort = nvr_int(req.get(), "external_http_port");
    upnp.externalRtspPort = nvr_int(req.get(), "external_rtsp_port");
    nvr_notify(kReqUpnp, &upnp, sizeof upnp);
    cgi_writeback_webserver(0, "OK");
}

// Only the stored flag changes. The request is ignored and no daemon notice is sent.
void on_clear_dbup_flag(char *)
{
    set_param_int(SQLITE_FILE_NAME, "zufs_dbup", 0);
    cgi_writeback_webserver(0, "OK");
}

void on_clear_permission_update(char *)
{
    set_param_int(SQLITE_FILE_NAME, "permission_update", 0);
    cgi_writeback_webserver(0, "OK");
}

void on_get_auto_reboot(char *)
{
    AutoRebootRecord rec;
    memset(&rec, 0, sizeof rec);
    read_autoreboot_conf(SQLITE_FILE_NAME, &rec);
    JsonPtr o(json_object_new_object());
    if (!o) {
        cgi_error_to_webserver(1);
        return;
    }
    add_int(o.get(), "enable", rec.enable);
    add_int(o.get(), "wday", rec.wday);
    add_int(o.get(), "hour", rec.hour);
    add_int(o.get(), "minutes", rec.minutes);
    add_int(o.get(), "seconds", rec.seconds);
    write_json(1, o.get());
}

void on_set_auto_reboot(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    AutoRebootRecord rec;
    memset(&rec, 0, sizeof rec);
    read_autoreboot_conf(SQLITE_FILE_NAME, &rec);
    rec.enable = nvr_int(req.get(), "enable");
    rec.wday = nvr_int(req.get(), "wday");
    rec.hour = nvr_int(req.get(), "hour");
    rec.minutes = nvr_int(req.get(), "minutes");
    rec.seconds = nvr_int(req.get(), "seconds");
    if (write_autoreboot_conf(SQLITE_FILE_NAME, &rec) != 0)
        return;
    nvr_notify(kReqAutoReboot, nullptr, 0);
    cgi_writeback_webserver(0, "OK");
}

// The caller's list must have room for the full entries array, because all of it is copied
// whatever the count. On a failed read the count is set to 0, so callers see no entries.
int read_access_filter(const char *file, AccessFilterEntry *list, int *count)
{
    if (!list || !count)
        return -1;
    AccessFilterList *all = static_cast<AccessFilterList *>(__zu_calloc(1, sizeof(AccessFilterList), "OnSystem", __LINE__));
    if (!all)
        return -1;
    int rc = read_access_filter_list(file, all);
    // The stored count is forced into 0 to kAccessFilterMax, so a negative or oversized value
    // cannot send a caller's loop outside the array.
    int n = all->count < 0 ? 0 : all->count > kAccessFilterMax ? kAccessFilterMax : all->count;
    memcpy(list, all->entries, sizeof all->entries);
    *count = rc == 0 ? n : 0;
    __zu_free(all, "OnSystem", __LINE__);
    return rc;
}

// Reads only count entries from the caller, so its list may be shorter than the maximum. The rest
// of the stored array stays zero from the calloc.
int write_access_filter(const char *file, const AccessFilterEntry *list, int count)
{
    if (!list)
        return -1;
    AccessFilterList *all = static_cast<AccessFilterList *>(__zu_calloc(1, sizeof(AccessFilterList), "OnSystem", __LINE__));
    if (!all)
        return -1;
    // The clamp must come before the memcpy: a negative count would turn into a huge size_t, and
    // one above the maximum would write past entries.
    all->count = count < 0 ? 0 : count > kAccessFilterMax ? kAccessFilterMax : count;
    memcpy(all->entries, list, sizeof(AccessFilterEntry) * static_cast<size_t>(all->count));
    int rc = write_access_filter_list(file, all);
    __zu_free(all, "OnSystem", __LINE__);
    return rc;
}

void on_get_access_filter(char *)
{
    AccessFilterEntry *list = static_cast<AccessFilterEntry *>(
        __zu_calloc(kAccessFilterMax, sizeof(AccessFilterEntry), "OnSystem", __LINE__));
    JsonPtr o(json_object_new_object());
    json_object *arr = json_object_new_array();
    int count = 0;
    // The order of the tests means the database is read only once all three allocations have
    // succeeded. At this point arr does not belong to o yet, so it has to be released by hand on
    // failure.
    if (!list || !o || !arr || read_access_filter(SQLITE_FILE_NAME, list, &count) != 0) {
        if (arr)
            json_object_put(arr);
        __zu_free(list, "OnSystem", __LINE__);
        cgi_error_to_webserver(1);
        return;
    }
    add_int(o.get(), "filterEnable", get_param_int(SQLITE_FILE_NAME, "access_filter_enable", 0));
    add_int(o.get(), "filterType", get_param_int(SQLITE_FILE_NAME, "access_filter_type", 1));
    for (int i = 0; i < count; ++i) {
        json_object *e = json_object_new_object();
        add_int(e, "address_type", list[i].addressType);
        json_object_object_add(
            e, "address", json_object_new_string(record_text(list[i].address, sizeof list[i].address).c_str()));
        json_object_array_add(arr, e);
    }
    // Ownership of arr passes to o here, so no separate release follows. The texts were copied
    // into JSON strings, which is why the entry list can be freed before the answer is written.
    json_object_object_add(o.get(), "filterList", arr);
    __zu_free(list, "OnSystem", __LINE__);
    write_json(1, o.get());
}

void on_set_access_filter(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    AccessFilterEntry *list = static_cast<AccessFilterEntry *>(
        __zu_calloc(kAccessFilterMax, sizeof(AccessFilterEntry), "OnSystem", __LINE__));
    if (!list)
        return;
    set_param_int(SQLITE_FILE_NAME, "access_filter_enable", nvr_int(req.get(), "filterEnable"));
    set_param_int(SQLITE_FILE_NAME, "access_filter_type", nvr_int(req.get(), "filterType"));
    json_object *arr = json_member(req.get(), "filterList");
    int count = 0;
    size_t len = json_array_len(arr);
    for (size_t i = 0; i < len && count < kAccessFilterMax; ++i) {
        json_object *e = json_array_at(arr, i);
        if (!e || !json_object_is_type(e, json_type_object))
            continue;
        list[count].addressType = nvr_int(e, "address_type");
        json_copy_string(json_member(e, "address"), list[count].address, sizeof list[count].address);
        ++count;
    }
    int rc = write_access_filter(SQLITE_FILE_NAME, list, count);
    __zu_free(list, "OnSystem", __LINE__);
    if (rc != 0)
        return;
    nvr_notify(kReqAccessFilter, nullptr, 0);
    cgi_writeback_webserver(0, "OK");
}
