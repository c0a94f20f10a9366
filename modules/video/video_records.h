// The video records, as the tools outside the program name them.
#pragma once
#include "core/records/video.h"
