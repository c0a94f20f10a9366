// Settings the cameras keep themselves ("/2051"-"/2068"): payload bytes, answers with member
// order, the error forms of bad input and of no answer, short and hostile answers.
#include "modules/camera/camera_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;

namespace {

// Tests the commands whose settings live in the cameras, with a fake daemon standing in for them.
// A request is posted as JSON, and the test looks at the payload the daemon received or at the
// body made from the answer prepared beforehand. The first tests run tables of commands through
// the failures they have in common, and the later ones check the layout of single commands. Set
// payloads often start with a 64-bit channel mask that the answers lack, so the same field can sit
// 8 bytes earlier in an answer.
class CameraIpc : public CameraTest {};

// A camera-form schedule with `days` rows of 10 [start, end] pairs.
std::string ipc_sched(int days)
{
    // Day and segment are both in the start text, so row 1, segment 9 reads "01:09". The pairs
    // carry no action, and both numbers must stay below 10 to keep the two-digit form.
    std::string s = "[";
    for (int d = 0; d < days; ++d) {
        s += d ? ",[" : "[";
        for (int g = 0; g < 10; ++g)
            s += std::string(g ? "," : "") + "[\"0" + std::to_string(d) + ":0" + std::to_string(g) + "\",\"23:59\"]";
        s += "]";
    }
    return s + "]";
}

} // namespace

// Channel 63 is the highest valid one, and the payload must be that single integer. The empty
// answer keeps the table simple: it ends in the error form, while the request can still be
// examined.
TEST_F(CameraIpc, channel_questions_send_the_checked_channel)
{
    struct Case {
        const char *path;
        int32_t code;
    } cases[] = {{"/2051", 3358}, {"/2054", 3294}, {"/2056", 1262}, {"/2057", 2507},
                 {"/2058", 1213}, {"/2062", 1219}, {"/2063", 3371}, {"/2065", 3376}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        daemon->answer(c.code, {});
        EXPECT_EQ(post_json(c.path, "{\"chnid\":63}").body, kErrJson); // answered with nothing to read
        EXPECT_EQ(sent(c.code), ints({63}));
    }
}

TEST_F(CameraIpc, bad_input_and_no_answer_get_each_commands_error_form)
{
    // Three columns are needed because the forms are not uniform: "/2053" uses the text error
    // throughout, and "/2068" uses it for a bad channel only.
    struct Case {
        const char *path;
        int32_t request;
        std::string bad_json;    // text that is not JSON
        std::string bad_channel; // "chnid" 64 (and -1)
        std::string no_answer;
    } cases[] = {
        {"/2051", 3358, kErrJson, kErrJson, kErrJson}, {"/2052", 3366, kErrJson, kErrJson, kErrJson},
        {"/2053", 3360, kErrText, kErrText, kErrText}, {"/2054", 3294, kErrJson, kErrJson, kErrJson},
        {"/2055", 3375, kErrJson, kErrJson, kErrJson}, {"/2056", 1262, kErrJson, kErrJson, kErrJson},
        {"/2057", 2507, kErrJson, kErrJson, kErrJson}, {"/2058", 1213, kErrJson, kErrJson, kErrJson},
        {"/2059", 1216, kErrJson, kErrJson, kErrJson}, {"/2060", 1217, kErrJson, kErrJson, kErrJson},
        {"/2061", 1218, kErrJson, kErrJson, kErrJson}, {"/2062", 1219, kErrJson, kErrJson, kErrJson},
        {"/2063", 3371, kErrJson, kErrJson, kErrJson}, {"/2065", 3376, kErrJson, kErrJson, kErrJson},
        {"/2068", 3377, kErrJson, kErrText, kErrJson},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        // Truncated JSON and an empty body have to be treated alike.
        EXPECT_EQ(post_json(c.path, "{\"chnid\":").body, c.bad_json);
        EXPECT_EQ(post_json(c.path, "").body, c.bad_json);
        EXPECT_EQ(post_json(c.path, "{\"chnid\":64}").body, c.bad_channel);
        EXPECT_EQ(post_json(c.path, "{\"chnid\":-1}").body, c.bad_channel);
        // Must come before the valid request below: it shows that the four bad ones were stopped
        // before the daemon was asked.
        EXPECT_TRUE(daemon->messages(c.request).empty());
        daemon->silence(c.request);
        EXPECT_EQ(post_json(c.path, "{\"chnid\":2}").body, c.no_answer);
        // Exactly one message means that a missing answer is not followed by a second attempt.
        EXPECT_EQ(daemon->messages(c.request).size(), 1u);
    }
    // The audio set checks no channel and writes nothing for a text that is not JSON.
    daemon->clear();
    // `raw` is compared instead of `body`, so not even a header may be written.
    EXPECT_EQ(post_json("/2064", "{\"chnid\":").raw, "");
    daemon->silence(3372);
    // Channel 70 gets the error because the daemon is silent, not because the number is refused;
    // audio_set_payload shows it being passed on.
    EXPECT_EQ(post_json("/2064", "{\"chnid\":70}").body, kErrJson);
}

