// The log library's view of entries: which ones carry a disk number in their channel field.
#pragma once
#include <cstdint>

// 1 when an entry of this main and sub type names a disk (its port) in the channel field, 0 when
// it names a camera channel (plus 1) or nothing.
int log_channo_is_disk(int main_type, int64_t sub_type);
