// HTTPS certificates and P2P access through the CGI: the certificate lifecycle on files under the
// test root (create with its CA folder, request download, install of an upload, delete), hostile
// upload paths refused without touching a file, the HTTPS switch, and the P2P status, switch and
// unbind answers with their payloads and error forms.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/accounts.h"
#include "tests/config_archive.h"
#include "tests/store_file.h"
#include "tests/test_network.h"

namespace {

// Sends certificate and P2P commands to the CGI and checks the answers, the files under the test
// root, the stored records and the messages the daemon received. Uploads are put together by
// file_part and multipart and posted through CertTest, which places a chosen check tool on PATH;
// the P2P tests need none of that and use NetworkTest directly. A daemon reply has to be prepared
// before the request that needs it. What counts as success differs by message: an install wants
// status 1 from 3318, a create wants 0 from 3316.
std::string file_part(const std::string &filename, const std::string &content)
{
    return "Content-Disposition: form-data; name=\"file\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content;
}

// Joins parts that carry their own headers but no boundary lines. One part p becomes "--XyZzy", p
// and "--XyZzy--", each on lines of their own. The boundary must match the content type the
// callers set and must not occur in a part.
std::string multipart(const std::vector<std::string> &parts)
{
    std::string body = "--XyZzy";
    for (const std::string &p : parts)
        body += "\r\n" + p + "\r\n--XyZzy";
    return body + "--\r\n";
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A missing path gives
// 0, so a comparison with 0600 or 0700 also proves that the path exists.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// For replies that need a code and payload of the test's choosing, such as the one-byte payload in
// the P2P switch test.
DaemonReply reply_of(int32_t code, std::vector<uint8_t> payload)
{
    DaemonReply r;
    r.code = code;
    r.payload = std::move(payload);
    return r;
}

const char kCert[] = "/mnt/nand/ssl/ssl_cert.pem";
// Receives the certificate that an install replaces.
const char kSave[] = "/mnt/nand/ssl/ssl_cert_save.pem";
// The signing request that /7082 hands out for download.
const char kCsr[] = "/mnt/nand/ssl/tmp/ssl_cert.csr";

class CertTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        // A recording stand-in for the certificate tool, first on PATH.
        root->write_file("/bin/razudoduv", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$NVR_ROOT/razudoduv.args\"\n");
        // The script appends each argument on a line of its own to razudoduv.args and succeeds
        // whatever the file holds, so tests that use it can upload plain words as a certificate.
        chmod(root->at("/bin/razudoduv").c_str(), 0755);
        // The test's bin folder comes first so that the script is found before any tool of the
        // same name; the rest of PATH stays for the ordinary programs.
        path_env = root->at("/bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    }

    // Runs with the recording script on PATH, so the content is not really examined. Use
    // upload_with_our_tool where the content matters.
    CgiResponse upload(const std::string &filename, const std::string &content)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = "/7084";
        req.content_type = "multipart/form-data; boundary=XyZzy";
        req.body = multipart({file_part(filename, content)});
        req.env.push_back({"PATH", path_env});
        return run(req);
    }

    // An upload as the browser of `who` (a cookie text) sends it, our own profile tool on PATH.
    CgiResponse upload_with_our_tool(const std::string &who, const std::string &filename, const std::string &content)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = "/7084";
        req.content_type = "multipart/form-data; boundary=XyZzy";
        req.body = multipart({file_part(filename, content)});
        req.cookie = who;
        req.env.push_back({"PATH", path_with_our_tools()});
        return run(req);
    }

    // Passes `query` as the raw query string, which lets a test name a file path to a command
    // without uploading anything.
    CgiResponse get_with_tool(const std::string &path, const std::string &query)
    {
        CgiRequest req;
        req.path = path;
        req.query = query;
        req.env.push_back({"PATH", path_env});
        return run(req);
    }

    // Set in SetUp and handed to the CGI through the request's environment; the test process keeps
    // its own PATH.
    std::string path_env;
};

} // namespace

