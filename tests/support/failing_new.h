#pragma once
// Replaces the global operator new and delete of the test program that includes this header, so
// that a test can make the program run out of memory: every request from the n-th on, or every
// request above a size, fails (throwing std::bad_alloc, or giving null for the nothrow forms).
// Include it in exactly one source file of a program.
//
// The replacements allocate with malloc and free with free, and every form that can meet a
// block of theirs is replaced together, so sanitizers see matching pairs. The aligned forms are
// left to the library: they allocate and free among themselves.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace failing_new {

inline std::atomic<int64_t> requests{0};                // counted since the last Reset
inline std::atomic<int64_t> firstRefused{INT64_MAX};    // requests from this number on fail
inline std::atomic<std::size_t> largestGranted{SIZE_MAX};  // larger requests fail

// Counts from 0 again and grants everything.
inline void Reset() {
  firstRefused = INT64_MAX;
  largestGranted = SIZE_MAX;
  requests = 0;
}

// Counts from 0 again; request number `n` (0-based) and every later one fail.
inline void RefuseFrom(int64_t n) {
  Reset();
  firstRefused = n;
}

inline void* Allocate(std::size_t bytes) {
  const int64_t number = requests.fetch_add(1);
  if (number >= firstRefused.load() || bytes > largestGranted.load()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace failing_new

void* operator new(std::size_t bytes) {
  if (void* block = failing_new::Allocate(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
  if (void* block = failing_new::Allocate(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return failing_new::Allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return failing_new::Allocate(bytes);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
