// The settings store linked directly: parameters, records, typed families, transactions across
// processes, and the account slots. Each test uses a database file of its own under one
// temporary root per test program.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/user_store.h"
#include "platform/paths.h"
#include "platform/zudb.h"
#include "platform/zudb_family.h"
#include "tests/harness/nvr_test.h"

namespace {

// The root must be set before the first path is resolved (it is read once per process).
struct RootEnv : ::testing::Environment {
    std::string dir;
    void SetUp() override { dir = unit_test_root().path(); }
    // Runs once after the last test, so databases may stay open from one test to the next.
    void TearDown() override { zudb_close_all(); }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new RootEnv);

// A database file named after the running test.
std::string test_db()
{
    // GoogleTest gives a null pointer here when no test is running, so this may only be called
    // from within a test.
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "_" + t->name();
    // Parameterized tests have slashes in their names, which would otherwise turn into
    // directories.
    for (char &c : name)
        if (c == '/')
            c = '_';
    // This is the path as the device knows it. The store's functions take it as it is, while
    // direct file access in the tests must go through nvr_path().
    return "/mnt/nand/app/t/" + name + ".db";
}

// Packed to 4 + 4 + 24 = 32 bytes without gaps, because records are stored and compared as raw
// bytes.
struct TestRec {
    int32_t chnid;
    int32_t value;
    char text[24];
} __attribute__((packed));
static_assert(sizeof(TestRec) == 32);

// In this keyed family chnid is the channel: write_trec takes it from the record, and reads stamp
// it. The families below keep the record's bytes as given and get their identifiers as arguments.
// Items run from 0 to 3 and indexes from 0 to 15.
ZUDB_CHANNEL_RECORD_KEYED(trec, TestRec, "trec", chnid)
ZUDB_CHANNEL_RECORD(tplain, TestRec, "tplain")
ZUDB_CHANNEL_ITEM_RECORD(titem, TestRec, "titem", 4)
ZUDB_INDEXED_RECORD(tindex, TestRec, "tindex", 16)
ZUDB_SINGLE_RECORD(tsingle, TestRec, "tsingle")

TestRec make_rec(int32_t chn, int32_t value, const char *text)
{
    TestRec r;
    // Clears the bytes behind the text's terminator too. Without this, memcmp on two equal records
    // could differ.
    memset(&r, 0, sizeof r);
    r.chnid = chn;
    r.value = value;
    snprintf(r.text, sizeof r.text, "%s", text);
    return r;
}

// Drops the return code, so a missing key and a stored value equal to the default look the same.
// Tests that care about the difference call get_param_value directly.
std::string param_text(const std::string &f, const char *key, const char *def = "")
{
    char buf[256];
    get_param_value(f.c_str(), key, buf, sizeof buf, def);
    return buf;
}

// Runs fn in a child process; returns its exit status (-1 when killed).
template <typename Fn> pid_t spawn(Fn fn)
{
    // The parent gets the pid at once and can start more children before it waits. The child
    // leaves through _exit, so it neither runs the test program's exit handlers nor flushes its
    // copied output buffers. Callers commit first, so that no open transaction is carried into the
    // child.
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    return pid;
}

// Blocks until the child has ended. A signal gives -1, which no exit status can equal, since those
// are 0 to 255.
int wait_status(pid_t pid)
{
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace

// ---- parameters ----

TEST(DbParams, text_and_integer_forms_read_each_other)
{
    const std::string f = test_db();
    // Blanks around a number are accepted, but the rest of the text must be a whole decimal int.
    // 2147483648 is one past INT_MAX and gives the default instead of wrapping, and "12abc" is not
    // read as 12.
    struct Case {
        const char *stored;
        int expect; // with default 77
    } cases[] = {
        {"12", 12},           {"-1", -1},          {" 42 ", 42},         {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN}, {"2147483648", 77}, {"abc", 77},        {"12abc", 77},
        {"", 77},             {"0x10", 77},        {"1.5", 77},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(set_param_value(f.c_str(), "k", c.stored), 0);
        EXPECT_EQ(get_param_int(f.c_str(), "k", 77), c.expect) << "stored \"" << c.stored << "\"";
    }
    ASSERT_EQ(set_param_int(f.c_str(), "n", -5), 0);
    // Integers are kept as decimal text, so either getter can read what either setter wrote.
    EXPECT_EQ(param_text(f, "n"), "-5");
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbParams, missing_keys_give_the_default_and_set_creates_them)
{
    const std::string f = test_db();
    // Here 1 means the key is missing and 0 that it exists, so the result must not be read as a
    // yes or no.
    EXPECT_EQ(check_param_key(f.c_str(), "fresh"), 1);
    EXPECT_EQ(get_param_int(f.c_str(), "fresh", 32), 32);
    EXPECT_EQ(param_text(f, "fresh", "V1.1"), "V1.1");
    char buf[8] = "xxxxxxx";
    // A null default acts as an empty string, and a missing key is no error: the call returns 0
    // and clears the old buffer.
    EXPECT_EQ(get_param_value(f.c_str(), "fresh", buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "");

    ASSERT_EQ(set_param_value(f.c_str(), "fresh", "on"), 0); // a write to a missing key is kept
    EXPECT_EQ(check_param_key(f.c_str(), "fresh"), 0);
    EXPECT_EQ(param_text(f, "fresh"), "on");
    ASSERT_EQ(add_param_value(f.c_str(), "fresh", "again"), 0); // adding an existing key sets it
    EXPECT_EQ(param_text(f, "fresh"), "again");
    ASSERT_EQ(set_param_int(f.c_str(), "num", 9), 0);
    EXPECT_EQ(get_param_int(f.c_str(), "num", 0), 9);
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbParams, values_are_cut_to_the_buffer_and_always_terminated)
{
    const std::string f = test_db();
    ASSERT_EQ(set_param_value(f.c_str(), "long", "abcdefgh"), 0);
    struct Case {
        int size;
        const char *expect;
    } cases[] = {{1, ""}, {2, "a"}, {4, "abc"}, {8, "abcdefg"}, {9, "abcdefgh"}, {64, "abcdefgh"}};
    for (const Case &c : cases) {
        // One byte more than the size passed on, to hold a guard mark. With size 4 the result is
        // "abc" and its terminator, and buf[4] must still be '#'.
        std::vector<char> buf(c.size + 1, '#');
        EXPECT_EQ(get_param_value(f.c_str(), "long", buf.data(), c.size, "d"), 0);
        EXPECT_STREQ(buf.data(), c.expect) << "size " << c.size;
        EXPECT_EQ(buf[c.size], '#') << "wrote past size " << c.size;
    }
    // Defaults obey the same bound.
    char small[4] = {'#', '#', '#', '#'};
    get_param_value(f.c_str(), "absent", small, 3, "default");
    EXPECT_STREQ(small, "de");
    EXPECT_EQ(small[3], '#');

    char untouched[4] = "zz";
    // A null buffer or a size below 1 leaves no room even for a terminator, so the call fails
    // without touching the buffer.
    EXPECT_EQ(get_param_value(f.c_str(), "long", nullptr, 8, ""), -1);
    EXPECT_EQ(get_param_value(f.c_str(), "long", untouched, 0, ""), -1);
    EXPECT_EQ(get_param_value(f.c_str(), "long", untouched, -3, ""), -1);
    EXPECT_STREQ(untouched, "zz");
}

TEST(DbParams, keys_and_values_with_sql_characters_are_stored_verbatim)
{
    const std::string f = test_db();
    const char *key = "k'); DROP TABLE params;--\"";
    const char *value = "v' OR '1'='1";
    ASSERT_EQ(set_param_value(f.c_str(), key, value), 0);
    // A second key shows that the first one had no effect on the table: it would be gone if the
    // key's text had run as SQL.
    ASSERT_EQ(set_param_value(f.c_str(), "other", "kept"), 0);
    EXPECT_EQ(param_text(f, key), value);
    EXPECT_EQ(param_text(f, "other"), "kept");
    EXPECT_EQ(set_param_value(f.c_str(), nullptr, "x"), -1);
    EXPECT_EQ(set_param_value(f.c_str(), "x", nullptr), -1);
    EXPECT_EQ(get_param_int(f.c_str(), nullptr, 5), 5);
}

TEST(DbParams, reads_of_a_missing_file_create_nothing_and_a_write_creates_it_private)
{
    const std::string f = test_db();
    EXPECT_EQ(get_param_int(f.c_str(), "k", 3), 3);
    TestRec r = make_rec(1, 1, "x");
    // 1 means that no such record is stored. The caller's record is zeroed all the same, so the
    // value of 1 set above is gone.
    EXPECT_EQ(zudb_record_read(f.c_str(), ZUDB_KIND_OF(trec), 0, 0, &r), 1);
    EXPECT_EQ(r.value, 0);
    EXPECT_FALSE(zudb_file_exists(f.c_str()));

    ASSERT_EQ(set_param_int(f.c_str(), "k", 4), 0);
    // The file is examined only after the commit, when the write is complete.
    ASSERT_EQ(zudb_commit_all(), 0);
    struct stat st;
    ASSERT_EQ(stat(nvr_path(f.c_str()).c_str(), &st), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DbParams, a_damaged_file_gives_defaults_and_errors_and_is_never_overwritten)
{
    const std::string f = test_db();
    // No store call has made the directory for this file yet, so fopen would fail without this.
    ASSERT_EQ(nvr_make_parent_dirs(f.c_str()), 0);
    const std::string junk(8192, 'J');
    {
        FILE *fp = fopen(nvr_path(f.c_str()).c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(junk.data(), 1, junk.size(), fp);
        fclose(fp);
    }
    char buf[16];
    // Damage differs from a missing key in the return code only: -1 instead of 0, with the default
    // filled in both times. A caller that ignores the code goes on with defaults.
    EXPECT_EQ(get_param_value(f.c_str(), "k", buf, sizeof buf, "def"), -1);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(get_param_int(f.c_str(), "k", 9), 9);
    EXPECT_NE(check_param_key(f.c_str(), "k"), 0);
    EXPECT_EQ(set_param_value(f.c_str(), "k", "v"), -1);
    TestRec r = make_rec(1, 1, "x");
    EXPECT_EQ(write_trec(f.c_str(), &r), -1);
    EXPECT_EQ(zudb_record_read(f.c_str(), ZUDB_KIND_OF(trec), 1, 0, &r), -1);
    EXPECT_EQ(r.value, 0); // zeroed, never stale
    zudb_commit_all();

    FILE *fp = fopen(nvr_path(f.c_str()).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // One byte longer than the junk, so a file that had grown would be noticed as well as one that
    // was changed or cut.
    std::string now(junk.size() + 1, '\0');
    now.resize(fread(&now[0], 1, now.size(), fp));
    fclose(fp);
    EXPECT_EQ(now, junk);
}

// ---- records ----

TEST(DbRecords, round_trip_and_never_written_records_read_zero)
{
    const std::string f = test_db();
    TestRec in = make_rec(5, 123, "five");
    ASSERT_EQ(write_trec(f.c_str(), &in), 0);

    TestRec out = make_rec(0, -1, "junk");
    EXPECT_EQ(read_trec(f.c_str(), &out, 5), 0);
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);

    out = make_rec(0, -1, "junk");
    EXPECT_EQ(read_trec(f.c_str(), &out, 6), 0); // never written: zeros, key stamped
    EXPECT_EQ(out.chnid, 6);
    EXPECT_EQ(out.value, 0);
    EXPECT_STREQ(out.text, "");
    // read_trec gives 0 for this same record, so only the lower-level call tells a record never
    // written from one stored as zeros.
    EXPECT_EQ(zudb_record_read(f.c_str(), ZUDB_KIND_OF(trec), 6, 0, &out), 1);

    TestRec item = make_rec(2, 7, "item");
    ASSERT_EQ(write_titem(f.c_str(), &item, 2, 3), 0);
    EXPECT_EQ(read_titem(f.c_str(), &out, 2, 3), 0);
    EXPECT_EQ(out.value, 7);
    // Item 3 was written and item 2 was not: channel and item together name a record, so
    // neighbours do not show through.
    EXPECT_EQ(read_titem(f.c_str(), &out, 2, 2), 0);
    EXPECT_EQ(out.value, 0);
    ASSERT_EQ(write_tsingle(f.c_str(), &item), 0);
    EXPECT_EQ(read_tsingle(f.c_str(), &out), 0);
    EXPECT_STREQ(out.text, "item");
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbRecords, identifiers_out_of_range_fail_and_leave_the_callers_record_untouched)
{
    const std::string f = test_db();
    TestRec stored = make_rec(0, 1, "stored");
    ASSERT_EQ(write_tplain(f.c_str(), &stored, 0), 0);
    // A recognizable record that must come back unchanged from each refused read. This differs
    // from a damaged file, where the caller's record is zeroed.
    const TestRec canary = make_rec(99, 99, "canary");
    // Valid channels are 0 to 63, so -1 and 64 are the nearest misses. INT_MIN and INT_MAX would
    // expose arithmetic done before the check.
    for (int chn : {-1, 64, 65, INT_MIN, INT_MAX}) {
        TestRec r = canary;
        EXPECT_EQ(read_trec(f.c_str(), &r, chn), -1) << chn;
        EXPECT_EQ(read_tplain(f.c_str(), &r, chn), -1) << chn;
        EXPECT_EQ(read_titem(f.c_str(), &r, chn, 0), -1) << chn;
        EXPECT_EQ(memcmp(&r, &canary, sizeof r), 0) << chn;
        EXPECT_EQ(write_tplain(f.c_str(), &r, chn), -1) << chn;
        // The keyed write has no channel argument, so the bad channel has to be put in the record
        // itself.
        r.chnid = chn;
        EXPECT_EQ(write_trec(f.c_str(), &r), -1) << chn;
    }
    TestRec r = canary;
    EXPECT_EQ(read_tindex(f.c_str(), &r, 16), -1);
    EXPECT_EQ(read_titem(f.c_str(), &r, 0, 4), -1);
    EXPECT_EQ(read_titem(f.c_str(), &r, 0, -1), -1);
    EXPECT_EQ(memcmp(&r, &canary, sizeof r), 0);
    int n = 0;
    // Identifier -1 walks all records of the kind. Finding just the one stored at the start proves
    // that no refused write landed under some other number.
    EXPECT_EQ(zudb_record_each(f.c_str(), ZUDB_KIND_OF(tplain), -1, [&](int64_t, int64_t, const void *) {
        ++n;
        return true;
    }), 1);
    EXPECT_EQ(n, 1);
}

TEST(DbRecords, copy_writes_every_channel_of_the_mask_with_its_own_key)
{
    const std::string f = test_db();
    TestRec src = make_rec(3, 42, "src");
    // The 64-bit constant is needed, since shifting a plain int by 63 is undefined. Channel 3, the
    // source's own, is left out of the mask on purpose, so a copy that kept the source's key would
    // be seen.
    const uint64_t mask = (1ULL << 0) | (1ULL << 7) | (1ULL << 63);
    ASSERT_EQ(copy_trecs(f.c_str(), &src, mask), 0);
    TestRec all[ZUDB_MAX_CHANNELS];
    int count = 0;
    ASSERT_EQ(read_trecs(f.c_str(), all, &count), 0);
    // The count is the number of array places filled, not of records stored: 64 here, though the
    // mask named 3 channels. The caller's array must have room for all of them.
    ASSERT_EQ(count, ZUDB_MAX_CHANNELS);
    for (int c = 0; c < ZUDB_MAX_CHANNELS; ++c) {
        bool in = mask >> c & 1;
        EXPECT_EQ(all[c].chnid, c);
        EXPECT_EQ(all[c].value, in ? 42 : 0) << c;
    }
    ASSERT_EQ(copy_titems(f.c_str(), &src, 1ULL << 9, 2), 0);
    TestRec r;
    EXPECT_EQ(read_titem(f.c_str(), &r, 9, 2), 0);
    EXPECT_EQ(r.value, 42);
    EXPECT_EQ(r.chnid, 3); // unkeyed families store the bytes as given
    EXPECT_EQ(copy_titems(f.c_str(), &src, 1, 4), -1);
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbRecords, a_stored_record_of_another_size_is_cut_or_padded_never_overrun)
{
    const std::string f = test_db();
    // Two kinds with one name and different sizes stand for a record whose layout changed between
    // writing and reading.
    const ZudbKind small = {"layout", 8};
    const ZudbKind large = {"layout", 16};
    uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(zudb_record_write(f.c_str(), small, 1, 0, eight), 0);
    // Larger than either kind, so the bytes behind the record can show an overrun: a 16-byte read
    // must leave the last four at 0xEE.
    uint8_t buf[20];
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(zudb_record_read(f.c_str(), large, 1, 0, buf), 0);
    const uint8_t padded[20] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(memcmp(buf, padded, sizeof buf), 0);

    uint8_t sixteen[16];
    for (int i = 0; i < 16; ++i)
        sixteen[i] = (uint8_t)(0x10 + i);
    ASSERT_EQ(zudb_record_write(f.c_str(), large, 2, 0, sixteen), 0);
    memset(buf, 0xEE, sizeof buf);
    // Reading 16 stored bytes as the 8-byte kind gives the first 8 only, and buf[8] keeps its
    // mark.
    EXPECT_EQ(zudb_record_read(f.c_str(), small, 2, 0, buf), 0);
    EXPECT_EQ(memcmp(buf, sixteen, 8), 0);
    EXPECT_EQ(buf[8], 0xEE);
    int visited = zudb_record_each(f.c_str(), small, -1, [&](int64_t, int64_t, const void *rec) {
        memcpy(buf, rec, small.size); // each walk hands out exactly the kind's size
        return true;
    });
    EXPECT_EQ(visited, 2);
}

TEST(DbRecords, table_names_from_outside_pick_from_the_allow_list_only)
{
    static const ZudbKind kinds[] = {{"motion_white_led_params", 32}, {"video_loss_white_led_params", 32}};
    // The result points into the caller's own table, so it lives as long as that table does and
    // its name and size come from there, not from the request.
    EXPECT_EQ(zudb_find_kind(kinds, 2, "video_loss_white_led_params"), &kinds[1]);
    for (const char *bad : {"", "motion", "records", "motion_white_led_params; DROP TABLE records",
                            "MOTION_WHITE_LED_PARAMS", "motion_white_led_params "})
        EXPECT_EQ(zudb_find_kind(kinds, 2, bad), nullptr) << bad;
    EXPECT_EQ(zudb_find_kind(kinds, 2, nullptr), nullptr);
    EXPECT_EQ(zudb_find_kind(nullptr, 2, "motion"), nullptr);
}

TEST(DbRecords, delete_and_walk)
{
    const std::string f = test_db();
    for (int id1 = 0; id1 < 3; ++id1)
        for (int id2 = 0; id2 < 2; ++id2) {
            // The value spells out both identifiers, 10 * id1 + id2, so the six records hold 0, 1,
            // 10, 11, 20 and 21.
            TestRec r = make_rec(id1, id1 * 10 + id2, "");
            ASSERT_EQ(zudb_record_write(f.c_str(), ZUDB_KIND_OF(titem), id1, id2, &r), 0);
        }
    ASSERT_EQ(zudb_record_delete(f.c_str(), ZUDB_KIND_OF(titem), 0, 1), 0);
    // Removes both records under identifier 2. With (0, 1) deleted above, 0, 10 and 11 are left.
    ASSERT_EQ(zudb_record_delete_id1(f.c_str(), ZUDB_KIND_OF(titem), 2), 0);
    std::vector<int> seen;
    zudb_record_each(f.c_str(), ZUDB_KIND_OF(titem), -1, [&](int64_t, int64_t, const void *rec) {
        seen.push_back(static_cast<const TestRec *>(rec)->value);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 11}));
    seen.clear();
    // Identifier 1 still has two records, 10 and 11. Returning false after the first must keep the
    // second from being visited.
    zudb_record_each(f.c_str(), ZUDB_KIND_OF(titem), 1, [&](int64_t, int64_t id2, const void *) {
        seen.push_back((int)id2);
        return false; // stops after the first
    });
    EXPECT_EQ(seen, (std::vector<int>{0}));
    EXPECT_EQ(zudb_commit_all(), 0);
}

// ---- transactions across processes ----

TEST(DbTransactions, rollback_drops_uncommitted_writes)
{
    const std::string f = test_db();
    ASSERT_EQ(set_param_value(f.c_str(), "k", "committed"), 0);
    ASSERT_EQ(zudb_commit_all(), 0);
    // Left uncommitted, so the rollback must bring back the value of the last commit and not an
    // empty key.
    ASSERT_EQ(set_param_value(f.c_str(), "k", "pending"), 0);
    zudb_rollback_all();
    EXPECT_EQ(param_text(f, "k"), "committed");
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbTransactions, a_process_killed_before_commit_leaves_the_earlier_state)
{
    const std::string f = test_db();
    TestRec before = make_rec(1, 100, "before");
    ASSERT_EQ(write_trec(f.c_str(), &before), 0);
    ASSERT_EQ(set_param_value(f.c_str(), "k", "before"), 0);
    ASSERT_EQ(zudb_commit_all(), 0);

    // The pipe tells the parent when the child has made its writes. Without it the kill could come
    // before there was anything to undo.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = spawn([&] {
        TestRec after = make_rec(1, 200, "after");
        for (int c = 0; c < ZUDB_MAX_CHANNELS; ++c) { // enough to spill pages to the log
            after.chnid = c;
            write_trec(f.c_str(), &after);
        }
        set_param_value(f.c_str(), "k", "after");
        if (write(ready[1], "x", 1) != 1)
            return 1;
        // Holds the transaction open until the signal comes. Returning here would end the child
        // normally and test something else.
        pause();
        return 0;
    });
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    // SIGKILL cannot be caught, so the child runs no rollback or cleanup code. Dropping its writes
    // is left to the next process that opens the file.
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_status(pid), -1);
    close(ready[0]);
    close(ready[1]);

    TestRec r;
    EXPECT_EQ(read_trec(f.c_str(), &r, 1), 0);
    EXPECT_EQ(r.value, 100);
    EXPECT_STREQ(r.text, "before");
    // Only the child ever wrote channel 2, so 1 (not stored) shows that its new records vanished
    // too, not just its changes to old ones.
    EXPECT_EQ(zudb_record_read(f.c_str(), ZUDB_KIND_OF(trec), 2, 0, &r), 1);
    EXPECT_EQ(param_text(f, "k"), "before");
    // and the file still takes writes
    ASSERT_EQ(set_param_value(f.c_str(), "k", "later"), 0);
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbTransactions, concurrent_processes_never_lose_a_write)
{
    // The file does not exist yet: the processes also race to create it.
    const std::string f = test_db();
    // Ends whatever transaction an earlier test left open, so that the children do not inherit it
    // through fork.
    ASSERT_EQ(zudb_commit_all(), 0);
    const int kProcs = 32;
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcs; ++i) {
        // Each failing step has its own exit status, 2, 3 or 4, which the parent's check then
        // prints. The record and key are written before the counter is read, so that read belongs
        // to a transaction that is already writing.
        pids.push_back(spawn([&f, i] {
            TestRec r = make_rec(i, 1000 + i, "mine");
            char key[16];
            snprintf(key, sizeof key, "p%d", i);
            if (write_trec(f.c_str(), &r) != 0 || set_param_int(f.c_str(), key, i) != 0)
                return 2;
            // read-modify-write of one shared value: isolation makes every increment count
            int n = get_param_int(f.c_str(), "counter", 0);
            if (set_param_int(f.c_str(), "counter", n + 1) != 0)
                return 3;
            return zudb_commit_all() == 0 ? 0 : 4;
        }));
    }
    for (pid_t pid : pids)
        EXPECT_EQ(wait_status(pid), 0);
    for (int i = 0; i < kProcs; ++i) {
        TestRec r;
        ASSERT_EQ(zudb_record_read(f.c_str(), ZUDB_KIND_OF(trec), i, 0, &r), 0) << i;
        EXPECT_EQ(r.value, 1000 + i);
        char key[16];
        snprintf(key, sizeof key, "p%d", i);
        EXPECT_EQ(get_param_int(f.c_str(), key, -1), i);
    }
    // Two children reading the same old value would leave this below 32, even though every one of
    // them had reported success.
    EXPECT_EQ(get_param_int(f.c_str(), "counter", 0), kProcs);
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbTransactions, a_change_based_on_what_another_process_changed_meanwhile_is_refused)
{
    // A request reads, another request changes what it read and commits, then the first writes:
    // writing would overwrite the other change with one computed from what it replaced.
    struct Case {
        const char *changed; // the key the other process changes
        bool refused;
    } cases[] = {{"shared", true}, {"unrelated", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.changed);
        // The key name is appended to give each case its own file, so the second does not start
        // from values the first one left.
        const std::string f = test_db() + c.changed;
        ASSERT_EQ(set_param_int(f.c_str(), "shared", 1), 0);
        ASSERT_EQ(set_param_int(f.c_str(), "unrelated", 1), 0);
        ASSERT_EQ(set_param_int(f.c_str(), "derived", 0), 0);
        ASSERT_EQ(zudb_commit_all(), 0);
        zudb_failure_reset(); // a new request

        // Reads 1, on which the later write of 2 to "derived" is based. The record read next is
        // not changed by the other process and must not cause a refusal.
        int seen = get_param_int(f.c_str(), "shared", 0);
        TestRec rec;
        ASSERT_EQ(read_trec(f.c_str(), &rec, 3), 0);
        // The request's step ends (as before a wait for the daemon): its read lock goes, what it
        // read is remembered.
        ASSERT_EQ(zudb_commit_all(), 0);
        pid_t pid = spawn([&] {
            // The fork copies the parent's state, so the child starts a request of its own here
            // before it writes.
            zudb_failure_reset();
            if (set_param_int(f.c_str(), c.changed, 7) != 0)
                return 2;
            return zudb_commit_all() == 0 ? 0 : 3;
        });
        // The other change is committed before this process writes, so the order is fixed and the
        // result does not depend on timing.
        ASSERT_EQ(wait_status(pid), 0);
        int rc = set_param_int(f.c_str(), "derived", seen + 1);
        int committed = zudb_commit_all();
        if (c.refused) {
            EXPECT_EQ(rc, -1);
            // The conflict is found by what was read, not by file: changing "unrelated" in the
            // same file is accepted, changing "shared" is not.
            EXPECT_EQ(zudb_failure(), kZudbBusy);
            EXPECT_EQ(get_param_int(f.c_str(), "derived", -1), 0) << "nothing of the refused request is kept";
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(committed, 0);
            EXPECT_EQ(zudb_failure(), kZudbFine);
            EXPECT_EQ(get_param_int(f.c_str(), "derived", -1), 2);
        }
        // The failure stays until it is reset, and would refuse the setup writes of the next case.
        zudb_failure_reset();
    }
}