TEST_F(CertTest, install_moves_the_upload_into_a_private_store_and_keeps_the_previous)
{
    // Status 1 lets the install through. Further down, status 0 turns the answer into "Error" and
    // no reply at all into "CGI ERROR".
    daemon->answer_status(3318, 1);
    // A browser may send a full Windows path. Only the last component counts, so the upload is
    // stored as /tmp/first.pem.
    EXPECT_EQ(upload("C:\\certs\\first.pem", "FIRST").body, "OK");
    EXPECT_EQ(root->read_file(kCert), "FIRST");
    // The tool got exactly two arguments, -c and the stored path. The script appends, so this has
    // to be checked before the next upload.
    EXPECT_EQ(root->read_file("/razudoduv.args"), "-c\n" + root->at("/tmp/first.pem") + "\n");
    EXPECT_FALSE(root->exists("/tmp/first.pem"));
    EXPECT_EQ(mode_of(root->at("/mnt/nand/ssl")), 0700u);
    EXPECT_EQ(mode_of(root->at(kCert)), 0600u);
    EXPECT_TRUE(daemon->messages(3318).at(0).payload.empty());

    // A second install pushes the first certificate into the save file and does not discard it.
    EXPECT_EQ(upload("second.pem", "SECOND").body, "OK");
    EXPECT_EQ(root->read_file(kCert), "SECOND");
    EXPECT_EQ(root->read_file(kSave), "FIRST");
    EXPECT_EQ(mode_of(root->at(kSave)), 0600u);

    daemon->answer_status(3318, 0);
    EXPECT_EQ(upload("third.pem", "THIRD").body, "Error");
    daemon->silence(3318);
    EXPECT_EQ(upload("fourth.pem", "FOURTH").body, "CGI ERROR");
}

// A self-signed certificate of a fresh key in PEM (and the key, when asked for).
std::string pem_certificate(const char *name, std::string *key_pem = nullptr)
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509 *x = X509_new();
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    // Valid from now for 3600 seconds, long enough for the test run.
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    // The first -1 makes OpenSSL measure the name itself, the second appends the entry, and 0
    // starts a new name component.
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(name), -1, -1, 0);
    // The same name as issuer and subject makes the certificate self-signed. Signing comes after
    // every field is set, because the signature covers them.
    X509_set_issuer_name(x, X509_get_subject_name(x));
    X509_sign(x, key, EVP_sha256());
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char *data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the text must be copied before the BIO is freed.
    std::string out(data, static_cast<size_t>(n));
    if (key_pem) {
        BIO *kb = BIO_new(BIO_s_mem());
        // Without a cipher the key is written unencrypted, so no passphrase is needed to read it.
        PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr);
        n = BIO_get_mem_data(kb, &data);
        key_pem->assign(data, static_cast<size_t>(n));
        BIO_free(kb);
    }
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

