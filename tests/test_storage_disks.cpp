// Disk settings, SMART, taking disks out of use, formatting and RAID ("/6101"-"/6109", "/6206",
// "/6207", "/6227").
#include "tests/test_storage.h"

namespace {

// Follows a disk request through all its effects: the response text, the payload the daemon got,
// the stored slot and the log entry sent under 3485. The log entry may reach the daemon after the
// response is back, so tests call wait_for(3485) before they read logs(). Loops over cases call
// daemon->clear() first, so that message 0 belongs to the current case.
class StorageDisks : public StorageTest {};

// The detail area starts with a 4-byte kind, and the data for that kind follows at offset 4.
// memcpy is used because the byte array need not be aligned for an int32_t.
int32_t detail_kind(const OperationLogRecord &r)
{
    int32_t kind = 0;
    memcpy(&kind, r.detail, 4);
    return kind;
}

} // namespace

// ---- /6101 ----

TEST_F(StorageDisks, set_disk_stores_notifies_logs_and_says_OK)
{
    // The slot starts with property 1, group 1 and a vendor. The request changes the first two,
    // and the vendor and the enabled flag must survive, so the handler has to read the slot before
    // it writes it.
    DiskRecord before = nas_disk(5, 1, "keep-vendor", "", "");
    before.group = 1;
    seed_disks({before});
    CgiResponse res = post_json("/6101", "{\"portId\":5,\"property\":0,\"group\":3,\"private\":7}");
    EXPECT_EQ(res.body, "OK");
    EXPECT_TRUE(res.has_header("Content-type: text/plain"));
    ASSERT_TRUE(daemon->wait_for(3435));
    ASSERT_TRUE(daemon->wait_for(3485));
    std::vector<uint8_t> b = daemon->messages(3435)[0].payload;
    // Four 32-bit values: port, property, group and private. The last one is checked only in this
    // message, not in the stored slot.
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(le32(b, 0), 5);
    EXPECT_EQ(le32(b, 4), 0);
    EXPECT_EQ(le32(b, 8), 3);
    EXPECT_EQ(le32(b, 12), 7);

    DiskRecord after = stored_disk(5);
    EXPECT_EQ(after.port, 5);
    EXPECT_EQ(after.property, 0);
    EXPECT_EQ(after.group, 3);
    EXPECT_STREQ(after.vendor, "keep-vendor");
    EXPECT_EQ(after.enabled, 1);

    std::vector<OperationLogRecord> l = logs();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].mainType, 4);
    EXPECT_EQ(l[0].subType, 204);
    EXPECT_EQ(l[0].parameter, 919);
    EXPECT_EQ(l[0].chnNo, 5);
    EXPECT_STREQ(l[0].user, "admin");
}

// write_disk takes the slot number from the record's port field. A zeroed record written without
// setting it would land in slot 0, so the test also checks that slot 0 was not created.
TEST_F(StorageDisks, set_disk_on_a_never_written_slot_lands_in_that_slot)
{
    post_json("/6101", "{\"portId\":12,\"property\":1,\"group\":2}");
    bool exists = false;
    DiskRecord d = stored_disk(12, &exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(d.port, 12);
    EXPECT_EQ(d.group, 2);
    // Starts as the opposite of the expected result. stored_disk leaves the flag alone if the
    // child process returns nothing usable, and such a failure must not pass as "not stored".
    bool zero_exists = true;
    stored_disk(0, &zero_exists);
    EXPECT_FALSE(zero_exists);
}

TEST_F(StorageDisks, set_disk_rejects_without_output_sending_or_storing)
{
    // Port 36 is the first one above the range and -1 the first below it. The rest covers a
    // property other than 0 or 1, missing fields, a wrong type and bodies that don't parse.
    const char *bodies[] = {
        "{\"portId\":36,\"property\":0}", "{\"portId\":-1,\"property\":0}", "{\"portId\":3,\"property\":2}",
        "{\"property\":1}",               "{\"portId\":3}",                 "{\"portId\":\"x\",\"property\":1}",
        "not json",                       "",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        CgiResponse res = post_json("/6101", body);
        EXPECT_EQ(res.raw, "");
    }
    EXPECT_TRUE(daemon->messages(3435).empty());
    EXPECT_TRUE(daemon->messages(3485).empty());
    bool exists = true;
    stored_disk(3, &exists);
    EXPECT_FALSE(exists);
}

// ---- /6206 ----

TEST_F(StorageDisks, smart_asks_for_the_last_listed_port)
{
    // The port asked for is the last integer among the first num entries of the array, and 0 if
    // there is none.
    struct Case {
        const char *body;
        int32_t port;
    } cases[] = {
        {"{\"num\":2,\"port\":[2,5]}", 5},
        {"{\"num\":0,\"port\":[2,5]}", 0},
        {"{\"num\":9,\"port\":[2,6]}", 6},           // num beyond the array
        {"{\"num\":1,\"port\":[2,6]}", 2},
        {"{\"num\":3,\"port\":[4,\"x\",null]}", 4},  // non-integer entries skipped
        {"{\"num\":2,\"port\":7}", 0},               // not an array
    };
    SmartRecord ok;
    memset(&ok, 0, sizeof ok);
    // The word PASSED stands at the end of a longer text here, so the result must be found by
    // searching the text, not by comparing its start.
    memcpy(ok.evaluation, "SMART test: PASSED", 18);
    daemon->answer(3403, bytes_of(ok));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // Drops the recorded messages but keeps the configured answer, so the one answer set above
        // serves every case.
        daemon->clear();
        CgiResponse res = post_json("/6206", c.body);
        ASSERT_EQ(daemon->messages(3403).size(), 1u);
        EXPECT_EQ(daemon->messages(3403)[0].payload, bytes_of(c.port));
        EXPECT_EQ(res.body, "{\"selfEvaluation\":1}");
    }
}

