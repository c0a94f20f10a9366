// Records the camera module exchanges with the core daemon, which relays them to the cameras.
// The recorder keeps no copy of these parameters. Texts are NUL-terminated and cut to size;
// bytes no field covers are zero in requests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records/camera_param.h"
#include "core/web_utils.h"

// Sizes the channel list of ImageEnhanceSet and the loops over channels. It cannot grow alone: the
// channel masks are 64 bits wide, the watermark copy text has room for 64 characters and a NUL,
// and the size checks below would stop the build.
constexpr int kCamChannels = 64;

// Image enhancement parameters (answer 8221 after the channel, request 3280 after the targets).
struct ImageEnhanceRecord {
    // The order and width of the fields are the message format, so a field cannot be moved,
    // widened or dropped without shifting what follows it. Fields used in one direction only still
    // take up their place in the other.
    int32_t smartir;
    int32_t whiteblance;
    int32_t focusmode;
    int32_t antiblurry;
    int32_t wdrenable;
    int32_t wdrlevel;
    int32_t wdrstarthour;
    int32_t wdrstartminute;
    int32_t wdrstophour;
    int32_t wdrstopminute;
    int32_t regiontype;
    int32_t hlcmode;
    int32_t exclude;
    int32_t exposemode;
    // Fourteen 4-byte numbers come before this text, which puts it at byte 56; its 64 bytes put
    // modelType at 120.
    char exposeregion[64];
    int32_t modelType;     // written only
    int32_t imageschemode;
    int32_t hlcday;
    int32_t hlcnight;
    int32_t redgain;
    int32_t bluegain;
    int32_t defogmode;
    int32_t defoglevel;
    int32_t dismode;       // reported only
    int32_t exposetime;
    int32_t exposegain;
    int32_t aflevel;       // "wdraflevel" when read, "aflevel" when written
    int32_t hlclevel;
    int32_t exposurectrl;  // reported only
    int32_t enblur;
    int32_t deblur;
    char sdkversion[32];   // reported only
    int32_t lensType;
    int32_t reduceVideoStuttering;
    int32_t reserved;
} __attribute__((packed));
// The checks turn a layout slip into a build error instead of wrong values at run time. Besides
// the total, they pin the fields next to texts and one-way fields, so a failing check shows
// roughly where the shift began.
static_assert(sizeof(ImageEnhanceRecord) == 228);
static_assert(offsetof(ImageEnhanceRecord, exposeregion) == 56);
static_assert(offsetof(ImageEnhanceRecord, modelType) == 120);
static_assert(offsetof(ImageEnhanceRecord, dismode) == 152);
static_assert(offsetof(ImageEnhanceRecord, aflevel) == 164);
static_assert(offsetof(ImageEnhanceRecord, exposurectrl) == 172);
static_assert(offsetof(ImageEnhanceRecord, sdkversion) == 184);
static_assert(offsetof(ImageEnhanceRecord, lensType) == 216);
static_assert(offsetof(ImageEnhanceRecord, reserved) == 224);

// The channel precedes the record, so a field sits 4 bytes further on than its offset in the
// record: aflevel is at 164 there and at 168 here.
struct ImageEnhanceAnswer {
    int32_t id;
    ImageEnhanceRecord rec;
} __attribute__((packed));
static_assert(sizeof(ImageEnhanceAnswer) == 232);

// Request 3280: the same parameters for a list of channels (-1 ends the used entries).
struct ImageEnhanceSet {
    // Zero does not end the list, only -1 does, so clearing the message is not enough to mark
    // unused entries. With 64 channels given there is no room for a -1 and the size of the array
    // is the end.
    int32_t channel[kCamChannels];
    ImageEnhanceRecord rec;
} __attribute__((packed));
// 64 channel numbers of 4 bytes make 256, and the record adds 228.
static_assert(sizeof(ImageEnhanceSet) == 484);
static_assert(offsetof(ImageEnhanceSet, rec) == 256);