// The certificate check is a verb of the profile tool of its own: certificates in PEM pass, and
// nothing else does, whatever it is.
TEST_F(CertTest, only_pem_certificates_pass_the_check_and_are_installed)
{
    daemon->answer_status(3318, 1);
    std::string key;
    const std::string one = pem_certificate("nvr.local", &key);
    // Two certificates with a line of text in front, which PEM readers skip until a BEGIN line.
    const std::string chain = "issued for this recorder\n" + one + pem_certificate("intermediate");
    // The damage at character 60 falls inside the first line of base64, since the BEGIN line takes
    // 28 characters with its newline, and "!" is no base64 character. The cut certificate has lost
    // its END line. A certificate followed by its key must fail although the certificate itself is
    // valid.
    struct {
        const char *what;
        std::string content;
        bool installs;
    } cases[] = {
        {"a certificate", one, true},
        {"a chain with text around it", chain, true},
        {"a private key alone", key, false},
        {"a certificate and its key", one + key, false},
        {"a damaged certificate", one.substr(0, 60) + "!!!!" + one.substr(60), false},
        {"a cut certificate", one.substr(0, one.size() / 2), false},
        {"no PEM at all", "just text", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        // Starts the count of 3318 messages afresh for each case, while the status prepared above
        // stays in force.
        daemon->clear();
        // Removes what an earlier case installed, or exists() would report that file for a case
        // that should install nothing.
        unlink(root->at(kCert).c_str());
        EXPECT_EQ(upload_with_our_tool(cookie, "cert.pem", c.content).body, c.installs ? "OK" : "Error") << c.what;
        EXPECT_EQ(root->exists(kCert), c.installs) << c.what;
        // The daemon hears of an upload only once the check has passed; the uploaded file is gone
        // from /tmp in both cases.
        EXPECT_EQ(daemon->messages(3318).size(), c.installs ? 1u : 0u) << c.what;
        EXPECT_FALSE(root->exists("/tmp/cert.pem")) << c.what;
    }
}

// A configuration archive sent as a certificate by an account with the Settings right only is
// a file that fails the check, nothing more: no account, no setting changes.
TEST_F(CertTest, a_configuration_archive_sent_as_a_certificate_changes_no_account)
{
    // The daemon would accept an install, so the "Error" below has to come from the check of the
    // file.
    daemon->answer_status(3318, 1);
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1, {"remoteSettings"})).body.rfind("id=", 0), 0u);
    std::string op = login_as("op", "op-pw");
    ASSERT_FALSE(op.empty());
    // The archive is made from a copy of the store, so the test's own changes never touch the live
    // one.
    root->write_file("/work/zudb.db", root->read_file("/mnt/nand/app/zudb.db"));
    {
        // The inner block ends the life of `copy` before the file is read into the archive.
        StoreFile copy(root->at("/work/zudb.db"));
        std::vector<uint8_t> admin = copy.record("user", 0);
        ASSERT_EQ(admin.size(), 544u);
        std::string hash = md5_hex("attacker-pw");
        // The password hash is stored as text at byte 72: 32 hex digits and the terminator make 33
        // bytes.
        memcpy(&admin[72], hash.c_str(), 33);
        ASSERT_TRUE(copy.put("user", 0, 0, admin));
        // A second change that would be visible if the archive were imported: session_check must
        // still read "1" afterwards.
        ASSERT_TRUE(copy.exec("INSERT OR REPLACE INTO params VALUES('session_check', '0')"));
    }
    std::string archive = config_archive({{"zudb.db", root->read_file("/work/zudb.db")}});

    EXPECT_EQ(upload_with_our_tool(op, "cert.pem", archive).body, "Error");
    EXPECT_FALSE(root->exists(kCert));
    EXPECT_TRUE(daemon->messages(3318).empty());
    EXPECT_EQ(param("session_check"), "1");
    // The archive's password must not log in and the old one still must, which shows the admin
    // record was not replaced.
    EXPECT_EQ(login_as("admin", "attacker-pw"), "");
    EXPECT_NE(login_as("admin", "test-admin-pw"), "");
    // The import itself stays the administrator's.
    CgiRequest req;
    // The same archive goes to the import command with the same account's cookie and meets a 403,
    // so the rights check holds there too.
    req.method = "POST";
    req.path = "/1008";
    req.content_type = "multipart/form-data; boundary=XyZzy";
    req.body = multipart({file_part("cfg.tar", archive)});
    req.cookie = op;
    req.env.push_back({"PATH", path_with_our_tools()});
    EXPECT_NE(run(req).headers.find("Status: 403"), std::string::npos);
    EXPECT_NE(login_as("admin", "test-admin-pw"), "");
}

