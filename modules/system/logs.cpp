// The device log: search page by page ("/1002"), the text of one entry ("/1021"), the CSV export
// ("/1003") and its running marker ("/1022"). The daemon keeps the log; its answers are read
// within their sizes, and an export file is only read and deleted when it is a regular file
// under the device's /tmp.
#include <json-c/json.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "front/response.h"
#include "modules/system/admin.h"
#include "modules/system/system.h"
#include "platform/paths.h"
#include "platform/translate.h"

namespace {

// Exists from just before the daemon is asked for an export until the download has been written.
// on_download_logfile creates and removes it, and on_check_download_log only tests whether it is
// there.
const char kExportMarker[] = "/tmp/log/log_web";
constexpr int kErrText = 0;
constexpr int kErrJson = 1;
constexpr size_t kTransSize = 128;

// What the answer's callback needs of the request.
char g_language[32];
// Set by on_download_logfile and read by write_log_csv, where it picks the word in the download's
// file name.
int g_main_type;
// The page asked for, kept by on_get_log_info so that on_log_search_info_cb can repeat it as
// "curPageNum"; it must be set before system_ask.
int g_page;
// The export answer, handed from the callback to the handler (which writes the download after
// the link is closed, so no answer can arrive while it streams).
char g_export_path[65];

// Parses a local time text in the given form, whole; false when it does not fit.
bool parse_local_time(const char *text, const char *form, int32_t *out)
{
    // json-c gives a null text for a missing member, so an absent time fails here like a malformed
    // one.
    if (!text)
        return false;
    struct tm tm;
    // strptime sets only the fields its form names, so the rest must start from zero.
    memset(&tm, 0, sizeof tm);
    const char *end = strptime(text, form, &tm);
    if (!end || *end)
        return false;
    // -1 lets mktime work out whether summer time applies on that date; a 0 would shift summer
    // times by an hour.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // -1 is also the valid time one second before the epoch, so the value alone does not mean
    // failure.
    if (t == static_cast<time_t>(-1) && errno == EOVERFLOW)
        return false;
    *out = static_cast<int32_t>(t);
    return true;
}

// "startTime" and "endTime" in the given form; false when either does not parse whole.
bool take_times(json_object *req, const char *form, LogSearchRequest *sr)
{
    int32_t start = 0, end = 0;
    if (!parse_local_time(json_object_get_string(json_member(req, "startTime")), form, &start) ||
        !parse_local_time(json_object_get_string(json_member(req, "endTime")), form, &end))
        return false;
    // Stored only once both texts have parsed, so a failure leaves the request's times untouched.
    sr->startTime = start;
    sr->endTime = end;
    return true;
}

// Writes *out only on success, so callers can preset a default or keep the field they already
// have. A null value, or a number sent as a string, counts as no integer.
bool int64_member(json_object *v, int64_t *out)
{
    if (!v || !json_object_is_type(v, json_type_int))
        return false;
    *out = json_object_get_int64(v);
    return true;
}

// check_log_search_info: "language", "mainType" 1..64, "subTypeArr" headed by a number above 9,
// "startTime", "endTime", "curPageNum".
int check_log_search_info(json_object *req)
{
    json_object *main_type = json_member(req, "mainType");
    json_object *subs = json_member(req, "subTypeArr");
    int64_t first = 0;
    if (!json_member(req, "language") || !json_is_int(main_type) || !json_member(req, "startTime") ||
        !json_member(req, "endTime") || !json_member(req, "curPageNum"))
        return -1;
    int mt = json_object_get_int(main_type);
    if (mt < 1 || mt > 64)
        return -1;
    // The first sub type must be an integer of at least 10, where 10 stands for "All".
    // on_download_logfile relies on this check when it looks at subTypes[0].
    if (!int64_member(json_array_at(subs, 0), &first) || first <= 9)
        return -1;
    // Copied only after every check has passed. The answer is translated later from this global,
    // so it has to be in place before the daemon is asked.
    json_copy_string(json_member(req, "language"), g_language, sizeof g_language);
    return 0;
}

// The request's sub types in order, at most 100; elements that are not integers are skipped.
void take_sub_types(json_object *subs, LogSearchRequest *sr)
{
    size_t n = json_array_len(subs);
    // Appends from the current subTypeCount, so the request must have been zeroed first. The count
    // moves only for elements that are kept: 10, "x", 12 gives 10, 12.
    for (size_t i = 0; i < n && sr->subTypeCount < kLogSubTypeMax; ++i) {
        int64_t v;
        if (int64_member(json_array_at(subs, i), &v))
            sr->subTypes[sr->subTypeCount++] = v;
    }
}

// Operation sub types of the export: the first three entries are bit sets over the bases 101,
// 131 and 200 (bit b of entry - 10 selects base + b); a missing entry counts as 0.
void expand_operation_sub_types(json_object *subs, LogSearchRequest *sr)
{
    static const int64_t kBases[3] = {101, 131, 200};
    // Starts again from nothing, replacing what take_sub_types stored from the same array.
    sr->subTypeCount = 0;
    for (size_t k = 0; k < 3; ++k) {
        int64_t v = 0;
        if (!int64_member(json_array_at(subs, k), &v))
            v = 0;
        // For example, a first entry of 15 gives 5, binary 101, so bits 0 and 2 select sub types
        // 101 and 103.
        uint64_t bits = static_cast<uint64_t>(v) - 10u; // the difference as a 64-bit pattern
        // Thirty bits for each base give the ranges 101 to 130, 131 to 160 and 200 to 229, which
        // do not overlap, so no sub type is listed twice.
        for (int b = 0; b < 30 && sr->subTypeCount < kLogSubTypeMax; ++b)
            if (bits & (uint64_t{1} << b))
                sr->subTypes[sr->subTypeCount++] = kBases[k] + b;
    }
}

// The search's channel mask: character i of the text is bit i, so the leftmost character is the
// lowest bit. "1010" sets bits 0 and 2 and gives 5. Characters other than '1' leave their bit
// clear, and those past the 64th are ignored.
uint64_t mask_from_bits_text(const char *text)
{
    uint64_t mask = 0;
    for (int i = 0; text && i < 64 && text[i]; ++i)
        if (text[i] == '1')
            mask |= uint64_t{1} << i;
    return mask;
}

// "ch" of the export: a decimal number of up to 64 characters.
uint64_t mask_from_decimal(const char *text)
{
    char buf[65];
    snprintf(buf, sizeof buf, "%s", text ? text : "");
    // strtoull does not clear errno on success, so an ERANGE left by an earlier call would
    // otherwise turn a valid number into the full mask.
    errno = 0;
    unsigned long long v = strtoull(buf, nullptr, 10);
    return errno == ERANGE ? ~uint64_t{0} : static_cast<uint64_t>(v);
}

// A member as text: a string as it is, a number in its decimal form.
std::string member_text(json_object *req, const char *key)
{
    json_object *v = json_member(req, key);
    if (!v)
        return "";
    // The text belongs to the json object, and returning a std::string gives the caller its own
    // copy.
    const char *s = json_object_get_string(v);
    return s ? s : "";
}

// Works between trans_init and trans_deinit, so each caller must have the language loaded before
// it builds any text.
std::string trans_text(int id)
{
    char buf[kTransSize];
    trans_get_value(id, buf, sizeof buf);
    return buf;
}

// The client address as shown: "::ffff:" dropped from a mapped IPv4 address, a zone cut off.
std::string shown_address(const char *field, size_t size)
{
    std::string a(field, strnlen(field, size));
    // A dot marks an IPv4 address, plain or mapped, and only then is the seven-character prefix
    // dropped. Without a dot the text is taken as IPv6, where '%' starts the zone.
    if (a.find('.') != std::string::npos) {
        if (a.compare(0, 7, "::ffff:") == 0)
            a.erase(0, 7);
    } else {
        size_t pct = a.find('%');
        if (pct != std::string::npos)
            a.erase(pct);
    }
    return a;
}

// Uses the device's time zone, as parse_local_time does, so shown times and searched times agree.
// The zeroed tm keeps the output defined even if localtime_r fails.
std::string local_time_text(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&t, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%4d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Reads four bytes, highest first: 00 00 01 02 gives 258. Each byte is widened to unsigned before
// the shift, since moving a byte of 128 or more into the top of a signed int would overflow.
uint32_t be32_at(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Passes the length explicitly, so the text does not depend on a closing NUL.
json_object *text_value(const std::string &s)
{
    return json_object_new_string_len(s.data(), static_cast<int>(s.size()));
}

// Builds one row of the search page; the caller owns the object until it is added to the list.
// Numbers go out beside their translated names because on_get_log_details rebuilds the record from
// them, so a key renamed here must be renamed there too. "no" counts from 0 within the page, while
// the CSV counts from 1.
json_object *log_entry_json(int no, const OperationLogRecord &r)
{
    json_object *o = json_object_new_object();
    int main_id = log_main_type_text_id(r.mainType);
    json_object_object_add(o, "no", json_object_new_int(no));
    json_object_object_add(o, "mainTypeValue", json_object_new_int(r.mainType));
    json_object_object_add(o, "mainType", text_value(trans_text(main_id)));
    json_object_object_add(o, "subTypeValue", json_object_new_int64(r.subType));
    // Sub types are 64 bits wide but text ids are ints. A value outside the int range gets an
    // empty name instead of being cut down to some other type's id.
    json_object_object_add(o, "subType",
                           text_value(r.subType >= INT32_MIN && r.subType <= INT32_MAX
                                          ? trans_text(static_cast<int>(r.subType))
                                          : std::string()));
    json_object_object_add(o, "pts", json_object_new_int64(r.time));
    json_object_object_add(o, "ptc", text_value(local_time_text(r.time)));
    json_object_object_add(o, "parameterValue", json_object_new_int(r.parameter));
    json_object_object_add(o, "parameter", text_value(trans_text(r.parameter)));
    json_object_object_add(o, "remote", json_object_new_int(r.remote));
    json_object_object_add(o, "chanNo", json_object_new_int(r.chnNo));
    json_object_object_add(o, "disk", json_object_new_int(log_channo_is_disk(r.mainType, r.subType)));
    json_object_object_add(o, "size", json_object_new_int(r.detailSize));
    const char *detail = reinterpret_cast<const char *>(r.detail);
    // The detail as text stops at its first NUL; "detail2" below carries all its bytes, so binary
    // details survive the trip to the browser and back.
    json_object_object_add(o, "detail", json_object_new_string_len(detail, static_cast<int>(strnlen(detail, kLogDetailSize))));
    json_object *d2 = json_object_new_array();
    // Each step reads four bytes, so kLogDetailSize must stay a multiple of 4 or the last read
    // would run past the array. The 64-bit number keeps words with the top bit set positive.
    for (size_t i = 0; i < kLogDetailSize; i += 4)
        json_object_array_add(d2, json_object_new_int64(be32_at(r.detail + i)));
    json_object_object_add(o, "detail2", d2);
    json_object_object_add(o, "ip", text_value(shown_address(r.addr, sizeof r.addr)));
    json_object_object_add(o, "user", text_value(std::string(r.user, strnlen(r.user, sizeof r.user))));
    return o;
}

// A CSV text field: quoted (inner quotes doubled) when it holds a quote, comma or line break.
// A text a spreadsheet would take for a formula (it begins with = + - @, a tab or a carriage
// return) gets a leading apostrophe: names typed by anyone at the login page reach this file.
std::string csv_field(const std::string &text, bool always_quote = false)
{
    static const std::string kFormulaStart = "=+-@\t\r";
    std::string v = !text.empty() && kFormulaStart.find(text[0]) != std::string::npos ? "'" + text : text;
    if (!always_quote && v.find_first_of("\",\r\n") == std::string::npos)
        return v;
    std::string q = "\"";
    for (char c : v) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

// Opens a daemon export file: a regular file (no link followed) under the device's /tmp.
int open_export_file(const char *path, std::string *real)
{
    // The test is made on the path as the daemon names it, before nvr_path maps it. An empty path
    // fails here as well, which covers an export answer that carried none.
    if (!path || strncmp(path, "/tmp/", 5) != 0 || strstr(path, "/../") || strstr(path, "/./"))
        return -1;
    *real = nvr_path(path);
    int fd = open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Checked on the open descriptor rather than by name, so the file examined is the very one
    // that will be read. The caller closes the returned descriptor and deletes *real.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Fills the whole buffer or fails. A read may return fewer bytes than asked, so it goes on until n
// is used up; the end of the file before that gives false.
bool read_all(int fd, void *buf, size_t n)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Writes the CSV download: headers, heading row, one row per entry of the export file. A failed
// write (the browser went away) ends the rows; the export file is deleted either way.
void write_log_csv(const char *export_path)
{
    FILE *out = cgi_response_begin();
    if (!out)
        return;
    static char buffer[64 * 1024];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);

    trans_init(g_language);
    time_t now = time(nullptr);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&now, &tm);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%4d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    int id = log_main_type_text_id(g_main_type);
    const char *word = id == 2 ? "Event" : id == 3 ? "Operation" : id == 4 ? "Information"
                     : id == 5 ? "Exception" : id == 6 ? "Debug" : "All";
    char mac[32] = "";
    get_mac_addr(mac, nullptr);

    fprintf(out, "Content-Type:application/octet-stream\r\n");
    fprintf(out, "Content-Disposition: attachment; filename= %s_log_%s_%s.csv\r\n\r\n", word, mac, stamp);
    fputs("Number,Time,Main,Sub,Parameter,User,Ip,Channel,Log information,\r\n", out);

    std::string real;
    int fd = open_export_file(export_path, &real);
    if (fd >= 0) {
        int32_t count = 0;
        if (read_all(fd, &count, sizeof count)) {
            static char text[kLogEntryTextSize];
            for (int32_t i = 0; i < count && !ferror(out); ++i) {
                OperationLogRecord r;
                if (!read_all(fd, &r, sizeof r) || !read_all(fd, text, sizeof text))
                    break;
                std::string param = trans_text(r.parameter);
                std::string sub = r.subType >= INT32_MIN && r.subType <= INT32_MAX
                                      ? trans_text(static_cast<int>(r.subType)) : std::string();
                std::string entry(text, strnlen(text, sizeof text));
                std::string row = std::to_string(i + 1) + "," + local_time_text(r.time) + "," +
                                  csv_field(trans_text(log_main_type_text_id(r.mainType))) + "," +
                                  csv_field(sub) + "," + csv_field(param.empty() ? "N/A" : param) + "," +
                                  csv_field(std::string(r.user, strnlen(r.user, sizeof r.user))) + "," +
                                  csv_field(shown_address(r.addr, sizeof r.addr)) + "," +
                                  std::to_string(r.chnNo) + "," +
                                  csv_field(entry.empty() ? "N/A" : entry, true) + ",\r\n";
                fwrite(row.data(), 1, row.size(), out);
            }
        }
        close(fd);
        unlink(real.c_str());
    }
    fflush(out);
    trans_deinit();
}

} // namespace

// Main types are single bits, while their names have the consecutive text ids 1 to 6. -1 means
// there is no such type, as for 16 or a mix of bits; on_get_log_types skips those values when it
// walks from 0 to 64.
int log_main_type_text_id(int main_type)
{
    switch (main_type) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    case 32: return 5;
    case 64: return 6;
    default: return -1;
    }
}

void on_get_log_info(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_log_search_info(req.get()) != 0) {
        cgi_error_to_webserver(kErrJson);
        return;
    }
    json_object *r = req.get();
    LogSearchRequest sr;
    memset(&sr, 0, sizeof sr);
    if (!take_times(r, "%Y-%m-%d %H:%M:%S", &sr)) {
        cgi_error_to_webserver(kErrJson);
        return;
    }
    sr.mainType = json_object_get_int(json_member(r, "mainType"));
    take_sub_types(json_member(r, "subTypeArr"), &sr);
    sr.page = json_object_get_int(json_member(r, "curPageNum"));
    sr.chnMask = mask_from_bits_text(member_text(r, "chnMask").c_str());
    sr.noChn = json_object_get_int(json_member(r, "searchNoChn"));
    g_page = sr.page;
    nvr_ask(kReqLogSearch, &sr, sizeof sr, kErrJson);
}

