// Record settings ("/6044", "/6045"), support state ("/6046") and stream lists ("/6047"): the
// camera conditions of ANR, channels listed once, the 7285 rule, short and missing answers.
#include "core/records/camera.h"
#include "core/records/record.h"
#include "tests/record_status_test.h"

namespace {

// The helpers put camera and record rows in place and build the daemon's answers as raw records. A
// settings request touches both rows of a channel, so tests read both back as well as the messages
// sent on the way.
class RecordSettings : public RecordStatusTest {
protected:
    // Only the five given fields change, because the row is read first and written back whole. The
    // argument called anr goes into noise_reduction, the field the ANR tests read back.
    void seed_camera(int chn, int enable, int poe, int protocol, int anr, int stream)
    {
        seed([=] {
            CameraRecord c;
            read_camera(SQLITE_FILE_NAME, &c, chn);
            c.enable = enable;
            c.poe_channel = poe;
            c.protocol = protocol;
            c.noise_reduction = anr;
            c.record_stream_type = stream;
            write_camera(SQLITE_FILE_NAME, &c);
        });
    }
    CameraRecord camera(int chn)
    {
        return stored<CameraRecord>([&](CameraRecord *c) { read_camera(SQLITE_FILE_NAME, c, chn); });
    }
    RecordRecord record(int chn)
    {
        return stored<RecordRecord>([&](RecordRecord *r) { read_record(SQLITE_FILE_NAME, r, chn); });
    }
    // The count is independent of how many results are given, so a test can claim 100000 results
    // and supply one. Slots not given stay 0. The results are copied without a bound and must fit
    // the 64 slots.
    static std::vector<uint8_t> anr_answer(int32_t flag, int32_t count, std::vector<int32_t> results)
    {
        AnrAnswer a;
        memset(&a, 0, sizeof a);
        a.flag = flag;
        a.count = count;
        for (size_t i = 0; i < results.size(); ++i)
            a.results[i] = results[i];
        return bytes_of(a);
    }
};

// The channel list is pasted in as JSON text, which lets a caller add wrong types, and cnt is
// separate from its length. The other values are fixed, so the stored results can be checked
// against constants.
std::string settings(int anr, const std::string &chns, int cnt)
{
    return "{\"cnt\":" + std::to_string(cnt) + ",\"chnid\":" + chns + ",\"camAnr\":" + std::to_string(anr) +
           ",\"prevRecordOn\":1,\"prevRecordDuration\":5,\"postRecordOn\":1,\"postRecordDuration\":30,"
           "\"audioEnable\":1,\"recordStreamType\":1,\"recordExpDate\":7}";
}

} // namespace

// Nearly every field gets its own value, so two swapped fields would show in the answer. The
// stream type, ANR, enable, protocol and PoE values come from the camera row, the others from the
// record row.
TEST_F(RecordSettings, get_joins_record_and_camera_fields_in_order)
{
    seed([] {
        RecordRecord r;
        read_record(SQLITE_FILE_NAME, &r, 9);
        r.prevRecordOn = 1;
        r.prevRecordDuration = 2;
        r.postRecordOn = 3;
        r.postRecordDuration = 4;
        r.audioEnable = 5;
        r.recordExpDate = 6;
        write_record(SQLITE_FILE_NAME, &r);
    });
    seed_camera(9, 1, 4, 2, 1, 2);
    EXPECT_EQ(get("/6044", "9").body,
              "{\"id\":9,\"prevRecordOn\":1,\"prevRecordDuration\":2,\"postRecordOn\":3,\"postRecordDuration\":4,"
              "\"audioEnable\":5,\"recordStreamType\":2,\"recordExpDate\":6,\"cameraAnr\":1,\"camEnable\":1,"
              "\"camProtocol\":2,\"poeChannel\":4}");
    EXPECT_EQ(get("/6044", "64").raw, "");
}

