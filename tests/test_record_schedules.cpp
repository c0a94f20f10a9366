// Record schedules and modes ("/6040"-"/6043"): the schedule's own byte layout, the copy to
// channels with its masks, the listing bound and the all-or-nothing mode change.
#include "core/records/record.h"
#include "tests/record_status_test.h"

namespace {

// The tests set up stored records through seed_mode, send a request and then compare the stored
// bytes, the messages the daemon received and the log. Schedules are checked as raw bytes at fixed
// offsets, so a changed field order or size fails here even if the reading and writing code still
// agree with each other.
class RecordSchedules : public RecordStatusTest {
protected:
    // The buffer starts as zeros and is filled in place as a RecordSchedule, so a channel without
    // stored data compares equal to a zero-filled vector.
    std::vector<uint8_t> schedule_bytes(int chn)
    {
        return in_store([&] {
            std::vector<uint8_t> b(sizeof(RecordSchedule));
            read_record_schedule(SQLITE_FILE_NAME, reinterpret_cast<RecordSchedule *>(b.data()), chn);
            return b;
        });
    }
    RecordRecord record(int chn)
    {
        return stored<RecordRecord>([&](RecordRecord *r) { read_record(SQLITE_FILE_NAME, r, chn); });
    }
    // Reads the whole record before changing the mode, so the write back keeps the channel's other
    // settings.
    void seed_mode(int chn, int mode)
    {
        seed([&] {
            RecordRecord r = {};
            read_record(SQLITE_FILE_NAME, &r, chn);
            r.mode = mode;
            write_record(SQLITE_FILE_NAME, &r);
        });
    }
};

// Day 0: whole day on with action 3 and two plans; day 1: whole day off (its action dropped) and a
// plan 47 beside malformed plans; day 2 onwards left out.
const char kScheduleRequest[] =
    "{\"cnt\":3,\"chnid\":[0,5,99],\"recordplanmode\":1,\"schedule\":["
    "{\"wholedayEnable\":1,\"wholedayActionType\":3,\"plans\":[[\"00:00\",\"08:30\",2],[\"09:00\",\"23:59\",1]]},"
    "{\"wholedayEnable\":0,\"wholedayActionType\":7,\"plans\":[" 
    "\"bad\",[1,2,3],[],[\"01:00\"]]}]}";

} // namespace

