// The check the build runs before it compiles a module (scripts/check-leaves): the tree as it is
// passes, and a small tree with one include planted across a floor or between two modules fails,
// naming the file and the include.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct CheckResult {
    int status = -1;
    std::string output;
};

CheckResult run_check(const std::string &tree)
{
    std::string cmd = "bash '" + std::string(NVR_SOURCE_DIR) + "/scripts/check-leaves' '" + tree + "' 2>&1";
    CheckResult r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A scratch tree of source files, each holding the given lines.
class Tree {
public:
    Tree()
    {
        char tmpl[] = "/tmp/nvr-leaves.XXXXXX";
        const char *dir = mkdtemp(tmpl);
        path_ = dir ? dir : "";
    }
    ~Tree()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    void add(const std::string &file, const std::string &text)
    {
        std::string full = path_ + "/" + file;
        std::system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str());
        std::ofstream(full) << text;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// What a sound module tree holds: each floor including what is below it.
void add_sound_tree(Tree &t)
{
    t.add("platform/zudb.h", "#pragma once\n#include <cstdint>\n");
    t.add("core/ipc.h", "#pragma once\n#include \"platform/zudb.h\"\n");
    t.add("front/dispatchreq.h", "#pragma once\n#include \"core/ipc.h\"\n");
    t.add("modules/common/kit.h", "#pragma once\n#include \"front/dispatchreq.h\"\n");
    t.add("modules/module.h", "#pragma once\n#include \"modules/common/kit.h\"\n");
    t.add("modules/video/motion.cpp", "#include \"modules/module.h\"\n#include \"modules/video/video.h\"\n");
    t.add("modules/video/video.h", "#pragma once\n#include \"core/ipc.h\"\n");
    t.add("modules/alarm/alarm_inputs.cpp", "#include \"modules/module.h\"\n#include <json-c/json.h>\n");
}

TEST(ModuleLeaves, the_tree_as_it_is_keeps_every_module_a_leaf)
{
    CheckResult r = run_check(NVR_SOURCE_DIR);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(ModuleLeaves, a_planted_include_across_a_floor_or_a_module_fails_and_is_named)
{
    struct Case {
        const char *what;
        const char *file;
        const char *include; // planted into `file`
    } cases[] = {
        {"a module includes another module", "modules/alarm/alarm_inputs.cpp", "modules/video/video.h"},
        {"a module header includes another module", "modules/video/video.h", "modules/alarm/alarm_store.h"},
        {"the kit includes a module", "modules/common/kit.h", "modules/video/video.h"},
        {"the platform includes a module", "platform/zudb.h", "modules/video/video.h"},
        {"the platform includes core", "platform/zudb.h", "core/ipc.h"},
        {"core includes the front", "core/ipc.h", "front/dispatchreq.h"},
        {"the front includes a module", "front/dispatchreq.h", "modules/module.h"},
    };
    {
        Tree sound;
        add_sound_tree(sound);
        CheckResult r = run_check(sound.path());
        ASSERT_EQ(r.status, 0) << r.output;
    }
    for (const Case &c : cases) {
        Tree t;
        add_sound_tree(t);
        std::ifstream in(t.path() + "/" + c.file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        t.add(c.file, text + "#include \"" + c.include + "\"\n");
        CheckResult r = run_check(t.path());
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.output, std::string(c.file) + ": includes " + c.include + "\n") << c.what;
    }
}

} // namespace