TEST_F(CertTest, install_refuses_any_path_the_upload_intake_did_not_store)
{
    // Both files exist beforehand, so a command that moved or deleted them would be caught by the
    // "KEEP" checks below.
    root->write_file("/tmp/victim.pem", "KEEP");
    root->write_file("/etc/outside.pem", "KEEP");
    symlink(root->at("/etc/outside.pem").c_str(), root->at("/tmp/link.pem").c_str());
    daemon->answer_status(3318, 1);
    // An existing file in the upload folder, one outside it, a link and a ".." path leading out, a
    // system file, and a path followed by shell characters.
    std::vector<std::string> hostile = {
        root->at("/tmp/victim.pem"), root->at("/etc/outside.pem"), root->at("/tmp/link.pem"),
        root->at("/tmp/../etc/outside.pem"), "/etc/passwd", root->at("/tmp/victim.pem") + " & x",
    };
    // Each path is tried as a query string and as a posted body, the two ways of naming a file
    // without an upload.
    for (const std::string &path : hostile) {
        EXPECT_EQ(get_with_tool("/7084", path).body, "Error") << path;
        EXPECT_EQ(post_json("/7084", path).body, "Error") << path;
    }
    EXPECT_EQ(root->read_file("/tmp/victim.pem"), "KEEP");
    EXPECT_EQ(root->read_file("/etc/outside.pem"), "KEEP");
    EXPECT_FALSE(root->exists(kCert));
    // The script writes this file on every run, so its absence shows that the tool was not started
    // for any of the paths.
    EXPECT_FALSE(root->exists("/razudoduv.args"));
    EXPECT_TRUE(daemon->messages(3318).empty());

    // Names the intake itself refuses never reach the command.
    for (const char *name : {"..", ".", "", "dir/"})
        EXPECT_EQ(upload(name, "X").body, "") << name;
    EXPECT_FALSE(root->exists(kCert));
}

TEST_F(CertTest, create_prepares_a_private_ca_folder_and_sends_the_parameters)
{
    // Leftovers of an earlier CA folder, a nested file and a link to a folder outside, which the
    // command has to clear away.
    root->write_file("/mnt/nand/ssl/demoCA/stale/old.txt", "old");
    root->write_file("/etc/keep.txt", "keep");
    symlink(root->at("/etc").c_str(), root->at("/mnt/nand/ssl/demoCA/link").c_str());
    // For 3316 status 0 is the success, unlike 3318.
    daemon->answer_status(3316, 0);
    EXPECT_EQ(post_json("/7080", "{\"InstallType\":0,\"Country\":\"DEU\",\"CommonName\":\"nvr.local\",\"Validity\":365,"
                                 "\"Password\":\"pass\",\"Province\":\"BY\",\"Region\":\"M\",\"Organization\":\"O\","
                                 "\"Company\":\"C\",\"Email\":\"a@b.c\",\"startTime\":\"20240101\",\"endTime\":\"20250101\"}")
                  .body,
              "OK");
    EXPECT_FALSE(root->exists("/mnt/nand/ssl/demoCA/stale/old.txt"));
    EXPECT_EQ(root->read_file("/etc/keep.txt"), "keep"); // a link is removed, never followed
    // "01" and an empty index are the starting state that the openssl ca command expects of its
    // folder.
    EXPECT_EQ(root->read_file("/mnt/nand/ssl/demoCA/serial"), "01\n");
    EXPECT_EQ(root->read_file("/mnt/nand/ssl/demoCA/index.txt"), "");
    struct {
        const char *path;
        mode_t mode;
    } modes[] = {{"/mnt/nand/ssl", 0700}, {"/mnt/nand/ssl/demoCA", 0700}, {"/mnt/nand/ssl/demoCA/newcerts", 0700},
                 {"/mnt/nand/ssl/demoCA/serial", 0600}, {"/mnt/nand/ssl/demoCA/index.txt", 0600}};
    // The mode check also proves that index.txt exists, because mode_of gives 0 for a missing
    // file.
    for (auto &m : modes)
        EXPECT_EQ(mode_of(root->at(m.path)), m.mode) << m.path;

    std::vector<uint8_t> p = daemon->messages(3316).at(0).payload;
    // The last text starts at 876 and has 16 bytes, which gives the total of 892.
    ASSERT_EQ(p.size(), 892u);
    struct {
        size_t off, max;
        const char *text;
    } texts[] = {{4, 3, "DE"}, {7, 64, "nvr.local"}, {76, 16, "pass"}, {92, 64, "BY"}, {156, 64, "M"},
                 {220, 64, "O"}, {284, 64, "C"}, {348, 64, "a@b.c"}, {860, 16, "20240101"}, {876, 16, "20250101"}};
    // The country field has 3 bytes, so "DEU" arrives as "DE" with its terminator. The common name
    // ends at byte 71, and the validity number starts at 72.
    for (auto &t : texts)
        EXPECT_EQ(cstr_at(p, t.off, t.max), t.text) << "offset " << t.off;
    EXPECT_EQ(le32(p, 0), 0);
    EXPECT_EQ(le32(p, 72), 365);

    // A request (install type 2) carries no validity or times.
    daemon->clear();
    EXPECT_EQ(post_json("/7080", "{\"InstallType\":2,\"Validity\":365,\"startTime\":\"x\",\"CommonName\":\"r\"}").body,
              "OK");
    p = daemon->messages(3316).at(0).payload;
    EXPECT_EQ(le32(p, 0), 2);
    EXPECT_EQ(le32(p, 72), 0);
    EXPECT_EQ(cstr_at(p, 860, 16), "");
    daemon->silence(3316);
    EXPECT_EQ(post_json("/7080", "{\"InstallType\":0}").body, "CGI ERROR");
}

