// Command table of the video module.
#include "modules/module.h"

NVR_MODULE_EMPTY(video)
