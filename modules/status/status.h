// Inside the status module: request codes, handlers and result callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "modules/module.h"

constexpr int kReqCameraStatus = 3300;
constexpr int kReqNetifStatus = 3301;
constexpr int kReqNetSpeed = 3302;
constexpr int kReqAlarmStatus = 3305;
constexpr int kReqDiskUsage = 3306;
constexpr int kReqChannelSupport = 3263;
constexpr int kReqOnlineUsers = 1719;

constexpr int kStatusErrText = 0;
constexpr int kStatusErrJson = 1;

void on_cgi_get_netif_status(char *req);
void on_cgi_get_net_speed(char *req);
void on_cgi_get_camera_status(char *req);
void on_cgi_get_alarm_status(char *req);
void on_cgi_status_reserved(char *req);
void on_cgi_start_packet_capture(char *req);
void on_cgi_stop_packet_capture(char *req);
void on_cgi_download_packet_capture(char *req);
void on_cgi_get_disk_usage(char *req);
void on_cgi_get_channel_support(char *req);
void on_cgi_get_disk_groups(char *req);
void on_cgi_get_online_user_status(char *req);

// Answer writers: `count` whole records of the answer's record size (status_cmds.cpp routes them).
void on_cgi_get_online_user_status_cb(const NvrAnswer &a);
void on_cgi_get_channel_support_cb(const NvrAnswer &a);
void on_cgi_get_camera_status_cb(const NvrAnswer &a);
void on_cgi_get_netif_status_cb(const NvrAnswer &a);
void on_cgi_get_net_speed_cb(const NvrAnswer &a);
void on_cgi_get_alarm_status_cb(const NvrAnswer &a);
void on_cgi_get_disk_usage_cb(const NvrAnswer &a);
