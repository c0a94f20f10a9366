// The console's example requests (www/examples.json, picked by scripts/console-examples from the
// requests the tests send): each still gets an answer from nvr.cgi with the simulated daemon, so
// that the console never offers a request the product has come to refuse. Every example runs on a
// device of its own, copied from one where the administrator is logged in: an example may log
// out, reset or restart the device; outside programs are never found.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <set>
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"

namespace {

struct Example {
    std::string path, mode, text;
};

std::vector<Example> load_examples()
{
    std::vector<Example> out;
    json_object *all = json_object_from_file(NVR_CONSOLE_EXAMPLES);
    if (!all)
        return out;
    json_object_object_foreach(all, path, ex)
    {
        json_object *mode = nullptr, *text = nullptr;
        if (json_object_object_get_ex(ex, "mode", &mode) && json_object_object_get_ex(ex, "text", &text))
            out.push_back({path, json_object_get_string(mode), json_object_get_string(text)});
    }
    json_object_put(all);
    return out;
}

// What scripts/console-examples counts as an answer: no refusal, a body, no bare error text.
bool answered(const CgiResponse &r)
{
    static const std::set<std::string> kErrors = {
        "CGI ERROR", "{status:\"CGI ERROR\"}", "{\"status\":\"CGI ERROR\"}", "ERROR", "Error", "error",
        "FAILED", "{\"status\":-1}", "UNAUTHORIZED", "FORBIDDEN", "NO", "Failed", "failed"};
    if (r.exit_status != 0 || r.headers.empty() || r.headers.find("Status: 4") != std::string::npos ||
        r.headers.find("Status: 5") != std::string::npos)
        return false;
    std::string body = r.body;
    while (!body.empty() && isspace(static_cast<unsigned char>(body.back())))
        body.pop_back();
    if (body.empty() || kErrors.count(body) || body.rfind("CGI ERROR", 0) == 0)
        return false;
    // A JSON answer that only reports a failure.
    json_object *o = json_tokener_parse(body.c_str());
    bool failed = false;
    if (o && json_object_is_type(o, json_type_object)) {
        for (const char *key : {"status", "result", "res", "resultString"}) {
            json_object *v = nullptr;
            if (!json_object_object_get_ex(o, key, &v))
                continue;
            std::string text = json_object_get_string(v);
            bool failure_text = text == "CGI ERROR" || text == "ERROR" || text == "FAILED" || text == "Error" ||
                                text == "NO";
            failed = failed || (json_object_is_type(v, json_type_int) && json_object_get_int(v) == -1) ||
                     (json_object_is_type(v, json_type_string) && failure_text);
        }
    }
    json_object_put(o);
    return !failed;
}

constexpr int kShards = 6;

class ConsoleExamples : public NvrAdminTest, public ::testing::WithParamInterface<int> {};

} // namespace

TEST(ConsoleExampleFile, every_example_is_in_a_mode_the_console_sends)
{
    std::vector<Example> all = load_examples();
    ASSERT_GT(all.size(), 300u) << NVR_CONSOLE_EXAMPLES << " is missing or nearly empty";
    for (const Example &e : all) {
        EXPECT_TRUE(e.mode == "get" || e.mode == "json" || e.mode == "file") << e.path << ": " << e.mode;
        if (e.mode == "json" && !e.text.empty()) { // empty: a command that reads no input
            json_object *o = json_tokener_parse(e.text.c_str());
            EXPECT_TRUE(o != nullptr) << e.path << ": the JSON body does not parse: " << e.text;
            json_object_put(o);
        }
    }
}

TEST_P(ConsoleExamples, each_example_gets_an_answer)
{
    std::unique_ptr<TempRoot> logged_in = std::move(root);
    daemon.reset();
    std::vector<Example> all = load_examples();
    for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kShards) {
        const Example &e = all[i];
        SCOPED_TRACE(e.path + " " + e.mode + " " + e.text);
        root = std::make_unique<TempRoot>();
        ASSERT_TRUE(copy_root_files(*logged_in, *root));
        SimDaemon sim(*root);
        ASSERT_TRUE(sim.listening());
        CgiRequest req;
        req.path = e.path;
        if (e.mode == "get") {
            req.query = e.text;
        } else if (e.mode == "json") {
            req.method = "POST";
            req.content_type = "application/json";
            req.body = e.text;
        } else {
            req.method = "POST";
            req.query = e.text;
            req.content_type = "multipart/form-data; boundary=ConsoleExample";
            req.body = "--ConsoleExample\r\nContent-Disposition: form-data; name=\"file\"; "
                       "filename=\"example.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                       "example\r\n--ConsoleExample--\r\n";
        }
        req.env.emplace_back("PATH", "/nonexistent"); // no outside program runs for real
        CgiResponse r = run(req);
        EXPECT_TRUE(answered(r)) << r.raw.substr(0, 400);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ConsoleExamples, ::testing::Range(0, kShards));
