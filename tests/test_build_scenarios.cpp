// Scenarios of the simulated daemon: each kind of rule, the device changes, switching while it
// runs through its control socket, and what its answer log says about each request. The daemon is
// spoken to directly (a message in, its answer out) and through the product where a command
// shows the change.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/json.h"
#include "modules/camera/channel_records.h"
#include "modules/playback/playback_records.h"
#include "modules/status/status_records.h"
#include "modules/storage/storage_records.h"
#include "modules/video/camera_io.h"
#include "platform/zusocket.h"
#include "tests/harness/nvr_test.h"

namespace {

// One link to the daemon: sends requests and reads answers, each within a bound.
class Link {
public:
    explicit Link(const TempRoot &root) : fd_(connect_unix(root.at("/var/run/zusocket"))) {}
    ~Link()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void send(int32_t code, const std::vector<uint8_t> &payload = {})
    {
        ASSERT_EQ(zu_wire_write(fd_, 1, code, ++seq_, payload.data(), static_cast<int>(payload.size()), 0), 0);
    }
    // The next answer, or code -1 when none comes within `ms`.
    std::pair<int32_t, std::vector<uint8_t>> next(int ms = 3000)
    {
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return {-1, {}};
        ZuMsgHeader head;
        std::vector<uint8_t> payload;
        if (zu_wire_read(fd_, &head, &payload) != 0)
            return {-1, {}};
        int32_t code = head.code;
        return {code, payload};
    }

private:
    int fd_;
    uint32_t seq_ = 0;
};

int num(json_object *o, const char *key)
{
    return json_object_get_int(json_member(o, key));
}

std::vector<uint8_t> i32s(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

class ScenarioTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon.reset(); // the simulated daemon takes the socket
    }
    void TearDown() override
    {
        sim.reset();
        NvrAdminTest::TearDown();
    }
    // Starts the simulated daemon with a scenario file holding `doc` ("" for none).
    void start(const std::string &doc)
    {
        std::vector<std::string> args;
        if (!doc.empty()) {
            root->write_file("/etc/scenario.json", doc);
            args = {"--scenario", root->at("/etc/scenario.json")};
        }
        sim = std::make_unique<SimDaemon>(*root, args);
        ASSERT_TRUE(sim->listening());
    }
    // One control request line; the answer line.
    std::string control(const std::string &line)
    {
        int fd = connect_unix(root->at("/var/run/coresim.ctl"));
        if (fd < 0)
            return "";
        std::string msg = line;
        std::replace(msg.begin(), msg.end(), '\n', ' '); // one line
        msg += "\n";
        EXPECT_EQ(::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL), static_cast<ssize_t>(msg.size()));
        std::string out;
        char buf[4096];
        struct pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, 3000) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        return out;
    }
    std::unique_ptr<SimDaemon> sim;
};

