// Privacy masks through the real CGI: the recorder's stored masks, and the camera's masks
// written, read, deleted and edited through the daemon.
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

using namespace video_test;

namespace {

// The key is unquoted, so this answer is not valid JSON and tests compare it as plain text.
// Commands 6173 and 6198 refuse with it, while 6115 and 6116 refuse with a bare CGI ERROR.
const char kJsonError[] = "{status:\"CGI ERROR\"}";

// `n` areas whose values differ by index.
std::string areas(int n)
{
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        // The offsets of 100 and 200 keep start_x, start_y and area_id apart, so swapped fields
        // show up. Area 5, for example, gets start_x 105, start_y 205 and fill_color 1.
        s += std::string(i ? "," : "") + "{\"area_id\":" + k + ",\"enable\":1,\"start_x\":" + std::to_string(i + 100) +
             ",\"start_y\":" + std::to_string(i + 200) + ",\"area_width\":30,\"area_height\":40,\"fill_color\":" +
             std::to_string(i % 4) + ",\"ratio\":2,\"name\":\"m" + k + "\"}";
    }
    return s + "]";
}

// One camera mask answer record of channel `id` reporting `max_sum` masks.
std::vector<uint8_t> mask_answer(int32_t id, int32_t max_sum)
{
    // The record is a head of 120 bytes, 28 slots of 96 bytes (2688) and a tail of 24 bytes from
    // offset 2808. Whatever is not written below stays zero.
    std::vector<uint8_t> r(2832, 0);
    put32(r, 0, id);
    put32(r, 4, 1);
    put32(r, 8, 4);
    put32(r, 12, 2);
    // The text fills bytes 16 to 47 completely, so a reader that looked for a terminator would run
    // on into the integer at 48.
    put_text(r, 16, std::string(32, 'v')); // unterminated
    put32(r, 48, 3);
    put32(r, 52, 1);
    put_text(r, 56, "0;1;2");
    for (int i = 0; i < 28; ++i) {
        size_t a = 120 + 96 * static_cast<size_t>(i);
        // Offset a + 4 is left at zero, which is why the read test expects "enable":0 in a slot
        // that is otherwise filled.
        put32(r, a, i);
        put32(r, a + 8, 10 * i);
        put32(r, a + 12, 10 * i + 1);
        put32(r, a + 16, 50);
        put32(r, a + 20, 60);
        put32(r, a + 24, 3);
        put32(r, a + 28, 4);
        put_text(r, a + 32, "area" + std::to_string(i));
    }
    put32(r, 2808, 1);
    put32(r, 2812, 8);
    put32(r, 2824, 1);
    // This last integer decides how many areas the CGI lists: 2 gives two, 30 is cut to the 28
    // slots and -7 gives none.
    put32(r, 2828, max_sum);
    return r;
}

// Fixture of the privacy tests. The recorded messages are cleared after the base set-up, so each
// test counts only what its own requests cause.
class PrivacyTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
};

} // namespace

