// Batch camera upgrades: the request bytes of an upgrade from the uploaded image and from an
// address, the state text and answer, stop, the alive check and the error forms.
#include "tests/camera_channel_helpers.h"

using namespace cam_test;

namespace {

// Adds nothing to ChannelTest, and only gives these tests a suite name of their own.
class Upgrade : public ChannelTest {};

// Builds the state reply of 264 bytes: a 64-bit channel mask, then one 32-bit state for each of 64
// channels (8 + 64 * 4). Each pair is {channel, state}, so channel 63 lands at offset 260.
// Channels not named keep state 0.
std::vector<uint8_t> state_payload(uint64_t mask, std::vector<std::pair<int, int32_t>> states)
{
    Payload p(264);
    memcpy(p.b.data(), &mask, 8);
    for (auto &s : states)
        p.i32(8 + 4 * static_cast<size_t>(s.first), s.second);
    return p.b;
}

} // namespace

// Character i of a mask string becomes bit i, so the '1' at index 2 is sent as 4. The reset mask
// goes out inverted: 64 zeros become all ones.
TEST_F(Upgrade, upload_upgrade_sends_the_mask_and_the_complement_of_the_reset_mask)
{
    daemon->answer(3385, ints({0}));
    std::string chn(64, '0'), reset(64, '0');
    chn[2] = '1';
    EXPECT_EQ(post_json("/2078", obj({{"chnMask", q(chn)}, {"resetMask", q(reset)}, {"fileSize", "123456"}})).body,
              "{\"res\":0}");
    std::vector<uint8_t> p = sent(3385);
    ASSERT_EQ(p.size(), 280u);
    EXPECT_EQ(le64(p, 0), 4u);
    EXPECT_EQ(le64(p, 8), ~uint64_t{0});
    EXPECT_EQ(le32(p, 16), 123456);
    // Nothing follows the file size: the address and path texts that the address form puts here
    // stay empty.
    EXPECT_TRUE(video_test::all_zero(p, 20, 280));

    daemon->clear();
    daemon->answer(3385, ints({-2}));
    // 68 ones still give a full 64-bit mask, as characters past the 64th are ignored. In "01x1"
    // only indexes 1 and 3 count, so 'x' and the missing rest are zeros and the inverse of 0b1010
    // is sent.
    chn.assign(64, '1');
    reset = "01x1";
    EXPECT_EQ(post_json("/2078", obj({{"chnMask", q(chn + "1111")}, {"resetMask", q(reset)}})).body, "{\"res\":-2}");
    p = sent(3385);
    EXPECT_EQ(le64(p, 0), ~uint64_t{0});
    EXPECT_EQ(le64(p, 8), ~uint64_t{0b1010});

    daemon->clear();
    EXPECT_EQ(post_json("/2078", "{").body, kErrJson);
    EXPECT_EQ(post_json("/2078", "").body, kErrJson);
    // Both bad bodies were turned down before a request went out.
    EXPECT_TRUE(daemon->messages(3385).empty());
    // Three bytes are too short for the 32-bit result, and this ends in the same error as no reply
    // at all.
    daemon->answer(3385, {1, 2, 3});
    EXPECT_EQ(post_json("/2078", "{}").body, kErrJson);
    daemon->silence(3385);
    EXPECT_EQ(post_json("/2078", "{}").body, kErrJson);
}

TEST_F(Upgrade, state_lists_the_channels_being_upgraded)
{
    // Mask 5 is channels 0 and 2. Channel 1 has state 99 in the reply but its bit is clear, so no
    // status1 line appears.
    daemon->answer(3386, state_payload(5, {{0, 7}, {1, 99}, {2, 9}}));
    CgiResponse res = get("/2079");
    std::string mask = "101" + std::string(61, '0');
    EXPECT_EQ(res.body, "chnid=5\r\nstatus0=7\r\nstatus2=9\r\nchnMask=" + mask + "\r\n");
    EXPECT_TRUE(res.has_header("Content-type: text/plain"));
    EXPECT_TRUE(sent(3386).empty());

    // The mask is printed as a signed number, so all 64 bits set reads -1. Channel 63 checks the
    // last state slot.
    daemon->answer(3386, state_payload(~uint64_t{0}, {{63, -1}}));
    std::string all = get("/2079").body;
    EXPECT_EQ(all.rfind("chnid=-1\r\nstatus0=0\r\n", 0), 0u) << all;
    EXPECT_NE(all.find("status63=-1\r\nchnMask=" + std::string(64, '1') + "\r\n"), std::string::npos);

    // One byte short of 264 gives the text error, whereas silence gives the JSON one.
    daemon->answer(3386, std::vector<uint8_t>(263, 0));
    EXPECT_EQ(get("/2079").body, kErrText);
    daemon->silence(3386);
    EXPECT_EQ(get("/2079").body, kErrJson);
}

