// Simulated login and account requests: the mail-link check (3504) against link texts this
// daemon issued at start (kept in its state and written to var/log/coresim-maillinks.txt, so that
// a demo can follow one), the PoE camera password change (3265) and the account notices.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/random.h>

#include "platform/paths.h"
#include "tools/coresim/sim.h"

namespace {

const char *const kLinksPath = "/var/log/coresim-maillinks.txt";
constexpr int kLinkCount = 3;
const char kLinkPrefix[] = "maillink:";

std::string random_token()
{
    unsigned char raw[16];
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw))
        return "";
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : raw) {
        t.push_back(hex[b >> 4]);
        t.push_back(hex[b & 15]);
    }
    return t;
}

// Issues the link texts once, when the simulator starts.
int issue_mail_links()
{
    SimState &s = sim_state();
    std::lock_guard<std::mutex> lock(s.mu);
    nvr_make_parent_dirs(kLinksPath);
    FILE *fp = fopen(nvr_path(kLinksPath).c_str(), "w");
    for (int i = 0; i < kLinkCount; ++i) {
        std::string token = random_token();
        if (token.empty())
            continue;
        std::string text = "token=" + token;
        s.values[kLinkPrefix + text] = "1";
        if (fp)
            fprintf(fp, "%s\n", text.c_str());
    }
    if (fp)
        fclose(fp);
    return 0;
}

const int g_links_issued = issue_mail_links();

// A link text is valid when it, or one of its '&'-separated parameters, is an issued text.
bool link_valid(const std::string &text)
{
    const auto &values = sim_state().values;
    if (text.empty())
        return false;
    if (values.count(kLinkPrefix + text))
        return true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && values.count(kLinkPrefix + part))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

void bump(const char *key)
{
    std::string &v = sim_state().values[key];
    v = std::to_string(atoi(v.c_str()) + 1);
}

void on_mail_login(const SimRequest &req, SimReply &reply)
{
    (void)g_links_issued;
    reply.status(req.code, link_valid(req.text(0, 256)) ? 0 : -1);
}

void on_poe_camera_password(const SimRequest &req, SimReply &reply)
{
    bump("poe_password_changes");
    reply.status(req.code, 0);
}

void on_users_changed(const SimRequest &req, SimReply &)
{
    // An account id when one changed, else a reload of all accounts.
    sim_state().values["users_changed"] = req.size >= 4 ? std::to_string(req.i32(0)) : "all";
}

void on_poe_notice(const SimRequest &, SimReply &)
{
    bump("poe_notices");
}

} // namespace

SIM_HANDLERS({3265, on_poe_camera_password}, {3267, on_poe_notice}, {3504, on_mail_login},
             {3505, on_users_changed})
