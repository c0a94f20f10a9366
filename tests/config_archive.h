// Configuration archives as the profile tool writes them (a ustar archive of a manifest, its
// checksum and the database files), built by tests around database files they prepared, and the
// path that finds our own profile tool.
#pragma once
#include <openssl/evp.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/ustar.h"
#include "tests/harness/nvr_test.h"

inline std::string sha256_hex(const std::string &data)
{
    unsigned char d[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : d) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// An archive of (archive name, file bytes) pairs, "zudb.db" and optionally "anpr.db", with a
// manifest that lists each one's checksum and size: whole by every check of the tool.
inline std::string config_archive(const std::vector<std::pair<std::string, std::string>> &dbs)
{
    std::string manifest = "nvr-config 1\n";
    for (const auto &d : dbs)
        manifest += sha256_hex(d.second) + " " + std::to_string(d.second.size()) + " " + d.first + "\n";
    std::vector<std::pair<std::string, std::string>> members = {{"manifest", manifest},
                                                                {"manifest.sha256", sha256_hex(manifest) + "\n"}};
    members.insert(members.end(), dbs.begin(), dbs.end());
    std::string tar;
    for (const auto &m : members) {
        char h[512];
        ustar_header(h, m.first.c_str(), 0600, m.second.size(), 0);
        tar.append(h, sizeof h);
        tar += m.second;
        tar.append((512 - m.second.size() % 512) % 512, '\0');
    }
    return tar + std::string(1024, '\0');
}

// PATH with the folder of the built programs (the profile tool among them) first.
inline std::string path_with_our_tools()
{
    std::string bin = kNvrCoresim;
    bin.erase(bin.rfind('/'));
    return bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
}
