// The storage list ("/6100"): the daemon's disk records merged with the stored slots.
#include "tests/test_storage.h"

namespace {

// Starts from an all-zero record, so a test sets only the fields it checks and the texts stay
// empty unless it fills them.
StorageRecord reported(int port, int kind)
{
    StorageRecord r;
    // Clearing the whole object also clears any padding, so the bytes queued as the daemon's
    // answer do not depend on what was on the stack.
    memset(&r, 0, sizeof r);
    r.port = port;
    r.hdd_type = kind;
    return r;
}

// Lays the records end to end with no count in front, so the length of the answer alone tells how
// many there are. An empty list gives an empty answer.
std::vector<uint8_t> records(const std::vector<StorageRecord> &recs)
{
    std::vector<uint8_t> out;
    for (const StorageRecord &r : recs) {
        std::vector<uint8_t> b = bytes_of(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

class StorageList : public StorageTest {};

} // namespace

TEST_F(StorageList, sends_3433_without_payload_and_answers_in_member_order)
{
    StorageRecord r = reported(3, 1);
    snprintf(r.vendor, sizeof r.vendor, "SATA-A");
    r.state = 0;
    r.usable = 1;
    daemon->answer(3433, records({r}));
    CgiResponse res = get("/6100");
    // Must stop the test on failure, because the next line indexes the first message.
    ASSERT_EQ(daemon->messages(3433).size(), 1u);
    EXPECT_TRUE(daemon->messages(3433)[0].payload.empty());
    EXPECT_TRUE(res.has_header("Content-type: application/json"));
    Parsed p(res.body);
    // Comparing vectors checks the order of the keys as well as their presence, so moving a member
    // in the reply fails here.
    EXPECT_EQ(keys_of(p.obj), (std::vector<std::string>{"resultString", "esataType", "HDD", "maxDiskNum"}));
    ASSERT_EQ(json_object_array_length(p.at("HDD")), 1u);
    EXPECT_EQ(keys_of(json_object_array_get_idx(p.at("HDD"), 0)),
              (std::vector<std::string>{"portId", "vendorName", "address", "directory", "totalSize", "usedSize",
                                        "freeSize", "hddType", "state", "group", "property", "bUsable", "raid_id",
                                        "raid_level", "raid_state", "raid_progress", "raid_sata_cnt", "raid_task",
                                        "userName", "password", "raid_sata_port"}));
}

TEST_F(StorageList, empty_answer_says_NO_with_the_stored_esata_type)
{
    // The parameter is stored as the text "2" and must come back in the reply as the number 2,
    // without quotes.
    ASSERT_EQ(nvr_db({"set-param", "esata_type", "2"}), 0);
    daemon->answer(3433, {});
    CgiResponse res = get("/6100");
    EXPECT_EQ(res.body, "{\"resultString\":\"NO\",\"esataType\":2,\"HDD\":[],\"maxDiskNum\":36}");
}

TEST_F(StorageList, no_answer_is_the_json_error)
{
    // No answer was queued for 3433, so the request has nothing to merge. The body is compared as
    // plain text because its unquoted key is not strict JSON, even though the header announces
    // JSON.
    CgiResponse res = get("/6100");
    EXPECT_TRUE(res.has_header("Content-type: application/json"));
    EXPECT_EQ(res.body, "{status:\"CGI ERROR\"}");
}

// One row of the merge: what is stored, what the daemon reports, and what one listed disk shows.
struct MergeCase {
    const char *name;
    std::vector<DiskRecord> stored;
    std::vector<StorageRecord> daemon;
    const char *result;     // resultString
    size_t listed;          // number of HDD entries
    int entry;              // which entry to check (-1: none)
    // Only the keys named here and in texts are compared; other members of the entry may hold
    // anything.
    std::vector<std::pair<const char *, int64_t>> ints;
    std::vector<std::pair<const char *, std::string>> texts;
};

TEST_F(StorageList, merge_cases)
{
    // The sizes are bytes, and the reply cuts them to whole MiB: 1536 << 20 gives 1536, 1048575
    // gives 0, and 16 << 40 gives 16 * 1048576 = 16777216. The ull suffix is needed because the
    // shift by 40 does not fit in an int.
    auto big = [] {
        StorageRecord r = reported(2, 1);
        r.total_bytes = 1536ull << 20;           // 1.5 GiB
        r.used_bytes = (1ull << 20) - 1;         // just under 1 MiB
        r.free_bytes = 16ull << 40;              // 16 TiB
        return r;
    };
    // The count is passed apart from the members, so that a case can claim more members than it
    // fills in.
    auto raid = [](int cnt, std::vector<int32_t> members) {
        StorageRecord r = reported(10, 4);
        r.raid_member_count = cnt;
        r.raid_level = 5;
        r.raid_state = 2;
        r.raid_progress = 40;
        // The bound of 16 keeps the copy inside raid_members however long the list is.
        for (size_t i = 0; i < members.size() && i < 16; ++i)
            r.raid_members[i] = members[i];
        return r;
    };
    // Each text differs from the stored share it is merged with, so a daemon text that got into
    // the entry would show up in the comparison.
    auto daemon_nas = [] {
        StorageRecord r = reported(5, 10);
        snprintf(r.vendor, sizeof r.vendor, "daemon-vendor");
        snprintf(r.address, sizeof r.address, "10.0.0.99");
        snprintf(r.directory, sizeof r.directory, "/daemon");
        snprintf(r.user, sizeof r.user, "daemonuser");
        r.state = 0;
        r.usable = 1;
        r.total_bytes = 2048ull << 20;
        return r;
    };
    auto local_with_text = [] {
        StorageRecord r = reported(4, 1);
        snprintf(r.vendor, sizeof r.vendor, "daemon-local");
        return r;
    };
    // Fills both texts to the last byte with no terminator. A reader looking for the end of the
    // string would run on into the next field, so the expected texts are exactly 64 characters.
    auto unterminated = [] {
        StorageRecord r = reported(6, 1);
        memset(r.vendor, 'V', sizeof r.vendor);
        memset(r.address, 'A', sizeof r.address);
        return r;
    };
    DiskRecord disabled = nas_disk(7, 3, "v", "1.2.3.4", "/x");
    disabled.enabled = 0;
    DiskRecord stored_local = nas_disk(4, 1, "stored-local", "", "");

    // raid_sata_port is a bit mask of member ports: members 1 and 3 give (1 << 1) | (1 << 3) = 10.
    // With a count of 3 and members 1, 0, 3, 8, the zero adds no bit and 8 lies past the count, so
    // it is 10 again. Member 36 needs a 64-bit mask. Ports 0 and 37 are dropped, yet the result
    // stays "OK", unlike the case with nothing stored or reported.
    const MergeCase cases[] = {
        {"empty", {}, {}, "NO", 0, -1, {}, {}},
        {"network disk only stored",
         {nas_disk(5, 3, "nas-v", "192.168.1.20", "/rec", "u ser", "pw")},
         {},
         "OK",
         1,
         0,
         {{"portId", 5}, {"hddType", 3}, {"state", 2}, {"totalSize", 0}, {"bUsable", 0}, {"property", 1}},
         {{"vendorName", "nas-v"}, {"address", "192.168.1.20"}, {"directory", "/rec"}, {"userName", "u%20ser"},
          {"password", "********"}}},
        {"network disk reported shows the stored share",
         {nas_disk(5, 10, "stored-v", "192.168.1.30", "/share", "bob", "")},
         {daemon_nas()},
         "OK",
         1,
         0,
         {{"portId", 5}, {"state", 0}, {"bUsable", 1}, {"totalSize", 2048}},
         {{"vendorName", "stored-v"}, {"address", "192.168.1.30"}, {"directory", "/share"}, {"userName", "bob"},
          {"password", ""}}},
        {"local disk keeps the daemon's texts", {stored_local}, {local_with_text()}, "OK", 1, 0,
         {{"portId", 4}, {"hddType", 1}}, {{"vendorName", "daemon-local"}}},
        {"disabled stored slot is not listed", {disabled}, {}, "NO", 0, -1, {}, {}},
        {"ports 0 and 37 dropped", {}, {reported(0, 1), reported(37, 1)}, "OK", 0, -1, {}, {}},
        {"sizes in whole MiB", {}, {big()}, "OK", 1, 0,
         {{"totalSize", 1536}, {"usedSize", 0}, {"freeSize", 16777216}}, {}},
        {"RAID members 1 and 3", {}, {raid(2, {1, 3})}, "OK", 1, 0,
         {{"raid_sata_port", 10}, {"raid_id", 10}, {"raid_level", 5}, {"raid_state", 2}, {"raid_progress", 40},
          {"raid_task", 40}, {"raid_sata_cnt", 2}},
         {}},
        {"RAID count beyond the members and zero entries", {}, {raid(3, {1, 0, 3, 8})}, "OK", 1, 0,
         {{"raid_sata_port", 10}}, {}},
        {"RAID count beyond the array is clamped", {}, {raid(1000, {2, 36})}, "OK", 1, 0,
         {{"raid_sata_port", (int64_t{1} << 2) | (int64_t{1} << 36)}}, {}},
        {"later record of a port replaces the earlier", {}, {reported(3, 1), reported(3, 7)}, "OK", 1, 0,
         {{"hddType", 7}}, {}},
        {"unterminated daemon texts are bounded", {}, {unterminated()}, "OK", 1, 0, {},
         {{"vendorName", std::string(64, 'V')}, {"address", std::string(64, 'A')}}},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so slots seeded by an earlier row would otherwise be listed
        // in this one.
        clear_disks();
        seed_disks(c.stored);
        daemon->answer(3433, records(c.daemon));
        CgiResponse res = get("/6100");
        Parsed p(res.body);
        ASSERT_NE(p.obj, nullptr) << res.body;
        EXPECT_EQ(str_at(p.obj, "resultString"), c.result);
        EXPECT_EQ(int_at(p.obj, "maxDiskNum"), 36);
        json_object *hdd = p.at("HDD");
        ASSERT_EQ(json_object_array_length(hdd), c.listed) << res.body;
        // Rows with entry -1 expect an empty list, so there is no element to look at.
        if (c.entry < 0)
            continue;
        json_object *e = json_object_array_get_idx(hdd, c.entry);
        for (const auto &kv : c.ints)
            EXPECT_EQ(int_at(e, kv.first), kv.second) << kv.first;
        for (const auto &kv : c.texts)
            EXPECT_EQ(str_at(e, kv.first), kv.second) << kv.first;
    }
}

TEST_F(StorageList, slots_are_listed_in_port_order_with_stored_and_reported_mixed)
{
    // Neither source is in port order, and the ports interleave: 9 and 1 are stored, 20 and 4
    // reported. Listing one source after the other could not give 1, 4, 9, 20.
    seed_disks({nas_disk(9, 3, "a", "1.1.1.1", "/a"), nas_disk(1, 10, "b", "2.2.2.2", "/b")});
    daemon->answer(3433, records({reported(20, 1), reported(4, 1)}));
    Parsed p(get("/6100").body);
    std::vector<int64_t> ports;
    for (size_t i = 0; i < json_object_array_length(p.at("HDD")); ++i)
        ports.push_back(int_at(json_object_array_get_idx(p.at("HDD"), i), "portId"));
    EXPECT_EQ(ports, (std::vector<int64_t>{1, 4, 9, 20}));
}

TEST_F(StorageList, answer_with_a_partial_record_reads_only_whole_records)
{
    std::vector<uint8_t> b = records({reported(2, 1), reported(3, 1)});
    // One record takes 464 bytes, so this leaves the first one whole and 100 bytes of the second.
    // Port 3 must not appear, though its port number may well be among those bytes.
    b.resize(464 + 100);
    daemon->answer(3433, b);
    Parsed p(get("/6100").body);
    ASSERT_EQ(json_object_array_length(p.at("HDD")), 1u);
    EXPECT_EQ(int_at(json_object_array_get_idx(p.at("HDD"), 0), "portId"), 2);
}
