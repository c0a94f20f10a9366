// Recycle mode, quotas, disk groups, eSATA and auto backup ("/6204"-"/6205", "/6208"-"/6210",
// "/6220"-"/6226").
#include "tests/test_storage.h"

#include <cmath>

namespace {

class StorageMisc : public StorageTest {};

// The texts are cut to their fields and always terminated, and the rest of the record is zero.
GroupRecord group(int id, const char *channels, const char *second)
{
    GroupRecord g;
    memset(&g, 0, sizeof g);
    g.id = id;
    snprintf(g.channels, sizeof g.channels, "%s", channels);
    snprintf(g.second, sizeof g.second, "%s", second);
    return g;
}

} // namespace

// ---- recycle ----

TEST_F(StorageMisc, recycle_set_and_get)
{
    // An empty answer is enough for success here; what counts is that the daemon replied at all.
    daemon->answer(3475, {});
    CgiResponse res = post_json("/6204", "{\"mode\":2,\"esata\":1}");
    EXPECT_EQ(res.body, "{\"status\":\"OK\"}");
    // The request is two 32-bit integers, the mode at offset 0 and esata at offset 4.
    std::vector<uint8_t> b = daemon->messages(3475)[0].payload;
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(le32(b, 0), 2);
    EXPECT_EQ(le32(b, 4), 1);

    // The value -1 shows that esata is passed on as a signed number.
    RecycleRecord r = {3, -1};
    daemon->answer(3431, bytes_of(r));
    EXPECT_EQ(get("/6205").body, "{\"mode\":3,\"esata\":-1}");
    // Reading the mode sends a single zero integer, not an empty payload as the quota request
    // does.
    EXPECT_EQ(daemon->messages(3431)[0].payload, bytes_of(int32_t{0}));
    // Four bytes are only half of the eight-byte record, so the answer is refused instead of being
    // read in part.
    daemon->answer(3431, {1, 2, 3, 4});
    EXPECT_EQ(get("/6205").body, "{status:\"CGI ERROR\"}");
    daemon->silence(3475);
    EXPECT_EQ(post_json("/6204", "{\"mode\":1}").body, "{status:\"CGI ERROR\"}");
    // Checks raw and not body: for input that is no JSON, nothing at all is written, headers
    // included.
    EXPECT_EQ(post_json("/6204", "x").raw, "");
}

// ---- quota ----

TEST_F(StorageMisc, quota_answer_with_groups_disks_and_parameters)
{
    // Ids 2 and 3 are left out on purpose, so that group 4 shows whether a group is placed by its
    // id or by its turn in the store.
    seed_groups({group(0, "0110", "s0"), group(1, "1000", "s1"), group(4, "0001", "s4")});
    DiskRecord d1 = nas_disk(1, 1, "", "", "");
    // The reply shows the group number plus one, which leaves 0 free for slots that are not in
    // use. Group 2 therefore appears as 3, and group 0 of slot 5 as 1.
    d1.group = 2;
    DiskRecord d3 = nas_disk(3, 1, "", "", "");
    d3.enabled = 0;
    DiskRecord d5 = nas_disk(5, 1, "", "", ""); // group 0
    seed_disks({d1, d3, d5});
    ASSERT_EQ(nvr_db({"set-param", "group_mode", "1"}), 0);
    QuotaRecord q;
    memset(&q, 0, sizeof q);
    q.enabled = 1;
    q.count = 1;
    // The order is channel, three filler bytes, video quota, picture quota, video used, picture
    // used. The reply lists each used value before its quota, so the numbers appear there as 40,
    // 100, 3, 20.
    q.entries[0] = {5, {0, 0, 0}, 100, 20, 40, 3};
    daemon->answer(3529, bytes_of(q));
    CgiResponse res = get("/6208");
    EXPECT_TRUE(daemon->messages(3529)[0].payload.empty());
    Parsed p(res.body);
    ASSERT_NE(p.obj, nullptr) << res.body;
    EXPECT_EQ(keys_of(p.obj), (std::vector<std::string>{"enable", "quota_array", "channel", "disk", "max_chan",
                                                        "group_enable"}));
    EXPECT_EQ(json_object_to_json_string_ext(p.at("quota_array"), JSON_C_TO_STRING_PLAIN),
              std::string("[{\"channel\":5,\"video_used\":40,\"video_quota\":100,\"picture_used\":3,"
                          "\"picture_quota\":20}]"));
    json_object *ch = p.at("channel");
    // The array has a fixed 16 places; groups that are not stored give empty texts, which keeps
    // the index equal to the group id.
    ASSERT_EQ(json_object_array_length(ch), 16u);
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(ch, 0)), "0110");
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(ch, 1)), "1000");
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(ch, 15)), "");
    // Each group at its own index, also behind groups never stored.
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(ch, 2)), "");
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(ch, 4)), "0001");
    json_object *disk = p.at("disk");
    ASSERT_EQ(json_object_array_length(disk), 36u);
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 0)), 3);  // slot 1, group 2
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 1)), 0);  // slot 2 never stored
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 2)), 0);  // slot 3 not enabled
    EXPECT_EQ(json_object_get_int(json_object_array_get_idx(disk, 4)), 1);  // slot 5, group 0
    EXPECT_EQ(int_at(p.obj, "max_chan"), 32);
    EXPECT_EQ(int_at(p.obj, "group_enable"), 1);
}

