// Network disks: delete, add, search and edit ("/6200"-"/6203").
#include "tests/test_storage.h"

namespace {

class StorageNas : public StorageTest {};

// The detail bytes start with a 4-byte kind, and the share's data follows at offset 4. Copying
// avoids reading a struct through a byte pointer that may not be aligned for it.
NasLogDetail nas_detail(const OperationLogRecord &r)
{
    NasLogDetail d;
    memset(&d, 0, sizeof d);
    memcpy(&d, r.detail + 4, sizeof d);
    return d;
}

// Reads the integer in front of the data that nas_detail returns.
int32_t detail_kind(const OperationLogRecord &r)
{
    int32_t kind = 0;
    memcpy(&kind, r.detail, 4);
    return kind;
}

// Gives consecutive numbers for a JSON array: ints(1, 3) is "1,2,3", and a count of 0 gives an
// empty text.
std::string ints(int from, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(from + i);
    return s;
}

} // namespace

// ---- /6201 ----

TEST_F(StorageNas, add_stores_decoded_credentials_sends_the_list_and_logs)
{
    daemon->answer_status(3507, 0);
    CgiResponse res = post_json(
        "/6201", "{\"num\":2,\"type\":10,\"port\":[5,6],\"vendor\":[\"v5\",\"v6\"],"
                 "\"address\":[\"192.168.1.5\",\"192.168.1.6\"],\"directory\":[\"/d5\",\"/d6\"],"
                 "\"userName\":[\"a%40b\",\"plain\"],\"password\":[\"p%25w%2Bd%20x\",\"%zz\"]}");
    EXPECT_EQ(res.body, "{\"status\":0,\"res\":0}");
    ASSERT_EQ(daemon->messages(3507).size(), 1u);
    std::vector<uint8_t> b = daemon->messages(3507)[0].payload;
    // The list always has its full size: a 4-byte count and 33 ports of 4 bytes, 136 in all.
    // Unused places are zero.
    ASSERT_EQ(b.size(), 136u);
    EXPECT_EQ(le32(b, 0), 2);
    EXPECT_EQ(le32(b, 4), 5);
    EXPECT_EQ(le32(b, 8), 6);
    EXPECT_EQ(le32(b, 12), 0);

    DiskRecord d5 = stored_disk(5);
    EXPECT_EQ(d5.port, 5);
    EXPECT_EQ(d5.enabled, 1);
    EXPECT_EQ(d5.property, 1);
    EXPECT_EQ(d5.hdd_type, 10);
    EXPECT_STREQ(d5.vendor, "v5");
    EXPECT_STREQ(d5.address, "192.168.1.5");
    EXPECT_STREQ(d5.directory, "/d5");
    EXPECT_STREQ(d5.user, "a@b");
    // Decoding happens once: %25 becomes a percent sign, which is not read again as the start of
    // an escape. In the other password "%zz" has no hex digits and stays as it is.
    EXPECT_STREQ(d5.password, "p%w+d x");
    EXPECT_STREQ(stored_disk(6).password, "%zz");

    // The log messages may come in after the reply, so the test waits for both before reading
    // them.
    ASSERT_TRUE(daemon->wait_for(3485, 2));
    std::vector<OperationLogRecord> l = logs();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].subType, 219);
    EXPECT_EQ(l[0].parameter, 0);
    EXPECT_EQ(l[0].chnNo, 5);
    EXPECT_EQ(l[1].chnNo, 6);
    EXPECT_EQ(detail_kind(l[0]), 101);
    // The size counts the 4-byte kind as well as the 208 bytes of share data.
    EXPECT_EQ(l[0].detailSize, 4 + 208);
    NasLogDetail d = nas_detail(l[1]);
    EXPECT_STREQ(d.kind, "SMB/CIFS");
    EXPECT_STREQ(d.address, "192.168.1.6");
    EXPECT_STREQ(d.directory, "/d6");
}

TEST_F(StorageNas, add_without_type_stores_nfs_and_logs_NFS)
{
    daemon->answer_status(3507, 0);
    // With no "type" in the request, the slot gets kind 3, and the log text follows from that
    // default.
    post_json("/6201", "{\"num\":1,\"port\":[3],\"address\":[\"h\"],\"directory\":[\"/r\"]}");
    EXPECT_EQ(stored_disk(3).hdd_type, 3);
    ASSERT_TRUE(daemon->wait_for(3485));
    EXPECT_STREQ(nas_detail(logs()[0]).kind, "NFS");
}

