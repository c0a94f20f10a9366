// Entries about disks: formatting, network disks and removal (operation), disk facts
// (information) and disk faults (exception).
#include "platform/zufs_log.h"

int log_channo_is_disk(int main_type, int64_t sub_type)
{
    switch (main_type) {
    case 4:
        return sub_type == 109 || sub_type == 110 || sub_type == 128 || sub_type == 207 ||
               (sub_type >= 219 && sub_type <= 221) || sub_type == 224;
    case 8:
        return sub_type == 502 || (sub_type >= 507 && sub_type <= 509);
    case 32:
        return (sub_type >= 400 && sub_type <= 402) || sub_type == 407 || sub_type == 409 || sub_type == 411;
    default:
        return 0;
    }
}
