// The stored-secret table walked through the commands that store each secret: a typed secret is
// stored, the mask sent back with the same places keeps it, the mask with any one place changed
// drops it (""), and every place the table names for a secret is changed by some command.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/secret.h"
#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"
#include "tests/store_file.h"

namespace {

// Checks the rows of kStoredSecrets against the commands that write those secrets. drivers()
// supplies request templates, send() fills one in and posts it, and secret_of() cuts the secret
// out of the resulting record at the offset and size the table gives. The test seeds a known
// secret, posts the mask and compares what is stored afterwards. SetUp has to run before
// drivers(), which builds the SNMP requests with the port read there. A row without a driver, or a
// place that no driver changes, fails the test, so a new row or place in the table needs an entry
// in drivers().
class SecretWalkTest;

// One command that stores a secret. Its body holds "@secret@" for the browser's text (a JSON
// string) and "@<place>@" for each place it can change, filled with the base or changed value.
struct Driver {
    // Matched by text against StoredSecret::name. Several drivers may share one name, and the test
    // walks them one after another.
    std::string secret; // the table's name of the secret
    const char *path;
    std::string body;
    // The values are raw JSON, so a string brings its own quotes and a number has none. The keys
    // must be the table's place names, which can differ from the JSON keys: main_rtsp_url fills
    // "mainrtspurl".
    std::map<std::string, std::pair<std::string, std::string>> places; // place: base, changed
    // The record the secret lives in as it stands (the store, or what was sent to a camera).
    std::function<std::vector<uint8_t>(SecretWalkTest &)> record;
    // Stores `secret` with the base places; null: this driver's own body with the typed text.
    std::function<void(SecretWalkTest &, const std::string &)> seed = nullptr;
    bool takes_text = true; // false: the request carries no secret and keeps the stored one
};

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: an empty one matches everywhere and the loop would not
// end.
std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Adds the quotes but escapes nothing, so the text must not need JSON escaping.
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

class SecretWalkTest : public NvrAdminTest {
public:
    // Opens the store file anew for the read and lets go of it on return, so no handle is held
    // here while a command runs.
    std::vector<uint8_t> store_record(const std::string &kind, int64_t id1)
    {
        StoreFile db(root->at("/mnt/nand/app/zudb.db"));
        return db.record(kind, id1);
    }

    // The newest message with this code wins. With none the result is empty, which secret_of()
    // reports as "<no record>".
    std::vector<uint8_t> last_sent(int32_t code)
    {
        daemon->settle();
        std::vector<DaemonMessage> m = daemon->messages(code);
        return m.empty() ? std::vector<uint8_t>() : m.back().payload;
    }

    // Sends the driver's request with `secret` and the place `changed` (null: none) changed.
    void send(const Driver &d, const std::string &secret, const char *changed)
    {
        // The secret goes in before the places, so a secret text that held a marker such as @url@
        // would be filled in as well.
        std::string body = replace_all(d.body, "@secret@", quoted(secret));
        for (const auto &[name, values] : d.places)
            body = replace_all(body, "@" + name + "@", changed && name == changed ? values.second : values.first);
        // Drops the messages of earlier requests, so last_sent() cannot return an old one.
        // Prepared answers must survive this: the /6182 driver sets its 3289 answer in seed() and
        // relies on it in the send that follows.
        daemon->clear();
        CgiResponse r = post_json(d.path, body);
        // The body of the answer is not looked at; whether the command worked is judged by the
        // record it leaves.
        EXPECT_EQ(r.exit_status, 0) << d.path << " " << body;
        EXPECT_FALSE(r.has_header("Status: 403 Forbidden")) << d.path;
    }

    // Puts a known secret in place together with the base places, the state from which a later
    // send() differs by at most one place.
    void seed(const Driver &d, const std::string &secret)
    {
        if (d.seed)
            d.seed(*this, secret);
        else
            send(d, secret, nullptr);
    }

