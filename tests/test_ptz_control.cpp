// Steering PTZ cameras ("/5000", "/5001", "/5004"-"/5007", "/5009"-"/5012"): payload bytes,
// speed and action mappings, answers with member order, error forms, short replies, log entries.
#include "core/oplog.h"
#include "modules/ptz/ptz_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;

namespace {

// Posts JSON to the PTZ paths and then checks two sides: the body that comes back, and the bytes
// that the fake daemon received under a numeric message code. Operation log entries arrive at the
// same daemon as messages with code 3485, so they are checked the same way. A test that sends
// several requests calls daemon->clear() between them where it counts messages, because the daemon
// keeps what it has received.
class PtzControl : public CameraTest {
protected:
    // Turns the 3485 messages received so far into log records. It does not wait, so a caller that
    // expects an entry has to call wait_for(3485) first.
    std::vector<OperationLogRecord> logs()
    {
        std::vector<OperationLogRecord> out;
        for (const DaemonMessage &m : daemon->messages(3485)) {
            OperationLogRecord r;
            // The record is zeroed and the copy is limited to the smaller of the two sizes. A
            // short payload therefore leaves zeros in the last members instead of stack garbage,
            // and a longer one cannot write past the record.
            memset(&r, 0, sizeof r);
            memcpy(&r, m.payload.data(), std::min(m.payload.size(), sizeof r));
            out.push_back(r);
        }
        return out;
    }
    // Expects exactly one log entry since the last clear(). The log counts channels from 1 while
    // requests count from 0, so callers pass the requested channel plus one, such as 4 for
    // channelId 3. A failed ASSERT leaves this helper but not the test that called it.
    void expect_one_log(int32_t parameter, int32_t chn_no)
    {
        ASSERT_TRUE(daemon->wait_for(3485));
        std::vector<OperationLogRecord> l = logs();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].mainType, 4);
        EXPECT_EQ(l[0].subType, 206);
        EXPECT_EQ(l[0].parameter, parameter);
        EXPECT_EQ(l[0].chnNo, chn_no);
    }
};

// The four speeds differ from each other and from the channel, so two swapped members would show
// up in the payload comparison.
const char kMove[] = "{\"channelId\":3,\"action\":21,\"panSpeed\":5,\"tiltSpeed\":6,\"zoomSpeed\":7,\"focusSpeed\":8,"
                     "\"fisheyeType\":1,\"streamId\":2,\"isAutoFocus\":1}";

} // namespace

