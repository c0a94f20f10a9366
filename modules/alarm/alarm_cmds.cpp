// Command table of the alarm module.
#include "modules/module.h"

NVR_MODULE_EMPTY(alarm)