// Each kind of rule, spoken to the daemon directly: another status, another answer code, silence,
// a delay that holds up no other link, answering a number of times and then failing, and a rule
// for one channel (on a notice, which the daemon otherwise never answers).
TEST_F(ScenarioTest, each_kind_of_rule_changes_what_the_daemon_answers)
{
    start(R"({"name":"rules","rules":[
        {"code":3420,"status":-1},
        {"code":3301,"answer_code":8999},
        {"code":3302,"silent":true},
        {"code":3306,"delay_ms":700},
        {"code":3433,"answer_times":2,"then":{"status":-5}},
        {"code":3214,"channel":5,"status":-7},
        {"code":3400,"status":3,"answer_code":8412}]})");
    Link a(*root);
    ASSERT_TRUE(a.ok());

    struct Case {
        int32_t code;
        std::vector<uint8_t> payload;
        int32_t answer;              // -1: none
        std::vector<uint8_t> status; // the whole answer, when the rule gives it
    } cases[] = {
        {3420, {}, 8420, i32s({-1})},
        {3302, {}, -1, {}},
        {3433, {}, 8433, {}},
        {3433, {}, 8433, {}},
        {3433, {}, 8433, i32s({-5})},
        {3433, {}, 8433, i32s({-5})},
        {kReqCameraIoWrite, i32s({4, 1, 0}), -1, {}}, // another channel: the notice stays a notice
        {kReqCameraIoWrite, i32s({5, 1, 0}), kReqCameraIoWrite + 5000, i32s({-7})},
        {3400, {}, 8412, i32s({3})},
    };
    for (const Case &c : cases) {
        a.send(c.code, c.payload);
        auto got = a.next(c.answer < 0 ? 300 : 3000);
        EXPECT_EQ(got.first, c.answer) << "request " << c.code;
        if (!c.status.empty()) {
            EXPECT_EQ(got.second, c.status) << "request " << c.code;
        }
        if (c.code == 3433 && c.status.empty()) {
            EXPECT_GT(got.second.size(), 4u);
            EXPECT_EQ(got.second.size() % sizeof(StorageRecord), 0u);
        }
    }
    // Another answer code carries what the handler answered.
    a.send(3301);
    auto net = a.next();
    EXPECT_EQ(net.first, 8999);
    EXPECT_EQ(net.second.size(), sizeof(NetifEntry));

    // A delayed answer holds up only its own link.
    Link b(*root);
    a.send(3306);
    b.send(3420);
    EXPECT_EQ(b.next().first, 8420);
    EXPECT_EQ(a.next(100).first, -1) << "the delayed answer came at once";
    auto late = a.next(3000);
    EXPECT_EQ(late.first, 8306);
    EXPECT_EQ(late.second.size(), sizeof(DiskUsageAnswer));

    // The answer log names the rule and what went out, or why nothing did.
    std::string answers = root->read_file("/var/log/coresim-answers.jsonl");
    for (const char *want : {"\"rule\":1,\"code\":8420,\"size\":4,\"payload\":\"ffffffff\"", "\"rule\":3,\"none\":\"silent\"",
                             "\"rule\":4,\"delay_ms\":700,\"code\":8306", "\"rule\":2,\"code\":8999",
                             "\"rule\":5,\"code\":8433,\"size\":4,\"payload\":\"fbffffff\"",
                             "\"rule\":6,\"code\":8214,\"size\":4,\"payload\":\"f9ffffff\"",
                             "\"none\":\"the handler answered nothing\""})
        EXPECT_NE(answers.find(want), std::string::npos) << want << "\n" << answers;
    // Each answer line points at its request's line in the message log.
    std::string log = root->read_file("/var/log/coresim.jsonl");
    size_t at = answers.find("\"code\":8999");
    ASSERT_NE(at, std::string::npos);
    size_t line = answers.rfind('\n', at);
    long offset = std::stol(answers.substr(line == std::string::npos ? 11 : line + 12));
    EXPECT_EQ(log.compare(static_cast<size_t>(offset), 12, "{\"code\":3301"), 0) << log.substr(static_cast<size_t>(offset), 40);
}

