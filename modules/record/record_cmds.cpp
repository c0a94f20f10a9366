// Command table of the record module.
#include "modules/module.h"

NVR_MODULE_EMPTY(record)