TEST(DbTransactions, a_failed_request_keeps_nothing_and_refuses_later_writes)
{
    const std::string f = test_db();
    ASSERT_EQ(set_param_value(f.c_str(), "k", "before"), 0);
    ASSERT_EQ(zudb_commit_all(), 0);
    zudb_failure_reset();
    ASSERT_EQ(set_param_value(f.c_str(), "k", "first"), 0);
    // A file that is no database fails the request as damaged.
    const std::string junk = "/mnt/nand/app/t/junk.db";
    ASSERT_EQ(system(("mkdir -p '" + nvr_path("/mnt/nand/app/t") + "' && printf 'not a database at all, "
                      "really not one' > '" + nvr_path(junk.c_str()) + "'").c_str()), 0);
    // The reader gets its default and no error, so only zudb_failure() shows that the request has
    // failed.
    EXPECT_EQ(get_param_int(junk.c_str(), "x", 42), 42);
    EXPECT_EQ(zudb_failure(), kZudbDamaged);
    // This file is sound, yet the write is refused: one damaged file fails the whole request,
    // whichever file is written next.
    EXPECT_EQ(set_param_value(f.c_str(), "k", "second"), -1);
    // A failed commit also drops "first", which had been accepted before the failure, so the key
    // reads "before" again.
    EXPECT_EQ(zudb_commit_all(), -1);
    zudb_failure_reset();
    EXPECT_EQ(param_text(f, "k"), "before");
    EXPECT_EQ(zudb_commit_all(), 0);
}

