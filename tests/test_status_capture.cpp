// Packet capture ("/8005"-"/8007") with a recording stand-in for tcpdump and the watchdog first on
// PATH: the argument vectors, the detached processes ended by their ids, the archive's exact
// bytes, and capture folders outside the capture root refused with nothing created or deleted.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/detach.h"
#include "platform/netprobe.h"
#include "platform/spawn.h"
#include "tests/record_status_test.h"

namespace {

// Records its arguments, writes two rotated files with its own id, then runs until ended.
const char kFakeTcpdump[] = "#!/bin/sh\n"
                            "for a; do out=$a; done\n"
                            "printf 'first %s' $$ > \"${out}0\"\n"
                            "printf 'second %s' $$ > \"${out}1\"\n"
                            "printf '%s\\n' \"$@\" > \"$NVR_ROOT/tcpdump.args.tmp\"\n"
                            "mv \"$NVR_ROOT/tcpdump.args.tmp\" \"$NVR_ROOT/tcpdump.args\"\n"
                            "sleep 600 & wait\n";
// Without rotation: the base name alone, a copy of $NVR_ROOT/capture.bytes.
const char kFakeTcpdumpOneFile[] = "#!/bin/sh\n"
                                   "for a; do out=$a; done\n"
                                   "cp \"$NVR_ROOT/capture.bytes\" \"$out\"\n"
                                   "printf '%s\\n' \"$@\" > \"$NVR_ROOT/tcpdump.args.tmp\"\n"
                                   "mv \"$NVR_ROOT/tcpdump.args.tmp\" \"$NVR_ROOT/tcpdump.args\"\n"
                                   "sleep 600 & wait\n";
// The arguments are written to a temporary name and then moved, so a test that sees the file sees
// all of it. The script then keeps running, as a real watchdog would during its wait.
const char kFakeWatchdog[] = "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > \"$NVR_ROOT/webmonitor.args.tmp\"\n"
                             "mv \"$NVR_ROOT/webmonitor.args.tmp\" \"$NVR_ROOT/webmonitor.args\"\n"
                             "sleep 600 & wait\n";

// Resolves links and dot segments; a path that does not exist gives an empty string. Needed
// because the program hands tcpdump the resolved folder, which can differ from the path the test
// root was given.
std::string real(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : "";
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The name is taken up to its first zero byte, and the content is exactly as long as the header
// says, without the padding.
struct TarMember {
    std::string name;
    std::string content;
};

// Members of a ustar text; fails the test on a bad checksum, size or ending.
std::vector<TarMember> tar_members(const std::string &tar)
{
    std::vector<TarMember> out;
    size_t at = 0;
    EXPECT_EQ(tar.size() % 512, 0u);
    // Each round reads one 512-byte header and skips its content. An all-zero block marks the end
    // of the members.
    while (at + 512 <= tar.size()) {
        std::string h = tar.substr(at, 512);
        if (h == std::string(512, '\0'))
            break;
        unsigned sum = 0;
        // The checksum is the sum of all header bytes, with its own 8 bytes at offset 148 counted
        // as spaces, since it is not known while the sum is made.
        for (size_t i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        EXPECT_EQ(strtoul(h.substr(148, 8).c_str(), nullptr, 8), sum);
        // The length is given because the magic includes a zero byte, at which a plain string
        // would stop.
        EXPECT_EQ(h.substr(257, 6), std::string("ustar\0", 6));
        EXPECT_EQ(h[156], '0');
        // Sizes are octal text.
        size_t size = strtoull(h.substr(124, 12).c_str(), nullptr, 8);
        out.push_back({h.substr(0, h.find('\0')), tar.substr(at + 512, size)});
        // Content is padded to whole blocks: 70000 bytes take 137 blocks, or 70144 bytes, after
        // the header.
        at += 512 + (size + 511) / 512 * 512;
    }
    // Exactly two zero blocks must follow the last member, with no further padding. If a size
    // field pointed past the end of the data, substr would throw and fail the test.
    EXPECT_EQ(tar.substr(at), std::string(1024, '\0'));
    return out;
}

class StatusCapture : public RecordStatusTest {
protected:
    void SetUp() override
    {
        RecordStatusTest::SetUp();
        root->write_file("/bin/tcpdump", kFakeTcpdump);
        chmod(root->at("/bin/tcpdump").c_str(), 0755);
        root->write_file("/www/webmonitor", kFakeWatchdog);
        chmod(root->at("/www/webmonitor").c_str(), 0755);
        path_env = root->at("/bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        // Creates the capture folder and leaves a file in it that no start or download may remove.
        root->write_file("/mnt/disk1/keep.txt", "keep");
    }
    void TearDown() override
    {
        // Whatever a failed test left running.
        for (pid_t pid : started)
            end_started_process(pid, process_start_time(pid));
        RecordStatusTest::TearDown();
    }

    // The text becomes the JSON body of a POST and the query string of other methods.
    CgiResponse request(const std::string &method, const std::string &path, const std::string &text)
    {
        CgiRequest req;
        req.method = method;
        req.path = path;
        if (method == "POST") {
            req.content_type = "application/json";
            req.body = text;
        } else {
            req.query = text;
        }
        req.env.push_back({"PATH", path_env});
        return run(req);
    }
    CgiResponse start(const std::string &body) { return request("POST", "/8005", body); }

    // Waits for a file a detached stand-in writes; its lines, and the file removed.
    std::vector<std::string> take(const char *abs)
    {
        // A detached process cannot be waited for, so its file is polled for up to ten seconds.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!root->exists(abs) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<std::string> out = lines_of(root->read_file(abs));
        // Without the removal, the next call would find the old file at once and return the
        // arguments of the previous start.
        unlink(root->at(abs).c_str());
        return out;
    }

    // The capture's and the watchdog's ids from the watchdog's arguments ("tcpdump", "300", id).
    pid_t started_capture(std::vector<std::string> *tcpdump_args)
    {
        *tcpdump_args = take("/tcpdump.args");
        std::vector<std::string> w = take("/webmonitor.args");
        EXPECT_EQ(w.size(), 3u);
        // Stops here, because the lines below index all three arguments.
        if (w.size() != 3)
            return -1;
        EXPECT_EQ(w[0], "tcpdump");
        EXPECT_EQ(w[1], "300");
        pid_t pid = static_cast<pid_t>(atoi(w[2].c_str()));
        // Recorded as soon as it is known, so TearDown can end the capture even if a later check
        // leaves the test early.
        started.push_back(pid);
        return pid;
    }

    // PATH for the program under test; the test process keeps its own.
    std::string path_env;
    // Process ids of the captures, including those a test has already stopped.
    std::vector<pid_t> started;
};

} // namespace

TEST_F(StatusCapture, start_restart_stop_and_download)
{
    root->write_file("/mnt/disk1/rozuvu-20200101000000", "old capture");
    root->write_file("/mnt/disk1/manual.pcap", "M");
    CgiResponse res = start("{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\",\"ip\":\"10.0.0.7\",\"port\":\"0080\"}");
    ParsedJson answer(res.body);
    ASSERT_NE(answer.obj, nullptr) << res.raw;
    EXPECT_STREQ(json_object_get_string(answer.at("dirPath")), "/mnt/disk1");
    std::string base = json_object_get_string(answer.at("fileName"));
    EXPECT_TRUE(std::regex_match(base, std::regex("rozuvu-[0-9]{14}"))) << base;

    std::vector<std::string> args;
    pid_t first = started_capture(&args);
    char ip6[64] = "", prefix[16] = "";
    if (net_get_ipv6_ifaddr(0, "lo", ip6, prefix) != 0 && net_get_ipv6_ifaddr(1, "lo", ip6, prefix) != 0)
        ip6[0] = '\0';
    std::string filter = "host 127.0.0.1";
    if (ip6[0])
        filter += std::string(" || host ") + ip6;
    filter += " && host 10.0.0.7 && port 80"; // the port rewritten as a plain number
    EXPECT_EQ(args, (std::vector<std::string>{"-i", "lo", "-s0", filter, "-W", "2", "-C", "25", "-w",
                                              real(root->at("/mnt/disk1")) + "/" + base}));
    EXPECT_FALSE(root->exists("/mnt/disk1/rozuvu-20200101000000"));
    EXPECT_TRUE(root->exists("/mnt/disk1/keep.txt"));
    ASSERT_GT(first, 0);
    EXPECT_NE(process_start_time(first), 0u);

    // A second start ends the first capture (by its id) and deletes its files before it starts.
    CgiResponse again = start("{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\"}");
    ParsedJson answer2(again.body);
    ASSERT_NE(answer2.obj, nullptr) << again.raw;
    base = json_object_get_string(answer2.at("fileName"));
    pid_t second = started_capture(&args);
    EXPECT_EQ(args.at(3), ip6[0] ? "host 127.0.0.1 || host " + std::string(ip6) : "host 127.0.0.1");
    EXPECT_EQ(process_start_time(first), 0u);
    EXPECT_EQ(root->read_file("/mnt/disk1/" + base + "0"), "first " + std::to_string(second));

    EXPECT_EQ(request("GET", "/8006", "").body, "OK");
    EXPECT_EQ(process_start_time(second), 0u);

    root->write_file("/mnt/disk1/packet.tar", "someone's archive");
    CgiResponse dl = request("GET", "/8007", "/mnt/disk1/" + base);
    const std::string head =
        "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= packet.tar\r\n\r\n";
    ASSERT_EQ(dl.raw.substr(0, head.size()), head);
    std::vector<TarMember> members = tar_members(dl.raw.substr(head.size()));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, base + "0.pcap");
    EXPECT_EQ(members[0].content, "first " + std::to_string(second));
    EXPECT_EQ(members[1].name, base + "1.pcap");
    EXPECT_EQ(members[1].content, "second " + std::to_string(second));
    // What was archived is gone, with the archive; files the capture did not make stay.
    EXPECT_EQ(root->files_under("/mnt/disk1"), (std::vector<std::string>{"keep.txt", "manual.pcap", "packet.tar"}));
    EXPECT_EQ(root->read_file("/mnt/disk1/packet.tar"), "someone's archive");
}

TEST_F(StatusCapture, download_of_an_unrotated_capture_and_its_refusals)
{
    std::string big(70000, 'x'); // more than one read of the response, not a multiple of 512
    for (size_t i = 0; i < big.size(); i += 97)
        big[i] = static_cast<char>('a' + i % 26);
    root->write_file("/capture.bytes", big);
    root->write_file("/bin/tcpdump", kFakeTcpdumpOneFile);
    ParsedJson answer(start("{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\"}").body);
    ASSERT_NE(answer.obj, nullptr);
    std::string base = json_object_get_string(answer.at("fileName"));
    std::vector<std::string> args;
    started_capture(&args);
    root->write_file("/mnt/disk1/" + base + ".txt", "not a capture");
    CgiResponse dl = request("GET", "/8007", "/mnt/disk1/" + base);
    size_t body_at = dl.raw.find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos);
    std::vector<TarMember> members = tar_members(dl.raw.substr(body_at + 4));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, base + ".pcap");
    EXPECT_EQ(members[0].content, big);
    EXPECT_EQ(root->files_under("/mnt/disk1"), (std::vector<std::string>{"keep.txt", base + ".txt"}));
    EXPECT_EQ(request("GET", "/8006", "").body, "OK");

