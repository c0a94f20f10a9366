// Files of the general page: the diagnosis package ("/6310" export, "/6311" download, served
// once and only from /tmp) and the alarm audio files ("/6320"-"/6325").
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/web_utils.h"
#include "platform/webcodec.h"
#include "tests/accounts.h"
#include "tests/test_network.h"

namespace {

// Builds the daemon's answer to the export request: four zero bytes, the status at offset 4, the
// package path from offset 8 and a closing NUL. "/tmp/x" gives 8 + 6 + 1 = 15 bytes, so an answer
// of fewer than 8 bytes cannot hold a status.
std::vector<uint8_t> diagnosis_answer(int32_t status, const std::string &name)
{
    std::vector<uint8_t> out(8 + name.size() + 1, 0);
    memcpy(out.data() + 4, &status, 4);
    memcpy(out.data() + 8, name.data(), name.size());
    return out;
}

// Encodes a name the way clips are named in /tmp and in daemon messages. The result is built from
// a C string, so the encoded name and its NUL must fit the 256 bytes; the names used here stay far
// below that.
std::string url_name(const std::string &name)
{
    char out[256];
    base64EncodeUrl(name.data(), static_cast<int>(name.size()), out, sizeof out);
    return out;
}

// An alarm clip upload to "/6321" as the browser sends it.
CgiRequest clip_upload(const std::string &filename, const std::string &content = "RIFFdata")
{
    CgiRequest req;
    req.method = "POST";
    req.path = "/6321";
    req.content_type = "multipart/form-data; boundary=XyZzy";
    // The body's delimiters are the header's boundary with "--" in front, and the last one also
    // ends in "--". The line break before the closing delimiter belongs to the delimiter, so the
    // stored file holds exactly the content.
    req.body = "--XyZzy\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
               "\"\r\nContent-Type: audio/wav\r\n\r\n" + content + "\r\n--XyZzy--\r\n";
    return req;
}

class FilesTest : public NetworkTest {
protected:
    CgiResponse upload(const std::string &filename, const std::string &content = "RIFFdata")
    {
        return run(clip_upload(filename, content));
    }
    // Uploads a clip and answers the name "/6322" takes it by.
    std::string kept_clip(const std::string &filename, const std::string &content = "RIFF")
    {
        // Uses EXPECT because a function that returns a value cannot use ASSERT: after a failed
        // upload the caller still gets the name and its later checks fail too.
        std::string body = upload(filename, content).body;
        std::string enc = url_name(filename);
        EXPECT_EQ(body, "CGI OK status:[0], data:[" + enc + "]");
        return enc;
    }
};

TEST_F(FilesTest, diagnosis_export_answers)
{
    // The slashes and the space in the path show the escaping: "/" becomes %2F and " " becomes
    // %20, while the "." stays.
    daemon->answer(3528, diagnosis_answer(0, "/tmp/diag 1.tgz"));
    EXPECT_EQ(get("/6310").body, "OK/%2Ftmp%2Fdiag%201.tgz\r\n");
    std::vector<uint8_t> p = daemon->messages(3528).at(0).payload;
    // The request is one fixed 64-byte field: the four characters of "/tmp" and 60 zero bytes.
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(cstr_at(p, 0, 64), "/tmp");
    EXPECT_EQ(std::count(p.begin() + 4, p.end(), 0), 60);

    daemon->answer(3528, diagnosis_answer(-1, "/tmp/x"));
    EXPECT_EQ(get("/6310").body, "Failed");
    daemon->answer(3528, {1, 2, 3}); // too short to hold a status
    EXPECT_EQ(get("/6310").body, "Failed");
    daemon->silence(3528);
    EXPECT_EQ(get("/6310").body, "Failed");

    // Forgets the messages of the exports above, so that the last check of this test sees only the
    // next one.
    daemon->clear();
    // While this file exists the export fails without asking the daemon. The daemon is still
    // silent here and "Failed" would come back either way, so the empty message list is what
    // proves it.
    root->write_file("/tmp/tmp_diagnostic", "");
    EXPECT_EQ(get("/6310").body, "Failed");
    EXPECT_TRUE(daemon->messages(3528).empty());
}

TEST_F(FilesTest, diagnosis_download_serves_only_the_reported_package_once)
{
    root->write_file("/tmp/diag.tgz", "package bytes");
    // Both files exist, so the refusals below come from the path check and not from a missing
    // file.
    root->write_file("/tmp/other.tgz", "not reported");
    root->write_file("/etc/secret", "outside");
    daemon->answer(3528, diagnosis_answer(0, "/tmp/diag.tgz"));
    ASSERT_EQ(get("/6310").body, "OK/%2Ftmp%2Fdiag.tgz\r\n");

    // Covers another file in /tmp, a climb out of it with "..", a path outside, the bare folder,
    // its parent, the reported path without its leading slash and the reported file name in a
    // subfolder.
    const char *refused[] = {"%2Ftmp%2Fother.tgz", "%2Ftmp%2F..%2Fetc%2Fsecret", "%2Fetc%2Fsecret",
                             "%2Ftmp%2F", "%2Ftmp%2F..", "tmp%2Fdiag.tgz", "%2Ftmp%2Fsub%2Fdiag.tgz"};
    for (const char *q : refused) {
        CgiResponse r = get("/6311", q);
        // A refusal writes nothing, not even headers, hence the check on the raw output.
        EXPECT_EQ(r.raw, "") << q;
    }
    EXPECT_TRUE(root->exists("/tmp/other.tgz"));
    EXPECT_TRUE(root->exists("/etc/secret"));

    // The refused requests above did not use up the one download: the reported package is still
    // served.
    CgiResponse r = get("/6311", "%2Ftmp%2Fdiag.tgz");
    EXPECT_EQ(r.raw, "Content-Type:application/octet-stream\r\n"
                     "Content-Disposition: attachment; filename= diag.tgz\r\n\r\npackage bytes");
    EXPECT_FALSE(root->exists("/tmp/diag.tgz"));
    // With a file back at the path, the next refusal can only come from the spent report, and the
    // file must survive it.
    root->write_file("/tmp/diag.tgz", "a second file of that name");
    EXPECT_EQ(get("/6311", "%2Ftmp%2Fdiag.tgz").raw, ""); // served once
    EXPECT_TRUE(root->exists("/tmp/diag.tgz"));
}

TEST_F(FilesTest, diagnosis_download_refuses_a_link_and_needs_the_administrator)
{
    root->write_file("/etc/secret", "outside");
    // The link sits at the very path the daemon reports, so the name matches and only the kind of
    // file can cause the refusal.
    ASSERT_EQ(symlink(root->at("/etc/secret").c_str(), root->at("/tmp/diag.tgz").c_str()), 0);
    daemon->answer(3528, diagnosis_answer(0, "/tmp/diag.tgz"));
    ASSERT_EQ(get("/6310").body, "OK/%2Ftmp%2Fdiag.tgz\r\n");
    EXPECT_EQ(get("/6311", "%2Ftmp%2Fdiag.tgz").raw, "");
    EXPECT_EQ(root->read_file("/etc/secret"), "outside");

    // Every remote right, settings included, is not enough: the package holds account data.
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1, kRemoteRights)).body.rfind("id=", 0), 0u);
    CgiRequest login;
    login.method = "POST";
    login.path = "/1000";
    login.content_type = "application/json";
    login.body = login_body("op", md5_hex("op-pw"));
    login.cookie = "none=1";
    std::string sid = member_text(run(login).body, "sessionId");
    ASSERT_FALSE(sid.empty());
    // The administrator's export above already sent a 3528 message. It is dropped so that the
    // final check counts only what the "op" session causes.
    daemon->clear();
    for (const char *path : {"/6310", "/6311"}) {
        CgiRequest req;
        req.path = path;
        req.cookie = "userName=op; sessionId=" + sid;
        CgiResponse r = run(req);
        EXPECT_TRUE(r.has_header("Status: 403 Forbidden")) << path << r.raw;
    }
    EXPECT_TRUE(daemon->messages(3528).empty());
}

