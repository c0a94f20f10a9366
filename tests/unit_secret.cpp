// The secret rule for answers and sets: the mask or nothing goes out, the mask sent back keeps
// the stored secret.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstring>
#include <string>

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

} // namespace
