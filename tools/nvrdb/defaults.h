// What a fresh device holds: the settings with their defaults and the rows the commands expect
// to find. nvr-db init and check apply them where nothing is stored yet.
#pragma once
#include "platform/zudb_defaults.h"

extern const ZudbDefaults kNvrDefaults;