    // Returns the secret as text up to its terminator. The size check catches a table that no
    // longer matches the record's layout, but it does not stop the test.
    std::string secret_of(const Driver &d, const StoredSecret &s)
    {
        std::vector<uint8_t> rec = d.record(*this);
        EXPECT_EQ(rec.size(), s.record_size) << d.secret << " through " << d.path;
        // Needed because EXPECT_EQ carries on after a mismatch. The marker text equals none of the
        // values the test expects, so a short record cannot pass for an emptied secret.
        if (rec.size() < s.secret.offset + s.secret.size)
            return "<no record>";
        return cstr_at(rec, s.secret.offset, s.secret.size);
    }

protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        daemon->answer_status(3507, 0); // the network disk mounts
        daemon->answer_status(3290, 0); // the plate camera takes its settings
        // The user.password driver edits account 1 and reads user record 1, so that account has to
        // exist first. rfind with position 0 tests that the answer starts with "id=".
        ASSERT_EQ(post_json("/6071", account_body("other", "other-pw", 1)).body.rfind("id=", 0), 0u);
        std::vector<uint8_t> snmp = store_record("snmp", 0);
        // The port is a 32-bit value at byte 548, hence the minimum of 548 + 4 = 552 bytes. The
        // SNMP requests send it back so that they keep the port as it was.
        snmp_port = snmp.size() >= 552 ? std::to_string(le32(snmp, 548)) : "0";
    }

