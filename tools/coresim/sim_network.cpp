// Simulated network services: time, section notices with an answer, the IP-conflict probes
// against the device's and the cameras' addresses, the test mail, DDNS and P2P status, the
// channel access switch (stored as the daemon would), HTTPS certificate requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "modules/network/network_records.h"
#include "platform/paths.h"
#include "platform/zudb.h"
#include "tools/coresim/sim.h"

namespace {

// The P2P status answer (8702).
struct SimP2pStatus {
    int32_t enable;
    int32_t status;
    char model[32];
    char camera[64];
    char cloudAccount[64];
    char cloudServer[64];
    char registerCode[128];
    char company[128];
    char email[128];
    char dealer[128];
    int32_t region;
} __attribute__((packed));
static_assert(sizeof(SimP2pStatus) == 748);

void bump(const char *key)
{
    std::string &v = sim_state().values[key];
    v = std::to_string(atoi(v.c_str()) + 1);
}

void set_value(const char *key, const std::string &value) { sim_state().values[key] = value; }

int32_t value_int(const char *key)
{
    auto it = sim_state().values.find(key);
    return it == sim_state().values.end() ? 0 : atoi(it->second.c_str());
}

// Request 1701: apply the time (a quoted manual time, or "" for NTP); answered with 0.
void on_set_time(const SimRequest &req, SimReply &reply)
{
    set_value("manual_time", req.text(0, 32));
    reply.status(req.code, 0);
}

void on_counted(const SimRequest &req, SimReply &)
{
    bump(("req_" + std::to_string(req.code)).c_str());
}

// Requests 1724 (default route) and 1729 (multicast): applied, result 0.
void on_route_or_multicast(const SimRequest &req, SimReply &reply)
{
    if (req.code == 1724)
        set_value("default_route", std::to_string(req.i32(0)));
    else
        set_value("multicast_ip", req.text(4, 65));
    reply.status(req.code, 0);
}

// An address is taken when the device or an online camera has it.
bool address_taken(const std::string &ip)
{
    const SimState &s = sim_state();
    if (ip.empty())
        return false;
    if (ip == s.network.ip)
        return true;
    for (const SimChannel &c : s.channels)
        if (c.online && c.ip == ip)
            return true;
    return false;
}

void on_ip_conflict(const SimRequest &req, SimReply &reply)
{
    std::string ip = req.code == 3005 ? req.text(0, 20) : req.text(16, 16);
    reply.status(req.code, address_taken(ip) ? 1 : 0);
}

void on_slave_clear(const SimRequest &req, SimReply &)
{
    set_value("slave_clear", std::to_string(req.i32(0)));
}

void on_ddns_status(const SimRequest &req, SimReply &reply)
{
    reply.status(req.code, value_int("ddns_status"));
}

// Request 3409: the test mail goes out when a server is set; 0 sent.
void on_test_mail(const SimRequest &req, SimReply &reply)
{
    bump("test_mails");
    reply.status(req.code, 0);
}

void on_push_msg(const SimRequest &req, SimReply &)
{
    set_value("push_msg", req.text(0, 10));
}

// Request 3618: the channel access switch, stored as the daemon stores it.
void on_channel_access(const SimRequest &req, SimReply &)
{
    set_param_int(SQLITE_FILE_NAME, "ch_access", req.i32(0));
    zudb_commit_all();
}

// Requests 3700 (on, or a registration text from a connection test) and 3701 (off).
void on_p2p_switch(const SimRequest &req, SimReply &reply)
{
    if (req.code == 3700 && req.size == 488) {
        set_value("p2p_enable", "1");
        set_value("p2p_region", std::to_string(req.i32(484)));
    } else if (req.code == 3701) {
        set_value("p2p_enable", "0");
        set_value("p2p_region", std::to_string(req.i32(484)));
    } else {
        set_value("p2p_registration", req.text(0, 128));
        return; // a passed-on text is not answered
    }
    reply.status(req.code, 0);
}

void on_p2p_status(const SimRequest &, SimReply &reply)
{
    SimP2pStatus st;
    memset(&st, 0, sizeof st);
    st.enable = value_int("p2p_enable");
    st.status = st.enable ? 1 : 0;
    snprintf(st.model, sizeof st.model, "%s", "SIM-NVR");
    snprintf(st.cloudServer, sizeof st.cloudServer, "%s", "p2p.invalid");
    snprintf(st.registerCode, sizeof st.registerCode, "%s", "SIMREG0001");
    st.region = value_int("p2p_region");
    reply.send_record(8702, st);
}

void on_p2p_unbind(const SimRequest &, SimReply &reply)
{
    bump("p2p_unbinds");
    reply.status(2302, 0);
}

void write_private(const char *abs, const std::string &data)
{
    nvr_make_parent_dirs(abs);
    int fd = open(nvr_path(abs).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, data.data(), data.size()) < 0)
        bump("cert_write_failures");
    close(fd);
}

