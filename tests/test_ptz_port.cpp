// PTZ port and speed settings ("/5008", "/6050"-"/6054"): stored records, the channel walk, the
// support question and the camera speed.
#include "modules/ptz/ptz_records.h"
#include "tests/camera_test_helpers.h"

using namespace cam_test;

namespace {

// Checks the port and speed settings at three places: the answer, the messages to the daemon, and
// the record in storage. stored() reads that record for one channel and gives an empty vector when
// none was written, which is how the tests prove that a refused request left no trace.
class PtzPort : public CameraTest {
protected:
    std::vector<uint8_t> stored(const char *kind, int chn) { return video_test::stored(*root, kind, chn); }
};

// Several values sit on the upper edge of what is accepted: connectType 1, parityType 2 and
// protocol 13 pass here, while 2, 3 and 14 are refused further down.
const char kLine[] = "\"connectType\":1,\"baudRate\":9600,\"dataBits\":8,\"stopBits\":1,\"parityType\":2,"
                     "\"protocol\":13,\"address\":5";

} // namespace

TEST_F(PtzPort, port_set_writes_listed_channels_in_range_only)
{
    EXPECT_EQ(post_json("/6051", std::string("{\"cnt\":2,\"chnid\":[3,70],") + kLine + "}").body, "OK");
    // The stored order differs from the JSON order: the channel comes first and connectType last,
    // behind a word that stays 0.
    EXPECT_EQ(stored("ptz_port", 3), ints({3, 9600, 8, 1, 2, 13, 5, 0, 1}));
    // Channel 70 is skipped without failing the request. Channel 6 is checked because 70 - 64 = 6
    // is where a wrapped number would land.
    EXPECT_TRUE(stored("ptz_port", 6).empty());
    EXPECT_EQ(sent(1252), ints({3}));
    ASSERT_TRUE(daemon->wait_for(3485));
    std::vector<DaemonMessage> l = daemon->messages(3485);
    ASSERT_EQ(l.size(), 1u);
    // Offset 32 holds the parameter of the log entry and offset 40 its channel, counted from 1, so
    // channel 3 is logged as 4.
    EXPECT_EQ(le32(l[0].payload, 32), 904);
    EXPECT_EQ(le32(l[0].payload, 40), 4);

    auto o = parse(post_json("/6050", "{\"chnid\":3}").body);
    ASSERT_TRUE(o);
    EXPECT_EQ(str(o.get()), "{\"camId\":3,\"connectType\":1,\"baudRate\":9600,\"dataBits\":8,\"stopBits\":1,"
                            "\"parityType\":2,\"protocol\":13,\"address\":5}");
}

TEST_F(PtzPort, port_set_walk_skips_what_is_not_a_channel_and_stops_at_the_array)
{
    // The count of 1000 is far beyond the six elements, so the walk has to end with the array.
    // Elements that are not numbers must be skipped rather than read as 0, which would overwrite
    // channel 0.
    post_json("/6051", std::string("{\"cnt\":1000,\"chnid\":[\"x\",null,{},5,-1,6],") + kLine + "}");
    EXPECT_TRUE(stored("ptz_port", 0).empty()); // nothing lands on channel 0
    EXPECT_FALSE(stored("ptz_port", 5).empty());
    EXPECT_FALSE(stored("ptz_port", 6).empty());
    std::vector<DaemonMessage> notes = daemon->messages(1252);
    // One notice goes out per channel written, in the order of the array, and none for the skipped
    // elements.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].payload, ints({5}));
    EXPECT_EQ(notes[1].payload, ints({6}));

    // "cnt" bounds the walk too.
    daemon->clear();
    post_json("/6051", std::string("{\"cnt\":1,\"chnid\":[9,10],") + kLine + "}");
    EXPECT_FALSE(stored("ptz_port", 9).empty());
    EXPECT_TRUE(stored("ptz_port", 10).empty());
}

