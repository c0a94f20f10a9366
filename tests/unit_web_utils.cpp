// The shared event encodings: week schedule forms, copy mask, alarm-output pair, white light,
// HTTP notification, alarm audio mask and PTZ actions, with the database families under them.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/event_store.h"
#include "core/json.h"
#include "core/web_utils.h"
#include "platform/paths.h"
#include "platform/zudb.h"
#include "tests/harness/nvr_test.h"

namespace {

// One product root for the whole program, set before the first database access.
class RootEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        unit_test_root();
        // The database's parent directory lies under the root, so the root has to be set first.
        nvr_make_parent_dirs(SQLITE_FILE_NAME);
    }
    void TearDown() override { zudb_close_all(); }
};
// Registered during static initialisation, before main runs the tests. googletest takes ownership
// of the object, so nothing here deletes it.
const auto *const kRootEnv = ::testing::AddGlobalTestEnvironment(new RootEnvironment);

// A failed parse is reported but does not stop the test, so the caller then gets an empty pointer.
JsonPtr parse(const std::string &text)
{
    JsonPtr p = json_parse_text(text.c_str());
    EXPECT_TRUE(p) << text;
    return p;
}

std::string to_text(json_object *o)
{
    // json-c owns the printed text and keeps it with the object, so it is copied before the object
    // can go away.
    std::string s = o ? json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN) : "(null)";
    return s;
}

// Takes over the reference and drops it on return. It is meant for functions that return a new
// object; a borrowed element goes to to_text instead.
std::string take_text(json_object *o)
{
    JsonPtr owned(o);
    return to_text(o);
}

// [[s,e,a] x 12] x days, with distinct texts per cell.
std::string schedule_in_form(int days, int segments, bool with_action)
{
    // Each cell names its place: row 3, segment 5 gives "03:05", "04:05" and 3 * 100 + 5 = 305, so
    // swapped rows or cells show up.
    std::string s = "[";
    for (int d = 0; d < days; ++d) {
        s += d ? ",[" : "[";
        for (int g = 0; g < segments; ++g) {
            char cell[96];
            if (with_action)
                snprintf(cell, sizeof cell, "%s[\"%02d:%02d\",\"%02d:%02d\",%d]", g ? "," : "", d, g, d + 1, g, d * 100 + g);
            else
                snprintf(cell, sizeof cell, "%s[\"%02d:%02d\",\"%02d:%02d\"]", g ? "," : "", d, g, d + 1, g);
            s += cell;
        }
        s += "]";
    }
    return s + "]";
}

std::unique_ptr<WeekSchedule> stale_schedule()
{
    auto rec = std::make_unique<WeekSchedule>();
    // 0x41 is 'A' in each byte: no number is zero and no text has an end, so whatever a function
    // fails to clear stays visible.
    memset(rec.get(), 0x41, sizeof *rec);
    return rec;
}

bool all_zero(const void *p, size_t n)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

// ---- week schedules ----

TEST(Schedule, InFormFillsPositionalCellsAtTheirOffsets)
{
    JsonPtr req = parse("{\"s\":" + schedule_in_form(8, 12, true) + "}");
    auto rec = stale_schedule();
    ASSERT_EQ(get_schedule_by_json(req.get(), "s", rec.get()), 0);
    std::vector<uint8_t> b = bytes_of(*rec);
    // A day is 48 segments of 68 bytes and two 4-byte words, 3272 bytes; eight days make 26176.
    ASSERT_EQ(b.size(), 26176u);
    // Row 3, segment 5 lies at 3272*3 + 68*5.
    size_t off = 3272 * 3 + 68 * 5;
    EXPECT_EQ(cstr_at(b, off, 32), "03:05");
    EXPECT_EQ(cstr_at(b, off + 32, 32), "04:05");
    EXPECT_EQ(le32(b, off + 64), 305);
    // Segments 12..47, the day-valid flags and the reserved words stay zero.
    for (int d = 0; d < 8; ++d) {
        // The request form carries 12 of the 48 stored segments, so 36 remain to be cleared.
        EXPECT_TRUE(all_zero(&rec->day[d].segment[12], 36 * 68)) << d;
        EXPECT_EQ(le32(b, 3272 * d + 3264), 0);
        EXPECT_EQ(le32(b, 3272 * d + 3268), 0);
    }
}

TEST(Schedule, ShortInFormLeavesMissingRowsAndCellsEmpty)
{
    JsonPtr req = parse(R"({"s":)" + schedule_in_form(3, 12, true) +
                        R"(, "t":[[["01:00"], [], null, ["a","b","not a number"]]]})");
    auto rec = stale_schedule();
    ASSERT_EQ(get_schedule_by_json(req.get(), "s", rec.get()), 0);
    EXPECT_STREQ(rec->day[2].segment[11].startTime, "02:11");
    // The request has only three rows, yet the others must be cleared, or old times would stay in
    // force.
    for (int d = 3; d < 8; ++d)
        EXPECT_TRUE(all_zero(&rec->day[d], sizeof rec->day[d])) << "row " << d;

    rec = stale_schedule();
    ASSERT_EQ(get_schedule_by_json(req.get(), "t", rec.get()), 0);
    const ScheduleDay &d0 = rec->day[0];
    EXPECT_STREQ(d0.segment[0].startTime, "01:00");
    EXPECT_STREQ(d0.segment[0].endTime, "");
    EXPECT_EQ(d0.segment[0].actionType, 0);
    // The second and third cells came as [] and null. They stay empty but keep their place, so the
    // fourth cell still lands in segment 3.
    EXPECT_TRUE(all_zero(&d0.segment[1], 2 * 68));
    EXPECT_STREQ(d0.segment[3].endTime, "b");
    EXPECT_EQ(d0.segment[3].actionType, 0) << "a text where an integer belongs reads as 0";
}

