// The exported wrappers of POSIX threads, named semaphores and mutexes.
#include <fcntl.h>
#include <semaphore.h>

#include <array>
#include <cstdio>

#include <quorin/threads.h>

#include "runtime/memory.h"

namespace {

std::array<char, 128> system_name(const char* name) {
  std::array<char, 128> text{};
  std::snprintf(text.data(), text.size(), "/%ssem", name);
  return text;
}

}  // namespace

xx_sem_t xx_sem_create(void* /*reserved*/, int value, const char* name) {
  if (name == nullptr) return nullptr;
  sem_t* semaphore = sem_open(system_name(name).data(), O_CREAT, 0644, value);
  return semaphore == SEM_FAILED ? nullptr : semaphore;
}

int xx_sem_post(xx_sem_t semaphore) {
  return sem_post(static_cast<sem_t*>(semaphore));
}

int xx_sem_wait(xx_sem_t semaphore) {
  return sem_wait(static_cast<sem_t*>(semaphore));
}

int xx_sem_destroy(xx_sem_t semaphore, const char* name) {
  if (semaphore == nullptr) return 0;
  sem_close(static_cast<sem_t*>(semaphore));
  if (name != nullptr) sem_unlink(system_name(name).data());
  return 0;
}

int xx_create_thread(xx_thread_t* thread, xx_task_fn task, void* argument, int /*reserved*/) {
  if (thread == nullptr || task == nullptr) return -1;
  return pthread_create(thread, nullptr, task, argument) == 0 ? 0 : -1;
}

int xx_thread_join(xx_thread_t thread) {
  return pthread_join(thread, nullptr);
}

xx_mutex_t xx_mutex_create(void* /*reserved*/) {
  auto mutex = quorin::allocate<pthread_mutex_t>();
  return mutex && pthread_mutex_init(mutex.get(), nullptr) == 0 ? mutex.release() : nullptr;
}

int xx_mutex_lock(xx_mutex_t mutex) {
  return pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex));
}

int xx_mutex_unlock(xx_mutex_t mutex) {
  return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

int xx_mutex_destroy(xx_mutex_t mutex) {
  const quorin::HostPtr<pthread_mutex_t> owned(static_cast<pthread_mutex_t*>(mutex));
  return pthread_mutex_destroy(owned.get());
}
