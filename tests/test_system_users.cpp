// User accounts ("/6070"-"/6077") through the program: the stored account records byte by byte,
// the notices and log entries sent, and the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "tests/accounts.h"
#include "tests/harness/nvr_test.h"
#include "tests/store_file.h"

namespace {

// Size of one stored account in bytes; the last field checked below, a 64-bit mask at 536, ends
// exactly here.
constexpr size_t kUserSize = 544;

// The order is checked too. Names that differ only in case are separate members: "localLiveView"
// is a number for a right, "localliveview" a text with one character per channel.
const std::vector<std::string> kListMembers = {
    "id", "enable", "name", "password", "type", "permission",
    "localLiveView", "localPlayback", "localRetrieve", "localSmartAnalysis", "localEvent", "localCamera",
    "localStorage", "localSettings", "localStatus", "localShutdown", "localliveview", "localplayback",
    "remotePermission",
    "remoteLiveView", "remotePlayback", "remoteRetrieve", "remoteSmartAnalysis", "remoteEvent", "remoteCamera",
    "remoteStorage", "remoteSettings", "remoteStatus", "remoteShutdown", "remoteliveview", "remoteplayback"};

// The elements of a JSON array answer, each serialised.
std::vector<std::string> array_items(const std::string &text)
{
    // Text that is not a JSON array gives an empty list, so user_count() turns an error answer
    // into 0.
    std::vector<std::string> out;
    json_object *arr = json_tokener_parse(text.c_str());
    if (arr && json_object_is_type(arr, json_type_array))
        for (size_t i = 0; i < json_object_array_length(arr); ++i)
            out.push_back(json_object_to_json_string(json_object_array_get_idx(arr, i)));
    // Releases the parsed tree. The items were copied into strings before, so they stay valid.
    if (arr)
        json_object_put(arr);
    return out;
}

// Looks at accounts from both sides: stored_user() reads the raw record, while user_count() asks
// the program for its list.
class UsersTest : public NvrAdminTest {
protected:
    std::vector<uint8_t> stored_user(int slot)
    {
        // Opens the store anew on each call, so it sees what the last request wrote and does not
        // hold the file open during the next one. The result can be empty for a slot never
        // written.
        StoreFile db(root->at("/mnt/nand/app/zudb.db"));
        return db.record("user", slot);
    }

    // Fills slots first..last with accounts in use, straight in the store.
    void fill_slots(int first, int last)
    {
        StoreFile db(root->at("/mnt/nand/app/zudb.db"));
        for (int slot = first; slot <= last; ++slot) {
            // Starts from zeros and sets the slot number at 0, the in-use mark at 4 and the name
            // at 8. The zeros left behind the name also end it.
            std::vector<uint8_t> rec(kUserSize, 0);
            int32_t one = 1;
            memcpy(&rec[0], &slot, 4);
            memcpy(&rec[4], &one, 4);
            std::string name = "filler" + std::to_string(slot);
            memcpy(&rec[8], name.c_str(), name.size());
            // A failed assertion leaves just this helper; the calling test goes on and is reported
            // as failed.
            ASSERT_TRUE(db.put("user", slot, 0, rec));
        }
    }