TEST_F(StorageDisks, smart_answers)
{
    // Builds one answer record around a text. The text field has 28 bytes and len must not exceed
    // that; unused bytes stay zero.
    auto smart = [](const char *text, size_t len) {
        SmartRecord r;
        memset(&r, 0, sizeof r);
        memcpy(r.evaluation, text, len);
        return bytes_of(r);
    };
    std::vector<uint8_t> two = smart("FAILED", 6);
    std::vector<uint8_t> passed_in_second = smart("", 0);
    passed_in_second.resize(80);
    // Records are 40 bytes long with the text at offset 12, so this puts the word at byte 52,
    // inside the second record. A search past the first record would wrongly report success.
    memcpy(passed_in_second.data() + 40 + 12, "PASSED", 6);
    struct Case {
        const char *name;
        std::vector<uint8_t> answer;
        std::string body;
    } cases[] = {
        {"passed", smart("PASSED", 6), "{\"selfEvaluation\":1}"},
        {"failed", two, "{\"selfEvaluation\":0}"},
        {"text filling the record without terminator", smart("xxxxxxxxxxxxxxxxxxxxxxPASSED", 28), "{\"selfEvaluation\":1}"},
        {"only the first record counts", passed_in_second, "{\"selfEvaluation\":0}"},
        {"short answer", std::vector<uint8_t>(20, 0), "{status:\"CGI ERROR\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        daemon->answer(3403, c.answer);
        EXPECT_EQ(post_json("/6206", "{\"num\":1,\"port\":[1]}").body, c.body);
    }
}

// ---- /6207 ----

TEST_F(StorageDisks, remove_raid_array)
{
    daemon->answer_status(3421, 0);
    CgiResponse res = post_json("/6207", "{\"port\":11,\"hddType\":4}");
    EXPECT_EQ(res.body, "OK");
    ASSERT_EQ(daemon->messages(3421).size(), 1u);
    RaidRequest r = record_of<RaidRequest>(daemon->messages(3421)[0]);
    EXPECT_EQ(r.id, 11);
    EXPECT_EQ(r.member_count, 0);
    ASSERT_TRUE(daemon->wait_for(3485));
    EXPECT_EQ(logs()[0].subType, 224);
    EXPECT_EQ(logs()[0].parameter, 900);
    EXPECT_EQ(logs()[0].chnNo, 11);
}

TEST_F(StorageDisks, remove_network_disk_sends_a_one_port_list_and_no_log)
{
    for (int kind : {3, 10}) {
        daemon->clear();
        daemon->answer_status(3508, -1);
        CgiResponse res = post_json("/6207", "{\"port\":6,\"hddType\":" + std::to_string(kind) + "}");
        EXPECT_EQ(res.body, "Error");
        ASSERT_EQ(daemon->messages(3508).size(), 1u);
        // The message is a list of fixed size, 136 bytes even for a single port: the count comes
        // first, then the ports, with unused places zero.
        std::vector<uint8_t> b = daemon->messages(3508)[0].payload;
        ASSERT_EQ(b.size(), 136u);
        EXPECT_EQ(le32(b, 0), 1);
        EXPECT_EQ(le32(b, 4), 6);
        EXPECT_EQ(le32(b, 8), 0);
    }
    // Nothing can be waited for when the point is that no message comes, so a short pause gives a
    // late log entry time to show up.
    usleep(100 * 1000);
    EXPECT_TRUE(daemon->messages(3485).empty());
}

TEST_F(StorageDisks, remove_local_disk_resets_its_slot)
{
    DiskRecord d = nas_disk(2, 1, "old", "", "");
    d.group = 4;
    d.property = 0;
    seed_disks({d});
    daemon->answer_status(3496, 0);
    CgiResponse res = post_json("/6207", "{\"port\":2,\"hddType\":1}");
    EXPECT_EQ(res.body, "OK");
    EXPECT_EQ(daemon->messages(3496)[0].payload, bytes_of(int32_t{2}));
    DiskRecord after = stored_disk(2);
    // The slot is expected to be all zeros except for its port and property 1. Comparing the bytes
    // of the whole record also catches leftovers such as the old vendor or group.
    DiskRecord fresh;
    memset(&fresh, 0, sizeof fresh);
    fresh.port = 2;
    fresh.property = 1;
    EXPECT_EQ(bytes_of(after), bytes_of(fresh));
    ASSERT_TRUE(daemon->wait_for(3485));
    EXPECT_EQ(logs()[0].subType, 224);
    EXPECT_EQ(logs()[0].chnNo, 2);
}

// No answer is configured, so the request times out. This path reports that as plain text, unlike
// the JSON error of the format requests.
TEST_F(StorageDisks, remove_without_answer_is_CGI_ERROR_text)
{
    CgiResponse res = post_json("/6207", "{\"port\":2,\"hddType\":4}");
    EXPECT_TRUE(res.has_header("Content-type: text/plain"));
    EXPECT_EQ(res.body, "CGI ERROR");
}

// ---- /6102, /6103, /6227 ----

TEST_F(StorageDisks, format_results_and_their_log_entries)
{
    // Only result 0 is logged as success (1); every other result is logged as -1. The unlisted
    // result 7 gives an empty body but is still logged.
    struct Case {
        int32_t result;
        const char *body;
        int32_t outcome;
    } cases[] = {
        {0, "OK", 1}, {1, "USING", -1}, {-1, "ERROR FORMAT", -1}, {-3, "NAS LOW CAP", -1}, {7, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        daemon->clear();
        daemon->answer_status(3434, c.result);
        CgiResponse res = get("/6102", "4");
        EXPECT_EQ(res.body, c.body);
        EXPECT_EQ(daemon->messages(3434)[0].payload, bytes_of(int32_t{4}));
        ASSERT_TRUE(daemon->wait_for(3485));
        OperationLogRecord l = logs()[0];
        EXPECT_EQ(l.subType, 207);
        EXPECT_EQ(l.parameter, 900);
        EXPECT_EQ(l.chnNo, 4);
        // 4 bytes of kind plus 72 bytes of data: the port, the outcome and 64 bytes that stay
        // zero. The copy below starts behind the kind, so its offsets count from the port.
        EXPECT_EQ(l.detailSize, 4 + 72);
        EXPECT_EQ(detail_kind(l), 102);
        std::vector<uint8_t> detail(l.detail + 4, l.detail + 4 + 72);
        EXPECT_EQ(le32(detail, 0), 4);
        EXPECT_EQ(le32(detail, 4), c.outcome);
        EXPECT_EQ(std::vector<uint8_t>(detail.begin() + 8, detail.end()), std::vector<uint8_t>(64, 0));
    }
}

TEST_F(StorageDisks, format_answer_may_come_as_8402)
{
    // The reply is built by hand because the test needs to choose the code it comes back under.
    DaemonReply r;
    r.code = 8402;
    r.payload = bytes_of(int32_t{0});
    daemon->on(3434, r);
    EXPECT_EQ(get("/6102", "0").body, "OK");
}

TEST_F(StorageDisks, format_short_answer_is_the_json_error_and_logs_failure)
{
    // Two bytes are too few for the 4-byte result. The attempt is still logged, and as failed.
    daemon->answer(3434, {0, 0});
    EXPECT_EQ(get("/6102", "3").body, "{status:\"CGI ERROR\"}");
    ASSERT_TRUE(daemon->wait_for(3485));
    OperationLogRecord l = logs()[0];
    // The kind is still part of this copy, so the outcome is at 4 + 4 = 8 instead of 4.
    EXPECT_EQ(le32(std::vector<uint8_t>(l.detail, l.detail + 12), 8), -1);
}

TEST_F(StorageDisks, format_and_progress_accept_only_whole_numbers_in_range)
{
    // The same query goes to both paths, but their ranges differ: formatting accepts 0 to 36,
    // progress answers OK only for 0 to 16. At 17 the format request is sent while progress stays
    // empty. Leading blanks, trailing letters and numbers too large for 32 bits are refused, not
    // cut down to a usable number.
    struct Case {
        const char *query;
        bool format_sent;
        const char *progress;
    } cases[] = {
        {"", false, ""},     {"abc", false, ""},  {"3x", false, ""},  {"-1", false, ""},
        {"37", false, ""},   {" 3", false, ""},   {"99999999999", false, ""},
        {"0", true, "OK"},   {"16", true, "OK"},  {"17", true, ""},   {"36", true, ""},
    };
    daemon->answer_status(3434, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        daemon->clear();
        CgiResponse res = get("/6102", c.query);
        EXPECT_EQ(daemon->messages(3434).size(), c.format_sent ? 1u : 0u);
        if (!c.format_sent) {
            EXPECT_EQ(res.raw, "");
        }
        EXPECT_EQ(get("/6103", c.query).body, c.progress);
    }
    usleep(100 * 1000);
}

TEST_F(StorageDisks, format_info_fields_in_order)
{
    FormatInfoReply r;
    // Fills the record with a non-zero pattern first, so a value read from the wrong place would
    // not look like a harmless 0. The percent of 250 shows that the number is passed on without a
    // limit.
    memset(&r, 0xEE, sizeof r);
    r.status = 1;
    r.percent = 250;
    r.port = 7;
    r.type = -2;
    daemon->answer(3540, bytes_of(r));
    CgiResponse res = get("/6227");
    EXPECT_TRUE(daemon->messages(3540)[0].payload.empty());
    EXPECT_EQ(res.body, "{\"status\":1,\"port\":7,\"type\":-2,\"percent\":250}");
    daemon->answer(3540, std::vector<uint8_t>(11, 0));
    EXPECT_EQ(get("/6227").body, "{status:\"CGI ERROR\"}");
}

// ---- RAID ----

TEST_F(StorageDisks, create_raid_builds_members_from_the_mask)
{
    daemon->answer_status(3420, 0);
    // The port mask 10 is binary 1010, so bits 1 and 3 are set and the member list becomes 1, 3.
    CgiResponse res = post_json("/6104", "{\"id\":12,\"enable\":1,\"sata_port\":10,\"sata_cnt\":2,\"level\":5}");
    EXPECT_EQ(res.body, "OK");
    ASSERT_EQ(daemon->messages(3420).size(), 1u);
    std::vector<uint8_t> b = daemon->messages(3420)[0].payload;
    ASSERT_EQ(b.size(), 104u);
    // The count is at offset 20 and the 16 members start at 24, so member i is at 24 + 4 * i and
    // the last one at 84. The 16 bytes from 88 to the end at 104 stay zero.
    const std::pair<size_t, int32_t> fields[] = {{0, 12}, {4, 1}, {8, 5}, {12, 0}, {16, 0},
                                                 {20, 2}, {24, 1}, {28, 3}, {32, 0}, {84, 0}};
    for (const auto &f : fields)
        EXPECT_EQ(le32(b, f.first), f.second) << "offset " << f.first;
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 88, b.end()), std::vector<uint8_t>(16, 0));
}

