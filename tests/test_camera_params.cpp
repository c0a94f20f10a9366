// Image parameters, named camera parameters and daemon questions ("/2019"-"/2029"): payload
// bytes, answers with member order, error forms, short and hostile answers.
#include <chrono>

#include "modules/camera/camera_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;

namespace {

// Adds no members or set-up to CameraTest; it only gives these tests a suite name of their own.
// The test framework builds a fresh fixture object for each test.
class CameraParams : public CameraTest {};

} // namespace

TEST_F(CameraParams, channel_questions_send_the_channel_alone)
{
    // Each row pairs a request with the code and the exact payload it must produce. An empty
    // payload is an expectation too: those commands have to go out with no data behind the code.
    struct Case {
        const char *path;
        const char *body;
        int32_t code;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"/2019", "{\"id\":7}", 3221, ints({7})},
        {"/2021", "{\"id\":9}", 3223, ints({9})},
        {"/2025", "{\"id\":3}", 2503, ints({3})},
        {"/2027", "{}", 4004, {}},
        {"/2028", "{}", 3307, {}},
        {"/2029", "{}", 2505, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Clearing drops the messages recorded for the previous row, so sent() can't pick up an
        // older one. Scripted answers survive it, which the "/2023" test relies on when it scripts
        // its answer once before the loop.
        daemon->clear();
        daemon->answer(c.code, {}); // answered without payload: nothing to read
        post_json(c.path, c.body);
        EXPECT_EQ(sent(c.code), c.payload);
    }
}

TEST_F(CameraParams, image_enhancement_set_lists_targets_and_fields_and_says_OK_unanswered)
{
    // Of the six channel entries only 3 and 5 are usable: the text and the null are no numbers,
    // and 70 and -1 lie outside 0 to 63. The body also carries keys the set doesn't forward, to
    // show that they leave no trace in the payload.
    CgiResponse res = post_json("/2020", "{\"channel\":[3,\"x\",70,5,null,-1],\"smartir\":2,\"exposeregion\":\"0101\","
                                         "\"modelType\":9,\"aflevel\":4,\"wdraflevel\":8,\"hlclevel\":6,"
                                         "\"dismode\":5,\"exposurectrl\":5,\"sdkversion\":\"x\",\"reduceVideoStuttering\":1}");
    EXPECT_EQ(res.body, "OK");
    EXPECT_TRUE(res.has_header("Content-type: text/plain"));
    // The reply is "OK" without any answer from the daemon, so the message may still be on its way
    // when post_json returns. Reading it before this wait would be a race.
    ASSERT_TRUE(daemon->wait_for(3280));
    std::vector<uint8_t> p = sent(3280);
    // 64 targets of 4 bytes make 256, and the block of image fields adds 228.
    ASSERT_EQ(p.size(), 484u);
    EXPECT_EQ(le32(p, 0), 3);
    EXPECT_EQ(le32(p, 4), 5);
    // Unused target entries hold -1 because 0 is a valid channel and couldn't mark a free place.
    for (size_t i = 2; i < 64; ++i)
        EXPECT_EQ(le32(p, 4 * i), -1) << "entry " << i;
    // The field block starts right behind the target list, 64 * 4 = 256. The answer to "/2019"
    // carries the same block behind a 4-byte id, so r + 164 here is 4 + 164 there.
    const size_t r = 256;
    // The level at r + 164 comes from "aflevel" (4), not from "wdraflevel" (8), although the
    // answer reports that same place as "wdraflevel". The zeros show that "dismode" and
    // "exposurectrl" are left out of the set.
    struct { size_t off; int32_t value; } want[] = {
        {r + 0, 2}, {r + 120, 9}, {r + 164, 4}, {r + 168, 6}, {r + 152, 0}, {r + 172, 0}, {r + 220, 1}, {r + 224, 0},
    };
    for (auto &w : want)
        EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(p, r + 56, 64), "0101");
    EXPECT_EQ(cstr_at(p, r + 184, 32), "");
}

