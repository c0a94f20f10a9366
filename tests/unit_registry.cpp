// The command registry driven directly: registration into free slots, the 512-slot limit and its
// debug line, removal, exact-path dispatch and lookup; and the debug log's line format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "front/cgi.h"
#include "front/dispatchreq.h"
#include "tests/harness/nvr_test.h"

namespace {

// The product root of this process: the debug log lands in its /mnt/nand.
const TempRoot &unit_root()
{
    return unit_test_root();
}

// Shared by the three handlers; SetUp and dispatch() both clear it, so a test sees only the calls
// of its latest dispatch.
std::vector<std::string> g_calls; // "<handler>:<request>" in call order

// The prefix tells the handlers apart. A null request is spelled out, because appending a null
// pointer to a std::string is undefined.
void handler_a(char *request)
{
    g_calls.push_back(std::string("a:") + (request ? request : "(null)"));
}

void handler_b(char *request)
{
    g_calls.push_back(std::string("b:") + (request ? request : "(null)"));
}

void handler_c(char *request)
{
    g_calls.push_back(std::string("c:") + (request ? request : "(null)"));
}

std::string log_text()
{
    return unit_root().read_file("/mnt/nand/cgi_log.txt");
}

// Every test starts from an empty registry and an empty debug log.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit_root();
        // The table, the used flags and the count describe one state and are reset together; a
        // count left over would make the next registration misjudge the room.
        memset(g_webres_table, 0, sizeof g_webres_table);
        memset(g_webres_used, 0, sizeof g_webres_used);
        g_webres_count = 0;
        g_calls.clear();
        // A missing file only makes remove fail, which is fine here: what matters is that no line
        // of an earlier test remains.
        std::remove(unit_root().at("/mnt/nand/cgi_log.txt").c_str());
    }

    // A table of `n` distinct paths "/<first + i>", all running handler_c.
    static std::vector<WebRes> numbered(int first, int n)
    {
        std::vector<WebRes> t(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The path is t[i].path = "/" and the number, bounded by the size of the path field;
            // numbered(3000, 11) ends with "/3010".
            snprintf(t[static_cast<size_t>(i)].path, sizeof t[0].path, "/%d", first + i);
            t[static_cast<size_t>(i)].handler = handler_c;
        }
        return t;
    }

    // Joins the calls of this one dispatch with '|': an empty result means that no handler ran,
    // and two handlers would show as "a:req|b:req".
    static std::string dispatch(const char *path, const char *request = "req")
    {
        g_calls.clear();
        // The dispatcher takes a writable pointer, so the request is copied. For an empty text
        // &text[0] is still valid and points at the terminator.
        std::string text = request;
        DispatchWebReq(path, &text[0]);
        std::string out;
        for (const std::string &c : g_calls)
            out += (out.empty() ? "" : "|") + c;
        return out;
    }
};

// What follows the time stamp. The gap between "in" and the colon is what cgi_log prints for an
// empty function name.
const char kOverflowLine[] =
    "dispatchreq:62 in : [fen debug] WEBREQ exceeded maximum value(MAX_WEBREQ_COUNT)\n";

} // namespace

TEST_F(Registry, DispatchRunsTheHandlerOfTheExactPathOnly)
{
    const WebRes table[] = {{"/6100", handler_a}, {"/json", handler_b}, {"/vb.htm", handler_a}};
    ASSERT_EQ(WebResRegister(table, 3), 0);
    struct {
        const char *path;
        std::string calls;
    } cases[] = {
        {"/6100", "a:req"}, {"/json", "b:req"}, {"/vb.htm", "a:req"},
        {"/61000", ""},     {"/6100/", ""},     {"/610", ""},
        {"/json2", ""},     {"/JSON", ""},      {"", ""},
        {"/vb.htmx", ""},   {"6100", ""},
    };
    // The misses are longer, shorter, in another case, with a slash added or without the leading
    // one, so neither a prefix match nor a case-blind match would pass.
    for (const auto &c : cases)
        EXPECT_EQ(dispatch(c.path), c.calls) << c.path;
    g_calls.clear();
    DispatchWebReq(nullptr, nullptr);
    EXPECT_TRUE(g_calls.empty());
    // The handler gets the request text itself, also an empty one.
    EXPECT_EQ(dispatch("/json", ""), "b:");
}