TEST_F(StorageDisks, create_raid_mask_keeps_bits_0_to_15_and_count_as_given)
{
    daemon->answer_status(3420, -5);
    // 196609 is 65536 + 131072 + 1, that is bits 0, 16 and 17. Only bit 0 gives a member, yet the
    // count stays 9 as sent, because it is not derived from the mask.
    EXPECT_EQ(post_json("/6104", "{\"id\":10,\"enable\":0,\"sata_port\":196609,\"sata_cnt\":9,\"level\":0}").body,
              "Error");
    RaidRequest r = record_of<RaidRequest>(daemon->messages(3420)[0]);
    EXPECT_EQ(r.member_count, 9);
    EXPECT_EQ(r.members[0], 0);  // bit 0
    EXPECT_EQ(r.members[1], 0);  // bits 16, 17 are beyond the 16 members
    daemon->clear();
    post_json("/6104", "{\"id\":10,\"enable\":0,\"sata_port\":65535,\"sata_cnt\":16,\"level\":0}");
    r = record_of<RaidRequest>(daemon->messages(3420)[0]);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.members[i], i);
}

TEST_F(StorageDisks, create_raid_validation)
{
    // Each body breaks one rule. Ids 9 and 16 lie just outside the accepted 10 to 15; the others
    // have a missing field, a negative number or no usable object. Nothing may be printed or sent.
    const char *bad[] = {
        "{\"id\":9,\"enable\":1,\"sata_port\":3,\"sata_cnt\":2,\"level\":1}",
        "{\"id\":16,\"enable\":1,\"sata_port\":3,\"sata_cnt\":2,\"level\":1}",
        "{\"id\":10,\"sata_port\":3,\"sata_cnt\":2,\"level\":1}",
        "{\"id\":10,\"enable\":1,\"sata_port\":-1,\"sata_cnt\":2,\"level\":1}",
        "{\"id\":10,\"enable\":1,\"sata_port\":3,\"sata_cnt\":-2,\"level\":1}",
        "{\"id\":10,\"enable\":1,\"sata_port\":3,\"sata_cnt\":2,\"level\":-1}",
        "{\"id\":10,\"enable\":1,\"sata_port\":3,\"sata_cnt\":2}",
        "[1,2]",
        "{",
    };
    for (const char *body : bad) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post_json("/6104", body).raw, "");
    }
    EXPECT_TRUE(daemon->messages(3420).empty());
}