TEST_F(FilesTest, audio_file_list)
{
    AlarmAudioFile files[3];
    memset(files, 0, sizeof files);
    files[0] = {0, 1, {}};
    snprintf(files[0].name, sizeof files[0].name, "%s", url_name("door bell").c_str());
    files[1] = {1, 0, {}}; // no file: left out
    snprintf(files[1].name, sizeof files[1].name, "%s", url_name("gone").c_str());
    files[2] = {2, 1, {}};
    snprintf(files[2].name, sizeof files[2].name, "%s", "!!!"); // not decodable: no name
    std::vector<uint8_t> payload(reinterpret_cast<uint8_t *>(files), reinterpret_cast<uint8_t *>(files) + sizeof files);
    // The payload length need not be a multiple of the record size: the whole records are listed
    // and the rest is dropped.
    payload.resize(payload.size() + 20); // a partial record is not read
    daemon->answer(4012, payload);
    EXPECT_EQ(get("/6320").body, R"({"audioFileList":[{"id":0,"enable":1,"name":"door bell"},)"
                                 R"({"id":2,"enable":1}],"status":0})");
    // An answer without payload is an error, not an empty list.
    daemon->answer(4012, {});
    EXPECT_EQ(get("/6320").body, kJsonError);
}

TEST_F(FilesTest, audio_file_add_checks_its_names)
{
    std::string up = kept_clip("up.wav");
    const std::string too_long(100, 'n'); // 136 characters encoded
    // Bad upload names come first (empty, dots, path parts, a clip never uploaded), then bad new
    // names for a clip that does exist, then a body that is no JSON.
    struct {
        std::string body;
    } refused[] = {
        {R"({"uploadName":"","name":"a"})"},       {R"({"uploadName":".","name":"a"})"},
        {R"({"uploadName":"..","name":"a"})"},     {R"({"uploadName":"../etc/x","name":"a"})"},
        {R"({"uploadName":"sub/)" + up + R"(","name":"a"})"}, {R"({"uploadName":"missing.wav","name":"a"})"},
        {R"({"uploadName":")" + up + R"(","name":""})"},
        {R"({"uploadName":")" + up + R"(","name":")" + too_long + "\"}"},
        {"not json"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(post_json("/6322", c.body).body, kJsonError) << c.body;
    // Checked once after the loop for all cases together: none reached the daemon, and the clip
    // still lies under its first name.
    EXPECT_TRUE(daemon->messages(4013).empty());
    EXPECT_TRUE(root->exists("/tmp/" + up));

    daemon->answer_status(4013, 0);
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + up + R"(","name":"Alarm \u00e9"})").body, R"({ "status": 0 })");
    std::string enc = url_name("Alarm \xc3\xa9");
    std::vector<uint8_t> p = daemon->messages(4013).at(0).payload;
    // The daemon gets only the encoded name, in a 128-byte field that leaves room for 127
    // characters and the NUL.
    ASSERT_EQ(p.size(), 128u);
    EXPECT_EQ(cstr_at(p, 0, 128), enc);
    EXPECT_EQ(root->read_file("/tmp/" + enc), "RIFF");
    EXPECT_FALSE(root->exists("/tmp/" + up));
    // The log entry reaches the daemon as a message of its own, so the test waits for it before
    // reading the entries.
    ASSERT_TRUE(daemon->wait_for(3485));
    EXPECT_EQ(log_entries(), (std::vector<std::vector<int64_t>>{{4, 204, 925}}));
    // Handed to the daemon: the clip is no longer ours to rename.
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + enc + R"(","name":"again"})").body, kJsonError);

    // A 95-character name encodes to exactly 127 characters: accepted. A clip given the name it
    // already has stays where it is.
    std::string b = kept_clip("b.wav");
    // Makes the next 4013 message the first one again for at(0). The 95 bytes are 31 groups of
    // three (124 characters) and two bytes more (3 characters): 127, which with the NUL fills the
    // field.
    daemon->clear();
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + b + R"(","name":")" + std::string(95, 'b') + "\"}").body,
              R"({ "status": 0 })");
    EXPECT_EQ(cstr_at(daemon->messages(4013).at(0).payload, 0, 128).size(), 127u);
    std::string same = kept_clip("same.wav");
    // Here the old and the new path are the same, which must not count as a name already taken.
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + same + R"(","name":"same.wav"})").body, R"({ "status": 0 })");
    EXPECT_EQ(root->read_file("/tmp/" + same), "RIFF");

    // No answer: the clip waits under its new name and can be added again.
    daemon->silence(4013);
    std::string c = kept_clip("c.wav");
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + c + R"(","name":"c"})").body, kJsonError);
    daemon->answer_status(4013, 0);
    // The clip is asked for by its new encoded name: the record of kept clips follows the rename
    // and is given up only once the daemon has answered.
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + url_name("c") + R"(","name":"c2"})").body,
              R"({ "status": 0 })");
}

