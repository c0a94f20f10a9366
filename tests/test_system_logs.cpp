// The device log through the program: search request bytes and the JSON page built from a
// fixture answer, the entry text request, the CSV export (sub-type expansion, file name, rows,
// quoting, clean-up) and its running marker.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "modules/system/admin.h"
#include "tests/system_admin_test.h"

namespace {

// These tests drive the program's log commands over requests like a browser's, with a scripted
// daemon standing behind it. A case first lays down the daemon's answer, then posts a body, and
// then looks at both ends: the bytes the daemon received and the text the browser got. Export
// cases add a third party, a file under the test root whose path the daemon's answer names; the
// program turns it into rows and removes it. The answer, and the file where one is needed, must be
// in place before the post, because the program asks and replies within that one request.
const char kSearch[] = R"({"language":"de-DE","startTime":"2026-01-02 03:04:05","endTime":"2026-12-31 23:59:59",
  "mainType":4,"subTypeArr":[204,201],"curPageNum":3,"chnMask":"1011","searchNoChn":1})";

// The defaults differ from what the export must send, so a value merely copied through shows up:
// the body asks for page 7 while the tests expect page 1 in the daemon's request. The times use
// the "T" form, where the search body has a blank. `subs` is pasted in as raw JSON, which lets a
// case pass a string among the numbers.
std::string export_request(int main_type, const std::string &subs, const std::string &ch = "5")
{
    return R"({"language":"en-US","startTime":"2026-01-02T03:04:05","endTime":"2026-12-31T23:59:59","mainType":)" +
           std::to_string(main_type) + R"(,"subTypeArr":)" + subs + R"(,"curPageNum":7,"ch":")" + ch + R"(","na":1})";
}

// Reads the sub-type list back out of a search or export request. The list starts at byte 16 with
// eight bytes per entry and its count lies at 816, so there is room for (816 - 16) / 8 = 100
// entries. The loop stops there even when the count claims more, and so never reads the count
// itself as an entry.
std::vector<int64_t> sub_types_of(const std::vector<uint8_t> &p)
{
    std::vector<int64_t> out;
    for (int i = 0; i < le32(p, 816) && i < 100; ++i)
        out.push_back(static_cast<int64_t>(le64(p, 16 + 8 * static_cast<size_t>(i))));
    return out;
}

class LogsTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        step_ms = "1"; // the entry text's "no answer" waits 1000 steps
        NvrAdminTest::SetUp();
    }
    // An export file as the daemon writes it, under the root.
    void write_export(const std::string &abs, const std::vector<std::pair<OperationLogRecord, std::string>> &entries)
    {
        // The layout is a four-byte count in host order, then for each entry the raw record
        // followed by a text field of fixed size. Two entries therefore take 4 + 2 *
        // (sizeof(OperationLogRecord) + kLogEntryTextSize) bytes.
        std::string data(4, '\0');
        int32_t n = static_cast<int32_t>(entries.size());
        memcpy(&data[0], &n, 4);
        for (const auto &e : entries) {
            data.append(reinterpret_cast<const char *>(&e.first), sizeof e.first);
            std::string text = e.second;
            // Padding with zeros keeps each entry the same length, so the next record starts where
            // a reader expects it. A text longer than the field would be cut here without a
            // terminator.
            text.resize(kLogEntryTextSize, '\0');
            data += text;
        }
        root->write_file(abs, data);
    }
    // Scripts the daemon's reply to an export: a structure holding the path of the finished file.
    // The path is the one inside the root's view of the file system, not the real path on the test
    // machine. A delay holds the reply back, which keeps the export running meanwhile.
    void answer_export(const std::string &abs, int delay_ms = 0)
    {
        LogExportAnswer a;
        memset(&a, 0, sizeof a);
        snprintf(a.path, sizeof a.path, "%s", abs.c_str());
        daemon->answer(kReqLogExport, bytes_of(a), delay_ms);
    }
};

} // namespace