// Each answer is one byte below the smallest size its command accepts, so the limit itself is
// tested. For "/2053" that smallest size is one byte, so the short answer is empty.
TEST_F(CameraIpc, short_answers_get_the_error_form_at_once)
{
    struct Case {
        const char *path;
        int32_t request;
        size_t size; // one byte less than a record
        std::string want;
    } cases[] = {
        {"/2051", 3358, 26503, kErrJson}, {"/2052", 3366, 3, kErrJson}, {"/2053", 3360, 0, kErrText},
        {"/2054", 3294, 26519, kErrJson}, {"/2055", 3375, 3, kErrJson}, {"/2056", 1262, 3, kErrJson},
        {"/2057", 2507, 163, kErrJson},   {"/2058", 1213, 43, kErrJson}, {"/2059", 1216, 3, kErrJson},
        {"/2060", 1217, 23, kErrJson},    {"/2061", 1218, 3, kErrJson},  {"/2062", 1219, 7, kErrJson},
        {"/2063", 3371, 5967, kErrJson},  {"/2064", 3372, 3, kErrJson},  {"/2065", 3376, 879, kErrJson},
        {"/2068", 3377, 519, kErrJson},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Filled with 0x7f and not with zeros, so that fields read from a short answer would
        // appear as odd values instead of passing for an empty record.
        daemon->answer(c.request, std::vector<uint8_t>(c.size, 0x7f));
        EXPECT_EQ(post_json(c.path, "{\"chnid\":1}").body, c.want);
    }
}

