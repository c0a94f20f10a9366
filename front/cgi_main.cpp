// The life of one request: environment, access check, intake by method and content type, one
// dispatch at most, clean-up. Kept apart from the intake so that code linking the intake alone
// does not need the access check.
#include <cstring>

#include "front/access.h"
#include "front/cgi.h"
#include "platform/zudb.h"

namespace {

int route(void)
{
    if (cgiEqualsNoCase(cgiRequestMethod, "post")) {
        if (cgiEqualsNoCase(cgiContentType, "application/x-www-form-urlencoded") ||
            cgiEqualsNoCase(cgiContentType, "application/json")) {
            cgiDealPost();
        } else if (cgiEqualsNoCase(cgiContentType, "multipart/form-data")) {
            if (strcmp(cgiPathInfo, "/1010") != 0 && cgiParseMultipartBody() != 0)
                return -1;
            cgiDealUpload();
        }
    } else if (cgiEqualsNoCase(cgiRequestMethod, "get")) {
        cgiContentLength = static_cast<int32_t>(strlen(cgiQueryString));
        cgiDealGet();
    }
    return 0;
}

} // namespace

int cgiMain(void)
{
    cgiCaptureEnvironment();
    if (cgi_check_access(cgiPathInfo) != 0) {
        // The refusal is written; keep what the check recorded and read nothing.
        zudb_close_all();
        return 0;
    }
    int status = route();
    cgiReleaseRequest();
    zudb_commit_all();
    zudb_close_all();
    return status;
}