TEST_F(LogsTest, search_sends_the_request_and_answers_the_page_translated)
{
    // Being static, the page keeps its contents if the test is repeated in one process, so it is
    // cleared on each run.
    static LogSearchAnswer a;
    memset(&a, 0, sizeof a);
    a.total = 250;
    a.num = 2;
    a.records[0] = log_record(4, 204, 909, 1767225600, "::ffff:192.168.1.5", "admin", 3);
    a.records[0].detailSize = 8;
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, "\x04ab" would be read as a single escape. Six bytes are copied though detailSize
    // says 8, so the last two stay zero, which the second number of detail2 shows below.
    memcpy(a.records[0].detail, "\x01\x02\x03\x04" "ab", 6);
    a.records[1] = log_record(32, 400, 0, 1767225700, "fe80::1%eth0", "", 2);
    daemon->answer(kReqLogSearch, bytes_of(a));

    CgiResponse r = post_json("/1002", kSearch);
    ASSERT_EQ(daemon->messages(kReqLogSearch).size(), 1u);
    std::vector<uint8_t> p = daemon->messages(kReqLogSearch)[0].payload;
    ASSERT_EQ(p.size(), 840u);
    // The body's times are local wall-clock times, so the expected seconds come from the same
    // conversion in the machine's own zone and not from fixed numbers.
    EXPECT_EQ(le32(p, 0), local_seconds("2026-01-02 03:04:05", "%Y-%m-%d %H:%M:%S"));
    EXPECT_EQ(le32(p, 4), local_seconds("2026-12-31 23:59:59", "%Y-%m-%d %H:%M:%S"));
    EXPECT_EQ(le32(p, 8), 4);
    EXPECT_EQ(sub_types_of(p), (std::vector<int64_t>{204, 201}));
    EXPECT_EQ(le32(p, 820), 3);
    // The mask's first character stands for the lowest bit: "1011" sets bits 0, 2 and 3, which is
    // binary 1101 or 13. Read the other way round it would be 11.
    EXPECT_EQ(le64(p, 824), 0b1101u);
    EXPECT_EQ(le32(p, 832), 1);
    // Bytes 12 to 15 and 836 to 839 are gaps between the fields checked above. The OR is zero only
    // when both are, so leftover memory in the request would fail here.
    EXPECT_EQ(le32(p, 12) | le32(p, 836), 0);

    EXPECT_TRUE(r.has_header("Content-type: application/json")) << r.headers;
    JsonAnswer j(r.body);
    ASSERT_NE(j.obj, nullptr) << r.body;
    // The key lists are compared as vectors, so the order of the keys counts as well as their
    // names.
    EXPECT_EQ(JsonAnswer::keys(j.obj), (std::vector<std::string>{"count", "num", "curPageNum", "log"}));
    EXPECT_EQ(int_of(j.at("count")), 250);
    EXPECT_EQ(int_of(j.at("num")), 2);
    EXPECT_EQ(int_of(j.at("curPageNum")), 3);
    ASSERT_EQ(json_object_array_length(j.at("log")), 2u);
    json_object *e0 = json_object_array_get_idx(j.at("log"), 0);
    EXPECT_EQ(JsonAnswer::keys(e0),
              (std::vector<std::string>{"no", "mainTypeValue", "mainType", "subTypeValue", "subType", "pts", "ptc",
                                        "parameterValue", "parameter", "remote", "chanNo", "disk", "size", "detail",
                                        "detail2", "ip", "user"}));
    EXPECT_EQ(str_of(JsonAnswer::member(e0, "mainType")), "Bedienung");
    EXPECT_EQ(str_of(JsonAnswer::member(e0, "subType")), "Fernkonfiguration");
    EXPECT_EQ(str_of(JsonAnswer::member(e0, "parameter")), "Bewegungserkennung");
    EXPECT_EQ(str_of(JsonAnswer::member(e0, "ip")), "192.168.1.5");
    EXPECT_EQ(str_of(JsonAnswer::member(e0, "user")), "admin");
    EXPECT_EQ(str_of(JsonAnswer::member(e0, "detail")), "\x01\x02\x03\x04" "ab");
    // detail2 gives the detail bytes as big-endian 32-bit numbers. Bytes 1, 2, 3, 4 make
    // 0x01020304; 'a' (0x61), 'b' (0x62) and two zeros make 0x61620000. The array has 128 numbers
    // although detailSize is only 8.
    EXPECT_EQ(int_of(json_object_array_get_idx(JsonAnswer::member(e0, "detail2"), 0)), 0x01020304);
    EXPECT_EQ(int_of(json_object_array_get_idx(JsonAnswer::member(e0, "detail2"), 1)), 0x61620000);
    EXPECT_EQ(json_object_array_length(JsonAnswer::member(e0, "detail2")), 128u);
    EXPECT_EQ(int_of(JsonAnswer::member(e0, "disk")), 0);
    time_t t = 1767225600;
    struct tm tm;
    localtime_r(&t, &tm);
    char ptc[32];
    strftime(ptc, sizeof ptc, "%Y-%m-%d %H:%M:%S", &tm);
    EXPECT_EQ(str_of(JsonAnswer::member(e0, "ptc")), ptc);
    // The second entry carries no 1, so numbering within a page starts at 0, unlike the CSV rows,
    // which start at 1. Its address loses the "%eth0" zone, as the first lost its "::ffff:"
    // prefix. The 2 given as its last value comes back as disk 1, while the operation entry with a
    // 3 there has disk 0.
    json_object *e1 = json_object_array_get_idx(j.at("log"), 1);
    EXPECT_EQ(int_of(JsonAnswer::member(e1, "no")), 1);
    EXPECT_EQ(str_of(JsonAnswer::member(e1, "ip")), "fe80::1");
    EXPECT_EQ(str_of(JsonAnswer::member(e1, "mainType")), "Ausnahme");
    EXPECT_EQ(str_of(JsonAnswer::member(e1, "subType")), "Festplatte voll");
    EXPECT_EQ(int_of(JsonAnswer::member(e1, "disk")), 1);
}