TEST_F(StorageNas, add_decodes_before_cutting_to_32_characters)
{
    // 32 escaped characters: cut first, this would keep only "%41%41..." up to 32 bytes.
    std::string escaped;
    // The escaped text is 96 characters long and decodes to 32. Cutting first would leave ten
    // whole escapes and a stray "%4". The password has a 33rd character, B, which must be dropped
    // after decoding.
    for (int i = 0; i < 32; ++i)
        escaped += "%41";
    daemon->answer_status(3507, 0);
    post_json("/6201", "{\"num\":1,\"port\":[4],\"userName\":[\"" + escaped + "\"],\"password\":[\"" + escaped +
                           "%42\"]}");
    DiskRecord d = stored_disk(4);
    EXPECT_EQ(std::string(d.user), std::string(32, 'A'));
    EXPECT_EQ(std::string(d.password), std::string(32, 'A'));
}

TEST_F(StorageNas, add_keeps_the_stored_password_when_the_mask_comes_back)
{
    seed_disks({nas_disk(8, 3, "v", "h", "/d", "u", "secret")});
    daemon->answer_status(3507, 0);
    // Matches the address and directory of the seeded slot, which is the condition for the mask to
    // stand for the stored password.
    const std::string place = "\"address\":[\"h\"],\"directory\":[\"/d\"],";
    // Same address and share: the mask keeps the password, also with a new user name.
    post_json("/6201", "{\"num\":1,\"port\":[8]," + place + "\"userName\":[\"u2\"],\"password\":[\"********\"]}");
    EXPECT_STREQ(stored_disk(8).password, "secret");
    EXPECT_STREQ(stored_disk(8).user, "u2");
    // The escaped form decodes to the same eight asterisks, so the mask has to be recognised after
    // decoding.
    post_json("/6201", "{\"num\":1,\"port\":[8]," + place + "\"password\":[\"%2A%2A%2A%2A%2A%2A%2A%2A\"]}");
    EXPECT_STREQ(stored_disk(8).password, "secret");
    // Another address or share: the stored password never goes there.
    post_json("/6201", "{\"num\":1,\"port\":[8],\"address\":[\"h\"],\"directory\":[\"/other\"],"
                       "\"password\":[\"********\"]}");
    // The slot has now been overwritten with an empty password, so "secret" is gone even if the
    // old share were sent again.
    EXPECT_STREQ(stored_disk(8).password, "");
    post_json("/6201", "{\"num\":1,\"port\":[8]," + place + "\"password\":[\"new\"]}");
    EXPECT_STREQ(stored_disk(8).password, "new");
}

