#include "packing/sphere_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/out_of_memory.h"

namespace {

struct SphereArrays {
  void* viewSpheres = nullptr;
  void* centres = nullptr;
  void* lineageCodes = nullptr;
};

constexpr std::size_t ViewBytes(int64_t n) { return sizeof(ViewSphere) * n; }
constexpr std::size_t CentreBytes(int64_t n) { return 3 * sizeof(float) * n; }
constexpr std::size_t CodeBytes(int64_t n) { return sizeof(int8_t) * n; }

void ReleaseArrays(Allocator& allocator, SphereArrays& arrays) {
  allocator.Release(arrays.viewSpheres);
  allocator.Release(arrays.centres);
  allocator.Release(arrays.lineageCodes);
  arrays = {};
}

// All three blocks or none.
bool AllocateArrays(Allocator& allocator, int64_t n, SphereArrays& arrays) {
  arrays.viewSpheres = allocator.Allocate(ViewBytes(n), MemoryUse::kSphereArrays);
  arrays.centres = allocator.Allocate(CentreBytes(n), MemoryUse::kSphereArrays);
  arrays.lineageCodes = allocator.Allocate(CodeBytes(n), MemoryUse::kSphereArrays);
  if (arrays.viewSpheres && arrays.centres && arrays.lineageCodes) return true;
  ReleaseArrays(allocator, arrays);
  return false;
}

}  // namespace