TEST_F(CertTest, certificate_information_request_download_and_delete)
{
    set_param("httpsenable", "1");
    // The answer still shows the stored 1, although the same request sets httpsenable to 0 because
    // there is no certificate.
    EXPECT_EQ(get("/7081").body, "{ \"enable\": 1, \"checkfile\": \"NOFILE\" }");
    EXPECT_EQ(param("httpsenable"), "0"); // the file is gone: HTTPS is off
    EXPECT_EQ(get("/7089").body, "{ \"checkfile\": \"NOFILE\" }");
    EXPECT_EQ(get("/7082").body, "NotFile");

    SslParamsRecord cert;
    memset(&cert, 0, sizeof cert);
    snprintf(cert.country, sizeof cert.country, "FR");
    snprintf(cert.commonName, sizeof cert.commonName, "cam");
    snprintf(cert.email, sizeof cert.email, "x@y.z");
    snprintf(cert.dates, sizeof cert.dates, "2024 - 2025");
    // Differs from `cert` in install type and common name, so "cam" or "req" in an answer tells
    // which of the two stored records was read.
    SslParamsRecord csr = cert;
    csr.installType = 2;
    snprintf(csr.commonName, sizeof csr.commonName, "req");
    in_store([&] {
        write_ssl_params(SQLITE_FILE_NAME, &cert, kSslKindCert);
        write_ssl_params(SQLITE_FILE_NAME, &csr, kSslKindRequest);
        return std::vector<uint8_t>{};
    });
    root->write_file(kCert, "CERT");
    std::string request(10000, 'r');
    // Marks the last byte of the first 4096. A download copied in blocks that lost, doubled or
    // shifted bytes there would no longer match.
    request[4095] = 'X';
    root->write_file(kCsr, request);
    set_param("httpsenable", "1");
    EXPECT_EQ(get("/7081").body, "{ \"enable\": 1, \"checkfile\": \"OK\", \"country\": \"FR\", \"common_name\": \"cam\", "
                                 "\"email\": \"x@y.z\", \"dates\": \"2024 - 2025\" }");
    EXPECT_EQ(get("/7089").body, "{ \"checkfile\": \"OK\", \"country_req\": \"FR\", \"common_name_req\": \"req\", "
                                 "\"email_req\": \"x@y.z\" }");
    CgiResponse dl = get("/7082");
    // Compares the raw output, so the header text, its order and the blank line are fixed along
    // with all 10000 bytes of the body.
    EXPECT_EQ(dl.raw, "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= "
                      "ssl_cert.csr\r\n\r\n" + request);

    EXPECT_EQ(get("/7083").body, "OK");
    EXPECT_TRUE(daemon->wait_for(3317));
    EXPECT_TRUE(daemon->messages(3317)[0].payload.empty());

    // Delete also has to remove this request file in the certificate folder itself, a different
    // path from kCsr.
    root->write_file("/mnt/nand/ssl/ssl_cert.csr", "OLD");
    EXPECT_EQ(get("/7085").body, "OK");
    EXPECT_FALSE(root->exists(kCert));
    EXPECT_FALSE(root->exists("/mnt/nand/ssl/ssl_cert.csr"));
    EXPECT_EQ(param("httpsenable"), "0");
    EXPECT_EQ(daemon->messages(3320).size(), 1u);
    // Removing the certificate also switches HTTPS off, and the daemon is told so with the value
    // 0.
    EXPECT_EQ(daemon->messages(3322).at(0).payload, status_bytes(0));
    std::vector<uint8_t> b = in_store([] {
        SslParamsRecord r;
        read_ssl_params(SQLITE_FILE_NAME, &r, kSslKindCert);
        return bytes_of(r);
    });
    // Deleted fields are stored as a single space and not as empty text.
    EXPECT_EQ(cstr_at(b, 4, 3), " ");
    EXPECT_EQ(cstr_at(b, 7, 64), " ");
    EXPECT_EQ(cstr_at(b, 348, 64), " ");
    EXPECT_EQ(cstr_at(b, 668, 128), " ");
}