// Most sets hand the camera's status on as "res", negative values included. The audio set reduces
// it to a word: 0 becomes OK and -3 becomes ERROR.
TEST_F(CameraIpc, result_answers)
{
    struct Case {
        const char *path;
        const char *body;
        int32_t request;
        std::string want;
    } cases[] = {
        {"/2052", "{\"chnid\":1}", 3366, "{\"res\":-3}"},
        {"/2055", "{\"chnid\":1}", 3375, "{\"res\":-3}"},
        {"/2056", "{\"chnid\":1}", 1262, "{\"res\":-3}"},
        {"/2059", "{\"chnid\":1}", 1216, "{\"res\":-3}"},
        {"/2061", "{\"chnid\":1}", 1218, "{\"res\":-3}"},
        {"/2064", "{\"chnid\":1}", 3372, "ERROR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->answer_status(c.request, -3);
        EXPECT_EQ(post_json(c.path, c.body).body, c.want);
    }
    daemon->answer_status(3372, 0);
    CgiResponse res = post_json("/2064", "{\"chnid\":1}");
    EXPECT_EQ(res.body, "OK");
    // The audio set answers in plain text, so the content type is part of what the caller relies
    // on.
    EXPECT_TRUE(res.has_header("Content-type: text/plain"));
}

// Layout of the motion set: mask at 0, six integers from 8, map_mask at 32, eight schedule rows of
// 3272 bytes from 332, and a last integer at 26508.
TEST_F(CameraIpc, camera_motion_set_payload)
{
    daemon->answer_status(3366, 0);
    std::string body = "{\"chnid\":2,\"enable\":1,\"sensitivity\":3,\"minsize\":4,\"mintime\":5,\"adaptability\":6,"
                       "\"map_mask\":\"" + std::string(400, '1') + "\",\"copyChn\":[5,70,-1],\"copyCnt\":3,"
                       "\"effective\":" + ipc_sched(7) + "}";
    EXPECT_EQ(post_json("/2052", body).body, "{\"res\":0}");
    std::vector<uint8_t> p = sent(3366);
    ASSERT_EQ(p.size(), 26512u);
    // The camera's own channel 2 is added to the copy list, giving 32 + 4 = 36. 70 and -1 are
    // dropped; folding 70 to six bits would have set bit 6.
    EXPECT_EQ(le64(p, 0), (uint64_t{1} << 5) | (uint64_t{1} << 2));
    struct { size_t off; int32_t value; } want[] = {
        {8, 2}, {12, 1}, {16, 3}, {20, 4}, {24, 5}, {28, 6}, {332 + 3264, 1}, {332 + 6 * 3272 + 3264, 1},
        {332 + 7 * 3272 + 3264, 0}, {332 + 64, 0}, {26508, 0},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
    // 400 characters are cut to 299 so that the terminator fits into the 300 bytes before the
    // schedule.
    EXPECT_EQ(cstr_at(p, 32, 300), std::string(299, '1'));
    EXPECT_EQ(cstr_at(p, 332, 32), "00:00");
    EXPECT_EQ(cstr_at(p, 332 + 32, 32), "23:59");
    EXPECT_EQ(cstr_at(p, 332 + 3272 + 9 * 68, 32), "01:09");
    // Segment 10 is the first one after the ten supplied, so its start must be empty.
    EXPECT_EQ(cstr_at(p, 332 + 3272 + 10 * 68, 32), "");
}

// The answer has no channel mask, so map_mask is at 24 and the schedule at 324, both 8 bytes
// earlier than in the set.
TEST_F(CameraIpc, camera_motion_answer)
{
    std::vector<uint8_t> rec(sizeof(CameraMotionRecord), 0);
    Payload a(sizeof(CameraMotionRecord));
    // All 300 bytes of map_mask are used and no terminator follows, so the reader has to stop at
    // the field's size and not run on into the schedule at 324.
    a.i32(0, 9).i32(4, 1).i32(8, 2).i32(12, 3).i32(16, 4).i32(20, 5).fill(24, 300, 'm').i32(26500, 1);
    a.text(324, "08:00").text(324 + 32, "09:00").i32(324 + 3264, 1); // row 0 valid, the others not
    // Row 1 has a time but no flag at 3264, so it must be reported as empty further down.
    a.text(324 + 3272, "10:00");
    daemon->answer(3358, a.b);
    CgiResponse res = post_json("/2051", "{\"chnid\":9}");
    auto o = parse(res.body);
    ASSERT_TRUE(o) << res.body;
    EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"chnid", "enable", "sensitivity", "minsize", "mintime",
                                                            "adaptability", "map_mask", "effective", "isNtPlatform"}));
    EXPECT_EQ(std::string(json_object_get_string(member(o.get(), "map_mask"))), std::string(300, 'm'));
    json_object *eff = member(o.get(), "effective");
    // All eight rows are listed, flagged or not, which keeps the index equal to the row number.
    ASSERT_EQ(json_object_array_length(eff), 8u);
    json_object *seg0 = json_object_array_get_idx(json_object_array_get_idx(eff, 0), 0);
    EXPECT_EQ(str(seg0), "{\"startTime\":\"08:00\",\"endTime\":\"09:00\"}");
    json_object *seg1 = json_object_array_get_idx(json_object_array_get_idx(eff, 1), 0);
    EXPECT_EQ(str(seg1), "{\"startTime\":\"\",\"endTime\":\"\"}");
    EXPECT_EQ(json_object_get_int(member(o.get(), "isNtPlatform")), 1);
}

