// Tasks are POSIX threads; the mutex carries a condition so that queues wake their peer at once
// instead of polling.
#include "platform/task.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

// The header only declares this type, so callers hold it as an opaque pointer. zu_task_create_join
// allocates it and zu_task_join frees it: join each started task once and drop the handle
// afterwards.
struct ZuTask {
    pthread_t thread;
};

int zu_task_create_join(ZuTaskHandle *task, ZuTaskFn fn, void *arg)
{
    if (!task || !fn)
        return -1;
    ZuTask *t = new (std::nothrow) ZuTask;
    if (!t)
        return -1;
    // The handle is stored only after the thread exists, so fn may already be running before *task
    // is set and must not rely on it.
    if (pthread_create(&t->thread, nullptr, fn, arg) != 0) {
        delete t;
        return -1;
    }
    *task = t;
    return 0;
}

int zu_task_join(ZuTaskHandle task)
{
    if (!task)
        return -1;
    // The value fn returned is discarded.
    pthread_join(task->thread, nullptr);
    delete task;
    return 0;
}

int zu_task_set_name(const char *name)
{
    if (!name)
        return -1;
    // Linux thread names hold 15 characters plus the NUL and longer ones are refused, so the name
    // is cut first.
    char cut[16];
    strncpy(cut, name, sizeof cut - 1);
    // strncpy adds no terminator when the name fills the 15 bytes.
    cut[sizeof cut - 1] = '\0';
    return pthread_setname_np(pthread_self(), cut) == 0 ? 0 : -1;
}

int zu_mutex_init(ZuMutex *m)
{
    if (!m)
        return -1;
    if (pthread_mutex_init(&m->mu, nullptr) != 0)
        return -1;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must match the clock read in zu_mutex_wait; a monotonic one keeps wall-clock changes from
    // stretching or shortening a wait.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(&m->cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) {
        pthread_mutex_destroy(&m->mu);
        return -1;
    }
    return 0;
}

int zu_mutex_lock(ZuMutex *m)
{
    return m && pthread_mutex_lock(&m->mu) == 0 ? 0 : -1;
}

int zu_mutex_unlock(ZuMutex *m)
{
    return m && pthread_mutex_unlock(&m->mu) == 0 ? 0 : -1;
}

int zu_mutex_uninit(ZuMutex *m)
{
    if (!m)
        return -1;
    pthread_cond_destroy(&m->cond);
    pthread_mutex_destroy(&m->mu);
    return 0;
}

int zu_mutex_wait(ZuMutex *m, int ms)
{
    if (!m)
        return -1;
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // The nanoseconds must stay below one second. From 10.7 s with ms = 1500 the sum is 11 s +
    // 1200000000 ns, carried to 12.2 s.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int rc = pthread_cond_timedwait(&m->cond, &m->mu, &until);
    // A wake and a timeout both give 0, so the result does not tell them apart.
    return rc == 0 || rc == ETIMEDOUT ? 0 : -1;
}

int zu_mutex_wake(ZuMutex *m)
{
    return m && pthread_cond_broadcast(&m->cond) == 0 ? 0 : -1;
}