TEST_F(CameraParams, image_enhancement_set_takes_at_most_64_targets)
{
    // The 70 entries run from 0 to 63 and then repeat 0 to 5. The first 64 fill the list
    // completely, so entry i must equal i, and the six extra ones must not overwrite anything or
    // run into the field block.
    std::string list;
    for (int i = 0; i < 70; ++i)
        list += (i ? "," : "") + std::to_string(i % 64);
    post_json("/2020", "{\"channel\":[" + list + "]}");
    ASSERT_TRUE(daemon->wait_for(3280));
    std::vector<uint8_t> p = sent(3280);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(le32(p, 4 * i), static_cast<int32_t>(i));
}

TEST_F(CameraParams, image_enhancement_answer_reports_fields_in_order)
{
    Payload a(sizeof(ImageEnhanceAnswer));
    // The 99 at 4 + 120 is the place the set fills from "modelType". No key in the expected list
    // reports it, so it must not turn up in the answer.
    a.i32(0, 7).i32(4 + 0, 11).i32(4 + 120, 99).i32(4 + 164, 44).i32(4 + 168, 45).i32(4 + 172, 46);
    a.text(4 + 56, "area").fill(4 + 184, 32, 'v'); // a version text without its terminator
    daemon->answer(3221, a.b);
    CgiResponse res = post_json("/2019", "{\"id\":7}");
    auto o = parse(res.body);
    ASSERT_TRUE(o) << res.body;
    std::vector<std::string> keys = {
        "id", "smartir", "whiteblance", "focusmode", "antiblurry", "wdrenable", "wdrlevel", "wdrstarthour",
        "wdrstartminute", "wdrstophour", "wdrstopminute", "regiontype", "hlcmode", "exclude", "exposemode",
        "exposeregion", "imageschemode", "hlcday", "hlcnight", "redgain", "bluegain", "defogmode", "defoglevel",
        "dismode", "exposetime", "exposegain", "wdraflevel", "exposurectrl", "hlclevel", "enblur", "deblur",
        "sdkversion", "lensType", "reduceVideoStuttering"};
    // The vectors are compared element by element, so a moved, added or missing key fails the test
    // even when all values are right.
    EXPECT_EQ(keys_of(o.get()), keys);
    EXPECT_EQ(json_object_get_int(member(o.get(), "id")), 7);
    EXPECT_EQ(json_object_get_int(member(o.get(), "smartir")), 11);
    EXPECT_EQ(json_object_get_int(member(o.get(), "wdraflevel")), 44);
    EXPECT_EQ(json_object_get_int(member(o.get(), "hlclevel")), 45);
    EXPECT_EQ(json_object_get_int(member(o.get(), "exposurectrl")), 46);
    EXPECT_STREQ(json_object_get_string(member(o.get(), "exposeregion")), "area");
    // Exactly 32 characters must come back: with no zero byte to stop at, the reader has to end at
    // the field's own size.
    EXPECT_EQ(std::string(json_object_get_string(member(o.get(), "sdkversion"))), std::string(32, 'v'));
}

TEST_F(CameraParams, image_display_set_sends_written_fields_and_answers_text)
{
    struct Case {
        int32_t result;
        const char *body;
    } cases[] = {{0, "OK"}, {3, "ERROR"}};
    // The daemon's result decides the text: 0 gives "OK", and 3 stands for a nonzero result and
    // gives "ERROR". Both go out as plain text with the same payload sent.
    for (const Case &c : cases) {
        daemon->clear();
        daemon->answer_status(3224, c.result);
        CgiResponse res = post_json("/2022", "{\"id\":4,\"colorkiller\":1,\"saveCorridor\":2,\"whiteLedLevel\":3,"
                                             "\"smartwhitestrength\":9,\"structuretype\":9,\"whiteledBrightness\":5,"
                                             "\"zoomLimit\":6,\"softversion\":\"x\"}");
        EXPECT_EQ(res.body, c.body);
        EXPECT_TRUE(res.has_header("Content-type: text/plain"));
        std::vector<uint8_t> p = sent(3224);
        ASSERT_EQ(p.size(), 360u);
        // Offset 4 + 256 is filled from "whiteLedLevel" (3), and the 9 sent as
        // "smartwhitestrength" is not used, even though the answer reports this place under that
        // second name. "structuretype" is not forwarded either, hence the zero at 4 + 296.
        struct { size_t off; int32_t value; } want[] = {
            {0, 4}, {4 + 0, 1}, {4 + 52, 2}, {4 + 256, 3}, {4 + 296, 0}, {4 + 344, 5}, {4 + 312, 6},
        };
        for (auto &w : want)
            EXPECT_EQ(le32(p, w.off), w.value) << "offset " << w.off;
        EXPECT_EQ(cstr_at(p, 4 + 220, 32), "");
    }
}

