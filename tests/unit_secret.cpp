// The secret rule for answers and sets: the mask or nothing goes out, the mask sent back keeps
// the stored secret, and only while none of the fields that name where it is sent changed.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/secret.h"

namespace {

TEST(Secret, answer_is_the_mask_or_empty)
{
    EXPECT_STREQ(secret_answer("hunter2"), "********");
    EXPECT_STREQ(secret_answer(""), "");
    EXPECT_STREQ(secret_answer(nullptr), "");

    json_object *o = json_object_new_object();
    secret_add_json(o, "password", "hunter2");
    secret_add_json(o, "key", "");
    secret_add_json(o, nullptr, "x");
    secret_add_json(nullptr, "password", "x");
    EXPECT_STREQ(json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN),
                 "{\"password\":\"********\",\"key\":\"\"}");
    json_object_put(o);
}

TEST(Secret, take_keeps_the_stored_secret_for_the_mask_only)
{
    struct Case {
        const char *incoming;
        int result;
        std::string stored; // afterwards, in a 9-byte field that held "oldsecre"
    } cases[] = {
        {"********", 0, "oldsecre"},
        {"new", 1, "new"},
        {"", 1, ""},
        {nullptr, 1, ""},
        {"*******", 1, "*******"},           // not the mask
        {"********x", 1, "********"},        // not the mask, cut to the field
        {"0123456789abcdef", 1, "01234567"},
    };
    for (const Case &c : cases) {
        char field[9];
        memcpy(field, "oldsecre", 9);
        EXPECT_EQ(secret_take(field, sizeof field, c.incoming), c.result) << (c.incoming ? c.incoming : "null");
        EXPECT_EQ(std::string(field), c.stored);
        if (c.result == 1) {
            for (size_t i = c.stored.size(); i < sizeof field; ++i)
                EXPECT_EQ(field[i], '\0') << "no byte of the old secret stays, offset " << i;
        }
    }
    EXPECT_EQ(secret_take(nullptr, 9, "x"), 0);
    char one[1] = {'z'};
    EXPECT_EQ(secret_take(one, 0, "x"), 0);
    EXPECT_EQ(secret_take(one, 1, "x"), 1);
    EXPECT_EQ(one[0], '\0');
}

// The mail password's record as the table lays it out: the password, the server text and the
// port and TLS numbers.
TEST(Secret, take_for_compares_texts_to_their_end_and_numbers_whole)
{
    const StoredSecret &s = stored_secret(SecretId::MailPassword);
    auto record = [&](const char *password, const char *server, int32_t port, int32_t tls) {
        std::vector<uint8_t> r(s.record_size, 0);
        memcpy(&r[s.secret.offset], password, strlen(password));
        memcpy(&r[134], server, strlen(server));
        memcpy(&r[200], &port, 4);
        memcpy(&r[336], &tls, 4);
        return r;
    };
    auto secret = [&](const std::vector<uint8_t> &r) { return std::string(reinterpret_cast<const char *>(&r[69])); };
    std::vector<uint8_t> stored = record("mail-pw", "smtp.example", 465, 1);
    // Bytes behind a text's end are no part of it.
    stored[134 + 20] = 'x';
    struct Case {
        const char *what;
        std::vector<uint8_t> rec;
        const char *incoming;
        int result;
        const char *secret;
    } cases[] = {
        {"same places", record("typed-in-request", "smtp.example", 465, 1), kSecretMask, 0, "mail-pw"},
        {"another server", record("", "smtp.other", 465, 1), kSecretMask, 1, ""},
        {"a longer server", record("", "smtp.example.net", 465, 1), kSecretMask, 1, ""},
        {"another port", record("", "smtp.example", 25, 1), kSecretMask, 1, ""},
        {"TLS off", record("", "smtp.example", 465, 0), kSecretMask, 1, ""},
        {"a typed secret", record("", "smtp.other", 25, 0), "new-pw", 1, "new-pw"},
        {"no secret sent", record("", "smtp.example", 465, 1), nullptr, 1, ""},
    };
    for (Case &c : cases) {
        EXPECT_EQ(secret_take_for(SecretId::MailPassword, c.rec.data(), stored.data(), c.incoming), c.result) << c.what;
        EXPECT_EQ(secret(c.rec), c.secret) << c.what;
        for (size_t i = 69 + strlen(c.secret); i < 69 + 65; ++i)
            EXPECT_EQ(c.rec[i], 0) << c.what << ": offset " << i;
    }
    // Nothing stored yet: the mask keeps nothing. A stored secret filling its field is kept cut.
    std::vector<uint8_t> rec = record("", "smtp.example", 465, 1);
    EXPECT_EQ(secret_take_for(SecretId::MailPassword, rec.data(), nullptr, kSecretMask), 1);
    EXPECT_EQ(secret(rec), "");
    std::vector<uint8_t> full = record("", "smtp.example", 465, 1);
    memset(&full[69], 'p', 65);
    EXPECT_EQ(secret_take_for(SecretId::MailPassword, rec.data(), full.data(), kSecretMask), 0);
    EXPECT_EQ(secret(rec), std::string(64, 'p'));
}

// Every secret of the table lies inside its record, and so does every place.
TEST(Secret, table_fields_lie_inside_their_records)
{
    for (const StoredSecret &s : kStoredSecrets) {
        EXPECT_LE(s.secret.offset + s.secret.size, s.record_size) << s.name;
        EXPECT_GT(s.secret.size, 1u) << s.name;
        bool ended = false;
        for (const SecretField &p : s.places) {
            if (!p.name) {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << s.name << ": " << p.name << " after the end of the places";
            EXPECT_LE(p.offset + p.size, s.record_size) << s.name << " " << p.name;
            EXPECT_TRUE(p.offset + p.size <= s.secret.offset || p.offset >= s.secret.offset + s.secret.size)
                << s.name << " " << p.name << " overlaps the secret";
        }
    }
}

} // namespace
