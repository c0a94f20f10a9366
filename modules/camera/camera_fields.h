// The request field tables of the camera commands that read their request through one: the
// image enhancement and display records ("/2020", "/2022", answered by "/2019", "/2021"), and a
// point-of-sale source and face detection ("/2074", "/2077"). Each table names a field's answer key,
// its request key and where it lives; the rows of camera_cmds.cpp name the table of their command.
#pragma once
#include <cstddef>

#include "modules/camera/camera_records.h"
#include "modules/camera/retail_records.h"
#include "modules/module.h"

#define ENH(key, wkey, field) {key, wkey, offsetof(ImageEnhanceRecord, field), 0}
#define ENH_TEXT(key, wkey, field) {key, wkey, offsetof(ImageEnhanceRecord, field), sizeof(ImageEnhanceRecord::field)}

// Report order is record order, except that "exposurectrl" comes before "hlclevel".
inline constexpr NvrField kEnhanceFields[] = {
    ENH("smartir", "smartir", smartir),
    ENH("whiteblance", "whiteblance", whiteblance),
    ENH("focusmode", "focusmode", focusmode),
    ENH("antiblurry", "antiblurry", antiblurry),
    ENH("wdrenable", "wdrenable", wdrenable),
    ENH("wdrlevel", "wdrlevel", wdrlevel),
    ENH("wdrstarthour", "wdrstarthour", wdrstarthour),
    ENH("wdrstartminute", "wdrstartminute", wdrstartminute),
    ENH("wdrstophour", "wdrstophour", wdrstophour),
    ENH("wdrstopminute", "wdrstopminute", wdrstopminute),
    ENH("regiontype", "regiontype", regiontype),
    ENH("hlcmode", "hlcmode", hlcmode),
    ENH("exclude", "exclude", exclude),
    ENH("exposemode", "exposemode", exposemode),
    ENH_TEXT("exposeregion", "exposeregion", exposeregion),
    ENH(nullptr, "modelType", modelType),
    ENH("imageschemode", "imageschemode", imageschemode),
    ENH("hlcday", "hlcday", hlcday),
    ENH("hlcnight", "hlcnight", hlcnight),
    ENH("redgain", "redgain", redgain),
    ENH("bluegain", "bluegain", bluegain),
    ENH("defogmode", "defogmode", defogmode),
    ENH("defoglevel", "defoglevel", defoglevel),
    ENH("dismode", nullptr, dismode),
    ENH("exposetime", "exposetime", exposetime),
    ENH("exposegain", "exposegain", exposegain),
    ENH("wdraflevel", "aflevel", aflevel),
    ENH("exposurectrl", nullptr, exposurectrl),
    ENH("hlclevel", "hlclevel", hlclevel),
    ENH("enblur", "enblur", enblur),
    ENH("deblur", "deblur", deblur),
    ENH_TEXT("sdkversion", nullptr, sdkversion),
    ENH("lensType", "lensType", lensType),
    ENH("reduceVideoStuttering", "reduceVideoStuttering", reduceVideoStuttering),
};

#define DSP(key, wkey, field) {key, wkey, offsetof(ImageDisplayRecord, field), 0}
#define DSP_TEXT(key, field) {key, nullptr, offsetof(ImageDisplayRecord, field), sizeof(ImageDisplayRecord::field)}

inline constexpr NvrField kDisplayFields[] = {
    DSP("colorkiller", "colorkiller", colorkiller),
    DSP("modestarthour", "modestarthour", modestarthour),
    DSP("modestartminute", "modestartminute", modestartminute),
    DSP("modestophour", "modestophour", modestophour),
    DSP("modestopminute", "modestopminute", modestopminute),
    DSP("exposurectrl", "exposurectrl", exposurectrl),
    DSP("lighttype", "lighttype", lighttype),
    DSP("mirctrl", "mirctrl", mirctrl),
    DSP("localdisplay", "localdisplay", localdisplay),
    DSP("ircutaddaytonight", "ircutaddaytonight", ircutaddaytonight),
    DSP("ircutadnighttoday", "ircutadnighttoday", ircutadnighttoday),
    DSP("corridormode", "corridormode", corridormode),
    DSP("imagerotation", "imagerotation", imagerotation),
    DSP(nullptr, "saveCorridor", saveCorridor),
    DSP("smartIRType", "smartIRType", smartIRType),
    DSP("nearIRLevel", "nearIRLevel", nearIRLevel),
    DSP("farIRLevel", "farIRLevel", farIRLevel),
    DSP("midIRLevel", "midIRLevel", midIRLevel),
    DSP("lencorrect", "lencorrect", lencorrect),
    DSP("smartIrMath", nullptr, smartIrMath),
    DSP("smartIrLimit", nullptr, smartIrLimit),
    DSP_TEXT("chipninterface", chipninterface),
    DSP("nearSmartirValue", nullptr, nearSmartirValue),
    DSP("farSmartirValue", nullptr, farSmartirValue),
    DSP("midSmartirValue", nullptr, midSmartirValue),
    DSP("lenCorrectType", nullptr, lenCorrectType),
    DSP("fovadjust", "fovadjust", fovadjust),
    DSP_TEXT("sensortype", sensortype),
    DSP_TEXT("productmodel", productmodel),
    DSP_TEXT("softversion", softversion),
    DSP("smokeddomecover", "smokeddomecover", smokeddomecover),
    DSP("smartwhitestrength", "whiteLedLevel", whiteLedLevel),
    DSP("dnRefocus", "dnRefocus", dnRefocus),
    DSP_TEXT("sdkversion", sdkversion),
    DSP("structuretype", nullptr, structuretype),
    DSP("keepCorrectAspectRatio", "keepCorrectAspectRatio", keepCorrectAspectRatio),
    DSP("dayNightSens", "dayNightSens", dayNightSens),
    DSP("nightDaySens", "nightDaySens", nightDaySens),
    DSP("zoomLimit", "zoomLimit", zoomLimit),
    DSP(nullptr, "whiteledLightCtrl", whiteledLightCtrl),
    DSP(nullptr, "whiteledSensitivity", whiteledSensitivity),
    DSP(nullptr, "whiteledDelay", whiteledDelay),
    DSP(nullptr, "whiteledStart", whiteledStart),
    DSP(nullptr, "whiteledStop", whiteledStop),
    DSP(nullptr, "whiteledBrightnessCtrl", whiteledBrightnessCtrl),
    DSP(nullptr, "whiteledBrightness", whiteledBrightness),
};
#undef ENH
#undef ENH_TEXT
#undef DSP
#undef DSP_TEXT

