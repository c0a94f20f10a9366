// Command table of the system module.
#include "modules/module.h"

NVR_MODULE_EMPTY(system)