TEST_F(PrivacyTest, recorder_masks_of_every_channel)
{
    // The lowest and the highest channel stand for the range. Both have a record before any test
    // writes one, and its first integer is the channel.
    for (int chn : {0, 63}) {
        std::vector<uint8_t> rec = stored(*root, "privacy_mask", chn);
        ASSERT_EQ(rec.size(), 1252u);
        EXPECT_EQ(le32(rec, 0), chn);
    }
    // A stored mask shows in its channel's entry.
    std::vector<uint8_t> rec(1252, 0);
    put32(rec, 0, 5);
    // The record is a channel integer plus 24 masks of 52 bytes, 4 + 24 * 52 = 1252. Slot 23, the
    // last, starts at 1200, so a list that stops one mask early fails below.
    size_t a = 4 + 52 * 23;
    for (int i = 0; i < 9; ++i)
        put32(rec, a + 4 * static_cast<size_t>(i), 11 + i);
    in_store([&] {
        // The bare data pointer carries no length, so the size given in the kind has to equal the
        // 1252 bytes of rec. The 5 is the channel the entry is looked up by.
        zudb_record_write(SQLITE_FILE_NAME, ZudbKind{"privacy_mask", 1252}, 5, 0, rec.data());
        return std::vector<uint8_t>();
    });
    Json a18 = parse(post_json("/6018", "").body);
    ASSERT_TRUE(a18 && json_object_is_type(a18.get(), json_type_array));
    // The array position is the channel, so entry 5 must have id 5 and entry 63 must have id 63.
    ASSERT_EQ(json_object_array_length(a18.get()), 64u);
    json_object *e = json_object_array_get_idx(a18.get(), 5);
    EXPECT_EQ(keys_of(e), (std::vector<std::string>{"id", "area"}));
    EXPECT_EQ(json_object_get_int(member(e, "id")), 5);
    ASSERT_EQ(json_object_array_length(member(e, "area")), 24u);
    // The nine stored integers 11 to 19 come out in record order, so the exact text proves both
    // the key order and the offsets.
    EXPECT_EQ(str(json_object_array_get_idx(member(e, "area"), 23)),
              "{\"area_id\":11,\"enable\":12,\"start_x\":13,\"start_y\":14,\"area_width\":15,\"area_height\":16,"
              "\"width\":17,\"height\":18,\"fill_color\":19}");
    EXPECT_EQ(json_object_get_int(member(json_object_array_get_idx(a18.get(), 63), "id")), 63);
    // The stored masks are answered without asking the daemon anything.
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PrivacyTest, camera_mask_write_payload)
{
    // The "delMask" value is -(2^32), whose low 32 bits are zero. If it were cut to 32 bits it
    // would arrive as 0, so the 64-bit comparison below would fail.
    ASSERT_EQ(post_json("/6019", "{\"enable\":1,\"cgiSdkFlag\":2,\"num\":20,\"areaMaskEnable\":3,\"mosaicSupport\":1,"
                                 "\"mosaicNum\":12,\"delMask\":-4294967296,\"cnt\":2,\"chnid\":[2,99,5],\"area\":" +
                                     areas(30) + "}")
                  .body,
              "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 1);
    ASSERT_EQ(codes_of(m), std::vector<int32_t>{2509});
    const std::vector<uint8_t> &p = m[0].payload;
    // 192 bytes of head, 28 slots of 96 bytes and 24 bytes of tail make 2904. The size is asserted
    // first because the checks below index into the payload.
    ASSERT_EQ(p.size(), 2904u);
    // "cnt" 2 takes [2, 99]: only channel 2 is marked.
    EXPECT_EQ(std::string(p.begin(), p.begin() + 64), "00" + std::string("1") + std::string(61, '0'));
    EXPECT_TRUE(all_zero(p, 64, 76));
    EXPECT_EQ(le32(p, 76), 1);
    EXPECT_EQ(le32(p, 80), 20);
    EXPECT_EQ(le32(p, 84), 2);
    EXPECT_TRUE(all_zero(p, 88, 124));
    EXPECT_EQ(le32(p, 124), 3);
    EXPECT_TRUE(all_zero(p, 128, 192));
    // 20 + 12 masks asked: the 28 slots are filled, the 29th area and later are not sent.
    for (size_t i = 0; i < 28; ++i) {
        // Slot 27 ends at 2880, where "mosaicSupport" is stored. A 29th area would therefore
        // overwrite the tail, and the check at 2880 would catch it.
        size_t a = 192 + 96 * i;
        EXPECT_EQ(le32(p, a), static_cast<int32_t>(i));
        EXPECT_EQ(le32(p, a + 4), 1);
        EXPECT_EQ(le32(p, a + 8), static_cast<int32_t>(i + 100));
        EXPECT_EQ(le32(p, a + 12), static_cast<int32_t>(i + 200));
        EXPECT_EQ(le32(p, a + 16), 30);
        EXPECT_EQ(le32(p, a + 20), 40);
        EXPECT_EQ(le32(p, a + 24), static_cast<int32_t>(i % 4));
        EXPECT_EQ(le32(p, a + 28), 2);
        EXPECT_EQ(cstr_at(p, a + 32, 64), "m" + std::to_string(i));
    }
    EXPECT_EQ(le32(p, 2880), 1);
    EXPECT_EQ(le32(p, 2884), 12);
    EXPECT_EQ(le64(p, 2888), static_cast<uint64_t>(-4294967296LL));
    EXPECT_TRUE(all_zero(p, 2896, 2904));

    // Fewer masks than areas sent; a missing element leaves its slot zero; no "delMask".
    daemon->clear();
    // "cnt" may exceed the list: the walk ends with the four elements, skips "x" and -1 and marks
    // 63 and 0. The second area is the number 5, not an object, and a third does not exist.
    ASSERT_EQ(post_json("/6019", "{\"num\":3,\"mosaicNum\":0,\"cnt\":64,\"chnid\":[63,0,\"x\",-1],\"area\":[{\"area_id\":"
                                 "7},5]}")
                  .body,
              "OK");
    std::vector<uint8_t> q = await_messages(*daemon, 1).at(0).payload;
    EXPECT_EQ(std::string(q.begin(), q.begin() + 64), "1" + std::string(62, '0') + "1");
    EXPECT_EQ(le32(q, 192), 7);
    EXPECT_TRUE(all_zero(q, 192 + 96, 2880));
    EXPECT_EQ(le64(q, 2888), 0u);
    // A negative or huge mask count takes nothing or at most the 28 slots.
    daemon->clear();
    // The count used is "num" plus "mosaicNum", here -5 + 2 = -3, so no slot is filled although
    // three areas are sent.
    ASSERT_EQ(post_json("/6019", "{\"num\":-5,\"mosaicNum\":2,\"cnt\":1,\"chnid\":[1],\"area\":" + areas(3) + "}").body, "OK");
    // The two counts add up to 4294967294, which would wrap to -2 in 32 bits and send nothing. The
    // filled slot 27 checked below shows that the sum is limited to 28 instead.
    ASSERT_EQ(post_json("/6019", "{\"num\":2147483647,\"mosaicNum\":2147483647,\"cnt\":1,\"chnid\":[1],\"area\":" +
                                     areas(29) + "}").body,
              "OK");
    // The messages are told apart by arrival order: the first belongs to the negative count, the
    // second to the huge one.
    m = await_messages(*daemon, 2);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_TRUE(all_zero(m[0].payload, 192, 2880));
    EXPECT_EQ(le32(m[1].payload, 192 + 96 * 27), 27);

    daemon->clear();
    // The bodies lack "cnt", "area" or "chnid" in turn, and the last is not JSON. The answer is an
    // empty body rather than an error text, and nothing is sent.
    for (const char *body : {"{\"area\":[],\"chnid\":[]}", "{\"cnt\":1,\"chnid\":[]}", "{\"cnt\":1,\"area\":[]}", "nope"})
        EXPECT_EQ(post_json("/6019", body).body, "") << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PrivacyTest, camera_mask_read)
{
    std::vector<uint8_t> two = mask_answer(3, 30); // more masks than the record holds
    std::vector<uint8_t> second = mask_answer(4, 2);
    two.insert(two.end(), second.begin(), second.end());
    two.resize(two.size() + 100); // a partial third record is not read
    daemon->answer(2502, two);
    Json a = parse(post_json("/6115", "{\"id\":3}").body);
    ASSERT_TRUE(a && json_object_is_type(a.get(), json_type_array));
    ASSERT_EQ(json_object_array_length(a.get()), 2u);
    json_object *r = json_object_array_get_idx(a.get(), 0);
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"id", "num", "maxPtzZoomRatio", "areaEnable", "enable", "sdkversion",
                                                    "cgiSdkFlag", "colorList", "mosaicSupport", "mosaicNum",
                                                    "colorSupport", "maxMaskSum", "area"}));
    EXPECT_EQ(std::string(json_object_get_string(member(r, "sdkversion"))), std::string(32, 'v'));
    EXPECT_STREQ(json_object_get_string(member(r, "colorList")), "0;1;2");
    EXPECT_EQ(json_object_array_length(member(r, "area")), 28u);
    // The CGI adds "width" 460 and "height" 260, which the mask record does not hold. "left" to
    // "bottom" repeat start_x, start_y, area_width and area_height, so "right" is the width 50 and
    // not 270 + 50.
    EXPECT_EQ(str(json_object_array_get_idx(member(r, "area"), 27)),
              "{\"area_id\":27,\"enable\":0,\"start_x\":270,\"start_y\":271,\"area_width\":50,\"area_height\":60,"
              "\"width\":460,\"height\":260,\"fill_color\":3,\"left\":270,\"top\":271,\"right\":50,\"bottom\":60,"
              "\"ratio\":4,\"name\":\"area27\"}");
    json_object *r2 = json_object_array_get_idx(a.get(), 1);
    EXPECT_EQ(json_object_get_int(member(r2, "id")), 4);
    EXPECT_EQ(json_object_array_length(member(r2, "area")), 2u);
    // The request is the channel alone, as a 32-bit little-endian integer.
    EXPECT_EQ(daemon->messages().at(0).payload, (std::vector<uint8_t>{3, 0, 0, 0}));

    daemon->answer(2502, mask_answer(3, -7));
    Json b = parse(post_json("/6115", "{\"id\":3}").body);
    EXPECT_EQ(json_object_array_length(member(json_object_array_get_idx(b.get(), 0), "area")), 0u);
    // One byte short of a record leaves no whole record to read, which is an error and not an
    // empty array.
    daemon->answer(2502, std::vector<uint8_t>(2831, 0));
    EXPECT_EQ(post_json("/6115", "{\"id\":3}").body, "CGI ERROR");
    daemon->silence(2502);
    EXPECT_EQ(post_json("/6115", "{\"id\":3}").body, "CGI ERROR");
    // Clearing drops the requests sent above, so the last check proves that these three bodies are
    // refused before the daemon is asked.
    daemon->clear();
    for (const char *body : {"{\"id\":64}", "{}", "nope"})
        EXPECT_EQ(post_json("/6115", body).body, "CGI ERROR") << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(PrivacyTest, model_type_delete_and_edit)
{
    // The daemon's status goes into the answer unchanged, also when it is negative as for 3353
    // below. Each command has its own key, "result" or "res".
    daemon->answer_status(2503, 2);
    EXPECT_EQ(post_json("/6116", "{\"id\":6}").body, "{ \"result\": 2 }");
    daemon->answer_status(3353, -3);
    EXPECT_EQ(post_json("/6198", "{\"chnid\":6,\"maskid\":9}").body, "{ \"res\": -3 }");
    // 24 is the highest "area_id" accepted; 25 is refused below. The OK comes without a status
    // having been set for 2508.
    EXPECT_EQ(post_json("/6173", "{\"chan_id\":6,\"area_id\":24}").body, "OK");
    std::vector<DaemonMessage> m = await_messages(*daemon, 3);
    ASSERT_EQ(codes_of(m), (std::vector<int32_t>{2503, 3353, 2508}));
    EXPECT_EQ(m[0].payload, (std::vector<uint8_t>{6, 0, 0, 0}));
    EXPECT_EQ(m[1].payload, (std::vector<uint8_t>{6, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(m[2].payload, (std::vector<uint8_t>{6, 0, 0, 0, 24, 0, 0, 0}));

    daemon->clear();
    for (const char *body : {"{\"chan_id\":6,\"area_id\":25}", "{\"chan_id\":6,\"area_id\":-1}",
                             "{\"chan_id\":64,\"area_id\":0}", "{\"area_id\":0}", "{\"chan_id\":0}", "nope"})
        EXPECT_EQ(post_json("/6173", body).body, kJsonError) << body;
    for (const char *body : {"{\"chnid\":64,\"maskid\":0}", "{\"maskid\":0}", "{\"chnid\":1}", "nope"})
        EXPECT_EQ(post_json("/6198", body).body, kJsonError) << body;
    for (const char *body : {"{\"id\":-1}", "nope"})
        EXPECT_EQ(post_json("/6116", body).body, "CGI ERROR") << body;
    EXPECT_TRUE(daemon->messages().empty());

    // Three bytes cannot hold a 32-bit status and neither can an empty payload. Both count as
    // failures, just like the silence set up further down.
    daemon->answer(2503, {1, 2, 3});
    daemon->answer(3353, {});
    EXPECT_EQ(post_json("/6116", "{\"id\":6}").body, "CGI ERROR");
    EXPECT_EQ(post_json("/6198", "{\"chnid\":6,\"maskid\":9}").body, kJsonError);
    daemon->silence(2503);
    daemon->silence(3353);
    EXPECT_EQ(post_json("/6116", "{\"id\":6}").body, "CGI ERROR");
    EXPECT_EQ(post_json("/6198", "{\"chnid\":6,\"maskid\":9}").body, kJsonError);
}

TEST_F(PrivacyTest, against_the_simulated_camera)
{
    // The scripted daemon is given up before the simulated one starts, so the requests below are
    // answered by the simulation and no message can be inspected.
    daemon.reset();
    SimDaemon sim(*root);
    ASSERT_TRUE(sim.listening());
    Json a = parse(post_json("/6115", "{\"id\":2}").body);
    json_object *r = json_object_array_get_idx(a.get(), 0);
    EXPECT_EQ(json_object_get_int(member(r, "maxMaskSum")), 4);
    ASSERT_EQ(post_json("/6019", "{\"enable\":1,\"num\":2,\"cnt\":2,\"chnid\":[2,40],\"area\":" + areas(2) + "}").body,
              "OK");
    // Declared outside the loop so that the last answer read is still there for the checks on area
    // 1.
    Json b;
    // The write is not answered: poll until the camera took it.
    for (int i = 0; i < 200; ++i) {
        // One full request per pass. If "enable" never becomes 1, the loop ends after 200 passes
        // and the checks on area 1 report the failure.
        b = parse(post_json("/6115", "{\"id\":2}").body);
        if (json_object_get_int(member(json_object_array_get_idx(b.get(), 0), "enable")) == 1)
            break;
    }
    json_object *area1 = json_object_array_get_idx(member(json_object_array_get_idx(b.get(), 0), "area"), 1);
    EXPECT_EQ(json_object_get_int(member(area1, "start_x")), 101);
    EXPECT_STREQ(json_object_get_string(member(area1, "name")), "m1");
    EXPECT_EQ(post_json("/6173", "{\"chan_id\":2,\"area_id\":1}").body, "OK");
    // Only the shape is checked: "result" must follow the opening brace and a space, whatever
    // value the simulation gives.
    EXPECT_EQ(post_json("/6116", "{\"id\":2}").body.find("\"result\""), 2u);
    EXPECT_EQ(post_json("/6198", "{\"chnid\":2,\"maskid\":1}").body, "{ \"res\": 0 }");
    // Channel 40 was listed in the write that answered OK, yet deleting gives -1 and reading
    // fails. OK from 6019 therefore does not prove that each listed channel took the masks.
    EXPECT_EQ(post_json("/6198", "{\"chnid\":40,\"maskid\":1}").body, "{ \"res\": -1 }");
    EXPECT_EQ(post_json("/6115", "{\"id\":40}").body, "CGI ERROR");
}