// One request covers three kinds of target: channel 0 whose mode changes, channel 5 whose mode
// already matches, and 99, which is no valid channel.
TEST_F(RecordSchedules, copy_writes_targets_sends_masks_and_logs_last_channel)
{
    seed_mode(5, 1); // already in the plan's mode: not a changed channel
    EXPECT_EQ(post_json("/6041", kScheduleRequest).body, "OK");

    std::vector<uint8_t> s = schedule_bytes(5);
    // A plan takes 68 bytes: two 32-byte texts and a 4-byte action. A day is 48 plans (3264 bytes)
    // plus the whole-day switch and its action, 3272 in all. Eight days take 26176, and 4 more
    // bytes follow them.
    ASSERT_EQ(s.size(), 26180u);
    EXPECT_EQ(le32(s, 3264), 1);
    EXPECT_EQ(le32(s, 3268), 3);
    EXPECT_EQ(cstr_at(s, 0, 32), "00:00");
    EXPECT_EQ(cstr_at(s, 32, 32), "08:30");
    EXPECT_EQ(le32(s, 64), 2);
    EXPECT_EQ(cstr_at(s, 68, 32), "09:00");
    EXPECT_EQ(cstr_at(s, 68 + 32, 32), "23:59");
    EXPECT_EQ(le32(s, 68 + 64), 1);
    EXPECT_EQ(le32(s, 3272 + 3264), 0);
    EXPECT_EQ(le32(s, 3272 + 3268), 0); // whole day off: its action is not kept
    // A malformed plan still uses up its slot. Entry 1 of day 1 is [1,2,3]: its numbers leave both
    // texts empty, but the third element is stored as the action. The one-element entry lands in
    // slot 3, not in the first free one.
    EXPECT_EQ(cstr_at(s, 3272 + 68, 32), "");  // texts only from strings
    EXPECT_EQ(le32(s, 3272 + 68 + 64), 3);
    EXPECT_EQ(cstr_at(s, 3272 + 3 * 68, 32), "01:00");
    EXPECT_EQ(schedule_bytes(0), s);
    EXPECT_EQ(schedule_bytes(1), std::vector<uint8_t>(26180, 0));
    EXPECT_EQ(record(0).mode, 1);

    ASSERT_TRUE(daemon->wait_for(1411));
    // Code 1413 carries only the channels whose mode changed, so bit 0 alone. Code 1411 carries
    // every valid target, bits 0 and 5, which is 0x21. Waiting for 1411 is enough for both only
    // while 1413 is sent first.
    EXPECT_EQ(daemon->messages(1413).at(0).payload, bytes_of(uint64_t{1}));
    EXPECT_EQ(daemon->messages(1411).at(0).payload, bytes_of(uint64_t{0x21}));
    LogEntry log = only_log_entry();
    EXPECT_EQ(log.parameter, 907);
    // The log holds the last listed number plus one, 99 + 1, even though 99 is left out of both
    // masks.
    EXPECT_EQ(log.chn_no, 100);

    // The stored schedule read back: 8 days of 48 plans in the answer's key order.
    ParsedJson got(get("/6040", "5").body);
    ASSERT_NE(got.obj, nullptr);
    EXPECT_EQ(json_object_get_int(got.at("id")), 5);
    json_object *days = got.at("schedule");
    ASSERT_EQ(json_object_array_length(days), 8u);
    json_object *day0 = json_object_array_get_idx(days, 0);
    json_object *plans = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(day0, "plans", &plans));
    ASSERT_EQ(json_object_array_length(plans), 48u);
    EXPECT_EQ(json_compact(json_object_array_get_idx(plans, 1)),
              "{\"startTime\":\"09:00\",\"endTime\":\"23:59\",\"actionType\":1}");
    // The plans array belongs to day0 and is freed by this call, so the checks on it have to come
    // first. What remains shows the order of the two other keys.
    json_object_object_del(day0, "plans");
    EXPECT_EQ(json_compact(day0), "{\"wholedayEnable\":1,\"wholedayActionType\":3}");
}

TEST_F(RecordSchedules, schedule_requests_refused_without_answer)
{
    // Channels run from 0 to 63, and trailing letters are refused, while the spaces in \" 2 \"
    // further down are accepted.
    for (const char *q : {"64", "-1", "x", "", "5x"})
        EXPECT_EQ(get("/6040", q).raw, "") << q;
    // The array alone is not enough: without cnt the request is dropped with no output at all.
    EXPECT_EQ(post_json("/6041", "{\"chnid\":[1],\"schedule\":[]}").raw, "");
    EXPECT_EQ(post_json("/6041", "nope").raw, "");
    EXPECT_TRUE(codes().empty());
    // A stored text without its terminator is read within its field.
    seed([] {
        RecordSchedule s;
        memset(&s, 'A', sizeof s);
        copy_record_schedules(SQLITE_FILE_NAME, &s, 1ULL << 2);
    });
    ParsedJson got(get("/6040", " 2 ").body);
    // Day 7, plan 47 is the last plan of the schedule. Its start text fills all 32 bytes, so a
    // read that looked for a terminator would run on into the end text.
    json_object *plan = json_object_array_get_idx(
        json_object_object_get(json_object_array_get_idx(got.at("schedule"), 7), "plans"), 47);
    EXPECT_EQ(std::string(json_object_get_string(json_object_object_get(plan, "startTime"))), std::string(32, 'A'));
}

