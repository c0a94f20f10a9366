// The alarm inputs' and outputs' daemon requests, as the tools outside the program name them.
#pragma once
#include "core/records/alarm_wire.h"