TEST_F(LogsTest, search_bounds_the_page_count_and_answers_errors)
{
    static LogSearchAnswer a;
    memset(&a, 0, sizeof a);
    a.total = 5;
    // The daemon's own count is not taken as it comes: 5000 is held to a page of 100 and -3 gives
    // an empty list. Without both bounds the loop over the records could run past the answer.
    a.num = 5000;
    daemon->answer(kReqLogSearch, bytes_of(a));
    JsonAnswer big(post_json("/1002", kSearch).body);
    EXPECT_EQ(int_of(big.at("num")), 100);
    EXPECT_EQ(json_object_array_length(big.at("log")), 100u);
    a.num = -3;
    daemon->answer(kReqLogSearch, bytes_of(a));
    JsonAnswer negative(post_json("/1002", kSearch).body);
    EXPECT_EQ(json_object_array_length(negative.at("log")), 0u);

    daemon->answer(kReqLogSearch, std::vector<uint8_t>(100, 0)); // no whole page: nothing found
    CgiResponse none = post_json("/1002", kSearch);
    EXPECT_EQ(none.body, "ERROR");
    EXPECT_TRUE(none.has_header("Content-type: application/json"));

    // Forgets the searches made so far, so that the empty list at the end speaks for the refused
    // bodies alone.
    daemon->clear();
    const char *invalid[] = {
        "not json",
        R"({"startTime":"2026-01-02 03:04:05","endTime":"2026-01-03 00:00:00","mainType":4,"subTypeArr":[10],"curPageNum":1})",
        R"({"language":"en","startTime":"2026-01-02 03:04:05","endTime":"2026-01-03 00:00:00","mainType":4,"subTypeArr":[5],"curPageNum":1})",
        R"({"language":"en","startTime":"2026-01-02 03:04:05","endTime":"2026-01-03 00:00:00","mainType":0,"subTypeArr":[10],"curPageNum":1})",
        R"({"language":"en","startTime":"2026-01-02 03:04:05","endTime":"2026-01-03 00:00:00","mainType":65,"subTypeArr":[10],"curPageNum":1})",
        R"({"language":"en","startTime":"2026-01-02 03:04:05","endTime":"2026-01-03 00:00:00","mainType":4,"subTypeArr":[],"curPageNum":1})",
        R"({"language":"en","startTime":"2026-01-02 03:04:05","endTime":"2026-01-03 00:00:00","mainType":4,"subTypeArr":[10]})",
        R"({"language":"en","startTime":"yesterday","endTime":"2026-01-03 00:00:00","mainType":4,"subTypeArr":[10],"curPageNum":1})",
    };
    // The refusal has an unquoted key and is no valid JSON, so it is compared as plain text. It
    // also differs from the "ERROR" given when the daemon's answer holds no page.
    for (const char *body : invalid)
        EXPECT_EQ(post_json("/1002", body).body, "{status:\"CGI ERROR\"}") << body;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(LogsTest, entry_text_rebuilds_the_record)
{
    daemon->answer(kReqLogDetail, {'S', 'e', 't', ' ', 'b', 'y', '\0', 'x'});
    // Both strings are longer than their fields, 46 bytes at offset 44 and 64 bytes at offset 90.
    // They must arrive cut to 45 and 63 characters, leaving room for the terminator and not
    // spilling into the field behind.
    std::string ip(60, '1'), user(100, 'u');
    std::string body = R"({"mainTypeValue":4,"subTypeValue":204,"pts":1767225600,"parameterValue":909,"remote":1,)"
                       R"("chanNo":3,"size":8,"detail2":[16909060,4294967295,"x",null,7],"ip":")" +
                       ip + R"(","user":")" + user + R"("})";
    CgiResponse r = post_json("/1021", body);
    EXPECT_EQ(r.body, "Set by");
    ASSERT_EQ(daemon->messages(kReqLogDetail).size(), 1u);
    std::vector<uint8_t> p = daemon->messages(kReqLogDetail)[0].payload;
    ASSERT_EQ(p.size(), 680u);
    EXPECT_EQ(le32(p, 0), 4);
    EXPECT_EQ(le64(p, 8), 204u);
    EXPECT_EQ(le64(p, 24), 1767225600u);
    EXPECT_EQ(le32(p, 32), 909);
    EXPECT_EQ(le32(p, 36), 1);
    EXPECT_EQ(le32(p, 40), 3);
    EXPECT_EQ(cstr_at(p, 44, 46), ip.substr(0, 45));
    EXPECT_EQ(cstr_at(p, 90, 64), user.substr(0, 63));
    EXPECT_EQ(le32(p, 156), 8);
    // Five numbers of detail2 become twenty bytes, highest byte first: 16909060 is 0x01020304 and
    // gives 1, 2, 3, 4; 4294967295 gives four times 255; 7 gives 0, 0, 0, 7. The string and the
    // null still take their four bytes, as zeros, so the 7 keeps its place.
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 160, p.begin() + 180),
              (std::vector<uint8_t>{1, 2, 3, 4, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));

    daemon->answer(kReqLogDetail, {});
    EXPECT_EQ(post_json("/1021", body).body, "N/A");
    daemon->answer(kReqLogDetail, {'a', 'b'}); // no terminator: read within the payload
    EXPECT_EQ(post_json("/1021", body).body, "ab");
    // No answer at all is told apart from an empty one: silence gives an error, while an empty
    // payload gives "N/A".
    daemon->silence(kReqLogDetail);
    EXPECT_EQ(post_json("/1021", body).body, "CGI ERROR");
}