TEST_F(Registry, EntriesTakeTheFreeSlotsInTableOrder)
{
    const WebRes first[] = {{"/1", handler_a}, {"/2", handler_a}, {"/3", handler_a}, {"/4", handler_a}};
    ASSERT_EQ(WebResRegister(first, 4), 0);
    // Removal goes by path alone, so the handlers can be null.
    const WebRes holes[] = {{"/2", nullptr}, {"/4", nullptr}};
    ASSERT_EQ(WebResUnregister(holes, 2), 0);
    // Slots 1 and 3 are now free between used ones, so the count of 2 is not the index of the next
    // free slot.
    EXPECT_EQ(g_webres_count, 2);

    const WebRes second[] = {{"/5", handler_b}, {"/6", handler_b}, {"/7", handler_b}};
    ASSERT_EQ(WebResRegister(second, 3), 0);
    EXPECT_EQ(g_webres_count, 5);
    // "/5" and "/6" fill the holes at 1 and 3, and "/7" takes slot 4, the first one never used.
    const char *want[] = {"/1", "/5", "/3", "/6", "/7", ""};
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_STREQ(g_webres_table[slot].path, want[slot]) << slot;
        EXPECT_EQ(g_webres_used[slot], want[slot][0] ? 1 : 0) << slot;
    }
    EXPECT_EQ(g_webres_table[1].handler, handler_b);
    EXPECT_EQ(g_webres_table[5].handler, nullptr);
}

TEST_F(Registry, MissingTableOrCountIsRefused)
{
    const WebRes table[] = {{"/1", handler_a}};
    EXPECT_EQ(WebResRegister(nullptr, 1), -1);
    EXPECT_EQ(WebResRegister(table, 0), -1);
    EXPECT_EQ(WebResRegister(table, -1), -1);
    EXPECT_EQ(WebResUnregister(nullptr, 1), -1);
    EXPECT_EQ(WebResUnregister(table, 0), -1);
    EXPECT_EQ(WebResUnregister(table, -3), -1);
    EXPECT_EQ(g_webres_count, 0);
    // A bad argument returns -1 silently; the debug line belongs to the overflow alone.
    EXPECT_EQ(log_text(), "");
}

