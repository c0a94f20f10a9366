// The camera record: one per channel, the settings of the IP camera that channel holds. Every
// module that reads a camera's address, login, protocol or stream type reads it through this one
// definition (camera channels, status, record settings, factory and misc commands).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

struct CameraRecord {
    int32_t id;                // channel 0..63
    int32_t cleared;           // 1 once the channel was cleared
    int32_t enable;
    char reserved0[16];
    char user_name[64];
    char password[64];
    char ip_addr[64];
    int32_t main_rtsp_port;
    char main_source_path[256];
    int32_t sub_rtsp_enable;
    int32_t sub_rtsp_port;
    char sub_source_path[256];
    int32_t manage_port;
    int32_t protocol;          // protocol (model) id 0..7
    int32_t transmit_protocol; // 0..3
    int32_t reserved1;
    int32_t record_stream_type;
    int32_t sync_time;
    int32_t reserved2;
    char main_rtsp_url[256];
    char sub_rtsp_url[256];
    int32_t poe_channel;
    char mac_addr[32];
    int32_t physical_port;
    int32_t noise_reduction;
    char reserved3[64];
    int32_t minor_id;
    char ddns[64];
    int32_t https_port;
} __attribute__((packed));
static_assert(sizeof(CameraRecord) == 1464);
static_assert(offsetof(CameraRecord, enable) == 8);
static_assert(offsetof(CameraRecord, user_name) == 28);
static_assert(offsetof(CameraRecord, password) == 92);
static_assert(offsetof(CameraRecord, ip_addr) == 156);
static_assert(offsetof(CameraRecord, main_rtsp_port) == 220);
static_assert(offsetof(CameraRecord, main_source_path) == 224);
static_assert(offsetof(CameraRecord, sub_rtsp_enable) == 480);
static_assert(offsetof(CameraRecord, sub_rtsp_port) == 484);
static_assert(offsetof(CameraRecord, sub_source_path) == 488);
static_assert(offsetof(CameraRecord, manage_port) == 744);
static_assert(offsetof(CameraRecord, protocol) == 748);
static_assert(offsetof(CameraRecord, transmit_protocol) == 752);
static_assert(offsetof(CameraRecord, record_stream_type) == 760);
static_assert(offsetof(CameraRecord, sync_time) == 764);
static_assert(offsetof(CameraRecord, main_rtsp_url) == 772);
static_assert(offsetof(CameraRecord, sub_rtsp_url) == 1028);
static_assert(offsetof(CameraRecord, poe_channel) == 1284);
static_assert(offsetof(CameraRecord, mac_addr) == 1288);
static_assert(offsetof(CameraRecord, physical_port) == 1320);
static_assert(offsetof(CameraRecord, noise_reduction) == 1324);
static_assert(offsetof(CameraRecord, minor_id) == 1392);
static_assert(offsetof(CameraRecord, ddns) == 1396);
static_assert(offsetof(CameraRecord, https_port) == 1460);

// read_camera(file, rec, chn), write_camera(file, rec), read_cameras(file, recs[64], count),
// copy_cameras(file, rec, mask).
ZUDB_CHANNEL_RECORD_KEYED(camera, CameraRecord, "camera", id)
