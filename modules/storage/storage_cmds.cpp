// Command table of the storage module.
#include "modules/module.h"

NVR_MODULE_EMPTY(storage)