TEST_F(LogsTest, export_expands_operation_sub_types)
{
    // A sub-type for main type 4 is read as 10 plus a bit mask, and an absent position counts as
    // 0, which leaves -10. In two's complement -10 ends in 11110110, so of the bits 0 to 29 all
    // but 0 and 3 are set.
    std::vector<int64_t> all_but_0_3;
    for (int b = 1; b < 30; ++b)
        if (b != 3)
            all_but_0_3.push_back(b);
    // "[11]" leaves mask 1 in the first position, so bit 0 gives 101. The two absent positions
    // then add 131 + b and 200 + b for every bit of -10, which makes 1 + 28 + 28 = 57 entries.
    std::vector<int64_t> only_11 = {101};
    for (int64_t b : all_but_0_3)
        only_11.push_back(131 + b);
    for (int64_t b : all_but_0_3)
        only_11.push_back(200 + b);
    std::string many = "[";
    for (int i = 0; i < 150; ++i)
        many += std::to_string(11 + i) + (i < 149 ? "," : "]");
    std::vector<int64_t> first_100;
    for (int i = 0; i < 100; ++i)
        first_100.push_back(11 + i);

    // By position the bases are 101, 131 and 200. "[11,10,12]" leaves masks 1, 0 and 2: bit 0
    // gives 101, nothing comes from the middle, and bit 1 gives 201. 536870922 is 2^29 + 10, so
    // its bit 29 gives 229. A lone 10 goes through as it is, and main type 2 is not expanded but
    // cut after 100 entries.
    struct Case {
        int main_type;
        std::string subs;
        std::vector<int64_t> want;
    } cases[] = {
        {4, "[10]", {10}},
        {4, "[11,10,12]", {101, 201}},
        {4, "[11]", only_11},
        {4, "[13,\"x\",536870922]", {101, 102, 200 + 29}}, // "x" counts as 0: every bit of -10 over 131
        {2, "[11,12]", {11, 12}},
        {2, many, first_100},
    };
    // The [13,"x",...] case selects 131 + b for the bits of -10 as well.
    for (int64_t b : all_but_0_3)
        cases[3].want.insert(cases[3].want.end() - 1, 131 + b);
    // This file does not exist; only the request the daemon receives matters here.
    answer_export("/tmp/log/none.bin");
    for (const Case &c : cases) {
        daemon->clear();
        post_json("/1003", export_request(c.main_type, c.subs));
        ASSERT_EQ(daemon->messages(kReqLogExport).size(), 1u) << c.subs;
        std::vector<uint8_t> p = daemon->messages(kReqLogExport)[0].payload;
        ASSERT_EQ(p.size(), 840u);
        EXPECT_EQ(sub_types_of(p), c.want) << c.subs;
        EXPECT_EQ(le32(p, 820), 1);
        EXPECT_EQ(le64(p, 824), 5u);
        EXPECT_EQ(le32(p, 832), 1);
        EXPECT_EQ(le32(p, 0), local_seconds("2026-01-02T03:04:05", "%Y-%m-%dT%H:%M:%S"));
    }
    daemon->clear();
    // A refused export sends nothing at all, not even headers, so the raw output is compared and
    // not the body.
    EXPECT_EQ(post_json("/1003", export_request(4, "[5]")).raw, "");
    EXPECT_EQ(post_json("/1003", "{").raw, "");
    EXPECT_TRUE(daemon->messages(kReqLogExport).empty());
}