TEST_F(CertTest, https_switch_needs_a_certificate_to_go_on)
{
    // Must run before the certificate is written: switching on is refused, sends no notice and
    // leaves the setting at 0. Switching off needs no certificate.
    EXPECT_EQ(post_json("/7086", "{\"httpsenable\":1}").body, "NOFILE");
    EXPECT_TRUE(daemon->messages(3322).empty());
    EXPECT_EQ(param("httpsenable"), "0");
    EXPECT_EQ(post_json("/7086", "{\"httpsenable\":0}").body, "OK");
    EXPECT_EQ(daemon->messages(3322).at(0).payload, status_bytes(0));
    root->write_file(kCert, "CERT");
    EXPECT_EQ(post_json("/7086", "{\"httpsenable\":1}").body, "OK");
    // Index 1 because nothing was cleared since the switch-off, whose notice is still at index 0.
    EXPECT_EQ(daemon->messages(3322).at(1).payload, status_bytes(1));
    EXPECT_EQ(get("/7087").body, "{ \"enable\": 1 }");
}

TEST_F(NetworkTest, p2p_status_answer_in_order)
{
    P2pStatusRecord st;
    memset(&st, 0, sizeof st);
    st.enable = 1;
    st.status = 2;
    snprintf(st.model, sizeof st.model, "M1");
    snprintf(st.camera, sizeof st.camera, "IPC");
    snprintf(st.cloudAccount, sizeof st.cloudAccount, "acct");
    snprintf(st.cloudServer, sizeof st.cloudServer, "srv");
    memset(st.registerCode, 'R', sizeof st.registerCode); // no terminator: read with a bound
    snprintf(st.company, sizeof st.company, "co");
    snprintf(st.email, sizeof st.email, "e@x");
    snprintf(st.dealer, sizeof st.dealer, "dl");
    st.region = 3;
    daemon->answer(3702, bytes_of(st));
    NetJson j(get("/7060").body);
    // Compares the keys as an ordered list, so a reordered answer fails even if its content is the
    // same.
    EXPECT_EQ(j.keys(), split_keys("enable,company,email,p2pstatus,cloudAccount,registerCode,dealer,model,ipc,"
                                   "cloudServer,region"));
    EXPECT_EQ(j.num("p2pstatus"), 2);
    // The field is filled to its last byte, so all 128 characters must come back and nothing from
    // the field behind it.
    EXPECT_EQ(j.str("registerCode"), std::string(128, 'R'));
    EXPECT_EQ(j.str("ipc"), "IPC");
    EXPECT_EQ(j.num("region"), 3);
    EXPECT_TRUE(daemon->messages(3702).at(0).payload.empty());

    std::vector<uint8_t> short_answer = bytes_of(st);
    // An answer shorter than the record is treated like no answer and gives the JSON error.
    short_answer.resize(100);
    daemon->answer(3702, short_answer);
    EXPECT_EQ(get("/7060").body, kJsonError);
    daemon->silence(3702);
    EXPECT_EQ(get("/7060").body, kJsonError);
}

