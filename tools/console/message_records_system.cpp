// The rows of the message table (message_records.cpp) whose records are in the system module's
// header: it names some types and codes the other record headers name too, differently, so its
// rows live in a translation unit of their own, and the layouts are read per unit.
#include "tools/console/message_records.h"

#include "modules/system/admin.h"
#include "tools/console/message_rows.h"

const MessageRecord kSystemMessageRecords[] = {
    NVR_MSG(kReqLogDetail, OperationLogRecord),
    NVR_MSG(kReqLogExport, LogSearchRequest),
    NVR_MSG(kReqLogSearch, LogSearchRequest),
    NVR_MSG(kReqCameraCheck + 5000, OnlineUpgradeInfo),
    NVR_MSG(kReqLogExport + 5000, LogExportAnswer),
    NVR_MSG(kReqLogSearch + 5000, LogSearchAnswer),
    NVR_MSG(kReqOnlineCheck + 5000, OnlineUpgradeInfo),
    NVR_MSG(kReqSystemInfo + 5000, DeviceInfoRecord),
};
const size_t kSystemMessageRecordCount = sizeof kSystemMessageRecords / sizeof kSystemMessageRecords[0];