#define POS_INT(key, field) {key, key, offsetof(PosRecord, field), 0}
#define POS_TEXT(key, field) {key, key, offsetof(PosRecord, field), sizeof(PosRecord::field)}
// In answer order; a name from a request keeps at most 32 characters.
inline constexpr NvrField kPosFields[] = {
    {"id", nullptr, offsetof(PosRecord, id), 0},
    POS_INT("enable", enable),
    {"name", nullptr, offsetof(PosRecord, name), sizeof(PosRecord::name)},
    {nullptr, "name", offsetof(PosRecord, name), 33},
    POS_INT("protocol", protocol),
    POS_INT("connectionMode", connection_mode),
    POS_TEXT("ip", ip),
    POS_INT("liveviewDisplay", liveview_display),
    POS_INT("displayChannel", display_channel),
    POS_INT("startX", start_x),
    POS_INT("startY", start_y),
    POS_INT("areaWidth", area_width),
    POS_INT("areaHeight", area_height),
    POS_INT("characterEncodeing", character_encoding),
    POS_INT("fontSize", font_size),
    POS_INT("fontColor", font_color),
    POS_INT("overlayMode", overlay_mode),
    POS_INT("displayTime", display_time),
    POS_INT("timeout", timeout),
    POS_TEXT("privacy1", privacy1),
    POS_TEXT("privacy2", privacy2),
    POS_TEXT("privacy3", privacy3),
    POS_INT("port", port),
    POS_INT("nvrPort", nvr_port),
    POS_INT("clearTime", clear_time),
};
#undef POS_INT
#undef POS_TEXT

#define FACE_INT(key, field) {nullptr, key, offsetof(FaceCaptureRecord, field), 0}
#define FACE_TEXT(key, field) {nullptr, key, offsetof(FaceCaptureRecord, field), sizeof(FaceCaptureRecord::field)}
inline constexpr NvrField kFaceFields[] = {
    FACE_INT("enable", enable),
    FACE_INT("width", width),
    FACE_INT("height", height),
    FACE_INT("minPixel", min_pixel),
    FACE_INT("captureMode", capture_mode),
    FACE_INT("snapshotType", snapshot_type),
    FACE_INT("snapshotInterval", snapshot_interval),
    FACE_INT("snapshotBackground", snapshot_background),
    FACE_INT("poseYaw", pose_yaw),
    FACE_INT("poseRoll", pose_roll),
    FACE_INT("posePitch", pose_pitch),
    FACE_INT("blurLimit", blur_limit),
    FACE_TEXT("detection_polygonX", detection_polygon_x),
    FACE_TEXT("detection_polygonY", detection_polygon_y),
    FACE_INT("uploadEnable", upload_enable),
    FACE_INT("uploadFileType", upload_file_type),
    FACE_INT("nasEnable", nas_enable),
    FACE_INT("nasFileType", nas_file_type),
    FACE_INT("emailEnable", email_enable),
    FACE_INT("emailFileType", email_file_type),
    FACE_INT("httpEnable", http_enable),
    FACE_INT("httpNotifyInterval", http_notify_interval),
    FACE_TEXT("httpUrl", http_url),
    FACE_TEXT("httpUser", http_user),
    FACE_TEXT("httpPassword", http_password),
    FACE_INT("recordSeconds", record_seconds),
    FACE_INT("prerecordSeconds", prerecord_seconds),
    FACE_INT("postEnable", post_enable),
    FACE_INT("postType", post_type),
    FACE_INT("attributeEnable", attribute_enable),
    FACE_INT("attributeType", attribute_type),
    FACE_INT("mosaicEnable", mosaic_enable),
    FACE_INT("mosaicModeStatus", mosaic_mode_status),
    FACE_INT("mutuallyExclusive", mutually_exclusive),
};
inline constexpr NvrField kShieldFields[] = {
    {nullptr, "enable", offsetof(FaceShield, enable), 0},
    {nullptr, "polygonX", offsetof(FaceShield, polygon_x), sizeof(FaceShield::polygon_x)},
    {nullptr, "polygonY", offsetof(FaceShield, polygon_y), sizeof(FaceShield::polygon_y)},
};
#undef FACE_INT
#undef FACE_TEXT
