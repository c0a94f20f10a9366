// The recorder's own privacy masks: one record per channel with 24 rectangular areas.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

constexpr int kPrivacyAreas = 24;

struct PrivacyArea {
    int32_t area_id;
    int32_t enable;
    int32_t start_x;
    int32_t start_y;
    int32_t area_width;
    int32_t area_height;
    int32_t width;
    int32_t height;
    int32_t fill_color;
    int32_t unused[4];
} __attribute__((packed));
static_assert(sizeof(PrivacyArea) == 52);
static_assert(offsetof(PrivacyArea, fill_color) == 32);

struct PrivacyMaskRecord {
    int32_t id; // channel
    PrivacyArea areas[kPrivacyAreas];
} __attribute__((packed));
static_assert(sizeof(PrivacyMaskRecord) == 1252);
static_assert(offsetof(PrivacyMaskRecord, areas) == 4);

// read_privacy_mask(file, rec, chn), write_privacy_mask(file, rec), read_privacy_masks(file,
// recs[64], count), copy_privacy_masks(file, rec, mask).
ZUDB_CHANNEL_RECORD_KEYED(privacy_mask, PrivacyMaskRecord, "privacy_mask", id)
