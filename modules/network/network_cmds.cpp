// Command table of the network module.
#include "modules/module.h"

NVR_MODULE_EMPTY(network)