TEST_F(Upgrade, address_upgrade_takes_channels_modulo_64_and_reports_their_states)
{
    // The reply names channels 1, 3 and 40, deliberately different from the request, to show which
    // part of the answer comes from where.
    daemon->answer(3379, state_payload((uint64_t{1} << 1) | (uint64_t{1} << 3) | (uint64_t{1} << 40), {{1, 100}, {3, -1}, {40, 5}}));
    // 67 modulo 64 is 3, which is already listed; "x", null and -5 set no bit. The mask sent is
    // therefore 2 + 8 = 10. The answer's chnid repeats that requested mask, while status and
    // chnMask follow the reply, with channel 40 included.
    CgiResponse res = post_json("/2080", "{\"chnAry\":[1,3,\"x\",null,-5,67],\"reset\":4294967296,\"url\":\"http://fw.example/c.bin\"}");
    EXPECT_EQ(res.body, "{\"chnid\":10,\"status\":[100,-1,5],\"chnMask\":\"0101" + std::string(36, '0') + "1" +
                            std::string(23, '0') + "\"}");
    std::vector<uint8_t> p = sent(3379);
    ASSERT_EQ(p.size(), 280u);
    EXPECT_EQ(le64(p, 0), 10u);
    // Here reset is a plain number and is sent as it came, 1 << 32, without the inversion of the
    // upload form.
    EXPECT_EQ(le64(p, 8), uint64_t{1} << 32);
    EXPECT_EQ(le32(p, 16), 0);
    EXPECT_EQ(cstr_at(p, 20, 128), "http://fw.example/c.bin");
    EXPECT_EQ(cstr_at(p, 148, 128), "/dev/shm/updateIPCFM.bin");
    EXPECT_EQ(le32(p, 276), 0);

    daemon->clear();
    daemon->answer(3379, state_payload(0, {}));
    // The address field holds 128 bytes, so 300 characters are cut to 127 and a terminator.
    post_json("/2080", "{\"url\":\"" + std::string(300, 'u') + "\"}");
    EXPECT_EQ(cstr_at(sent(3379), 20, 128), std::string(127, 'u'));
    daemon->clear();
    EXPECT_EQ(post_json("/2080", "{").body, kErrJson);
    EXPECT_TRUE(daemon->messages(3379).empty());
    // The same short reply that gives the text error for "/2079" gives the JSON error here.
    daemon->answer(3379, std::vector<uint8_t>(263, 0));
    EXPECT_EQ(post_json("/2080", "{}").body, kErrJson);
}

TEST_F(Upgrade, stop_writes_nothing_and_alive_answers_whether_a_text_came)
{
    CgiResponse res = post_json("/2081", "{\"stop\":1}");
    // raw covers the headers too, so not even those are written. With no answer to wait on, the
    // test waits for the request to reach the daemon before it reads the message.
    EXPECT_EQ(res.raw, "");
    ASSERT_TRUE(daemon->wait_for(3390));
    EXPECT_EQ(daemon->messages(3390).at(0).payload, ints({1}));
    daemon->clear();
    EXPECT_EQ(post_json("/2081", "{").raw, "");
    // Stop does not wait for the daemon, so a stray request could still be on its way. Settling
    // first makes the empty list mean something.
    daemon->settle();
    EXPECT_TRUE(daemon->messages(3390).empty());

    // Any text counts, whether a POST body or a GET query; an empty query gives the error.
    EXPECT_EQ(post_json("/2082", "{}").body, "CGI SUCCESS");
    EXPECT_EQ(get("/2082", "x").body, "CGI SUCCESS");
    EXPECT_EQ(get("/2082").body, kErrText);
}
