// The system module's handlers and the helpers its topics share. Only the module's own files
// include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/module.h"

struct json_object;
struct UserRecord;

// Daemon requests of login and accounts; answers carry the code plus 5000.
constexpr int32_t kReqMailLogin = 3504;      // kMailLinkSize-byte link text; answer 8504: int32 status
constexpr size_t kMailLinkSize = 256;
constexpr int32_t kReqUsersChanged = 3505;   // no payload, or an int32 account id
constexpr int32_t kReqPoeCameraPwd = 3265;   // no payload; answer 8265: int32 status
constexpr int32_t kReqPoeNotice = 3267;      // no payload


// Login and session
void on_user_login(char *request);
void on_change_language(char *request);
void on_user_logout(char *request);
void on_user_login_from_mail(char *request);
void on_user_login_from_mail_cb(const NvrAnswer &a);

// Accounts
void on_get_user_list(char *request);
void on_add_new_user(char *request);
void on_set_user_info(char *request);
void on_del_user_info(char *request);
void on_get_oem_user_list(char *request);
void on_modify_poe_camera_pwd(char *request);
void on_modify_poe_camera_pwd_cb(const NvrAnswer &a);
void on_cgi_send_3267(char *request);
void on_cgi_set_user_info(char *request);

// Answer pieces shared by the login answer and the account lists.
// A fixed-size text field of a stored record, read within its bound.
std::string record_text(const char *field, size_t size);
void answer_add_int(json_object *o, const char *key, int v);
void answer_add_text(json_object *o, const char *key, const char *text);
// The account's permissions, rights and channel texts, from "permission" to "remoteplayback";
// the login answer spells the remote permission's name differently, so the caller names it.
void answer_add_account_rights(json_object *o, const UserRecord &u, const char *remote_permission_key);

// Makes sure "/mnt/nand/ssl" and "/mnt/nand/ssl/tmp" exist.
void config_ssl_params(void);

// Exclusive lock on a product path (created owner read/write if missing), waiting for it. The
// open descriptor, or -1 for a missing path or a file that cannot be opened.
int file_lock(const char *path);
// Releases and closes; a negative descriptor is ignored.
void file_unlock(int fd);

// Hands the front its access checks (access.cpp); the module's start-up runs it.
void system_access_start(void);
// Ends the session the current request carries (logout). 0 when one was removed.
int cgi_end_current_session(void);
// Ends every session of an account slot; the session of this request stays when keep_current.
// Number ended, or -1.
int cgi_end_account_sessions(int user_id, bool keep_current);

// Daemon requests of the general page, diagnosis and alarm audio files.
constexpr int32_t kReqDiagnosis = 3528;   // 64-byte folder text; answer 8528: int32, int32 status, name
constexpr int32_t kReqAudioList = 4012;   // no payload; answer 9012: AlarmAudioFile records
constexpr int32_t kReqAudioAdd = 4013;    // 128-byte encoded name; answer 9013: int32 status
constexpr int32_t kReqAudioDelete = 4014; // int32 id mask; answer 9014: int32 status
constexpr int32_t kReqAudioRename = 4015; // AlarmAudioFile; answer 9015: int32 status
constexpr int32_t kReqAudioPlay = 4016;   // int32 id; answer 9016: int32 status

// Factory options and fixed answers
void on_http_option(char *request);
void on_upload_oem(char *request);
void on_set_camera_ip_range(char *request);
void on_dw_cgi(char *request);
void on_upload_noop(char *request);
int write_camera_ip(const char *file, int chn, const char *ip);

// General page, language sections, UPnP, automatic reboot, flags, address filter
void on_get_general_info(char *request);
void on_set_general_info(char *request);
void on_get_lang_json(char *request);
void on_get_upnp_info(char *request);
void on_set_upnp_info(char *request);
void on_clear_dbup_flag(char *request);
void on_clear_permission_update(char *request);
void on_get_auto_reboot(char *request);
void on_set_auto_reboot(char *request);
void on_get_access_filter(char *request);
void on_set_access_filter(char *request);

// Diagnosis package
void on_export_diagnosis(char *request);
void on_export_diagnosis_cb(const NvrAnswer &a);
void on_download_diagnosis(char *request);
int zu_spliced_copy_ex(int fd_in, int fd_out);

// Alarm audio files
void on_get_audio_file_list(char *request);
void on_audio_file_list_cb(const NvrAnswer &a);
void on_upload_audio_file(char *request);
void on_add_audio_file(char *request);
void on_del_audio_files(char *request);
void on_rename_audio_file(char *request);
void on_send_audio_file_id(char *request);