    root->write_file("/tmp/elsewhere/rozuvu-20240503140509", "outside");
    root->write_file("/tmp/elsewhere/a.pcap", "outside");
    symlink(root->at("/tmp/elsewhere").c_str(), root->at("/mnt/link").c_str());
    root->write_file("/mnt/nand/app/rozuvu-20240503140509", "flash");
    const char *refused[] = {
        "rozuvu-20240503140509",                         // no folder
        "",                                              // empty
        "/tmp/elsewhere/rozuvu-20240503140509",          // outside the capture root
        "/mnt/link/rozuvu-20240503140509",               // a link out of it
        "/mnt/disk1/../../tmp/elsewhere/rozuvu-20240503140509",
        "/mnt/nand/app/rozuvu-20240503140509",           // the settings flash
        "/mnt/disk1/rozuvu-2024050314050",               // 13 digits
        "/mnt/disk1/rozuvu-2024050314050x",
        "/mnt/disk1/../disk1/other-20240503140509",
        "/mnt/missing/rozuvu-20240503140509",
    };
    for (const char *text : refused)
        EXPECT_EQ(request("GET", "/8007", text).body, "CGI ERROR") << text;
    EXPECT_EQ(root->files_under("/tmp/elsewhere"), (std::vector<std::string>{"a.pcap", "rozuvu-20240503140509"}));
    EXPECT_TRUE(root->exists("/mnt/nand/app/rozuvu-20240503140509"));
}

