// Command table of the ptz module.
#include "modules/module.h"

NVR_MODULE_EMPTY(ptz)
