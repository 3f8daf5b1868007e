/* Threads, named semaphores, mutexes and a thread pool. Any thread may call these. A `reserved`
 * argument has no meaning: pass NULL or 0. Handles must not be NULL unless a function says so. */
#ifndef QUORIN_THREADS_H
#define QUORIN_THREADS_H

#include <pthread.h>

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

typedef void* xx_sem_t;
typedef void* xx_mutex_t;
typedef pthread_t xx_thread_t;
typedef struct xx_threadpool_t xx_threadpool_t;

/* What a thread or a pool runs. Its result is ignored. */
typedef void* (*xx_task_fn)(void* argument);

/* Opens the system-wide semaphore "/<name>sem" (cut to 127 characters). `value` counts only if it
 * has to be created. Returns a handle for xx_sem_destroy(), or NULL. */
QUORIN_API xx_sem_t xx_sem_create(void* reserved, int value, const char* name);

/* Raises the count by one. Returns 0, or -1. */
QUORIN_API int xx_sem_post(xx_sem_t semaphore);

/* Blocks until the count is positive and lowers it. Returns 0, or -1, also when interrupted. */
QUORIN_API int xx_sem_wait(xx_sem_t semaphore);

/* Closes the handle and removes the name from the system; NULL does nothing. Returns 0. */
QUORIN_API int xx_sem_destroy(xx_sem_t semaphore, const char* name);

/* Starts a thread that the caller must join. Returns 0, or -1. */
QUORIN_API int xx_create_thread(xx_thread_t* thread, xx_task_fn task, void* argument, int reserved);

/* Blocks until the thread has ended. Returns 0, or the platform's error number. */
QUORIN_API int xx_thread_join(xx_thread_t thread);

/* Returns an unlocked mutex, not recursive, for xx_mutex_destroy(); or NULL. */
QUORIN_API xx_mutex_t xx_mutex_create(void* reserved);

/* Blocks until the caller holds the mutex. Returns 0, or the platform's error number. */
QUORIN_API int xx_mutex_lock(xx_mutex_t mutex);

/* Returns 0, or the platform's error number. */
QUORIN_API int xx_mutex_unlock(xx_mutex_t mutex);

/* Releases the mutex whatever the result, which is 0 or the platform's error number. */
QUORIN_API int xx_mutex_destroy(xx_mutex_t mutex);

/* Starts a pool of `minimum` workers. Once a second it grows by 5, up to `maximum`, if more than
 * 80 % of them are busy, and shrinks by 5 if fewer than half are. Returns a pool for
 * xx_threadpool_del(), or NULL; also unless 1 <= minimum <= maximum. */
QUORIN_API xx_threadpool_t* xx_threadpool_create(int minimum, int maximum);

/* Queues a task; tasks start in the order of their queuing. Blocks while 1024 are waiting. Returns
 * 0, or -1 for a NULL pool or task, or a pool that is being deleted. */
QUORIN_API int xx_threadpool_add(xx_threadpool_t* pool, xx_task_fn task, void* argument);

/* Drops the waiting tasks, blocks until the running ones have returned, and releases the pool.
 * Never call it from one of the pool's tasks. Returns 0, also for NULL. */
QUORIN_API int xx_threadpool_del(xx_threadpool_t* pool);

/* Returns the number of workers, or -1 for NULL. */
QUORIN_API int xx_threadpool_num(xx_threadpool_t* pool);

/* Returns the number of workers that are inside a task, or -1 for NULL. */
QUORIN_API int xx_threadpool_work_num(xx_threadpool_t* pool);

QUORIN_END_DECLS

#endif