TEST_F(CameraParams, image_display_answer_reports_fields_in_order)
{
    Payload a(sizeof(ImageDisplayMsg));
    // The sensor text fills its 16 bytes from 4 + 172 to the end, and the model text starts
    // directly behind it at 4 + 188. A reader that ran past the field would return the s
    // characters followed by "model-x".
    a.i32(0, 2).i32(4 + 256, 77).i32(4 + 60, 5).text(4 + 188, "model-x").fill(4 + 172, 16, 's');
    daemon->answer(3223, a.b);
    CgiResponse res = post_json("/2021", "{\"id\":2}");
    auto o = parse(res.body);
    ASSERT_TRUE(o) << res.body;
    std::vector<std::string> keys = {
        "id", "colorkiller", "modestarthour", "modestartminute", "modestophour", "modestopminute", "exposurectrl",
        "lighttype", "mirctrl", "localdisplay", "ircutaddaytonight", "ircutadnighttoday", "corridormode",
        "imagerotation", "smartIRType", "nearIRLevel", "farIRLevel", "midIRLevel", "lencorrect", "smartIrMath",
        "smartIrLimit", "chipninterface", "nearSmartirValue", "farSmartirValue", "midSmartirValue", "lenCorrectType",
        "fovadjust", "sensortype", "productmodel", "softversion", "smokeddomecover", "smartwhitestrength",
        "dnRefocus", "sdkversion", "structuretype", "keepCorrectAspectRatio", "dayNightSens", "nightDaySens",
        "zoomLimit"};
    EXPECT_EQ(keys_of(o.get()), keys);
    EXPECT_EQ(json_object_get_int(member(o.get(), "smartwhitestrength")), 77);
    EXPECT_EQ(json_object_get_int(member(o.get(), "smartIRType")), 5);
    EXPECT_STREQ(json_object_get_string(member(o.get(), "productmodel")), "model-x");
    EXPECT_EQ(std::string(json_object_get_string(member(o.get(), "sensortype"))), std::string(16, 's'));
}

// An empty page name sets the flag at the end of the request to 1, and any text there leaves it 0.
TEST_F(CameraParams, common_param_get_flags_an_empty_page_and_reports_the_answer)
{
    struct Case {
        const char *body;
        int32_t flag;
    } cases[] = {
        {"{\"id\":3,\"pagename\":\"\",\"httpname\":\"h.html\",\"key\":\"brightness\",\"value\":\"9\"}", 1},
        {"{\"id\":3,\"pagename\":\"image\",\"httpname\":\"h.html\",\"key\":\"brightness\"}", 0},
    };
    Payload a(sizeof(CommonParamAnswer));
    // Request and answer are both 392 bytes but laid out differently: the answer's texts start at
    // 8, 72, 136 and 264, four bytes later than in the request, and it has no flag at the end.
    a.i32(0, 3).text(8, "image").text(72, "h.html").text(136, "brightness").text(264, "50");
    daemon->answer(3225, a.b);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        daemon->clear();
        CgiResponse res = post_json("/2023", c.body);
        std::vector<uint8_t> p = sent(3225);
        ASSERT_EQ(p.size(), 392u);
        EXPECT_EQ(le32(p, 0), 3);
        EXPECT_EQ(cstr_at(p, 68, 64), "h.html");
        EXPECT_EQ(cstr_at(p, 132, 128), "brightness");
        EXPECT_EQ(cstr_at(p, 260, 128), ""); // the value goes out with the set only
        EXPECT_EQ(le32(p, 388), c.flag);
        // The texts come from the daemon's answer, not from the request: the first row asks with
        // an empty page name and still gets "image" back.
        EXPECT_EQ(res.body, "{\"id\":3,\"pagename\":\"image\",\"httpname\":\"h.html\",\"key\":\"brightness\",\"value\":\"50\"}");
    }
}