void on_log_search_info_cb(const NvrAnswer &answer)
{
    if (answer.count < 1) {
        cgi_writeback_webserver(kErrJson, "ERROR");
        cgi_set_callback_done(1);
        return;
    }
    const LogSearchAnswer *a = reinterpret_cast<const LogSearchAnswer *>(answer.data);
    int num = a->num < 0 ? 0 : a->num > kLogPageMax ? kLogPageMax : a->num;
    trans_init(g_language);
    // The page is written out entry by entry: a tree of a hundred entries (each with its 128
    // detail words) would hold more than a megabyte for an answer a twentieth of that.
    JsonPtr head(json_object_new_object());
    json_object_object_add(head.get(), "count", json_object_new_int(a->total));
    json_object_object_add(head.get(), "num", json_object_new_int(num));
    json_object_object_add(head.get(), "curPageNum", json_object_new_int(g_page));
    const int flags = JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE;
    std::string text = json_object_to_json_string_ext(head.get(), flags);
    text.pop_back(); // the closing brace: the list follows
    text += ",\"log\":[";
    for (int i = 0; i < num; ++i) {
        JsonPtr entry(log_entry_json(i, a->records[i]));
        if (i)
            text += ',';
        text += json_object_to_json_string_ext(entry.get(), flags);
    }
    text += "]}";
    cgi_writeback_webserver(kErrJson, text.c_str());
    trans_deinit();
    cgi_set_callback_done(1);
}