TEST_F(RecordSchedules, copy_walk_is_bounded_by_cnt_array_and_64)
{
    std::string many = "{\"cnt\":1000,\"recordplanmode\":2,\"chnid\":[";
    // Entries 0 to 62 name their own channel and entry 63 is 1000, which is out of range. The mask
    // therefore has bits 0 to 62 set and bit 63 clear. The last six entries repeat channels 0 to
    // 5.
    for (int i = 0; i < 70; ++i)
        many += std::to_string(i % 64 == 63 ? 1000 : i % 64) + (i < 69 ? "," : "");
    many += "]}";
    EXPECT_EQ(post_json("/6041", many).body, "OK");
    ASSERT_TRUE(daemon->wait_for(1411));
    EXPECT_EQ(le64(daemon->messages(1411)[0].payload, 0), 0x7FFFFFFFFFFFFFFFULL);
    // Here cnt is the smaller bound: the walk stops after channel 4 and never reaches 6. A request
    // without a schedule or a plan mode is still accepted.
    EXPECT_EQ(post_json("/6041", "{\"cnt\":1,\"chnid\":[4,6]}").body, "OK");
    ASSERT_TRUE(daemon->wait_for(1411, 2));
    EXPECT_EQ(le64(daemon->messages(1411)[1].payload, 0), 1ULL << 4);
}

TEST_F(RecordSchedules, modes_list_bounded_by_max_cameras)
{
    seed_mode(1, 2);
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "3"}), 0);
    EXPECT_EQ(get("/6042").body, "{\"records\":[{\"id\":0,\"mode\":0},{\"id\":1,\"mode\":2},{\"id\":2,\"mode\":0}]}");
    // A setting above 64 is cut to the 64 channels that can have a record.
    ASSERT_EQ(nvr_db({"set-param", "max_cameras", "500"}), 0);
    ParsedJson all(get("/6042").body);
    EXPECT_EQ(json_object_array_length(all.at("records")), 64u);
}

// The id in an entry is not used as the target: the entry with id 7 is first and sets channel 0,
// the one with id 3 sets channel 1, and channel 7 keeps its mode. Code 1407 goes out once per
// entry with the channel as payload, but the request is logged once.
TEST_F(RecordSchedules, set_modes_maps_entry_index_to_channel)
{
    EXPECT_EQ(post_json("/6043", "{\"records\":[{\"id\":7,\"mode\":2},{\"id\":3,\"mode\":1}]}").body, "OK");
    EXPECT_EQ(record(0).mode, 2);
    EXPECT_EQ(record(1).mode, 1);
    EXPECT_EQ(record(7).mode, 0);
    ASSERT_TRUE(daemon->wait_for(1407, 2));
    EXPECT_EQ(daemon->messages(1407)[0].payload, bytes_of(int32_t{0}));
    EXPECT_EQ(daemon->messages(1407)[1].payload, bytes_of(int32_t{1}));
    EXPECT_EQ(only_log_entry().parameter, 905);
}

TEST_F(RecordSchedules, set_modes_refuses_whole_request_on_any_bad_entry)
{
    std::string too_many = "{\"records\":[";
    // Each of the 65 entries is valid by itself, so only their number can cause the refusal.
    for (int i = 0; i < 65; ++i)
        too_many += std::string("{\"id\":1,\"mode\":1}") + (i < 64 ? "," : "");
    too_many += "]}";
    // Apart from the non-array and the overlong list, each request opens with a valid entry and
    // fails on the second. Channel 0 still at mode 0 afterwards shows that all entries are checked
    // before the first one is written.
    const std::string bad[] = {
        "{\"records\":[{\"id\":0,\"mode\":1},{\"id\":64,\"mode\":1}]}",
        "{\"records\":[{\"id\":0,\"mode\":1},{\"id\":1,\"mode\":3}]}",
        "{\"records\":[{\"id\":0,\"mode\":1},{\"mode\":1}]}",
        "{\"records\":[{\"id\":0,\"mode\":1},7]}",
        "{\"records\":{\"id\":0}}",
        too_many,
    };
    for (const std::string &body : bad)
        EXPECT_EQ(post_json("/6043", body).body, "ERROR") << body;
    EXPECT_EQ(record(0).mode, 0);
    EXPECT_TRUE(codes().empty());
}
