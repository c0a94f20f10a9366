// The package and file-name encodings and the package cipher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/webcodec.h"

namespace {

// The out_size argument is the room the encoder is told it has, so a test can shrink it to provoke
// a refusal. A negative result becomes "<refused>", which no encoded text can equal because angle
// brackets are outside the alphabet.
std::string url_encode(const std::string &in, size_t out_size = 256)
{
    std::vector<char> out(out_size);
    int n = base64EncodeUrl(in.data(), static_cast<int>(in.size()), out.data(), out.size());
    return n < 0 ? "<refused>" : std::string(out.data(), static_cast<size_t>(n));
}

std::string url_decode(const std::string &in, size_t out_size = 256)
{
    std::vector<char> out(out_size);
    int n = base64DecodeUrl(in.data(), static_cast<int>(in.size()), out.data(), out.size());
    return n < 0 ? "<refused>" : std::string(out.data(), static_cast<size_t>(n));
}

TEST(WebCodec, base64_url_names)
{
    // Each pair is checked in both directions. The lengths 1, 2 and 3 cover every remainder of a
    // three-byte group, and no padding is written. The bytes fb ff bf split into the six-bit
    // values 62, 63, 62, 63, which gives "-_-_" where plain base64 would give "+/+/".
    struct {
        std::string plain, encoded;
    } cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff\xbf", "-_-_"}, {"a/b?c", "YS9iP2M"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(url_encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(url_decode(c.encoded), c.plain) << c.encoded;
    }
    EXPECT_EQ(url_decode("Zm8="), "fo"); // padding accepted
    // Refused in turn: the two characters of the plain alphabet, a lone character that carries
    // only six bits, data after padding, and a space.
    for (const char *bad : {"Zm9v+", "Zm/v", "Z", "Zm=8", "a b"})
        EXPECT_EQ(url_decode(bad), "<refused>") << bad;
    // The room decides: 95 bytes encode to 127 characters, 96 do not fit in 128 bytes.
    EXPECT_EQ(url_encode(std::string(95, 'x'), 128).size(), 127u);
    // 96 bytes make exactly 128 characters, so an exact fit is refused and one spare byte is
    // needed. 95 bytes make 31 * 4 + 3 = 127.
    EXPECT_EQ(url_encode(std::string(96, 'x'), 128), "<refused>");
    // Decoding follows the same rule: three bytes of result do not fit in a room of three.
    EXPECT_EQ(url_decode("Zm9v", 3), "<refused>");
}

TEST(WebCodec, base64_package_text)
{
    unsigned char out[16];
    // Line breaks, both CR LF and a bare LF, are skipped between groups and add nothing to the six
    // decoded bytes.
    const char text[] = "Zm9v\r\nYmFy\n";
    int n = zu_base64_decode(text, strlen(text), out, sizeof out);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 6), "foobar");
    EXPECT_EQ(zu_base64_decode("Zm9v", 4, out, 2), -1);
    // The minus sign belongs to the URL alphabet only, so this decoder refuses it.
    EXPECT_EQ(zu_base64_decode("Zm-v", 4, out, sizeof out), -1);
}

TEST(WebCodec, package_cipher_needs_the_right_key_and_an_intact_package)
{
    const std::string plain = "PK archive bytes";
    const unsigned char nonce[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    std::vector<unsigned char> sealed(plain.size() + 28);
    int n = aesEncryWeb(reinterpret_cast<const unsigned char *>(plain.data()), static_cast<int>(plain.size()), "key",
                        nonce, sealed.data(), static_cast<int>(sealed.size()));
    // Must stop the test on failure, since n is later used as a length and n - 1 as an index.
    ASSERT_EQ(n, static_cast<int>(plain.size()) + 28);
    std::vector<unsigned char> out(sealed.size());
    int m = aesDecryWeb(sealed.data(), n, "key", out.data(), static_cast<int>(out.size()));
    ASSERT_EQ(m, static_cast<int>(plain.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(m)), plain);

    // A key that differs in one letter must give an error, not garbled plain text.
    EXPECT_EQ(aesDecryWeb(sealed.data(), n, "kez", out.data(), static_cast<int>(out.size())), -1);
    EXPECT_EQ(aesDecryWeb(sealed.data(), n, "", out.data(), static_cast<int>(out.size())), -1);
    // 27 is one less than the 28 bytes that sealing adds, so not even an empty message could be
    // that short.
    EXPECT_EQ(aesDecryWeb(sealed.data(), 27, "key", out.data(), static_cast<int>(out.size())), -1);
    EXPECT_EQ(aesDecryWeb(sealed.data(), n, "key", out.data(), 3), -1); // no room
    // Flips one bit per round in a fresh copy, at the first byte, at byte 12 and at the last of
    // the 44 bytes, so each failure comes from that single change.
    for (int at : {0, 12, n - 1}) {
        std::vector<unsigned char> bad = sealed;
        bad[static_cast<size_t>(at)] ^= 1;
        EXPECT_EQ(aesDecryWeb(bad.data(), n, "key", out.data(), static_cast<int>(out.size())), -1) << at;
    }
}

} // namespace