TEST_F(StorageDisks, remove_raid_by_query_id)
{
    daemon->answer_status(3421, 0);
    // Removal accepts ids 10 to 16, one more than creation does. The id must be a bare whole
    // number, so "1x" and a quoted 12 are refused.
    struct Case {
        const char *query;
        bool sent;
    } cases[] = {{"10", true}, {"16", true}, {"9", false}, {"17", false}, {"", false}, {"1x", false}, {"\"12\"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        daemon->clear();
        CgiResponse res = get("/6105", c.query);
        ASSERT_EQ(daemon->messages(3421).size(), c.sent ? 1u : 0u);
        EXPECT_EQ(res.body, c.sent ? "OK" : "");
        if (c.sent) {
            EXPECT_EQ(record_of<RaidRequest>(daemon->messages(3421)[0]).id, atoi(c.query));
        }
    }
}

// The hotflag picks the request code, 3423 for 1 and 3424 for 0, and the port alone is the
// payload. Only status 0 gives OK; the 2 set for 3424 shows that a positive status is an error
// too.
TEST_F(StorageDisks, hot_spare_and_rebuild_requests)
{
    daemon->answer_status(3423, 0);
    daemon->answer_status(3424, 2);
    daemon->answer_status(3425, 0);
    EXPECT_EQ(post_json("/6106", "{\"port\":3,\"hotflag\":1}").body, "OK");
    EXPECT_EQ(daemon->messages(3423)[0].payload, bytes_of(int32_t{3}));
    EXPECT_EQ(post_json("/6106", "{\"port\":4,\"hotflag\":0}").body, "Error");
    EXPECT_EQ(daemon->messages(3424)[0].payload, bytes_of(int32_t{4}));
    EXPECT_EQ(post_json("/6107", "{\"diskport\":5,\"raidport\":11}").body, "OK");
    std::vector<uint8_t> b = daemon->messages(3425)[0].payload;
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(le32(b, 0), 5);
    EXPECT_EQ(le32(b, 4), 11);
    // From here on 3425 gets no answer, so the same rebuild request now ends in the timeout text.
    daemon->silence(3425);
    EXPECT_EQ(post_json("/6107", "{\"diskport\":5,\"raidport\":11}").body, "CGI ERROR");
    EXPECT_EQ(post_json("/6106", "nope").raw, "");
}

TEST_F(StorageDisks, raid_mode_is_stored_as_0_or_1)
{
    daemon->clear();
    EXPECT_EQ(get("/6108").body, "0");
    struct Case {
        const char *query;
        // Only "1" switches the mode on; anything else stores 0. A "1" comes before each of the
        // other values, so that a stored 0 is a real change and not left over from the case
        // before.
        const char *stored;
    } cases[] = {{"1", "1"}, {"5", "0"}, {"1", "1"}, {"-1", "0"}, {"1", "1"}, {"x", "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(get("/6109", c.query).body, "OK");
        EXPECT_EQ(get("/6108").body, c.stored);
    }
    // The mode is only written to and read from the store, so the daemon must not receive a
    // message, not even a log entry.
    EXPECT_TRUE(daemon->messages().empty());
}
