// The request intake as the web server drives it: method and content-type routing, GET and POST
// request texts, multipart uploads and where their files end up, and bad bodies that must leave
// nothing behind. The echo front answers with the path and the exact request text it got.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/harness/nvr_test.h"

using namespace std::string_literals;

namespace {

// One upload part: headers, a blank line, then the content. The line break after the content is
// left to multipart(), since it belongs to the boundary that follows. The file name goes in
// unescaped, so backslashes and control characters reach the parser as written.
std::string file_part(const std::string &name, const std::string &filename, const std::string &content)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content;
}

// A part without a file name is a plain form field, even when it is called "file".
std::string field_part(const std::string &name, const std::string &content)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + content;
}

// Joins parts into a body. Each boundary line both ends one part and starts the next, and the last
// one gets two more dashes: for one part p and boundary B the result is "--B", p, "--B--", each on
// its own line.
std::string multipart(const std::string &boundary, const std::vector<std::string> &parts)
{
    std::string body = "--" + boundary;
    for (const std::string &p : parts)
        body += "\r\n" + p + "\r\n--" + boundary;
    return body + "--\r\n";
}

// Fixture for the echo front, whose answer is the path, a line break and the request text the
// handler received. The upload helpers build the POST request, and tmp_files() shows what an
// upload left behind, so a test can compare both the answer and the disk.
class IntakeTest : public NvrTest {
protected:
    void SetUp() override
    {
        NvrTest::SetUp();
        exe = kNvrEchoCgi;
    }

    // The boundary given here only goes into the content type. A caller that changes it has to
    // build the body with the same one, or the two won't match.
    CgiResponse upload(const std::string &path, const std::string &body, const std::string &query = "",
                       const std::string &boundary = "XyZzy")
    {
        CgiRequest req;
        req.method = "POST";
        req.path = path;
        req.query = query;
        req.content_type = "multipart/form-data; boundary=" + boundary;
        req.body = body;
        return run(req);
    }

    // A plain field comes before the file, so the file has to be found as a later part, not just
    // the first one.
    CgiResponse upload_file(const std::string &path, const std::string &filename, const std::string &content,
                            const std::string &query = "")
    {
        return upload(path, multipart("XyZzy", {field_part("note", "n"), file_part("file", filename, content)}),
                      query);
    }

    // Names are relative to /tmp, so they compare directly with the plain file names of the test
    // cases.
    std::vector<std::string> tmp_files() const { return root->files_under("/tmp"); }
};

// A named empty vector, because the EXPECT_EQ macro can't deduce a type from bare braces.
const std::vector<std::string> kNoFiles;

} // namespace

TEST_F(IntakeTest, RoutesByMethodAndContentTypeIgnoringCase)
{
    // Rows with output pair the input with the exact echo. A POST text passes undecoded, while in
    // a GET query %22 becomes a quote but %41 and + stay as they are. A GET ignores its body and
    // content type. An unlisted content type or method, an empty path, or the five-digit "/61000"
    // gives no output.
    struct Case {
        std::string method, type, path, query, body, expect; // expect "" = no output at all
    } cases[] = {
        {"Post", "Application/JSON; charset=UTF-8", "/6012", "", "{\"a\":1}", "/6012\n{\"a\":1}"},
        {"POST", "application/x-www-form-urlencoded", "/6012", "", "a%20b+c=%22d", "/6012\na%20b+c=%22d"},
        {"POST", "application/json;charset=utf-8;boundary=x", "/json", "", "[]", "/json\n[]"},
        {"POST", "text/plain", "/6012", "", "{}", ""},
        {"POST", "application/json", "", "", "{}", ""},
        {"POST", "application/json", "/61000", "", "{}", ""},
        {"PUT", "application/json", "/6012", "", "{}", ""},
        {"gEt", "", "/6100", "%22chnid%22:1&a=%41+b", "", "/6100\n\"chnid\":1&a=%41+b"},
        {"GET", "application/json", "/vb.htm", "", "ignored", "/vb.htm\n"},
        {"GET", "", "", "x=1", "", ""},
        {"HEAD", "", "/6100", "x=1", "", ""},
        {"", "", "/6100", "", "", ""},
    };
    for (const Case &c : cases) {
        CgiRequest req;
        req.method = c.method;
        req.content_type = c.type;
        req.path = c.path;
        req.query = c.query;
        req.body = c.body;
        CgiResponse res = run(req);
        EXPECT_EQ(res.exit_status, 0) << c.method << " " << c.type << " " << c.path;
        // A request that isn't routed still exits with 0 and writes nothing, not even headers,
        // hence raw instead of body.
        if (c.expect.empty()) {
            EXPECT_EQ(res.raw, "") << c.method << " " << c.type << " " << c.path;
        } else {
            EXPECT_TRUE(res.has_header("Content-type: text/plain")) << res.raw;
            EXPECT_EQ(res.body, c.expect) << c.method << " " << c.type << " " << c.path;
        }
    }
}

