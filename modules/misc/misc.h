// Inside the misc module: its handlers (settings.cpp), named by its command table.
#pragma once
#include "modules/module.h"

void on_set_ssh_enable(char *request);
void on_set_auto_login(char *request);
void on_set_all_record_mode(char *request);
void on_set_wizard_enable(char *request);
void on_set_camera_ip(char *request);