TEST_F(FilesTest, audio_file_add_renames_only_a_clip_this_device_kept_and_never_over_a_file)
{
    daemon->answer_status(4013, 0);
    std::string clip = kept_clip("door.wav", "CLIP");
    // Whatever else lies in /tmp: runtime state, a file someone put there, a folder, a link to
    // the kept clip, the upload's own first name.
    root->write_file("/tmp/nvr_volatile.db", "LOCKOUT");
    root->write_file("/tmp/planted.wav", "PLANTED");
    root->write_file("/tmp/log/keep", "K");
    ASSERT_EQ(symlink(root->at("/tmp/" + clip).c_str(), root->at("/tmp/link.wav").c_str()), 0);
    // "log" is a folder, "link.wav" leads to the kept clip under another name, and "door.wav" is
    // the clip's name before encoding. Being present in /tmp is not enough for any of them.
    for (const char *name : {"nvr_volatile.db", "planted.wav", "log", "link.wav", "door.wav"})
        EXPECT_EQ(post_json("/6322", std::string(R"({"uploadName":")") + name + R"(","name":"Door"})").body, kJsonError)
            << name;
    EXPECT_EQ(root->read_file("/tmp/nvr_volatile.db"), "LOCKOUT");
    EXPECT_EQ(root->read_file("/tmp/planted.wav"), "PLANTED");
    EXPECT_EQ(root->read_file("/tmp/log/keep"), "K");
    EXPECT_FALSE(root->exists("/tmp/" + url_name("Door")));
    EXPECT_TRUE(daemon->messages(4013).empty());

    // A name already taken in /tmp is never replaced; the clip stays as it was.
    root->write_file("/tmp/" + url_name("Door"), "EXISTING");
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + clip + R"(","name":"Door"})").body, kJsonError);
    EXPECT_EQ(root->read_file("/tmp/" + url_name("Door")), "EXISTING");
    EXPECT_EQ(root->read_file("/tmp/" + clip), "CLIP");
    EXPECT_TRUE(daemon->messages(4013).empty());

    // A clip whose file was replaced after its upload is no longer the clip that was kept.
    unlink(root->at("/tmp/" + clip).c_str());
    // The path is the recorded one but the file is new, so a matching name alone must not pass.
    root->write_file("/tmp/" + clip, "SWAPPED");
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + clip + R"(","name":"Gate"})").body, kJsonError);
    EXPECT_FALSE(root->exists("/tmp/" + url_name("Gate")));

    // An upload whose encoded name is taken by a file it did not keep is refused, not moved over.
    root->write_file("/tmp/" + url_name("bell.wav"), "OTHER");
    EXPECT_EQ(upload("bell.wav").body, "CGI ERROR status:[-1], data:[]");
    EXPECT_EQ(root->read_file("/tmp/" + url_name("bell.wav")), "OTHER");
    EXPECT_FALSE(root->exists("/tmp/bell.wav"));
}

