// Rows a fresh device holds for its camera channels: 64 cleared camera records, the camera
// protocols it knows and one model of each. Used inside the default record table
// (NVR_CAMERA_CHANNEL_ROWS).
#pragma once
#include <cstdio>

#include "modules/camera/channel_records.h"
#include "platform/zudb_defaults.h"

template <int Chn> void camera_default_fill(void *rec)
{
    camera_clear_record(static_cast<CameraRecord *>(rec), Chn);
}

// The protocols a fresh device knows, each with one model of the same id.
struct IpcProtocolDefault {
    int32_t id;
    const char *name;
    int32_t protocolFunction;
};
inline constexpr IpcProtocolDefault kIpcProtocolDefaults[] = {{0, "ONVIF", 1}, {1, "RTSP", 0}, {2, "ZUSF", 1}};
template <int I> void ipc_protocol_default_fill(void *out)
{
    IpcProtocolRecord *rec = static_cast<IpcProtocolRecord *>(out);
    rec->id = kIpcProtocolDefaults[I].id;
    snprintf(rec->name, sizeof rec->name, "%s", kIpcProtocolDefaults[I].name);
    rec->protocolFunction = kIpcProtocolDefaults[I].protocolFunction;
    rec->enable = 1;
}
template <int I> void ipc_model_default_fill(void *out)
{
    IpcModelRecord *rec = static_cast<IpcModelRecord *>(out);
    rec->id = kIpcProtocolDefaults[I].id;
    rec->protocol = kIpcProtocolDefaults[I].id;
    snprintf(rec->name, sizeof rec->name, "%s", kIpcProtocolDefaults[I].name);
    rec->default_model = 1;
}

#define NVR_CAMERA_ROW_(c) {SQLITE_FILE_NAME, &ZUDB_KIND_OF(camera), (c), 0, camera_default_fill<(c)>}
#define NVR_CAMERA_ROWS8_(b)                                                                          \
    NVR_CAMERA_ROW_((b) + 0), NVR_CAMERA_ROW_((b) + 1), NVR_CAMERA_ROW_((b) + 2), NVR_CAMERA_ROW_((b) + 3), \
        NVR_CAMERA_ROW_((b) + 4), NVR_CAMERA_ROW_((b) + 5), NVR_CAMERA_ROW_((b) + 6), NVR_CAMERA_ROW_((b) + 7)
// 64 cleared camera records, the protocol table and its models.
#define NVR_CAMERA_CHANNEL_ROWS                                                                       \
    NVR_CAMERA_ROWS8_(0), NVR_CAMERA_ROWS8_(8), NVR_CAMERA_ROWS8_(16), NVR_CAMERA_ROWS8_(24),           \
        NVR_CAMERA_ROWS8_(32), NVR_CAMERA_ROWS8_(40), NVR_CAMERA_ROWS8_(48), NVR_CAMERA_ROWS8_(56),     \
        {SQLITE_FILE_NAME, &ZUDB_KIND_OF(ipc_protocol_row), 0, 0, ipc_protocol_default_fill<0>},       \
        {SQLITE_FILE_NAME, &ZUDB_KIND_OF(ipc_protocol_row), 1, 0, ipc_protocol_default_fill<1>},       \
        {SQLITE_FILE_NAME, &ZUDB_KIND_OF(ipc_protocol_row), 2, 0, ipc_protocol_default_fill<2>},       \
        {SQLITE_FILE_NAME, &ZUDB_KIND_OF(ipc_model), 0, 0, ipc_model_default_fill<0>},                 \
        {SQLITE_FILE_NAME, &ZUDB_KIND_OF(ipc_model), 1, 0, ipc_model_default_fill<1>},                 \
        {SQLITE_FILE_NAME, &ZUDB_KIND_OF(ipc_model), 2, 0, ipc_model_default_fill<2>}
