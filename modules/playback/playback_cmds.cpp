// Command table of the playback module.
#include "modules/module.h"

NVR_MODULE_EMPTY(playback)