TEST_F(LogsTest, export_streams_quoted_rows_and_cleans_up)
{
    OperationLogRecord a = log_record(4, 204, 909, 1767225600, "::ffff:10.0.0.7", "ad,min", 3);
    OperationLogRecord b = log_record(4, 201, 77, 1767225700, "fe80::2%eth1", "viewer", 0);
    write_export("/tmp/log/exp.bin", {{a, "said \"hi\", then left"}, {b, ""}});
    answer_export("/tmp/log/exp.bin");
    CgiResponse r = post_json("/1003", export_request(4, "[10]"));
    EXPECT_TRUE(r.has_header("Content-Type:application/octet-stream")) << r.headers;
    // The file name holds parts that vary, so it is matched by shape: 17 upper-case hex digits or
    // colons, then 14 digits.
    EXPECT_TRUE(std::regex_search(r.headers, std::regex("Content-Disposition: attachment; filename= "
                                                        "Operation_log_[0-9A-F:]{17}_[0-9]{14}\\.csv")))
        << r.headers;
    time_t t = 1767225600;
    struct tm tm;
    localtime_r(&t, &tm);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    t = 1767225700;
    localtime_r(&t, &tm);
    char when2[32];
    strftime(when2, sizeof when2, "%Y-%m-%d %H:%M:%S", &tm);
    // The expected rows fix the quoting: the user is quoted for its comma, inner quotes are
    // doubled, and the last column is quoted even for the "N/A" that replaces an empty text. The
    // heading and each row end in a comma before the line break.
    EXPECT_EQ(r.body, std::string("Number,Time,Main,Sub,Parameter,User,Ip,Channel,Log information,\r\n") + "1," +
                          when + ",Operation,Remote Configuration,Motion Detection,\"ad,min\",10.0.0.7,3,"
                                 "\"said \"\"hi\"\", then left\",\r\n" +
                          "2," + when2 + ",Operation,Remote Login,N/A,viewer,fe80::2,0,\"N/A\",\r\n");
    EXPECT_FALSE(root->exists("/tmp/log/exp.bin"));
    EXPECT_FALSE(root->exists("/tmp/log/log_web"));
}

