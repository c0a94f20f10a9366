// Holidays ("/6030", "/6031"): stored bytes, answer order, validation and the notices.
#include "core/records/record.h"
#include "tests/record_status_test.h"

namespace {

// Checks holidays on two ways: the record read straight from the database, and the list that
// "/6030" gives. A set request also sends a 1401 notice and a log entry, and a refused one must do
// neither.
class RecordHolidays : public RecordStatusTest {
protected:
    // Reads one record through read_holiday() and not through the web interface, so an error in
    // the JSON answer cannot hide an error in the stored bytes.
    HolidayRecord holiday(int id)
    {
        return stored<HolidayRecord>([&](HolidayRecord *h) { read_holiday(SQLITE_FILE_NAME, h, id); });
    }
};

} // namespace

TEST_F(RecordHolidays, set_stores_every_field_and_get_lists_in_order)
{
    EXPECT_EQ(get("/6030").body, "{\"holidays\":[]}");

    // The month, day and week members count from 1 to 8 across start and end, so a start value
    // stored in an end member is noticed.
    CgiResponse res = post_json("/6031", "{\"id\":3,\"enable\":1,\"name\":\"New Year\",\"type\":2,\"startYear\":2025,"
                                         "\"startMon\":1,\"startMDay\":2,\"startMWeek\":3,\"startWDay\":4,"
                                         "\"endYear\":2026,\"endMon\":5,\"endMDay\":6,\"endMWeek\":7,\"endWDay\":8}");
    EXPECT_EQ(res.body, "OK");
    std::vector<uint8_t> b = bytes_of(holiday(3));
    struct {
        size_t off;
        int32_t value;
    } want[] = {{0, 3},      {260, 1}, {264, 2}, {268, 2025}, {272, 1}, {276, 2}, {280, 3},
                {284, 4},    {288, 2026}, {292, 5}, {296, 6}, {300, 7}, {304, 8}};
    for (auto &w : want)
        EXPECT_EQ(le32(b, w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(cstr_at(b, 4, 256), "New Year");

    ASSERT_TRUE(daemon->wait_for(1401));
    // The notice has no payload, so it does not tell the daemon which holiday changed.
    EXPECT_TRUE(daemon->messages(1401)[0].payload.empty());
    LogEntry log = only_log_entry();
    EXPECT_EQ(log.sub_type, 204);
    EXPECT_EQ(log.parameter, 920);
    // The log holds the id plus one, so holiday 3 appears as 4.
    EXPECT_EQ(log.chn_no, 4);

    // Absent keys store 0; the name is cut to 255 characters.
    std::string long_name(300, 'n');
    // 255 characters and the terminator fill the name field exactly; a longer copy would run into
    // enable at offset 260. Id 0 is valid.
    EXPECT_EQ(post_json("/6031", "{\"id\":0,\"enable\":0,\"type\":0,\"name\":\"" + long_name + "\"}").body, "OK");
    EXPECT_EQ(cstr_at(bytes_of(holiday(0)), 4, 256), std::string(255, 'n'));
    // Holiday 3 was stored first but is listed second: the list follows the ids, not the order of
    // the requests.
    EXPECT_EQ(get("/6030").body,
              "{\"holidays\":[{\"id\":0,\"enable\":0,\"name\":\"" + std::string(255, 'n') +
                  "\",\"type\":0,\"startYear\":0,\"startMon\":0,\"startMDay\":0,\"startMWeek\":0,\"startWDay\":0,"
                  "\"endYear\":0,\"endMon\":0,\"endMDay\":0,\"endMWeek\":0,\"endWDay\":0},"
                  "{\"id\":3,\"enable\":1,\"name\":\"New Year\",\"type\":2,\"startYear\":2025,\"startMon\":1,"
                  "\"startMDay\":2,\"startMWeek\":3,\"startWDay\":4,\"endYear\":2026,\"endMon\":5,\"endMDay\":6,"
                  "\"endMWeek\":7,\"endWDay\":8}]}");
}

TEST_F(RecordHolidays, refused_requests_write_and_send_nothing)
{
    // Ids 32 and -1, an enable of 2 and a negative type are out of range. The rest lack a required
    // member, have an id of the wrong type or are not a JSON object.
    const char *bad[] = {
        "{\"id\":32,\"enable\":1,\"type\":0}", "{\"id\":-1,\"enable\":1,\"type\":0}",
        "{\"id\":1,\"enable\":2,\"type\":0}",  "{\"id\":1,\"enable\":1,\"type\":-1}",
        "{\"enable\":1,\"type\":0}",           "{\"id\":1,\"type\":0}",
        "{\"id\":1,\"enable\":1}",             "{\"id\":\"x\",\"enable\":1,\"type\":0}",
        "not json",                            "[1,2]",
    };
    for (const char *body : bad) {
        CgiResponse res = post_json("/6031", body);
        EXPECT_EQ(res.raw, "") << body;
    }
    // Checked once for all bodies together: no notice and no log entry was sent. The empty list
    // after it shows that nothing was stored.
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(get("/6030").body, "{\"holidays\":[]}");
}
