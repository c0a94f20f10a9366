// The life of one request: environment, access check, intake by method and content type, one
// dispatch at most, clean-up. Kept apart from the intake so that code linking the intake alone
// does not need the access check.
#include <cstring>

#include "front/access.h"
#include "front/cgi.h"
#include "front/command.h"
#include "front/response.h"
#include "platform/zudb.h"

namespace {

// Whether the command's row takes the method (a path without a row is left to the dispatch, which
// finds nothing to run or a bare test slot).
bool takes(uint8_t method)
{
    const NvrCommand *row = cgi_command_of(cgiPathInfo);
    return !row || (row->methods & method) != 0;
}

int route(void)
{
    if (cgiEqualsNoCase(cgiRequestMethod, "post")) {
        if (cgiEqualsNoCase(cgiContentType, "application/x-www-form-urlencoded") ||
            cgiEqualsNoCase(cgiContentType, "application/json")) {
            if (!takes(kMethodPost))
                return 0;
            cgiDealPost();
        } else if (cgiEqualsNoCase(cgiContentType, "multipart/form-data")) {
            // Only a command that takes an upload reads the body; any other stores nothing.
            if (!cgiTakesUpload(cgiPathInfo))
                return 0;
            if (cgiReadsUploadBody(cgiPathInfo)) {
                if (static_cast<int64_t>(cgiContentLength) > cgiUploadFileMax() + (int64_t{1} << 20)) {
                    cgiAnswerUploadTooLarge();
                    return 0;
                }
                int rc = cgiParseMultipartBody();
                if (rc == 3) {
                    cgiReleaseRequest();
                    cgiAnswerUploadTooLarge();
                    return 0;
                }
                if (rc != 0)
                    return -1;
            }
            cgiDealUpload();
        }
    } else if (cgiEqualsNoCase(cgiRequestMethod, "get")) {
        if (!takes(kMethodGet))
            return 0;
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
        cgi_request_end();
        zudb_close_all();
        return 0;
    }
    // No transaction stays open while the body is read: a slow client must not hold the store.
    // What the check read is its own: the command's changes are checked against its own reads.
    zudb_commit_all();
    zudb_forget_reads();
    int status = route();
    cgiReleaseRequest();
    cgi_request_end();
    zudb_close_all();
    return status;
}