TEST(Schedule, TimesAreCutTo31Characters)
{
    std::string long_time(40, '9');
    JsonPtr req = parse(R"({"s":[[[")" + long_time + R"(","x",1]]]})");
    WeekSchedule rec;
    ASSERT_EQ(get_schedule_by_json(req.get(), "s", &rec), 0);
    // The 32-byte field keeps 31 characters and a terminator. rec is not prepared here, so that
    // terminator comes from the function.
    EXPECT_EQ(std::string(rec.day[0].segment[0].startTime), long_time.substr(0, 31));
}

TEST(Schedule, MissingOrMalformedKeyLeavesRecordUntouched)
{
    JsonPtr req = parse(R"({"s":"not an array","n":null})");
    // A missing key, a text and a null are each refused before the first write, so the caller's
    // earlier schedule survives the -1.
    for (const char *key : {"absent", "s", "n"}) {
        auto rec = stale_schedule();
        EXPECT_EQ(get_schedule_by_json(req.get(), key, rec.get()), -1) << key;
        EXPECT_EQ(get_schedule_by_json_ipc(req.get(), key, rec.get()), -1) << key;
        EXPECT_EQ(rec->day[0].segment[0].startTime[0], 0x41) << key;
    }
    WeekSchedule rec;
    EXPECT_EQ(get_schedule_by_json(nullptr, "s", &rec), -1);
    EXPECT_EQ(get_schedule_by_json(req.get(), nullptr, &rec), -1);
    EXPECT_EQ(get_schedule_by_json(req.get(), "s", nullptr), -1);
}

TEST(Schedule, OutFormIsEightRowsOfTwelveKeyedSegments)
{
    JsonPtr req = parse("{\"s\":" + schedule_in_form(8, 12, true) + "}");
    auto rec = stale_schedule();
    ASSERT_EQ(get_schedule_by_json_ex(req.get(), "s", rec.get()), 0);
    // Segment 12 is the first one behind the twelve that are shown; its value must not appear in
    // the answer.
    rec->day[0].segment[12].actionType = 7; // never shown
    JsonPtr out(get_schedule_json_object(rec.get()));
    ASSERT_EQ(json_array_len(out.get()), 8u);
    for (size_t d = 0; d < 8; ++d)
        ASSERT_EQ(json_array_len(json_array_at(out.get(), d)), 12u);
    EXPECT_EQ(to_text(json_array_at(json_array_at(out.get(), 7), 11)),
              R"({"startTime":"07:11","endTime":"08:11","actionType":711})");
    // The _ex forms of reading and writing must agree with the plain ones, so their text is
    // compared as a whole.
    EXPECT_EQ(take_text(get_schedule_json_object_ex(rec.get())), to_text(out.get()));
}

TEST(Schedule, OutFormBoundsUnterminatedTexts)
{
    auto rec = stale_schedule(); // no terminators anywhere
    JsonPtr out(get_schedule_json_object(rec.get()));
    json_object *seg = json_array_at(json_array_at(out.get(), 0), 0);
    // The 32-byte startTime has no terminator and endTime behind it is full of 'A' too, so a
    // reader without a bound would return more than 32.
    EXPECT_EQ(std::string(json_object_get_string(json_member(seg, "startTime"))), std::string(32, 'A'));
}

TEST(Schedule, CameraFormMarksRowsValidAndBlanksTheRest)
{
    JsonPtr req = parse("{\"s\":" + schedule_in_form(8, 12, true) + "}");
    auto rec = stale_schedule();
    ASSERT_EQ(get_schedule_by_json_ipc(req.get(), "s", rec.get()), 0);
    // The camera form uses seven rows; the eighth is cleared although the request carried one.
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(rec->day[d].dayValid, d < 7 ? 1 : 0) << d;
    EXPECT_STREQ(rec->day[6].segment[9].startTime, "06:09");
    EXPECT_EQ(rec->day[6].segment[9].actionType, 0) << "the camera form carries no action";
    // Only ten of the twelve cells sent are taken, which leaves 48 - 10 = 38 segments empty.
    EXPECT_TRUE(all_zero(&rec->day[0].segment[10], 38 * 68));
    EXPECT_TRUE(all_zero(&rec->day[7], sizeof rec->day[7]));

    JsonPtr out(get_schedule_json_object_ipc(rec.get()));
    ASSERT_EQ(json_array_len(out.get()), 8u);
    EXPECT_EQ(to_text(json_array_at(json_array_at(out.get(), 6), 9)), R"({"startTime":"06:09","endTime":"07:09"})");
    for (size_t d = 0; d < 8; ++d) {
        json_object *row = json_array_at(out.get(), d);
        ASSERT_EQ(json_array_len(row), 12u);
        // The answer keeps its shape of eight by twelve: cells 10 and 11 are blank in each row,
        // and row 7 is blank from its first cell.
        for (size_t s = (d == 7 ? 0 : 10); s < 12; ++s)
            EXPECT_EQ(to_text(json_array_at(row, s)), R"({"startTime":"","endTime":""})") << d << "/" << s;
    }

    // A row with texts but no valid flag is still shown empty.
    rec->day[1].dayValid = 0;
    out.reset(get_schedule_json_object_ipc(rec.get()));
    EXPECT_EQ(to_text(json_array_at(json_array_at(out.get(), 1), 0)), R"({"startTime":"","endTime":""})");
}