TEST_F(NetworkTest, p2p_switch_and_unbind)
{
    struct {
        int32_t result;
        const char *text;
    } on_texts[] = {{0, "ERR_OK"}, {2, "ERR_NOTFOUND"}, {3, "ERR_NETWORK"}, {5, "ERR_MAC_FORMAT"},
                    {6, "ERR_AUTH_FAILED"}, {7, "ERR_NO_UUID"}, {1, "ERR_UNKNOWN"}, {4, "ERR_UNKNOWN"},
                    {-1, "ERR_UNKNOWN"}, {99, "ERR_UNKNOWN"}};
    for (auto &t : on_texts) {
        daemon->answer_status(3700, t.result);
        EXPECT_EQ(post_json("/7061", "{\"enableP2P\":1,\"region\":4}").body, t.text);
    }
    // The first of the ten messages sent by the loop.
    std::vector<uint8_t> p = daemon->messages(3700).at(0).payload;
    ASSERT_EQ(p.size(), 488u);
    std::vector<uint8_t> want(488, 0);
    want[0] = 1;
    // The region is the last field, at byte 484 of 488; apart from it and the enable flag the
    // record is all zeros.
    want[484] = 4;
    EXPECT_EQ(p, want);

    P2pInfoRecord info;
    memset(&info, 0, sizeof info);
    info.enable = 1;
    snprintf(info.text1, sizeof info.text1, "uuid-1");
    snprintf(info.text4, sizeof info.text4, "key-4");
    // Seeded with enable 1 and two texts, so the switch-off can show that it sends the stored
    // record with just the flag and region replaced.
    seed(info, write_p2p_info);
    daemon->clear();
    daemon->answer_status(3701, 0);
    EXPECT_EQ(post_json("/7061", "{\"enableP2P\":0,\"region\":2}").body, "OK");
    p = daemon->messages(3701).at(0).payload;
    ASSERT_EQ(p.size(), 488u);
    EXPECT_EQ(le32(p, 0), 0);
    EXPECT_EQ(cstr_at(p, 36, 128), "uuid-1");
    EXPECT_EQ(cstr_at(p, 420, 64), "key-4");
    EXPECT_EQ(le32(p, 484), 2);
    // The store must end up with the same bytes that were sent to the daemon.
    EXPECT_EQ(stored<P2pInfoRecord>(read_p2p_info), p);
    // Switching off has no table of texts: a status other than 0, here 9, gives plain "ERR".
    daemon->answer_status(3701, 9);
    EXPECT_EQ(post_json("/7061", "{\"enableP2P\":0}").body, "ERR");
    daemon->silence(3701);
    EXPECT_EQ(post_json("/7061", "{\"enableP2P\":0}").body, "CGI ERROR");
    // A reply that carries a single byte is answered like silence.
    daemon->on(3700, reply_of(8700, {1}));
    EXPECT_EQ(post_json("/7061", "{\"enableP2P\":1}").body, "CGI ERROR");

    // An empty reply is enough here; only a missing one gives the JSON error.
    daemon->answer(2302, {});
    EXPECT_EQ(get("/7095").body, "{ \"res\": 0 }");
    daemon->silence(2302);
    EXPECT_EQ(get("/7095").body, kJsonError);
}