// ---- accounts ----

namespace {
// Leaves id at 0, which is a real slot, so callers of write_user must set the id first. The name
// is cut to its field.
UserRecord user_named(const char *name)
{
    UserRecord u;
    memset(&u, 0, sizeof u);
    u.enable = 1;
    snprintf(u.name, sizeof u.name, "%s", name);
    return u;
}
} // namespace

TEST(DbUsers, add_until_full_find_by_exact_name_and_delete)
{
    const std::string f = test_db();
    for (int i = 0; i < MAX_USERS; ++i) {
        UserRecord u = user_named(("user" + std::to_string(i)).c_str());
        u.id = 77; // add_user chooses the slot
        ASSERT_EQ(add_user(f.c_str(), &u), 0) << i;
        // The lowest free slot is taken and written back into the record, so user i ends up in
        // slot i.
        EXPECT_EQ(u.id, i);
    }
    UserRecord extra = user_named("extra");
    extra.id = 5;
    EXPECT_EQ(add_user(f.c_str(), &extra), -1);
    // When no slot is free the caller's id is left alone, so the return code must be checked
    // before the id is used.
    EXPECT_EQ(extra.id, 5);
    EXPECT_EQ(read_user_count(f.c_str()), MAX_USERS);

    UserRecord found;
    ASSERT_EQ(read_user_by_name(f.c_str(), "user42", &found), 0);
    EXPECT_EQ(found.id, 42);
    // Near misses of a stored name: other case, one character more, a trailing blank, and nothing.
    // The match is exact, without trimming or prefixes.
    for (const char *miss : {"User42", "user420", "user42 ", "", "nobody"})
        EXPECT_EQ(read_user_by_name(f.c_str(), miss, &found), -1) << miss;
    EXPECT_EQ(read_user_by_name(f.c_str(), nullptr, &found), -1);

    UserRecord del;
    memset(&del, 0, sizeof del);
    del.id = 42; // deleting writes a record holding only the id
    ASSERT_EQ(write_user(f.c_str(), &del), 0);
    EXPECT_EQ(read_user_count(f.c_str()), MAX_USERS - 1);
    EXPECT_EQ(read_user_by_name(f.c_str(), "user42", &found), -1);
    UserRecord again = user_named("newcomer");
    ASSERT_EQ(add_user(f.c_str(), &again), 0);
    // 42 is the only free slot at this point, so the new account must reuse it.
    EXPECT_EQ(again.id, 42);
    EXPECT_EQ(zudb_commit_all(), 0);
}

