// Factory options ("/vb.htm"), the identity chip, camera address ranges ("/ipc") and the fixed
// answers of "/dw.cgi" and "/1019". The chip is read and written by the tool vavara_razazu, run by
// name with an argument vector: the chip text is one argument whatever it holds, and its report
// comes back through a pipe.
#include <json-c/json.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ipc.h"
#include "core/json.h"
#include "front/dispatchreq.h"
#include "core/records/camera.h"
#include "modules/system/system.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/zudb.h"

namespace {

const char kChipTool[] = "vavara_razazu";
constexpr size_t kChipTextSize = 64;
constexpr int kReqSetLanguage = 4000; // int32 language, answers ignored

// ---- the option table and its hash ----

typedef void (*HttpOptionAction)(const char *value);

struct HttpOptionEntry {
    const char *keyword;
    HttpOptionAction action;
    HttpOptionEntry *next; // bucket chain
};

constexpr int kHashBuckets = 64;

struct OptionHash {
    HttpOptionEntry *bucket[kHashBuckets];
};

uint32_t hash_cal_value(const char *text)
{
    uint32_t h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        h = h * 37u + *p;
    return h;
}

void hash_insert_entry(OptionHash *hash, HttpOptionEntry *e)
{
    uint32_t b = hash_cal_value(e->keyword) & (kHashBuckets - 1);
    e->next = hash->bucket[b];
    hash->bucket[b] = e;
}

const HttpOptionEntry *http_option_search(const OptionHash *hash, const char *name)
{
    for (const HttpOptionEntry *e = hash->bucket[hash_cal_value(name) & (kHashBuckets - 1)]; e; e = e->next)
        if (strcmp(e->keyword, name) == 0)
            return e;
    return nullptr;
}

// Texts that are a whole option on their own (value "1"); the empty slots are part of the table.
const char HTTP_OPTION_NO_ARG[10][64] = {"oemclean", "moxie", "debug", "softversion", "", "", "", "", "", ""};

struct HttpOption {
    char name[64];
    char value[64];
};

constexpr size_t kOptionTextMax = 255; // '=' counted in this many characters
constexpr size_t kOptionSpan = 64;     // names and values lie within this many characters

// Splits "name=value&name=value" into count options. False when a name or value reaches
// position kOptionSpan or does not fit its field.
bool ui_decodeing(const char *text, HttpOption *opts, int count)
{
    size_t len = strlen(text);
    size_t pos = 0;
    for (int k = 0; k < count; ++k) {
        size_t eq = pos;
        while (eq < len && text[eq] != '=')
            ++eq;
        if (eq >= len)
            return false;
        size_t end = eq + 1;
        while (end < len && text[end] != '&')
            ++end;
        size_t name_len = eq - pos, value_len = end - eq - 1;
        if ((name_len > 0 && eq > kOptionSpan) || (value_len > 0 && end > kOptionSpan) ||
            name_len >= sizeof opts[k].name || value_len >= sizeof opts[k].value)
            return false;
        memcpy(opts[k].name, text + pos, name_len);
        opts[k].name[name_len] = '\0';
        memcpy(opts[k].value, text + eq + 1, value_len);
        opts[k].value[value_len] = '\0';
        pos = end < len ? end + 1 : len;
    }
    return true;
}

// ---- identity chip ----

// The chip text the tool reports after "Read old:" (line end removed), at most size - 1 bytes.
int get_chip_info(char *buf, size_t size)
{
    buf[0] = '\0';
    std::string out;
    run_program_output({kChipTool, "-r", "32"}, &out, 64 * 1024);
    // Lines of at most 127 characters, as the tool's report is read.
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        size_t stop = nl == std::string::npos ? out.size() : nl;
        if (stop - pos > 127)
            stop = pos + 127;
        std::string line = out.substr(pos, stop - pos);
        pos = stop < out.size() && out[stop] == '\n' ? stop + 1 : stop;
        if (line.find("Read old:") == std::string::npos)
            continue;
        std::string text = line.size() > 9 ? line.substr(9) : "";
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        snprintf(buf, size, "%s", text.c_str());
        return 0;
    }
    return -1;
}

bool write_chip(const char *text) { return run_program({kChipTool, text}) == 0; }

