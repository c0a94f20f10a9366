// Resolution of fixed product paths under NVR_ROOT, read once per process.
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

const char *nvr_root(void)
{
    static std::string root = [] {
        const char *env = getenv("NVR_ROOT");
        std::string r = env ? env : "";
        while (!r.empty() && r.back() == '/')
            r.pop_back();
        return r;
    }();
    return root.c_str();
}

std::string nvr_path(const char *abs_path)
{
    std::string out = nvr_root();
    if (abs_path && abs_path[0] != '/')
        out += '/';
    out += abs_path ? abs_path : "";
    return out;
}

int nvr_path_buf(char *out, size_t size, const char *abs_path)
{
    if (!out || size == 0)
        return -1;
    std::string p = nvr_path(abs_path);
    if (p.size() + 1 > size) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, p.c_str(), p.size() + 1);
    return 0;
}

int nvr_make_parent_dirs(const char *abs_path)
{
    std::string full = nvr_path(abs_path);
    size_t root_len = strlen(nvr_root());
    for (size_t i = root_len + 1; i < full.size(); ++i) {
        if (full[i] != '/')
            continue;
        std::string dir = full.substr(0, i);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}