TEST(DbUsers, list_fills_positions_by_slot)
{
    const std::string f = test_db();
    UserRecord a = user_named("a"), b = user_named("b"), off = user_named("off");
    a.id = 3;
    b.id = 50;
    off.id = 60;
    off.enable = 0; // a disabled slot is not in use
    ASSERT_EQ(write_user(f.c_str(), &a), 0);
    ASSERT_EQ(write_user(f.c_str(), &b), 0);
    ASSERT_EQ(write_user(f.c_str(), &off), 0);
    std::vector<UserRecord> recs(MAX_USERS);
    int count = -1;
    // The return value and count differ. Two accounts are enabled, but count is the highest used
    // slot plus one, 50 + 1 = 51, and the disabled slot 60 does not raise it. A loop over the list
    // must use count and skip entries that are not enabled.
    EXPECT_EQ(read_users(f.c_str(), recs.data(), &count), 2);
    EXPECT_EQ(count, 51);
    EXPECT_STREQ(recs[3].name, "a");
    EXPECT_STREQ(recs[50].name, "b");
    EXPECT_EQ(recs[50].id, 50);
    EXPECT_EQ(recs[4].enable, 0);
    // Empty positions carry their slot number as well, so an entry can be changed and written back
    // to where it came from.
    EXPECT_EQ(recs[4].id, 4);
    EXPECT_EQ(read_user_by_name(f.c_str(), "off", &a), -1);
}

