// Records of the general page, UPnP, the automatic reboot and the address filter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

// Display outputs and audio output.
struct DisplayRecord {
    int32_t mainResolution;
    uint8_t reserved0[8];
    int32_t hdmiAudioOn;
    int32_t audioOutputOn;
    int32_t audioVolume;
    int32_t audioStereo;
    int32_t subEnable;
    int32_t subResolution;
    uint8_t reserved1[32];
    int32_t curControl; // non-zero: the secondary output has control
    uint8_t reserved2[28];
} __attribute__((packed));
static_assert(sizeof(DisplayRecord) == 100);
static_assert(offsetof(DisplayRecord, hdmiAudioOn) == 12);
static_assert(offsetof(DisplayRecord, audioOutputOn) == 16);
static_assert(offsetof(DisplayRecord, audioVolume) == 20);
static_assert(offsetof(DisplayRecord, audioStereo) == 24);
static_assert(offsetof(DisplayRecord, subEnable) == 28);
static_assert(offsetof(DisplayRecord, subResolution) == 32);
static_assert(offsetof(DisplayRecord, curControl) == 68);

struct UpnpRecord {
    int32_t enable;
    int32_t type;
    uint8_t reserved[128];
    int32_t externalHttpPort;
    int32_t httpStatus;
    int32_t externalRtspPort;
    int32_t rtspStatus;
} __attribute__((packed));
static_assert(sizeof(UpnpRecord) == 152);
static_assert(offsetof(UpnpRecord, externalHttpPort) == 136);
static_assert(offsetof(UpnpRecord, httpStatus) == 140);
static_assert(offsetof(UpnpRecord, externalRtspPort) == 144);
static_assert(offsetof(UpnpRecord, rtspStatus) == 148);

struct AutoRebootRecord {
    int32_t enable;
    int32_t wday;
    int32_t hour;
    int32_t minutes;
    int32_t seconds;
    uint8_t reserved[108];
} __attribute__((packed));
static_assert(sizeof(AutoRebootRecord) == 128);
static_assert(offsetof(AutoRebootRecord, seconds) == 16);

struct AccessFilterEntry {
    int32_t addressType;
    char address[32];
} __attribute__((packed));
static_assert(sizeof(AccessFilterEntry) == 36);
constexpr int kAccessFilterMax = 100;

// The whole list as stored: the count, then the entries (unused ones zero).
struct AccessFilterList {
    int32_t count;
    AccessFilterEntry entries[kAccessFilterMax];
} __attribute__((packed));
static_assert(sizeof(AccessFilterList) == 3604);
static_assert(offsetof(AccessFilterList, entries) == 4);

ZUDB_SINGLE_RECORD(display, DisplayRecord, "display")
ZUDB_SINGLE_RECORD(upnp, UpnpRecord, "upnp")
ZUDB_SINGLE_RECORD(autoreboot_conf, AutoRebootRecord, "autoreboot")
ZUDB_SINGLE_RECORD(access_filter_list, AccessFilterList, "access_filter")

// Up to kAccessFilterMax entries into list (an array of kAccessFilterMax); *count clamped to it.
int read_access_filter(const char *file, AccessFilterEntry *list, int *count);
// Writes count entries (clamped to 0..kAccessFilterMax); the rest of the stored list is cleared.
int write_access_filter(const char *file, const AccessFilterEntry *list, int count);