TEST_F(StorageNas, add_walk_is_bounded_by_num_array_33_and_slots)
{
    daemon->answer_status(3507, 0);
    struct Case {
        const char *name;
        std::string body;
        std::vector<int32_t> ports;
    } cases[] = {
        {"num beyond the array", "{\"num\":5,\"port\":[1,2]}", {1, 2}},
        {"num below the array", "{\"num\":1,\"port\":[1,2]}", {1}},
        {"non-integer and out-of-slot ports skipped", "{\"num\":5,\"port\":[0,\"x\",37,-3,9]}", {9}},
        {"at most 33", "{\"num\":40,\"port\":[" + ints(1, 36) + "]}", [] {
             // All 36 ports in the request are valid slots, so only the limit of 33 can explain
             // where the list ends.
             std::vector<int32_t> v;
             for (int i = 1; i <= 33; ++i)
                 v.push_back(i);
             return v;
         }()},
        {"no array", "{\"num\":3}", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        daemon->clear();
        post_json("/6201", c.body);
        // One list is sent in each case, even when no port is left and the count is 0.
        ASSERT_EQ(daemon->messages(3507).size(), 1u);
        NasPortList l = record_of<NasPortList>(daemon->messages(3507)[0]);
        EXPECT_EQ(l.count, static_cast<int32_t>(c.ports.size()));
        std::vector<int32_t> sent;
        // Reads the ports from the raw payload, after the 4-byte count. Only as many as expected
        // are read, so a surplus port is caught by the count check above.
        for (size_t i = 0; i < c.ports.size(); ++i)
            sent.push_back(le32(daemon->messages(3507)[0].payload, 4 + 4 * i));
        EXPECT_EQ(sent, c.ports);
    }
    // Starts as true, so the check passes only if stored_disk reports that slot 0 is missing. A
    // request above named port 0.
    bool exists = true;
    stored_disk(0, &exists);
    EXPECT_FALSE(exists);
}

TEST_F(StorageNas, add_without_answer_is_CGI_ERROR_and_not_logged_but_stored)
{
    // No answer was queued for 3507. The address is found in the store all the same, so the slot
    // is written whether or not the daemon replies.
    CgiResponse res = post_json("/6201", "{\"num\":1,\"port\":[2],\"address\":[\"h\"]}");
    EXPECT_EQ(res.body, "CGI ERROR");
    EXPECT_STREQ(stored_disk(2).address, "h");
    // A message that should not come cannot be waited for, so this gives a late log entry time to
    // arrive before the check.
    usleep(100 * 1000);
    EXPECT_TRUE(daemon->messages(3485).empty());
    EXPECT_EQ(post_json("/6201", "{num:").raw, "");
}

// ---- /6200 ----

TEST_F(StorageNas, delete_lists_ports_and_logs_the_stored_shares)
{
    seed_disks({nas_disk(5, 3, "v", "10.0.0.5", "/five"), nas_disk(6, 10, "v", "10.0.0.6", "/six")});
    daemon->answer_status(3508, 0);
    // Port 7 was not seeded. It is still passed on to the daemon, but there is no share to
    // describe in a log entry.
    CgiResponse res = post_json("/6200", "{\"num\":3,\"port\":[5,6,7]}");
    EXPECT_EQ(res.body, "OK");
    NasPortList l = record_of<NasPortList>(daemon->messages(3508)[0]);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.ports[2], 7);
    ASSERT_TRUE(daemon->wait_for(3485, 2));
    // Two entries are already in; the pause lets a wrong third one for port 7 show up.
    usleep(50 * 1000);
    std::vector<OperationLogRecord> logs_ = logs();
    ASSERT_EQ(logs_.size(), 2u); // port 7 has no stored record
    EXPECT_EQ(logs_[0].subType, 220);
    EXPECT_EQ(logs_[0].chnNo, 5);
    EXPECT_EQ(detail_kind(logs_[0]), 101);
    // The request has no type, so the kind text can only come from the stored record: 3 gives
    // "NFS" and 10 gives "SMB/CIFS".
    EXPECT_STREQ(nas_detail(logs_[0]).kind, "NFS");
    EXPECT_STREQ(nas_detail(logs_[0]).directory, "/five");
    EXPECT_STREQ(nas_detail(logs_[1]).kind, "SMB/CIFS");
    // The records stay: the daemon removes them.
    EXPECT_EQ(stored_disk(5).port, 5);
}

TEST_F(StorageNas, delete_lists_at_most_33_ports)
{
    daemon->answer_status(3508, 1);
    EXPECT_EQ(post_json("/6200", "{\"num\":40,\"port\":[" + ints(1, 40) + "]}").body, "Error");
    NasPortList l = record_of<NasPortList>(daemon->messages(3508)[0]);
    EXPECT_EQ(l.count, 33);
    // Ports are taken in the order given, so the last of the 33 places holds port 33 and the other
    // seven are left out.
    EXPECT_EQ(l.ports[32], 33);
    daemon->silence(3508);
    EXPECT_EQ(post_json("/6200", "{\"num\":1,\"port\":[1]}").body, "CGI ERROR");
}

// ---- /6203 ----

TEST_F(StorageNas, edit_rewrites_the_whole_slot_and_logs_kind_110)
{
    DiskRecord old = nas_disk(7, 3, "old", "h", "/o", "u", "keep");
    // Set only to show that the slot is written anew and not updated: the request does not mention
    // a group, and it reads back as 0.
    old.group = 5;
    seed_disks({old});
    daemon->answer_status(3439, 4);
    CgiResponse res = post_json("/6203", "{\"port\":7,\"type\":10,\"vendor\":\"nv\",\"address\":\"10.1.1.1\","
                                         "\"directory\":\"/n\",\"userName\":\"x%20y\",\"password\":\"********\"}");
    // The daemon's status of 4 appears as "res" while "status" stays 0. The slot is rewritten and
    // the log entry sent in spite of it.
    EXPECT_EQ(res.body, "{\"status\":0,\"res\":4}");
    // The daemon gets only the port number, not the new settings.
    EXPECT_EQ(daemon->messages(3439)[0].payload, bytes_of(int32_t{7}));
    DiskRecord d = stored_disk(7);
    EXPECT_EQ(d.group, 0);
    EXPECT_EQ(d.hdd_type, 10);
    EXPECT_STREQ(d.user, "x y");
    EXPECT_STREQ(d.password, ""); // a new address never gets the stored password
    EXPECT_STREQ(d.address, "10.1.1.1");
    ASSERT_TRUE(daemon->wait_for(3485));
    OperationLogRecord l = logs()[0];
    EXPECT_EQ(l.subType, 221);
    EXPECT_EQ(detail_kind(l), 110);
    EXPECT_STREQ(nas_detail(l).kind, "SMB/CIFS");
}

