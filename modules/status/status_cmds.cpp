// Command table of the status module.
#include "modules/module.h"

NVR_MODULE_EMPTY(status)