    // Includes the built-in admin account, so a fresh store gives 1.
    int user_count() { return static_cast<int>(array_items(get("/6070").body).size()); }
};

TEST_F(UsersTest, list_hides_the_hash_and_keeps_member_order)
{
    CgiResponse r = get("/6070");
    EXPECT_TRUE(r.has_header("Content-type: application/json"));
    std::vector<std::string> items = array_items(r.body);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(member_names(items[0]), kListMembers);
    EXPECT_EQ(member_text(items[0], "name"), "admin");
    EXPECT_EQ(member_text(items[0], "password"), "");
    // Searches the whole raw answer, so the hash may not appear under any other member either.
    EXPECT_EQ(r.body.find(md5_hex("test-admin-pw")), std::string::npos);
}

TEST_F(UsersTest, add_stores_the_record_notifies_and_logs)
{
    daemon->clear();
    // 64 characters with a '1' at the first and the last place, to reach both ends of a 64-bit
    // mask.
    std::string local = "10" + std::string(60, '0') + "01";
    CgiResponse r = post_json(
        "/6071", "{\"name\":\"op\",\"password\":\"" + md5_hex("op-pw") +
                     "\",\"type\":2,\"permission\":5,\"remotePermission\":-1,\"localliveview\":\"" + local +
                     "\",\"localplayback\":\"0101\",\"remoteliveview\":\"1\",\"remoteplayback\":\"\","
                     "\"localEvent\":1,\"localShutdown\":7,\"remotePlayback\":1,\"remoteStatus\":3}");
    EXPECT_TRUE(r.has_header("Content-type: text/plain"));
    // The admin account holds slot 0, so the first one added gets slot 1.
    ASSERT_EQ(r.body, "id=1");

    std::vector<uint8_t> u = stored_user(1);
    // The checks below read at fixed offsets up to the end of the record, so its size is asserted
    // first.
    ASSERT_EQ(u.size(), kUserSize);
    EXPECT_EQ(le32(u, 0), 1);
    EXPECT_EQ(le32(u, 4), 1);
    EXPECT_EQ(cstr_at(u, 8, 64), "op");
    EXPECT_EQ(cstr_at(u, 72, 33), md5_hex("op-pw"));
    EXPECT_EQ(le32(u, 108), 2);
    // Four channel texts start here, 65 bytes apart: room for 64 channels and the ending zero
    // byte.
    EXPECT_EQ(cstr_at(u, 112, 65), local);
    EXPECT_EQ(cstr_at(u, 177, 65), "0101");
    EXPECT_EQ(cstr_at(u, 242, 65), "1");
    EXPECT_EQ(cstr_at(u, 307, 65), "");
    EXPECT_EQ(cstr_at(u, 405, 16), "0");
    // The places follow the order of the rights in kListMembers: localEvent is the fifth and
    // localShutdown the tenth. Rights not named in the request are stored as 0.
    const int32_t local_rights[10] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 7};
    const int32_t remote_rights[10] = {0, 1, 0, 0, 0, 0, 0, 0, 3, 0};
    for (int i = 0; i < 10; ++i) {
        // Ten 32-bit numbers fill 40 bytes, so the remote rights at 464 follow directly on the
        // local ones at 424.
        EXPECT_EQ(le32(u, 424 + 4 * i), local_rights[i]) << i;
        EXPECT_EQ(le32(u, 464 + 4 * i), remote_rights[i]) << i;
    }
    EXPECT_EQ(le32(u, 504), 5);
    EXPECT_EQ(le32(u, 508), -1);
    // The character at place n sets bit n. The 64-character text sets bits 0 and 63, and "0101" in
    // the next check sets bits 1 and 3, which is 10.
    EXPECT_EQ(le64(u, 512), 1ULL | 1ULL << 63);
    EXPECT_EQ(le64(u, 520), 1ULL << 1 | 1ULL << 3);
    EXPECT_EQ(le64(u, 528), 1ULL);
    EXPECT_EQ(le64(u, 536), 0ULL);

    // Waits for the notice before reading element 0, which would not exist if the message had not
    // arrived yet.
    ASSERT_TRUE(daemon->wait_for(3505));
    EXPECT_TRUE(daemon->messages(3505)[0].payload.empty());
    ASSERT_TRUE(daemon->wait_for(3485));
    std::vector<uint8_t> log = daemon->messages(3485)[0].payload;
    ASSERT_EQ(log.size(), 680u);
    EXPECT_EQ(le32(log, 0), 4);
    EXPECT_EQ(static_cast<int64_t>(le64(log, 8)), 204);
    // Adding is logged with 921 and deleting with 922, both under sub type 204, so this value
    // tells them apart.
    EXPECT_EQ(le32(log, 32), 921);
    EXPECT_EQ(le32(log, 36), 1);
    // The entry names the account that made the change, not the one that was added.
    EXPECT_EQ(cstr_at(log, 90, 64), "admin");
}