TEST_F(IntakeTest, GetQueryIsCutAt1023Characters)
{
    // The cut comes before the decoding. The first 8 characters, %22k%22:, shrink to 4 afterwards,
    // so 1023 - 8 = 1015 of the 1100 q's are left. Cutting after decoding would leave 1019.
    std::string query = "%22k%22:" + std::string(1100, 'q');
    CgiResponse res = get("/6100", query);
    std::string cut = query.substr(0, 1023);
    EXPECT_EQ(res.body, "/6100\n\"k\":" + cut.substr(8));
}

TEST_F(IntakeTest, PostBodyStopsAt128LinesOr30719Bytes)
{
    std::string lines;
    // 200 short lines stay far below the byte limit, so only the limit of 128 lines can end this
    // body.
    for (int i = 0; i < 200; ++i)
        lines += "line" + std::to_string(i) + "\n";
    std::string first128;
    for (int i = 0; i < 128; ++i)
        first128 += "line" + std::to_string(i) + "\n";
    EXPECT_EQ(post_json("/6012", lines).body, "/6012\n" + first128);

    // A single line of 40000 bytes reaches the byte limit while the line count is still at one.
    std::string one_line(40000, 'a');
    one_line[0] = '{';
    EXPECT_EQ(post_json("/6012", one_line).body, "/6012\n" + one_line.substr(0, 30719));

    // Short lines that run into the buffer end are cut there too.
    std::string many;
    // With 300 bytes a line, 128 lines would be 38400 bytes, so the byte limit strikes first: 102
    // whole lines make 30600 bytes, and 119 bytes of the next line still fit.
    while (many.size() < 40000)
        many += std::string(299, 'b') + "\n";
    std::string got = post_json("/6012", many).body;
    EXPECT_EQ(got, "/6012\n" + many.substr(0, std::min<size_t>(30719, 128 * 300)));

    // The body is taken as sent, nothing decoded, and exactly CONTENT_LENGTH bytes of it: what
    // follows is not read, and no length means no body.
    struct Case {
        std::string body, length, want;
    } cases[] = {
        {"a=%22x%22+y", "11", "a=%22x%22+y"},
        {"{\"userName\":\"admin\"}", "5", "{\"use"},
        {"line1\nline2\n", "8", "line1\nli"},
        {"abc", "", ""},
        {"abc", "0", ""},
        {"abc", "-4", ""},
        {"abc", "100", "abc"}, // a body shorter than announced ends at its end
    };
    for (const Case &c : cases) {
        CgiRequest req;
        req.method = "POST";
        req.path = "/6012";
        req.content_type = "application/x-www-form-urlencoded";
        req.body = c.body;
        // Keeps the harness from announcing the real length, so that the row's own value, or none
        // at all, is what the program sees.
        req.set_content_length = false;
        if (!c.length.empty())
            req.env.emplace_back("CONTENT_LENGTH", c.length);
        EXPECT_EQ(run(req).body, "/6012\n" + c.want) << c.body << " " << c.length;
    }
}

