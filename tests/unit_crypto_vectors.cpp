// The digests, the package cipher and the P2P seal against known answers and against the crypto
// library's generic interface: the product calls the block functions directly, and both ends of a
// P2P link use the same code, so only an outside reference shows a wrong counter or key schedule.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/p2p.h"
#include "platform/webcodec.h"

namespace {

// Two lowercase digits per byte, high nibble first, so 0x0b gives "0b". Comparing text instead of
// raw bytes lets a failed check print both digests.
std::string hex(const uint8_t *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(CryptoVectors, digests_and_keyed_digest)
{
    // Sized for the longest digest here. MD5 fills only the first 16 bytes, which is why its check
    // passes 16 and not 32 to hex.
    uint8_t out[32];
    nvr_md5("abc", 3, out);
    EXPECT_EQ(hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
    nvr_sha256("abc", 3, out);
    EXPECT_EQ(hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Published HMAC-SHA-256 cases: a short key, a text key, and a key longer than the block.
    struct Case {
        std::string key, data, mac;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case &c : cases) {
        nvr_hmac_sha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out);
        EXPECT_EQ(hex(out, 32), c.mac) << c.data;
    }

    // Random output has no known answer, so two draws are compared. 64 bytes make a chance match
    // negligible, and the zeroed buffers would compare equal if neither call wrote anything.
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_TRUE(nvr_random(a, sizeof a));
    ASSERT_TRUE(nvr_random(b, sizeof b));
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

// The package cipher is AES-256-GCM under SHA-256 of the key text, nonce first and tag last.
TEST(CryptoVectors, package_cipher_matches_the_generic_gcm)
{
    // The lengths cover an empty text, a partial block, exactly one AES block, two blocks plus 5
    // bytes, and a long run that carries the counter through 63 blocks.
    for (size_t len : {size_t{0}, size_t{1}, size_t{16}, size_t{37}, size_t{1000}}) {
        std::vector<unsigned char> plain(len + 1); // never empty: a null text is refused
        for (size_t i = 0; i < len; ++i)
            plain[i] = static_cast<unsigned char>(i * 7 + 3);
        plain.resize(len);
        plain.shrink_to_fit();
        // With len 0 the shrunk vector may hand out a null data(), so this byte supplies a valid
        // pointer of which nothing is read.
        unsigned char none = 0;
        const unsigned char *text = len ? plain.data() : &none;
        const unsigned char nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // The 28 extra bytes are the 12-byte nonce in front and the 16-byte tag behind: 37 bytes
        // of text seal to 65.
        std::vector<unsigned char> sealed(len + 28);
        ASSERT_EQ(aesEncryWeb(text, static_cast<int>(len), "secret", nonce, sealed.data(),
                              static_cast<int>(sealed.size())),
                  static_cast<int>(len + 28));

        // The reference key is derived here by hand, so a change in how the cipher turns its key
        // text into a key shows up as a mismatch.
        uint8_t key[32];
        nvr_sha256("secret", 6, key);
        std::vector<unsigned char> ref(len + 16);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int n = 0, fin = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr), 1);
        // The nonce length has to be set after the cipher is chosen and before key and nonce are
        // loaded, hence the two init calls.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr), 1);
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce), 1);
        if (len > 0) {
            ASSERT_EQ(EVP_EncryptUpdate(ctx, ref.data(), &n, plain.data(), static_cast<int>(len)), 1);
        }
        ASSERT_EQ(EVP_EncryptFinal_ex(ctx, ref.data() + n, &fin), 1);
        // The tag exists only once the final call has run. It goes right behind the ciphertext, so
        // ref has the same layout as sealed from byte 12 on.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, ref.data() + len), 1);
        EVP_CIPHER_CTX_free(ctx);

        EXPECT_EQ(memcmp(sealed.data(), nonce, 12), 0);
        EXPECT_EQ(hex(sealed.data() + 12, len + 16), hex(ref.data(), len + 16)) << len;
        // One spare byte keeps data() non-null when the text is empty.
        std::vector<unsigned char> back(len + 1);
        EXPECT_EQ(aesDecryWeb(sealed.data(), static_cast<int>(sealed.size()), "secret", back.data(),
                              static_cast<int>(back.size())),
                  static_cast<int>(len));
        EXPECT_EQ(memcmp(back.data(), text, len), 0);
    }
}

// A sealed P2P message is IV(16) || AES-256-CTR(plain) || HMAC-SHA-256(mac key, IV || cipher).
TEST(CryptoVectors, p2p_seal_matches_the_generic_ctr_and_hmac)
{
    P2pSession s;
    // The two keys differ at every index, so a seal that used one in place of the other would fail
    // the checks below.
    for (size_t i = 0; i < kP2pKeySize; ++i) {
        s.send_enc[i] = static_cast<uint8_t>(i + 1);
        s.send_mac[i] = static_cast<uint8_t>(0xa0 + i);
    }
    // The session is filled by hand, with no key exchange, so the test knows both sending keys.
    s.ready = true;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::vector<uint8_t> plain(100);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i);
    // 48 is the 16-byte IV plus the 32-byte MAC, so the 100-byte text makes 148 bytes on the wire.
    std::vector<uint8_t> work(plain.size() + 48);
    ASSERT_EQ(p2p_send(&s, fds[0], plain.data(), plain.size(), work.data(), work.size()), 0);
    std::vector<uint8_t> wire(work.size());
    ASSERT_EQ(read(fds[1], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    close(fds[0]);
    close(fds[1]);

    std::vector<uint8_t> ref(plain.size());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The IV is taken from the first 16 bytes of the message itself. The 100 bytes span seven
    // counter blocks, so a counter that steps wrongly fails even if the first block is right.
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, s.send_enc, wire.data()), 1);
    ASSERT_EQ(EVP_DecryptUpdate(ctx, ref.data(), &n, wire.data() + 16, static_cast<int>(plain.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(ref, plain);

    uint8_t mac[32];
    unsigned int mac_len = 0;
    // The MAC covers the first 116 bytes, IV and ciphertext, and is expected at offset 116.
    HMAC(EVP_sha256(), s.send_mac, 32, wire.data(), 16 + plain.size(), mac, &mac_len);
    ASSERT_EQ(mac_len, 32u);
    EXPECT_EQ(hex(wire.data() + 16 + plain.size(), 32), hex(mac, 32));
}

} // namespace