// Image display parameters (answer 8223 and request 3224, each after the channel).
struct ImageDisplayRecord {
    int32_t colorkiller;
    int32_t modestarthour;
    int32_t modestartminute;
    int32_t modestophour;
    int32_t modestopminute;
    // The enhancement record has a field of the same name that is only reported; this one carries
    // no such limit.
    int32_t exposurectrl;
    int32_t lighttype;
    int32_t mirctrl;
    int32_t localdisplay;
    int32_t ircutaddaytonight;
    int32_t ircutadnighttoday;
    int32_t corridormode;
    int32_t imagerotation;
    int32_t saveCorridor;      // written only
    int32_t reserved0;
    int32_t smartIRType;
    int32_t nearIRLevel;
    int32_t farIRLevel;
    int32_t midIRLevel;
    int32_t lencorrect;
    // These fields stay in requests as well, because the same record serves both directions and
    // the later offsets count on them.
    int32_t smartIrMath;       // reported only from here ...
    int32_t smartIrLimit;
    char chipninterface[64];
    int32_t nearSmartirValue;
    int32_t farSmartirValue;
    int32_t midSmartirValue;
    int32_t lenCorrectType;    // ... to here
    int32_t fovadjust;
    // The texts have different sizes, here 16 bytes, which leaves 15 characters before the NUL.
    // Bounds should come from sizeof of the field, not from a shared constant.
    char sensortype[16];       // reported only
    char productmodel[32];     // reported only
    char softversion[32];      // reported only
    int32_t smokeddomecover;
    int32_t whiteLedLevel;     // "smartwhitestrength" when read, "whiteLedLevel" when written
    int32_t dnRefocus;
    char sdkversion[32];       // reported only
    int32_t structuretype;     // reported only
    int32_t keepCorrectAspectRatio;
    int32_t dayNightSens;
    int32_t nightDaySens;
    int32_t zoomLimit;
    int32_t reserved1;
    int32_t whiteledLightCtrl; // written only from here on
    int32_t whiteledSensitivity;
    int32_t whiteledDelay;
    int32_t whiteledStart;
    int32_t whiteledStop;
    int32_t whiteledBrightnessCtrl;
    int32_t whiteledBrightness;
    // Fills the record from byte 348 up to its full size of 356.
    uint8_t reserved2[8];
} __attribute__((packed));
static_assert(sizeof(ImageDisplayRecord) == 356);
static_assert(offsetof(ImageDisplayRecord, saveCorridor) == 52);
static_assert(offsetof(ImageDisplayRecord, smartIRType) == 60);
static_assert(offsetof(ImageDisplayRecord, chipninterface) == 88);
static_assert(offsetof(ImageDisplayRecord, nearSmartirValue) == 152);
static_assert(offsetof(ImageDisplayRecord, fovadjust) == 168);
static_assert(offsetof(ImageDisplayRecord, sensortype) == 172);
static_assert(offsetof(ImageDisplayRecord, productmodel) == 188);
static_assert(offsetof(ImageDisplayRecord, softversion) == 220);
static_assert(offsetof(ImageDisplayRecord, smokeddomecover) == 252);
static_assert(offsetof(ImageDisplayRecord, whiteLedLevel) == 256);
static_assert(offsetof(ImageDisplayRecord, sdkversion) == 264);
static_assert(offsetof(ImageDisplayRecord, structuretype) == 296);
static_assert(offsetof(ImageDisplayRecord, zoomLimit) == 312);
static_assert(offsetof(ImageDisplayRecord, whiteledLightCtrl) == 320);
static_assert(offsetof(ImageDisplayRecord, whiteledBrightness) == 344);
static_assert(offsetof(ImageDisplayRecord, reserved2) == 348);

// One layout for the answer and the request, unlike the enhancement parameters, whose request
// carries a list of channels in place of the single one.
struct ImageDisplayMsg {
    int32_t id;
    ImageDisplayRecord rec;
} __attribute__((packed));
static_assert(sizeof(ImageDisplayMsg) == 360);

// Answer 8225: the same texts, four bytes further on.
struct CommonParamAnswer {
    // The answer is as long as the request, 392 bytes, so the size does not tell them apart. Read
    // through the request's struct, each text would start 4 bytes too early: value is at 264 here
    // and at 260 there.
    int32_t id;
    int32_t reserved;
    char pagename[64];
    char httpname[64];
    char key[128];
    char value[128];
} __attribute__((packed));
static_assert(sizeof(CommonParamAnswer) == 392);
static_assert(offsetof(CommonParamAnswer, pagename) == 8);
static_assert(offsetof(CommonParamAnswer, value) == 264);