TEST_F(StorageNas, edit_kind_text_and_bad_ports)
{
    struct Case {
        int type;
        const char *kind;
    } cases[] = {{3, "NFS"}, {10, "SMB/CIFS"}, {1, ""}};
    daemon->answer_status(3439, 0);
    for (const Case &c : cases) {
        // Without this, the first log entry would still be the one from the previous type.
        daemon->clear();
        post_json("/6203", "{\"port\":2,\"type\":" + std::to_string(c.type) + "}");
        ASSERT_TRUE(daemon->wait_for(3485));
        EXPECT_STREQ(nas_detail(logs()[0]).kind, c.kind);
    }
    daemon->clear();
    for (const char *body : {"{\"port\":0,\"type\":3}", "{\"port\":37,\"type\":3}"}) {
        CgiResponse res = post_json("/6203", body);
        EXPECT_EQ(res.body, "CGI ERROR");
    }
    // Ports outside 1 to 36 are refused before any message goes out, so there is neither an edit
    // request nor a log entry.
    EXPECT_TRUE(daemon->messages().empty());
    EXPECT_EQ(post_json("/6203", "]").raw, "");
}

// ---- /6202 ----

TEST_F(StorageNas, search_sends_port_and_server_and_lists_paths)
{
    NasSearchReply r;
    memset(&r, 0, sizeof r);
    r.count = 2;
    snprintf(r.paths[0], sizeof r.paths[0], "/export/a");
    snprintf(r.paths[1], sizeof r.paths[1], "/export/b");
    daemon->answer(3440, bytes_of(r));
    CgiResponse res = post_json("/6202", "{\"port\":4,\"serverAddr\":\"192.168.1.50\"}");
    EXPECT_EQ(res.body, "{\"resultString\":\"OK\",\"NAS\":[{\"filePath\":\"/export/a\"},{\"filePath\":\"/export/b\"}]}");
    std::vector<uint8_t> b = daemon->messages(3440)[0].payload;
    // A 4-byte port followed by a 64-byte address field, 68 bytes whatever the length of the
    // address.
    ASSERT_EQ(b.size(), 68u);
    EXPECT_EQ(le32(b, 0), 4);
    EXPECT_EQ(cstr_at(b, 4, 64), "192.168.1.50");
}

TEST_F(StorageNas, search_answers_are_bounded)
{
    NasSearchReply none;
    memset(&none, 0, sizeof none);
    NasSearchReply lying;
    memset(&lying, 0, sizeof lying);
    // Claims 1000 paths where the record has room for 64, and the fill below leaves none of them
    // terminated.
    lying.count = 1000;
    memset(lying.paths, 'p', sizeof lying.paths); // no terminators anywhere
    std::vector<uint8_t> short_one = bytes_of(lying);
    // Keeps the count, one whole path of 256 bytes and 10 bytes of the next. Only the whole one
    // may be listed, so both the claimed count and the payload limit the walk.
    short_one.resize(4 + 256 + 10);
    struct Case {
        const char *name;
        std::vector<uint8_t> answer;
        size_t paths;
        const char *result;
    } cases[] = {
        {"nothing found", bytes_of(none), 0, "NO"},
        {"count beyond 64", bytes_of(lying), 64, "OK"},
        {"count beyond the payload", short_one, 1, "OK"},
        {"negative count", bytes_of(int32_t{-4}), 0, "NO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        daemon->answer(3440, c.answer);
        Parsed p(post_json("/6202", "{\"port\":1,\"serverAddr\":\"h\"}").body);
        ASSERT_NE(p.obj, nullptr);
        EXPECT_EQ(str_at(p.obj, "resultString"), c.result);
        ASSERT_EQ(json_object_array_length(p.at("NAS")), c.paths);
        if (c.paths) {
            // Each path has to end at its 256 bytes; without that bound the first one would run on
            // into the second.
            EXPECT_EQ(str_at(json_object_array_get_idx(p.at("NAS"), 0), "filePath"), std::string(256, 'p'));
        }
    }
    // Two bytes cannot hold even the 4-byte count, so this is an error and not an empty result
    // with "NO".
    daemon->answer(3440, {1, 0});
    EXPECT_EQ(post_json("/6202", "{}").body, "{status:\"CGI ERROR\"}");
}
