// The storage module's command table and the table that routes every answer code with its record
// size, the least payload its writer reads and the form a shorter answer gets.
#include "modules/storage/storage.h"

constexpr NvrCommand storage_cmds[] = {
    nvr_command("/6100", on_get_disk_info, Right::Storage).asks(NVR_WAIT(3433)),
    nvr_command("/6101", on_set_disk_info, Right::Storage).asks(NVR_NOTICE(3435), NVR_NOTICE(3485)),
    nvr_command("/6102", on_format_disk, Right::Storage).asks(NVR_WAIT(3434), NVR_NOTICE(3485)),
    nvr_command("/6103", on_get_format_progress, Right::Storage),
    nvr_command("/6104", on_create_raid, Right::Storage).asks(NVR_WAIT(3420)),
    nvr_command("/6105", on_remove_raid, Right::Storage).asks(NVR_WAIT(3421)),
    nvr_command("/6106", on_set_hot_space, Right::Storage).asks(NVR_WAIT(3423), NVR_WAIT(3424)),
    nvr_command("/6107", on_rebuild_raid, Right::Storage).asks(NVR_WAIT(3425)),
    nvr_command("/6108", on_get_raid_mode, Right::Storage),
    nvr_command("/6109", on_set_raid_mode, Right::Storage),
    nvr_command("/6200", on_del_disk_nas, Right::Storage).asks(NVR_NOTICE(3485), NVR_WAIT(3508)),
    nvr_command("/6201", on_add_disk_nas, Right::Storage).asks(NVR_NOTICE(3485), NVR_WAIT(3507)),
    nvr_command("/6202", on_search_disk_nas, Right::Storage).asks(NVR_WAIT(3440)),
    nvr_command("/6203", on_update_disk_nas, Right::Storage).asks(NVR_WAIT(3439), NVR_NOTICE(3485)),
    nvr_command("/6204", on_set_recycle, Right::Storage).asks(NVR_WAIT(3475)),
    nvr_command("/6205", on_get_recycle_mode, Right::Storage).asks(NVR_WAIT(3431)),
    nvr_command("/6206", on_get_smart_attr, Right::Storage).asks(NVR_WAIT(3403)),
    nvr_command("/6207", on_remove_disk, Right::Storage)
        .asks(NVR_WAIT(3421), NVR_NOTICE(3485), NVR_WAIT(3496), NVR_WAIT(3508)),
    nvr_command("/6208", on_get_quota_info, Right::Storage).asks(NVR_WAIT(3529)),
    nvr_command("/6209", on_set_quota_info, Right::Storage).asks(NVR_WAIT(3530)),
    nvr_command("/6210", on_set_group_info, Right::Storage).asks(NVR_NOTICE(1307), NVR_NOTICE(3436), NVR_NOTICE(3442)),
    nvr_command("/6220", on_get_esata_auto_backup_info, Right::Storage),
    nvr_command("/6221", on_set_esata_auto_backup_info, Right::Storage).asks(NVR_WAIT(1316)),
    nvr_command("/6222", on_get_esata_auto_backup_status, Right::Storage).asks(NVR_WAIT(1317)),
    nvr_command("/6223", on_get_export_disk_info, Right::Storage).asks(NVR_WAIT(3457)),
    nvr_command("/6224", on_format_esata_disk_web, Right::Storage).asks(NVR_WAIT(3535)),
    nvr_command("/6225", on_cgi_get_auto_backup_status, Right::Storage).asks(NVR_WAIT(3536)),
    nvr_command("/6226", on_cgi_set_auto_backup_stop, Right::Storage).asks(NVR_WAIT(3537)),
    nvr_command("/6227", on_cgi_get_format_info, Right::Storage).asks(NVR_WAIT(3540)),
};

namespace {

// Every answer code: its writer, record size, least payload and the form of a shorter answer.
const NvrAnswerRow kAnswers[] = {
    {6316, on_set_esata_auto_backup_info_cb, 4, 4, kNvrFormJson, NvrDone::ByWriter},
    {6317, on_get_esata_auto_backup_status_cb, 48, 48, kNvrFormJson, NvrDone::ByWriter},
    {8402, on_format_disk_cb, 4, 4, kNvrFormJson, NvrDone::ByWriter},
    {8403, on_get_smart_attr_cb, 40, 40, kNvrFormJson, NvrDone::ByWriter},
    {8420, on_create_raid_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8421, on_remove_raid_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8423, on_create_space_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8424, on_remove_space_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8425, on_rebuild_raid_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8431, on_get_recycle_mode_cb, 8, 8, kNvrFormJson, NvrDone::ByWriter},
    {8433, on_get_storage_info_cb, 464, 0, kNvrFormJson, NvrDone::ByWriter},
    {8434, on_format_disk_cb, 4, 4, kNvrFormJson, NvrDone::ByWriter},
    {8439, on_update_disk_nas_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8440, on_search_disk_nas_cb, 16388, 4, kNvrFormJson, NvrDone::ByWriter},
    {8457, on_get_export_disk_info_cb, 184, 0, kNvrFormJson, NvrDone::ByWriter},
    {8475, on_set_recycle_cb, 4, 0, kNvrFormJson, NvrDone::ByWriter},
    {8496, on_remove_raid_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8507, on_update_disk_nas_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8508, on_del_disk_nas_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8529, on_get_quota_info_cb, 20, 8, kNvrFormJson, NvrDone::ByWriter},
    {8530, on_set_quota_info_cb, 4, 4, kNvrFormText, NvrDone::ByWriter},
    {8535, on_format_esata_disk_web_cb, 4, 4, kNvrFormJson, NvrDone::ByWriter},
    {8536, on_cgi_get_auto_backup_status_cb, 4, 4, kNvrFormJson, NvrDone::ByWriter},
    {8537, on_cgi_set_auto_backup_stop_cb, 4, 4, kNvrFormJson, NvrDone::ByWriter},
    {8540, on_cgi_get_format_info_cb, 12, 12, kNvrFormJson, NvrDone::ByWriter},
};

} // namespace

NVR_MODULE(storage, on_storage_ipc_callback, storage_cmds, NVR_ANSWERS(kAnswers), 0, nullptr)