TEST_F(StatusCapture, download_takes_only_the_capture_this_program_recorded)
{
    ParsedJson answer(start("{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\"}").body);
    ASSERT_NE(answer.obj, nullptr);
    std::string base = json_object_get_string(answer.at("fileName"));
    std::vector<std::string> args;
    started_capture(&args);
    EXPECT_EQ(request("GET", "/8006", "").body, "OK");
    // Files of the same form the capture did not make: another capture's, in this folder and on
    // another disk, one under the recorded name on that other disk, and archives of other tools.
    const std::vector<std::string> others = {"/mnt/disk1/rozuvu-20240503140509", "/mnt/disk1/rozuvu-202405031405090",
                                             "/mnt/disk1/video.pcap",            "/mnt/disk2/rozuvu-20240503140509",
                                             "/mnt/disk2/" + base,               "/mnt/disk2/" + base + "0",
                                             "/mnt/disk2/packet.tar"};
    for (const std::string &f : others)
        root->write_file(f, "not ours");
    const std::vector<std::string> refused = {"/mnt/disk1/rozuvu-20240503140509", "/mnt/disk2/rozuvu-20240503140509",
                                              "/mnt/disk2/" + base, "/mnt/disk1/../disk2/" + base};
    for (const std::string &text : refused)
        EXPECT_EQ(request("GET", "/8007", text).body, "CGI ERROR") << text;
    for (const std::string &f : others)
        EXPECT_EQ(root->read_file(f), "not ours") << f;

    CgiResponse dl = request("GET", "/8007", "/mnt/disk1/../disk1/" + base);
    std::vector<TarMember> members = tar_members(dl.raw.substr(dl.raw.find("\r\n\r\n") + 4));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, base + "0.pcap");
    EXPECT_EQ(members[1].name, base + "1.pcap");
    for (const std::string &f : others)
        EXPECT_EQ(root->read_file(f), "not ours") << f;
    EXPECT_FALSE(root->exists("/mnt/disk1/" + base + "0.pcap"));
    EXPECT_EQ(root->files_under("/mnt/disk1"), (std::vector<std::string>{"keep.txt", "rozuvu-20240503140509",
                                                                         "rozuvu-202405031405090", "video.pcap"}));
}