TEST(Schedule, StoredByTableNameChannelAndIndex)
{
    JsonPtr req = parse("{\"s\":" + schedule_in_form(2, 2, true) + "}");
    // Neither record is prepared: the parse fills all of in and a read fills all of out, which is
    // what lets memcmp compare them whole.
    WeekSchedule in, out;
    ASSERT_EQ(get_schedule_by_json(req.get(), "s", &in), 0);
    ASSERT_EQ(write_event_schedule(SQLITE_FILE_NAME, "motion_whiteled_esche", 4, &in), 0);
    ASSERT_EQ(write_event_schedule_ex(SQLITE_FILE_NAME, "alarm_chnIn3_whiteled_esche", 4, 3, &in), 0);
    EXPECT_EQ(read_event_schedule(SQLITE_FILE_NAME, "motion_whiteled_esche", 4, &out), 0);
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);
    EXPECT_EQ(read_event_schedule_ex(SQLITE_FILE_NAME, "alarm_chnIn3_whiteled_esche", 4, 3, &out), 0);
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);
    // 1 means that nothing is stored, as opposed to -1 for a refused name or number. The record is
    // zeroed, so it reads as an empty schedule.
    EXPECT_EQ(read_event_schedule(SQLITE_FILE_NAME, "motion_http_notification_sche", 4, &out), 1);
    EXPECT_TRUE(all_zero(&out, sizeof out));

    // This reader takes the channel and the table name as one key and must find what
    // write_event_schedule stored under the same two values.
    WhiteLedKey key = {4, "motion_whiteled_esche"};
    EXPECT_EQ(read_whiteled_effective_schedule(SQLITE_FILE_NAME, &out, &key), 0);
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);

    // One record is stored for each set bit. Bit 63 is the last channel, and channel 10, whose bit
    // is not set, must stay without a record.
    ASSERT_EQ(copy_http_notification_schedules(SQLITE_FILE_NAME, &in, "motion_http_notification_sche",
                                               (1ull << 9) | (1ull << 63)), 0);
    for (int c : {9, 63}) {
        EXPECT_EQ(read_http_notification_schedule(SQLITE_FILE_NAME, &out, "motion_http_notification_sche", c), 0);
        EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);
    }
    EXPECT_EQ(read_http_notification_schedule(SQLITE_FILE_NAME, &out, "motion_http_notification_sche", 10), 1);
}

TEST(EventTables, OnlyKnownNamesAndChannelsReachTheStore)
{
    WeekSchedule rec;
    memset(&rec, 0, sizeof rec);
    // Channel and index run from 0 to 63, and so does the alarm input number within a table name.
    // A name must also belong to the right kind of table, not merely be known.
    struct Case {
        const char *table;
        int chn;
        int index;
    } refused[] = {
        {"unknown_table", 0, 0},
        {"motion_whiteled_esche; DROP TABLE records", 0, 0},
        {"motion_white_led_params", 0, 0}, // a white-light entry table is no schedule
        {"alarm_chnIn64_whiteled_esche", 0, 0},
        {"", 0, 0},
        {nullptr, 0, 0},
        {"motion_whiteled_esche", -1, 0},
        {"motion_whiteled_esche", 64, 0},
        {"motion_whiteled_esche", 0, 64},
        {"motion_whiteled_esche", 0, -1},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(write_event_schedule_ex(SQLITE_FILE_NAME, c.table, c.chn, c.index, &rec), -1)
            << (c.table ? c.table : "(null)") << " " << c.chn << "/" << c.index;
        EXPECT_EQ(read_event_schedule_ex(SQLITE_FILE_NAME, c.table, c.chn, c.index, &rec), -1);
    }
    // 0 and 63 are the two ends of the accepted alarm inputs; 64 is refused above.
    EXPECT_TRUE(event_table_known(EventTable::WhiteLed, "alarm_chnIn0_white_led_params"));
    EXPECT_TRUE(event_table_known(EventTable::Http, "alarm_chnIn63_http_notification_params"));
    EXPECT_FALSE(event_table_known(EventTable::Http, "motion_white_led_params"));

    // A module adds its own names in one line.
    EXPECT_FALSE(event_table_known(EventTable::Schedule, "probe_line_whiteled_esche"));
    { static EventTableNames probe(EventTable::Schedule, {"probe_line_whiteled_esche", "bad name!"}); }
    // The registering object is static and the name stays known behind its block. The malformed
    // name in the same list is dropped without affecting the good one.
    EXPECT_TRUE(event_table_known(EventTable::Schedule, "probe_line_whiteled_esche"));
    EXPECT_FALSE(event_table_known(EventTable::Schedule, "bad name!"));
    // A name of 64 characters is too long and is refused rather than cut, since a cut name could
    // match another table.
    EXPECT_EQ(event_table_add(EventTable::Schedule, std::string(64, 'a').c_str()), -1);
    EXPECT_EQ(write_event_schedule(SQLITE_FILE_NAME, "probe_line_whiteled_esche", 1, &rec), 0);
}

// ---- copy mask ----

TEST(CopyMask, CountBoundsTheWalkAndOnlyChannelsCount)
{
    // Bit n stands for channel n. The walk ends at the count or at the end of the array, whichever
    // comes first, so a count of 5 with two elements reads two. Elements that are not integers or
    // lie outside 0 to 63 set no bit: 5, 70, -1 leaves bit 5 alone. A count that is missing or a
    // text reads as 0.
    struct Case {
        const char *json;
        uint64_t mask;
    } cases[] = {
        {R"({"copyCnt":3,"copyChn":[5,70,-1]})", 1ull << 5},
        {R"({"copyCnt":0,"copyChn":[1,2,3]})", 0},
        {R"({"copyCnt":-4,"copyChn":[1]})", 0},
        {R"({"copyCnt":5,"copyChn":[1,2]})", (1ull << 1) | (1ull << 2)},
        {R"({"copyCnt":2,"copyChn":[1,2,3]})", (1ull << 1) | (1ull << 2)},
        {R"({"copyCnt":4,"copyChn":["3",null,{"a":1},63]})", 1ull << 63},
        {R"({"copyCnt":2,"copyChn":[0,0]})", 1ull},
        {R"({"copyCnt":"2","copyChn":[0,1]})", 0},
        {R"({"copyChn":[0,1]})", 0},
        {R"({"copyCnt":2})", 0},
        {R"({"copyCnt":2,"copyChn":7})", 0},
        {R"({"copyCnt":2147483647,"copyChn":[4]})", 1ull << 4},
    };
    for (const Case &c : cases) {
        JsonPtr req = parse(c.json);
        EXPECT_EQ(get_copy_flag_by_json(req.get(), "copyChn", "copyCnt"), c.mask) << c.json;
    }
    EXPECT_EQ(get_copy_flag_by_json(nullptr, "copyChn", "copyCnt"), 0u);
}

