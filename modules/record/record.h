// Inside the record module: request codes, handlers and answer writers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "modules/module.h"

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

// Answer writers: the payload holds at least one whole record (record_cmds.cpp routes them).
void on_set_record_setting_cb(const NvrAnswer &a);
void on_get_record_support_cb(const NvrAnswer &a);
void on_get_record_stream_list_cb(const NvrAnswer &a);