// Answer 8371: what the camera's audio can do and how it is set.
constexpr int kAudioEncodings = 9;
// These limits are the room in the message, not the number of entries in use; the counts beside
// the arrays give that. Changing one moves everything behind the array.
constexpr int kAudioRates = 9;
constexpr int kAudioBitrates = 16;
// bitrateCount tells how many places of bitrate are used, while the array keeps its 16 places: 8
// bytes of head and 64 of bitrates make 72.
struct AudioRateEntry {
    int32_t sampleRateValue;
    int32_t bitrateCount;
    int32_t bitrate[kAudioBitrates];
} __attribute__((packed));
static_assert(sizeof(AudioRateEntry) == 72);
// Same scheme one level up: a value, a count and nine fixed places, 8 + 9 * 72 = 656 bytes.
struct AudioEncodingOption {
    int32_t encodeValue;
    int32_t rateCount;
    AudioRateEntry rate[kAudioRates];
} __attribute__((packed));
static_assert(sizeof(AudioEncodingOption) == 656);
// Shared by answer 8371 and request 3372, so a change here alters both messages.
struct AudioConfig {
    int32_t chnid;
    int32_t audioEnable;
    int32_t audioMode;
    int32_t denoise;
    int32_t encoding;
    int32_t sampleRate;
    int32_t inputGain;
    int32_t inputMode;
    int32_t audioGainControl;
    int32_t outputVolume;
    int32_t audioBitrate;
} __attribute__((packed));
static_assert(sizeof(AudioConfig) == 44);
struct AudioInfoRecord {
    int32_t res;
    int32_t support;
    int32_t supportMode;
    int32_t supportInputMode;
    int32_t optionCount;
    // The nine places are there whatever optionCount says, so config stays at 20 + 9 * 656 = 5924
    // even with two options in use. The second rate of the third option starts at 20 + 2 * 656 + 8
    // + 72 = 1412.
    AudioEncodingOption option[kAudioEncodings];
    AudioConfig config;
} __attribute__((packed));
static_assert(sizeof(AudioInfoRecord) == 5968);
static_assert(offsetof(AudioInfoRecord, option) == 20);
static_assert(offsetof(AudioInfoRecord, config) == 5924);

// Request 3372.
struct AudioSetRequest {
    // The mask comes ahead of the settings, which therefore start at byte 8; config still has a
    // chnid of its own.
    uint64_t mask;
    AudioConfig config;
    int32_t reserved;
} __attribute__((packed));
static_assert(sizeof(AudioSetRequest) == 56);
static_assert(offsetof(AudioSetRequest, config) == 8);

// Answer 8376: only the head is read.
struct SystemInfoRecord {
    int32_t res;
    int32_t audioSupport;
    int32_t audioSupportMode;
    int32_t audioLineInputSupport;
    int32_t systemSpeakerSupport;
    int32_t systemManualSpeedSupport;
    // Keeps the struct as long as the whole answer, 24 + 856 = 880 bytes, though these bytes are
    // not interpreted.
    uint8_t rest[856];
} __attribute__((packed));
static_assert(sizeof(SystemInfoRecord) == 880);

// Request 1217.
struct EventStreamQuery {
    int32_t chnid;
    int32_t fisheyeType;
} __attribute__((packed));
static_assert(sizeof(EventStreamQuery) == 8);

// Answer 6217 and request 1218.
struct EventStreamRecord {
    // The request must carry the reserved number too, or enable and the fields after it would move
    // 4 bytes forward.
    int32_t chnid;
    int32_t reserved;
    int32_t enable;
    int32_t framerate;
    int32_t bitrate;
    int32_t iframeinterval;
} __attribute__((packed));
static_assert(sizeof(EventStreamRecord) == 24);

// Answer 6213.
struct WatermarkAnswer {
    int32_t chnid;
    int32_t enable;
    int32_t reserved;
    char watermark[32];
} __attribute__((packed));
static_assert(sizeof(WatermarkAnswer) == 44);

// Request 1216: the copy text holds a '1' at each channel the watermark goes to.
struct WatermarkSet {
    int32_t chnid;
    int32_t enable;
    int32_t reserved;
    char watermark[32];
    // 64 channel characters and the NUL make 65 bytes, the same form as the motion text of
    // on_web_get_motion_status_cb.
    char copy[65];
    // Packing turns off the compiler's own padding, so the gap is spelled out: copy ends at 44 +
    // 65 = 109, and three bytes bring the size to 112.
    uint8_t pad[3];
} __attribute__((packed));
static_assert(sizeof(WatermarkSet) == 112);
static_assert(offsetof(WatermarkSet, copy) == 44);

// Answer 6219.
struct LprNightMode {
    int32_t chnid;
    int32_t nightMode;
} __attribute__((packed));
static_assert(sizeof(LprNightMode) == 8);

// Answer 7507 and each of the 64 entries of answer 7505.
struct CameraTypeRecord {
    // The size doubles as the step between the entries of answer 7505, so a field added here would
    // misplace every entry after the first.
    int32_t chnid;
    char ipaddr[32];
    char model[64];
    char fwversion[64];
} __attribute__((packed));
static_assert(sizeof(CameraTypeRecord) == 164);
static_assert(offsetof(CameraTypeRecord, model) == 36);
static_assert(offsetof(CameraTypeRecord, fwversion) == 100);

