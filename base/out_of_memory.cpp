/*
 * Holds one process-wide handler in an atomic, so that threads may swap and call it concurrently.
 */
#include "base/out_of_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

void PrintAndExit() {
  std::fputs("error: memerr\n", stderr);
  std::exit(1);
}

std::atomic<OutOfMemoryHandler> currentHandler{&PrintAndExit};

}  // namespace

void FatalOutOfMemory() {
  currentHandler.load()();
  // Reached only when a handler returns.
  std::exit(1);
}

OutOfMemoryHandler SetOutOfMemoryHandler(OutOfMemoryHandler handler) {
  // Null restores the default.
  return currentHandler.exchange(handler ? handler : &PrintAndExit);
}