TEST_F(FilesTest, audio_file_delete_rename_and_play)
{
    // The mask has one bit per clip id. 1024 is bit 10 alone and is refused before the daemon is
    // asked; 5, bits 0 and 2, is passed on unchanged.
    EXPECT_EQ(post_json("/6323", R"({"idMask":1024})").body, kJsonError);
    EXPECT_EQ(post_json("/6323", R"({})").body, kJsonError);
    EXPECT_TRUE(daemon->messages(4014).empty());
    daemon->answer_status(4014, 0);
    EXPECT_EQ(post_json("/6323", R"({"idMask":5})").body, R"({ "status": 0 })");
    EXPECT_EQ(daemon->messages(4014).at(0).payload, bytes_of(int32_t{5}));

    EXPECT_EQ(post_json("/6324", R"({"id":3,"name":""})").body, kJsonError);
    // 96 bytes encode to 32 * 4 = 128 characters, one more than the field holds beside its NUL.
    EXPECT_EQ(post_json("/6324", R"({"id":3,"name":")" + std::string(96, 'r') + "\"}").body, kJsonError);
    EXPECT_TRUE(daemon->messages(4015).empty());
    // A status the daemon does answer is handed to the browser as it is, even a negative one; the
    // error body stands for no answer.
    daemon->answer_status(4015, -2);
    EXPECT_EQ(post_json("/6324", R"({"id":3,"name":"siren"})").body, R"({ "status": -2 })");
    std::vector<uint8_t> p = daemon->messages(4015).at(0).payload;
    // The message is 4 bytes of id, 4 bytes holding 1 and the 128-byte encoded name, 136 in all.
    ASSERT_EQ(p.size(), 136u);
    EXPECT_EQ(le32(p, 0), 3);
    EXPECT_EQ(le32(p, 4), 1);
    EXPECT_EQ(cstr_at(p, 8, 128), url_name("siren"));

    daemon->answer_status(4016, 0);
    EXPECT_EQ(post_json("/6325", R"({"id":4})").body, R"({ "status": 0 })");
    EXPECT_EQ(daemon->messages(4016).at(0).payload, bytes_of(int32_t{4}));
    daemon->silence(4016);
    EXPECT_EQ(post_json("/6325", R"({"id":4})").body, kJsonError);
    // Lets late messages arrive first, or an entry wrongly logged for playing could be missed by
    // the count.
    daemon->settle();
    EXPECT_EQ(log_entries().size(), 2u); // delete and rename; playing logs nothing
}