void on_get_log_details(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || !json_object_is_type(req.get(), json_type_object)) {
        cgi_error_to_webserver(kErrText);
        return;
    }
    json_object *r = req.get();
    OperationLogRecord rec;
    memset(&rec, 0, sizeof rec);
    int64_t v = 0;
    rec.mainType = json_object_get_int(json_member(r, "mainTypeValue"));
    if (int64_member(json_member(r, "subTypeValue"), &v))
        rec.subType = v;
    if (int64_member(json_member(r, "pts"), &v))
        rec.time = v;
    rec.parameter = json_object_get_int(json_member(r, "parameterValue"));
    rec.remote = json_object_get_int(json_member(r, "remote"));
    rec.chnNo = json_object_get_int(json_member(r, "chanNo"));
    rec.detailSize = json_object_get_int(json_member(r, "size"));
    json_object *d2 = json_member(r, "detail2");
    for (size_t i = 0; i < kLogDetailSize / 4 && i < json_array_len(d2); ++i) {
        if (!int64_member(json_array_at(d2, i), &v))
            continue;
        uint32_t w = static_cast<uint32_t>(v);
        rec.detail[i * 4] = static_cast<uint8_t>(w >> 24);
        rec.detail[i * 4 + 1] = static_cast<uint8_t>(w >> 16);
        rec.detail[i * 4 + 2] = static_cast<uint8_t>(w >> 8);
        rec.detail[i * 4 + 3] = static_cast<uint8_t>(w);
    }
    json_copy_string(json_member(r, "ip"), rec.addr, sizeof rec.addr);
    json_copy_string(json_member(r, "user"), rec.user, sizeof rec.user);
    nvr_ask(kReqLogDetail, &rec, sizeof rec, kErrText);
}

