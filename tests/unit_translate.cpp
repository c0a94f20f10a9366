// The translation layer: language choice, fallback to English, bounded copies.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/translate.h"

TEST(Translate, language_codes_pick_their_table_and_unknown_ones_english)
{
    // Letter case and the region behind '-' or '_' do not matter, but the language part must match
    // whole: "deutsch" is not taken for "de".
    struct Case {
        const char *lang;
        const char *code;
    } cases[] = {{"en-US", "en"}, {"de-DE", "de"}, {"DE", "de"}, {"fr_FR", "fr"}, {"xx", "en"},
                 {"", "en"}, {nullptr, "en"}, {"deutsch", "en"}, {"d", "en"}};
    // The language is not reset between cases, so each call must replace the last one: "xx" gives
    // English although French was set just before.
    for (const Case &c : cases) {
        trans_init(c.lang);
        EXPECT_STREQ(trans_current_language(), c.code) << (c.lang ? c.lang : "(null)");
    }
    trans_deinit();
    EXPECT_STREQ(trans_current_language(), "en");
}

TEST(Translate, texts_come_from_the_language_then_english)
{
    char buf[128];
    trans_init("de-DE");
    ASSERT_EQ(trans_get_value(2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Ereignis");
    ASSERT_EQ(trans_get_value(603, buf, sizeof buf), 0); // not translated yet
    EXPECT_STREQ(buf, "Stream Debug");
    // Neither language has id 7; the buffer is emptied, so the text of the call before does not
    // remain.
    EXPECT_EQ(trans_get_value(7, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    trans_deinit();
    ASSERT_EQ(trans_get_value(2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Event");
}

TEST(Translate, every_catalogued_id_has_an_english_text)
{
    char buf[128];
    trans_init("en");
    // An empty text counts as missing even when the call succeeds.
    auto has = [&](int id) { return trans_get_value(id, buf, sizeof buf) == 0 && buf[0]; };
    for (int id : {1, 2, 3, 4, 5, 6, 10, 900, 913, 925, 930})
        EXPECT_TRUE(has(id)) << id;
    for (int first : {11, 101, 200, 400, 500, 600}) {
        // Picks the last id of the block that begins at first; a new block needs an entry in both
        // places.
        int last = first == 11 ? 44 : first == 101 ? 143 : first == 200 ? 225 : first == 400 ? 413
                 : first == 500 ? 519 : 603;
        for (int id = first; id <= last; ++id)
            EXPECT_TRUE(has(id)) << id;
    }
}

TEST(Translate, a_short_buffer_cuts_on_a_character_boundary)
{
    char buf[4];
    trans_init("fr");
    ASSERT_EQ(trans_get_value(2, buf, 3), 0); // "\xC3\x89v..." : room for 2 bytes
    EXPECT_STREQ(buf, "\xC3\x89");
    // A lone 0xC3 would be invalid UTF-8, so it goes too. The call still returns 0, which
    // therefore does not promise a text.
    ASSERT_EQ(trans_get_value(2, buf, 2), 0); // room for 1 byte: half a character is dropped
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(trans_get_value(2, nullptr, 10), -1);
    EXPECT_EQ(trans_get_value(2, buf, 0), -1);
    trans_deinit();
}