// Here the target channels arrive as a string in which the character at position n stands for
// channel n, and the schedule lies between the integers and the area text.
TEST_F(CameraIpc, auto_tracking_set_payload_and_answer)
{
    daemon->answer_status(3375, 0);
    std::string body = "{\"chnid\":0,\"channels\":\"0011\",\"enable\":1,\"show\":2,\"sensitivity\":3,\"time\":4,"
                       "\"manual_tracking\":5,\"zoom_mode\":6,\"zoom_number\":7,\"area\":\"" + std::string(320, 'a') +
                       "\",\"humanVehicleSupport\":8,\"trackingObject\":9,\"reportMotion\":10,"
                       "\"schedule\":" + video_test::sched_in(3, 2) + "}";
    post_json("/2055", body);
    std::vector<uint8_t> p = sent(3375);
    ASSERT_EQ(p.size(), 26528u);
    // "0011" selects channels 2 and 3, which is 0xC, and the request's own channel 0 adds bit 0,
    // giving 0xD.
    EXPECT_EQ(le64(p, 0), 0xDu);
    struct { size_t off; int32_t value; } want[] = {
        {8, 0}, {12, 1}, {16, 2}, {20, 3}, {24, 4}, {28, 5}, {32, 6}, {36, 7}, {26516, 8}, {26520, 9}, {26524, 10},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
    // The area follows the schedule: 40 + 8 * 3272 = 26216. Its 300 bytes end at 26516, where
    // humanVehicleSupport begins, so a longer text would overwrite that field.
    EXPECT_EQ(cstr_at(p, 26216, 300), std::string(299, 'a'));
    EXPECT_EQ(cstr_at(p, 40, 32), "03:00");
    EXPECT_EQ(cstr_at(p, 40 + 2 * 3272, 32), ""); // rows the request did not carry

    // A schedule that is absent leaves all of it zero.
    daemon->clear();
    post_json("/2055", "{\"chnid\":63,\"channels\":\"x1\"}");
    p = sent(3375);
    ASSERT_EQ(p.size(), 26528u);
    // Only '1' selects a channel, so "x1" gives bit 1 alone. Channel 63 needs the 64-bit constant,
    // as a shift of a plain int could not reach that bit.
    EXPECT_EQ(le64(p, 0), (uint64_t{1} << 63) | 2u);
    EXPECT_TRUE(video_test::all_zero(p, 40, 40 + 26176));

    Payload a(sizeof(AutoTrackRecord));
    // Again 8 bytes earlier than in the set: the schedule is at 32 and the area at 26208.
    a.i32(0, 4).i32(4, 1).text(26208, "zone").i32(26516, 3).text(32, "01:00");
    daemon->answer(3294, a.b);
    auto o = parse(post_json("/2054", "{\"chnid\":4}").body);
    ASSERT_TRUE(o);
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"chnid", "enable", "show", "sensitivity", "time", "manual_tracking", "zoom_mode",
                                        "zoom_number", "area", "humanVehicleSupport", "trackingObject", "reportMotion",
                                        "schedule"}));
    EXPECT_STREQ(json_object_get_string(member(o.get(), "area")), "zone");
    EXPECT_EQ(json_object_get_int(member(o.get(), "reportMotion")), 3);
    json_object *seg = json_object_array_get_idx(json_object_array_get_idx(member(o.get(), "schedule"), 0), 0);
    // The row's flag at 3264 was never set, and the time is reported all the same. This differs
    // from the motion answer, which hides rows without the flag.
    EXPECT_EQ(str(seg), "{\"startTime\":\"01:00\",\"endTime\":\"\",\"actionType\":0}");
}

