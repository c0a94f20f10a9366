// What an answer text becomes on the wire: valid UTF-8 always, and no NaN or infinity in JSON.
#include <gtest/gtest.h>

#include <string>

#include "front/dispatchreq.h"

TEST(AnswerText, InvalidUtf8AndNonFiniteNumbersAreReplaced)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain OK", "plain OK"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"x\xFF\xFEy", "x" + fffd + fffd + "y"},
        {"\xC0\xAF", fffd + fffd},                 // overlong '/'
        {"\xED\xA0\x80", fffd + fffd + fffd},      // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"cut \xE2\x82", "cut " + fffd + fffd},
        {"{\"a\":nan,\"b\":-nan,\"c\":inf,\"d\":-Infinity,\"e\":1e5}", "{\"a\":null,\"b\":null,\"c\":null,\"d\":null,\"e\":1e5}"},
        {"[NaN, 2]", "[null, 2]"},
        {"{\"nan\":\"-nan inf\",\"t\":true}", "{\"nan\":\"-nan inf\",\"t\":true}"}, // inside strings: text
        {"{status:\"CGI ERROR\"}", "{status:\"CGI ERROR\"}"},
        {"{\"q\":\"a\\\"nan\",\"n\":nan}", "{\"q\":\"a\\\"nan\",\"n\":null}"},
        {"nan as text", "nan as text"}, // not JSON: left as it is
    };
    for (const Case &c : cases)
        EXPECT_EQ(cgi_clean_answer(c.in.c_str()), c.want) << c.in;
    EXPECT_EQ(cgi_clean_answer(nullptr), "");
}

// Long ASCII runs are skipped in words: a bad byte or a bare value is found at any offset, and a
// string's escapes are honoured up to its end (or the end of a cut answer).
TEST(AnswerText, LongAnswersAreCheckedAtEveryOffset)
{
    const std::string fffd = "\xEF\xBF\xBD";
    for (size_t pad = 0; pad < 20; ++pad) {
        std::string ascii(pad, 'a');
        EXPECT_EQ(cgi_clean_answer((ascii + "\xFF" + ascii).c_str()), ascii + fffd + ascii) << pad;
        EXPECT_EQ(cgi_clean_answer((ascii + "\xC3\xA9" + ascii).c_str()), ascii + "\xC3\xA9" + ascii) << pad;
        std::string in = "{\"k\":\"" + ascii + "\\\"nan\",\"" + ascii + "\":-Inf}";
        EXPECT_EQ(cgi_clean_answer(in.c_str()), "{\"k\":\"" + ascii + "\\\"nan\",\"" + ascii + "\":null}") << pad;
    }
    EXPECT_EQ(cgi_clean_answer("[\"cut \\"), "[\"cut \\");
    EXPECT_EQ(cgi_clean_answer("[\"open nan"), "[\"open nan");
    EXPECT_EQ(cgi_clean_answer("[nano, inferno, 1]"), "[nano, inferno, 1]");
}
