// Handlers and answer writers of the camera module's retail and image-schedule commands: people
// counting groups, point-of-sale sources, face capture, camera image templates, schedule tables,
// areas, exposure tables and the effective schedules of a channel's events.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- people counting ----
void on_cgi_get_peoplecnt_settings(char *req);
void on_cgi_set_peoplecnt_settings(char *req);
void on_cgi_get_peoplecnt_action(char *req);
void on_cgi_set_peoplecnt_action(char *req);
void on_cgi_set_peoplecnt_db_reset(char *req);
void on_cgi_set_peoplecnt_liveview_reset(char *req);
void on_cgi_get_report_auto_backup(char *req);
void on_cgi_set_report_auto_backup(char *req);
void on_cgi_set_report_auto_backup_cb(const NvrAnswer &a);

// ---- point of sale and face capture ----
void on_cgi_get_pos_info(char *req);
void on_cgi_set_pos_info(char *req);
void on_cgi_set_face_config(char *req);
void on_cgi_face_status_cb(const NvrAnswer &a);

// ---- image schedules, areas, exposure ----
void on_cgi_get_smart_effective_schedules(char *req);
void on_cgi_set_smart_effective_schedules(char *req);
void on_cgi_get_ipc_image_schedule(char *req);
void on_cgi_set_ipc_image_template(char *req);
void on_cgi_set_ipc_image_schedule_batch(char *req);
void on_cgi_get_ipc_areas(char *req);
void on_cgi_set_ipc_areas(char *req);
void on_cgi_delete_ipc_area(char *req);
void on_cgi_get_ipc_schedule1(char *req);
void on_cgi_get_ipc_exposure_schedule(char *req);
void on_cgi_get_ipc_schedule2(char *req);
void on_cgi_set_ipc_schedule1(char *req);
void on_cgi_set_ipc_exposure_schedule(char *req);
void on_cgi_set_ipc_schedule2(char *req);
void on_cgi_set_ipc_exposure_table(char *req);
void on_cgi_get_ipc_exposure_table(char *req);
void on_cgi_get_ipc_image_schedule_cb(const NvrAnswer &a);
void on_cgi_get_ipc_areas_cb(const NvrAnswer &a);
void on_cgi_get_ipc_schedule1_cb(const NvrAnswer &a);
void on_cgi_get_ipc_exposure_schedule_cb(const NvrAnswer &a);
void on_cgi_get_ipc_schedule2_cb(const NvrAnswer &a);