TEST_F(IntakeTest, UploadMovesTheFileUnderItsBaseName)
{
    // The content is full of near misses: a line that differs from the boundary in its last
    // letter, one broken by a zero byte, and 5000 carriage returns that could each begin a
    // boundary. The s suffix keeps the zero byte in the string. A parser that gives up a partial
    // match wrongly would lose or change bytes here.
    std::string content = "cfg\r\n--XyZzz\r\n--XyZz\0y\r\n-"s + std::string(5000, '\r') + "end";
    // base is what stays of the name after the last slash or backslash. tail is the value after
    // "param:" up to the next &, cut to 255 characters; an empty value still adds " & ", a query
    // without "param:" adds nothing. The name of 127 characters is the longest that is taken, as
    // 128 is refused in a later test.
    struct Case {
        std::string filename, base, query, tail;
    } cases[] = {
        {"C:\\Users\\x\\backup.cfg", "backup.cfg", "param:abc&x=1", " & abc"},
        {"/home/u/backup.cfg", "backup.cfg", "x=1&param:" + std::string(300, 'p'), " & " + std::string(255, 'p')},
        {"mixed\\dir/name.bin", "name.bin", "x=1", ""},
        {"a..b", "a..b", "param:", " & "},
        {std::string(127, 'n'), std::string(127, 'n'), "", ""},
    };
    for (const Case &c : cases) {
        CgiResponse res = upload_file("/1008", c.filename, content, c.query);
        EXPECT_EQ(res.exit_status, 0);
        EXPECT_EQ(res.body, "/1008\n" + root->at("/tmp/" + c.base) + c.tail) << c.filename;
        EXPECT_EQ(root->read_file("/tmp/" + c.base), content) << c.filename;
        // Exactly one file, so no temporary one was left beside it.
        EXPECT_EQ(tmp_files(), std::vector<std::string>{c.base}) << c.filename;
        struct stat st;
        ASSERT_EQ(stat(root->at("/tmp/" + c.base).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Removed so that the next row starts with an empty /tmp and its list holds one name
        // again.
        std::remove(root->at("/tmp/" + c.base).c_str());
    }
}

TEST_F(IntakeTest, UploadNeverReplacesAFileItDidNotStore)
{
    // Files of the device, or planted by anyone, under the name an upload asks for: refused with
    // 409, nothing changed, nothing left.
    root->write_file("/tmp/backup.cfg", "old");
    // The link target lies outside /tmp. An upload that followed the link would change this file,
    // which is why its content is checked afterwards.
    root->write_file("/victim", "keep");
    ASSERT_EQ(symlink(root->at("/victim").c_str(), root->at("/tmp/link.cfg").c_str()), 0);
    for (const char *name : {"backup.cfg", "link.cfg"}) {
        CgiResponse res = upload_file("/1008", name, "new");
        EXPECT_TRUE(res.has_header("Status: 409 Conflict")) << name << "\n" << res.raw;
        EXPECT_EQ(res.body, "FILE EXISTS") << name;
    }
    EXPECT_EQ(root->read_file("/tmp/backup.cfg"), "old");
    EXPECT_EQ(root->read_file("/victim"), "keep");
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(root->at("/tmp/link.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(tmp_files().size(), 2u); // the device's file and the link, nothing left over

    // An earlier upload that a command kept may be replaced by the next one of that name.
    EXPECT_EQ(upload_file("/1008", "kept.cfg", "first").body, "/1008\n" + root->at("/tmp/kept.cfg"));
    // The second upload overwrites the first without a conflict, although the name is taken,
    // because the file there is still the one the first upload stored.
    EXPECT_EQ(upload_file("/1008", "kept.cfg", "second").body, "/1008\n" + root->at("/tmp/kept.cfg"));
    EXPECT_EQ(root->read_file("/tmp/kept.cfg"), "second");
    // Once someone else put a file in its place, it is no longer ours.
    std::remove(root->at("/tmp/kept.cfg").c_str());
    // The name is the same as before, but the file was removed and made anew, so a match by name
    // alone is not enough to allow the replacement.
    root->write_file("/tmp/kept.cfg", "other");
    EXPECT_EQ(upload_file("/1008", "kept.cfg", "third").body, "FILE EXISTS");
    EXPECT_EQ(root->read_file("/tmp/kept.cfg"), "other");
}

TEST_F(IntakeTest, UploadWithUnusableFileNameDoesNothing)
{
    // Refused are an empty name, one of 128 characters, a path that ends in a separator, "." and
    // "..", names that start with a dot, and names with control characters. The rule applies to
    // the base name, so a directory in front of ".." or ".profile" makes no difference. Refusal is
    // silent: exit status 0 and no output.
    for (std::string name : {""s, std::string(128, 'n'), "C:\\dir\\"s, "."s, ".."s, "dir/.."s, ".hidden"s,
                             "C:\\x\\.profile"s, "a\x01z"s, "tab\there"s, "del\x7f"s}) {
        CgiResponse res = upload_file("/1008", name, "content", "param:x");
        EXPECT_EQ(res.exit_status, 0) << name;
        EXPECT_EQ(res.raw, "") << name;
        EXPECT_EQ(tmp_files(), kNoFiles) << name;
    }
    // No part "file" at all, or a part "file" without a file name.
    for (const std::string &body : {multipart("XyZzy", {field_part("other", "x")}),
                                    multipart("XyZzy", {field_part("file", "x")}),
                                    multipart("XyZzy", {file_part("File", "a.cfg", "x")})}) {
        // The last of these bodies calls its part "File". Part names are compared with their case,
        // so it counts as having no "file" part.
        CgiResponse res = upload("/1008", body);
        EXPECT_EQ(res.raw, "");
        EXPECT_EQ(tmp_files(), kNoFiles);
    }
}

TEST_F(IntakeTest, UploadToTempPathsIsDeletedAfterTheHandler)
{
    // 70000 bytes, so that the size in the echoed line shows the whole file arrived.
    std::string content(70000, 'x');
    CgiResponse res = upload_file("/1019", "pkg.bin", content, "a=1");
    std::string prefix = "/1019\n" + root->at("/tmp/cgic");
    ASSERT_EQ(res.body.rfind(prefix, 0), 0u) << res.body;
    // The temporary name is "cgic" and six characters that can't be known beforehand. The total
    // length is checked instead, which leaves room for those six and nothing else between the
    // prefix and the query.
    EXPECT_EQ(res.body.size(), prefix.size() + 6 + strlen(" & a=1\nfile:70000 stored:1"));
    EXPECT_NE(res.body.find(" & a=1\nfile:70000 stored:1"), std::string::npos) << res.body;

    res = upload_file("/oem", "C:\\oem\\pkg.bin", "data", "q=2");
    prefix = "/oem\n" + root->at("/tmp/cgic");
    ASSERT_EQ(res.body.rfind(prefix, 0), 0u) << res.body;
    // Skips the six varying characters. This path echoes only the query, without the line about
    // the stored file, and the client's own file name appears nowhere.
    EXPECT_EQ(res.body.substr(prefix.size() + 6), " & q=2");
    // Checked once for both uploads: each temporary file is gone after its request.
    EXPECT_EQ(tmp_files(), kNoFiles);
}

TEST_F(IntakeTest, RawUploadPathsGetTempAndQuery)
{
    std::string good = multipart("XyZzy", {file_part("file", "fw.bin", "image")});
    // The handler gets the word "temp" in place of a file path, then the query. The upload leaves
    // no file behind, although the body is complete and well formed.
    for (const char *path : {"/1010", "/6082", "/2079"}) {
        CgiResponse res = upload(path, good, "step=1");
        EXPECT_EQ(res.exit_status, 0) << path;
        EXPECT_EQ(res.body, std::string(path) + "\ntemp & step=1");
        EXPECT_EQ(tmp_files(), kNoFiles) << path;
    }
    // "/1010" does not read the body at all: a broken one changes nothing.
    CgiResponse res = upload("/1010", "--XyZzy\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\ncut", "");
    EXPECT_EQ(res.exit_status, 0);
    EXPECT_EQ(res.body, "/1010\ntemp & ");
    // The same broken body that "/1010" passed over is read for this path, so the request fails:
    // exit status 255 and no output.
    res = upload("/6082", "--XyZzy\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\ncut", "");
    EXPECT_EQ(res.exit_status, 255);
    EXPECT_EQ(res.raw, "");
}

TEST_F(IntakeTest, BodyEndingInsideAPartFailsAndLeavesNothing)
{
    // The first part is complete in all three cuts, which shows that a part already received is
    // dropped too when a later one breaks off. 300000 bytes make the second file large.
    std::string body = multipart("XyZzy", {file_part("first", "one.bin", "complete"),
                                           file_part("file", "two.bin", std::string(300000, 'z'))});
    // Cut inside the second file, inside its headers, and just before the closing dashes.
    for (size_t cut : {body.size() - 1000, body.find("two.bin"), body.size() - 8}) {
        CgiResponse res = upload("/1008", body.substr(0, cut));
        EXPECT_EQ(res.exit_status, 255) << cut;
        EXPECT_EQ(res.raw, "") << cut;
        EXPECT_EQ(tmp_files(), kNoFiles) << cut;
    }
    // A body shorter than its announced length is cut short the same way.
    CgiRequest req;
    req.method = "POST";
    req.path = "/oem";
    req.content_type = "multipart/form-data; boundary=XyZzy";
    req.body = body.substr(0, body.size() - 8);
    req.set_content_length = false;
    // Announces 8 bytes more than are sent, so the input ends before the promised length.
    req.env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
    CgiResponse res = run(req);
    EXPECT_EQ(res.exit_status, 255);
    EXPECT_EQ(res.raw, "");
    EXPECT_EQ(tmp_files(), kNoFiles);
}

TEST_F(IntakeTest, BodyIsReadOnlyUpToContentLength)
{
    std::string body = multipart("XyZzy", {file_part("file", "a.cfg", "exact")});
    CgiRequest req;
    req.method = "POST";
    req.path = "/1008";
    req.content_type = "multipart/form-data; boundary=XyZzy";
    // What follows the announced length looks like the start of another part. If it were read, the
    // body would end inside that part and the upload would fail like the ones above.
    req.body = body + "--XyZzy\r\ntrailing junk beyond the announced body";
    req.set_content_length = false;
    req.env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
    EXPECT_EQ(run(req).body, "/1008\n" + root->at("/tmp/a.cfg"));
    EXPECT_EQ(root->read_file("/tmp/a.cfg"), "exact");
}

TEST_F(IntakeTest, EmptyOrBoundlessSubmissionsDispatchNothing)
{
    // An empty length here means the harness announces the real one, unlike in the test of POST
    // texts, where it means none. The first four rows have a length that is zero, negative, not a
    // number or too large; the fifth has no boundary in its body, the last none in its content
    // type.
    struct Case {
        std::string type, length, body;
    } cases[] = {
        {"multipart/form-data; boundary=XyZzy", "0", "--XyZzy\r\n"},
        {"multipart/form-data; boundary=XyZzy", "-20", "--XyZzy\r\n"},
        {"multipart/form-data; boundary=XyZzy", "abc", "--XyZzy\r\n"},
        {"multipart/form-data; boundary=XyZzy", "99999999999", "x"},
        {"multipart/form-data; boundary=XyZzy", "", "no boundary line at all"},
        {"multipart/form-data", "", multipart("XyZzy", {file_part("file", "a.cfg", "x")})},
    };
    for (const Case &c : cases) {
        CgiRequest req;
        req.method = "POST";
        req.path = "/1008";
        req.content_type = c.type;
        req.body = c.body;
        if (!c.length.empty()) {
            req.set_content_length = false;
            req.env.emplace_back("CONTENT_LENGTH", c.length);
        }
        CgiResponse res = run(req);
        EXPECT_EQ(res.raw, "") << c.type << " " << c.length;
        EXPECT_EQ(tmp_files(), kNoFiles) << c.type << " " << c.length;
    }
}

TEST_F(IntakeTest, QuotedAndLongBoundaries)
{
    // The boundary is taken verbatim: quotes stay part of it.
    std::string body = multipart("\"q\"", {file_part("file", "q.cfg", "quoted")});
    // The helper puts "q" with its quotes into the content type, and the body lines carry the
    // quotes as well. If the quotes were stripped from the header, no line would match.
    EXPECT_EQ(upload("/1008", body, "", "\"q\"").body, "/1008\n" + root->at("/tmp/q.cfg"));
    std::remove(root->at("/tmp/q.cfg").c_str());

    // The content type is cut at 1023 characters, and with it a 2000-character boundary.
    std::string longb(2000, 'b');
    body = multipart(longb, {file_part("file", "l.cfg", "long")});
    CgiResponse res = upload("/1008", body, "", longb);
    EXPECT_NE(res.exit_status, -1);
    // The shortened boundary no longer matches the one in the body, so nothing is dispatched and
    // no file is stored.
    EXPECT_EQ(res.raw, "");
    EXPECT_EQ(tmp_files(), kNoFiles);

    // "multipart/form-data; boundary=" takes 30 characters, which leaves 993 for the boundary. The
    // content type is then exactly 1023 long, the most that survives whole, and the upload works.
    std::string cut_boundary = longb.substr(0, 1023 - strlen("multipart/form-data; boundary="));
    body = multipart(cut_boundary, {file_part("file", "m.cfg", "max")});
    EXPECT_EQ(upload("/1008", body, "", cut_boundary).body, "/1008\n" + root->at("/tmp/m.cfg"));
    EXPECT_EQ(root->read_file("/tmp/m.cfg"), "max");
}

TEST_F(IntakeTest, HostileBodiesNeverCrashOrLeaveFiles)
{
    std::string valid = multipart("XyZzy", {field_part("a", "1"), file_part("file", "v.bin", "\r\n--XyZz\0y"s)});
    // Handmade bodies: zero bytes only, an overlong header, an overlong file name, parts without
    // headers, a boundary followed by carriage returns, and a zero byte inside a file name. The
    // last one needs the s suffix, or the string would end at that byte.
    std::vector<std::string> bodies = {
        std::string(20000, '\0'),
        "--XyZzy\r\n" + std::string(10000, 'H') + ": " + std::string(10000, 'v') + "\r\n\r\nx\r\n--XyZzy--",
        "--XyZzy\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + std::string(10000, 'f') +
            "\"\r\n\r\nx\r\n--XyZzy--\r\n",
        "--XyZzy\r\n\r\n\r\n--XyZzy\r\n\r\n\r\n--XyZzy--",
        "--XyZzy" + std::string(5000, '\r'),
        "--XyZzy\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\0b\"\r\n\r\nx\r\n--XyZzy--\r\n"s,
    };
    // Cuts a valid body at every eleventh byte, starting with the empty body, to end the input in
    // many different parser states.
    for (size_t cut = 0; cut < valid.size(); cut += 11)
        bodies.push_back(valid.substr(0, cut));
    // The fixed seed gives the same bodies on every run, so a failure can be repeated. The
    // generator is used directly because its sequence is set by the standard, while that of the
    // library's distributions is not.
    std::mt19937 rng(7);
    for (int i = 0; i < 24; ++i) {
        // Every second body starts with a real boundary line, which brings the random bytes into
        // the parsing of a part.
        std::string b = i % 2 ? "--XyZzy\r\n" : "";
        size_t n = rng() % 600;
        // sizeof counts the zero byte in the middle, where strlen would stop; the 1 subtracted
        // below drops only the terminator.
        const char alphabet[] = "\r\n-XyZz:;=\"\0 abfilenamContent-Disposition";
        // About two bytes in three come from the alphabet, to form pieces of boundaries and
        // headers often; the rest can have any value.
        for (size_t k = 0; k < n; ++k)
            b.push_back(rng() % 3 ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng()));
        bodies.push_back(b);
    }
    for (const std::string &body : bodies) {
        // "/oem" deletes its temporary file after the handler, so /tmp has to be empty even for a
        // body that parses well.
        CgiResponse res = upload("/oem", body);
        // Two endings are allowed: handled or ignored with 0, or a broken body with 255, which
        // must then write nothing.
        EXPECT_TRUE(res.exit_status == 0 || res.exit_status == 255) << res.exit_status;
        if (res.exit_status == 255) {
            EXPECT_EQ(res.raw, "");
        }
        EXPECT_EQ(tmp_files(), kNoFiles);
    }
}

// The product front: a request the access check refuses never reaches the upload.
TEST_F(IntakeTest, RefusedRequestStoresNoUpload)
{
    // Replaces the echo front that SetUp chose, since the access check is part of the product
    // front. The database is set up first, and upload() puts no cookie in the request.
    exe = kNvrCgi;
    ASSERT_EQ(nvr_db({"init"}), 0);
    CgiResponse res = upload_file("/1008", "backup.cfg", "content", "param:x");
    EXPECT_EQ(res.exit_status, 0);
    EXPECT_EQ(res.body.find("backup.cfg"), std::string::npos);
    EXPECT_FALSE(root->exists("/tmp/backup.cfg"));
    // Other files may be in /tmp here, so the list isn't compared with kNoFiles. Only names with
    // the "cgic" prefix of temporary uploads are ruled out.
    for (const std::string &f : tmp_files())
        EXPECT_NE(f.rfind("cgic", 0), 0u) << f;
}