TEST_F(PtzPort, port_set_check_refuses_without_writing)
{
    // The limits show next to kLine: dataBits is refused at 4 and 9 while 8 passes, and negative
    // addresses and baud rates are refused. Both "cnt" and "chnid" are required, since neither can
    // stand in for the other.
    const std::string refused[] = {
        "{\"cnt\":1,\"chnid\":[2],\"dataBits\":9,\"parityType\":0,\"protocol\":0}",
        "{\"cnt\":1,\"chnid\":[2],\"dataBits\":8,\"parityType\":0,\"protocol\":14}",
        "{\"cnt\":1,\"chnid\":[2],\"dataBits\":8,\"connectType\":2}",
        "{\"cnt\":1,\"chnid\":[2],\"dataBits\":8,\"parityType\":3}",
        "{\"cnt\":1,\"chnid\":[2],\"dataBits\":8,\"address\":-1}",
        "{\"cnt\":1,\"chnid\":[2],\"dataBits\":8,\"baudRate\":-1}",
        "{\"chnid\":[2],\"dataBits\":8}",
        "{\"cnt\":1,\"dataBits\":8}",
        "{\"cnt\":1,\"chnid\":[2],\"dataBits\":4}",
        "garbage",
    };
    for (const std::string &body : refused) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post_json("/6051", body).raw, "");
    }
    // One check after the loop is enough, because the bodies that name a channel all name channel
    // 2.
    EXPECT_TRUE(stored("ptz_port", 2).empty());
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PtzPort, port_get_refuses_a_missing_or_bad_channel)
{
    // Reading answers a bad channel with kErrJson, while the set path above gives no response at
    // all.
    for (const char *body : {"{}", "{\"chnid\":64}", "{\"chnid\":-1}", "{\"chnid\":\"x\"}", "{"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post_json("/6050", body).body, kErrJson);
    }
    // 63 is the highest channel. Nothing is stored for it, and that is not an error: the settings
    // read as zeros and camId repeats the requested channel.
    EXPECT_EQ(post_json("/6050", "{\"chnid\":63}").body,
              "{\"camId\":63,\"connectType\":0,\"baudRate\":0,\"dataBits\":0,\"stopBits\":0,\"parityType\":0,"
              "\"protocol\":0,\"address\":0}");
}

TEST_F(PtzPort, speeds_are_stored_per_channel)
{
    // The key "foucs_speed" is spelled this way in both the set and the get path, so a client
    // depends on that spelling.
    EXPECT_EQ(post_json("/6054", "{\"camId\":7,\"pan_speed\":1,\"tilt_speed\":2,\"zoom_speed\":3,\"foucs_speed\":4}").body,
              "OK");
    EXPECT_EQ(stored("ptz_speed", 7), ints({7, 1, 2, 3, 4}));
    EXPECT_EQ(post_json("/6053", "{\"camId\":7}").body,
              "{\"pan_speed\":1,\"tilt_speed\":2,\"zoom_speed\":3,\"foucs_speed\":4}");
    ASSERT_TRUE(daemon->wait_for(3485));
    EXPECT_EQ(le32(daemon->messages(3485)[0].payload, 40), 8);
    // Unlike the port settings, a change of speeds sends no 1252 notice; the log entry is the one
    // message checked here.
    EXPECT_TRUE(daemon->messages(1252).empty());

    for (const char *path : {"/6053", "/6054"})
        for (const char *body : {"{\"camId\":64,\"pan_speed\":1}", "{\"camId\":-1,\"pan_speed\":1}", "x"}) {
            SCOPED_TRACE(std::string(path) + body);
            EXPECT_EQ(post_json(path, body).raw, "");
        }
    // Bad channels and unreadable bodies must not fall back to channel 0.
    EXPECT_TRUE(stored("ptz_speed", 0).empty());
}

TEST_F(PtzPort, support_question)
{
    // Only the -1 is passed through as it is; 0 and 5 both come out as "0". Two bytes are too few
    // for a status and give the error text.
    struct Case {
        std::vector<uint8_t> reply;
        std::string want;
    } cases[] = {{ints({-1}), "-1"}, {ints({0}), "0"}, {ints({5}), "0"}, {std::vector<uint8_t>(2, 0), kErrText}};
    for (const Case &c : cases) {
        daemon->clear();
        daemon->answer(1262, c.reply);
        CgiResponse res = post_json("/6052", "{\"camId\":9}");
        EXPECT_EQ(res.body, c.want);
        EXPECT_TRUE(res.has_header("Content-type: text/plain"));
        EXPECT_EQ(sent(1262), ints({9}));
    }
    daemon->silence(1262);
    EXPECT_EQ(post_json("/6052", "{\"camId\":9}").body, kErrText);
    EXPECT_EQ(post_json("/6052", "[").raw, "");
}

TEST_F(PtzPort, camera_speed_is_mapped_and_confirmed)
{
    daemon->answer_status(3226, 0);
    EXPECT_EQ(post_json("/5008", "{\"chn\":2,\"Speed\":1}").body, "OK");
    std::vector<uint8_t> p = sent(3226);
    EXPECT_EQ(cstr_at(p, 68, 64), "vsetting.html");
    EXPECT_EQ(cstr_at(p, 132, 128), "ptzspeed");
    // Speed follows the same rule as panSpeed in "/5000": 1 is sent as "0".
    EXPECT_EQ(cstr_at(p, 260, 128), "0");
    ASSERT_TRUE(daemon->wait_for(3485));
    EXPECT_EQ(le32(daemon->messages(3485)[0].payload, 32), 904);
    // The request waits for the camera's confirmation, so silence turns the answer into the error
    // text.
    daemon->silence(3226);
    EXPECT_EQ(post_json("/5008", "{\"chn\":2,\"Speed\":0}").body, kErrText);
    EXPECT_EQ(post_json("/5008", "nope").raw, "");
}
