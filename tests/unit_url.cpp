// The percent encoder and in-place decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/url.h"

TEST(UrlEncode, cases)
{
    struct Case {
        std::string in;
        // The whole buffer, terminator included: "a%20" needs 5 bytes.
        size_t size;
        std::string out;
        int rc;
    } cases[] = {
        {"", 128, "", 0},
        {"Abc-_.~09", 128, "Abc-_.~09", 0},
        {"a b", 128, "a%20b", 0},
        {"p@ss/w%rd+", 128, "p%40ss%2Fw%25rd%2B", 0},
        {"\xC3\xA9", 128, "%C3%A9", 0},
        {"ab", 3, "ab", 0},                 // exactly fits with the terminator
        {"abc", 3, "ab", -1},
        {"a b", 4, "a", -1},                // an escape is never split
        {"a b", 5, "a%20", -1},
        {std::string(32, '#'), 128, [] {
             // 32 * 3 = 96 characters and a terminator.
             std::string s;
             for (int i = 0; i < 32; ++i)
                 s += "%23";
             return s;
         }(), 0},                           // the longest field still fits 128 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // Filled with 'Z', so the terminator must come from the encoder, also in the cases that
        // return -1.
        std::vector<char> buf(c.size, 'Z');
        EXPECT_EQ(get_url_encode(c.in.c_str(), buf.data(), buf.size()), c.rc);
        EXPECT_EQ(std::string(buf.data()), c.out);
    }
    // Room for the terminator alone: the result is an empty text and -1.
    char one[1] = {'Z'};
    EXPECT_EQ(get_url_encode("x", one, 1), -1);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(get_url_encode("x", nullptr, 8), -1);
    char buf[8] = "Z";
    EXPECT_EQ(get_url_encode(nullptr, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
}

TEST(UrlDecode, cases)
{
    // Only '%' with two hex digits is decoded, and '+' stays. Decoded text is not read again: in
    // "%%41" the first '%' is kept and "%41" becomes 'A'.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a%20b", "a b"},
        {"%41%62%2f%2F", "Ab//"},
        {"a+b", "a+b"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%%41", "%A"},
        {"%C3%A9", "\xC3\xA9"},
        {"x%00y", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // Decoding happens in place, so it needs a writable copy; the result never outgrows the
        // input.
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back('\0');
        // For "x%00y" the length is 1, because a decoded zero byte ends the text.
        EXPECT_EQ(get_url_decode(buf.data()), static_cast<int>(c.out.size()));
        EXPECT_EQ(std::string(buf.data()), c.out);
    }
    EXPECT_EQ(get_url_decode(nullptr), -1);
}

TEST(UrlCodec, encoding_then_decoding_gives_the_text_back)
{
    std::string all;
    // Zero is left out, as it would end the C string.
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    // At worst each byte becomes three characters: 255 * 3 + 1 = 766.
    std::vector<char> buf(all.size() * 3 + 1);
    ASSERT_EQ(get_url_encode(all.c_str(), buf.data(), buf.size()), 0);
    get_url_decode(buf.data());
    EXPECT_EQ(std::string(buf.data()), all);
}