TEST_F(UsersTest, channel_texts_give_masks)
{
    // Only a '1' switches a channel on, and its place counts, not its number among the digits:
    // "0x1y1" sets bits 2 and 4, which gives 20.
    struct Case {
        std::string text;
        uint64_t mask;
    } cases[] = {
        {"1" + std::string(62, '0') + "1", 1ULL | 1ULL << 63},
        {std::string(64, '1'), ~0ULL},
        {"", 0},
        {"0x1y1", 1ULL << 2 | 1ULL << 4},
        {std::string(64, '0') + "1111", 0}, // characters past 64 are cut
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case needs its own name, since a repeated one would be answered with "SAMEUSER".
        std::string name = "m" + std::to_string(n++);
        CgiResponse r = post_json("/6071", account_body(name, "pw", 1, {}, ",\"localplayback\":\"" + c.text + "\""));
        ASSERT_EQ(r.body.rfind("id=", 0), 0u) << r.raw;
        // The slot is taken from the answer: the number begins after the three characters of
        // "id=".
        std::vector<uint8_t> u = stored_user(std::stoi(r.body.substr(3)));
        ASSERT_EQ(u.size(), kUserSize);
        EXPECT_EQ(le64(u, 520), c.mask) << c.text;
        // The text is kept as sent, odd characters included, and is cut to 64 only when longer.
        EXPECT_EQ(cstr_at(u, 177, 65), c.text.substr(0, 64));
    }
}

TEST_F(UsersTest, invalid_add_writes_nothing)
{
    // Apart from the first, which is cut off and does not parse, each body breaks one rule: the
    // type is missing, 4 or -1, a permission is -2, or the remote permission is missing. A
    // permission of -1 is allowed, as the add test shows.
    const char *bodies[] = {
        "{\"name\":\"x\"",
        "{\"name\":\"x\",\"permission\":0,\"remotePermission\":0}",
        "{\"name\":\"x\",\"type\":4,\"permission\":0,\"remotePermission\":0}",
        "{\"name\":\"x\",\"type\":-1,\"permission\":0,\"remotePermission\":0}",
        "{\"name\":\"x\",\"type\":1,\"permission\":-2,\"remotePermission\":0}",
        "{\"name\":\"x\",\"type\":1,\"permission\":0}",
        "{\"name\":\"x\",\"type\":1,\"permission\":0,\"remotePermission\":-2}",
    };
    daemon->clear();
    for (const char *b : bodies)
        EXPECT_EQ(post_json("/6071", b).raw, "") << b;
    // Just the admin account is left, so none of the bodies took a slot.
    EXPECT_EQ(user_count(), 1);
    EXPECT_TRUE(daemon->messages(3505).empty());
}

TEST_F(UsersTest, hundredth_account_then_full)
{
    // With admin in slot 0 and these 98, 99 accounts exist and slot 99 is the last free one.
    fill_slots(1, 98);
    EXPECT_EQ(post_json("/6071", account_body("last", "pw", 1)).body, "id=99");
    daemon->clear();
    // A full store has its own answer, unlike an invalid request, which gets none.
    EXPECT_EQ(post_json("/6071", account_body("extra", "pw", 1)).body, "FAILED_FULL");
    EXPECT_EQ(user_count(), 100);
    EXPECT_TRUE(daemon->messages(3505).empty());
}

