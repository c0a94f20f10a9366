// The response door and the end of a request: the store's decision comes first, the answer
// second, the daemon's notices last.
#include "front/response.h"

#include <cstring>

#include "core/ipc.h"
#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "platform/zudb.h"

namespace {

bool g_begun = false;
bool g_replaced = false; // the failure answer stands in for the response
char g_origin[256];      // the other site's origin this answer is for, "" for none

ssize_t discard(void *, const char *, size_t n)
{
    return static_cast<ssize_t>(n);
}

// Where writes go once the failure answer is out: nowhere, without a file or a system call.
FILE *sink()
{
    static FILE *f = [] {
        cookie_io_functions_t io;
        memset(&io, 0, sizeof io);
        io.write = discard;
        return fopencookie(nullptr, "w", io);
    }();
    return f;
}

void write_failure(FILE *out, int failure)
{
    // A busy store clears within seconds; the client may simply try again.
    const char *retry = failure == kZudbBusy ? "Retry-After: 2\r\n" : "";
    const char *text = failure == kZudbBusy ? "BUSY" : failure == kZudbDamaged ? "STORE DAMAGED" : "STORE ERROR";
    fprintf(out, "Status: 503 Service Unavailable\r\n%sContent-type: text/plain\r\n\r\n%s", retry, text);
    fflush(out);
}

FILE *out_stream()
{
    return cgiOut ? cgiOut : stdout;
}

// The first lines of an answer another site's page may read: that origin alone, with its
// credentials; caches keep answers apart by origin.
void write_cors(FILE *out)
{
    if (g_origin[0])
        fprintf(out,
                "Access-Control-Allow-Origin: %s\r\nAccess-Control-Allow-Credentials: true\r\n"
                "Access-Control-Expose-Headers: Content-Disposition, Retry-After\r\nVary: Origin\r\n",
                g_origin);
}

// The request failed in the store: its answer becomes the failure answer, if it can still be.
void replace_response(int failure)
{
    if (!g_begun) {
        write_cors(out_stream());
        write_failure(out_stream(), failure);
        g_replaced = true;
    }
    g_begun = true;
    if (g_replaced && sink())
        cgiOut = sink();
}

} // namespace

FILE *cgi_response_begin(void)
{
    if (g_replaced)
        return nullptr;
    zudb_commit_all();
    int failure = zudb_failure();
    if (failure != kZudbFine) {
        if (!g_begun) {
            replace_response(failure);
            return nullptr;
        }
        // Headers are out already: the rest of this response still goes, but nothing it changes
        // from here on is kept (and the end of the request logs that).
        return out_stream();
    }
    if (!g_begun)
        write_cors(out_stream());
    g_begun = true;
    cgi_ipc_notices_decided();
    return out_stream();
}

void cgi_answer_status(const char *status, const char *text)
{
    FILE *out = cgi_response_begin();
    if (!out)
        return;
    fprintf(out, "Status: %s\r\nContent-type: text/plain\r\n\r\n%s", status, text);
    fflush(out);
}

bool cgi_response_begun(void)
{
    return g_begun;
}

void cgi_request_end(void)
{
    int committed = zudb_commit_all();
    int failure = zudb_failure();
    if (failure != kZudbFine) {
        if (g_begun && !g_replaced && committed != 0)
            CGI_LOG("changes made after the answer was written could not be stored (%d)", failure);
        replace_response(failure);
    }
    int lost = cgi_ipc_send_notices(failure == kZudbFine);
    if (lost > 0)
        CGI_LOG("the core daemon is not reachable: %d notice(s) not delivered", lost);
}

void cgi_response_reset(void)
{
    g_begun = false;
    g_replaced = false;
    g_origin[0] = '\0';
}

void cgi_response_allow_origin(const char *origin)
{
    if (g_begun)
        return;
    size_t n = origin ? strlen(origin) : 0;
    if (n >= sizeof g_origin || strpbrk(origin ? origin : "", "\r\n"))
        n = 0;
    memcpy(g_origin, origin ? origin : "", n);
    g_origin[n] = '\0';
}