// The copy list is sent as one character per channel and not as a bit mask. The camera's own
// position is always set to '1', whatever the string says.
TEST_F(CameraIpc, watermark_copy_travels_as_characters)
{
    daemon->answer_status(1216, 0);
    post_json("/2059", "{\"chnid\":5,\"enable\":1,\"watermark\":\"" + std::string(40, 'w') + "\",\"copy\":\"\"}");
    std::vector<uint8_t> p = sent(1216);
    ASSERT_EQ(p.size(), 112u);
    EXPECT_EQ(le32(p, 0), 5);
    EXPECT_EQ(le32(p, 4), 1);
    EXPECT_EQ(le32(p, 8), 0);
    EXPECT_EQ(cstr_at(p, 12, 32), std::string(31, 'w'));
    // With an empty "copy" the places before channel 5 stay zero bytes and are not filled with
    // '0', so the list read as a C string would end at its first byte.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(p[44 + i], 0) << i;
    EXPECT_EQ(p[44 + 5], '1');
    EXPECT_TRUE(video_test::all_zero(p, 50, 112));

    daemon->clear();
    post_json("/2059", "{\"chnid\":63,\"copy\":\"" + std::string(80, '0') + "\"}");
    p = sent(1216);
    // 80 characters are cut to 64, and the own channel then overwrites the last one: 63 times '0'
    // and a '1' at index 63.
    EXPECT_EQ(cstr_at(p, 44, 65), std::string(63, '0') + "1");
    // The terminator at 44 + 64 = 108 must survive both the long list and the mark for channel 63.
    EXPECT_EQ(p[108], 0);
}