    // Builds the list at run time because the SNMP bodies depend on snmp_port. The lambdas run
    // later and therefore capture by value.
    std::vector<Driver> drivers()
    {
        auto single = [](const char *kind) {
            return [kind](SecretWalkTest &t) { return t.store_record(kind, 0); };
        };
        // Left without its closing brace; the loop at the end adds one secret field and the brace.
        const std::string snmp_head = "{\"v1_enable\":1,\"v2c_enable\":1,\"v3_enable\":1,\"port\":" + snmp_port;
        // Shared by both DDNS drivers, whose secrets sit in the same record. Each sends the other
        // secret as plain text, so the mask stands for one secret at a time.
        const std::map<std::string, std::pair<std::string, std::string>> ddns_places = {
            {"domain", {"\"dyn.example\"", "\"other.example\""}},
            {"ddnsurl", {"\"http://dyn.example/u\"", "\"http://attacker.example/u\""}},
        };
        // The spelling "type":0 matters: a driver below turns it into "type":1 by text
        // replacement, and a different spelling would leave that driver testing the wrong request.
        const std::string camera =
            "{\"id\":0,\"name\":\"CAM1\",\"enable\":1,\"camProtocol\":@protocol@,\"ipAddr\":@ip_addr@,"
            "\"managePort\":@manage_port@,\"type\":0,\"userName\":\"admin\",\"password\":@secret@,"
            "\"transmitProtocol\":0,\"mainRtspPort\":@main_rtsp_port@,\"subRtspPort\":@sub_rtsp_port@,"
            "\"mainrtspurl\":@main_rtsp_url@,\"subrtspurl\":@sub_rtsp_url@,\"mainSourcePath\":\"/m\","
            "\"subSourcePath\":\"/s\",\"ddns\":@ddns@,\"httpsPort\":@https_port@}";
        const std::map<std::string, std::pair<std::string, std::string>> camera_places = {
            {"ip_addr", {"\"10.0.0.5\"", "\"10.0.0.66\""}},
            {"manage_port", {"80", "8080"}},
            {"protocol", {"1", "0"}},
            {"main_rtsp_port", {"554", "5554"}},
            {"sub_rtsp_port", {"554", "5555"}},
            {"main_rtsp_url", {"\"rtsp://10.0.0.5/m\"", "\"rtsp://attacker/m\""}},
            {"sub_rtsp_url", {"\"rtsp://10.0.0.5/s\"", "\"rtsp://attacker/s\""}},
            {"ddns", {"\"cam.example\"", "\"attacker.example\""}},
            {"https_port", {"443", "4443"}},
        };
        auto camera_record = [](SecretWalkTest &t) { return t.store_record("camera", 0); };
        // Entries follow the field order of Driver. Those that stop after the record reader get a
        // null seed and takes_text true.
        std::vector<Driver> out = {
            {"pppoe.password", "/7011", "{\"enable\":1,\"autoConnect\":1,\"userName\":\"u\",\"password\":@secret@}", {},
             single("pppoe")},
            {"ddns.password", "/7021",
             "{\"enable\":1,\"updateFreq\":10,\"domain\":@domain@,\"userName\":\"me\",\"password\":@secret@,"
             "\"hostName\":\"h\",\"ddnsurl\":@ddnsurl@,\"freeDNSHash\":\"hash\"}",
             ddns_places, single("ddns")},
            {"ddns.freeDNSHash", "/7021",
             "{\"enable\":1,\"updateFreq\":10,\"domain\":@domain@,\"userName\":\"me\",\"password\":\"pw\","
             "\"hostName\":\"h\",\"ddnsurl\":@ddnsurl@,\"freeDNSHash\":@secret@}",
             ddns_places, single("ddns")},
            {"email.password", "/7031",
             "{\"enable\":1,\"userName\":\"u\",\"password\":@secret@,\"smtpServer\":@smtpServer@,"
             "\"smtpPort\":@smtpPort@,\"enableTls\":@enableTls@,\"enableAttach\":0,\"captureInterval\":5}",
             {{"smtpServer", {"\"smtp.example\"", "\"attacker.example\""}},
              {"smtpPort", {"465", "25"}},
              {"enableTls", {"1", "0"}}},
             single("email")},
            {"disk.password", "/6201",
             "{\"num\":1,\"port\":[8],\"address\":[@address@],\"directory\":[@directory@],\"userName\":[\"u\"],"
             "\"password\":[@secret@]}",
             {{"address", {"\"nas.example\"", "\"attacker.example\""}}, {"directory", {"\"/share\"", "\"/other\""}}},
             [](SecretWalkTest &t) { return t.store_record("disk", 8); }},
            {"camera.password", "/2003", camera, camera_places, camera_record},
            // An edit that keeps the stored login ("type" 1) keeps the password only where it was.
            {"camera.password", "/2003", replace_all(camera, "\"type\":0", "\"type\":1"), camera_places, camera_record,
             [camera, camera_places](SecretWalkTest &t, const std::string &secret) {
                 // The driver's own body keeps the stored login and so cannot plant a new secret;
                 // the "type":0 body does it instead. The record reader may be null because send()
                 // does not call it.
                 Driver typed{"camera.password", "/2003", camera, camera_places, nullptr};
                 t.send(typed, secret, nullptr);
             },
             false},
            {"camera.password", "/2017", "{\"id\":0,\"userName\":\"admin\",\"password\":@secret@}", {}, camera_record},
            {"http_notification.password", "/6025",
             "{\"chnid\":6,\"alarmCnt\":1,\"dialog\":[{\"alarmId\":2,\"httpParams\":{\"url\":@url@,\"username\":\"u\","
             "\"password\":@secret@}}]}",
             {{"url", {"\"http://hook.example/a\"", "\"http://attacker.example/a\""}}},
             [](SecretWalkTest &t) { return t.store_record("alarm_chnIn2_http_notification_params", 6); }},
            {"http_notification.password", "/6998",
             "{\"exception\":[1,2,3,4,5,6,7,8],\"httpParams\":{\"diskFull\":{\"url\":@url@,\"username\":\"u\","
             "\"password\":@secret@}}}",
             {{"url", {"\"http://hook.example/a\"", "\"http://attacker.example/a\""}}},
             [](SecretWalkTest &t) { return t.store_record("except_http_notification_params", 0); }},
            // Held by the camera: read from it (3289) before the settings go back (3290).
            {"anpr_settings.post_http_password", "/6182",
             "{\"chnid\":2,\"post_http_password\":@secret@,\"post_http_url\":@post_http_url@}",
             {{"post_http_url", {"\"http://post.example/a\"", "\"http://attacker.example/a\""}}},
             [](SecretWalkTest &t) { return t.last_sent(3290); },
             [](SecretWalkTest &t, const std::string &secret) {
                 // The buffer starts as zeros, so the copied texts end in a terminator without one
                 // being written: "s3cret" fills bytes 140 to 145 and byte 146 stays 0. A secret
                 // must stay shorter than 64 bytes to end before the URL at 204.
                 std::vector<uint8_t> cam(4472, 0);
                 int32_t chn = 2;
                 memcpy(&cam[0], &chn, 4);
                 memcpy(&cam[140], secret.data(), secret.size());
                 // Must equal the base value of post_http_url, or the request with the same places
                 // would count as a changed one.
                 std::string url = "http://post.example/a";
                 memcpy(&cam[204], url.data(), url.size());
                 t.daemon->answer(3289, cam);
             }},
            {"user.password", "/6072", "{\"id\":1,\"password\":@secret@}", {},
             [](SecretWalkTest &t) { return t.store_record("user", 1); }},
        };
        // Each request carries one of the six secrets, so a wrong offset in the table shows up
        // under that secret's own name.
        for (const char *field : {"write_community", "read_community", "read_auth_password", "read_pri_password",
                                  "write_auth_password", "write_pri_password"})
            out.push_back({std::string("snmp.") + field, "/7091", snmp_head + ",\"" + field + "\":@secret@}", {},
                           single("snmp")});
        return out;
    }

