#pragma once
// Allocation failure outside the recoverable paths ends the program. The Windows shell installs
// a handler that shows its message box; the default prints "memerr" and exits with status 1.

#include <new>

using OutOfMemoryHandler = void (*)();

[[noreturn]] void FatalOutOfMemory();

// Returns the previous handler. The handler must not return; if it does, the process exits.
OutOfMemoryHandler SetOutOfMemoryHandler(OutOfMemoryHandler handler);

// Runs work() and returns what it returns; a std::bad_alloc from it ends the program through
// FatalOutOfMemory. For code that allocates through the standard library (containers, strings)
// and cannot go on without the memory. Call it on the thread that owns the program's exit: the
// GUI thread, or a stage's caller once its bands are joined, never inside a band.
template <typename Work>
decltype(auto) FatalOnAllocationFailure(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    FatalOutOfMemory();
  }
}