// The device changes, as the commands show them, and undone when another scenario is switched in
// while the daemon runs; a scenario that is no scenario changes nothing.
TEST_F(ScenarioTest, device_changes_show_in_commands_and_switch_while_running)
{
    start("");
    auto disks = [&] { return get("/6100").body; };
    std::string before = disks();
    ASSERT_NE(before.find("\"portId\":2"), std::string::npos) << before;
    ASSERT_NE(before.find("\"portId\":4"), std::string::npos) << before;

    std::string shown = control(R"({"scenario":{"name":"broken","device":{
        "disks":[{"port":2,"state":"failed"},{"port":4,"state":"removed"}],
        "cameras_offline":[0,3],"alarm_inputs":[1],
        "recording_gaps":[{"channel":0,"day":"2024-05-03"}]}}})");
    EXPECT_EQ(shown.rfind("{\"ok\":true,\"scenario\":{\"name\":\"broken\"", 0), 0u) << shown;

    JsonPtr list = json_parse_text(disks().c_str());
    ASSERT_TRUE(list);
    json_object *hdd = json_member(list.get(), "HDD");
    bool saw2 = false;
    for (size_t i = 0; i < json_array_len(hdd); ++i) {
        json_object *d = json_object_array_get_idx(hdd, i);
        int port = num(d, "portId");
        EXPECT_NE(port, 4) << "a removed disk is listed";
        if (port == 2) {
            saw2 = true;
            EXPECT_EQ(num(d, "state"), 2);
            EXPECT_EQ(num(d, "bUsable"), 0);
        }
    }
    EXPECT_TRUE(saw2);

    Link l(*root);
    l.send(3300); // the online cameras' streams
    auto streams = l.next();
    ASSERT_EQ(streams.first, 8300);
    std::vector<int32_t> online;
    for (size_t off = 0; off + sizeof(ChannelStreamEntry) <= streams.second.size(); off += sizeof(ChannelStreamEntry))
        online.push_back(le32(streams.second, off + offsetof(ChannelStreamEntry, chnid)));
    EXPECT_EQ(online, (std::vector<int32_t>{1, 2, 4, 5, 6, 7}));
    l.send(3305);
    auto alarms = l.next();
    ASSERT_EQ(alarms.first, 8305);
    EXPECT_EQ(le32(alarms.second, offsetof(AlarmStatusHead, alarm_in)), 2);
    // The gap: no recording found that day on channel 0, one on the next day and on channel 1.
    auto search = [&](int chn, const char *day) {
        PlaybackSearch s;
        memset(&s, 0, sizeof s);
        memset(s.chnMask, '0', sizeof s.chnMask);
        s.chnMask[chn] = '1';
        snprintf(s.startTime, sizeof s.startTime, "%s 00:00:00", day);
        l.send(kReqSearch, bytes_of(s));
        return l.next().second.size();
    };
    EXPECT_EQ(search(0, "2024-05-03"), 0u);
    EXPECT_EQ(search(0, "2024-05-04"), sizeof(PlaybackSection));
    EXPECT_EQ(search(2, "2024-05-03"), sizeof(PlaybackSection));

    // A document that is no scenario is refused and the one in force stays.
    std::string refused = control(R"({"scenario":{"rules":[{"code":3433,"delay":5}]}})");
    EXPECT_EQ(refused, "{\"ok\":false,\"error\":\"rule 1: unknown member \\\"delay\\\"\"}\n");
    EXPECT_NE(control(R"({"show":true})").find("\"name\":\"broken\""), std::string::npos);

    // Switching to none undoes the device changes.
    EXPECT_EQ(control(R"({"scenario":null})"), "{\"ok\":true,\"scenario\":{\"name\":\"\"}}\n");
    EXPECT_EQ(disks(), before);
    l.send(3300);
    EXPECT_EQ(l.next().second.size(), 8 * sizeof(ChannelStreamEntry));
    EXPECT_EQ(search(0, "2024-05-03"), sizeof(PlaybackSection));
}

// Switching while it runs: a rule's hits count per scenario and start again with a new one; the
// shipped scenarios all load; a bad file at start stops the daemon with a message.
TEST_F(ScenarioTest, switching_replaces_the_rules_and_shipped_scenarios_load)
{
    start(R"({"rules":[{"code":3420,"status":-1}]})");
    Link l(*root);
    l.send(3420);
    EXPECT_EQ(l.next().second, i32s({-1}));
    std::string shown = control(R"({"show":true})");
    EXPECT_NE(shown.find("\"name\":\"scenario\""), std::string::npos) << "named after its file: " << shown;
    EXPECT_NE(shown.find("\"hits\":1"), std::string::npos) << shown;

    control(R"({"scenario":{"name":"other","rules":[{"code":3420,"status":-2}]}})");
    l.send(3420);
    EXPECT_EQ(l.next().second, i32s({-2}));
    control(R"({"scenario":null})");
    l.send(3420);
    auto normal = l.next();
    EXPECT_EQ(normal.first, 8420);
    EXPECT_NE(normal.second, i32s({-2}));

    for (const char *name : {"disk-failure", "camera-offline", "slow-daemon", "no-answers", "flaky-disks", "alarm-input",
                             "recording-gap", "error-answers"}) {
        std::ifstream in(std::string(NVR_SOURCE_DIR) + "/tools/coresim/scenarios/" + name + ".json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty()) << name;
        JsonPtr doc = json_parse_text(text.c_str()); // one line on the control socket
        ASSERT_TRUE(doc) << name;
        std::string answer = control(std::string("{\"scenario\":") + json_object_to_json_string(doc.get()) + "}");
        EXPECT_EQ(answer.rfind("{\"ok\":true,\"scenario\":{\"name\":\"" + std::string(name) + "\"", 0), 0u) << answer;
    }
    control(R"({"scenario":null})");

    sim.reset();
    root->write_file("/etc/bad.json", R"({"rules":[{"code":3433}]})");
    Launch run(kNvrCoresim, {"--scenario", root->at("/etc/bad.json")});
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("NVR_ROOT", root->path().c_str(), 1);
        dup2(fds[1], 2);
        execv(run.path(), run.argv());
        _exit(127);
    }
    close(fds[1]);
    std::string err;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        err.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    run.check(st);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << err;
    EXPECT_NE(err.find("rule 1 changes nothing"), std::string::npos) << err;
}

} // namespace
