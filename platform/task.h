// Our replacement of the system library's task and mutex functions: joinable threads with a
// name, and a plain mutex with a condition that a waiter can sleep on for a bounded time.
#pragma once
#include <pthread.h>

struct ZuTask;
typedef ZuTask *ZuTaskHandle;
typedef void *(*ZuTaskFn)(void *arg);

// Starts fn(arg) on a new joinable thread. 0 and *task set, or -1 (nothing started).
int zu_task_create_join(ZuTaskHandle *task, ZuTaskFn fn, void *arg);
// Waits for the task to end and releases it. 0, or -1 for a null handle.
int zu_task_join(ZuTaskHandle task);
// Names the calling thread (at most 15 characters are kept). 0 or -1.
int zu_task_set_name(const char *name);

struct ZuMutex {
    pthread_mutex_t mu;
    pthread_cond_t cond;
};

int zu_mutex_init(ZuMutex *m);
int zu_mutex_lock(ZuMutex *m);
int zu_mutex_unlock(ZuMutex *m);
int zu_mutex_uninit(ZuMutex *m);
// With the mutex held: sleeps until zu_mutex_wake or `ms` milliseconds, the mutex released
// meanwhile. Callers re-test their condition after it returns.
int zu_mutex_wait(ZuMutex *m, int ms);
// Wakes every waiter of zu_mutex_wait (with or without the mutex held).
int zu_mutex_wake(ZuMutex *m);
