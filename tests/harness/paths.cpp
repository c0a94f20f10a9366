// Locations of the built programs, fixed at build time.
#include "tests/harness/nvr_test.h"

const char *const kNvrCgi = NVR_CGI_PATH;
const char *const kNvrEchoCgi = NVR_ECHO_CGI_PATH;
#ifdef NVR_ASKS_CGI_PATH
const char *const kNvrAsksCgi = NVR_ASKS_CGI_PATH;
#else
const char *const kNvrAsksCgi = nullptr;
#endif
const char *const kNvrCoresim = NVR_CORESIM_PATH;
const char *const kNvrDb = NVR_DB_PATH;
