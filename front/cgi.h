// The CGI intake: request globals captured from the environment, GET/POST/multipart intake,
// the multipart parser and the two header writers of the mail-link login.
#pragma once
#include <cstdio>
#include <cstdint>

// Request globals: never null, "" for an absent variable.
extern const char *cgiServerSoftware;
extern const char *cgiServerName;
extern const char *cgiGatewayInterface;
extern const char *cgiServerProtocol;
extern const char *cgiServerPort;
extern const char *cgiRequestMethod;
extern const char *cgiPathInfo;
extern const char *cgiPathTranslated;
extern const char *cgiScriptName;
extern const char *cgiQueryString;
extern const char *cgiRemoteHost;
extern const char *cgiRemoteAddr;
extern const char *cgiAuthType;
extern const char *cgiRemoteUser;
extern const char *cgiRemoteIdent;
extern const char *cgiServerAddr;
extern const char *cgiContentType;
extern int32_t cgiContentLength;
extern const char *cgiAccept;
extern const char *cgiUserAgent;
extern const char *cgiReferrer;
extern const char *cgiCookie;
extern char cgiContentTypeData[1024];
extern const char *cgiMultipartBoundary;
extern FILE *cgiIn;
extern FILE *cgiOut;

// One parsed part of a multipart body, in body order.
struct FormPart {
    char *name;
    char *value;      // data of a part without a file name; "" for a file part
    int32_t valueLength;
    char *fileName;   // as sent by the client; "" when not a file
    char *contentType;
    char *tfileName;  // temporary file holding the data; "" when not a file
    FormPart *next;
};

void cgiGetEnv(const char **global, const char *name);
bool cgiEqualsNoCase(const char *a, const char *b);
bool cgiBeginsNoCase(const char *text, const char *prefix);

// Fills the request globals from the environment and splits the content type (steps 1-3 of the
// process start). Safe to call again (tests).
void cgiCaptureEnvironment(void);

void cgiDealGet(void);
void cgiDealPost(void);
void cgiDealUpload(void);

// 0 success, 1 out of memory, 2 input/output failure.
int cgiParseMultipartBody(void);
FormPart *cgiFindFormPart(const char *name);
// 0, 1 name too long (cut), 4 no such part, 8 the part has no file name.
int cgiFormFileName(const char *name, char *buf, int size);
void cgiReleaseRequest(void);

void strrpl(char *dest, const char *src, const char *from, const char *to);
bool cgiIsRawUploadPath(void);
int cgiGetQueryParam(const char *text, const char *key, char *dest, int size);

void cgiHeaderCookieSetString(const char *name, const char *value, int seconds, const char *path,
                              const char *domain);
void cgiHeaderLocation(const char *address);

// Commands that take an uploaded file (their rows say how, front/command.h). A multipart body sent
// to any other command is not read and stores nothing.
bool cgiTakesUpload(const char *path);
// False for a command whose upload body is left unread (the image reaches the device another
// way): nothing is parsed or stored before its handler.
bool cgiReadsUploadBody(const char *path);
// Largest file part a parse may store: the setting "upload_max_size", cut to the free space of
// /tmp.
int64_t cgiUploadFileMax(void);
// The refusal of a body over its bounds (413), written once.
void cgiAnswerUploadTooLarge(void);
// True only when path names a file this request's upload intake itself stored: the upload under
// its client name or a part's temporary file, a regular file directly in the device's /tmp, not
// a link, the very file the intake created.
bool cgiIsStoredUpload(const char *path);
// A command that passed the stored upload on (to the daemon or a tool, whatever the outcome)
// calls this; otherwise the file is removed when the request ends.
void cgiUploadHandedOn(void);

// Files a command keeps in /tmp for a later request (an alarm clip waiting to be added), each
// under a purpose of the command's and a plain name, remembered like the intake's own uploads:
// a later request can take that very file by its name and nothing else in /tmp.
// Keeps this request's stored upload as /tmp/<name> (handed on): it replaces nothing but an
// earlier file kept under the same purpose and name. 0, or -1 (the upload is removed as usual).
int cgiKeepUpload(const char *purpose, const char *name);
// Gives the regular file kept as /tmp/<name> the name `to`, never replacing anything; it stays
// kept under its new name. 0; -1 when /tmp/<name> is not that kept file or `to` exists.
int cgiRenameKept(const char *purpose, const char *name, const char *to);
// Forgets a kept file (it has gone to its owner); the file itself stays.
void cgiForgetKept(const char *purpose, const char *name);

// The whole process: capture, route, dispatch, release. Returns the exit status (0 or -1).
int cgiMain(void);

