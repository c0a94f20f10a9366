// Load through a web server: C clients, each on a keep-alive connection of its own, send one
// request after another for a number of seconds; prints requests per second and the median, 99th
// percentile and largest latency. Every answer must have the status and body text it is given,
// or the run fails (a benchmark of refusals measures nothing).
//
// Usage: http_load PORT CLIENTS SECONDS METHOD TARGET [BODYFILE] [COOKIE] [EXPECT]
//   METHOD GET or POST; TARGET the request target ("/cgi-bin/nvr.cgi/6010?..."); BODYFILE "-" for
//   none, or files separated by commas, sent in turn (a set that changes nothing may commit
//   nothing); EXPECT a text the answer's body must contain (default: nothing but a 200 status).
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string &s)
{
    for (size_t off = 0; off < s.size();) {
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Reads one whole HTTP/1.1 answer (Content-Length or chunked); false when the link broke, with
// *nothing set when it broke before the first byte (a server ending a kept-alive link).
bool read_answer(int fd, std::string *carry, int *status, std::string *body, bool *nothing)
{
    *nothing = carry->empty();
    std::string &buf = *carry;
    char tmp[65536];
    auto more = [&] {
        ssize_t n = recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0)
            return false;
        buf.append(tmp, static_cast<size_t>(n));
        return true;
    };
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!more())
            return false;
    *nothing = false;
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);
    *status = atoi(head.c_str() + head.find(' ') + 1);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    size_t cl = lower.find("content-length:");
    body->clear();
    if (cl != std::string::npos) {
        size_t len = strtoul(head.c_str() + cl + 15, nullptr, 10);
        while (buf.size() < len)
            if (!more())
                return false;
        body->assign(buf, 0, len);
        buf.erase(0, len);
        return true;
    }
    if (lower.find("transfer-encoding: chunked") == std::string::npos)
        return false; // an answer without a length would end the connection
    for (;;) {
        size_t eol;
        while ((eol = buf.find("\r\n")) == std::string::npos)
            if (!more())
                return false;
        size_t len = strtoul(buf.c_str(), nullptr, 16);
        while (buf.size() < eol + 2 + len + 2)
            if (!more())
                return false;
        body->append(buf, eol + 2, len);
        buf.erase(0, eol + 2 + len + 2);
        if (len == 0)
            return true;
    }
}

struct Result {
    std::vector<double> latencies_ms;
    long failures = 0;
    std::string first_failure;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: http_load PORT CLIENTS SECONDS METHOD TARGET [BODYFILE] [COOKIE] [EXPECT]\n");
        return 2;
    }
    int port = atoi(argv[1]);
    int clients = atoi(argv[2]);
    double seconds = atof(argv[3]);
    std::string method = argv[4], target = argv[5];
    std::vector<std::string> bodies;
    if (argc > 6 && strcmp(argv[6], "-") != 0) {
        std::stringstream names(argv[6]);
        std::string name;
        while (std::getline(names, name, ',')) {
            std::ifstream f(name, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            bodies.push_back(ss.str());
        }
    }
    if (bodies.empty())
        bodies.emplace_back();
    std::string cookie = argc > 7 ? argv[7] : "";
    std::string expect = argc > 8 ? argv[8] : "";
    std::vector<std::string> requests;
    for (const std::string &body : bodies) {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!cookie.empty())
            request += "Cookie: " + cookie + "\r\n";
        if (method == "POST")
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        requests.push_back(request + "\r\n" + body);
    }

    std::vector<Result> results(static_cast<size_t>(clients));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto t0 = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Result &r = results[static_cast<size_t>(c)];
            int fd = -1;
            std::string carry;
            size_t turn = static_cast<size_t>(c);
            while (!stop.load()) {
                const std::string &request = requests[turn++ % requests.size()];
                if (fd < 0) {
                    fd = connect_to(port);
                    carry.clear();
                    if (fd < 0) {
                        ++r.failures;
                        r.first_failure = "cannot connect";
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                }
                auto s = Clock::now();
                int status = 0;
                std::string answer;
                bool nothing = true;
                bool ok = send_all(fd, request) && read_answer(fd, &carry, &status, &answer, &nothing);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
                if (!ok) {
                    close(fd);
                    fd = -1;
                    if (!nothing) {
                        ++r.failures;
                        r.first_failure = "connection broke";
                    }
                    continue;
                }
                if (status != 200 || answer.find(expect) == std::string::npos) {
                    ++r.failures;
                    if (r.first_failure.empty())
                        r.first_failure = "status " + std::to_string(status) + ": " + answer.substr(0, 120);
                    continue;
                }
                r.latencies_ms.push_back(ms);
            }
            if (fd >= 0)
                close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<double> all;
    long failures = 0;
    std::string why;
    for (const Result &r : results) {
        all.insert(all.end(), r.latencies_ms.begin(), r.latencies_ms.end());
        failures += r.failures;
        if (why.empty())
            why = r.first_failure;
    }
    if (failures > 0 || all.empty()) {
        fprintf(stderr, "http_load: %ld of %zu answers were not the expected one (%s)\n", failures,
                all.size() + static_cast<size_t>(failures), why.c_str());
        return 1;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))]; };
    printf("%.1f %.2f %.2f %.2f\n", all.size() / elapsed, pct(0.5), pct(0.99), all.back());
    return 0;
}
