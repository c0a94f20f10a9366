// The export writer: reassembles the daemon's frame pieces, queues whole frames in a bounded
// queue, and a task named "remote_backup" writes them into an AVI stream. One per process.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/avi.h"

// Bytes the queue may hold before a new frame waits for room (a frame is admitted while the
// queued bytes do not exceed it).
constexpr int64_t kBackupQueueLimit = 10485759;
// Largest frame accepted: a larger data length cannot come from a real camera and would only
// let a broken answer reserve memory.
constexpr int32_t kBackupFrameMax = 10485760;

// Opens the AVI writer on `fp` and starts the writer task. 0 and *handle set, or -1.
int remote_backup_zufs_open(FILE *fp, ZuAviFile **handle);
// One piece of a frame: `header` is the frame header whose data reference points at the piece's
// bytes; position 0 starts a frame. While the queue is full this waits for the writer. 0, or -1
// when the frame was dropped (no memory, impossible length, writer stopped).
int remote_backup_zufs_write(const AviFrameHeader *header, int32_t position, int32_t length);
// Stops the writer early; what is queued is discarded.
void remote_backup_zufs_interrup(void);
// 1 while the writer task runs.
int remote_backup_task_run_status(void);
// Lets the writer write out what is queued, joins it and closes the AVI stream. The daemon link
// must be closed first, so that no piece arrives meanwhile.
int remote_backup_zufs_close(ZuAviFile *handle);