TEST_F(FilesTest, audio_file_upload)
{
    std::string enc = url_name("bell.wav");
    EXPECT_EQ(upload("bell.wav").body, "CGI OK status:[0], data:[" + enc + "]");
    EXPECT_EQ(root->read_file("/tmp/" + enc), "RIFFdata");
    // Nothing may stay under the name the browser sent; only the encoded name remains.
    EXPECT_FALSE(root->exists("/tmp/bell.wav"));
    // The same clip again replaces the one this device kept.
    EXPECT_EQ(upload("bell.wav", "RIFFnew").body, "CGI OK status:[0], data:[" + enc + "]");
    EXPECT_EQ(root->read_file("/tmp/" + enc), "RIFFnew");

    EXPECT_EQ(upload("notes.txt").body, "CGI ERROR status:[-1], data:[]");
    EXPECT_FALSE(root->exists("/tmp/notes.txt"));
    // Each refusal adds a line to the debug log on flash: past its cap the log starts anew, the
    // file before kept once.
    EXPECT_NE(root->read_file("/mnt/nand/cgi_log.txt").find("upload_audio_file ret:[0]"), std::string::npos);
    // Fills the log beyond its cap by hand. The next refusal must move these bytes to the ".1"
    // file and start a log holding just its own line.
    root->write_file("/mnt/nand/cgi_log.txt", std::string(70000, 'o'));
    EXPECT_EQ(upload("notes.txt").body, "CGI ERROR status:[-1], data:[]");
    EXPECT_EQ(root->read_file("/mnt/nand/cgi_log.txt.1"), std::string(70000, 'o'));
    std::string log = root->read_file("/mnt/nand/cgi_log.txt");
    EXPECT_EQ(log.rfind("[quill debug] ", 0), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // The ending is one that is accepted above, so the refusal is due to the length.
    std::string long_name = std::string(96, 'x') + ".wav"; // 134 characters encoded
    EXPECT_EQ(upload(long_name).body, "CGI ERROR status:[-1], data:[]");
    EXPECT_FALSE(root->exists("/tmp/" + long_name));
}

} // namespace

namespace {

// Against the simulated daemon: the package it writes is downloaded once; a clip added shows in
// the list, renamed, then deleted.
class FilesSim : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        // The scripted daemon gives way to the simulated one, so tests of this fixture must not
        // use "daemon": it is null from here on.
        daemon.reset();
        sim_ = std::make_unique<SimDaemon>(*root);
        ASSERT_TRUE(sim_->listening());
    }
    void TearDown() override
    {
        // The simulated daemon works on the test's root and so goes before the base class tears
        // down.
        sim_.reset();
        NetworkTest::TearDown();
    }
    std::unique_ptr<SimDaemon> sim_;
};

TEST_F(FilesSim, diagnosis_and_audio_files_end_to_end)
{
    std::string exported = get("/6310").body;
    ASSERT_EQ(exported.rfind("OK/", 0), 0u) << exported;
    // Cuts "OK/" in front and the line break at the end, 3 + 2 characters. "OK/%2Ftmp%2Fdiag.tgz"
    // with its line break is 22 long and leaves 17. The path stays escaped, as "/6311" expects it.
    std::string query = exported.substr(3, exported.size() - 5);
    CgiResponse r = get("/6311", query);
    EXPECT_NE(r.raw.find("\r\n\r\nsimulated diagnosis package\n"), std::string::npos) << r.raw;
    EXPECT_EQ(get("/6311", query).raw, "");

    std::string up = url_name("up.wav");
    ASSERT_EQ(run(clip_upload("up.wav")).body, "CGI OK status:[0], data:[" + up + "]");
    EXPECT_EQ(post_json("/6322", R"({"uploadName":")" + up + R"(","name":"Door"})").body, R"({ "status": 0 })");
    EXPECT_EQ(get("/6320").body, R"({"audioFileList":[{"id":0,"enable":1,"name":"Door"}],"status":0})");
    EXPECT_EQ(post_json("/6324", R"({"id":0,"name":"Gate"})").body, R"({ "status": 0 })");
    EXPECT_EQ(post_json("/6325", R"({"id":0})").body, R"({ "status": 0 })");
    EXPECT_EQ(get("/6320").body, R"({"audioFileList":[{"id":0,"enable":1,"name":"Gate"}],"status":0})");
    // Mask 1 is bit 0, the clip with id 0. The list is then empty with status 0, which differs
    // from the error body.
    EXPECT_EQ(post_json("/6323", R"({"idMask":1})").body, R"({ "status": 0 })");
    EXPECT_EQ(get("/6320").body, R"({"audioFileList":[],"status":0})");
}

} // namespace
