// The shipped nvr.cgi as a process: how it is linked and what a request that changes nothing
// does to the disk. Every request is a process of its own, so start-up work and needless writes
// are paid on every click (and wear the recorder's flash).
#include <gtest/gtest.h>

#include <elf.h>
#include <json-c/json.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/harness/nvr_test.h"

namespace {

bool have_strace()
{
    for (const char *dir : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
        struct stat st;
        if (stat(dir, &st) == 0)
            return true;
    }
    return false;
}

// True when the program asks for no interpreter: nothing is loaded or relocated at start.
bool is_static_elf(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!f.read(reinterpret_cast<char *>(&eh), sizeof eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return false;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        f.seekg(static_cast<std::streamoff>(eh.e_phoff + static_cast<uint64_t>(i) * eh.e_phentsize));
        if (!f.read(reinterpret_cast<char *>(&ph), sizeof ph))
            return false;
        if (ph.p_type == PT_INTERP || ph.p_type == PT_DYNAMIC)
            return false;
    }
    return true;
}

// Runs requests through strace: exe becomes a wrapper that logs the calls that change files.
class QuietReadTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        if (!have_strace())
            GTEST_SKIP() << "strace is not installed";
        if (memcheck_run())
            GTEST_SKIP() << "under the memory checker the trace would show the checker's own files";
        NvrAdminTest::SetUp();
        log_ = root->at("/strace.log");
        wrapper_ = root->at("/traced-cgi");
        std::ofstream w(wrapper_);
        w << "#!/bin/sh\nexec strace -f -y -qq -o '" << log_
          << "' -e trace=openat,write,pwrite64,writev,pwritev,fsync,fdatasync,ftruncate,unlink,unlinkat,"
             "rename,renameat,renameat2,mkdir,mkdirat,fchmod,chmod '"
          << kNvrCgi << "'\n";
        w.close();
        chmod(wrapper_.c_str(), 0700);
    }

    // Calls of one traced request that write to a file, sync, or make, remove or rename one.
    std::vector<std::string> file_changes(const CgiResponse &r)
    {
        EXPECT_EQ(r.exit_status, 0) << r.raw;
        std::vector<std::string> bad;
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            if (line.find("= -1 EEXIST") != std::string::npos) // a folder that is there already
                continue;
            if (line.find("openat(") != std::string::npos) {
                if (line.find("O_CREAT") != std::string::npos || line.find("O_TRUNC") != std::string::npos)
                    bad.push_back(line);
                continue;
            }
            // Writes to the response pipe (and to standard error) are the request's answer.
            if ((line.find("write(1<") != std::string::npos || line.find("write(2<") != std::string::npos ||
                 line.find("writev(1<") != std::string::npos) &&
                line.find(root->path()) == std::string::npos)
                continue;
            bad.push_back(line);
        }
        return bad;
    }

    std::string log_, wrapper_;
};

} // namespace

TEST(ShippedBinary, is_linked_statically)
{
    if (!NVR_CGI_STATIC)
        GTEST_SKIP() << "this build links nvr.cgi dynamically (sanitizers)";
    EXPECT_TRUE(is_static_elf(kNvrCgi)) << kNvrCgi;
}

// Every source of the shipped programs (the product, its tools and the layers under them) is
// compiled with automatic variables zeroed, so a record that misses a memset sends zeros.
TEST(ShippedBinary, every_shipped_source_is_compiled_with_automatic_variables_zeroed)
{
    if (!NVR_INIT_AUTO_VARS)
        GTEST_SKIP() << "this build leaves automatic variables uninitialised on purpose (the memory checker's tree)";
    std::ifstream f(NVR_COMPILE_COMMANDS);
    ASSERT_TRUE(f) << "no " << NVR_COMPILE_COMMANDS;
    std::stringstream text;
    text << f.rdbuf();
    json_object *all = json_tokener_parse(text.str().c_str());
    ASSERT_TRUE(all && json_object_is_type(all, json_type_array)) << NVR_COMPILE_COMMANDS;
    const std::string src = std::string(NVR_SOURCE_DIR) + "/";
    size_t shipped = 0;
    std::vector<std::string> missing;
    for (size_t i = 0; i < json_object_array_length(all); ++i) {
        json_object *e = json_object_array_get_idx(all, i);
        json_object *file = nullptr, *command = nullptr;
        if (!json_object_object_get_ex(e, "file", &file) || !json_object_object_get_ex(e, "command", &command))
            continue;
        std::string path = json_object_get_string(file);
        if (path.compare(0, src.size(), src) != 0)
            continue;
        std::string rel = path.substr(src.size());
        bool ships = false;
        for (const char *dir : {"front/", "core/", "modules/", "platform/", "tools/"})
            ships = ships || rel.compare(0, strlen(dir), dir) == 0;
        if (!ships)
            continue;
        ++shipped;
        if (std::string(json_object_get_string(command)).find(" -ftrivial-auto-var-init=zero") == std::string::npos)
            missing.push_back(rel);
    }
    json_object_put(all);
    EXPECT_GT(shipped, 100u) << "the compile commands list too few shipped sources";
    std::string joined;
    for (const std::string &m : missing)
        joined += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "compiled without -ftrivial-auto-var-init=zero:" << joined;
}