void answer(const char *text) { cgi_writeback_webserver(0, text); }

// ---- option actions ----

void opt_setlang(const char *value)
{
    int32_t lang = static_cast<int32_t>(strtol(value, nullptr, 10));
    nvr_notify(kReqSetLanguage, &lang, sizeof lang);
    answer("OK");
}

void opt_setdefault(const char *) {}

void opt_decode(const char *value)
{
    set_param_value(SQLITE_FILE_NAME, "decode", value);
    answer("OK");
}

void opt_hotplug(const char *value)
{
    set_param_value(SQLITE_FILE_NAME, "hdmihotplug", value);
    answer("OK");
}

// Copies a product file to another through a temporary beside the target.
void copy_file(const char *from, const char *to)
{
    int in = open(nvr_path(from).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return;
    std::string target = nvr_path(to);
    std::string tmp = target + ".tmp";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) > 0)
        ok = write(out, buf, static_cast<size_t>(n)) == n;
    close(in);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0)
        unlink(tmp.c_str());
}

int remove_entry(const char *path, const struct stat *, int type, struct FTW *ftw)
{
    if (ftw->level == 0)
        return 0;
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

void touch(const char *abs)
{
    int fd = open(nvr_path(abs).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

void opt_oemclean(const char *)
{
    copy_file("/mnt/nand2/logo.jpg_bk", "/opt/app/bin/logo.jpg");
    copy_file("/mnt/nand2/gui.rcc_bk", "/opt/app/bin/gui.rcc");
    // Everything in the OEM folder goes; links are removed, never followed.
    nftw(nvr_path("/mnt/nand2").c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    std::string www = nvr_path("/opt/app/www");
    run_program({"tar", "-xzf", www + "/web.tar.gz", "-C", www});
    touch("/mnt/nand/app/eraseip");
    touch("/mnt/nand/app/eraseuser");
    set_param_int(SQLITE_FILE_NAME, "oem_type", 0);
    touch("/mnt/nand/app/eraseall");
    zudb_commit_all();
    sync();
    answer("OK");
}

void opt_paratest(const char *value)
{
    if (strcmp(value, "chipinfo") != 0) {
        answer("Param ERROR");
        return;
    }
    char text[kChipTextSize];
    if (get_chip_info(text, sizeof text) != 0) {
        answer("ERROR");
        return;
    }
    if (strlen(text) >= 32) {
        text[32] = '\r';
        text[33] = '\0';
    }
    char out[128];
    snprintf(out, sizeof out, "OK chipinfo=%s\n", text);
    answer(out);
}

// Puts n characters of src at text position pos of the 64-byte chip buffer.
void put_field(char *text, size_t pos, const char *src, size_t n) { memcpy(text + pos, src, n); }

void opt_chipupdate(const char *value)
{
    char text[kChipTextSize];
    memset(text, 0, sizeof text);
    get_chip_info(text, sizeof text);
    char v[64];
    snprintf(v, sizeof v, "%s", value);
    size_t len = strlen(v);
    if (len >= 21 && len <= 31) {
        memset(v + len, '0', 32 - len);
        v[32] = '\0';
        len = 32;
    }
    if (len == 0 || len > 32) {
        answer("NG chipupdate");
        return;
    }
    // A value too short for its field would cut the chip text at its end.
    struct {
        char letter;
        size_t pos, count;
    } const fields[] = {{'N', 3, 6}, {'H', 9, 2}, {'E', 12, 7}, {'S', 20, 11}};
    bool done = false;
    if (strncmp(v, "ZUN", 3) == 0) {
        memset(text, 0, sizeof text);
        memcpy(text, v, len);
        done = true;
    } else {
        for (const auto &f : fields) {
            if (v[0] != f.letter)
                continue;
            if (len < f.count + 1)
                break;
            put_field(text, f.pos, v + 1, f.count);
            done = true;
        }
    }
    answer(done && write_chip(text) ? "OK chipupdate" : "NG chipupdate");
}

void opt_modelupdate(const char *value)
{
    char text[kChipTextSize];
    memset(text, 0, sizeof text);
    get_chip_info(text, sizeof text);
    struct {
        char letter;
        size_t len, pos;
    } const fields[] = {{'N', 7, 2}, {'H', 3, 9}, {'E', 8, 12}, {'S', 12, 20}};
    size_t len = strlen(value);
    bool done = false;
    for (const auto &f : fields) {
        if (len == 0 || value[0] != f.letter || len > f.len)
            continue;
        char field[16];
        memset(field, '0', sizeof field);
        memcpy(field, value, len);
        put_field(text, f.pos, field, f.len);
        done = true;
    }
    answer(done && write_chip(text) ? "OK modelupdate" : "NG modelupdate");
}

void opt_softversion(const char *)
{
    char version[64];
    get_param_value(SQLITE_FILE_NAME, "software_version", version, sizeof version, "7x.7.0.9");
    answer(version);
}

HttpOptionEntry HttpOptionTable[] = {
    {"setlang", opt_setlang, nullptr},       {"setdefault", opt_setdefault, nullptr},
    {"decode", opt_decode, nullptr},         {"hotplug", opt_hotplug, nullptr},
    {"oemclean", opt_oemclean, nullptr},     {"paratest", opt_paratest, nullptr},
    {"chipupdate", opt_chipupdate, nullptr}, {"modelupdate", opt_modelupdate, nullptr},
    {"softversion", opt_softversion, nullptr},
};

} // namespace

void on_http_option(char *request)
{
    const char *text = request ? request : "";
    OptionHash cmd_hash;
    memset(&cmd_hash, 0, sizeof cmd_hash);
    for (HttpOptionEntry &e : HttpOptionTable)
        hash_insert_entry(&cmd_hash, &e);

    HttpOption opts[kOptionTextMax];
    int count = 0;
    for (const auto &slot : HTTP_OPTION_NO_ARG) {
        if (strcmp(text, slot) == 0) {
            static_assert(sizeof slot == sizeof opts[0].name);
            memcpy(opts[0].name, slot, sizeof slot);
            snprintf(opts[0].value, sizeof opts[0].value, "1");
            count = 1;
            break;
        }
    }
    if (count == 0) {
        size_t scan = strnlen(text, kOptionTextMax);
        for (size_t i = 0; i < scan; ++i)
            count += text[i] == '=';
        if (count == 0 || !ui_decodeing(text, opts, count)) {
            answer("PARAM ERROR");
            return;
        }
    }
    for (int k = 0; k < count; ++k) {
        const HttpOptionEntry *e = http_option_search(&cmd_hash, opts[k].name);
        if (!e) {
            answer("ERROR");
            return;
        }
        e->action(opts[k].value);
    }
}

// Writes one channel's camera address (the rest of its record is kept).
int write_camera_ip(const char *file, int chn, const char *ip)
{
    CameraRecord cam;
    memset(&cam, 0, sizeof cam);
    if (read_camera(file, &cam, chn) != 0)
        return -1;
    memset(cam.ip_addr, 0, sizeof cam.ip_addr);
    snprintf(cam.ip_addr, sizeof cam.ip_addr, "%s", ip);
    return write_camera(file, &cam);
}

void on_set_camera_ip_range(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req)
        return;
    char start[32];
    json_copy_string(json_member(req.get(), "startip"), start, sizeof start);
    int num = json_object_get_int(json_member(req.get(), "chnNum"));
    int fre = json_object_get_int(json_member(req.get(), "chnFre"));
    // No slots per address: nothing to write (the slot count would never advance).
    if (fre <= 0)
        return;
    int limit = get_param_int(SQLITE_FILE_NAME, "max_cameras", 32);
    if (limit > ZUDB_MAX_CHANNELS)
        limit = ZUDB_MAX_CHANNELS;
    const char *dot = strrchr(start, '.');
    std::string prefix = dot ? std::string(start, static_cast<size_t>(dot - start) + 1) : "";
    int last = atoi(dot ? dot + 1 : start);
    int slot = 0;
    for (int i = 0; i < num && slot < limit; ++i) {
        std::string ip = prefix + std::to_string(((last + i) % 256 + 256) % 256);
        for (int f = 0; f < fre && slot < limit; ++f)
            write_camera_ip(SQLITE_FILE_NAME, slot++, ip.c_str());
    }
    answer("OK");
}

void on_dw_cgi(char *) { answer("NG download"); }

// The upload is taken and dropped: the intake removes the file when the request ends.
void on_upload_noop(char *) {}
