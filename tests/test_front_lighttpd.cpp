// The request front behind a real web server: lighttpd runs the front with the echo module as its
// CGI program, curl sends requests the way a browser does, and the echo shows the exact request
// text a handler would receive. Catches what the server adds or changes on the way (URL
// normalisation, body streaming, environment).
#include "tests/harness/nvr_test.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/spawn.h"

namespace {

// The server binary lives in an sbin folder that a normal user's PATH may lack.
std::string find_lighttpd()
{
    std::string dirs = getenv("PATH") ? getenv("PATH") : "";
    dirs += ":/usr/sbin:/usr/local/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string cand = dir + "/lighttpd";
            if (access(cand.c_str(), X_OK) == 0)
                return cand;
        }
        start = end + 1;
    }
    return "";
}

// A loopback port that was free a moment ago (the server may still lose a race for it; the
// fixture then tries another).
int pick_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool port_accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A string in lighttpd's configuration syntax.
std::string conf_str(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

struct HttpReply {
    int curl_status = -1; // 0 when curl completed the exchange
    int http_code = 0;
    std::string body;
};

class LighttpdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = find_lighttpd();
        if (server_.empty())
            GTEST_SKIP() << "lighttpd is not installed";
        root_ = std::make_unique<TempRoot>();
        mkdir(root_->at("/var/tmp").c_str(), 0700);
        mkdir(root_->at("/var/www").c_str(), 0700);
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt)
            start_server();
        ASSERT_GT(pid_, 0) << "lighttpd did not start:\n" << root_->read_file("/var/log/lighttpd.out")
                           << root_->read_file("/var/log/lighttpd-error.log");
    }

    void TearDown() override
    {
        stop_server();
        if (root_) {
            // The CGI's standard error ends up in the server's error log.
            std::string log = root_->read_file("/var/log/lighttpd-error.log");
            EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
            EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
        }
        root_.reset();
    }

    void start_server()
    {
        port_ = pick_port();
        if (port_ <= 0)
            return;
        std::string env = "(\"NVR_ROOT\" => " + conf_str(root_->path());
        for (const char *pass : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (getenv(pass))
                env += ", \"" + std::string(pass) + "\" => " + conf_str(getenv(pass));
        env += ")";
        root_->write_file("/etc/lighttpd.conf",
                          "server.modules = (\"mod_alias\", \"mod_setenv\", \"mod_cgi\")\n"
                          "server.bind = \"127.0.0.1\"\n"
                          "server.port = " + std::to_string(port_) + "\n"
                          "server.document-root = " + conf_str(root_->at("/var/www")) + "\n"
                          "server.errorlog = " + conf_str(root_->at("/var/log/lighttpd-error.log")) + "\n"
                          "server.upload-dirs = (" + conf_str(root_->at("/var/tmp")) + ")\n"
                          "server.http-parseopts = (\"url-normalize\" => \"disable\")\n"
                          "alias.url = (\"/cgi-bin/nvr.cgi\" => " + conf_str(kNvrEchoCgi) + ")\n"
                          "cgi.assign = (\".cgi\" => \"\")\n"
                          "setenv.add-environment = " + env + "\n");
        std::string conf = root_->at("/etc/lighttpd.conf");
        std::string out = root_->at("/var/log/lighttpd.out");

        pid_t pid = fork();
        if (pid == 0) {
            // Never outlive the test program, whatever ends it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            int in = open("/dev/null", O_RDONLY);
            if (in >= 0)
                dup2(in, 0);
            execl(server_.c_str(), "lighttpd", "-D", "-f", conf.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0)
            return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return; // ended at start (port taken meanwhile, bad config)
            if (port_accepts(port_)) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    void stop_server()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    std::string url(const std::string &command, const std::string &query = "") const
    {
        std::string u = "http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/nvr.cgi" + command;
        return query.empty() ? u : u + "?" + query;
    }

    // Runs curl with the given options against the URL; the status code comes after the body.
    HttpReply curl(const std::vector<std::string> &opts, const std::string &target) const
    {
        std::vector<std::string> argv = {"curl", "-sS", "--globoff", "--noproxy", "*", "--max-time", "60",
                                         "-w", "\n%{http_code}"};
        argv.insert(argv.end(), opts.begin(), opts.end());
        argv.push_back(target);
        HttpReply r;
        std::string out;
        r.curl_status = run_program_output(argv, &out, 1 << 20);
        size_t nl = out.rfind('\n');
        if (nl != std::string::npos) {
            r.http_code = atoi(out.c_str() + nl + 1);
            r.body = out.substr(0, nl);
        }
        return r;
    }

    std::string server_;
    std::unique_ptr<TempRoot> root_;
    int port_ = -1;
    pid_t pid_ = -1;
};

// Requests whose text a handler must receive exactly as the browser wrote it (only "%22" is
// turned into a quote, and only in a query string).
TEST_F(LighttpdTest, request_text_reaches_the_handler_unchanged)
{
    const std::string json = "{\"camId\":3,\"enable\":1,\n\"name\":\"a b%22+c\"}\n";
    struct Case {
        const char *what;
        std::vector<std::string> opts;
        std::string command;
        std::string query;
        std::string expected_text;
    } cases[] = {
        {"POST of JSON with a charset", {"-H", "Content-Type: application/json; charset=UTF-8", "--data-binary", json},
         "/6012", "", json},
        {"form-encoded POST is not decoded", {"--data-binary", "a=%22b%22+c&d=%7B"}, "/6012", "",
         "a=%22b%22+c&d=%7B"},
        {"GET with %22 and other escapes", {}, "/6100", "{%22chn%22:[1,2],%22name%22:%22a+b%22}%20x%41%2f",
         "{\"chn\":[1,2],\"name\":\"a+b\"}%20x%41%2f"},
        {"GET of a bare channel", {}, "/6100", "7", "7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply r = curl(c.opts, url(c.command, c.query));
        ASSERT_EQ(r.curl_status, 0) << "curl failed or is not installed";
        EXPECT_EQ(r.http_code, 200);
        EXPECT_EQ(r.body, c.command + "\n" + c.expected_text);
    }
}

// Bytes that a multipart parser could trip over: every byte value, CR LF pairs and a line that
// looks like the start of a boundary.
std::string awkward_content()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    s += "\r\n--\r\n------------------------\r\n-";
    for (int i = 0; i < 2000; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(LighttpdTest, upload_is_stored_under_its_base_name_and_named_to_the_handler)
{
    const std::string content = awkward_content();
    root_->write_file("/var/tmp/src/backup.cfg", content);
    HttpReply r = curl({"-F", "file=@" + root_->at("/var/tmp/src/backup.cfg")}, url("/1008", "param:abc&x=1"));
    ASSERT_EQ(r.curl_status, 0) << "curl failed or is not installed";
    EXPECT_EQ(r.http_code, 200);
    EXPECT_EQ(r.body, "/1008\n" + root_->at("/tmp/backup.cfg") + " & abc");
    // The file stays for the command that received it.
    EXPECT_EQ(root_->read_file("/tmp/backup.cfg"), content);
}

TEST_F(LighttpdTest, upload_from_a_windows_path_keeps_only_the_base_name)
{
    root_->write_file("/var/tmp/src/local.bin", "x");
    HttpReply r = curl({"-F", "file=@" + root_->at("/var/tmp/src/local.bin") + ";filename=C:\\Users\\x\\backup.cfg"},
                       url("/1008", "param:abc"));
    ASSERT_EQ(r.curl_status, 0) << "curl failed or is not installed";
    EXPECT_EQ(r.body, "/1008\n" + root_->at("/tmp/backup.cfg") + " & abc");
    EXPECT_EQ(root_->read_file("/tmp/backup.cfg"), "x");
}

// "/oem" gets the temporary file, which is gone once the request is over.
TEST_F(LighttpdTest, oem_upload_names_a_temporary_file_removed_afterwards)
{
    root_->write_file("/var/tmp/src/oem.tar", "payload");
    HttpReply r = curl({"-F", "file=@" + root_->at("/var/tmp/src/oem.tar")}, url("/oem", "k=v"));
    ASSERT_EQ(r.curl_status, 0) << "curl failed or is not installed";
    EXPECT_EQ(r.http_code, 200);
    const std::string prefix = "/oem\n" + root_->at("/tmp/cgic");
    ASSERT_EQ(r.body.compare(0, prefix.size(), prefix), 0) << r.body;
    EXPECT_EQ(r.body.substr(r.body.size() - 6), " & k=v");
    EXPECT_EQ(root_->files_under("/tmp"), std::vector<std::string>{});
}

// A raw upload path answers without reading the body; the server must still deliver the answer
// although the program leaves a large body unread.
TEST_F(LighttpdTest, raw_upload_answers_without_reading_a_large_body)
{
    root_->write_file("/var/tmp/src/fw.img", std::string(4 << 20, 'F'));
    HttpReply r = curl({"-F", "file=@" + root_->at("/var/tmp/src/fw.img")}, url("/1010", "type=1"));
    ASSERT_EQ(r.curl_status, 0) << "curl failed or is not installed";
    EXPECT_EQ(r.http_code, 200);
    EXPECT_EQ(r.body, "/1010\ntemp & type=1");
    EXPECT_EQ(root_->files_under("/tmp"), std::vector<std::string>{});
}

} // namespace