TEST_F(QuietReadTest, a_request_that_changes_nothing_writes_nothing)
{
    // The first request after the login still falls in the session's refresh step.
    struct {
        const char *path;
        const char *query;
    } reads[] = {
        {"/6010", "{\"chnid\":1}"}, // a record and seven schedules
        {"/6070", ""},              // the account list
        {"/6011", "{\"chnid\":70}"}, // refused by its own check
        {"/9999", ""},              // no such command
    };
    std::string plain = exe;
    exe = wrapper_;
    for (const auto &r : reads) {
        remove(log_.c_str());
        CgiResponse res = get(r.path, r.query);
        std::vector<std::string> changes = file_changes(res);
        std::string joined;
        for (const std::string &c : changes)
            joined += c + "\n";
        EXPECT_TRUE(changes.empty()) << r.path << " changed files:\n" << joined;
    }
    exe = plain;
}

TEST_F(QuietReadTest, a_refused_request_writes_nothing)
{
    std::string plain = exe;
    exe = wrapper_;
    cookie = "userName=admin; sessionId=12345678901234567890123456789012";
    remove(log_.c_str());
    CgiResponse res = get("/6010", "{\"chnid\":1}");
    EXPECT_NE(res.raw.find("UNAUTHORIZED"), std::string::npos) << res.raw;
    EXPECT_TRUE(file_changes(res).empty());
    exe = plain;
}

TEST_F(QuietReadTest, a_failed_login_is_counted_in_volatile_state_only)
{
    // The lock-out count is written, but only in the volatile store (run-time memory on the
    // recorder, out of the uploads' reach), never synced, and the configuration store is left alone.
    std::string plain = exe;
    exe = wrapper_;
    const std::string bad = "{\"userName\":\"admin\",\"md5\":\"00000000000000000000000000000000\"}";
    for (int i = 0; i < 2; ++i) {
        remove(log_.c_str());
        CgiResponse res = post_json("/1000", bad);
        EXPECT_EQ(res.body, "{ \"type\": -1 }");
        bool wrote_tmp = false;
        for (const std::string &line : file_changes(res)) {
            EXPECT_EQ(line.find("sync("), std::string::npos) << line;
            if (line.find(root->path() + "/var/run/nvr/") != std::string::npos)
                wrote_tmp = true;
            else
                ADD_FAILURE() << "outside the volatile store: " << line;
        }
        EXPECT_TRUE(wrote_tmp) << "the failure was not counted";
    }
    exe = plain;
}

TEST_F(QuietReadTest, a_change_is_written_and_synced)
{
    // The contrast that keeps the two tests above honest: a set does reach the disk.
    std::string plain = exe;
    CgiResponse res = post_json("/6071", "{\"name\":\"op\",\"password\":\"0123456789abcdef0123456789abcdef\",\"type\":1,"
                             "\"permission\":0,\"remotePermission\":0}");
    ASSERT_EQ(res.body.rfind("id=", 0), 0u) << res.raw;
    exe = wrapper_;
    remove(log_.c_str());
    res = post_json("/6072", "{\"id\":1,\"localLiveView\":1}");
    EXPECT_EQ(res.body, "OK");
    std::ifstream f(log_);
    std::stringstream all;
    all << f.rdbuf();
    EXPECT_TRUE(all.str().find("fsync(") != std::string::npos || all.str().find("fdatasync(") != std::string::npos)
        << all.str();
    exe = plain;
}

TEST_F(QuietReadTest, reads_no_configuration_outside_the_root)
{
    if (!NVR_CGI_STATIC)
        GTEST_SKIP() << "a dynamic build opens its libraries";
    if (NVR_TEST_EMULATED)
        GTEST_SKIP() << "under user-mode emulation the trace shows the emulator opening its own libraries";
    std::string plain = exe;
    exe = wrapper_;
    // A read, a failed login (digests, the lock-out count) and a change with its daemon notice.
    const std::string bad_login = "{\"userName\":\"admin\",\"md5\":\"00000000000000000000000000000000\"}";
    for (int step = 0; step < 3; ++step) {
        remove(log_.c_str());
        if (step == 0)
            get("/6010", "{\"chnid\":1}");
        else if (step == 1)
            post_json("/1000", bad_login);
        else
            post_json("/6072", "{\"id\":0,\"localLiveView\":1}");
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            size_t at = line.find("openat(AT_FDCWD");
            if (at == std::string::npos)
                continue;
            size_t q = line.find('"', at);
            std::string path = q == std::string::npos ? "" : line.substr(q + 1);
            path = path.substr(0, path.find('"'));
            EXPECT_TRUE(path.rfind(root->path(), 0) == 0 || path.rfind("/dev/", 0) == 0) << "step " << step << ": "
                                                                                              << line;
        }
    }
    exe = plain;
}
