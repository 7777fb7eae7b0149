#pragma once
// Large arrays that are filled once and read many times take their fresh memory in huge pages
// where the system offers them on request (Linux's transparent huge pages in "madvise" mode):
// one fault per 2 MB instead of one per 4 KB. In a virtual machine a fault costs several
// microseconds, which for a few hundred megabytes is more than filling them.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

// Asks for huge pages under the 2 MB-aligned part of [data, data + bytes). The memory must not
// be touched yet for the request to help; elsewhere than on Linux it does nothing.
void AdviseHugePages(void* data, std::size_t bytes);

// Reserves room for `count` elements in an empty vector, advised as above before the first
// element is written.
template <typename T, typename Allocator>
void ReserveOnHugePages(std::vector<T, Allocator>& v, std::size_t count) {
  v.reserve(count);
  AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// An array of `count` elements whose memory is not written until they are (no zero fill), so
// that the threads that fill it also take its pages; advised as above.
template <typename T>
std::unique_ptr<T[]> NewArrayOnHugePages(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  std::unique_ptr<T[]> array(new T[count]);
  AdviseHugePages(array.get(), count * sizeof(T));
  return array;
}
