// Whether a path handed to a command is the file this request's upload intake stored: commands
// that act on an uploaded file accept nothing else, so a request text can never name another file.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "front/cgi.h"
#include "platform/paths.h"

namespace {

const char *base_of(const char *name)
{
    const char *base = name;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

} // namespace

bool cgiIsStoredUpload(const char *path)
{
    if (!path || !*path)
        return false;
    if (!cgiEqualsNoCase(cgiRequestMethod, "post") || !cgiEqualsNoCase(cgiContentType, "multipart/form-data"))
        return false;
    char client[4096];
    if (cgiFormFileName("file", client, sizeof client) != 0)
        return false;
    const char *base = base_of(client);
    if (!*base || strcmp(base, ".") == 0 || strcmp(base, "..") == 0)
        return false;
    if (strcmp(base, base_of(path)) != 0)
        return false;
    if (nvr_path("/tmp/") + base != path)
        return false;
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}
