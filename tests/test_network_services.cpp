// Time, PPPoE, DDNS and e-mail settings through the CGI: stored bytes, the time request's text,
// answers with member order, secrets masked and kept, the test mail and DDNS status answers.
#include <regex>

#include "tests/test_network.h"

namespace {

// The members shared by the time requests, without braces. ntpEnable and manualTime are left out
// because the cases vary them.
const char kTimeBody[] = "\"dstEnable\":1,\"timeZone\":\"GMT+08:00\",\"timeZoneName\":\"Asia/Shanghai\","
                         "\"ntpServer\":\"pool.example\",\"syncEnable\":1,\"syncInterval\":24,\"syncPc\":0";

// Puts the given members in front of the shared ones: "ntpEnable":1 becomes
// {"ntpEnable":1,"dstEnable":1,...}. The head must not be empty, or the object would start with a
// comma.
std::string time_body(const std::string &head) { return "{" + head + "," + kTimeBody + "}"; }

} // namespace

// Request 1701 is sent for each accepted body, but it carries the manual time only when ntpEnable
// is 0 and no failoverMode 2 is given. Otherwise its 32 bytes hold an empty text.
TEST_F(NetworkTest, time_is_stored_and_the_manual_time_sent_quoted)
{
    // In the last case 29 of the 40 digits remain: two quotes and the terminator take the other 3
    // of the 32 bytes.
    struct {
        std::string head;
        std::string text; // of request 1701
    } cases[] = {
        {"\"ntpEnable\":0,\"manualTime\":\"2024-05-06 07:08:09\"", "\"2024-05-06 07:08:09\""},
        {"\"ntpEnable\":1,\"manualTime\":\"2024-05-06 07:08:09\"", ""},
        {"\"ntpEnable\":0,\"failoverMode\":2,\"manualTime\":\"2024-05-06 07:08:09\"", ""},
        // A long text is cut so that the closing quote still fits the 32 bytes.
        {"\"ntpEnable\":0,\"manualTime\":\"0123456789012345678901234567890123456789\"",
         "\"01234567890123456789012345678\""},
    };
    // Set once before the loop: clear() drops the recorded messages but leaves the prepared
    // answers, so each pass still gets status 0.
    daemon->answer_status(1701, 0);
    for (auto &c : cases) {
        daemon->clear();
        EXPECT_EQ(post_json("/7001", time_body(c.head)).body, "OK") << c.head;
        ASSERT_EQ(daemon->messages(1701).size(), 1u);
        std::vector<uint8_t> p = daemon->messages(1701)[0].payload;
        ASSERT_EQ(p.size(), 32u);
        EXPECT_EQ(cstr_at(p, 0, 32), c.text);
        EXPECT_EQ(p[31], 0);
        EXPECT_EQ(daemon->messages(1711).size(), 1u); // the answer's follow-up
        // A single entry is expected in every pass, so entries of earlier passes must be gone by
        // then.
        EXPECT_EQ(log_entries(), (std::vector<std::vector<int64_t>>{{4, 225, 900}}));
    }
    // This is what the last case stored, hence 0 at offset 0. The texts lie back to back: 32 bytes
    // at 8, 32 at 40 and 64 at 72, so the integers go on at 136.
    std::vector<uint8_t> b = stored<TimeRecord>(read_time);
    struct {
        size_t off;
        int32_t value;
    } ints[] = {{0, 0}, {4, 1}, {136, 1}, {140, 24}, {144, 0}};
    for (auto &i : ints)
        EXPECT_EQ(le32(b, i.off), i.value) << "offset " << i.off;
    EXPECT_EQ(cstr_at(b, 8, 32), "GMT+08:00");
    EXPECT_EQ(cstr_at(b, 40, 32), "Asia/Shanghai");
    EXPECT_EQ(cstr_at(b, 72, 64), "pool.example");

    // No answer: still "OK", and no follow-up.
    daemon->silence(1701);
    daemon->clear();
    // The stored settings do not depend on the daemon's answer, but the follow-up 1711 does.
    EXPECT_EQ(post_json("/7001", time_body("\"ntpEnable\":1")).body, "OK");
    EXPECT_TRUE(daemon->messages(1711).empty());

    // A failed check writes nothing and sends nothing.
    daemon->clear();
    // The bodies have a value out of range, members missing, and a syntax error. Each must leave
    // raw empty, rather than bring an error text.
    for (const char *bad : {"{\"ntpEnable\":2,\"dstEnable\":0,\"timeZone\":\"\",\"timeZoneName\":\"\",\"syncEnable\":0,"
                            "\"syncInterval\":0,\"syncPc\":0}",
                            "{\"ntpEnable\":1,\"dstEnable\":0}", "{"})
        EXPECT_EQ(post_json("/7001", bad).raw, "") << bad;
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(NetworkTest, get_time_shows_the_clock_and_the_record_in_order)
{
    // Stores a record first, so that the settings in the answer have known values.
    post_json("/7001", time_body("\"ntpEnable\":1"));
    NetJson j(get("/7000").body);
    EXPECT_EQ(j.keys(), split_keys("dateYear,dateMon,dateDay,dateHour,dateMin,dateSec,serverTime,ntpEnable,"
                                   "dstEnable,timeZone,timeZoneName,ntpServer,syncEnable,syncInterval,syncPc"));
    // The clock is the real one, so only the form can be checked: a four-digit year, and two
    // digits for the seconds even below 10.
    EXPECT_TRUE(std::regex_match(j.str("serverTime"), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")));
    EXPECT_EQ(j.str("dateYear").size(), 4u);
    EXPECT_EQ(j.str("dateSec").size(), 2u);
    EXPECT_EQ(j.str("timeZoneName"), "Asia/Shanghai");
    EXPECT_EQ(j.num("syncInterval"), 24);
}

// The first request stores a real password, and the second sends back the mask a client was shown.
// Only the stored bytes can tell whether the password survived, as the answer never shows it.
TEST_F(NetworkTest, pppoe_password_is_masked_and_kept_on_the_mask)
{
    EXPECT_EQ(post_json("/7011", "{\"enable\":1,\"autoConnect\":1,\"userName\":\"dsl-user\",\"password\":\"pw1\"}").body,
              "OK");
    NetJson j(get("/7010").body);
    EXPECT_EQ(j.keys(), split_keys("enable,autoConnect,userName,password,pppoeipaddr"));
    EXPECT_EQ(j.str("password"), "********");
    EXPECT_EQ(j.str("pppoeipaddr"), "0.0.0.0"); // no ppp0 here
    // autoConnect is missing here, and the stored value must fall from 1 to 0: a missing member is
    // not kept from the old record. The 80 letters of the name are cut to 63 so that the 64-byte
    // field keeps its terminator.
    EXPECT_EQ(post_json("/7011", "{\"enable\":0,\"userName\":\"" + std::string(80, 'u') + "\",\"password\":\"********\"}")
                  .body,
              "OK");
    std::vector<uint8_t> b = stored<PppoeRecord>(read_pppoe);
    EXPECT_EQ(le32(b, 0), 0);
    EXPECT_EQ(le32(b, 4), 0);
    EXPECT_EQ(cstr_at(b, 8, 64), std::string(63, 'u'));
    EXPECT_EQ(cstr_at(b, 72, 64), "pw1");
    EXPECT_EQ(sections(), (std::vector<std::string>{"pppoe", "pppoe"}));
    EXPECT_EQ(log_entries(), (std::vector<std::vector<int64_t>>{{4, 204, 915}, {4, 204, 915}}));
    // Neither body is accepted: 3 is out of range for enable, and the second has no enable at all.
    EXPECT_EQ(post_json("/7011", "{\"enable\":3}").raw, "");
    EXPECT_EQ(post_json("/7011", "{\"autoConnect\":1}").raw, "");
}

TEST_F(NetworkTest, ddns_record_is_rebuilt_with_its_secrets_merged)
{
    EXPECT_EQ(post_json("/7021", "{\"enable\":1,\"updateFreq\":10,\"domain\":\"dyn.example\",\"userName\":\"me\","
                                 "\"password\":\"dd-pw\",\"hostName\":\"cam.dyn.example\",\"ddnsurl\":\"http://u\","
                                 "\"freeDNSHash\":\"hash123\",\"http\":8080,\"rtsp\":8554}")
                  .body,
              "OK");
    NetJson j(get("/7020").body);
    EXPECT_EQ(j.keys(), split_keys("enable,domain,userName,password,hostName,ddnsurl,freeDNSHash,updateFreq,"
                                   "http_port,rtsp_port,mac"));
    EXPECT_EQ(j.str("password"), "********");
    EXPECT_EQ(j.str("freeDNSHash"), "********");
    EXPECT_EQ(j.num("http_port"), 8080);
    EXPECT_EQ(j.str("mac").size(), 17u);

    // The mask keeps both secrets for the same provider; a missing "http" stores port 0; a missing
    // text is emptied.
    EXPECT_EQ(post_json("/7021", "{\"enable\":0,\"updateFreq\":5,\"password\":\"********\",\"freeDNSHash\":\"********\","
                                 "\"domain\":\"dyn.example\",\"ddnsurl\":\"http://u\",\"rtsp\":554}")
                  .body,
              "OK");
    std::vector<uint8_t> b = stored<DdnsRecord>(read_ddns);
    EXPECT_EQ(cstr_at(b, 100, 32), "dd-pw");
    EXPECT_EQ(cstr_at(b, 260, 128), "hash123");
    EXPECT_EQ(cstr_at(b, 132, 128), "");
    EXPECT_EQ(le32(b, 388), 5);
    EXPECT_EQ(le32(b, 392), 0);
    EXPECT_EQ(le32(b, 396), 554);
    EXPECT_EQ(sections(), (std::vector<std::string>{"ddns", "ddns"}));
    EXPECT_EQ(log_entries().back(), (std::vector<int64_t>{4, 204, 916}));
    EXPECT_EQ(post_json("/7021", "{\"enable\":1,\"updateFreq\":-1}").raw, "");
}

// One request changes two records: the mail settings go into the e-mail record, the host name and
// its switch into the port record. The port record is seeded with httpPort 80 to show that its
// other fields survive.
TEST_F(NetworkTest, email_settings_and_host_name_in_the_port_record)
{
    PortRecord p;
    memset(&p, 0, sizeof p);
    p.httpPort = 80;
    seed(p, write_port);
    std::string body = "{\"enable\":1,\"userName\":\"alerts\",\"password\":\"mail-pw\",\"smtpServer\":\"" +
                       std::string(70, 's') +
                       "\",\"smtpPort\":465,\"senderAddr\":\"nvr@example.com\",\"senderName\":\"NVR\","
                       "\"enableTls\":2,\"enableAttach\":1,\"captureInterval\":5,\"enableHostName\":1,"
                       "\"hostName\":\"host.example\",\"receivers\":[{\"receiverAddr\":\"a@example.com\","
                       "\"receiverName\":\"A\"},{\"receiverAddr\":\"b@example.com\",\"receiverName\":\"B\"}]}";
    EXPECT_EQ(post_json("/7031", body).body, "OK");
    std::vector<uint8_t> b = stored<EmailRecord>(read_email);
    // The text fields are 65 bytes each, so they start at 4, 69 and 134, and the next integer is
    // aligned from 199 up to 200. Receivers start at 348 and are 136 bytes apart, with the address
    // at 4 and the name at 69 within each; the third one was not sent and stays empty.
    struct {
        size_t off;
        const char *text;
    } texts[] = {{4, "alerts"}, {69, "mail-pw"}, {204, "nvr@example.com"}, {269, "NVR"},
                 {348 + 4, "a@example.com"}, {348 + 69, "A"}, {484 + 4, "b@example.com"}, {620 + 4, ""}};
    for (auto &t : texts)
        EXPECT_EQ(cstr_at(b, t.off, 65), t.text) << "offset " << t.off;
    // A 65-byte field holds 64 characters and the terminator, so 6 of the 70 letters are dropped.
    EXPECT_EQ(cstr_at(b, 134, 65), std::string(64, 's'));
    struct {
        size_t off;
        int32_t value;
    } ints[] = {{0, 1}, {200, 465}, {336, 2}, {340, 1}, {344, 5}};
    for (auto &i : ints)
        EXPECT_EQ(le32(b, i.off), i.value) << "offset " << i.off;
    std::vector<uint8_t> pb = stored<PortRecord>(read_port);
    // The host name takes 256 bytes from offset 20, which puts its switch at 276. The 80 at offset
    // 8 is the seeded HTTP port.
    EXPECT_EQ(cstr_at(pb, 20, 256), "host.example");
    EXPECT_EQ(le32(pb, 276), 1);
    EXPECT_EQ(le32(pb, 8), 80);

    NetJson j(get("/7030").body);
    EXPECT_EQ(j.keys(), split_keys("enable,userName,password,smtpServer,smtpPort,senderAddr,senderName,enableTls,"
                                   "enableAttach,captureInterval,enableHostName,hostName,receivers"));
    EXPECT_EQ(j.str("password"), "********");
    // Three receivers are listed although two were sent: the answer shows each slot of the record,
    // used or not.
    EXPECT_EQ(json_object_array_length(j.at("receivers")), 3u);
    EXPECT_STREQ(json_object_to_json_string_ext(json_object_array_get_idx(j.at("receivers"), 1), JSON_C_TO_STRING_PLAIN),
                 "{\"receiverAddr\":\"b@example.com\",\"receiverName\":\"B\"}");

    std::string again = body;
    // The same body is sent with only the password replaced by the mask, so the password read back
    // must come from the old record.
    again.replace(again.find("mail-pw"), 7, "********");
    EXPECT_EQ(post_json("/7031", again).body, "OK");
    EXPECT_EQ(cstr_at(stored<EmailRecord>(read_email), 69, 65), "mail-pw");
    EXPECT_EQ(sections(), (std::vector<std::string>{"mail", "mail"}));
    EXPECT_EQ(log_entries().back(), (std::vector<int64_t>{4, 204, 917}));
    // In turn: enableTls is 3 where 2 was accepted above, the port is negative, and
    // captureInterval is missing.
    for (const char *bad : {"{\"smtpPort\":25,\"enableTls\":3,\"enableAttach\":0,\"captureInterval\":0}",
                            "{\"smtpPort\":-1,\"enableTls\":0,\"enableAttach\":0,\"captureInterval\":0}",
                            "{\"smtpPort\":25,\"enableTls\":0,\"enableAttach\":0}"})
        EXPECT_EQ(post_json("/7031", bad).raw, "") << bad;
}

TEST_F(NetworkTest, test_mail_and_ddns_status_answers)
{
    // Status 0 alone means success; a positive and a negative status both give "ERROR". That
    // differs from "CGI ERROR" below, which stands for no usable answer.
    struct {
        int32_t status;
        const char *answer;
    } mails[] = {{0, "OK"}, {1, "ERROR"}, {-1, "ERROR"}};
    for (auto &m : mails) {
        daemon->answer_status(3409, m.status);
        EXPECT_EQ(get("/7032").body, m.answer);
    }
    std::vector<uint8_t> p = daemon->messages(3409).at(0).payload;
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(cstr_at(p, 0, 32), "testmail");
    daemon->silence(3409);
    EXPECT_EQ(get("/7032").body, "CGI ERROR");
    // Two bytes cannot hold the 32-bit result, so this must count as no answer, not as status 1.
    daemon->on(3409, DaemonReply{8409, {1, 0}, 0, false, {}, false}); // shorter than a result
    EXPECT_EQ(get("/7032").body, "CGI ERROR");

    // The DDNS status is passed through as a number, and its request has no payload. Without an
    // answer the error takes the JSON form, unlike the plain text of the test mail.
    daemon->answer_status(3309, 3);
    EXPECT_EQ(get("/7094").body, "{ \"status\": 3 }");
    EXPECT_TRUE(daemon->messages(3309).at(0).payload.empty());
    daemon->silence(3309);
    EXPECT_EQ(get("/7094").body, kJsonError);
}
