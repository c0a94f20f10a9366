// Command table of the misc module.
#include "modules/module.h"

NVR_MODULE_EMPTY(misc)
