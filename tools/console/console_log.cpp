// nvr-console-log.cgi: the demo console's read-only view of the simulated daemon's message log
// and its scenario switch (scripts/demo serves it at /demo/coresim-log on 127.0.0.1; the product
// never does). The payloads are what commands sent the daemon and what it answered, secrets among
// them: only a live administrator session of the product's own access check gets an answer, and
// every secret field the message table names is masked before it leaves, in the bytes and in the
// decoded fields alike (one table decides both).
//
// GET /demo/coresim-log without a query answers the logs' sizes; with "after=N&answers=M" the
// whole lines written after byte N of the message log, each with what was answered to it (read
// from byte M of the answer log), as one JSON document:
//   {"size":S,"answers_size":A,"skipped":false,"decoded":true,
//    "lines":[{"code":3433,"size":0,"payload":"","offset":O,"decoded":{...},
//              "answers":[{"code":8433,"size":928,"payload":"...","decoded":{...}}]},...]}
// S and A are the offsets to ask from next time (a line still being written is left for the next
// call). At most 1 MiB of each log is read; payloads are shown up to 2 KiB, decoded whole.
//
// GET /demo/coresim-log/scenario answers the shipped scenarios and the one in force:
//   {"in_force":{"name":"disk-failure",...,"rules":[{...,"hits":2}]},"shipped":[{"name":..,"about":..}]}
// POST /demo/coresim-log/scenario with "name=disk-failure" (or "name=" for none) puts a shipped
// scenario in force through the daemon's control socket and answers as GET does.
#include <json-c/json.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "front/access.h"
#include "front/cgi.h"
#include "platform/paths.h"
#include "platform/zudb.h"
#include "tools/console/message_records.h"
#include "tools/console/record_layouts.h"

