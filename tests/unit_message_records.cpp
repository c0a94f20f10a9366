// The message table and the layouts the build read from the compiler's debug description: the
// offsets agree with the compiler's own, records decode field by field, and every secret the
// table names is masked in the bytes and in the decoded fields.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstring>
#include <string>

#include "modules/camera/channel_records.h"
#include "modules/status/status_records.h"
#include "modules/storage/storage_records.h"
#include "modules/video/camera_io.h"
#include "tools/console/message_records.h"
#include "tools/console/record_layouts.h"

namespace {

// Owns the one reference to the decoded document and drops it with json_object_put when the test
// scope ends, also after a failed ASSERT returns early. A null document is allowed: every lookup
// then finds nothing.
struct Decoded {
    json_object *o;
    explicit Decoded(json_object *d) : o(d) {}
    ~Decoded() { json_object_put(o); }
    // Searches the "fields" array in order and returns the first entry whose "name" matches. The
    // pointer is borrowed from the document, so callers must not put it or keep it past this
    // object's life.
    json_object *field(const std::string &name) const
    {
        json_object *fields = nullptr;
        if (!o || !json_object_object_get_ex(o, "fields", &fields))
            return nullptr;
        for (size_t i = 0; i < json_object_array_length(fields); ++i) {
            json_object *f = json_object_array_get_idx(fields, i), *n = nullptr;
            if (json_object_object_get_ex(f, "name", &n) && name == json_object_get_string(n))
                return f;
        }
        return nullptr;
    }
    // Gives one attribute of a field as text, whatever its JSON type: the number 5 reads "5", true
    // reads "true", an array its JSON text. A missing field or attribute reads "(none)", so a
    // comparison fails with a readable message.
    std::string get(const std::string &name, const char *what) const
    {
        json_object *f = field(name), *v = nullptr;
        return f && json_object_object_get_ex(f, what, &v) ? json_object_get_string(v) : "(none)";
    }
};

TEST(MessageRecords, layouts_read_from_debug_information_match_the_compiler)
{
    // ASSERT rather than EXPECT: without layouts none of the comparisons below would mean
    // anything.
    ASSERT_TRUE(record_layouts_known());
    AlarmStatusHead head;
    // The zero fill matters to the result: io[3][0] is never set, yet is expected as 0 below.
    memset(&head, 0, sizeof head);
    head.alarm_in = 5;
    head.io[3][1] = -2;
    Decoded d(message_decode(8305, reinterpret_cast<const uint8_t *>(&head), sizeof head));
    struct {
        const char *name;
        size_t offset;
        const char *type;
    } want[] = {
        {"videoloss", offsetof(AlarmStatusHead, videoloss), "uint64_t"},
        {"alarm_in", offsetof(AlarmStatusHead, alarm_in), "uint32_t"},
        {"object_left_removed", offsetof(AlarmStatusHead, object_left_removed), "uint64_t"},
        {"io[0]", offsetof(AlarmStatusHead, io), "int32_t[2]"},
        {"cam_out_type", offsetof(AlarmStatusHead, cam_out_type), "uint64_t[2]"},
    };
    for (const auto &w : want) {
        EXPECT_EQ(d.get(w.name, "offset"), std::to_string(w.offset)) << w.name;
        EXPECT_EQ(d.get(w.name, "type"), w.type) << w.name;
    }
    EXPECT_EQ(d.get("alarm_in", "value"), "5");
    // A two-dimensional array of numbers: one field per outer element.
    EXPECT_EQ(d.get("io[3]", "offset"), std::to_string(offsetof(AlarmStatusHead, io) + 3 * 8));
    // The spaces inside the brackets are json-c's default text form of an array, since get()
    // serialises anything that is not a string.
    EXPECT_EQ(d.get("io[3]", "value"), "[ 0, -2 ]");
}

TEST(MessageRecords, a_list_decodes_each_record_and_masks_each_secret)
{
    StorageRecord r[2];
    memset(r, 0, sizeof r);
    r[0].port = 3;
    snprintf(r[0].vendor, sizeof r[0].vendor, "SIM");
    // 2 to the power 40 does not fit in 32 bits, so a value cut to 32 bits would read 0 here.
    r[0].total_bytes = 1ull << 40;
    snprintf(r[1].user, sizeof r[1].user, "nasuser");
    snprintf(r[1].password, sizeof r[1].password, "nas-secret");
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(r);
    // Only the total size goes in, no record count; the fields of the two records are told apart
    // by the "[0]." and "[1]." prefixes.
    Decoded d(message_decode(8433, bytes, sizeof r));
    EXPECT_EQ(d.get("[0].port", "value"), "3");
    EXPECT_EQ(d.get("[0].vendor", "value"), "SIM");
    EXPECT_EQ(d.get("[0].total_bytes", "value"), "1099511627776");
    EXPECT_EQ(d.get("[1].user", "value"), "nasuser");
    EXPECT_EQ(d.get("[1].password", "value"), "********");
    EXPECT_EQ(d.get("[1].password", "masked"), "true");
    EXPECT_EQ(d.get("[0].password", "value"), ""); // an empty secret stays empty
    // Offsets count from the start of the payload, not of the record, so the second record's
    // fields lie one whole record further on.
    EXPECT_EQ(d.get("[1].password", "offset"), std::to_string(sizeof(StorageRecord) + offsetof(StorageRecord, password)));

    // Masking writes in place, so it works on a copy and the original bytes stay for the
    // comparison below.
    std::vector<uint8_t> masked(bytes, bytes + sizeof r);
    message_mask_secrets(8433, masked.data(), masked.size());
    size_t at = sizeof(StorageRecord) + offsetof(StorageRecord, password);
    // The whole field turns to asterisks, not just the ten characters of "nas-secret", so the
    // length of the secret does not show.
    EXPECT_EQ(std::string(masked.begin() + static_cast<long>(at), masked.begin() + static_cast<long>(at + sizeof r[1].password)),
              std::string(sizeof r[1].password, '*'));
    EXPECT_EQ(memcmp(masked.data(), bytes, at), 0) << "bytes beside the secret changed";
    // The first record's password is empty and its first byte stays 0, matching the empty decoded
    // value above.
    EXPECT_EQ(masked[offsetof(StorageRecord, password)], 0);
}

TEST(MessageRecords, short_payloads_unknown_codes_and_the_channel_of_a_request)
{
    CameraIoWrite w = {7, 1, 2};
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&w);
    EXPECT_EQ(message_channel(kReqCameraIoWrite, p, sizeof w), 7);
    EXPECT_EQ(message_channel(kReqCameraIoWrite, p, 2), -1) << "a channel beyond the payload";
    EXPECT_EQ(message_channel(999999, p, sizeof w), -1);
    EXPECT_EQ(message_decode(999999, p, sizeof w), nullptr);
    // Six bytes cover chnid but not all of enable, so enable is left out instead of being decoded
    // from part of its bytes.
    Decoded cut(message_decode(kReqCameraIoWrite, p, 6));
    EXPECT_EQ(cut.get("chnid", "value"), "7");
    EXPECT_EQ(cut.field("enable"), nullptr);
    // field() also returns null for a null document; this shows that enable is missing from a real
    // one.
    EXPECT_NE(cut.o, nullptr);
    json_object *s = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(cut.o, "short", &s));
    // A camera test carries the camera's password: masked, the rest shown.
    CameraTestRequest t;
    memset(&t, 0, sizeof t);
    snprintf(t.password, sizeof t.password, "cam-secret");
    Decoded test(message_decode(kReqCamTest, reinterpret_cast<const uint8_t *>(&t), sizeof t));
    EXPECT_EQ(test.get("password", "value"), "********");
}

} // namespace
