// Helpers of the camera channel and upgrade tests: stored camera, OSD and privacy records read
// and written in the test root, JSON request bodies from key/value lists, and the checks of an
// operation log entry with its camera detail.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "modules/camera/channel_records.h"
#include "core/records/osd.h"
#include "core/records/privacy.h"
#include "tests/camera_test_helpers.h"

namespace cam_test {

// {"k": v, ...} from keys and raw JSON values, in order.
inline std::string obj(const std::vector<std::pair<std::string, std::string>> &kv)
{
    std::string s = "{";
    for (size_t i = 0; i < kv.size(); ++i)
        s += (i ? "," : "") + std::string("\"") + kv[i].first + "\":" + kv[i].second;
    return s + "}";
}

inline std::string q(const std::string &text) { return "\"" + text + "\""; }

class ChannelTest : public CameraTest {
protected:
    std::vector<uint8_t> camera_bytes(int chn) { return video_test::stored(*root, "camera", chn); }

    CameraRecord camera(int chn)
    {
        CameraRecord r;
        memset(&r, 0, sizeof r);
        std::vector<uint8_t> b = camera_bytes(chn);
        if (b.size() == sizeof r)
            memcpy(&r, b.data(), sizeof r);
        return r;
    }

    void put_camera(const CameraRecord &r)
    {
        in_store([&] {
            write_camera(SQLITE_FILE_NAME, &r);
            return std::vector<uint8_t>{};
        });
    }

    void edit_camera(int chn, const std::function<void(CameraRecord &)> &fn)
    {
        CameraRecord r = camera(chn);
        r.id = chn;
        fn(r);
        put_camera(r);
    }

    std::string osd_name(int chn)
    {
        std::vector<uint8_t> b = video_test::stored(*root, "osd", chn);
        return b.size() == sizeof(OsdRecord) ? cstr_at(b, 4, 64) : "";
    }

    void put_osd_name(int chn, const std::string &name)
    {
        in_store([&] {
            OsdRecord o;
            memset(&o, 0, sizeof o);
            read_osd(SQLITE_FILE_NAME, &o, chn);
            snprintf(o.name, sizeof o.name, "%s", name.c_str());
            o.show_name = 1;
            write_osd(SQLITE_FILE_NAME, &o);
            return std::vector<uint8_t>{};
        });
    }

    // Every message the last command sent, in order, once they all arrived.
    std::vector<DaemonMessage> all_sent()
    {
        daemon->settle();
        return daemon->messages();
    }
};

// The camera detail of an operation log record (offsets within the 680-byte record).
constexpr size_t kLogDetail = 164;

} // namespace cam_test
