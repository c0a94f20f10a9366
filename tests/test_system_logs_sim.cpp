// The administration commands against nvr-coresim: a change made through the program shows in
// the simulated log (search, entry text, CSV export); facts, online upgrade and camera checks.
#include <gtest/gtest.h>

#include "tests/system_admin_test.h"

namespace {

using AdminSim = NvrAdminSimTest;

// Builds the body of a "/1002" search. The text in subs is pasted in unquoted, so it must itself
// be a JSON array, such as "[215,200]". The wide time window keeps the clock of the test machine
// from mattering.
std::string search(int main_type, const char *subs)
{
    return std::string(R"({"language":"en","startTime":"2000-01-01 00:00:00","endTime":"2037-12-31 23:59:59","mainType":)") +
           std::to_string(main_type) + R"(,"subTypeArr":)" + subs + R"(,"curPageNum":1,"chnMask":"","searchNoChn":1})";
}

} // namespace

TEST_F(AdminSim, a_change_shows_in_the_log_search_detail_and_export)
{
    // The id 9 is read back from "/1009" at the end of this test.
    EXPECT_EQ(post_json("/1012", R"({"hostName":"lobby","deviceId":9})").body, "OK");
    // Sent after the identity change, so that the restart is the newest entry and comes first in
    // the search below.
    EXPECT_EQ(post_json("/1004", "").body, "OK");

    JsonAnswer page(post_json("/1002", search(4, "[10]")).body);
    ASSERT_TRUE(json_object_is_type(page.at("log"), json_type_array));
    ASSERT_GE(int_of(page.at("num")), 1);
    json_object *newest = json_object_array_get_idx(page.at("log"), 0);
    EXPECT_EQ(str_of(JsonAnswer::member(newest, "subType")), "Remote Restart");
    EXPECT_EQ(str_of(JsonAnswer::member(newest, "user")), "admin");
    EXPECT_GT(int_of(JsonAnswer::member(newest, "pts")), 0);

    // The entry goes back exactly as the search returned it: a search result is itself a valid
    // request for the detail text.
    std::string detail = post_json("/1021", json_object_to_json_string(newest)).body;
    EXPECT_NE(detail.find("Remote Restart"), std::string::npos) << detail;

    // Of these two sub types just 200, the restart, has been logged here, so a filter that works
    // leaves one entry.
    JsonAnswer chosen(post_json("/1002", search(4, "[215,200]")).body);
    ASSERT_TRUE(json_object_is_type(chosen.at("log"), json_type_array));
    ASSERT_EQ(json_object_array_length(chosen.at("log")), 1u);
    EXPECT_EQ(int_of(JsonAnswer::member(json_object_array_get_idx(chosen.at("log"), 0), "subTypeValue")), 200);
    // A search that finds nothing is answered with "ERROR", not with an empty list.
    EXPECT_EQ(post_json("/1002", search(4, "[215]")).body, "ERROR");
    EXPECT_EQ(post_json("/1002", search(64, "[10]")).body, "ERROR"); // nothing logged there

    std::string csv = post_json("/1003", R"({"language":"en","startTime":"2000-01-01T00:00:00","endTime":"2037-12-31T23:59:59",
        "mainType":4,"subTypeArr":[10],"curPageNum":1,"ch":"0","na":1})").body;
    EXPECT_NE(csv.find("Remote Restart,All,admin"), std::string::npos) << csv;
    // The export must leave no file behind in its work folder.
    EXPECT_TRUE(root->files_under("/tmp/log").empty());

    std::string facts_text = get("/1009").body;
    JsonAnswer facts(facts_text);
    ASSERT_NE(facts.obj, nullptr) << facts_text;
    EXPECT_EQ(int_of(facts.at("deviceId")), 9);
    EXPECT_EQ(int_of(JsonAnswer::member(facts.at("resource"), "maxCameras")), 64);
}

TEST_F(AdminSim, online_upgrade_downloads_a_placeholder_and_never_flashes)
{
    JsonAnswer check(get("/6087").body);
    EXPECT_EQ(int_of(check.at("state")), 1);
    EXPECT_EQ(get("/1011").body, "OK");
    EXPECT_EQ(post_json("/6085", R"({"type":0,"url":"https://upgrade.invalid/nvr.bin"})").body, "{\"res\":0}");
    // The same request said "OK" before the download, so its answer depends on what the download
    // left behind.
    EXPECT_EQ(get("/1011").body, "Error");
    EXPECT_EQ(get("/6088").body, "{\"res\":0}");
    EXPECT_TRUE(root->exists("/dev/shm/updateFM.bin"));

    EXPECT_EQ(post_json("/6085", R"({"type":1,"url":"http://upgrade.invalid/ipc.bin"})").body, "{\"res\":0}");
    EXPECT_EQ(post_json("/6083", R"({"chnid":0,"reset":0})").body, "{\"chnid\":0,\"status\":0}");
    // Each character stands for one channel. Channel 0, which "/6083" has just named, is expected
    // in state 2, channel 1 in state 1, and the third entry, beyond the two characters, in state
    // 0.
    JsonAnswer cams(post_json("/6089", R"({"ch":"11"})").body);
    ASSERT_TRUE(json_object_is_type(cams.at("check"), json_type_array));
    EXPECT_EQ(int_of(JsonAnswer::member(json_object_array_get_idx(cams.at("check"), 0), "state")), 2);
    EXPECT_EQ(int_of(JsonAnswer::member(json_object_array_get_idx(cams.at("check"), 1), "state")), 1);
    EXPECT_EQ(int_of(JsonAnswer::member(json_object_array_get_idx(cams.at("check"), 2), "state")), 0);
}