void on_log_web_get_log_detail_cb(const NvrAnswer &a)
{
    // count is the answer's size in bytes: the text ends at its NUL or at the payload's end.
    const char *text = reinterpret_cast<const char *>(a.data);
    size_t n = a.count > 0 ? strnlen(text, static_cast<size_t>(a.count)) : 0;
    std::string s(text, n);
    cgi_writeback_webserver(kErrText, s.empty() ? "N/A" : s.c_str());
    cgi_set_callback_done(1);
}

void on_download_logfile(char *request)
{
    JsonPtr req = json_parse_text(request);
    if (!req || check_log_search_info(req.get()) != 0)
        return;
    json_object *r = req.get();
    LogSearchRequest sr;
    memset(&sr, 0, sizeof sr);
    if (!take_times(r, "%Y-%m-%dT%H:%M:%S", &sr))
        return;
    sr.mainType = json_object_get_int(json_member(r, "mainType"));
    json_object *subs = json_member(r, "subTypeArr");
    take_sub_types(subs, &sr);
    if (sr.mainType == kLogMainOperation && sr.subTypes[0] != 10)
        expand_operation_sub_types(subs, &sr);
    sr.page = 1;
    sr.chnMask = mask_from_decimal(member_text(r, "ch").c_str());
    sr.noChn = json_object_get_int(json_member(r, "na"));
    g_main_type = sr.mainType;

    // A browser that goes away ends the rows through a failed write, not a signal, so the
    // clean-up below always runs.
    signal(SIGPIPE, SIG_IGN);
    nvr_make_parent_dirs(kExportMarker);
    std::string marker = nvr_path(kExportMarker);
    int mfd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    g_export_path[0] = '\0';
    if (nvr_ask(kReqLogExport, &sr, sizeof sr, kErrJson))
        write_log_csv(g_export_path);
    if (mfd >= 0)
        close(mfd);
    unlink(marker.c_str());
}

void on_log_web_export_info_cb(const NvrAnswer &answer)
{
    g_export_path[0] = '\0';
    if (answer.count >= 1) {
        const LogExportAnswer *a = reinterpret_cast<const LogExportAnswer *>(answer.data);
        size_t n = strnlen(a->path, sizeof a->path);
        memcpy(g_export_path, a->path, n);
        g_export_path[n] = '\0';
    }
    cgi_set_callback_done(1);
}

void on_check_download_log(char *)
{
    struct stat st;
    // lstat looks at the marker itself, so anything at that path counts as a running export.
    cgi_writeback_webserver(kErrText, lstat(nvr_path(kExportMarker).c_str(), &st) == 0 ? "OK" : "NO");
}