namespace {

const char kLog[] = "/var/log/coresim.jsonl";
const char kAnswerLog[] = "/var/log/coresim-answers.jsonl";
const char kControl[] = "/var/run/coresim.ctl";
constexpr long kReadMax = 1 << 20;
constexpr size_t kShownBytes = 2048;

struct JsonFree {
    void operator()(json_object *o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonFree>;

int hex_value(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool from_hex(const std::string &hex, std::vector<uint8_t> *out)
{
    if (hex.size() % 2)
        return false;
    out->resize(hex.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) {
        int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        (*out)[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

std::string to_hex(const std::vector<uint8_t> &bytes, size_t max)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return bytes.size() > max ? out + "..." : out;
}

std::string json_string(const std::string &s)
{
    Json o(json_object_new_string_len(s.data(), static_cast<int>(s.size())));
    return json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN);
}

// A logged message (the request, or an answer) as the view shows it: its code, size, payload
// masked and cut, decoded; "" for a line that is not one. `extra` goes after the payload.
std::string shown_message(json_object *o, const std::string &extra)
{
    json_object *code = nullptr, *size = nullptr, *payload = nullptr;
    if (!o || !json_object_object_get_ex(o, "code", &code) || !json_object_is_type(code, json_type_int) ||
        !json_object_object_get_ex(o, "size", &size) || !json_object_is_type(size, json_type_int) ||
        !json_object_object_get_ex(o, "payload", &payload) || !json_object_is_type(payload, json_type_string))
        return "";
    std::vector<uint8_t> bytes;
    if (!from_hex(json_object_get_string(payload), &bytes))
        return "";
    int32_t c = json_object_get_int(code);
    message_mask_secrets(c, bytes.data(), bytes.size());
    std::string out = "{\"code\":" + std::to_string(c) + ",\"size\":" + std::to_string(json_object_get_int64(size)) +
                      ",\"payload\":\"" + to_hex(bytes, kShownBytes) + "\"" + extra;
    json_object *cut = nullptr;
    bool whole = !json_object_object_get_ex(o, "cut", &cut) && static_cast<int64_t>(bytes.size()) == json_object_get_int64(size);
    Json decoded(message_decode(c, bytes.data(), bytes.size()));
    if (decoded) {
        if (!whole)
            json_object_object_add(decoded.get(), "short", json_object_new_boolean(1));
        out += ",\"decoded\":";
        out += json_object_to_json_string_ext(decoded.get(), JSON_C_TO_STRING_PLAIN);
    }
    return out + "}";
}

// What was answered to one request: a message, or why there was none.
std::string shown_answer(json_object *o)
{
    std::string extra;
    json_object *v = nullptr;
    if (json_object_object_get_ex(o, "rule", &v) && json_object_is_type(v, json_type_int))
        extra += ",\"rule\":" + std::to_string(json_object_get_int(v));
    if (json_object_object_get_ex(o, "delay_ms", &v) && json_object_is_type(v, json_type_int))
        extra += ",\"delay_ms\":" + std::to_string(json_object_get_int(v));
    if (json_object_object_get_ex(o, "none", &v) && json_object_is_type(v, json_type_string))
        return "{\"none\":" + json_string(json_object_get_string(v)) + extra + "}";
    return shown_message(o, extra);
}

// The page must name this loopback server, so that no other site reaches it through a name it
// rebinds (the session cookies would not go there either).
bool loopback_host(void)
{
    const char *port = getenv("SERVER_PORT");
    std::string p = port ? port : "";
    for (const char *host : {"127.0.0.1:", "localhost:", "[::1]:"})
        if (std::string(cgiServerAddr) == host + p)
            return true;
    return false;
}

// The part of a log that ends with its last whole line, as read (at most kReadMax bytes from
// `after`, which moves to where the text starts); *size is that end.
std::string read_log(const char *which, long *after, long *size, bool *skipped)
{
    *size = 0;
    *skipped = false;
    std::string path = nvr_path(which);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "";
    struct stat st;
    long end = fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    // The end of the last whole line: a line still being written waits for the next call.
    while (end > 0) {
        if (fseek(f, end - 1, SEEK_SET) != 0 || fgetc(f) == '\n')
            break;
        --end;
    }
    *size = end;
    if (*after < 0) {
        fclose(f);
        return "";
    }
    if (*after > end)
        *after = 0; // a smaller log was started anew: read it from the start
    if (end - *after > kReadMax) {
        *after = end - kReadMax;
        *skipped = true;
    }
    std::string text(static_cast<size_t>(end - *after), '\0');
    if (fseek(f, *after, SEEK_SET) != 0 || fread(&text[0], 1, text.size(), f) != text.size())
        text.clear();
    fclose(f);
    if (*skipped) {
        size_t nl = text.find('\n');
        size_t cut = nl == std::string::npos ? text.size() : nl + 1; // a cut first line
        text.erase(0, cut);
        *after += static_cast<long>(cut);
    }
    return text;
}

// "name=N" with N a decimal of at most 15 digits, from a query; -1 when there is none.
long number_of(const char *query, const char *name)
{
    std::string q = std::string("&") + query;
    std::string key = std::string("&") + name + "=";
    size_t at = q.find(key);
    if (at == std::string::npos)
        return -1;
    std::string n = q.substr(at + key.size(), q.find('&', at + 1) == std::string::npos ? std::string::npos
                                                                                       : q.find('&', at + 1) - at - key.size());
    if (n.empty() || n.size() > 15 || n.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return atol(n.c_str());
}

template <typename Fn> void each_line(const std::string &text, long base, Fn fn)
{
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        fn(text.substr(at, nl - at), base + static_cast<long>(at));
        at = nl + 1;
    }
}

void view_log(void)
{
    long after = number_of(cgiQueryString, "after");
    long answers_after = number_of(cgiQueryString, "answers");
    if (after >= 0 && answers_after < 0)
        answers_after = 0;
    long size = 0, answers_size = 0;
    bool skipped = false, answers_skipped = false;
    std::string text = read_log(kLog, &after, &size, &skipped);
    std::string answers = read_log(kAnswerLog, &answers_after, &answers_size, &answers_skipped);

    // What was answered, by the offset of the request's line.
    std::map<long, std::vector<std::string>> answered;
    each_line(answers, answers_after, [&](const std::string &line, long) {
        Json o(json_tokener_parse(line.c_str()));
        json_object *req = nullptr;
        if (!o || !json_object_object_get_ex(o.get(), "request", &req) || !json_object_is_type(req, json_type_int))
            return;
        long at = static_cast<long>(json_object_get_int64(req));
        if (at < after || at >= size)
            return;
        std::string shown = shown_answer(o.get());
        if (!shown.empty())
            answered[at].push_back(shown);
    });

    printf("Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n");
    printf("{\"size\":%ld,\"answers_size\":%ld,\"skipped\":%s,\"decoded\":%s,\"lines\":[", size, answers_size,
           skipped ? "true" : "false", record_layouts_known() ? "true" : "false");
    const char *sep = "";
    each_line(text, after, [&](const std::string &line, long at) {
        Json o(json_tokener_parse(line.c_str()));
        std::string extra = ",\"offset\":" + std::to_string(at) + ",\"answers\":[";
        const char *asep = "";
        for (const std::string &a : answered[at]) {
            extra += asep + a;
            asep = ",";
        }
        extra += "]";
        std::string shown = shown_message(o.get(), extra);
        if (!shown.empty()) {
            printf("%s%s", sep, shown.c_str());
            sep = ",\n";
        }
    });
    printf("]}\n");
}

// ---- scenarios ----

// One request line to the daemon's control socket; its answer line, or "" when it cannot be had.
std::string control(const std::string &line)
{
    std::string path = nvr_path(kControl);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return "";
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        std::string msg = line + "\n";
        size_t done = 0;
        while (done < msg.size()) {
            ssize_t n = send(fd, msg.data() + done, msg.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        char buf[4096];
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0)
                break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return out;
}

bool scenario_name_ok(const std::string &name)
{
    return !name.empty() && name.size() <= 64 && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") ==
                                                     std::string::npos;
}

bool read_text(const std::string &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

// The shipped scenarios, by name, with what each is about.
json_object *shipped(void)
{
    json_object *list = json_object_new_array();
    std::vector<std::string> names;
    if (DIR *d = opendir(NVR_SCENARIO_DIR)) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0 && scenario_name_ok(n.substr(0, n.size() - 5)))
                names.push_back(n.substr(0, n.size() - 5));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string text;
        json_object *about = nullptr;
        Json doc(read_text(std::string(NVR_SCENARIO_DIR) + "/" + n + ".json", &text) ? json_tokener_parse(text.c_str())
                                                                                       : nullptr);
        json_object *o = json_object_new_object();
        json_object_object_add(o, "name", json_object_new_string(n.c_str()));
        if (doc && json_object_object_get_ex(doc.get(), "about", &about))
            json_object_object_add(o, "about", json_object_get(about));
        json_object_array_add(list, o);
    }
    return list;
}

void answer_json(const char *status, const std::string &body)
{
    printf("Status: %s\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n\r\n%s\n", status, body.c_str());
}

void scenario(void)
{
    std::string error;
    if (cgiEqualsNoCase(cgiRequestMethod, "POST")) {
        std::string body;
        char buf[512];
        size_t want = cgiContentLength > 0 ? std::min<size_t>(static_cast<size_t>(cgiContentLength), 4096) : 0;
        size_t n;
        while (body.size() < want && (n = fread(buf, 1, std::min(sizeof buf, want - body.size()), stdin)) > 0)
            body.append(buf, n);
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.pop_back();
        if (body.rfind("name=", 0) != 0) {
            answer_json("400 Bad Request", "{\"error\":\"send name=<scenario> (or name= for none)\"}");
            return;
        }
        std::string name = body.substr(5);
        std::string doc = "null";
        if (!name.empty() && (!scenario_name_ok(name) ||
                              !read_text(std::string(NVR_SCENARIO_DIR) + "/" + name + ".json", &doc))) {
            answer_json("404 Not Found", "{\"error\":\"no shipped scenario of that name\"}");
            return;
        }
        if (!name.empty()) {
            // The file's own name names it unless it names itself.
            Json o(json_tokener_parse(doc.c_str()));
            if (o && json_object_is_type(o.get(), json_type_object) && !json_object_object_get_ex(o.get(), "name", nullptr))
                json_object_object_add(o.get(), "name", json_object_new_string(name.c_str()));
            doc = o ? json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN) : doc;
        }
        std::string answer = control("{\"scenario\":" + doc + "}");
        Json a(json_tokener_parse(answer.c_str()));
        json_object *ok = nullptr, *err = nullptr;
        if (!a || !json_object_object_get_ex(a.get(), "ok", &ok)) {
            answer_json("503 Service Unavailable", "{\"error\":\"the simulated daemon does not answer on its control socket\"}");
            return;
        }
        if (!json_object_get_boolean(ok)) {
            json_object_object_get_ex(a.get(), "error", &err);
            answer_json("422 Unprocessable Entity",
                        "{\"error\":" + json_string(err ? json_object_get_string(err) : "refused") + "}");
            return;
        }
    }
    Json out(json_object_new_object());
    Json shown(json_tokener_parse(control("{\"show\":true}").c_str()));
    json_object *in_force = nullptr;
    if (shown && json_object_object_get_ex(shown.get(), "scenario", &in_force))
        json_object_object_add(out.get(), "in_force", json_object_get(in_force));
    else
        json_object_object_add(out.get(), "in_force", nullptr);
    json_object_object_add(out.get(), "shipped", shipped());
    answer_json("200 OK", json_object_to_json_string_ext(out.get(), JSON_C_TO_STRING_PLAIN));
}

} // namespace

int main()
{
    cgiCaptureEnvironment();
    if (!loopback_host()) {
        printf("Status: 403 Forbidden\r\nContent-Type: text/plain\r\n\r\nFORBIDDEN\n");
        return 0;
    }
    if (cgi_check_admin_session() != 0) {
        zudb_close_all();
        return 0;
    }
    zudb_close_all();
    if (strcmp(cgiPathInfo, "/scenario") == 0)
        scenario();
    else if (cgiPathInfo[0] == '\0')
        view_log();
    else
        printf("Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\nNOT FOUND\n");
    return 0;
}