TEST_F(StatusCapture, start_refusals_start_nothing_and_touch_nothing)
{
    // A start deletes older captures in its folder, so each of these files would vanish if the
    // start were accepted there.
    root->write_file("/tmp/elsewhere/rozuvu-20200101000000", "outside");
    symlink(root->at("/tmp/elsewhere").c_str(), root->at("/mnt/link").c_str());
    root->write_file("/mnt/nand/rozuvu-20200101000000", "flash");
    root->write_file("/mnt/nand2/rozuvu-20200101000000", "flash");
    // The folder cases come first, then an unknown and an absent interface, then bad addresses and
    // ports. Ports 0 and 65536 lie just outside the valid range. The texts with \"or\" would
    // otherwise add terms of their own to the filter.
    const char *refused[] = {
        "{\"nic\":\"lo\",\"mntPath\":\"/tmp/elsewhere\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/link\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1/../../tmp/elsewhere\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/nand\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/nand2\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"mnt/disk1\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/missing\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1/keep.txt\"}",
        "{\"nic\":\"nosuch9\",\"mntPath\":\"/mnt/disk1\"}",
        "{\"mntPath\":\"/mnt/disk1\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\",\"ip\":\"1.2.3\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\",\"ip\":\"1.2.3.4 or host 5.6.7.8\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\",\"port\":\"0\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\",\"port\":\"65536\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\",\"port\":\"80 or 1\"}",
        "{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\",\"port\":\"-80\"}",
    };
    for (const char *body : refused)
        EXPECT_EQ(start(body).body, "CGI ERROR") << body;
    // A body that is not JSON gets no output, while a readable request with bad values gets the
    // error text.
    EXPECT_EQ(start("not json").raw, "");
    EXPECT_FALSE(root->exists("/tcpdump.args"));
    EXPECT_FALSE(root->exists("/webmonitor.args"));
    EXPECT_TRUE(root->exists("/tmp/elsewhere/rozuvu-20200101000000"));
    EXPECT_TRUE(root->exists("/mnt/nand/rozuvu-20200101000000"));
    EXPECT_TRUE(root->exists("/mnt/nand2/rozuvu-20200101000000"));

    // The capture root is a setting: the folder it names and below, nothing beside it.
    ASSERT_EQ(nvr_db({"set-param", "capture_root", "/tmp/elsewhere"}), 0);
    // Accepted under the default root, this folder is refused once the setting names another one.
    EXPECT_EQ(start("{\"nic\":\"lo\",\"mntPath\":\"/mnt/disk1\"}").body, "CGI ERROR");
    CgiResponse ok = start("{\"nic\":\"lo\",\"mntPath\":\"/tmp/elsewhere\",\"ip\":\"::1\"}");
    EXPECT_NE(ok.body.find("\"dirPath\":\"/tmp/elsewhere\""), std::string::npos) << ok.raw;
    std::vector<std::string> args;
    // Called for its side effects: it waits for the arguments and records the process id for
    // TearDown.
    started_capture(&args);
    EXPECT_NE(args.at(3).find(" && host ::1"), std::string::npos);
    // The same file survived the refused starts above; now that its folder is the capture root,
    // the start deletes it.
    EXPECT_FALSE(root->exists("/tmp/elsewhere/rozuvu-20200101000000"));
    EXPECT_EQ(request("GET", "/8006", "").body, "OK");
}