TEST(DbUsers, slot_is_checked_and_reads_stamp_it)
{
    const std::string f = test_db();
    UserRecord u = user_named("x");
    const UserRecord canary = u;
    for (int id : {-1, 100, INT_MAX}) {
        u.id = id;
        EXPECT_EQ(write_user(f.c_str(), &u), -1) << id;
        UserRecord r = canary;
        EXPECT_EQ(read_user(f.c_str(), &r, id), -1) << id;
        EXPECT_EQ(memcmp(&r, &canary, sizeof r), 0);
    }
    // A never-written slot read and written back stays in its own slot.
    UserRecord r;
    // The slot number is stamped even on a record never written. With an id of 0 instead, the
    // write below would go to slot 0, which the last checks find empty.
    ASSERT_EQ(read_user(f.c_str(), &r, 7), 0);
    EXPECT_EQ(r.id, 7);
    r.enable = 1;
    snprintf(r.name, sizeof r.name, "seven");
    ASSERT_EQ(write_user(f.c_str(), &r), 0);
    UserRecord zero;
    ASSERT_EQ(read_user(f.c_str(), &zero, 0), 0);
    EXPECT_EQ(zero.enable, 0);
    EXPECT_EQ(read_user_count(f.c_str()), 1);
}

TEST(DbUsers, stored_name_without_terminator_is_read_in_bounds)
{
    const std::string f = test_db();
    UserRecord u = user_named("");
    memset(u.name, 'n', sizeof u.name); // 64 bytes, no NUL
    u.id = 1;
    ASSERT_EQ(write_user(f.c_str(), &u), 0);
    UserRecord r;
    std::string name63(63, 'n');
    // The last of the 64 bytes is given up for a terminator, so the stored name counts as 63
    // characters. It is found under that length and not under its full 64.
    EXPECT_EQ(read_user_by_name(f.c_str(), name63.c_str(), &r), 0);
    EXPECT_EQ(read_user_by_name(f.c_str(), std::string(64, 'n').c_str(), &r), -1);
}

