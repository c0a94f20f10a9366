// Inside the record module: request codes, handlers, result callbacks and the steps its handlers
// share (ask the daemon and wait, notify it, read a channel from a query text, write JSON).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ipc.h"

struct json_object;

constexpr int kReqHolidaysChanged = 1401;
constexpr int kReqRecordModeChanged = 1407;
constexpr int kReqRecordScheduleChanged = 1411;
constexpr int kReqRecordModesChanged = 1413;
constexpr int kReqRecordSettingsChanged = 1310;
constexpr int kReqCameraAnr = 2285;
constexpr int kReqRecordSupport = 2286;
constexpr int kReqStreamLists = 3218;

constexpr int kRecordErrJson = 1;

constexpr int32_t kRecordLogSubType = 204;

void on_record_ipc_callback(void *arg, const ZuMsgHeader *head, const void *payload);

// Sends and waits; when no result callback answered, writes the JSON error. Closes the link.
void record_ask(int code, const void *payload, int len);
// Sends without waiting and closes the link.
void record_notify(int code, const void *payload, int len);
void record_log(int32_t parameter, int32_t chn_no);
void record_write_json(json_object *obj);
// The integer under `key`; 0 when absent (json-c's integer reading otherwise).
int32_t record_json_int(json_object *obj, const char *key);

// A channel 0..63 given as the whole query text (blanks around it allowed). 0 or -1.
int record_channel_from_text(const char *text, int32_t *chn);

// 0 when "id" is 0..31, "enable" 0 or 1 and "type" not negative (all present integers).
int check_holiday_info(json_object *obj);

void on_get_holiday_info(char *req);
void on_set_holiday_info(char *req);
void on_get_record_info(char *req);
void on_set_record_info(char *req);
void on_get_record_modes(char *req);
void on_set_record_modes(char *req);
void on_get_record_setting(char *req);
void on_set_record_setting(char *req);
void on_get_record_support(char *req);
void on_get_record_stream_list(char *req);

// Result callbacks: the payload holds at least one whole record.
void on_set_record_setting_cb(const uint8_t *payload, size_t size);
void on_get_record_support_cb(const uint8_t *payload, size_t size);
void on_get_record_stream_list_cb(const uint8_t *payload, size_t size);