TEST_F(UsersTest, same_name_compares_the_stored_name)
{
    // The two long names differ only from the 32nd character on and must both be accepted, so a
    // comparison of the first 31 characters would fail here.
    const std::string long_a = std::string(40, 'a');
    const std::string long_b = std::string(31, 'a') + std::string(9, 'b'); // same first 31 characters
    // With one more digit the name has 64 characters, but the field holds 63 and an ending zero
    // byte. Both variants are therefore stored alike and collide.
    const std::string huge = std::string(63, 'h');
    struct Case {
        std::string name;
        std::string answer;
    } cases[] = {
        {"bob", "id=1"},
        {"bob", "SAMEUSER"},
        {long_a, "id=2"},
        {long_b, "id=3"},
        {huge + "1", "id=4"},
        {huge + "2", "SAMEUSER"}, // stored as the same 63 characters
    };
    // The order matters, since each case meets the accounts left by those before it. A refused
    // name uses up no slot: after the second "bob" the next account still gets id 2.
    for (const Case &c : cases)
        EXPECT_EQ(post_json("/6071", account_body(c.name, "pw", 1)).body, c.answer) << c.name;
    EXPECT_EQ(cstr_at(stored_user(4), 8, 64), huge);
}

TEST_F(UsersTest, change_renames_and_takes_present_members)
{
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1)).body, "id=1");
    // Holds the name that account 1 must not be able to take.
    ASSERT_EQ(post_json("/6071", account_body("other", "pw", 1)).body, "id=2");
    // Kept to compare the fields that a change has to leave alone.
    std::vector<uint8_t> before = stored_user(1);
    daemon->clear();

    // The search for equal names has to pass over the account being changed, or keeping a name
    // would be refused.
    EXPECT_EQ(post_json("/6072", "{\"id\":1,\"name\":\"op\"}").body, "OK");        // its own name
    EXPECT_EQ(post_json("/6072", "{\"id\":1,\"name\":\"other\"}").body, "SAMEUSER");
    // A refused change must leave the stored name as it was.
    EXPECT_EQ(cstr_at(stored_user(1), 8, 64), "op");
    // Names compare as stored: 63 characters.
    const std::string huge(63, 'h');
    EXPECT_EQ(post_json("/6072", "{\"id\":2,\"name\":\"" + huge + "1\"}").body, "OK");
    EXPECT_EQ(post_json("/6072", "{\"id\":1,\"name\":\"" + huge + "2\"}").body, "SAMEUSER");
    EXPECT_EQ(cstr_at(stored_user(1), 8, 64), "op");
    EXPECT_EQ(cstr_at(stored_user(2), 8, 64), huge);

    // Also sends both permissions, which this command is expected to ignore.
    CgiResponse r = post_json("/6072", "{\"id\":1,\"name\":\"op2\",\"password\":\"" + md5_hex("new-pw") +
                                           "\",\"type\":2,\"permission\":9,\"remotePermission\":9,"
                                           "\"remoteliveview\":\"01\",\"remoteEvent\":1}");
    EXPECT_EQ(r.body, "OK");
    std::vector<uint8_t> u = stored_user(1);
    EXPECT_EQ(cstr_at(u, 8, 64), "op2");
    EXPECT_EQ(cstr_at(u, 72, 33), md5_hex("new-pw"));
    EXPECT_EQ(le32(u, 108), 2);
    // The channel text changes here while the mask at 528 keeps its old value, so after a change
    // the two need not match.
    EXPECT_EQ(cstr_at(u, 242, 65), "01");
    // Index 4 is the place of remoteEvent among the ten remote rights.
    EXPECT_EQ(le32(u, 464 + 4 * 4), 1);
    // Not changed by this command: permissions and the channel masks.
    EXPECT_EQ(le32(u, 504), le32(before, 504));
    EXPECT_EQ(le32(u, 508), le32(before, 508));
    EXPECT_EQ(le64(u, 528), le64(before, 528));

    // The mask shown for secrets elsewhere keeps the stored hash.
    EXPECT_EQ(post_json("/6072", "{\"id\":1,\"password\":\"********\"}").body, "OK");
    EXPECT_EQ(cstr_at(stored_user(1), 72, 33), md5_hex("new-pw"));

    // One notice with the id per accepted change (three of account 1, one of 2), none for a
    // refused one.
    ASSERT_TRUE(daemon->wait_for(3505, 4));
    std::vector<int32_t> ids;
    for (const DaemonMessage &m : daemon->messages(3505)) {
        // A change sends the account's id in four bytes, unlike adding, whose notice is empty.
        ASSERT_EQ(m.payload.size(), 4u);
        ids.push_back(le32(m.payload, 0));
    }
    // Sorted so that the check does not depend on the order in which the notices arrived.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 1, 1, 2}));
    // Changing an account writes no log entry, unlike adding or deleting one.
    EXPECT_TRUE(daemon->messages(3485).empty());
}

