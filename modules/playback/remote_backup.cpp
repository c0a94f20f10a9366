// The export writer. Three threads meet here: the daemon link's receiving thread hands pieces to
// remote_backup_zufs_write (and is the one that waits when the queue is full), the writer task
// drains the queue into the AVI stream, and the request handler opens and closes. The queue and
// its counts change only under the queue mutex, whose condition wakes the other side at once.
#include "modules/playback/remote_backup.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <malloc.h>

#include "platform/task.h"
#include "platform/zumem.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStepMs = 40;
constexpr auto kIdleLimit = std::chrono::milliseconds(1500 * kStepMs); // 60 s without a frame

// A queued frame: its header (data reference pointing at `data`), the link, then the data.
struct FrameNode {
    AviFrameHeader header;
    FrameNode *next;
    uint8_t data[1];
};

FrameNode *new_node(const AviFrameHeader *header)
{
    size_t len = static_cast<size_t>(header->dataLength);
    FrameNode *n = static_cast<FrameNode *>(ZU_MALLOC(offsetof(FrameNode, data) + (len ? len : 1)));
    if (!n)
        return nullptr;
    n->header = *header;
    n->header.dataRef = reinterpret_cast<uintptr_t>(n->data);
    n->next = nullptr;
    return n;
}

struct BackupContext {
    ZuAviFile *avi = nullptr;
    std::atomic<int> running{0};
    ZuTaskHandle task = nullptr;
    ZuMutex mutex;
    FrameNode *head = nullptr; // under mutex
    FrameNode *tail = nullptr;
    int frames = 0;
    std::atomic<int64_t> queued_bytes{0};
    std::atomic<int> close_requested{0};
    FrameNode *assembling = nullptr; // receiving thread only
    int32_t received = 0;
};

BackupContext g_backup;

// Hands a whole frame to the writer, waiting for room as long as the writer runs: a download
// slower than the daemon holds the daemon back instead of losing frames, and a download that
// goes away stops the writer, which ends the wait. Takes the node.
int queue_frame(FrameNode *node)
{
    BackupContext &c = g_backup;
    int64_t len = node->header.dataLength;
    zu_mutex_lock(&c.mutex);
    while (c.queued_bytes.load() > kBackupQueueLimit && c.running.load())
        zu_mutex_wait(&c.mutex, kStepMs);
    if (c.queued_bytes.load() > kBackupQueueLimit || !c.running.load()) {
        zu_mutex_unlock(&c.mutex);
        ZU_FREE(node);
        return -1;
    }
    if (c.tail)
        c.tail->next = node;
    else
        c.head = node;
    c.tail = node;
    ++c.frames;
    c.queued_bytes += len;
    zu_mutex_wake(&c.mutex);
    zu_mutex_unlock(&c.mutex);
    return 0;
}

void *writer_task(void *)
{
    BackupContext &c = g_backup;
    zu_task_set_name("remote_backup");
    auto last_frame = Clock::now();
    zu_mutex_lock(&c.mutex);
    while (c.running.load()) {
        FrameNode *n = c.head;
        if (n) {
            c.head = n->next;
            if (!c.head)
                c.tail = nullptr;
            --c.frames;
            c.queued_bytes -= n->header.dataLength;
            zu_mutex_wake(&c.mutex); // room for the receiving thread
            zu_mutex_unlock(&c.mutex);
            bool ok = zu_avi_write_fp_ex(c.avi, &n->header, sizeof n->header) == 0 &&
                      zu_avi_write_fp_ex(c.avi, n->data, n->header.dataLength) == 0;
            ZU_FREE(n);
            zu_mutex_lock(&c.mutex);
            last_frame = Clock::now();
            if (!ok)
                break; // the download is gone (or the stream broke): nothing more can reach it
            continue;
        }
        if (c.close_requested.load() && c.frames == 0)
            break;
        if (Clock::now() - last_frame > kIdleLimit)
            break;
        zu_mutex_wait(&c.mutex, kStepMs);
    }
    while (c.head) {
        FrameNode *n = c.head;
        c.head = n->next;
        c.queued_bytes -= n->header.dataLength;
        ZU_FREE(n);
    }
    c.tail = nullptr;
    c.frames = 0;
    c.running = 0;
    zu_mutex_wake(&c.mutex);
    zu_mutex_unlock(&c.mutex);
    return nullptr;
}

} // namespace

int remote_backup_zufs_open(FILE *fp, ZuAviFile **handle)
{
    if (!fp || !handle)
        return -1;
    ZuAviFile *avi = zu_avi_open_fp(fp);
    if (!avi)
        return -1;
    // Frames come and go by the hundred; freed frame memory stays with the process for the next
    // one instead of being returned to the system and faulted in again.
    mallopt(M_MMAP_THRESHOLD, kBackupFrameMax + 4096);
    mallopt(M_TRIM_THRESHOLD, 4 * (kBackupQueueLimit + 1));
    BackupContext &c = g_backup;
    c.avi = avi;
    c.head = c.tail = nullptr;
    c.frames = 0;
    c.queued_bytes = 0;
    c.close_requested = 0;
    c.assembling = nullptr;
    c.received = 0;
    if (zu_mutex_init(&c.mutex) != 0) {
        zu_avi_close_fp(avi);
        c.avi = nullptr;
        return -1;
    }
    c.running = 1;
    if (zu_task_create_join(&c.task, writer_task, nullptr) != 0) {
        c.running = 0;
        zu_mutex_uninit(&c.mutex);
        zu_avi_close_fp(avi);
        c.avi = nullptr;
        return -1;
    }
    *handle = avi;
    return 0;
}

int remote_backup_zufs_write(const AviFrameHeader *header, int32_t position, int32_t length)
{
    BackupContext &c = g_backup;
    if (!header || length < 0)
        return -1;
    if (position == 0) {
        ZU_FREE(c.assembling);
        c.assembling = nullptr;
        c.received = 0;
        if (header->dataLength < 0 || header->dataLength > kBackupFrameMax)
            return -1;
        c.assembling = new_node(header);
        if (!c.assembling)
            return -1;
    }
    FrameNode *f = c.assembling;
    if (!f)
        return 0;
    int32_t room = f->header.dataLength - c.received;
    int32_t take = length < room ? length : room;
    if (take > 0) {
        memcpy(f->data + c.received, reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(header->dataRef)),
               static_cast<size_t>(take));
        c.received += take;
    }
    if (c.received < f->header.dataLength)
        return 0;
    c.assembling = nullptr;
    c.received = 0;
    return queue_frame(f);
}

void remote_backup_zufs_interrup(void)
{
    g_backup.running = 0;
}

int remote_backup_task_run_status(void)
{
    return g_backup.running.load();
}

int remote_backup_zufs_close(ZuAviFile *handle)
{
    BackupContext &c = g_backup;
    if (!handle || handle != c.avi)
        return -1;
    zu_mutex_lock(&c.mutex);
    c.close_requested = 1;
    zu_mutex_wake(&c.mutex);
    zu_mutex_unlock(&c.mutex);
    zu_task_join(c.task);
    c.task = nullptr;
    zu_mutex_uninit(&c.mutex);
    ZU_FREE(c.assembling);
    c.assembling = nullptr;
    c.received = 0;
    c.avi = nullptr;
    return zu_avi_close_fp(handle);
}
