// Command table of the camera module.
#include "modules/module.h"

NVR_MODULE_EMPTY(camera)