TEST_F(UsersTest, change_of_a_slot_not_in_use_writes_nothing)
{
    daemon->clear();
    // Id 5 is in range but its slot is not in use, 100 is one past the last slot, and the rest
    // have a negative id, no id or broken JSON.
    for (const char *b : {"{\"id\":5,\"name\":\"sneaky\",\"type\":0}", "{\"id\":100,\"name\":\"x\"}",
                          "{\"id\":-1,\"name\":\"x\"}", "{\"name\":\"x\"}", "{\"id\":1"}) {
        EXPECT_EQ(post_json("/6072", b).raw, "") << b;
    }
    // Either no record or one without the in-use mark is accepted; both mean the account was not
    // created.
    EXPECT_TRUE(stored_user(5).empty() || le32(stored_user(5), 4) == 0);
    EXPECT_EQ(user_count(), 1);
    EXPECT_TRUE(daemon->messages(3505).empty());
}

TEST_F(UsersTest, delete_clears_the_slot_notifies_and_logs)
{
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1, kRemoteRights)).body, "id=1");
    daemon->clear();
    EXPECT_EQ(post_json("/6073", "{\"id\":1,\"type\":1}").body, "OK");
    std::vector<uint8_t> u = stored_user(1);
    ASSERT_EQ(u.size(), kUserSize);
    // The record stays in the store at full size with everything zero except the slot number,
    // whose lowest byte is the 1 set next. Name, hash and rights must all be gone.
    std::vector<uint8_t> expected(kUserSize, 0);
    expected[0] = 1;
    EXPECT_EQ(u, expected);
    ASSERT_TRUE(daemon->wait_for(3505));
    // The notice of a deletion carries the id of the cleared slot.
    ASSERT_EQ(daemon->messages(3505)[0].payload.size(), 4u);
    EXPECT_EQ(le32(daemon->messages(3505)[0].payload, 0), 1);
    ASSERT_TRUE(daemon->wait_for(3485));
    std::vector<uint8_t> log = daemon->messages(3485)[0].payload;
    EXPECT_EQ(static_cast<int64_t>(le64(log, 8)), 204);
    EXPECT_EQ(le32(log, 32), 922);
    EXPECT_EQ(user_count(), 1);
}

TEST_F(UsersTest, invalid_delete_writes_nothing)
{
    ASSERT_EQ(post_json("/6071", account_body("op", "op-pw", 1)).body, "id=1");
    daemon->clear();
    // Besides ids out of range and a type of 4, a missing member is refused too: both id and type
    // are required.
    for (const char *b : {"{\"id\":100,\"type\":1}", "{\"id\":1,\"type\":4}", "{\"id\":-1,\"type\":1}",
                          "{\"id\":1}", "{\"type\":1}", "nonsense"})
        EXPECT_EQ(post_json("/6073", b).raw, "") << b;
    EXPECT_EQ(user_count(), 2);
    EXPECT_TRUE(daemon->messages().empty());
}