TEST_F(CameraParams, common_param_set_sends_the_value_and_pauses_only_for_rate_control)
{
    daemon->answer_status(3226, 0);
    // A steady clock isn't moved by changes of the system time. Only the lower bound is checked,
    // so a slow machine can't fail the test.
    auto t0 = std::chrono::steady_clock::now();
    CgiResponse res = post_json("/2024", "{\"id\":1,\"pagename\":\"p\",\"httpname\":\"h\",\"key\":\"ratecontrol2\",\"value\":\"" +
                                             std::string(200, 'v') + "\"}");
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_EQ(res.body, "OK");
    std::vector<uint8_t> p = sent(3226);
    ASSERT_EQ(p.size(), 392u);
    EXPECT_EQ(cstr_at(p, 4, 64), "p");
    EXPECT_EQ(cstr_at(p, 132, 128), "ratecontrol2");
    // The value field has 128 bytes, so 200 characters are cut to 127 to leave room for the
    // terminator.
    EXPECT_EQ(cstr_at(p, 260, 128), std::string(127, 'v'));
    EXPECT_EQ(le32(p, 388), 0);

    daemon->clear();
    daemon->answer_status(3226, -1);
    EXPECT_EQ(post_json("/2024", "{\"id\":1,\"key\":\"brightness\",\"value\":\"3\"}").body, "ERROR");
}

TEST_F(CameraParams, daemon_text_command_is_cut_and_its_result_bounded)
{
    // The answer text starts behind a 16-byte head. The five bytes after it hold "done" and its
    // terminator.
    Payload ok(16 + 5);
    ok.text(16, "done");
    // The replies to 4002 come under two codes, 9003 here and 9002 below, and the handler has to
    // accept both.
    answer_as(4002, 9003, ok.b);
    CgiResponse res = post_json("/2026", "{\"cmd\":\"" + std::string(150, 'c') + "; rm -rf /\"}");
    std::vector<uint8_t> p = sent(4002);
    ASSERT_EQ(p.size(), 100u);
    // The command field is 100 bytes: 99 characters and a terminator. The 150 leading letters
    // already fill it, so nothing behind them is sent.
    EXPECT_EQ(cstr_at(p, 0, 100), std::string(99, 'c'));
    EXPECT_EQ(res.body, "{\"result\":\"done\"}");

    Payload open_text(16 + 30);
    open_text.fill(16, 30, 'r'); // no terminator: the payload ends the text
    daemon->clear();
    answer_as(4002, 9002, open_text.b);
    EXPECT_EQ(post_json("/2026", "{\"cmd\":\"status\"}").body, "{\"result\":\"" + std::string(30, 'r') + "\"}");
}

