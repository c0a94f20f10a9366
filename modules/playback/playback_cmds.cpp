// The playback module's command table and the table that routes every answer code with its
// record size and whether an answer without a whole record is the command's error.
#include "modules/playback/playback.h"
#include "modules/playback/playback_records.h"

static WebRes playback_cmds[] = {
    {"/3000", on_get_image_param},
    {"/3001", on_set_image_param},
    {"/3002", on_reset_image_param},
    {"/3003", on_step_playback_batch},
    {"/3004", on_get_busy_state},
    {"/4000", on_search_playback},
    {"/4001", on_start_playback},
    {"/4002", on_get_playback_time},
    {"/4003", on_stop_playback},
    {"/4004", on_pause_playback},
    {"/4005", on_resume_playback},
    {"/4006", on_step_foward_playback},
    {"/4007", on_fastforward_playback},
    {"/4008", on_slowforward_playback},
    {"/4009", on_jump_playback},
    {"/4010", on_start_live},
    {"/4011", on_stop_live},
    {"/4012", on_stop_all_live},
    {"/4013", on_download_playback},
    {"/4014", on_log_live_event},
    {"/4015", on_check_live_channel},
    {"/4016", on_check_live_channel2},
    {"/4017", on_log_live_event2},
    {"/4018", on_get_stream_addresses},
    {"/4019", on_get_download_state},
    {"/4020", on_start_playback_mask},
    {"/4021", on_get_extern_ports},
    {"/4022", on_set_speed_playback},
    {"/4023", on_search_playback_page},
    {"/4024", on_log_live_view},
    {"/4025", on_start_transcoding},
    {"/4026", on_get_transcoding_state},
    {"/4027", on_stop_download},
};

// What each command asks of the daemon (NvrCommandAsks, modules/module.h).
static const NvrCommandAsks playback_asks[] = {
    {"/3000", {NVR_WAIT(3002)}},
    {"/3001", {NVR_NOTICE(1205), NVR_NOTICE(3485)}},
    {"/3002", {NVR_NOTICE(1205)}},
    {"/3003", {NVR_NOTICE(1113)}},
    {"/3004", {NVR_WAIT(4011)}},
    {"/4000", {NVR_WAIT(1159), NVR_NOTICE(1160), NVR_NOTICE(1903)}},
    {"/4001", {NVR_WAIT(1162), NVR_NOTICE(3485), NVR_WAIT(3502)}},
    {"/4002", {NVR_WAIT(1153)}},
    {"/4003", {NVR_NOTICE(1160), NVR_NOTICE(1164), NVR_NOTICE(1903)}},
    {"/4004", {NVR_NOTICE(1165)}},
    {"/4005", {NVR_NOTICE(1166)}},
    {"/4006", {NVR_NOTICE(1170)}},
    {"/4007", {NVR_NOTICE(1112)}},
    {"/4008", {NVR_NOTICE(1149)}},
    {"/4009", {NVR_WAIT(1171)}},
    {"/4010", {NVR_NOTICE(3485), NVR_WAIT(3500)}},
    {"/4011", {NVR_NOTICE(1901)}},
    {"/4012", {NVR_NOTICE(1902)}},
    {"/4013", {NVR_NOTICE(1173), NVR_NOTICE(3485)}},
    {"/4014", {NVR_NOTICE(3485)}},
    {"/4017", {NVR_NOTICE(3485)}},
    {"/4018", {NVR_WAIT(3503)}},
    {"/4020", {NVR_WAIT_ANSWERED_BY(3109, 8103), NVR_NOTICE(3485), NVR_WAIT(3502)}},
    {"/4021", {NVR_WAIT(3506)}},
    {"/4022", {NVR_NOTICE(1167)}},
    {"/4023", {NVR_WAIT(1161)}},
    {"/4024", {NVR_NOTICE(3485)}},
    {"/4025", {NVR_WAIT(1176)}},
    {"/4026", {NVR_WAIT(1177)}},
    {"/4027", {NVR_NOTICE(1178)}},
};

NVR_COMMAND_ASKS(playback, playback_asks)

// Which member names each command's channel and the channel right it needs
// (NvrCommandChannels, modules/module.h). Rows without members: commands that steer a session
// by its id or name no channel; the search page ("/4023") answers only the sections of the
// channels the account may play, the stream addresses ("/4018") only those it may view.
static const NvrCommandChannels playback_channels[] = {
    {"/3000", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("chnid")}},
    {"/3001", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/3002", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/3003", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/3004", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4000", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("channelId")}},
    {"/4001", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("channelId")}},
    {"/4002", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4003", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4004", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4005", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4006", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4007", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_LIST("chind")}},
    {"/4008", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_LIST("chind")}},
    {"/4009", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_LIST("chnid")}},
    {"/4010", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/4011", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/4012", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4013", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MEMBER("id")}},
    {"/4014", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4015", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4016", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4017", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4018", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4019", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4020", kChannelPlayback, ChannelInvalid::Silent, {NVR_CHANNEL_MASK_BITS("mask")}},
    {"/4021", kChannelLiveView, ChannelInvalid::Silent, {}},
    {"/4022", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4023", kChannelPlayback, ChannelInvalid::Silent, {}},
    {"/4024", kChannelLiveView, ChannelInvalid::Silent, {NVR_CHANNEL_TEXT}},
    {"/4025", kChannelLiveView, ChannelInvalid::JsonError, {NVR_CHANNEL_MEMBER("ch")}},
    {"/4026", kChannelLiveView, ChannelInvalid::JsonError, {NVR_CHANNEL_MEMBER("ch")}},
    {"/4027", kChannelPlayback, ChannelInvalid::Silent, {}},
};

NVR_COMMAND_CHANNELS(playback, playback_channels)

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