TEST_F(RecordSettings, anr_only_where_the_camera_can_replenish_each_channel_once)
{
    seed_camera(0, 1, 0, 0, 0, 0); // can replenish
    seed_camera(1, 1, 3, 0, 0, 1); // PoE camera
    seed_camera(2, 1, 0, 1, 0, 0); // protocol 1
    seed_camera(3, 0, 0, 0, 0, 0); // disabled
    daemon->answer(2285, anr_answer(0, 1, {0}));
    // Seven entries are listed, but the second 0, the 99 and the text are dropped, which leaves
    // channels 0 to 3.
    EXPECT_EQ(post_json("/6045", settings(1, "[0,1,2,3,0,99,\"x\"]", 7)).body, "{\"resp\":0}");

    std::vector<uint8_t> n = daemon->messages(1310).at(0).payload;
    // The 1310 message is 64 channel numbers of 4 bytes and their count at offset 256. The 2285
    // message has the same start and adds the requested ANR state at offset 260.
    ASSERT_EQ(n.size(), 260u);
    EXPECT_EQ(le32(n, 256), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(le32(n, 4 * i), i);
    std::vector<uint8_t> a = daemon->messages(2285).at(0).payload;
    ASSERT_EQ(a.size(), 264u);
    EXPECT_EQ(le32(a, 0), 0);
    // Of the four channels only camera 0 is enabled, not on PoE and not on protocol 1, so it alone
    // is sent to be switched on.
    EXPECT_EQ(le32(a, 256), 1);
    EXPECT_EQ(le32(a, 260), 1);
    EXPECT_EQ(camera(0).noise_reduction, 1);
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(camera(c).noise_reduction, 0) << c;
    // Stream type written where it differed; the rest of the camera record kept.
    EXPECT_EQ(camera(0).record_stream_type, 1);
    EXPECT_EQ(camera(2).record_stream_type, 1);
    EXPECT_EQ(camera(1).poe_channel, 3);
    // The camera conditions hold back only ANR: channel 3 has a disabled camera and still gets its
    // record settings. Channel 4 was not listed and stays unchanged.
    RecordRecord r = record(3);
    EXPECT_EQ(r.prevRecordOn, 1);
    EXPECT_EQ(r.prevRecordDuration, 5);
    EXPECT_EQ(r.postRecordDuration, 30);
    EXPECT_EQ(r.audioEnable, 1);
    EXPECT_EQ(r.recordExpDate, 7);
    EXPECT_EQ(record(4).postRecordDuration, 0);
    EXPECT_EQ(only_log_entry().parameter, 906);

    // ANR off reaches every camera that has it on, whatever the camera.
    daemon->clear();
    // Camera 0 needs no seeding, since the first request left its ANR on. With cameras 1 and 2
    // that makes three to switch off; camera 3 has it off already and is not counted.
    seed_camera(1, 1, 3, 0, 1, 1);
    seed_camera(2, 1, 0, 1, 1, 1);
    EXPECT_EQ(post_json("/6045", settings(0, "[0,1,2,3]", 4)).body, "{\"resp\":0}");
    a = daemon->messages(2285).at(0).payload;
    EXPECT_EQ(le32(a, 256), 3);
    EXPECT_EQ(le32(a, 260), 0);
    for (int c = 0; c <= 2; ++c)
        EXPECT_EQ(camera(c).noise_reduction, 0) << c;
}

// The answer is -1 only when the flag is set, the count is above one and a result within the count
// is not 0. The count meant is the daemon's own: every request here lists a single channel, yet an
// answer claiming two results can fail it.
TEST_F(RecordSettings, anr_answer_rule_and_error_forms)
{
    struct {
        std::vector<uint8_t> answer;
        const char *body;
    } cases[] = {
        {anr_answer(1, 2, {0, 5}), "{\"resp\":-1}"},
        {anr_answer(1, 1, {5}), "{\"resp\":0}"},   // one camera: always 0
        {anr_answer(0, 2, {5, 5}), "{\"resp\":0}"}, // no flag
        {anr_answer(1, 2, {0, 0}), "{\"resp\":0}"},
        {anr_answer(1, 100000, {0}), "{\"resp\":0}"}, // count bounded by the 64 results
        {anr_answer(1, 100000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 9}),
         "{\"resp\":-1}"},
        {std::vector<uint8_t>(519, 0), "{status:\"CGI ERROR\"}"}, // too short for its record
    };
    for (auto &c : cases) {
        daemon->answer(2285, c.answer);
        EXPECT_EQ(post_json("/6045", settings(1, "[0]", 1)).body, c.body);
    }
    // With no answer from the daemon the request ends in the same error text as a short one.
    daemon->silence(2285);
    EXPECT_EQ(post_json("/6045", settings(1, "[6]", 1)).body, "{status:\"CGI ERROR\"}");
    EXPECT_EQ(record(6).recordExpDate, 7); // stored before the daemon was asked
}

