// Shared pieces of the alarm tests: the fixture (a logged-in administrator against a fresh,
// seeded store and a fake daemon with an empty log) and the stored record offsets they check.
#pragma once
#include <string>
#include <vector>

#include "tests/harness/nvr_test.h"
#include "tests/video_test_helpers.h"

namespace alarm_test {

using namespace video_test;

constexpr const char *kJsonErr = "{status:\"CGI ERROR\"}";

// Offsets of the 936-byte recorder input record.
namespace in {
constexpr size_t id = 0, enable = 4, name = 8, type = 264, bits = 268, alarms = 272, interval = 276,
                 channels = 280, email_mode = 368, email_interval = 372, snapshot = 376, chn_alarms = 448,
                 ptz_interval = 584, alarmout_interval = 588, white_interval = 592, http_interval = 596,
                 pic_enable = 600, pic_channels = 604, audio = 932;
}

class AlarmTest : public NvrAdminTest {
protected:
    void SetUp() override
    {
        NvrAdminTest::SetUp();
        daemon->clear();
    }
    std::vector<uint8_t> input(int id) { return stored(*root, "alarm_in", id); }
    std::vector<uint8_t> output(int id) { return stored(*root, "alarm_out", id); }
    std::vector<uint8_t> sched(const std::string &table, int id) { return stored(*root, table, id); }
    // The start text of segment s of day d in a stored week schedule.
    static std::string start_at(const std::vector<uint8_t> &rec, int d, int s)
    {
        return cstr_at(rec, 3272 * static_cast<size_t>(d) + 68 * static_cast<size_t>(s), 32);
    }
};

inline std::string num(int v) { return std::to_string(v); }

} // namespace alarm_test