TEST(DbUsers, oem_accounts_read_from_their_own_file)
{
    const std::string f = test_db();
    std::vector<OemUserRecord> recs(MAX_USERS);
    // Starts at -1 so that the 0 below is known to be written by the call.
    int count = -1;
    EXPECT_EQ(read_users_oem(f.c_str(), recs.data(), &count), 0); // missing file: no accounts
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(zudb_file_exists(f.c_str()));

    OemUserRecord o;
    memset(&o, 0, sizeof o);
    o.enable = 1;
    o.type = 2;
    o.permission = 5;
    snprintf(o.name, sizeof o.name, "oem");
    // Written through the general record call under the table name "user" with the OEM record's
    // size. A wrong size here would be cut or padded without an error.
    const ZudbKind kind = {"user", sizeof(OemUserRecord)};
    ASSERT_EQ(zudb_record_write(f.c_str(), kind, 4, 0, &o), 0);
    EXPECT_EQ(read_users_oem(f.c_str(), recs.data(), &count), 1);
    // Count again is the highest used slot plus one: slot 4 gives 5, though only one account
    // exists.
    EXPECT_EQ(count, 5);
    EXPECT_STREQ(recs[4].name, "oem");
    // The id was stored as 0, so the 4 comes from the slot the record was stored under.
    EXPECT_EQ(recs[4].id, 4);
    EXPECT_EQ(recs[4].permission, 5);
}