TEST_F(CameraParams, small_answers)
{
    std::vector<uint8_t> chip = {'A', 'B', '1', '2'}; // no terminator
    // Bits 0 and 2 are set. The answer writes the lowest bit first, one character a channel, so
    // 0x5 becomes "1010" followed by 60 zeros.
    uint64_t motion = 0x5;
    std::vector<uint8_t> motion_b(8);
    memcpy(motion_b.data(), &motion, 8);
    struct Case {
        const char *path;
        const char *body;
        int32_t request;
        // In these rows the reply code is the request code plus 5000, such as 2503 and 7503.
        int32_t reply;
        std::vector<uint8_t> payload;
        std::string want;
    } cases[] = {
        {"/2025", "{\"id\":1}", 2503, 7503, ints({6}), "{\"type\":6}"},
        {"/2027", "", 4004, 9004, chip, "{\"chip_code\":\"AB12\"}"},
        {"/2028", "", 3307, 8307, motion_b, "{\"Motion\":\"1010" + std::string(60, '0') + "\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        answer_as(c.request, c.reply, c.payload);
        CgiResponse res = post_json(c.path, c.body);
        EXPECT_EQ(res.body, c.want);
        EXPECT_TRUE(res.has_header("Content-type: application/json"));
    }
}

TEST_F(CameraParams, channels_model_lists_64_cameras_and_refuses_a_short_answer)
{
    std::vector<uint8_t> all;
    for (int i = 0; i < 64; ++i) {
        Payload e(sizeof(CameraTypeRecord));
        // A record takes 164 bytes, with the version in the last 64. Filling it completely puts
        // the next record's number right behind it, which an unbounded read would append to the
        // text.
        e.i32(0, i).text(4, "10.0.0." + std::to_string(i)).text(36, "cam").fill(100, 64, 'f');
        all.insert(all.end(), e.b.begin(), e.b.end());
    }
    daemon->answer(2505, all);
    CgiResponse res = get("/2029");
    auto o = parse(res.body);
    ASSERT_TRUE(o) << res.body;
    json_object *list = member(o.get(), "IPC");
    ASSERT_EQ(json_object_array_length(list), 64u);
    json_object *e5 = json_object_array_get_idx(list, 5);
    EXPECT_EQ(keys_of(e5), (std::vector<std::string>{"chnid", "ipaddr", "model", "fwversion"}));
    EXPECT_STREQ(json_object_get_string(member(e5, "ipaddr")), "10.0.0.5");
    EXPECT_EQ(std::string(json_object_get_string(member(e5, "fwversion"))), std::string(64, 'f'));

    // 64 records of 164 bytes make 10496. With one byte less the whole list is refused, rather
    // than reported with 63 cameras.
    all.resize(all.size() - 1);
    daemon->answer(2505, all);
    EXPECT_EQ(get("/2029").body, kErrJson);
}

TEST_F(CameraParams, error_forms_for_no_answer_short_answers_and_bad_text)
{
    // The sizes follow the fixed part of each answer: 15 for "/2026" is just below its 16-byte
    // head, and 0 for "/2027" is an answer without any text. Only "/2029" reports failure as JSON.
    struct Case {
        const char *path;
        const char *body;
        int32_t request;
        int32_t reply;
        size_t short_size; // one byte less than the writer reads
        std::string no_answer;
    } cases[] = {
        {"/2019", "{\"id\":1}", 3221, 8221, 231, kErrText},
        {"/2021", "{\"id\":1}", 3223, 8223, 359, kErrText},
        {"/2022", "{\"id\":1}", 3224, 8224, 3, kErrText},
        {"/2023", "{\"id\":1}", 3225, 8225, 391, kErrText},
        {"/2024", "{\"id\":1}", 3226, 8226, 3, kErrText},
        {"/2025", "{\"id\":1}", 2503, 7503, 3, kErrText},
        {"/2026", "{\"cmd\":\"x\"}", 4002, 9002, 15, kErrText},
        {"/2027", "", 4004, 9004, 0, kErrText},
        {"/2028", "", 3307, 8307, 7, kErrText},
        {"/2029", "", 2505, 7505, 10495, kErrJson},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        // First no answer at all, then one that is too short. answer_as has to replace the silence
        // set here, and both cases must give the same error form.
        daemon->silence(c.request);
        EXPECT_EQ(post_json(c.path, c.body).body, c.no_answer);
        answer_as(c.request, c.reply, std::vector<uint8_t>(c.short_size, 0xff));
        EXPECT_EQ(post_json(c.path, c.body).body, c.no_answer);
    }
    // These handlers read a JSON body. When it can't be parsed, the response is completely empty,
    // without even a header, and nothing goes to the daemon. The remaining three take no input, so
    // a bad body doesn't apply to them.
    const char *json_keyed[] = {"/2019", "/2020", "/2021", "/2022", "/2023", "/2024", "/2025", "/2026"};
    for (const char *path : json_keyed) {
        SCOPED_TRACE(path);
        daemon->clear();
        EXPECT_EQ(post_json(path, "not json").raw, "");
        EXPECT_TRUE(daemon->messages().empty());
    }
}

TEST_F(CameraParams, image_enhancement_set_says_OK_without_a_daemon)
{
    // The daemon is gone before the request is made. The other commands would report an error, but
    // this one never waits for a result and so still says "OK".
    daemon.reset();
    CgiResponse res = post_json("/2020", "{\"channel\":[1],\"smartir\":1}");
    EXPECT_EQ(res.body, "OK");
}
