// Camera channel commands ("/2000"-"/2018", "/2030"-"/2034") and batch camera upgrades
// ("/2078"-"/2082"): handlers, answer writers and the pieces they share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "modules/camera/camera.h"
#include "modules/camera/camera_records.h"
#include "modules/camera/channel_records.h"

// The channel ids the recorder may use ("max_cameras", at most 64).
int cam_max_cameras();
// The OSD name of a channel ("" for a channel outside 0..63 or a failed read).
void cam_channel_name(int32_t chn, char *name, size_t size);
// The protocol field of the model record with this id (0 when there is none).
int32_t cam_model_protocol(int32_t model_id);
// Mask to its 64 '0'/'1' characters (text holds 65 bytes).
void cam_mask_to_text(uint64_t mask, char *text);
// A '0'/'1' target text with only this channel's place set (size >= 65).
void cam_target_text(char *text, size_t size, int32_t chn);

// ---- handlers ----
void on_cgi_get_ipc_channel(char *req);
void on_cgi_get_ipc_list(char *req);
void on_cgi_edit_ipc(char *req);
void on_cgi_add_ipc(char *req);
void on_cgi_delete_ipc(char *req);
void on_cgi_search_ipc(char *req);
void on_cgi_get_ipc_protocols(char *req);
void on_cgi_get_ipc_stream_params(char *req);
void on_cgi_set_ipc_stream_params(char *req);
void on_cgi_set_ipc_network(char *req);
void on_cgi_get_channel_names(char *req);
void on_cgi_get_record_calendar(char *req);
void on_cgi_test_ipc_connection(char *req);
void on_cgi_probe_ipc(char *req);
void on_cgi_get_poe_password(char *req);
void on_cgi_set_ipc_login(char *req);
void on_cgi_get_max_poe_num(char *req);
void on_cgi_set_ipc_stream_params_batch(char *req);
void on_cgi_set_ipc_transport(char *req);
void on_cgi_set_ipc_network_batch(char *req);
void on_cgi_get_ipc_network_batch_result(char *req);
void on_cgi_get_ipv6_support(char *req);
void on_cgi_ipc_upgrade(char *req);
void on_cgi_get_ipc_upgrade_state(char *req);
void on_cgi_ipc_url_upgrade(char *req);
void on_cgi_stop_ipc_upgrade(char *req);
void on_cgi_ipc_upgrade_alive(char *req);

// ---- answer writers ----
void on_cgi_search_ipc_cb(const NvrAnswer &a);
void on_cgi_get_ipc_list_cb(const NvrAnswer &a);
void on_cgi_test_ipc_connection_cb(const NvrAnswer &a);
void on_cgi_set_ipc_stream_params_cb(const NvrAnswer &a);
void on_cgi_get_ipc_stream_params_cb(const NvrAnswer &a);
void on_cgi_set_ipc_network_cb(const NvrAnswer &a);
void on_cgi_get_ipc_network_batch_result_cb(const NvrAnswer &a);
void on_cgi_get_record_calendar_cb(const NvrAnswer &a);
void on_cgi_ipc_upgrade_cb(const NvrAnswer &a);
void on_cgi_get_ipc_upgrade_state_cb(const NvrAnswer &a);
void on_cgi_ipc_url_upgrade_cb(const NvrAnswer &a);