TEST_F(StorageMisc, quota_entry_count_is_bounded_by_64_and_the_payload)
{
    QuotaRecord q;
    memset(&q, 0, sizeof q);
    // The record holds 64 entries, so a count of 500 would lead a reader that believed it far past
    // the end.
    q.count = 500;
    std::vector<uint8_t> full = bytes_of(q);
    std::vector<uint8_t> three = full;
    // This is the 8-byte header, three entries of 20 bytes and 7 bytes of a fourth: 75 in all. The
    // count in it still says 500, but (75 - 8) / 20 gives 3 whole entries.
    three.resize(8 + 3 * 20 + 7);
    // Changed only after full was copied, so the first two cases keep the count of 500 and only
    // the third sees -2.
    q.count = -2;
    struct Case {
        const char *name;
        std::vector<uint8_t> answer;
        size_t entries;
    } cases[] = {
        {"count beyond 64", full, 64},
        {"count beyond the payload", three, 3},
        {"negative count", bytes_of(q), 0},
        {"header only", std::vector<uint8_t>(8, 0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        daemon->answer(3529, c.answer);
        Parsed p(get("/6208").body);
        ASSERT_NE(p.obj, nullptr);
        EXPECT_EQ(json_object_array_length(p.at("quota_array")), c.entries);
    }
    // One byte less than the header is an error, while the bare header above is a valid answer
    // with an empty list.
    daemon->answer(3529, std::vector<uint8_t>(7, 0));
    EXPECT_EQ(get("/6208").body, "{status:\"CGI ERROR\"}");
}

TEST_F(StorageMisc, quota_set_payload)
{
    daemon->answer_status(3530, 0);
    std::string arr;
    // Seventy elements go in, six more than the record can hold. The remainder by 64 keeps each
    // channel in range, so it is the limit on entries and not the channel check that drops the
    // last six.
    for (int i = 0; i < 70; ++i)
        arr += std::string(i ? "," : "") + "{\"channel\":" + std::to_string(i % 64) +
               ",\"video_quota\":" + std::to_string(i * 10) + ",\"picture_quota\":7}";
    EXPECT_EQ(post_json("/6209", "{\"enable\":1,\"quota_array\":[" + arr + "]}").body, "OK");
    std::vector<uint8_t> b = daemon->messages(3530)[0].payload;
    // The size is 8 + 64 * 20 = 1288 bytes, the whole record.
    ASSERT_EQ(b.size(), 1288u);
    EXPECT_EQ(le32(b, 0), 1);
    EXPECT_EQ(le32(b, 4), 64);
    // Entry 63 starts at 8 + 20 * 63 = 1268. It comes from element 63, so its channel is 63 and
    // its video quota 63 * 10 = 630.
    const size_t e = 8 + 20 * 63; // last entry
    EXPECT_EQ(b[e], 63);
    // The channel takes one byte, and the three filler bytes after it must be sent as zero.
    EXPECT_EQ(b[e + 1] | b[e + 2] | b[e + 3], 0);
    EXPECT_EQ(le32(b, e + 4), 630);
    EXPECT_EQ(le32(b, e + 8), 7);
    // The last two integers are the used amounts, which a set request leaves at zero.
    EXPECT_EQ(le32(b, e + 12), 0);
    EXPECT_EQ(le32(b, e + 16), 0);
}

TEST_F(StorageMisc, quota_set_skips_entries_without_a_valid_channel)
{
    daemon->answer_status(3530, 3);
    // Four elements are skipped: channel 300 does not fit the one-byte field, one has no channel,
    // 5 is not an object, and -1 is negative. Channel 2 then moves up to entry 0, so the list sent
    // has no gaps. The daemon's status of 3 makes the body "Error".
    EXPECT_EQ(post_json("/6209", "{\"enable\":0,\"quota_array\":[{\"channel\":300,\"video_quota\":1},"
                                 "{\"video_quota\":2},5,{\"channel\":-1},{\"channel\":2,\"video_quota\":9}]}")
                  .body,
              "Error");
    QuotaRecord q = record_of<QuotaRecord>(daemon->messages(3530)[0]);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.entries[0].channel, 2);
    EXPECT_EQ(q.entries[0].video_quota, 9);
    // The walk stops at the 64th element, whatever it skipped.
    daemon->clear();
    std::string skipped;
    // With 64 skipped elements in front, channel 4 is the 65th and is not reached. The request is
    // still sent, with a count of 0.
    for (int i = 0; i < 64; ++i)
        skipped += "{\"channel\":-1},";
    post_json("/6209", "{\"enable\":1,\"quota_array\":[" + skipped + "{\"channel\":4}]}");
    EXPECT_EQ(record_of<QuotaRecord>(daemon->messages(3530)[0]).count, 0);
    daemon->clear();
    // Without "enable" the request is dropped with no output, and the next check shows that the
    // daemon was not asked either.
    EXPECT_EQ(post_json("/6209", "{\"quota_array\":[]}").raw, "");
    EXPECT_TRUE(daemon->messages(3530).empty());
    daemon->silence(3530);
    EXPECT_EQ(post_json("/6209", "{\"enable\":1}").body, "CGI ERROR");
}

// ---- groups ----

TEST_F(StorageMisc, group_disable_stores_0_and_notifies)
{
    // Starts from an enabled mode, so that the request for 0 is a real change.
    ASSERT_EQ(nvr_db({"set-param", "group_mode", "1"}), 0);
    // Drops whatever the setup itself sent, so the checks below see only what this request caused.
    daemon->clear();
    EXPECT_EQ(post_json("/6210", "{\"group_enable\":0,\"channel\":[\"1\"]}").body, "OK");
    ASSERT_TRUE(daemon->wait_for(3442));
    EXPECT_EQ(daemon->messages(3442)[0].payload, bytes_of(int32_t{0}));
    // The request carries a channel list, but when grouping is turned off no group record is sent.
    EXPECT_TRUE(daemon->messages(3436).empty());
    std::string out;
    nvr_db({"get-param", "group_mode"}, &out);
    // Looks at the first character only, so anything printed after the value does not matter.
    EXPECT_EQ(out.substr(0, 1), "0");
}

TEST_F(StorageMisc, group_update_sends_each_group_with_its_stored_id_and_second_text)
{
    seed_groups({group(0, "old0", "sec0"), group(1, "old1", "sec1")});
    daemon->clear();
    // Longer than the channel field takes: 64 of the 80 characters arrive, still terminated.
    std::string long_text(80, '1');
    EXPECT_EQ(post_json("/6210", "{\"group_enable\":2,\"channel\":[\"0011\",\"" + long_text + "\",\"111\",7]}").body,
              "OK");
    // The 3436 and 3442 messages are read without a wait of their own, so the test relies on 1307
    // being sent after them.
    ASSERT_TRUE(daemon->wait_for(1307));
    std::vector<DaemonMessage> g = daemon->messages(3436);
    ASSERT_EQ(g.size(), 3u); // the non-text entry is skipped
    GroupRecord g0 = record_of<GroupRecord>(g[0]), g1 = record_of<GroupRecord>(g[1]),
                g2 = record_of<GroupRecord>(g[2]);
    EXPECT_EQ(g0.id, 0);
    EXPECT_STREQ(g0.channels, "0011");
    EXPECT_STREQ(g0.second, "sec0");
    EXPECT_EQ(std::string(g1.channels), std::string(64, '1'));
    EXPECT_STREQ(g1.second, "sec1");
    EXPECT_EQ(g2.id, 2); // never stored: its own index
    EXPECT_STREQ(g2.channels, "111");
    EXPECT_EQ(daemon->messages(3442)[0].payload, bytes_of(int32_t{2}));
    EXPECT_TRUE(daemon->messages(1307)[0].payload.empty());

    // Only group 1 stored: index 0 is group 0 with nothing stored, index 1 is the stored group 1.
    seed_groups({group(1, "old1", "sec1")});
    // Group 0 is still in the store from the first half of the test, so it has to be deleted by
    // hand; seeding group 1 alone is not taken to remove it. The empty vector is only there
    // because in_store expects a result.
    in_store([] {
        zudb_record_delete(SQLITE_FILE_NAME, zudb_kind_group, 0, 0);
        return std::vector<uint8_t>{};
    });
    daemon->clear();
    post_json("/6210", "{\"group_enable\":2,\"channel\":[\"a\",\"b\"]}");
    ASSERT_TRUE(daemon->wait_for(1307));
    g = daemon->messages(3436);
    ASSERT_EQ(g.size(), 2u);
    g0 = record_of<GroupRecord>(g[0]);
    g1 = record_of<GroupRecord>(g[1]);
    EXPECT_EQ(g0.id, 0);
    EXPECT_STREQ(g0.second, "");
    EXPECT_EQ(g1.id, 1);
    EXPECT_STREQ(g1.channels, "b");
    EXPECT_STREQ(g1.second, "sec1");

    // Already enabled: the mode is neither stored again nor announced.
    daemon->clear();
    // The stored mode is 2 and the request says 5. Both mean enabled, so the 2 stays and no 3442
    // goes out, while 1307 is still sent.
    post_json("/6210", "{\"group_enable\":5,\"channel\":[]}");
    ASSERT_TRUE(daemon->wait_for(1307));
    EXPECT_TRUE(daemon->messages(3442).empty());
    std::string out;
    nvr_db({"get-param", "group_mode"}, &out);
    EXPECT_EQ(out.substr(0, 1), "2");
}

// ---- eSATA auto backup ----

TEST_F(StorageMisc, auto_backup_settings_round_trip)
{
    daemon->answer_status(1316, 0);
    // Six characters more than are kept; the settings read back below hold 64.
    std::string chan(70, '1');
    EXPECT_EQ(post_json("/6221", "{\"stopBackup\":0,\"enable\":1,\"streamType\":2,\"fileType\":1,\"recycle\":1,"
                                 "\"backupTime\":\"02:30\",\"channel\":\"" + chan + "\",\"device\":3,\"port\":9}")
                  .body,
              "{\"result\":0}");
    // The daemon is told only the stopBackup value. The other members go to the store, which is
    // where "/6220" finds them.
    EXPECT_EQ(daemon->messages(1316)[0].payload, bytes_of(int32_t{0}));
    EXPECT_EQ(get("/6220").body, "{\"enable\":1,\"streamType\":2,\"fileType\":1,\"recycle\":1,\"channel\":\"" +
                                     std::string(64, '1') + "\",\"backupTime\":\"02:30\",\"device\":3,\"port\":9}");

    daemon->answer_status(1316, 5);
    // A stop request leaves the settings alone: its enable of 0 and port of 1 are ignored, and the
    // values from the first request are read back. The daemon's status, here 5, is passed on as
    // the result.
    EXPECT_EQ(post_json("/6221", "{\"stopBackup\":1,\"enable\":0,\"port\":1}").body, "{\"result\":5}");
    // Index 1, because the messages were not cleared and the first request is still at index 0.
    EXPECT_EQ(daemon->messages(1316)[1].payload, bytes_of(int32_t{1}));
    Parsed p(get("/6220").body);
    EXPECT_EQ(int_at(p.obj, "enable"), 1);
    EXPECT_EQ(int_at(p.obj, "port"), 9);
    daemon->silence(1316);
    EXPECT_EQ(post_json("/6221", "{\"stopBackup\":1}").body, "{status:\"CGI ERROR\"}");
    EXPECT_EQ(post_json("/6221", "{").raw, "");
}

TEST_F(StorageMisc, auto_backup_status_forms)
{
    EsataBackupStatus st;
    memset(&st, 0, sizeof st);
    st.status = 2;
    snprintf(st.last_time, sizeof st.last_time, "2024-05-01 03:00:00");
    // 42.25 is exact in binary, so one decimal is a tie, which printf rounds to the even digit:
    // "42.2" and not "42.3".
    st.percent = 42.25f;
    // Sets a high word of 7 to show that the reply carries only the low 32 bits, 1234.
    st.capacity = (uint64_t{7} << 32) | 1234;
    daemon->answer(1317, bytes_of(st));
    EXPECT_EQ(get("/6222").body,
              "{\"status\":2,\"percent\":\"42.2\",\"last_time\":\"2024-05-01 03:00:00\",\"capacity\":1234}");
    EXPECT_TRUE(daemon->messages(1317)[0].payload.empty());
    // Leaves no terminator, so the text has to be cut at the 32 bytes of its field and must not
    // run into percent.
    memset(st.last_time, 'x', sizeof st.last_time);
    daemon->answer(1317, bytes_of(st));
    Parsed p(get("/6222").body);
    EXPECT_EQ(str_at(p.obj, "last_time"), std::string(32, 'x'));
    // One byte short of the record, which makes the whole answer an error.
    daemon->answer(1317, std::vector<uint8_t>(47, 0));
    EXPECT_EQ(get("/6222").body, "{status:\"CGI ERROR\"}");

    // A daemon value that is no number, and text bytes that are no UTF-8, never reach the JSON.
    memset(st.last_time, 0, sizeof st.last_time);
    // The literal is split because a hex escape takes every hex digit that follows, so "\xfeb"
    // would be read as one escape. Each bad byte becomes U+FFFD on its own, the bytes EF BF BD,
    // which gives two of them between a and b.
    memcpy(st.last_time, "a\xff\xfe" "b", 4);
    // Covers both signs of NaN and infinity, which printf would write as words such as "nan" or
    // "-inf". The reply has to say "0.0" instead.
    for (float bad : {std::nanf(""), -std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
        st.percent = bad;
        daemon->answer(1317, bytes_of(st));
        EXPECT_EQ(get("/6222").body,
                  "{\"status\":2,\"percent\":\"0.0\",\"last_time\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\",\"capacity\":1234}");
    }

    daemon->answer_status(3536, 3);
    EXPECT_EQ(get("/6225").body, "{\"status\":3}");
    // A negative status is passed on unchanged, and this reply names it "result" where "/6225"
    // says "status".
    daemon->answer_status(3537, -1);
    EXPECT_EQ(get("/6226").body, "{\"result\":-1}");
    EXPECT_TRUE(daemon->messages(3537)[0].payload.empty());
    daemon->silence(3536);
    EXPECT_EQ(get("/6225").body, "{status:\"CGI ERROR\"}");
}

// ---- export disk and eSATA format ----

TEST_F(StorageMisc, export_disk_is_the_first_of_kind_5)
{
    auto rec = [](uint8_t port, int32_t kind) {
        ExportDiskRecord r;
        memset(&r, 0, sizeof r);
        r.port = port;
        r.hdd_type = kind;
        return bytes_of(r);
    };
    // Joins the records without a header, as the answer is a plain run of them.
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // In the first case ports 9 and 12 are both of kind 5, and the earlier record wins. When none
    // matches, the reply has only the result of -1 and no port.
    struct Case {
        const char *name;
        std::vector<uint8_t> answer;
        const char *body;
    } cases[] = {
        {"found", cat({rec(1, 1), rec(9, 5), rec(12, 5)}), "{\"port\":9,\"result\":0}"},
        {"none of kind 5", cat({rec(1, 1), rec(2, 3)}), "{\"result\":-1}"},
        {"empty", {}, "{\"result\":-1}"},
        {"partial record ignored", [&] {
             std::vector<uint8_t> b = rec(7, 5);
             // Cuts the only record short. Its port and kind were set to match, so finding it
             // would mean that an incomplete record was read.
             b.resize(170);
             return b;
         }(), "{\"result\":-1}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        daemon->answer(3457, c.answer);
        EXPECT_EQ(get("/6223").body, c.body);
    }
}

TEST_F(StorageMisc, esata_format_checks_the_port)
{
    daemon->answer_status(3535, 0);
    EXPECT_EQ(post_json("/6224", "{\"port\":9}").body, "{\"result\":0}");
    EXPECT_EQ(daemon->messages(3535)[0].payload, bytes_of(int32_t{9}));
    daemon->clear();
    // Covers a port above 36, a negative one, none at all, text that is no JSON, and a number
    // given as a string. All get the same error body, including the bad JSON, for which "/6204"
    // and "/6221" write nothing.
    for (const char *body : {"{\"port\":37}", "{\"port\":-1}", "{}", "nope", "{\"port\":\"3\"}"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post_json("/6224", body).body, "{status:\"CGI ERROR\"}");
    }
    // The port is checked before anything is sent, so a bad one starts no format.
    EXPECT_TRUE(daemon->messages(3535).empty());
}
