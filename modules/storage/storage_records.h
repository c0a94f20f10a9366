// The storage records, as the tools outside the program name them.
#pragma once
#include "core/records/storage.h"