TEST_F(Registry, AtMost511CommandsAndAnOverflowIsRefusedWhole)
{
    std::vector<WebRes> big = numbered(1000, 500);
    ASSERT_EQ(WebResRegister(big.data(), 500), 0);

    // 500 + 12 would reach 512 occupied slots: nothing of the table is taken.
    std::vector<WebRes> over = numbered(3000, 12);
    EXPECT_EQ(WebResRegister(over.data(), 12), -1);
    EXPECT_EQ(g_webres_count, 500);
    EXPECT_EQ(dispatch("/3000"), "");
    // Slot 500 is the first that a partly taken table would have filled, so its zero flag shows
    // that the room is checked before anything is stored.
    EXPECT_EQ(g_webres_used[500], 0);

    std::string line = log_text();
    // The time differs on each run, so the prefix is checked by pattern first and then skipped by
    // its length.
    ASSERT_TRUE(std::regex_search(line, std::regex("^\\[quill debug\\] [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                                   "[0-9]{2}:[0-9]{2}:[0-9]{2}  ")))
        << line;
    // The sample date only supplies the length, 14 + 19 + 2 = 35 characters; the rest must be the
    // overflow line and nothing more.
    EXPECT_EQ(line.substr(strlen("[quill debug] 2024-01-01 00:00:00  ")), kOverflowLine);

    // 500 + 11 = 511 is the most the registry ever holds.
    std::vector<WebRes> fits = numbered(3000, 11);
    EXPECT_EQ(WebResRegister(fits.data(), 11), 0);
    EXPECT_EQ(g_webres_count, 511);
    // "/3010" is the last of the eleven, so reaching it shows that the table went in to its end.
    EXPECT_EQ(dispatch("/3010"), "c:req");
    const WebRes one[] = {{"/9", handler_a}};
    // 511 + 1 reaches the limit of 512, so even a single command is refused.
    EXPECT_EQ(WebResRegister(one, 1), -1);
    EXPECT_EQ(g_webres_count, 511);
    EXPECT_EQ(dispatch("/9"), "");
    // Each refusal writes its own line.
    std::string both = log_text();
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
}

TEST_F(Registry, UnregisterClearsEverySlotOfTheTablesPaths)
{
    const WebRes a[] = {{"/6100", handler_a}, {"/6101", handler_a}};
    const WebRes b[] = {{"/6100", handler_b}, {"/7000", handler_b}};
    ASSERT_EQ(WebResRegister(a, 2), 0);
    ASSERT_EQ(WebResRegister(b, 2), 0);
    // The first slot in slot order wins while two hold the same path.
    EXPECT_EQ(dispatch("/6100"), "a:req");

    // Removal goes by path: both "/6100" slots go, whichever table put them there.
    const WebRes gone[] = {{"/6100", nullptr}, {"/nope", nullptr}};
    // "/nope" has no slot and is passed over; an unknown path does not turn the result into an
    // error.
    EXPECT_EQ(WebResUnregister(gone, 2), 0);
    EXPECT_EQ(g_webres_count, 2);
    EXPECT_EQ(dispatch("/6100"), "");
    EXPECT_EQ(dispatch("/6101"), "a:req");
    EXPECT_EQ(dispatch("/7000"), "b:req");
    // Path, handler and used flag are cleared together, so a freed slot can neither match its old
    // path nor run its old handler.
    EXPECT_EQ(g_webres_table[0].handler, nullptr);
    EXPECT_STREQ(g_webres_table[0].path, "");
    EXPECT_EQ(g_webres_used[0], 0);
    // Removing what is not there changes nothing.
    EXPECT_EQ(WebResUnregister(gone, 2), 0);
    EXPECT_EQ(g_webres_count, 2);
}

TEST_F(Registry, FindWebResReturnsTheFirstSlotWithThePath)
{
    const WebRes table[] = {{"/1", handler_a}, {"/2", handler_b}, {"/2", handler_c}};
    ASSERT_EQ(WebResRegister(table, 3), 0);
    const WebRes *two = FindWebRes("/2");
    ASSERT_NE(two, nullptr);
    // The result points into the table itself, not at a copy, so it describes the command only as
    // long as the slot is not changed.
    EXPECT_EQ(two, &g_webres_table[1]);
    EXPECT_EQ(two->handler, handler_b);
    EXPECT_EQ(FindWebRes("/3"), nullptr);
    EXPECT_EQ(FindWebRes("/20"), nullptr);
    EXPECT_EQ(FindWebRes("/1234567890"), nullptr);
    EXPECT_EQ(FindWebRes(nullptr), nullptr);
    // A free slot holds the empty path.
    EXPECT_EQ(FindWebRes(""), &g_webres_table[3]);
}

TEST_F(Registry, DebugLogLineFormatAndCut)
{
    ASSERT_EQ(cgi_log("dispatchreq", 62, "", "%s", "x"), 0);
    ASSERT_EQ(cgi_log("video.cpp", 7, "on_set", "code %d: %s", -3, "failed"), 0);
    std::string text = log_text();
    std::regex line("\\[quill debug\\] [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  "
                    "dispatchreq:62 in : x\n"
                    "\\[quill debug\\] [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  "
                    "video\\.cpp:7 in on_set: code -3: failed\n");
    // regex_match has to cover the whole text, so this also shows that the second line is appended
    // after the first with nothing between them.
    EXPECT_TRUE(std::regex_match(text, line)) << text;

    // A message beyond the room: the line is cut to 2047 characters and still ends its line.
    std::remove(unit_root().at("/mnt/nand/cgi_log.txt").c_str());
    std::string big(5000, 'm');
    ASSERT_EQ(cgi_log("f", 1, "g", "%s", big.c_str()), 0);
    text = log_text();
    // The limit counts the prefix and the newline too, which leaves 2046 characters in front of
    // the newline.
    ASSERT_EQ(text.size(), 2047u);
    EXPECT_EQ(text.back(), '\n');
    // The prefix takes 35 characters; the source, line number and function name come through
    // whole, so the cut falls in the message.
    EXPECT_EQ(text.substr(35, 12), "f:1 in g: mm");
    EXPECT_EQ(text.find('\n'), 2046u);

    // The file cannot be opened: the line is dropped.
    std::string dir = unit_root().at("/mnt/nand");
    std::string aside = dir + ".aside";
    // With the directory moved away, opening the file fails whatever rights the test runs with. It
    // is moved back because other tests share this root.
    ASSERT_EQ(rename(dir.c_str(), aside.c_str()), 0);
    EXPECT_EQ(cgi_log("f", 1, "g", "%s", "lost"), -1);
    ASSERT_EQ(rename(aside.c_str(), dir.c_str()), 0);
}

TEST(ResponseWriters, HeaderKindsAndErrorForms)
{
    struct {
        int kind;
        const char *text;
        int rc;
        std::string out;
    } cases[] = {
        {0, "OK", 0, "Content-type: text/plain\r\n\r\nOK"},
        {1, "{\"a\":1}", 0, "Content-type: application/json\r\n\r\n{\"a\":1}"},
        {0, "", 0, "Content-type: text/plain\r\n\r\n"},
        {0, nullptr, -1, ""},
        {1, nullptr, -1, ""},
    };
    // The writers print to this global stream, so it is swapped for a memory stream in each case
    // and put back at the end.
    FILE *saved = cgiOut;
    for (const auto &c : cases) {
        char *buf = nullptr;
        size_t size = 0;
        cgiOut = open_memstream(&buf, &size);
        EXPECT_EQ(cgi_writeback_webserver(c.kind, c.text), c.rc);
        // open_memstream guarantees buf and size only after a flush or close, so the stream is
        // closed before they are read; the buffer then has to be freed here.
        fclose(cgiOut);
        EXPECT_EQ(std::string(buf, size), c.out) << c.kind << " " << (c.text ? c.text : "(null)");
        free(buf);
    }
    for (int kind : {0, 1}) {
        char *buf = nullptr;
        size_t size = 0;
        cgiOut = open_memstream(&buf, &size);
        EXPECT_EQ(cgi_error_to_webserver(kind), 0);
        fclose(cgiOut);
        EXPECT_EQ(std::string(buf, size), kind ? "Content-type: application/json\r\n\r\n{status:\"CGI ERROR\"}"
                                               : "Content-type: text/plain\r\n\r\nCGI ERROR");
        free(buf);
    }
    cgiOut = saved;
}
