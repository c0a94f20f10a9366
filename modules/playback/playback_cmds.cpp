// The playback module's command table and the table that routes every answer code with its
// record size and whether an answer without a whole record is the command's error.
#include "modules/playback/playback.h"
#include "modules/playback/playback_records.h"

constexpr NvrCommand playback_cmds[] = {
    nvr_command("/3000", on_get_image_param, Right::Camera)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("chnid"))
        .asks(NVR_WAIT(3002)),
    nvr_command("/3001", on_set_image_param, Right::Camera)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("id"))
        .asks(NVR_NOTICE(1205), NVR_NOTICE(3485)),
    nvr_command("/3002", on_reset_image_param, Right::Camera)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_TEXT)
        .asks(NVR_NOTICE(1205)),
    nvr_command("/3003", on_step_playback_batch, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1113)),
    nvr_command("/3004", on_get_busy_state, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent)
        .asks(NVR_WAIT(4011)),
    nvr_command("/4000", on_search_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("channelId"))
        .asks(NVR_WAIT(1159), NVR_NOTICE(1160), NVR_NOTICE(1903)),
    nvr_command("/4001", on_start_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("channelId"))
        .asks(NVR_WAIT(1162), NVR_NOTICE(3485), NVR_WAIT(3502)),
    nvr_command("/4002", on_get_playback_time, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_WAIT(1153)),
    nvr_command("/4003", on_stop_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1160), NVR_NOTICE(1164), NVR_NOTICE(1903)),
    nvr_command("/4004", on_pause_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1165)),
    nvr_command("/4005", on_resume_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1166)),
    nvr_command("/4006", on_step_foward_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1170)),
    nvr_command("/4007", on_fastforward_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_LIST("chind"))
        .asks(NVR_NOTICE(1112)),
    nvr_command("/4008", on_slowforward_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_LIST("chind"))
        .asks(NVR_NOTICE(1149)),
    nvr_command("/4009", on_jump_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_LIST("chnid"))
        .asks(NVR_WAIT(1171)),
    nvr_command("/4010", on_start_live, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("id"))
        .asks(NVR_NOTICE(3485), NVR_WAIT(3500)),
    nvr_command("/4011", on_stop_live, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("id"))
        .asks(NVR_NOTICE(1901)),
    nvr_command("/4012", on_stop_all_live, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1902)),
    nvr_command("/4013", on_download_playback, Right::Retrieve)
        .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_MEMBER("id"))
        .asks(NVR_NOTICE(1173), NVR_NOTICE(3485)),
    nvr_command("/4014", on_log_live_event, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_TEXT)
        .asks(NVR_NOTICE(3485)),
    nvr_command("/4015", on_check_live_channel, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_TEXT),
    nvr_command("/4016", on_check_live_channel2, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_TEXT),
    nvr_command("/4017", on_log_live_event2, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_TEXT)
        .asks(NVR_NOTICE(3485)),
    nvr_command("/4018", on_get_stream_addresses, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent)
        .asks(NVR_WAIT(3503)),
    nvr_command("/4019", on_get_download_state, Right::Retrieve).channel(kChannelPlayback, ChannelInvalid::Silent),
    nvr_command("/4020", on_start_playback_mask, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent, NVR_CHANNEL_MASK_BITS("mask"))
        .asks(NVR_WAIT_ANSWERED_BY(3109, 8103), NVR_NOTICE(3485), NVR_WAIT(3502)),
    nvr_command("/4021", on_get_extern_ports, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent)
        .asks(NVR_WAIT(3506)),
    nvr_command("/4022", on_set_speed_playback, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1167)),
    nvr_command("/4023", on_search_playback_page, Right::Playback)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_WAIT(1161)),
    nvr_command("/4024", on_log_live_view, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::Silent, NVR_CHANNEL_TEXT)
        .asks(NVR_NOTICE(3485)),
    nvr_command("/4025", on_start_transcoding, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::JsonError, NVR_CHANNEL_MEMBER("ch"))
        .asks(NVR_WAIT(1176)),
    nvr_command("/4026", on_get_transcoding_state, Right::LiveView)
        .channel(kChannelLiveView, ChannelInvalid::JsonError, NVR_CHANNEL_MEMBER("ch"))
        .asks(NVR_WAIT(1177)),
    nvr_command("/4027", on_stop_download, Right::Retrieve)
        .channel(kChannelPlayback, ChannelInvalid::Silent)
        .asks(NVR_NOTICE(1178)),
};

namespace {

// Every answer code: its builder and record size; an answer without a whole record gets the JSON
// error at once where the command cannot answer without one. Export pieces keep coming while the
// export runs, whatever has been answered; a piece shorter than a record is dropped.
const NvrAnswerRow kAnswers[] = {
    {kAnsStatus, on_get_status_cb, 4, 4, kNvrFormJson},
    {kAnsPlayTime, on_get_play_time_cb, 8, 8, kNvrFormJson},
    {kAnsSearch, on_search_playback_cb, sizeof(PlaybackSection), 0},
    {kAnsSearchPage, on_search_playback_cb, sizeof(PlaybackSection), 0},
    {kAnsStart, on_start_playback_cb, 4, 0},
    {kAnsJump, on_get_jump_status_cb, 4, 4, kNvrFormJson},
    {kAnsTranscode, on_transcoding_cb, sizeof(TranscodeState), sizeof(TranscodeState), kNvrFormJson},
    {kAnsTranscodeState, on_transcoding_state_cb, sizeof(TranscodeState), sizeof(TranscodeState), kNvrFormJson},
    {kAnsPicture, on_get_image_param_cb, sizeof(PictureInfo), sizeof(PictureInfo), kNvrFormJson},
    {kAnsPlayTime2, on_get_play_time_cb, 8, 8, kNvrFormJson},
    {kAnsStartMask, on_start_playback_mask_cb, sizeof(PlaybackMaskResult), 0},
    {kAnsJumpTime, on_get_jump_time_cb, 8, 8, kNvrFormJson},
    {kAnsJumpTimes, on_get_jump_times_cb, sizeof(PlaybackSessionTime), sizeof(PlaybackSessionTime), kNvrFormJson},
    {kAnsPlayTimes, on_get_play_times_cb, sizeof(PlaybackSessionTime), 0},
    {kAnsLive, on_start_live_cb, sizeof(LiveStreamInfo), sizeof(LiveStreamInfo), kNvrFormJson},
    {kAnsOpenSession, on_open_session_cb, sizeof(PlaybackSessionInfo), 0},
    {kAnsStreamAddresses, on_get_stream_addresses_cb, sizeof(StreamAddresses), sizeof(StreamAddresses), kNvrFormJson},
    {kAnsExternPorts, on_get_extern_ports_cb, sizeof(ExternPorts), sizeof(ExternPorts), kNvrFormJson},
    {kAnsBusyState, on_get_busy_state_cb, 4, 4, kNvrFormJson},
    {kAnsExportData, on_get_download_playtime_cb, sizeof(ExportPiece), sizeof(ExportPiece), kNvrFormNone,
     NvrDone::Stream},
};

} // namespace

NVR_MODULE(playback, on_stream_callback, playback_cmds, NVR_ANSWERS(kAnswers), 0, nullptr)
