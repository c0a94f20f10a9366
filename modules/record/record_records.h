// The record module's records, as the tools outside the program name them.
#pragma once
#include "core/records/record.h"