// ---- alarm-output pair ----

TEST(AlarmOutPair, ElementsFillTheirEntryOnly)
{
    AlarmOutPair pair[2];
    memset(pair, 0, sizeof pair);
    // The request below has one element, so this text must survive: entries without an element are
    // not cleared, and a caller who wants them empty has to prepare the pair.
    strcpy(pair[1].text, "kept");
    JsonPtr one = parse(R"({"triChnAlarms":["first"]})");
    ASSERT_EQ(get_event_chn_alarmout_by_object(6, one.get(), "triChnAlarms", pair), 0);
    std::vector<uint8_t> b = bytes_of(pair);
    // Each entry is two 4-byte numbers and a 68-byte text, 76 bytes in all.
    ASSERT_EQ(b.size(), 152u);
    EXPECT_EQ(le32(b, 0), 6);
    EXPECT_EQ(le32(b, 4), 0);
    EXPECT_EQ(cstr_at(b, 8, 68), "first");
    EXPECT_EQ(cstr_at(b, 76 + 8, 68), "kept");

    std::string long_text(80, 'z');
    JsonPtr two = parse(R"({"triChnAlarms":["a",")" + long_text + R"("]})");
    ASSERT_EQ(get_event_chn_alarmout_by_object(6, two.get(), "triChnAlarms", pair), 0);
    EXPECT_EQ(pair[1].chnid, 6);
    EXPECT_EQ(pair[1].index, 1);
    // The text is cut at 64 characters, although the field has 68 bytes.
    EXPECT_EQ(std::string(pair[1].text), long_text.substr(0, 64));

    EXPECT_EQ(get_event_chn_alarmout_by_object(6, two.get(), "absent", pair), -1);
    EXPECT_EQ(get_event_chn_alarmout_by_object(6, two.get(), "triChnAlarms", nullptr), -1);
    // A null text becomes an empty one, so the answer always has both elements.
    EXPECT_EQ(take_text(get_event_chn_alarmout_object("x", nullptr)), R"(["x",""])");
}

// ---- white light ----

TEST(WhiteLight, ArrayAndObjectShapesStoreTheSameEntry)
{
    // A table takes 65536 bytes, so it is kept on the heap.
    auto a = std::make_unique<WhiteLedTable>();
    auto o = std::make_unique<WhiteLedTable>();
    JsonPtr ra = parse(R"({"w":[[2,1,30]]})");
    JsonPtr ro = parse(R"({"w":[{"chnid":2,"mode":1,"time":30}]})");
    ASSERT_EQ(get_white_params_by_json(9, a.get(), ra.get(), "w"), 0);
    ASSERT_EQ(get_white_params_by_json(9, o.get(), ro.get(), "w"), 0);
    // The element's shape must leave no trace, so the two tables are compared byte for byte.
    EXPECT_EQ(memcmp(a.get(), o.get(), sizeof *a), 0);
    std::vector<uint8_t> b = bytes_of(*a);
    ASSERT_EQ(b.size(), 65536u);
    // Each source channel owns a block of 64 entries of 16 bytes, so channel 9 begins at 9216.
    size_t off = 9 * 1024;
    // The source channel comes from the argument and is not part of the request; the three request
    // values follow it in the order of the array form.
    EXPECT_EQ(le32(b, off + 0), 9);
    EXPECT_EQ(le32(b, off + 4), 2);
    EXPECT_EQ(le32(b, off + 8), 1);
    EXPECT_EQ(le32(b, off + 12), 30);
    EXPECT_TRUE(all_zero(b.data() + off + 16, 65536 - off - 16));
    EXPECT_TRUE(all_zero(b.data(), off));
}

TEST(WhiteLight, SeventyEntriesStoreTheFirstSixtyFour)
{
    std::string arr = "[";
    for (int i = 0; i < 70; ++i)
        arr += (i ? ",[" : "[") + std::to_string(i) + ",1," + std::to_string(100 + i) + "]";
    JsonPtr req = parse("{\"w\":" + arr + "]}");
    auto t = std::make_unique<WhiteLedTable>();
    memset(t.get(), 0x7F, sizeof *t);
    ASSERT_EQ(get_white_params_by_json(63, t.get(), req.get(), "w"), 0);
    EXPECT_EQ(t->block[63].entry[63].chnid, 63);
    // Element 63 carries 100 + 63 = 163. Elements 64 to 69 have no entry left in the block and are
    // dropped without an error.
    EXPECT_EQ(t->block[63].entry[63].time, 163);
    EXPECT_TRUE(all_zero(t.get(), 63 * 1024)) << "the whole table is cleared";

    // Source channel 63 is the last one, so this also covers the upper end of the stored channels.
    ASSERT_EQ(write_whiteled_params_all(SQLITE_FILE_NAME, t->block[63].entry, "video_loss_white_led_params", 63), 0);
    JsonPtr out(get_white_params_json_object(63, "video_loss_white_led_params"));
    ASSERT_EQ(json_array_len(out.get()), 64u);
    EXPECT_EQ(to_text(json_array_at(out.get(), 63)), R"({"chnid":63,"mode":1,"time":163})");
}