// Answer 8358: motion detection done by the camera itself.
struct CameraMotionRecord {
    int32_t chnid;
    int32_t enable;
    int32_t sensitivity;
    int32_t minsize;
    int32_t mintime;
    int32_t adaptability;
    char map_mask[300];
    // WeekSchedule is declared outside this header and takes 26176 bytes here, from 324 to 26500.
    // A change of its size breaks the checks of the four records that hold it.
    WeekSchedule effective; // camera form
    int32_t isNtPlatform;
} __attribute__((packed));
static_assert(sizeof(CameraMotionRecord) == 26504);
static_assert(offsetof(CameraMotionRecord, effective) == 324);
static_assert(offsetof(CameraMotionRecord, isNtPlatform) == 26500);

// Request 3366.
struct CameraMotionSet {
    // The mask pushes the shared fields 8 bytes back: map_mask moves from 24 to 32 and effective
    // from 324 to 332. An answer can't be sent back as it is, and its last number, isNtPlatform,
    // is reserved here.
    uint64_t mask;
    int32_t chnid;
    int32_t enable;
    int32_t sensitivity;
    int32_t minsize;
    int32_t mintime;
    int32_t adaptability;
    char map_mask[300];
    WeekSchedule effective;
    int32_t reserved;
} __attribute__((packed));
static_assert(sizeof(CameraMotionSet) == 26512);
static_assert(offsetof(CameraMotionSet, map_mask) == 32);
static_assert(offsetof(CameraMotionSet, effective) == 332);

// Answer 8294.
struct AutoTrackRecord {
    int32_t chnid;
    int32_t enable;
    int32_t show;
    int32_t sensitivity;
    int32_t time;
    int32_t manual_tracking;
    int32_t zoom_mode;
    int32_t zoom_number;
    WeekSchedule schedule;
    char area[300];
    int32_t humanVehicleSupport;
    int32_t trackingObject;
    int32_t reportMotion;
} __attribute__((packed));
static_assert(sizeof(AutoTrackRecord) == 26520);
static_assert(offsetof(AutoTrackRecord, schedule) == 32);
static_assert(offsetof(AutoTrackRecord, area) == 26208);
static_assert(offsetof(AutoTrackRecord, humanVehicleSupport) == 26508);

// Request 3375.
struct AutoTrackSet {
    // After the mask the fields repeat AutoTrackRecord in the same order, each 8 bytes further on:
    // area is at 26216 instead of 26208.
    uint64_t mask;
    int32_t chnid;
    int32_t enable;
    int32_t show;
    int32_t sensitivity;
    int32_t time;
    int32_t manual_tracking;
    int32_t zoom_mode;
    int32_t zoom_number;
    WeekSchedule schedule;
    char area[300];
    int32_t humanVehicleSupport;
    int32_t trackingObject;
    int32_t reportMotion;
} __attribute__((packed));
static_assert(sizeof(AutoTrackSet) == 26528);
static_assert(offsetof(AutoTrackSet, schedule) == 40);
static_assert(offsetof(AutoTrackSet, area) == 26216);
static_assert(offsetof(AutoTrackSet, humanVehicleSupport) == 26516);
static_assert(offsetof(AutoTrackSet, reportMotion) == 26524);

// Request 3377 and answer 8377.
struct CustomParamRequest {
    // The channel comes first in the request but second in the answer, after res, so the first
    // number of the two must not be read alike.
    int32_t chnid;
    char url[256];
} __attribute__((packed));
static_assert(sizeof(CustomParamRequest) == 260);
struct CustomParamAnswer {
    int32_t res;
    int32_t chnid;
    char data[512];
} __attribute__((packed));
static_assert(sizeof(CustomParamAnswer) == 520);

// Request 3360.
struct CameraTextQuery {
    // Three numbers and a 64-byte text make 76 bytes; the time travels as text, not as a number.
    int32_t chnid;
    int32_t mainType;
    int32_t subType;
    char time[64];
} __attribute__((packed));
static_assert(sizeof(CameraTextQuery) == 76);

// Request 4002: a command text the daemon interprets; never run here.
struct DaemonTextCommand {
    // Holds 99 characters and the NUL; the size of this array is also the limit
    // on_web_sendto_qt_cmd passes when it copies the command.
    char cmd[100];
} __attribute__((packed));
static_assert(sizeof(DaemonTextCommand) == 100);
// The text starts after 16 leading bytes, and on_get_qt_cmd_result_cb takes the offset off the
// payload size as well, so the text ends where the payload does.
constexpr size_t kDaemonTextResultOffset = 16; // answers 9002 / 9003