// The watchdog itself: ends the process it is given after the time, and only that process.
TEST(StatusWatchdog, ends_only_the_named_process_after_its_time)
{
    TempRoot root;
    root.write_file("/bin/tcpdump", "#!/bin/sh\nsleep 600 & wait\n");
    chmod(root.at("/bin/tcpdump").c_str(), 0755);
    // The real watchdog script is found relative to this source, so the path given to the compiler
    // must have a folder before /tests/.
    const std::string here = __FILE__;
    const std::string watchdog = here.substr(0, here.rfind("/tests/")) + "/tools/webmonitor/webmonitor";
    pid_t capture = spawn_detached({root.at("/bin/tcpdump")});
    ASSERT_GT(capture, 0);
    // The id together with the start time identifies the process. An id alone could later belong
    // to another one.
    uint64_t start = process_start_time(capture);

    // Another name: left alone, the watchdog returns at once.
    EXPECT_EQ(run_program({watchdog, "other", "1", std::to_string(capture)}), 0);
    EXPECT_EQ(process_start_time(capture), start);
    // A time that is not a number is an error, unlike the name that did not match, which ended
    // with 0.
    EXPECT_NE(run_program({watchdog, "tcpdump", "x", std::to_string(capture)}), 0);

    EXPECT_EQ(run_program({watchdog, "tcpdump", "1", std::to_string(capture)}), 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The end of the capture may show a little after the watchdog returns, so it is polled for up
    // to five seconds.
    while (process_start_time(capture) == start && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(process_start_time(capture), start);
    // Ends the capture if the watchdog did not; otherwise waitpid could block until the script's
    // 600 seconds are over.
    end_started_process(capture, start);
    waitpid(capture, nullptr, 0);
}