TEST_F(RecordSettings, failed_checks_store_and_send_nothing)
{
    // Each body breaks one rule. First come the required members, left out in turn, and a negative
    // duration; then the three switches at 2 and the stream type at 3, each one past its accepted
    // range; last, text that is not JSON.
    const std::string bad[] = {
        "{\"chnid\":[0],\"camAnr\":1,\"prevRecordDuration\":1,\"postRecordDuration\":1}",
        "{\"cnt\":1,\"camAnr\":1,\"prevRecordDuration\":1,\"postRecordDuration\":1}",
        "{\"cnt\":1,\"chnid\":[0],\"prevRecordDuration\":1,\"postRecordDuration\":1}",
        "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"postRecordDuration\":1}",
        "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"prevRecordDuration\":-1,\"postRecordDuration\":1}",
        "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"prevRecordDuration\":1}",
        "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"prevRecordDuration\":1,\"postRecordDuration\":1,\"prevRecordOn\":2}",
        "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"prevRecordDuration\":1,\"postRecordDuration\":1,\"postRecordOn\":2}",
        "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"prevRecordDuration\":1,\"postRecordDuration\":1,\"audioEnable\":2}",
        "{\"cnt\":1,\"chnid\":[0],\"camAnr\":1,\"prevRecordDuration\":1,\"postRecordDuration\":1,\"recordStreamType\":3}",
        "text",
    };
    // A refused request gives no output at all, unlike the error text used once the daemon has
    // been asked.
    for (const std::string &body : bad)
        EXPECT_EQ(post_json("/6045", body).raw, "") << body;
    EXPECT_TRUE(codes().empty());
}

TEST_F(RecordSettings, support_state_and_stream_lists)
{
    daemon->answer(2286, bytes_of(RecordSupportAnswer{3, 1}));
    EXPECT_EQ(get("/6046", "3").body, "{\"chnid\":3,\"support\":1}");
    EXPECT_EQ(daemon->messages(2286).at(0).payload, bytes_of(int32_t{3}));
    // The channel is checked before the daemon is asked, so the number of 2286 messages stays at
    // one.
    EXPECT_EQ(get("/6046", "64").raw, "");
    EXPECT_EQ(daemon->messages(2286).size(), 1u);
    // Four bytes hold only half of the two-number answer, which counts as an error and not as
    // support 0.
    daemon->answer(2286, {1, 0, 0, 0});
    EXPECT_EQ(get("/6046", "3").body, "{status:\"CGI ERROR\"}");
    daemon->silence(2286);
    EXPECT_EQ(get("/6046", "3").body, "{status:\"CGI ERROR\"}");

    StreamListAnswer l;
    memset(&l, 0, sizeof l);
    l.primary[0] = 4;
    l.primary[1] = 5;
    l.secondary[0] = 6;
    l.secondary[1] = 7;
    l.primary[2] = 99; // beyond the count: not shown
    l.count = 2;
    daemon->answer(3218, bytes_of(l));
    EXPECT_EQ(get("/6047").body, "{\"primary\":[4,5],\"secondary\":[6,7],\"size\":2}");
    EXPECT_TRUE(daemon->messages(3218).at(0).payload.empty());
    // The daemon's count is held within 0 to 64 before the lists are walked, and the answer
    // reports the bounded number: 100000 gives 64 and -5 gives 0.
    struct {
        int32_t count;
        size_t shown;
    } counts[] = {{100000, 64}, {-5, 0}, {64, 64}};
    for (auto &c : counts) {
        l.count = c.count;
        daemon->answer(3218, bytes_of(l));
        ParsedJson p(get("/6047").body);
        EXPECT_EQ(json_object_array_length(p.at("primary")), c.shown) << c.count;
        EXPECT_EQ(json_object_get_int(p.at("size")), static_cast<int>(c.shown));
    }
    // All zeros would read as an empty list, so the error can only come from the length.
    daemon->answer(3218, std::vector<uint8_t>(515, 0));
    EXPECT_EQ(get("/6047").body, "{status:\"CGI ERROR\"}");
}