uint64_t NewSphereListVersion() {
  // Lists live on several threads in the tests and benchmarks; the numbers only need to differ.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

SphereList::~SphereList() {
  ReleaseSphereList(*this);
  ReleaseGenerations(*this);  // a generation array can exist without sphere arrays
}

namespace {

// Resizes the three arrays to `capacity` slots, all or none: when one cannot be had, those
// already resized go back to the old size. No trial allocation of fresh blocks first: that
// would need the old and the new arrays at once, and the moment that no longer fits would come
// long before memory is used up.
bool ResizeArrays(SphereList& list, int64_t capacity) {
  Allocator& allocator = *list.allocator;
  const int32_t old = list.sphereCapacity;
  void* views = allocator.Resize(list.viewSpheres, ViewBytes(capacity), MemoryUse::kSphereArrays);
  if (!views) return false;
  list.viewSpheres = static_cast<ViewSphere*>(views);
  void* centres = allocator.Resize(list.centres, CentreBytes(capacity), MemoryUse::kSphereArrays);
  if (!centres) {
    // Should going back fail, the array keeps its larger size, which is harmless: the capacity
    // stays at the old, smaller value.
    if (void* back = allocator.Resize(list.viewSpheres, ViewBytes(old), MemoryUse::kSphereArrays)) {
      list.viewSpheres = static_cast<ViewSphere*>(back);
    }
    return false;
  }
  list.centres = static_cast<float*>(centres);
  void* codes = allocator.Resize(list.lineageCodes, CodeBytes(capacity), MemoryUse::kSphereArrays);
  if (!codes) {
    if (void* back = allocator.Resize(list.viewSpheres, ViewBytes(old), MemoryUse::kSphereArrays)) {
      list.viewSpheres = static_cast<ViewSphere*>(back);
    }
    if (void* back = allocator.Resize(list.centres, CentreBytes(old), MemoryUse::kSphereArrays)) {
      list.centres = static_cast<float*>(back);
    }
    return false;
  }
  list.lineageCodes = static_cast<int8_t*>(codes);
  list.sphereCapacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

bool ReserveSpheres(SphereList& list, int32_t size) {
  // First allocation.
  if (list.sphereCapacity == 0) {
    const int32_t n = size > 0 ? size : kFirstSphereCapacity;
    SphereArrays arrays;
    if (!AllocateArrays(*list.allocator, n, arrays)) return false;
    list.viewSpheres = static_cast<ViewSphere*>(arrays.viewSpheres);
    list.centres = static_cast<float*>(arrays.centres);
    list.lineageCodes = static_cast<int8_t*>(arrays.lineageCodes);
    list.sphereCapacity = n;
    return true;
  }

  // Exact resize.
  if (size > 0) return ResizeArrays(list, size);

  // Grow by the usual step; when that much is not to be had, by ever smaller steps, so that a
  // run uses the memory there is before it ends.
  if (list.sphereCount == 0) return true;
  const int64_t capacity = std::min<int64_t>(GrownCapacity(list.sphereCapacity), INT32_MAX);
  if (capacity == list.sphereCapacity) return false;
  if (ResizeArrays(list, capacity)) return true;
  for (int64_t step = (capacity - list.sphereCapacity) / 2; step >= kSmallestGrowth; step /= 2) {
    if (ResizeArrays(list, list.sphereCapacity + step)) return true;
  }
  return false;
}

void ReleaseSphereList(SphereList& list) {
  if (list.sphereCapacity == 0) return;
  Allocator& allocator = *list.allocator;
  allocator.Release(list.viewSpheres);
  allocator.Release(list.centres);
  allocator.Release(list.lineageCodes);
  list.viewSpheres = nullptr;
  list.centres = nullptr;
  list.lineageCodes = nullptr;
  ReleaseGenerations(list);
  list.sphereCount = 0;
  list.sphereCapacity = 0;
  list.version = NewSphereListVersion();
}

void ReleaseGenerations(SphereList& list) {
  if (!list.generationsAllocated) return;
  list.allocator->Release(list.generations);
  list.generations = nullptr;
  list.generationCapacity = 0;
  list.generationsAllocated = false;
}

namespace {

bool TryResizeGenerations(SphereList& list, int64_t capacity) {
  if (capacity > INT32_MAX) return false;
  void* block = list.allocator->Resize(list.generations, sizeof(uint16_t) * capacity,
                                       MemoryUse::kGenerationNumbers);
  if (!block) return false;
  list.generations = static_cast<uint16_t*>(block);
  std::memset(list.generations + list.generationCapacity, 0,
              sizeof(uint16_t) * (capacity - list.generationCapacity));
  list.generationCapacity = static_cast<int32_t>(capacity);
  return true;
}

void ResizeGenerations(SphereList& list, int64_t capacity) {
  if (!TryResizeGenerations(list, capacity)) FatalOutOfMemory();
}

void CreateGenerations(SphereList& list, int32_t index) {
  const int32_t capacity = list.sphereCount > index ? list.sphereCount : index + 1;
  void* block = list.allocator->Allocate(sizeof(uint16_t) * capacity, MemoryUse::kGenerationNumbers);
  if (!block) FatalOutOfMemory();
  list.generations = static_cast<uint16_t*>(block);
  std::memset(list.generations, 0, sizeof(uint16_t) * capacity);
  list.generationCapacity = capacity;
  list.generationsAllocated = true;
}

}  // namespace

void SetGeneration(SphereList& list, int32_t index, int32_t high, int32_t low) {
  const auto value = static_cast<uint16_t>((high % 256) * 256 + (low % 256));
  if (!list.generationsAllocated) {
    if (value == 0) return;  // an absent array already reads as 0
    CreateGenerations(list, index);
  }
  if (index >= list.generationCapacity) {
    int64_t capacity = int64_t{list.generationCapacity} + 4096;
    if (index >= capacity) capacity = int64_t{index} + 100;
    ResizeGenerations(list, capacity);
  }
  list.generations[index] = value;
}

bool ReserveGenerations(SphereList& list, int32_t end) {
  if (end <= 0) return true;
  if (!list.generationsAllocated) CreateGenerations(list, list.sphereCount);
  // Stores at consecutive indices always meet the capacity exactly, so each grow adds 4096.
  const int64_t capacity = list.generationCapacity;
  if (end <= capacity) return true;
  const int64_t steps = (end - capacity + 4095) / 4096;
  return TryResizeGenerations(list, capacity + 4096 * steps);
}

void TrimGenerations(SphereList& list, int32_t end) {
  if (!list.generationsAllocated || end >= list.generationCapacity) return;
  // Grows add 4096 at a time, so the capacity such stores reach lies a whole number of grows
  // below the present one.
  const int64_t capacity =
      list.generationCapacity - int64_t{4096} * ((list.generationCapacity - end) / 4096);
  if (capacity == list.generationCapacity) return;
  if (void* block = list.allocator->Resize(list.generations, sizeof(uint16_t) * capacity,
                                           MemoryUse::kGenerationNumbers)) {
    list.generations = static_cast<uint16_t*>(block);
    list.generationCapacity = static_cast<int32_t>(capacity);
  }
}
