// The log type catalogue ("/1015"): the whole English answer with its member order and every
// sub-type list, the thermal sub types of the builds that have them, other and unknown
// languages, an over-long code and requests that are not JSON objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system_admin_test.h"

namespace {

// Both ends are included, so seq(101, 143) gives 43 numbers; a first above last gives an empty
// list.
std::vector<int> seq(int first, int last)
{
    std::vector<int> v;
    for (int k = first; k <= last; ++k)
        v.push_back(k);
    return v;
}

// Keeps the parts in the order given. The tests compare whole lists, so {10} has to be passed
// first to match the leading "All" entry.
std::vector<int> join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<int> keys_of(json_object *list)
{
    // A null list gives an empty result, so a missing list shows up as a failed comparison in the
    // test instead of a crash.
    std::vector<int> v;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i)
        v.push_back(static_cast<int>(int_of(JsonAnswer::member(json_object_array_get_idx(list, i), "key"))));
    return v;
}

std::vector<std::string> names_of(json_object *list)
{
    std::vector<std::string> v;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i)
        v.push_back(str_of(JsonAnswer::member(json_object_array_get_idx(list, i), "name")));
    return v;
}

// The name listed for a sub type key under the main type at position `main_at`.
std::string sub_name(const JsonAnswer &a, size_t main_at, int key)
{
    // The position is not the main type's key: "Operation" has key 4 but stands at position 2, and
    // its sub types are found there.
    json_object *list = json_object_array_get_idx(a.at("subType"), main_at);
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object *e = json_object_array_get_idx(list, i);
        if (int_of(JsonAnswer::member(e, "key")) == key)
            return str_of(JsonAnswer::member(e, "name"));
    }
    // A text that no test expects, so a key absent from the list fails the comparison with a
    // readable message.
    return "(missing)";
}

// The order is the one in the answer, not a sorted one: 37 comes after 41. Keys 15 and 16 are left
// out because they appear with the thermal setting alone, where the test inserts them.
const std::vector<int> kEventsPlain = {10, 11, 12, 13, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                       29, 30, 33, 34, 35, 36, 38, 39, 40, 41, 37, 42, 43, 44};

using LogTypesTest = NvrAdminTest;

TEST_F(LogTypesTest, english_catalogue_whole)
{
    daemon->clear(); // the login's own messages
    CgiResponse r = post_json("/1015", R"({"lan":"en-US"})");
    EXPECT_TRUE(r.has_header("Content-type: application/json")) << r.headers;
    // Calling rfind with position 0 tests for a prefix. It works on the raw text and so also fixes
    // spacing and member order, which the parsed checks below would not notice.
    EXPECT_EQ(r.body.rfind(R"({"mainType":[{"key":1,"name":"All"},{"key":2,"name":"Event"},)"
                           R"({"key":4,"name":"Operation"},{"key":8,"name":"Information"},)"
                           R"({"key":32,"name":"Exception"},{"key":64,"name":"Debug"}],"subType":[[{"key":10,"name":"All"}],)"
                           R"([{"key":10,"name":"All"},{"key":11,"name":"Motion Detection"},)",
                           0),
              0u)
        << r.body.substr(0, 400);

    JsonAnswer a(r.body);
    ASSERT_NE(a.obj, nullptr) << r.body;
    EXPECT_EQ(JsonAnswer::keys(a.obj), (std::vector<std::string>{"mainType", "subType"}));
    // One list per main type, in the order of "mainType". The first, for "All", holds nothing but
    // its own "All" entry.
    const std::vector<std::vector<int>> want = {
        {10},
        kEventsPlain,
        join({{10}, seq(101, 143), seq(200, 225)}),
        join({{10}, seq(500, 506), seq(511, 519)}),
        join({{10}, seq(400, 407), seq(409, 413)}),
        join({{10}, seq(600, 603)}),
    };
    json_object *subs = a.at("subType");
    // Stops the test on a wrong count, since the loop pairs both lists by index.
    ASSERT_EQ(json_object_array_length(subs), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        json_object *list = json_object_array_get_idx(subs, i);
        EXPECT_EQ(keys_of(list), want[i]) << "main type at " << i;
        for (const std::string &name : names_of(list))
            EXPECT_FALSE(name.empty() || name == "(missing)") << "main type at " << i;
    }
    EXPECT_EQ(json_object_array_length(json_object_array_get_idx(subs, 2)), 70u); // "All", 43 + 26
    // This name and the next two belong to the last key of their lists, so a table whose names had
    // slipped against its keys would fail here.
    EXPECT_EQ(sub_name(a, 2, 225), "Remote Time Change");
    EXPECT_EQ(sub_name(a, 3, 519), "Cloud Disconnected");
    EXPECT_EQ(sub_name(a, 5, 603), "Stream Debug");

    // Builds with thermal cameras also list the thermal and temperature alarms, in number order.
    ASSERT_EQ(nvr_db({"set-param", "oem_type", "90"}), 0);
    JsonAnswer thermal(post_json("/1015", R"({"lan":"en"})").body);
    std::vector<int> events = kEventsPlain;
    // The first five entries are 10 to 14, so inserting at position 5 puts 15 and 16 right before
    // 17.
    events.insert(events.begin() + 5, {15, 16});
    EXPECT_EQ(keys_of(json_object_array_get_idx(thermal.at("subType"), 1)), events);
    EXPECT_EQ(sub_name(thermal, 1, 16), "Temperature Alarm");

    // Comes before the check because an empty message list proves nothing while a message may
    // still be on its way.
    daemon->settle();
    EXPECT_TRUE(daemon->messages().empty()); // the catalogue asks the daemon nothing
}