TEST(WhiteLight, EmptyArrayStillNamesTheSourceChannel)
{
    auto t = std::make_unique<WhiteLedTable>();
    JsonPtr req = parse(R"({"w":[], "x":[[1,2,3], null, [4,5,6]]})");
    ASSERT_EQ(get_white_params_by_json(5, t.get(), req.get(), "w"), 0);
    // Entry 0 gets its source channel even without any element, so a cleared list still says which
    // channel it belongs to.
    EXPECT_EQ(t->block[5].entry[0].srcChn, 5);
    EXPECT_EQ(t->block[5].entry[0].chnid, 0);

    ASSERT_EQ(get_white_params_by_json(5, t.get(), req.get(), "x"), 0);
    // The null ends the list and [4,5,6] behind it is lost. In a schedule row a null cell merely
    // stays empty and the cells after it are still read.
    EXPECT_EQ(t->block[5].entry[0].chnid, 1);
    EXPECT_TRUE(all_zero(&t->block[5].entry[1], 2 * 16)) << "the walk stops at a missing element";

    for (int chn : {-1, 64})
        EXPECT_EQ(get_white_params_by_json(chn, t.get(), req.get(), "w"), -1) << chn;
    EXPECT_EQ(get_white_params_by_json(5, t.get(), req.get(), "absent"), -1);
    EXPECT_EQ(get_white_params_by_json(5, nullptr, req.get(), "w"), -1);
}

