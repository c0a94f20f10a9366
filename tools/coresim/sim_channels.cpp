// Simulated cameras of the channels, kept in step with the camera records: a camera added or
// changed (1201, 1203) is read from its record and comes online at its address, a removed one
// (1202) goes offline and leaves the list. Also: network search (three cameras waiting to be
// added), connection tests, stream capabilities and settings, address changes one by one or in a
// batch, the recording calendar and batch upgrades.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "modules/camera/channel_records.h"
#include "platform/paths.h"
#include "platform/zudb.h"
#include "tools/coresim/scenario.h"
#include "tools/coresim/sim.h"

namespace {

// Member order is part of the contract: the defaults in SimChannelCamera are positional lists of
// plain integers, so swapping two members still compiles but silently changes which default goes
// where.
struct SimStream {
    int32_t width, height, framerate, bitrate, iframe, bitrate_ctrl, video_type, smart, smart_level;
};

// What the simulation remembers of a channel's camera beyond the address, port and online flag,
// which live in sim_state(). The values survive the camera going offline. load_channel overwrites
// the ones that come from the record, on_stream_set the stream ones.
struct SimChannelCamera {
    int32_t protocol = 0;
    std::string mac;
    int32_t rtsp_port = 554;
    SimStream main = {1920, 1080, 25, 4096, 50, 0, 0, 0, 0};
    SimStream sub = {704, 576, 15, 512, 30, 0, 0, 0, 0};
    int32_t sub_enable = 1;
    int32_t transport = 1;
    int32_t sync_time = 0;
    // 0 when no upgrade covers the channel, 100 when done, -1 when the camera was offline at the
    // start. Only start_upgrade writes it.
    int32_t upgrade_state = 0;
};

// A camera on the network that no channel holds yet.
struct SimLooseCamera {
    std::string ip;
    std::string mac;
    int32_t protocol;
    std::string name;
};

// State shared by the handlers below, without a lock of its own: it relies on handlers running one
// at a time.
struct ChannelSim {
    SimChannelCamera cam[kSimChannels];
    std::vector<SimLooseCamera> loose = {
        {"192.168.1.201", "00:12:34:00:02:01", 0, "Lobby"},
        {"192.168.1.202", "00:12:34:00:02:02", 0, "Caf\xc3\xa9"},
        {"192.168.1.203", "00:12:34:00:02:03", 2, "Gate"},
    };
    uint64_t upgrade_mask = 0;
    // Outcomes of batched address changes, oldest first, kept until on_address_results is asked
    // and still there afterwards.
    std::vector<CameraAddressResult> batch_results;
    // Gives each channel a distinct MAC ending in its index in hex, so channel 10 gets
    // 00:12:34:00:01:0A. It stays in use as long as the camera's record has no MAC of its own.
    ChannelSim()
    {
        for (int i = 0; i < kSimChannels; ++i) {
            char mac[32];
            snprintf(mac, sizeof mac, "00:12:34:00:01:%02X", i);
            cam[i].mac = mac;
        }
    }
};

// Built on the first call, so it does not depend on the order in which static objects of different
// source files are initialised.
ChannelSim &sim()
{
    static std::unique_ptr<ChannelSim> s(new ChannelSim);
    return *s;
}

bool valid(int32_t chn) { return chn >= 0 && chn < kSimChannels; }
// The range check comes first and guards the array access, so handlers may pass a channel number
// straight from a request.
bool online(int32_t chn) { return valid(chn) && sim_state().channels[chn].online; }

// Cuts text that does not fit and ends the field with a NUL, so a long name or address cannot run
// into the next field of a record.
void copy_text(char *dst, size_t size, const std::string &src) { snprintf(dst, size, "%s", src.c_str()); }

// Takes a channel's camera from its stored record.
void load_channel(int32_t chn, bool comes_online)
{
    CameraRecord rec;
    memset(&rec, 0, sizeof rec);
    int r = read_camera(SQLITE_FILE_NAME, &rec, chn);
    // Runs before the result is checked, so a failed read gets its commit too. After a failure the
    // channel keeps its previous address, settings and online state.
    zudb_commit_all();
    if (r < 0)
        return;
    SimChannel &c = sim_state().channels[chn];
    SimChannelCamera &cam = sim().cam[chn];
    // The length is bounded by the array because a field filled to its last byte may have no
    // terminating NUL.
    c.ip.assign(rec.ip_addr, strnlen(rec.ip_addr, sizeof rec.ip_addr));
    c.port = rec.manage_port;
    cam.protocol = rec.protocol;
    cam.transport = rec.transmit_protocol;
    cam.sync_time = rec.sync_time;
    // An empty MAC in the record leaves the current one alone, so the status list still has an
    // address to show.
    if (rec.mac_addr[0])
        cam.mac.assign(rec.mac_addr, strnlen(rec.mac_addr, sizeof rec.mac_addr));
    // A record with enable 0 takes the channel offline here, even if it was online before the
    // change.
    if (comes_online)
        c.online = rec.enable != 0;
}

void on_camera_added(const SimRequest &req, SimReply &)
{
    if (valid(req.i32(0)))
        load_channel(req.i32(0), true);
}

void on_camera_changed(const SimRequest &req, SimReply &)
{
    if (valid(req.i32(0)))
        load_channel(req.i32(0), true);
}

void on_camera_removed(const SimRequest &req, SimReply &)
{
    int32_t chn = req.i32(0);
    // Clearing the flag is enough: the status list, login tests, stream requests and the calendar
    // all go through online(). Address and settings stay until the next load_channel.
    if (valid(chn))
        sim_state().channels[chn].online = false;
}

// Offline channels are skipped, so an entry's position says nothing about its channel; the id
// does. With channels 0 and 3 online, the second entry has id 3. With none online the answer still
// goes out, with an empty payload.
void on_status_list(const SimRequest &, SimReply &reply)
{
    std::vector<CameraStatusEntry> list;
    for (int i = 0; i < kSimChannels; ++i) {
        if (!online(i))
            continue;
        const SimChannel &c = sim_state().channels[i];
        const SimChannelCamera &cam = sim().cam[i];
        CameraStatusEntry e;
        // Records are sent as raw bytes, so clearing the whole entry makes unset fields and
        // padding go out as zero instead of stack contents.
        memset(&e, 0, sizeof e);
        e.id = i;
        e.managePort = c.port;
        e.camProtocol = cam.protocol;
        e.state = 1;
        e.mainRtspPort = cam.rtsp_port;
        copy_text(e.ipAddr, sizeof e.ipAddr, c.ip);
        copy_text(e.vendor, sizeof e.vendor, "SIM");
        snprintf(e.sn, sizeof e.sn, "SIMSN%04d", i);
        copy_text(e.fwVersion, sizeof e.fwVersion, "V2.0.1");
        copy_text(e.mac, sizeof e.mac, cam.mac);
        // Four model names repeat over the channels: channel 5 gives 100 + 5 % 4, so SIM-CAM-101.
        snprintf(e.model, sizeof e.model, "SIM-CAM-%d", 100 + i % 4);
        e.poechannel = -1;
        e.physicalport = -1;
        e.alarmin = 1;
        e.alarmout = 1;
        e.minorid = 0;
        e.subState = 1;
        e.connectState = 1;
        snprintf(e.snReal, sizeof e.snReal, "SIMREAL%04d", i);
        copy_text(e.chipinfo, sizeof e.chipinfo, "SIM-CHIP");
        list.push_back(e);
    }
    reply.send_records(8201, list.data(), list.size(), sizeof(CameraStatusEntry));
}

// The protocol must match exactly: 0 finds Lobby and Café, 2 finds Gate, and another value gets an
// empty answer rather than none. Addresses are read at the time of the search, so a camera moved
// by readdress shows up at its new one.
void on_search(const SimRequest &req, SimReply &reply)
{
    int32_t protocol = req.i32(0);
    std::vector<CameraSearchEntry> found;
    for (const SimLooseCamera &l : sim().loose) {
        if (l.protocol != protocol)
            continue;
        CameraSearchEntry e;
        memset(&e, 0, sizeof e);
        copy_text(e.ipAddr, sizeof e.ipAddr, l.ip);
        copy_text(e.macAddr, sizeof e.macAddr, l.mac);
        e.managePort = 80;
        e.protocol = l.protocol;
        copy_text(e.vendor, sizeof e.vendor, "SIM");
        copy_text(e.sn, sizeof e.sn, "LOOSE-" + l.mac);
        copy_text(e.fwVersion, sizeof e.fwVersion, "V2.0.1");
        copy_text(e.model, sizeof e.model, "SIM-CAM-200");
        e.modelId = l.protocol;
        copy_text(e.netmask, sizeof e.netmask, "255.255.255.0");
        copy_text(e.dns, sizeof e.dns, "192.168.1.1");
        copy_text(e.gateway, sizeof e.gateway, "192.168.1.1");
        copy_text(e.netif, sizeof e.netif, "eth0");
        e.active_status = 1;
        copy_text(e.name, sizeof e.name, l.name);
        found.push_back(e);
    }
    reply.send_records(8200, found.data(), found.size(), sizeof(CameraSearchEntry));
}

// 0 reached, 1 nobody at the address, 2 refused login.
int32_t test_login(const std::string &ip, const std::string &password)
{
    bool known = false;
    for (int i = 0; i < kSimChannels; ++i)
        if (online(i) && sim_state().channels[i].ip == ip)
            known = true;
    for (const SimLooseCamera &l : sim().loose)
        if (l.ip == ip)
            known = true;
    if (!known)
        return 1;
    return password.empty() ? 2 : 0;
}

void on_test(const SimRequest &req, SimReply &reply)
{
    CameraTestRequest m;
    // The record is only needed for its size check and field offsets; the strings are read through
    // req.text with explicit limits. A short request is answered 3, a value test_login does not
    // use.
    if (!req.as(&m))
        return reply.status(req.code, 3);
    reply.status(req.code, test_login(req.text(0, sizeof m.ipAddr), req.text(offsetof(CameraTestRequest, password), 36)));
}

void on_probe(const SimRequest &req, SimReply &reply)
{
    CameraProbeRequest m;
    if (!req.as(&m))
        return reply.status(req.code, 3);
    // Unlike in the connection test, the address starts at offset 4 here.
    reply.status(req.code, test_login(req.text(4, 32), req.text(offsetof(CameraProbeRequest, password), 36)));
}

// Copies the first n resolutions, so n must fit the res array; the rest stays as the caller
// cleared it. Limits are the same for both streams, while the current values come from s, so what
// on_stream_set stored is read back here.
void fill_caps(StreamCaps *out, const SimStream &s, const StreamResolution *res, int n)
{
    for (int i = 0; i < n; ++i)
        out->res[i] = res[i];
    out->framerateMax = 30;
    out->framerateMin = 1;
    out->bitrateMax = 8192;
    out->bitrateMin = 64;
    out->videoType = s.video_type;
    out->curWidth = s.width;
    out->curHeight = s.height;
    out->framerate = s.framerate;
    out->bitrate = s.bitrate;
    out->iframeinterval = s.iframe;
    out->bitrateCtrl = s.bitrate_ctrl;
    out->iframeIntervalMin = 1;
    out->iframeIntervalMax = 200;
}

void on_stream_caps(const SimRequest &req, SimReply &reply)
{
    int32_t chn = req.i32(0);
    StreamCapsRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.id = chn;
    // Must stay ahead of the cam[chn] access below, since chn comes unchecked from the request. An
    // offline or out-of-range channel gets a record with only its id and stateCode 1; otherwise
    // stateCode stays 0.
    if (!online(chn)) {
        rec.stateCode = 1;
        return reply.send_record(8204, rec);
    }
    static const StreamResolution kMain[] = {{1920, 1080}, {1280, 720}, {704, 576}};
    static const StreamResolution kSub[] = {{704, 576}, {640, 360}, {352, 288}};
    const SimChannelCamera &cam = sim().cam[chn];
    fill_caps(&rec.main, cam.main, kMain, 3);
    fill_caps(&rec.sub, cam.sub, kSub, 3);
    rec.subEnable = cam.sub_enable;
    rec.audioEnable = 0;
    rec.videoTypeEnable = 1;
    rec.ipc_type = 1;
    rec.mainStream = 1;
    rec.subStream = 1;
    rec.SupportSmartStream = 1;
    rec.SmartStream = cam.main.smart;
    rec.SmartStreamLevel = cam.main.smart_level;
    rec.SubSupportSmartStream = 1;
    rec.SubSmartStream = cam.sub.smart;
    rec.SubSmartStreamLevel = cam.sub.smart_level;
    rec.mainGop = cam.main.iframe;
    rec.subGop = cam.sub.iframe;
    reply.send_record(8204, rec);
}

// A value of -1 means "leave as it is": with 4096 stored, -1 keeps 4096, while 0 is stored as 0.
void take(int32_t *dst, int32_t v)
{
    if (v != -1)
        *dst = v;
}

void on_stream_set(const SimRequest &req, SimReply &reply)
{
    StreamSettingsRequest m;
    uint64_t done = 0;
    if (req.as(&m)) {
        for (int i = 0; i < kSimChannels; ++i) {
            // The target field holds one character per channel, '1' for selected. Offline channels
            // are skipped and their bit stays clear, which is how the sender learns they were not
            // changed.
            if (m.target[i] != '1' || !online(i))
                continue;
            SimChannelCamera &cam = sim().cam[i];
            take(&cam.transport, m.transmitProtocol);
            take(&cam.sync_time, m.syncTime);
            take(&cam.sub_enable, m.subEnable);
            take(&cam.main.video_type, m.mainVideoType);
            take(&cam.main.width, m.mainWidth);
            take(&cam.main.height, m.mainHeight);
            take(&cam.main.framerate, m.mainFramerate);
            take(&cam.main.bitrate, m.mainBitrate);
            take(&cam.main.iframe, m.mainIframeInterval);
            take(&cam.main.bitrate_ctrl, m.mainBitrateControl);
            take(&cam.main.smart, m.mainSmartStream);
            take(&cam.main.smart_level, m.mainSmartStreamLevel);
            take(&cam.sub.video_type, m.subVideoType);
            take(&cam.sub.width, m.subWidth);
            take(&cam.sub.height, m.subHeight);
            take(&cam.sub.framerate, m.subFramerate);
            take(&cam.sub.bitrate, m.subBitrate);
            take(&cam.sub.iframe, m.subIframeInterval);
            take(&cam.sub.bitrate_ctrl, m.subBitrateControl);
            take(&cam.sub.smart, m.subSmartStream);
            take(&cam.sub.smart_level, m.subSmartStreamLevel);
            // The 64-bit one is needed because shifting a plain int would overflow for high
            // channels. Channels 0 and 5 changed give 1 + 32 = 33.
            done |= uint64_t{1} << i;
        }
    }
    // Sent for a short request too, with no bits set.
    reply.send(8203, &done, sizeof done);
}

// Moves the camera at the old address; the result code of the address change.
int32_t readdress(const CameraAddressRequest &m)
{
    std::string old_ip(m.oldIpcAddr, strnlen(m.oldIpcAddr, sizeof m.oldIpcAddr));
    std::string new_ip(m.newIpcAddr, strnlen(m.newIpcAddr, sizeof m.newIpcAddr));
    if (strnlen(m.password, sizeof m.password) == 0)
        return 2;
    if (new_ip.empty())
        return 3;
    for (SimLooseCamera &l : sim().loose)
        if (l.ip == old_ip) {
            l.ip = new_ip;
            return 0;
        }
    for (int i = 0; i < kSimChannels; ++i)
        if (online(i) && sim_state().channels[i].ip == old_ip) {
            sim_state().channels[i].ip = new_ip;
            return 0;
        }
    return 1;
}

void on_address(const SimRequest &req, SimReply &reply)
{
    CameraAddressRequest m;
    reply.status(req.code, req.as(&m) ? readdress(m) : 3);
}

// Sends no answer of its own; the outcome is queued under the camera's MAC and fetched later with
// request 3230.
void on_address_batch(const SimRequest &req, SimReply &)
{
    CameraAddressBatchRequest m;
    if (!req.as(&m))
        return;
    std::vector<CameraAddressResult> &results = sim().batch_results;
    // Dropping the oldest result keeps the list within kAddressResults, the bound the copy loop in
    // on_address_results depends on.
    if (results.size() >= static_cast<size_t>(kAddressResults))
        results.erase(results.begin());
    CameraAddressResult r;
    memset(&r, 0, sizeof r);
    memcpy(r.mac, m.addr.macAddr, sizeof r.mac);
    // The copied bytes may lack a terminator, so the last one is forced to NUL.
    r.mac[sizeof r.mac - 1] = '\0';
    r.result = readdress(m.addr);
    results.push_back(r);
}

void on_address_results(const SimRequest &, SimReply &reply)
{
    std::unique_ptr<CameraAddressResults> a(new CameraAddressResults);
    memset(a.get(), 0, sizeof *a);
    const std::vector<CameraAddressResult> &results = sim().batch_results;
    a->count = static_cast<int32_t>(results.size());
    for (size_t i = 0; i < results.size(); ++i)
        a->entry[i] = results[i];
    reply.send_record(8230, *a);
}

// Every day of a past month has recordings on an online channel; this month up to today.
void on_calendar(const SimRequest &req, SimReply &reply)
{
    RecordCalendarRequest m;
    RecordCalendarAnswer a;
    memset(&a, 0, sizeof a);
    if (req.as(&m)) {
        bool any = false;
        for (int i = 0; i < kSimChannels; ++i)
            if (m.target[i] == '1' && online(i))
                any = true;
        time_t now = time(nullptr);
        // The current day is taken in UTC, so "today" changes at midnight UTC, not local midnight.
        struct tm today;
        gmtime_r(&now, &today);
        // Months are counted as one number so that they compare across years: May 2024 is 2024 *
        // 12 + 4 = 24292 and January 2025 is 24300. tm_mon starts at 0, hence the month - 1 for
        // the request.
        int cur = (today.tm_year + 1900) * 12 + today.tm_mon;
        int asked = m.year * 12 + (m.month - 1);
        // On the 10th of the current month this gives 10, filling days[0] to days[9]; a future
        // month gives 0 and stays empty.
        int last = asked < cur ? 31 : asked == cur ? today.tm_mday : 0;
        for (int d = 0; any && d < last; ++d) {
            // A day a scenario left without recordings on every asked channel stays empty.
            char day[32];
            // Must produce the same YYYY-MM-DD text the scenario uses for its gaps. The remainders
            // keep the numbers short enough for the buffer.
            snprintf(day, sizeof day, "%04d-%02d-%02d", m.year % 10000, m.month % 100, d + 1);
            bool recorded = false;
            // One asked online channel without a gap is enough: with channels 0 and 1 asked and a
            // gap on 0 only, the day still counts as recorded.
            for (int i = 0; i < kSimChannels; ++i)
                recorded = recorded || (m.target[i] == '1' && online(i) && !sim_recording_gap(i, day));
            a.days[d] = recorded ? 1 : 0;
        }
    }
    reply.send_record(8493, a);
}

// Channels being upgraded report 100 when online, -1 when their camera cannot be reached.
CameraUpgradeState upgrade_state()
{
    CameraUpgradeState st;
    memset(&st, 0, sizeof st);
    st.mask = sim().upgrade_mask;
    for (int i = 0; i < kSimChannels; ++i)
        st.state[i] = sim().cam[i].upgrade_state;
    return st;
}

// Replaces any earlier upgrade instead of adding to it. Mask 5 with channel 0 online and 2 offline
// gives 100 and -1, and 0 elsewhere. The result is fixed at this moment, so a camera going offline
// later does not change it; mask 0 resets everything.
void start_upgrade(uint64_t mask)
{
    sim().upgrade_mask = mask;
    for (int i = 0; i < kSimChannels; ++i)
        sim().cam[i].upgrade_state = (mask >> i) & 1 ? (online(i) ? 100 : -1) : 0;
}

void on_upgrade(const SimRequest &req, SimReply &reply)
{
    CameraUpgradeRequest m;
    // A refused request returns before start_upgrade, so the progress of an earlier upgrade stays
    // visible.
    if (!req.as(&m) || access(nvr_path(kCamUpgradeImage).c_str(), R_OK) != 0)
        return reply.status(req.code, -1);
    start_upgrade(m.mask);
    reply.status(req.code, 0);
}

void on_upgrade_state(const SimRequest &, SimReply &reply) { reply.send_record(8386, upgrade_state()); }

void on_url_upgrade(const SimRequest &req, SimReply &reply)
{
    CameraUrlUpgradeRequest m;
    if (req.as(&m) && m.url[0])
        start_upgrade(m.mask);
    else
        start_upgrade(0);
    reply.send_record(8379, upgrade_state());
}

void on_upgrade_stop(const SimRequest &, SimReply &) { start_upgrade(0); }

void on_ignored(const SimRequest &, SimReply &) {}

} // namespace

// Registration happens during static initialisation, before main; a new handler only takes effect
// once its code is paired with it here. Code 1206 is registered although nothing is done for it,
// so that sim_find returns a handler.
SIM_HANDLERS({1201, on_camera_added}, {1202, on_camera_removed}, {1203, on_camera_changed}, {1206, on_ignored},
             {3200, on_search}, {3201, on_status_list}, {3202, on_test}, {3203, on_stream_set},
             {3204, on_stream_caps}, {3205, on_address}, {3227, on_probe}, {3229, on_address_batch},
             {3230, on_address_results}, {3379, on_url_upgrade}, {3385, on_upgrade}, {3386, on_upgrade_state},
             {3390, on_upgrade_stop}, {3493, on_calendar})
