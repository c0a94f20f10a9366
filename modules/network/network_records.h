// The network records, as the tools outside the program name them.
#pragma once
#include "core/records/network.h"
