// Inside the status module: request codes, handlers and result callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ipc.h"

struct json_object;

constexpr int kReqCameraStatus = 3300;
constexpr int kReqNetifStatus = 3301;
constexpr int kReqNetSpeed = 3302;
constexpr int kReqAlarmStatus = 3305;
constexpr int kReqDiskUsage = 3306;
constexpr int kReqChannelSupport = 3263;
constexpr int kReqOnlineUsers = 1719;

constexpr int kStatusErrText = 0;
constexpr int kStatusErrJson = 1;

void on_status_ipc_callback(void *arg, const ZuMsgHeader *head, const void *payload);
// Sends an empty request and waits; no answer writes the JSON error. Closes the link.
void status_ask(int code);
void status_write_json(json_object *obj);
// A fixed daemon text field as a JSON string (it may lack its terminator).
json_object *status_text(const char *field, size_t size);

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

// Result callbacks: `count` whole records of the answer's record size.
void on_cgi_get_online_user_status_cb(int count, const uint8_t *payload);
void on_cgi_get_channel_support_cb(int count, const uint8_t *payload);
void on_cgi_get_camera_status_cb(int count, const uint8_t *payload);
void on_cgi_get_netif_status_cb(int count, const uint8_t *payload);
void on_cgi_get_net_speed_cb(int count, const uint8_t *payload);
void on_cgi_get_alarm_status_cb(int count, const uint8_t *payload);
void on_cgi_get_disk_usage_cb(int count, const uint8_t *payload);
