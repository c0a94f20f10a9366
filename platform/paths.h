// Every fixed path of the product (database files, the daemon socket, files under /tmp, /mnt,
// /dev/shm, /opt, /var, /www) is built here, under the folder named by NVR_ROOT. No other code
// prefixes a root itself.
#pragma once
#include <cstddef>
#include <string>

// The root folder without a trailing '/': "" when NVR_ROOT is unset or empty.
const char *nvr_root(void);

// The real location of a fixed absolute product path ("/tmp/cgilockfile").
std::string nvr_path(const char *abs_path);

// Same into a caller's buffer; 0, or -1 (buffer set to "") when it does not fit.
int nvr_path_buf(char *out, size_t size, const char *abs_path);

// Creates every missing directory of a product path's parent chain (under the root), mode 0700
// for what it creates. 0 or -1.
int nvr_make_parent_dirs(const char *abs_path);