TEST_F(LogTypesTest, languages_and_bad_requests)
{
    // Shared by the cases that fall back to English: an unknown language and a request without
    // one.
    const std::vector<std::string> english = {"All", "Event", "Operation", "Information", "Exception", "Debug"};
    struct {
        const char *what;
        std::string body;
        std::vector<std::string> mains; // empty: the error answer
        std::string motion;             // name of sub type 11
        std::string remote_login;       // name of sub type 201
    } cases[] = {
        {"German", R"({"lan":"de-DE"})",
         {"Alle", "Ereignis", "Bedienung", "Information", "Ausnahme", "Fehlersuche"},
         "Bewegungserkennung", "Fernanmeldung"},
        {"unknown language", R"({"lan":"xx-YY"})", english, "Motion Detection", "Remote Login"},
        {"no language", R"({})", english, "Motion Detection", "Remote Login"},
        // Cut to 15 characters; the code in front still decides.
        {"over-long code", R"({"lan":"fr-FR-)" + std::string(40, 'x') + R"("})",
         {"Tous", "\xC3\x89v\xC3\xA9nement", "Op\xC3\xA9ration", "Information", "Exception", "D\xC3\xA9" "bogage"},
         "D\xC3\xA9tection de mouvement", "Connexion \xC3\xA0 distance"},
        {"not JSON", R"({"lan":)", {}, "", ""},
        {"empty", "", {}, "", ""},
        {"array", R"(["en"])", {}, "", ""},
    };
    // Each case runs the whole request again. An empty list of main names marks a request that
    // must be refused.
    for (const auto &c : cases) {
        CgiResponse r = post_json("/1015", c.body);
        if (c.mains.empty()) {
            // The error text has an unquoted member name and is not valid JSON, so it is compared
            // as text, and the case ends before the parsing below.
            EXPECT_EQ(r.body, R"({status:"CGI ERROR"})") << c.what;
            EXPECT_TRUE(r.has_header("Content-type: application/json")) << c.what << r.headers;
            continue;
        }
        JsonAnswer a(r.body);
        ASSERT_NE(a.obj, nullptr) << c.what << ": " << r.body;
        EXPECT_EQ(names_of(a.at("mainType")), c.mains) << c.what;
        // The language changes the names but never the keys, which stay the same numbers in each
        // accepted case.
        EXPECT_EQ(keys_of(a.at("mainType")), (std::vector<int>{1, 2, 4, 8, 32, 64})) << c.what;
        // Sub type 10 of the first main type carries the same word as that main type, for example
        // "Alle" in German.
        EXPECT_EQ(sub_name(a, 0, 10), c.mains[0]) << c.what;
        // Positions 1 and 2 are "Event" and "Operation", so this and the next check show that
        // translation reaches the sub types of both.
        EXPECT_EQ(sub_name(a, 1, 11), c.motion) << c.what;
        EXPECT_EQ(sub_name(a, 2, 201), c.remote_login) << c.what;
        EXPECT_EQ(sub_name(a, 2, 101), "Local Login") << c.what; // untranslated: English
    }
}

} // namespace
