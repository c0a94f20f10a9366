// One command of every module against the simulated daemon, through the built program: the
// quick proof that a build (a cross build under emulation included) serves each module end to end.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/nvr_test.h"

namespace {

using ModuleSmoke = NvrAdminSimTest;

TEST_F(ModuleSmoke, one_command_of_each_module_is_served)
{
    struct Case {
        const char *module, *path;
        bool post; // JSON body, else query
        const char *request, *expect;
    };
    const Case cases[] = {
        {"storage", "/6100", false, "", "\"HDD\":[{\"portId\":1"},
        {"video", "/6000", false, "0", "\"camName\": \"CAM1\""},
        {"camera", "/2001", false, "", "\"IPC\":[{\"id\":0"},
        {"record", "/6040", false, "0", "\"schedule\":[{\"wholedayEnable\""},
        {"playback", "/4000", true,
         "{\"channelId\":0,\"sid\":5,\"streamType\":0,\"time\":\"2026-12-15 00:00:00\","
         "\"endTime\":\"2026-12-15 23:59:59\"}",
         "{\"status\":\"OK\",\"camId\":0,\"sectionNum\":1"},
        {"ptz", "/5000", true, "{\"chn\":0}", "OK"},
        {"alarm", "/6020", false, "", "\"durationTime\""},
        {"network", "/7000", false, "", "\"ntpEnable\""},
        {"status", "/8000", false, "", "\"netif\":[{\"ifname\":\"eth0\""},
        {"system", "/1009", false, "", "\"deviceName\":\"NVR-SIM-64\""},
        {"misc", "/3300", true, "{\"enable\":1}", "OK"},
    };
    for (const Case &c : cases) {
        CgiResponse r = c.post ? post_json(c.path, c.request) : get(c.path, c.request);
        EXPECT_EQ(r.exit_status, 0) << c.module;
        EXPECT_NE(r.body.find(c.expect), std::string::npos) << c.module << " " << c.path << ": " << r.raw;
    }
    // The daemon saw the disk query of "/6100".
    EXPECT_NE(root->read_file("/var/log/coresim.jsonl").find("{\"code\":3433,"), std::string::npos);

    EXPECT_EQ(get("/1014").body, "OK"); // logout ends the session
    EXPECT_TRUE(get("/6100").has_header("Status: 401 Unauthorized"));
}

} // namespace