    std::string snmp_port;
};

TEST_F(SecretWalkTest, the_mask_keeps_a_stored_secret_only_where_it_is_sent)
{
    std::vector<Driver> all = drivers();
    size_t count = sizeof kStoredSecrets / sizeof kStoredSecrets[0];
    for (size_t i = 0; i < count; ++i) {
        const StoredSecret &s = kStoredSecrets[i];
        // Kept per secret and not per driver: /2017 changes no place of the camera password, but
        // /2003 does, and together they cover the row.
        std::set<std::string> changed; // the places some command changed
        int driven = 0;
        for (const Driver &d : all) {
            if (d.secret != s.name)
                continue;
            ++driven;
            const std::string what = std::string(s.name) + " through " + d.path;
            seed(d, "s3cret");
            send(d, kSecretMask, nullptr);
            EXPECT_EQ(secret_of(d, s), "s3cret") << what << ": the mask with the same places";
            for (const SecretField &place : s.places) {
                // A null name is an unused slot of the table. A place this driver lacks is left to
                // another driver, and the closing loop checks that one exists.
                if (!place.name || !d.places.count(place.name))
                    continue;
                changed.insert(place.name);
                // Seeds again for every place, because the previous round left the secret empty
                // and "" would then be found even if this place had no effect.
                seed(d, "s3cret");
                send(d, kSecretMask, place.name);
                EXPECT_EQ(secret_of(d, s), "") << what << ": the mask with another " << place.name;
            }
            if (d.takes_text) {
                seed(d, "s3cret");
                // The first place is changed along with the typed text, to show that a new secret
                // is stored even when its destination moves. For a driver without that place
                // nothing else changes.
                send(d, "n3w-secret", s.places[0].name ? s.places[0].name : nullptr);
                EXPECT_EQ(secret_of(d, s), "n3w-secret") << what << ": a typed secret";
            }
        }
        // Without this a table row that no driver names would pass without being tested at all.
        EXPECT_GT(driven, 0) << s.name << ": no command of this walk stores it";
        for (const SecretField &place : s.places) {
            if (place.name) {
                EXPECT_TRUE(changed.count(place.name)) << s.name << ": no command of this walk changes "
                                                        << place.name;
            }
        }
    }
}

} // namespace