// Request 3316: a self-signed certificate (install type 0) or a certificate request (any other
// type), with its parameters stored under kind 0 or 2.
void on_cert_create(const SimRequest &req, SimReply &reply)
{
    SslParamsRecord rec;
    if (!req.as(&rec)) {
        reply.status(req.code, -1);
        return;
    }
    int kind = rec.installType == 0 ? kSslKindCert : kSslKindRequest;
    rec.installType = kind;
    memset(rec.password, 0, sizeof rec.password); // the pass phrase is used, never kept
    if (kind == kSslKindCert)
        snprintf(rec.dates, sizeof rec.dates, "%.15s - %.15s", rec.startTime, rec.endTime);
    write_ssl_params(SQLITE_FILE_NAME, &rec, kind);
    zudb_commit_all();
    std::string cn(rec.commonName, strnlen(rec.commonName, sizeof rec.commonName));
    if (kind == kSslKindCert)
        write_private("/mnt/nand/ssl/ssl_cert.pem", "-----BEGIN CERTIFICATE-----\nCN=" + cn + "\n-----END CERTIFICATE-----\n");
    else
        write_private("/mnt/nand/ssl/tmp/ssl_cert.csr",
                      "-----BEGIN CERTIFICATE REQUEST-----\nCN=" + cn + "\n-----END CERTIFICATE REQUEST-----\n");
    reply.status(req.code, 0);
}

void on_cert_request_delete(const SimRequest &, SimReply &)
{
    unlink(nvr_path("/mnt/nand/ssl/tmp/ssl_cert.csr").c_str());
}

// Request 3318: the installed file is taken when it holds a certificate.
void on_cert_install(const SimRequest &req, SimReply &reply)
{
    std::string text;
    FILE *fp = fopen(nvr_path("/mnt/nand/ssl/ssl_cert.pem").c_str(), "r");
    if (fp) {
        char buf[64] = "";
        size_t n = fread(buf, 1, sizeof buf - 1, fp);
        text.assign(buf, n);
        fclose(fp);
    }
    reply.status(req.code, text.rfind("-----BEGIN CERTIFICATE-----", 0) == 0 ? 1 : 0);
}

} // namespace

SIM_HANDLERS({1701, on_set_time}, {1711, on_counted}, {1712, on_counted}, {1724, on_route_or_multicast},
             {1729, on_route_or_multicast}, {3005, on_ip_conflict}, {3006, on_ip_conflict},
             {3023, on_slave_clear}, {3309, on_ddns_status}, {3409, on_test_mail}, {3617, on_push_msg},
             {3618, on_channel_access}, {3700, on_p2p_switch}, {3701, on_p2p_switch}, {3702, on_p2p_status},
             {2302, on_p2p_unbind}, {3316, on_cert_create}, {3317, on_cert_request_delete}, {3318, on_cert_install},
             {3320, on_counted}, {3322, on_counted})
