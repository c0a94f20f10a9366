// The named camera parameter request, which the camera module relays for every page of a
// camera's settings and the PTZ module sends for speeds and fisheye preset names.
#pragma once
#include <cstddef>
#include <cstdint>

// A named camera parameter (requests 3225 and 3226). The PTZ module sends its speed and fisheye
// preset names through the same request.
struct CommonParamRequest {
    int32_t id;
    char pagename[64];
    char httpname[64];
    char key[128];
    char value[128];   // 3226 only
    int32_t emptyPage; // 3225: 1 when "pagename" is empty
} __attribute__((packed));
static_assert(sizeof(CommonParamRequest) == 392);
static_assert(offsetof(CommonParamRequest, pagename) == 4);
static_assert(offsetof(CommonParamRequest, httpname) == 68);
static_assert(offsetof(CommonParamRequest, key) == 132);
static_assert(offsetof(CommonParamRequest, value) == 260);
static_assert(offsetof(CommonParamRequest, emptyPage) == 388);