TEST_F(PtzControl, move_sends_the_command_autofocus_and_the_mapped_speed)
{
    daemon->answer_status(3226, -1); // the camera's result does not matter
    CgiResponse res = post_json("/5000", kMove);
    EXPECT_EQ(res.body, "OK");
    std::vector<DaemonMessage> moves = daemon->messages(1251);
    // The first message is the requested move. The second carries 12 in the action word at offset
    // 4; the requests of the next test, which have no isAutoFocus, produce a single 1251 message.
    ASSERT_EQ(moves.size(), 2u);
    // Eighteen words: channel, action, a zero, the pan, tilt, zoom and focus speeds, nine zeros,
    // then fisheyeType and streamId in the last two places.
    EXPECT_EQ(moves[0].payload, ints({3, 21, 0, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(le32(moves[1].payload, 4), 12);
    std::vector<uint8_t> p = sent(3226);
    // The size follows from the layout checked below: a channel word, two 64-byte strings, two
    // 128-byte strings and a closing word, 4 + 64 + 64 + 128 + 128 + 4 = 392.
    ASSERT_EQ(p.size(), 392u);
    EXPECT_EQ(le32(p, 0), 3);
    EXPECT_EQ(cstr_at(p, 4, 64), "");
    EXPECT_EQ(cstr_at(p, 68, 64), "vsetting.html");
    EXPECT_EQ(cstr_at(p, 132, 128), "ptzspeed");
    // The value is text, not a number, and is one less than the panSpeed of 5.
    EXPECT_EQ(cstr_at(p, 260, 128), "4");
    EXPECT_EQ(le32(p, 388), 0);
    expect_one_log(900, 4);
}

TEST_F(PtzControl, move_speed_mapping_and_refusals)
{
    daemon->answer_status(3226, 0);
    // Pairs a panSpeed with the text expected in the camera parameter. The positive speeds go out
    // less one, so 1 becomes "0" and 5 becomes "4", while 0 and -3 both become "1".
    struct Case {
        int pan;
        const char *sent;
    } speeds[] = {{1, "0"}, {0, "1"}, {5, "4"}, {-3, "1"}};
    for (const Case &c : speeds) {
        SCOPED_TRACE(c.pan);
        // Without this the moves of earlier rounds would add up and the count of one below would
        // fail from the second round on.
        daemon->clear();
        post_json("/5000", "{\"channelId\":0,\"action\":1,\"panSpeed\":" + std::to_string(c.pan) + "}");
        EXPECT_EQ(daemon->messages(1251).size(), 1u);
        EXPECT_EQ(cstr_at(sent(3226), 260, 128), c.sent);
    }
    // Channel 32 is already too high here, although the port and tour paths accept channels up to
    // 63. A refusal is an entirely empty response, without headers, and the daemon hears nothing.
    const char *refused[] = {"{\"channelId\":32,\"action\":1}", "{\"channelId\":-1,\"action\":1}",
                             "{\"channelId\":1,\"action\":-1}", "not json"};
    for (const char *body : refused) {
        SCOPED_TRACE(body);
        daemon->clear();
        EXPECT_EQ(post_json("/5000", body).raw, "");
        EXPECT_TRUE(daemon->messages().empty());
    }
    daemon->clear();
    // Silence differs from a failure status: the previous test answers -1 and still gets "OK", but
    // no answer at all gives the error text. The move is sent regardless, so an error here does
    // not mean that the camera was left alone.
    daemon->silence(3226);
    EXPECT_EQ(post_json("/5000", "{\"channelId\":1,\"action\":1}").body, kErrText);
    EXPECT_EQ(daemon->messages(1251).size(), 1u); // the move itself went out
}

TEST_F(PtzControl, preset_operations)
{
    // This path needs all four speeds: a body below that lacks zoomSpeed is refused, whereas
    // "/5000" also accepts a move without speeds.
    const std::string speeds = "\"panSpeed\":1,\"tiltSpeed\":2,\"zoomSpeed\":3,\"focusSpeed\":4";
    CgiResponse res = post_json("/5001", "{\"channelId\":2,\"presetId\":7,\"action\":22,\"name\":\"" +
                                             std::string(40, 'n') + "\"," + speeds + "}");
    EXPECT_EQ(res.body, "OK");
    std::vector<uint8_t> p = sent(1253);
    ASSERT_EQ(p.size(), 72u);
    EXPECT_EQ(le32(p, 0), 2);
    EXPECT_EQ(le32(p, 4), 22);
    EXPECT_EQ(le32(p, 8), 7);
    // Offset 20 is the sixth word, the place that zoomSpeed also has in the 1251 payload. The
    // preset id sits in the third word, which is zero for a move.
    EXPECT_EQ(le32(p, 20), 3);
    // The 40 characters are cut to 30, although the field has room for 32 bytes.
    EXPECT_EQ(cstr_at(p, 32, 32), std::string(30, 'n'));
    // A preset on a camera that is not marked as fisheye is sent without the parameter request
    // 3226, so there is no answer to wait for.
    EXPECT_TRUE(daemon->messages(3226).empty());
    expect_one_log(904, 3);

    // A name goes out only with the naming action.
    daemon->clear();
    post_json("/5001", "{\"channelId\":2,\"presetId\":7,\"action\":23,\"name\":\"x\"," + speeds + "}");
    EXPECT_EQ(cstr_at(sent(1253), 32, 32), "");

    // Fisheye naming is confirmed by the camera.
    daemon->clear();
    daemon->answer_status(3226, 0);
    res = post_json("/5001", "{\"channelId\":2,\"presetId\":7,\"action\":22,\"name\":\"" + std::string(40, 'f') +
                                 "\",\"fisheyeType\":1,\"streamId\":3," + speeds + "}");
    EXPECT_EQ(res.body, "OK");
    std::vector<uint8_t> cp = sent(3226);
    EXPECT_EQ(cstr_at(cp, 132, 128), "ipncptz=setfishpreset");
    // The value joins stream, preset and name with colons. The name is cut to 31 characters here,
    // one more than in the 1253 payload, so the two limits must not be merged.
    EXPECT_EQ(cstr_at(cp, 260, 128), "3:7:" + std::string(31, 'f'));
    daemon->silence(3226);
    EXPECT_EQ(post_json("/5001", "{\"channelId\":2,\"presetId\":7,\"action\":22,\"fisheyeType\":1," + speeds + "}").body,
              kErrText);

    // Covers preset ids on both sides of the range, a missing and a negative speed, a missing
    // action, a channel that is too high, an id of the wrong type and broken JSON. Each of them
    // has to end before the first message goes out.
    const std::string refused[] = {
        "{\"channelId\":2,\"presetId\":301,\"action\":1," + speeds + "}",
        "{\"channelId\":2,\"presetId\":-1,\"action\":1," + speeds + "}",
        "{\"channelId\":2,\"presetId\":1,\"action\":1,\"panSpeed\":1,\"tiltSpeed\":2,\"focusSpeed\":4}",
        "{\"channelId\":2,\"presetId\":1,\"action\":1,\"panSpeed\":-1,\"tiltSpeed\":2,\"zoomSpeed\":3,\"focusSpeed\":4}",
        "{\"channelId\":2,\"presetId\":1," + speeds + "}",
        "{\"channelId\":32,\"presetId\":1,\"action\":1," + speeds + "}",
        "{\"channelId\":2,\"presetId\":\"x\",\"action\":1," + speeds + "}",
        "[1",
    };
    for (const std::string &body : refused) {
        SCOPED_TRACE(body);
        daemon->clear();
        EXPECT_EQ(post_json("/5001", body).raw, "");
        EXPECT_TRUE(daemon->messages().empty());
    }
}

// The action of the request is translated to another code, such as 0 to 26 and 4 to 40. Values
// outside the table, here 7 and -1, are not refused: they go out as 0 and the answer is still
// "OK".
TEST_F(PtzControl, pattern_actions_are_mapped)
{
    struct Case {
        int action;
        int32_t sent;
    } cases[] = {{0, 26}, {1, 21}, {2, 25}, {3, 27}, {4, 40}, {7, 0}, {-1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        daemon->clear();
        EXPECT_EQ(post_json("/5004", "{\"chn\":4,\"tourid\":2,\"action\":" + std::to_string(c.action) + "}").body, "OK");
        std::vector<uint8_t> p = sent(1254);
        ASSERT_EQ(p.size(), 72u);
        EXPECT_EQ(le32(p, 0), 4);
        EXPECT_EQ(le32(p, 4), c.sent);
        // The tour id travels in the third word, where "/5001" puts its preset id, and the payload
        // has the same 72 bytes.
        EXPECT_EQ(le32(p, 8), 2);
    }
    // The loop clears the daemon at the start of each round, so the one entry left belongs to the
    // last case. Its channel is 4 + 1.
    expect_one_log(904, 5);
}

// No answer is prepared for 1266 or 1267, yet both requests say "OK": the handler does not wait
// for the camera. Both log 900, like a move, and not the 904 of the preset and pattern requests.
TEST_F(PtzControl, preset_call_and_zoom_go_out_unanswered)
{
    EXPECT_EQ(post_json("/5006", "{\"channelId\":5,\"action\":9}").body, "OK");
    EXPECT_EQ(sent(1266), ints({5, 9}));
    expect_one_log(900, 6);
    daemon->clear();
    EXPECT_EQ(post_json("/5007", "{\"camId\":6,\"Zoom\":1,\"ZoomSpeed\":4}").body, "OK");
    EXPECT_EQ(sent(1267), ints({6, 1, 4}));
    expect_one_log(900, 7);
}

TEST_F(PtzControl, ptz_information_reply)
{
    // The reply is built as the raw record that the daemon would send. It is zeroed as a whole
    // first, so whatever the test does not set is known to read as 0.
    std::unique_ptr<PtzInfoReply> info(new PtzInfoReply);
    memset(info.get(), 0, sizeof *info);
    info->preset[0].enable = 1;
    memcpy(info->preset[0].name, "door", 4);
    memset(info->preset[299].name, 'p', 32); // no terminator
    info->tour[1].preset[0] = 4;
    info->tour[1].time[0] = 10;
    info->tour[1].speed[0] = 3;
    info->tour[1].preset[1] = 5;
    // A preset of 0 closes the list, so the 6 stored after it must not appear in the answer. The
    // TOUR check below expects two points, not three.
    info->tour[1].preset[2] = 0; // ends the tour
    info->tour[1].preset[3] = 6;
    info->pattern[3] = 1;
    info->tourStatus[4][7] = 9;
    info->autoScanStatus[2] = 1;
    daemon->answer(1265, bytes_of(*info));
    CgiResponse res = post_json("/5005", "{\"chn\":3}");
    EXPECT_EQ(sent(1265), ints({3}));
    auto o = parse(res.body);
    ASSERT_TRUE(o) << res.body.substr(0, 200);
    // The order of the members is part of the interface, so the names are compared as a list and
    // not looked up one by one.
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"status", "PRESET", "TOUR", "PATTERN", "autoscan_status", "tour_status"}));
    json_object *presets = member(o.get(), "PRESET");
    ASSERT_EQ(json_object_array_length(presets), 300u);
    EXPECT_EQ(str(json_object_array_get_idx(presets, 0)), "{\"enable\":1,\"name\":\"door\"}");
    // The name fills its 32 bytes, so a reader that looked for a terminator would run on into the
    // bytes behind it.
    EXPECT_EQ(std::string(json_object_get_string(member(json_object_array_get_idx(presets, 299), "name"))),
              std::string(32, 'p'));
    // All eight tours are listed, the unused ones as empty arrays. The member time comes out as
    // timeout, and the second point shows 0 for the speed and time that were never set.
    EXPECT_EQ(str(member(o.get(), "TOUR")), "[[],[{\"preset_id\":4,\"speed\":3,\"timeout\":10},"
                                            "{\"preset_id\":5,\"speed\":0,\"timeout\":0}],[],[],[],[],[],[]]");
    EXPECT_EQ(str(member(o.get(), "PATTERN")), "[{\"enable\":0},{\"enable\":0},{\"enable\":0},{\"enable\":1}]");
    EXPECT_EQ(str(member(o.get(), "autoscan_status")), "[0,0,1,0,0]");
    json_object *status = member(o.get(), "tour_status");
    ASSERT_EQ(json_object_array_length(status), 5u);
    EXPECT_EQ(str(json_object_array_get_idx(status, 4)), "[0,0,0,0,0,0,0,9]");

    // Fisheye cameras are asked with the stream; short and missing replies.
    daemon->clear();
    // Three failures have three outcomes: a reply that is too short gives the status "Error", no
    // reply gives kErrJson, and a body that does not parse gives no response at all.
    daemon->answer(1268, std::vector<uint8_t>(15603, 1));
    EXPECT_EQ(post_json("/5005", "{\"chn\":3,\"fisheyeType\":1,\"streamId\":2}").body, "{\"status\":\"Error\"}");
    EXPECT_EQ(sent(1268), ints({3, 2}));
    daemon->silence(1265);
    EXPECT_EQ(post_json("/5005", "{\"chn\":3}").body, kErrJson);
    EXPECT_EQ(post_json("/5005", "x").raw, "");
}

TEST_F(PtzControl, control_and_led_status)
{
    daemon->answer_status(3361, 2);
    // The camera's status is passed on as it is, so 2 appears in "res" and is not turned into an
    // error.
    EXPECT_EQ(post_json("/5009", "{\"chnid\":4,\"ptzCmd\":17}").body, "{\"res\":2}");
    EXPECT_EQ(sent(3361), ints({4, 17}));
    expect_one_log(904, 5);

    daemon->answer(3363, ints({4, 1}));
    EXPECT_EQ(post_json("/5010", "{\"chnid\":4}").body, "{\"chnid\":4,\"status\":1}");
    EXPECT_EQ(sent(3363), ints({4}));

    // Both paths answer a bad channel or unreadable body with kErrJson instead of staying silent
    // as "/5000" does. Channel numbers go higher here too: the refused one is 64, not 32.
    struct Case {
        const char *path;
        int32_t request;
    } cases[] = {{"/5009", 3361}, {"/5010", 3363}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        daemon->clear();
        for (const char *body : {"{\"chnid\":64}", "{\"chnid\":-1}", "nope"})
            EXPECT_EQ(post_json(c.path, body).body, kErrJson) << body;
        EXPECT_TRUE(daemon->messages(c.request).empty());
        // Three bytes cannot hold even one 32-bit word, so there is no status to read and the
        // result is the same as with no reply.
        daemon->answer(c.request, std::vector<uint8_t>(3, 0));
        EXPECT_EQ(post_json(c.path, "{\"chnid\":1}").body, kErrJson);
        daemon->silence(c.request);
        EXPECT_EQ(post_json(c.path, "{\"chnid\":1}").body, kErrJson);
    }
}

TEST_F(PtzControl, basic_settings)
{
    std::vector<int32_t> fields;
    for (int i = 0; i < 17; ++i)
        fields.push_back(100 + i);
    // The record has 136 bytes, of which the first 68 are seventeen words. They are filled with
    // 100 to 116, so a value tells its own position: fanWorkingMode, the last word, must read 116.
    Payload basic(136);
    for (int i = 0; i < 17; ++i)
        basic.i32(4 * i, fields[i]);
    daemon->answer(1270, basic.b);
    CgiResponse res = post_json("/5011", "{\"chnId\":6}");
    EXPECT_EQ(sent(1270), ints({6}));
    const std::vector<std::string> keys = {
        "status",         "chnId",          "zoomStatus",       "panTiltStatus",      "presetStatus", "patrolStatus",
        "patternStatus",  "autoScanStatus", "presetFreezing",   "presetSpeed",        "manualSpeed",  "patrolRecovering",
        "patrolRecoveryTime", "focusMode",  "minFocusDistance", "resumeTime",         "fanWorkingMode"};
    auto o = parse(res.body);
    ASSERT_TRUE(o) << res.body;
    EXPECT_EQ(keys_of(o.get()), keys);
    EXPECT_EQ(json_object_get_int(member(o.get(), "fanWorkingMode")), 116);

    // Each numeric member gets its index in keys as value, which is also its word index in the
    // record, so one loop can check them all. The loop starts at 1 because status is already in
    // the body, with a 9 that must not be passed on.
    std::string body = "{\"status\":9,\"channelMask\":\"" + std::string(70, '1') + "\"";
    for (size_t i = 1; i < keys.size(); ++i)
        body += ",\"" + keys[i] + "\":" + std::to_string(i);
    daemon->answer_status(1271, -2);
    EXPECT_EQ(post_json("/5012", body + "}").body, "{\"status\":-2}");
    std::vector<uint8_t> p = sent(1271);
    ASSERT_EQ(p.size(), 136u);
    EXPECT_EQ(le32(p, 0), 0); // the request carries status 0
    for (int i = 1; i < 17; ++i)
        EXPECT_EQ(le32(p, 4 * i), i) << keys[i];
    // The mask of 70 characters is cut to 64, which fill offsets 68 to 131. The terminator at 132
    // and the last three bytes must then be zero, as the next check shows.
    EXPECT_EQ(cstr_at(p, 68, 65), std::string(64, '1'));
    EXPECT_TRUE(video_test::all_zero(p, 132, 136));

    struct Case {
        const char *path;
        int32_t request;
        const char *body;
    } cases[] = {{"/5011", 1270, "{\"chnId\":1}"}, {"/5012", 1271, "{}"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(post_json(c.path, "{bad").body, kErrJson);
        daemon->answer(c.request, std::vector<uint8_t>(3, 0)); // a reply without a record
        EXPECT_EQ(post_json(c.path, c.body).body, kErrJson);
        daemon->silence(c.request);
        EXPECT_EQ(post_json(c.path, c.body).body, kErrJson);
    }
}