// Groups the commands with small records. The sets are checked first by their payload, then the
// answers by their exact JSON text, which also fixes the member order.
TEST_F(CameraIpc, event_stream_night_mode_type_system_and_custom_answers)
{
    post_json("/2060", "{\"chnid\":3,\"fisheyeType\":2}");
    EXPECT_EQ(sent(1217), ints({3, 2}));
    daemon->answer_status(1218, 0);
    post_json("/2061", "{\"chnid\":3,\"enable\":1,\"framerate\":2,\"bitrate\":3,\"iframeinterval\":4}");
    // The second integer is a place that no JSON member fills. It is sent as 0, and the "/2060"
    // answer below puts 99 there to show that it is not reported either.
    EXPECT_EQ(sent(1218), ints({3, 0, 1, 2, 3, 4}));
    post_json("/2068", "{\"chnid\":6,\"url\":\"" + std::string(300, 'u') + "\"}");
    std::vector<uint8_t> p = sent(3377);
    ASSERT_EQ(p.size(), 260u);
    EXPECT_EQ(le32(p, 0), 6);
    // 300 characters are cut to 255, which with the terminator fill the 256 bytes behind the
    // channel.
    EXPECT_EQ(cstr_at(p, 4, 256), std::string(255, 'u'));

    Payload type(sizeof(CameraTypeRecord));
    // The model fills its 64 bytes completely, so it must end at its size and not continue into
    // the version at 100.
    type.i32(0, 2).text(4, "10.1.1.2").fill(36, 64, 'M').text(100, "v1");
    Payload sys(sizeof(SystemInfoRecord));
    // The 99 at offset 24 lies behind the last reported value and must not turn up in the JSON.
    sys.i32(0, 0).i32(4, 1).i32(8, 2).i32(12, 3).i32(16, 4).i32(20, 5).i32(24, 99);
    Payload custom(sizeof(CustomParamAnswer));
    // Data takes up all bytes from 8 to the end of the 520-byte record, so a search for a
    // terminator would leave the answer.
    custom.i32(0, 0).i32(4, 6).fill(8, 512, 'd');
    Payload mark(sizeof(WatermarkAnswer));
    // The 77 at offset 8 has no member in the JSON; it is there to show that the field is skipped.
    mark.i32(0, 1).i32(4, 1).i32(8, 77).text(12, "NVR");
    struct Case {
        const char *path;
        int32_t request;
        std::vector<uint8_t> payload;
        std::string want;
    } cases[] = {
        {"/2060", 1217, ints({3, 99, 1, 25, 2048, 50}),
         "{\"chnid\":3,\"enable\":1,\"framerate\":25,\"bitrate\":2048,\"iframeinterval\":50}"},
        {"/2062", 1219, ints({3, 1}), "{\"chnid\":3,\"nightMode\":1}"},
        {"/2058", 1213, mark.b, "{\"chnid\":1,\"enable\":1,\"watermark\":\"NVR\"}"},
        {"/2057", 2507, type.b,
         "{\"chnid\":2,\"ipaddr\":\"10.1.1.2\",\"model\":\"" + std::string(64, 'M') + "\",\"fwversion\":\"v1\"}"},
        {"/2065", 3376, sys.b,
         "{\"res\":0,\"audioSupport\":1,\"audioSupportMode\":2,\"audioLineInputSupport\":3,"
         "\"systemSpeakerSupport\":4,\"systemManualSpeedSupport\":5}"},
        {"/2068", 3377, custom.b, "{\"res\":0,\"chnid\":6,\"data\":\"" + std::string(512, 'd') + "\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->answer(c.request, c.payload);
        // The request always names channel 3, but three answers report 1, 2 and 6: "chnid" is
        // taken from the camera's record and not from the request.
        EXPECT_EQ(post_json(c.path, "{\"chnid\":3}").body, c.want);
    }
}

// The only command here whose answer is free text, returned as the body without any JSON around
// it.
TEST_F(CameraIpc, query_text_payload_and_text_answer)
{
    // Four zero bytes follow the eight characters, so the body has to end at the first zero and
    // not at the payload's length.
    Payload text(12);
    text.text(0, "line one");
    daemon->answer(3360, text.b);
    CgiResponse res = post_json("/2053", "{\"chnid\":7,\"mainType\":1,\"subType\":2,\"time\":\"" + std::string(70, 't') + "\"}");
    EXPECT_EQ(res.body, "line one");
    EXPECT_TRUE(res.has_header("Content-type: text/plain"));
    std::vector<uint8_t> p = sent(3360);
    ASSERT_EQ(p.size(), 76u);
    EXPECT_EQ(le32(p, 0), 7);
    EXPECT_EQ(le32(p, 4), 1);
    EXPECT_EQ(le32(p, 8), 2);
    // 70 characters are cut to 63 plus a terminator, which fill the payload exactly: 12 + 64 = 76.
    EXPECT_EQ(cstr_at(p, 12, 64), std::string(63, 't'));

    // Without a zero the length of the answer is the limit, and all five bytes are returned.
    std::vector<uint8_t> open_text(5, 'z'); // no terminator
    daemon->answer(3360, open_text);
    EXPECT_EQ(post_json("/2053", "{\"chnid\":7}").body, "zzzzz");
}

TEST_F(CameraIpc, audio_set_payload)
{
    daemon->answer_status(3372, 0);
    post_json("/2064", "{\"chnid\":3,\"channels\":\"1\",\"audioEnable\":1,\"audioMode\":2,\"denoise\":3,\"encoding\":4,"
                       "\"sampleRate\":5,\"inputGain\":6,\"inputMode\":7,\"audioGainControl\":8,\"outputVolume\":9,"
                       "\"audioBitrate\":10}");
    std::vector<uint8_t> p = sent(3372);
    ASSERT_EQ(p.size(), 56u);
    // Position 0 of "channels" gives bit 0 and the request's own channel 3 gives bit 3, together
    // 9.
    EXPECT_EQ(le64(p, 0), 0x9u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(le32(p, 8 + 4 * i), i == 0 ? 3 : i) << "field " << i;
    EXPECT_EQ(le32(p, 52), 0);

    // The channel is passed on unchecked; its low six bits pick the mask bit.
    daemon->clear();
    post_json("/2064", "{\"chnid\":70}");
    p = sent(3372);
    // 70 is 64 + 6, so the mask gets bit 6 while the channel field keeps the full 70.
    EXPECT_EQ(le64(p, 0), uint64_t{1} << 6);
    EXPECT_EQ(le32(p, 8), 70);
}

// The answer nests three levels: encodings, their sample rates and the bitrates of each. Every
// level has its own count next to a fixed array, and each count has to be limited by itself.
TEST_F(CameraIpc, audio_answer_nests_options_and_clamps_hostile_counts)
{
    AudioInfoRecord r;
    // bytes_of sends the whole struct, so it is cleared first; otherwise entries the test never
    // sets would go out with random contents.
    memset(&r, 0, sizeof r);
    r.res = 0;
    r.support = 1;
    r.supportMode = 2;
    r.supportInputMode = 3;
    // Positional values in member order, from chnid 5 to audioBitrate 64, matching the "config"
    // object expected below.
    r.config = {5, 1, 2, 3, 4, 8000, 6, 7, 8, 9, 64};
    // With no options the member is still written, as an empty array.
    r.optionCount = 0;
    daemon->answer(3371, bytes_of(r));
    CgiResponse res = post_json("/2063", "{\"chnid\":5}");
    EXPECT_EQ(res.body, "{\"res\":0,\"support\":1,\"supportMode\":2,\"supportInputMode\":3,\"config\":{\"chnid\":5,"
                        "\"audioEnable\":1,\"audioMode\":2,\"denoise\":3,\"encoding\":4,\"sampleRate\":8000,"
                        "\"inputGain\":6,\"inputMode\":7,\"audioGainControl\":8,\"outputVolume\":9,"
                        "\"audioBitrate\":64},\"options\":[]}");

    r.optionCount = 1;
    r.option[0].encodeValue = 2;
    r.option[0].rateCount = 1;
    r.option[0].rate[0].sampleRateValue = 16000;
    r.option[0].rate[0].bitrateCount = 2;
    r.option[0].rate[0].bitrate[0] = 32;
    r.option[0].rate[0].bitrate[1] = 64;
    daemon->answer(3371, bytes_of(r));
    auto o = parse(post_json("/2063", "{\"chnid\":5}").body);
    ASSERT_TRUE(o);
    EXPECT_EQ(str(member(o.get(), "options")),
              "[{\"encodeValue\":2,\"sampleRateInfo\":[{\"sampleRateValue\":16000,\"bitrateInfo\":[32,64]}]}]");

    // Counts above the array are cut to its nine entries, for options and for rates, and a
    // negative count is taken as none. Without the limits the loops would read far behind the
    // record.
    r.optionCount = 1000;
    for (AudioEncodingOption &opt : r.option) {
        opt.rateCount = 0x7fffffff;
        for (AudioRateEntry &e : opt.rate)
            e.bitrateCount = -5;
    }
    daemon->answer(3371, bytes_of(r));
    o = parse(post_json("/2063", "{\"chnid\":5}").body);
    ASSERT_TRUE(o);
    json_object *opts = member(o.get(), "options");
    ASSERT_EQ(json_object_array_length(opts), 9u);
    // The last option is examined to show that the limit on rates holds for the ninth entry too.
    json_object *rates = member(json_object_array_get_idx(opts, 8), "sampleRateInfo");
    ASSERT_EQ(json_object_array_length(rates), 9u);
    EXPECT_EQ(json_object_array_length(member(json_object_array_get_idx(rates, 0), "bitrateInfo")), 0u);
}