// Names typed at the login page by anyone reach the export (the lock-out entry carries them), as
// may any text of the daemon's: a cell a spreadsheet would run as a formula is shown as text.
TEST_F(LogsTest, export_cells_never_start_a_formula)
{
    // A cell beginning with =, @, +, -, a tab or a carriage return gets an apostrophe in front,
    // inside the quotes where there are any. Only the first character counts, so "a=b" stays. User
    // and address are quoted when their content needs it, the text in every row: '-2+3 stands bare
    // as a user, but '+1+1 is quoted as a text.
    struct Case {
        const char *user, *text, *addr;
        const char *user_cell, *text_cell, *addr_cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"go\")", "=cmd|' /C calc'!A0", "10.0.0.7",
         "\"'=HYPERLINK(\"\"http://x\"\",\"\"go\"\")\"", "\"'=cmd|' /C calc'!A0\"", "10.0.0.7"},
        {"@SUM(A1:A9)", "+1+1", "@evil", "'@SUM(A1:A9)", "\"'+1+1\"", "'@evil"},
        {"-2+3", "\tTAB", "=1+1", "'-2+3", "\"'\tTAB\"", "'=1+1"},
        {"\rCR", "plain text", "::1", "\"'\rCR\"", "\"plain text\"", "::1"},
        {"admin", "a=b", "fe80::2%eth1", "admin", "\"a=b\"", "fe80::2"},
    };
    std::vector<std::pair<OperationLogRecord, std::string>> entries;
    for (const Case &c : cases)
        entries.push_back({log_record(4, 201, 77, 1767225600, c.addr, c.user, 0), c.text});
    write_export("/tmp/log/formula.bin", entries);
    answer_export("/tmp/log/formula.bin");
    std::string body = post_json("/1003", export_request(4, "[10]")).body;
    time_t t = 1767225600;
    struct tm tm;
    localtime_r(&t, &tm);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    std::string want = "Number,Time,Main,Sub,Parameter,User,Ip,Channel,Log information,\r\n";
    int n = 0;
    for (const Case &c : cases)
        want += std::to_string(++n) + "," + when + ",Operation,Remote Login,N/A," + c.user_cell + "," + c.addr_cell +
                ",0," + c.text_cell + ",\r\n";
    EXPECT_EQ(body, want);
}

TEST_F(LogsTest, export_reads_and_deletes_only_regular_files_under_tmp)
{
    root->write_file("/mnt/nand/keep.bin", std::string(10, 'k'));
    root->write_file("/tmp/log/target.bin", std::string(10, 'k'));
    // Link and target both lie under /tmp, so the location alone would not rule this path out; it
    // has to be recognised as a link.
    ASSERT_EQ(symlink(root->at("/tmp/log/target.bin").c_str(), root->at("/tmp/log/link.bin").c_str()), 0);
    const char *heading = "Number,Time,Main,Sub,Parameter,User,Ip,Channel,Log information,\r\n";
    for (const char *path : {"/mnt/nand/keep.bin", "/tmp/../mnt/nand/keep.bin", "/tmp/log/link.bin", "/tmp/log/missing"}) {
        answer_export(path);
        EXPECT_EQ(post_json("/1003", export_request(8, "[10]")).body, heading) << path;
    }
    EXPECT_TRUE(root->exists("/mnt/nand/keep.bin"));
    EXPECT_TRUE(root->exists("/tmp/log/target.bin"));
    daemon->on(kReqLogExport, DaemonReply{0, {}, 0, false, {}, false}); // answer without a path
    EXPECT_EQ(post_json("/1003", export_request(8, "[10]")).body, heading);
    EXPECT_FALSE(root->exists("/tmp/log/log_web"));
}

TEST_F(LogsTest, marker_shows_a_running_export_and_a_gone_browser_still_cleans_up)
{
    EXPECT_EQ(get("/1022").body, "NO");
    write_export("/tmp/log/slow.bin", {{log_record(4, 201, 900, 1767225600, "1.2.3.4", "admin", 0), "x"}});
    answer_export("/tmp/log/slow.bin", 1500);
    CgiResponse during, after;
    std::thread exporter([&] { after = post_json("/1003", export_request(4, "[10]")); });
    // Once the daemon has the request, the export is waiting for its delayed answer. The query
    // after this relies on the marker being set before that request goes out.
    ASSERT_TRUE(daemon->wait_for(kReqLogExport));
    during = get("/1022");
    // The thread writes `after` through a reference, so it may be read only once the thread has
    // been joined.
    exporter.join();
    EXPECT_EQ(during.body, "OK");
    EXPECT_NE(after.body.find("Remote Login"), std::string::npos);
    EXPECT_EQ(get("/1022").body, "NO");

    // The browser went away before the download: the rows fail, the clean-up still runs.
    write_export("/tmp/log/gone.bin", {{log_record(4, 201, 900, 1767225600, "1.2.3.4", "admin", 0), "x"}});
    answer_export("/tmp/log/gone.bin");
    CgiRequest req;
    req.method = "POST";
    req.path = "/1003";
    req.content_type = "application/json";
    req.body = export_request(4, "[10]");
    req.cookie = cookie;
    EXPECT_EQ(run_cgi_reader_gone(root->path(), req, step_ms), 0);
    EXPECT_FALSE(root->exists("/tmp/log/gone.bin"));
    EXPECT_FALSE(root->exists("/tmp/log/log_web"));
}
