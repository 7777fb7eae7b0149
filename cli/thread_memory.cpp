#include "cli/thread_memory.h"

#include <cstddef>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#endif

namespace {

#if defined(__GLIBC__)
constexpr std::size_t kWorkerStackBytes = std::size_t{2} << 20;
#endif

}  // namespace

void KeepThreadMemorySmall() {
#if defined(__GLIBC__)
  // One arena for all threads: the workers hardly ever call malloc.
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, kWorkerStackBytes) == 0) {
      pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
  }
#endif
}