TEST_F(UsersTest, oem_list_only_when_the_file_exists_and_without_hashes)
{
    // The "-wal" and "-shm" files belong to the SQLite database and go with it, so nothing of an
    // earlier store remains.
    for (const char *f : {"/mnt/nand2/oem.db", "/mnt/nand2/oem.db-wal", "/mnt/nand2/oem.db-shm"})
        unlink(root->at(f).c_str());
    EXPECT_EQ(get("/6074").raw, "");
    // Asking for the list must not create the file, which opening an SQLite database can do by
    // default.
    EXPECT_FALSE(root->exists("/mnt/nand2/oem.db"));
    {
        StoreFile oem(root->at("/mnt/nand2/oem.db"));
        ASSERT_TRUE(oem.ok());
        // The gap between slots 0 and 3 shows that the list reports the slot's own number and not
        // its position.
        for (int slot : {0, 3}) {
            std::vector<uint8_t> rec(kUserSize, 0);
            int32_t v[] = {slot, 1};
            memcpy(&rec[0], v, 8);
            std::string name = slot ? "installer" : "factory";
            memcpy(&rec[8], name.c_str(), name.size());
            std::string hash = md5_hex("oem-secret");
            // Copies the 32 characters of the hash; the zero byte after them is already in the
            // record.
            memcpy(&rec[72], hash.c_str(), 32);
            int32_t t[] = {slot ? 1 : 0, 4, 6};
            // In these records the two permissions follow the type directly, at 112 and 116, where
            // an account in zudb.db has its first channel text.
            memcpy(&rec[108], t, 12);
            ASSERT_TRUE(oem.put("user", slot, 0, rec));
        }
        std::vector<uint8_t> unused(kUserSize, 0);
        // Has a slot number but no in-use mark, so it must be missing from the list: three
        // records, two items.
        unused[0] = 5;
        ASSERT_TRUE(oem.put("user", 5, 0, unused));
    }
    CgiResponse r = get("/6074");
    EXPECT_TRUE(r.has_header("Content-type: application/json"));
    std::vector<std::string> items = array_items(r.body);
    ASSERT_EQ(items.size(), 2u);
    // This list has just seven members per account, without the rights and channel texts of
    // "/6070".
    EXPECT_EQ(member_names(items[1]),
              (std::vector<std::string>{"id", "enable", "name", "password", "type", "permission", "remotePermission"}));
    EXPECT_EQ(member_text(items[1], "name"), "installer");
    EXPECT_EQ(member_text(items[1], "id"), "3");
    EXPECT_EQ(member_text(items[1], "type"), "1");
    EXPECT_EQ(member_text(items[1], "permission"), "4");
    EXPECT_EQ(member_text(items[1], "remotePermission"), "6");
    EXPECT_EQ(member_text(items[0], "password"), "");
    EXPECT_EQ(r.body.find(md5_hex("oem-secret")), std::string::npos);
}

TEST_F(UsersTest, poe_camera_password_answers)
{
    daemon->answer_status(3265, 7);
    CgiResponse r = get("/6075");
    EXPECT_TRUE(r.has_header("Content-type: text/plain"));
    // The number in the daemon's answer is passed on as plain text, with no JSON around it.
    EXPECT_EQ(r.body, "7");
    EXPECT_TRUE(daemon->messages(3265)[0].payload.empty());

    // An answer of two bytes is not accepted and leads to the same error text as no answer at all.
    daemon->answer(3265, {1, 2});
    EXPECT_EQ(get("/6075").body, "{status:\"CGI ERROR\"}");

    daemon->silence(3265);
    r = get("/6075");
    EXPECT_TRUE(r.has_header("Content-type: application/json"));
    EXPECT_EQ(r.body, "{status:\"CGI ERROR\"}");
}

TEST_F(UsersTest, notices_without_answer)
{
    daemon->clear();
    // This test sets up no answer for either notice, yet both commands must report "OK".
    EXPECT_EQ(get("/6076").body, "OK");
    EXPECT_EQ(get("/6077").body, "OK");
    ASSERT_TRUE(daemon->wait_for(3267));
    ASSERT_TRUE(daemon->wait_for(3505));
    EXPECT_TRUE(daemon->messages(3267)[0].payload.empty());
    EXPECT_TRUE(daemon->messages(3505)[0].payload.empty());
}

} // namespace
