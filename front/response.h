// The door every response goes through: no byte of an answer leaves before the store has decided
// the request, so an answer never reports a change that was not stored, and a request whose store
// failed answers that failure ("Status: 503") instead of what its handler meant to say.
#pragma once
#include <cstdio>

// The stream for the response, after the request's changes so far are committed. Null when the
// store failed: the failure answer has then been written in its place (unless a response had
// begun already) and everything written later is discarded. Every writer of a response (answers,
// refusals, headers, downloads) calls this before its first byte.
FILE *cgi_response_begin(void);
// A refusal with its HTTP status ("403 Forbidden") and a one-word text, through the door: a store
// that could not be read answers as such, never as a refusal of the client.
void cgi_answer_status(const char *status, const char *text);
// True once a response, or the failure answer in its place, has begun.
bool cgi_response_begun(void);
// End of a request: commits what is left; answers a store failure that no response reported;
// sends the request's notices when its changes were kept (those decided with an answer always).
void cgi_request_end(void);
// A new request in a long-lived process (tests, fuzzing).
void cgi_response_reset(void);
// Another site's origin that may read this answer (the access check found it in the setting
// "allowed_origins"): the answer then begins with the CORS headers for that origin alone, with
// credentials. Call before the response begins; "" or null for none (the default).
void cgi_response_allow_origin(const char *origin);