TEST(WhiteLight, StoreRoundTripCopiesAndUnknownTables)
{
    auto t = std::make_unique<WhiteLedTable>();
    JsonPtr req = parse(R"({"w":[{"chnid":3,"mode":2,"time":10},{"chnid":0,"mode":1,"time":0}]})");
    ASSERT_EQ(get_white_params_by_json(1, t.get(), req.get(), "w"), 0);
    ASSERT_EQ(write_whiteled_params_all(SQLITE_FILE_NAME, t->block[1].entry, "motion_white_led_params", 1), 0);
    // The entry with chnid 0 comes back here, unlike a PTZ action for channel 0, which the answer
    // leaves out.
    const char *expect = R"([{"chnid":3,"mode":2,"time":10},{"chnid":0,"mode":1,"time":0}])";
    EXPECT_EQ(take_text(get_white_params_json_object(1, "motion_white_led_params")), expect);

    ASSERT_EQ(copy_whiteled_params(SQLITE_FILE_NAME, t->block[1].entry, "motion_white_led_params", 1ull << 40), 0);
    EXPECT_EQ(take_text(get_white_params_json_object(40, "motion_white_led_params")), expect);
    WhiteLedBlock block;
    WhiteLedKey key = {40, "motion_white_led_params"};
    // Starts at -1, so the function has to set it; the refused read further down must set it as
    // well, to 0.
    int count = -1;
    ASSERT_EQ(read_whiteled_params(SQLITE_FILE_NAME, block.entry, &key, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(block.entry[1].srcChn, 40) << "copies name their own channel";

    EXPECT_EQ(write_whiteled_params_all(SQLITE_FILE_NAME, t->block[1].entry, "no_such_table", 1), -1);
    EXPECT_EQ(write_whiteled_params_all(SQLITE_FILE_NAME, t->block[1].entry, "motion_white_led_params", 64), -1);
    // A refused table, a channel out of range and a channel without entries all answer an empty
    // array, so the caller cannot tell them apart.
    EXPECT_EQ(take_text(get_white_params_json_object(1, "no_such_table")), "[]");
    EXPECT_EQ(take_text(get_white_params_json_object(64, "motion_white_led_params")), "[]");
    EXPECT_EQ(take_text(get_white_params_json_object(2, "motion_white_led_params")), "[]");
    // With the field filled to its last byte, the search for the end of the name must stop at the
    // field's size.
    memset(key.name, 'm', sizeof key.name); // unterminated
    EXPECT_EQ(read_whiteled_params(SQLITE_FILE_NAME, block.entry, &key, &count), -1);
    EXPECT_EQ(count, 0);
}

TEST(WhiteLight, PeopleCountingTable)
{
    WhiteLedBlock entries;
    // This parser gets the entries of one channel rather than the whole table and clears nothing,
    // so the caller has to zero them first.
    memset(&entries, 0, sizeof entries);
    entries.entry[1].chnid = 0x55; // left as prepared: the walk stops at the array's end
    JsonPtr req = parse(R"({"w":[[7,1,20]]})");
    ASSERT_EQ(get_pcnt_white_params_by_json(3, entries.entry, req.get(), "w"), 0);
    EXPECT_EQ(entries.entry[0].srcChn, 3);
    EXPECT_EQ(entries.entry[0].chnid, 7);
    EXPECT_EQ(entries.entry[1].chnid, 0x55);
    // Back to zero before the store, because the answer below must list a single entry.
    entries.entry[1].chnid = 0;
    ASSERT_EQ(write_peoplecnt_wled_params(SQLITE_FILE_NAME, entries.entry, 3), 0);
    EXPECT_EQ(take_text(get_pcnt_white_params_json_object(3)), R"([{"chnid":7,"mode":1,"time":20}])");
    EXPECT_EQ(take_text(get_pcnt_white_params_json_object(-1)), "[]");
    EXPECT_EQ(get_pcnt_white_params_by_json(3, entries.entry, req.get(), "absent"), -1);
}

// ---- HTTP notification ----

TEST(HttpNotification, TextsAreCutAndCopiedPlain)
{
    // The percent sequences would act as conversions if the text were ever used as a format. The
    // url has 16 + 600 characters, so it is cut to 512.
    std::string url = "http://h/%s%n%x?" + std::string(600, 'u');
    std::string user(120, 'n');
    std::string pass(80, 'p');
    JsonPtr req = parse(R"({"h":{"url":")" + url + R"(","username":")" + user + R"(","password":")" + pass + R"("}})");
    HttpNotificationRecord rec;
    // No byte is zero beforehand, so the terminators and the last byte must be written by the
    // parser.
    memset(&rec, 0x33, sizeof rec);
    ASSERT_EQ(get_http_params_by_json(12, &rec, req.get(), "h"), 0);
    std::vector<uint8_t> b = bytes_of(rec);
    // 4 + 513 + 97 + 65 = 679 bytes of fields and one of padding. The padding is checked too,
    // because the record is stored as raw bytes.
    ASSERT_EQ(b.size(), 680u);
    EXPECT_EQ(le32(b, 0), 12);
    EXPECT_EQ(cstr_at(b, 4, 513), url.substr(0, 512));
    EXPECT_EQ(b[4 + 512], 0);
    EXPECT_EQ(cstr_at(b, 517, 97), user.substr(0, 96));
    EXPECT_EQ(cstr_at(b, 614, 65), pass.substr(0, 64));
    EXPECT_EQ(b[679], 0);

    EXPECT_EQ(get_http_params_by_json(12, &rec, req.get(), "absent"), -1);
    JsonPtr bad = parse(R"({"h":"text"})");
    // A text in place of the object is refused just like a missing key.
    EXPECT_EQ(get_http_params_by_json(12, &rec, bad.get(), "h"), -1);
}

TEST(HttpNotification, StoredPasswordIsNeverAnsweredAndTheMaskKeepsIt)
{
    const char *table = "motion_http_notification_params";
    JsonPtr req = parse(R"({"h":{"url":"http://x/%s","username":"u","password":"secret1"}})");
    HttpNotificationRecord rec;
    ASSERT_EQ(get_http_params_by_json(8, &rec, req.get(), "h"), 0);
    ASSERT_EQ(write_http_notification_params(SQLITE_FILE_NAME, &rec, table), 0);
    // json-c prints '/' as "\/" in this layout; the "%s" comes through unchanged.
    EXPECT_EQ(take_text(get_http_params_json_object(8, table)),
              R"({"chnId":8,"url":"http:\/\/x\/%s","username":"u","password":"********"})");

    // The browser sends the mask back unchanged with the same url and a new user name: kept.
    JsonPtr again = parse(R"({"h":{"url":"http://x/%s","username":"u2","password":"********"}})");
    // The parser is not told the table and so cannot look up the stored password; the mask is
    // resolved by the write, which knows both table and channel.
    ASSERT_EQ(get_http_params_by_json(8, &rec, again.get(), "h"), 0);
    ASSERT_EQ(write_http_notification_params(SQLITE_FILE_NAME, &rec, table), 0);
    HttpNotificationRecord stored;
    // Reading the record returns the real password; the mask is put in only when the answer is
    // built.
    ASSERT_EQ(read_http_notification_params(SQLITE_FILE_NAME, &stored, table, 8), 0);
    EXPECT_STREQ(stored.username, "u2");
    EXPECT_STREQ(stored.password, "secret1");

    // The mask with a new url: the stored password never goes there.
    JsonPtr moved = parse(R"({"h":{"url":"http://y","username":"u","password":"********"}})");
    ASSERT_EQ(get_http_params_by_json(8, &rec, moved.get(), "h"), 0);
    ASSERT_EQ(write_http_notification_params(SQLITE_FILE_NAME, &rec, table), 0);
    HttpNotificationRecord after;
    ASSERT_EQ(read_http_notification_params(SQLITE_FILE_NAME, &after, table, 8), 0);
    EXPECT_STREQ(after.url, "http://y");
    // The password is dropped rather than the request refused, so after changing the url the user
    // has to type the password again.
    EXPECT_STREQ(after.password, "");

    // An empty password is a real value, unlike the mask, and clears what is stored. The user name
    // is missing here and becomes empty too.
    JsonPtr cleared = parse(R"({"h":{"url":"http://y","password":""}})");
    ASSERT_EQ(get_http_params_by_json(8, &rec, cleared.get(), "h"), 0);
    ASSERT_EQ(write_http_notification_params(SQLITE_FILE_NAME, &rec, table), 0);
    EXPECT_EQ(take_text(get_http_params_json_object(8, table)),
              R"({"chnId":8,"url":"http:\/\/y","username":"","password":""})");

    // stored still holds the password read before channel 8 lost it. The copy takes the password
    // from this record and gives it the target's channel number.
    ASSERT_EQ(copy_http_notification_params(SQLITE_FILE_NAME, &stored, table, 1ull << 2), 0);
    ASSERT_EQ(read_http_notification_params(SQLITE_FILE_NAME, &rec, table, 2), 0);
    EXPECT_EQ(rec.chnid, 2);
    EXPECT_STREQ(rec.password, "secret1");

    // The record's own chnid selects the row, so the range check applies to it.
    rec.chnid = 64;
    EXPECT_EQ(write_http_notification_params(SQLITE_FILE_NAME, &rec, table), -1);
    rec.chnid = 1;
    EXPECT_EQ(write_http_notification_params(SQLITE_FILE_NAME, &rec, "motion_white_led_params"), -1);
    // Unlike the list answers, this one stays an object for a channel out of range: it repeats the
    // number and leaves the texts empty.
    EXPECT_EQ(take_text(get_http_params_json_object(70, table)),
              R"({"chnId":70,"url":"","username":"","password":""})");
}

// ---- alarm audio ----

TEST(AlarmAudio, MaskHasABitPerPresentClip)
{
    struct {
        int id;
        // Only the value 1 sets the bit: clip 5 with 2 and clip 6 with 0 are both left out.
        int enable;
    } clips[] = {{0, 1}, {3, 1}, {5, 2}, {9, 1}, {6, 0}};
    for (auto c : clips) {
        AlarmAudioFile f;
        memset(&f, 0, sizeof f);
        f.id = c.id;
        f.enable = c.enable;
        ASSERT_EQ(write_alarm_audio_file(SQLITE_FILE_NAME, &f), 0);
    }
    // Bits 0, 3 and 9 give 1 + 8 + 512 = 521.
    EXPECT_EQ(get_audio_file_id_mask(), (1 << 0) | (1 << 3) | (1 << 9));
    // 9 was accepted above, so 10 is the first id beyond the range.
    AlarmAudioFile f = {10, 1, "x"};
    EXPECT_EQ(write_alarm_audio_file(SQLITE_FILE_NAME, &f), -1);
}

// ---- PTZ actions ----

TEST(PtzActions, EntriesAtTheirOffsets)
{
    JsonPtr arr = parse(R"([{"acto_ptz_channel":3,"acto_ptz_type":1,"acto_ptz_preset":4,"acto_ptz_patrol":5,"acto_ptz_pattern":6},
                           {"acto_ptz_channel":"x"}, 7])");
    PtzActionTable t;
    memset(&t, 0x66, sizeof t);
    ASSERT_EQ(get_ptz_params_by_json(11, 1, arr.get(), &t), 0);
    std::vector<uint8_t> b = bytes_of(t);
    // 64 entries of seven 4-byte numbers, 28 bytes each.
    ASSERT_EQ(b.size(), 1792u);
    // The source channel comes first, then the PTZ channel, a word that stays 0, and then type,
    // preset, patrol and pattern.
    const int32_t first[] = {11, 3, 0, 1, 4, 5, 6};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(le32(b, 4 * i), first[i]) << "field " << i;
    // A text as channel and a bare number still use up an entry each: the source channel is set
    // and the rest reads as 0.
    for (int e = 1; e < 3; ++e) {
        EXPECT_EQ(le32(b, 28 * e), 11);
        for (int i = 1; i < 7; ++i)
            EXPECT_EQ(le32(b, 28 * e + 4 * i), 0) << e << "/" << i;
    }
    EXPECT_TRUE(all_zero(b.data() + 3 * 28, 1792 - 3 * 28));

    for (int chn : {-1, 64})
        EXPECT_EQ(get_ptz_params_by_json(chn, 1, arr.get(), &t), -1);
    EXPECT_EQ(get_ptz_params_by_json(1, 1, nullptr, &t), -1);
    EXPECT_EQ(get_ptz_params_by_json(1, 1, arr.get(), nullptr), -1);
}

TEST(PtzActions, ChannelZeroIsStoredButNotReturned)
{
    JsonPtr arr = parse(R"([{"acto_ptz_channel":0,"acto_ptz_type":2,"acto_ptz_preset":9},
                           {"acto_ptz_channel":5,"acto_ptz_type":1,"acto_ptz_preset":2,"acto_ptz_patrol":3,"acto_ptz_pattern":4}])");
    // This call returns 1 on success and 0 on failure, unlike the neighbouring functions with 0
    // and -1, so its result must not be checked the same way.
    ASSERT_EQ(set_ptz_params_by_json(6, kPtzEventMotion, arr.get()), 1);
    // The answer leaves out the entry for channel 0 as well as the pattern value; the direct read
    // below shows that both are stored.
    EXPECT_EQ(take_text(get_ptz_params_json_object(kPtzEventMotion, 6)),
              R"([{"acto_ptz_channel":5,"acto_ptz_type":1,"acto_ptz_preset":2,"acto_ptz_patrol":3}])");
    PtzActionTable t;
    int count = 0;
    ASSERT_EQ(read_ptz_params(SQLITE_FILE_NAME, &t, kPtzEventMotion, 6, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(t.entry[0].preset, 9);
    EXPECT_EQ(t.entry[1].pattern, 4);

    EXPECT_EQ(take_text(get_ptz_params_json_object(kPtzEventVideoLoss, 6)), "[]") << "kinds are kept apart";
    EXPECT_EQ(take_text(get_ptz_params_json_object(kPtzEventMotion, 64)), "[]");
}

TEST(PtzActions, PeopleCountingHasItsOwnTable)
{
    JsonPtr arr = parse(R"([{"acto_ptz_channel":2,"acto_ptz_type":1}])");
    ASSERT_EQ(set_ptz_params_by_json(4, kPtzEventPeopleCnt, arr.get()), 1);
    EXPECT_EQ(take_text(get_ptz_params_json_object(kPtzEventPeopleCnt, 4)),
              R"([{"acto_ptz_channel":2,"acto_ptz_type":1,"acto_ptz_preset":0,"acto_ptz_patrol":0}])");
    PtzActionTable t;
    int count = 0;
    // read_ptz_params does not reach the people-counting table: it reports 1, nothing stored,
    // although the set above succeeded.
    EXPECT_EQ(read_ptz_params(SQLITE_FILE_NAME, &t, kPtzEventPeopleCnt, 4, &count), 1);
    EXPECT_EQ(count, 0);

    // Missing actions and a channel out of range both give 0, this function's failure value.
    EXPECT_EQ(set_ptz_params_by_json(4, kPtzEventMotion, nullptr), 0);
    EXPECT_EQ(set_ptz_params_by_json(64, kPtzEventMotion, arr.get()), 0);
}

TEST(PtzActions, CopyStoresEachChannelAsSource)
{
    JsonPtr arr = parse(R"([{"acto_ptz_channel":2,"acto_ptz_type":1}])");
    PtzActionTable t, out;
    // Parsed for source channel 0, so the 31 expected below can only come from the copy.
    ASSERT_EQ(get_ptz_params_by_json(0, 1, arr.get(), &t), 0);
    // Bit 31 is the sign bit of a 32-bit number, so the mask has to be handled as 64 bits
    // throughout.
    ASSERT_EQ(copy_ptz_params_all(SQLITE_FILE_NAME, &t, 1, (1ull << 30) | (1ull << 31)), 0);
    int count = 0;
    ASSERT_EQ(read_ptz_params(SQLITE_FILE_NAME, &out, 1, 31, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out.entry[0].srcChn, 31);
    EXPECT_EQ(out.entry[0].ptzChn, 2);
}

TEST(PtzActions, SmartEventKinds)
{
    // Kinds 0 to 8 map to the kind plus 5, so 8 gives 13; numbers on either side of that range
    // give -1.
    const int cases[][2] = {{-1, -1}, {0, 5}, {4, 9}, {8, 13}, {9, -1}, {100, -1}};
    for (auto &c : cases)
        EXPECT_EQ(get_smart_event_ptz_type(c[0]), c[1]) << c[0];
}

// ---- request text ----

TEST(RequestText, ParsesOnlyJson)
{
    EXPECT_EQ(get_request_tokener_json_object(nullptr), nullptr);
    EXPECT_EQ(get_request_tokener_json_object("not json"), nullptr);
    // The text is valid so far but unfinished. json-c can wait for more input at this point, so
    // the function has to treat a partial text as a failure.
    EXPECT_EQ(get_request_tokener_json_object("{\"a\":"), nullptr);
    JsonPtr ok(get_request_tokener_json_object(R"({"a":1})"));
    EXPECT_EQ(to_text(ok.get()), R"({"a":1})");
}

TEST(RequestText, SectionInfo)
{
    // The section begins behind the first marker and ends at '?' or at the end of the text; a
    // blank or a second marker does not end it. The size includes the terminator, so 4 keeps "eng"
    // and 1 keeps nothing, and a cut still returns 0.
    struct Case {
        const char *text;
        const char *marker;
        int size;
        int rc;
        const char *out;
    } cases[] = {
        {"a=1&lang=en?x=2", "lang=", 16, 0, "en"},
        {"lang=english", "lang=", 16, 0, "english"},
        {"lang=english", "lang=", 4, 0, "eng"},
        {"lang=english", "lang=", 1, 0, ""},
        {"lang=?rest", "lang=", 16, 0, ""},
        {"lang=a lang=b", "lang=", 16, 0, "a lang=b"},
        {"nothing here", "lang=", 16, -1, ""},
        {"lang=x", "lang=", 0, -1, "?"},
        {"lang=x", "lang=", -5, -1, "?"},
        {nullptr, "lang=", 16, -1, ""},
        {"lang=x", nullptr, 16, -1, ""},
    };
    for (const Case &c : cases) {
        // The '?' shows whether the buffer was written: a size of 0 or less leaves it alone, while
        // the other failures replace it with an empty text.
        char buf[16] = "?";
        EXPECT_EQ(get_section_info(c.text, c.marker, buf, c.size), c.rc) << (c.text ? c.text : "(null)");
        EXPECT_STREQ(buf, c.out) << (c.text ? c.text : "(null)") << " size " << c.size;
    }
    EXPECT_EQ(get_section_info("a", "a", nullptr, 4), -1);
}

} // namespace

// The answer form prints exactly as the tree does, for every layout the answers use, including
// texts that need escaping, multi-byte texts and unterminated ones.
TEST(Schedule, AnswerFormPrintsAsTheTree)
{
    // The first three need no escaping. The rest cover quotes, backslashes, control characters,
    // slashes, UTF-8 and bytes that are not valid UTF-8.
    const char *texts[] = {"", "08:00", "23:59", "a\"b", "back\\slash", "tab\there", "caf\xc3\xa9", "/x/",
                           "\x01\x1f", "\xff\xfe"};
    const int layouts[] = {JSON_C_TO_STRING_PLAIN, JSON_C_TO_STRING_SPACED,
                           JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE,
                           JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE};
    // The seed is fixed, so each run draws the same values and a failing round can be repeated.
    // The arithmetic is unsigned and wraps by definition.
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (int round = 0; round < 40; ++round) {
        auto rec = std::make_unique<WeekSchedule>();
        memset(rec.get(), 0, sizeof *rec);
        // Even rounds draw from the first three texts only, odd rounds from all ten, so records
        // without escapes are tested on their own too.
        bool plain_only = round % 2 == 0;
        for (int d = 0; d < 8; ++d)
            for (int s = 0; s < 14; ++s) {
                // Fourteen segments are filled, two more than an answer shows, so both forms must
                // leave out the same ones.
                ScheduleSegment &seg = rec->day[d].segment[s];
                const char *a = texts[next() % (plain_only ? 3 : 10)];
                const char *b = texts[next() % (plain_only ? 3 : 10)];
                // The copy stops one byte short of the field; the memset above supplies the
                // terminator.
                strncpy(seg.startTime, a, sizeof seg.startTime - 1);
                strncpy(seg.endTime, b, sizeof seg.endTime - 1);
                // Shifting by 0 to 30 bits gives numbers of very different lengths and of both
                // signs.
                seg.actionType = static_cast<int32_t>(next()) >> (next() % 31);
            }
        if (round == 5)
            memset(rec->day[3].segment[4].startTime, 'A', 32); // no terminator
        JsonPtr tree(get_schedule_json_object(rec.get()));
        JsonPtr answer(get_schedule_json_answer(rec.get()));
        // One answer object is printed in each layout, so it must follow the flags given at
        // printing time rather than a text fixed when it was built.
        for (int flags : layouts)
            ASSERT_EQ(std::string(json_object_to_json_string_ext(answer.get(), flags)),
                      std::string(json_object_to_json_string_ext(tree.get(), flags)))
                << "round " << round << " flags " << flags;
        // Inside an answer object too, as the handlers use it.
        JsonPtr outer(json_object_new_object());
        // json_object_object_add takes over the reference it is given, so json_object_get adds one
        // first; otherwise outer and answer would both release the same object.
        json_object_object_add(outer.get(), "effective", json_object_get(answer.get()));
        JsonPtr outer_tree(json_object_new_object());
        json_object_object_add(outer_tree.get(), "effective", json_object_get(tree.get()));
        // json_object_to_json_string prints in the spaced layout, here with the schedule one level
        // deeper than in the checks above.
        EXPECT_EQ(std::string(json_object_to_json_string(outer.get())),
                  std::string(json_object_to_json_string(outer_tree.get())));
    }
}
