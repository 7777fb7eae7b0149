#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

bool Has(uint64_t indices, int32_t i) { return i < 64 && ((indices >> i) & 1u) != 0; }

// Starts a thread for index 1, 2, ... in turn (RunParallelWith asks in index order), except for
// the indices in `failing`, whose start throws as a system out of threads would. Called on the
// caller only, so it may log without a lock.
struct FlakyStart {
  uint64_t failing = 0;
  std::vector<std::string>* events = nullptr;
  int32_t asked = 0;

  template <typename Work>
  std::thread operator()(Work&& work) {
    const int32_t index = ++asked;
    if (Has(failing, index)) {
      if (events) events->push_back("fail " + std::to_string(index));
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    if (events) events->push_back("start " + std::to_string(index));
    return std::thread(std::forward<Work>(work));
  }
};

// What one index saw: written only by the body running that index.
struct IndexRecord {
  int calls = 0;
  std::thread::id thread;
};

TEST(ParallelTest, IndexZeroRunsOnTheCallerAndEveryOtherOnAThreadOfItsOwn) {
  const std::thread::id caller = std::this_thread::get_id();
  for (int32_t count : {-1, 0, 1, 2, 5, 64}) {
    std::vector<IndexRecord> records(64);
    FlakyStart start;
    RunParallelWith(
        count,
        [&](int32_t i) {
          records[i].thread = std::this_thread::get_id();
          ++records[i].calls;
        },
        start);
    // A count of 0 or 1 starts no thread at all.
    EXPECT_EQ(start.asked, std::max(count - 1, 0)) << count;
    for (int32_t i = 0; i < 64; ++i) {
      EXPECT_EQ(records[i].calls, i < count ? 1 : 0) << count << " index " << i;
      // Thread ids may be reused once a thread ended, so only the caller's id is compared.
      if (i < count) EXPECT_EQ(records[i].thread == caller, i == 0) << count << " index " << i;
    }
  }
}

TEST(ParallelTest, AnIndexWithoutThreadRunsAtOnceOnTheCaller) {
  struct Case {
    int32_t count;
    uint64_t failing;
  };
  const Case cases[] = {
      {4, 1u << 2},                  // one start in the middle fails
      {4, 0b1110},                   // no thread at all: everything on the caller, in order
      {64, 0xAAAAAAAAAAAAAAAAu},     // every other one, far beyond a handful of threads
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    // Events on the calling thread only, in order: thread starts and indices run here.
    std::vector<std::string> events;
    std::vector<IndexRecord> records(c.count);
    FlakyStart start{c.failing, &events};
    RunParallelWith(
        c.count,
        [&](int32_t i) {
          records[i].thread = std::this_thread::get_id();
          ++records[i].calls;
          if (records[i].thread == caller) events.push_back("run " + std::to_string(i));
        },
        start);
    std::vector<std::string> expected;
    for (int32_t i = 1; i < c.count; ++i) {
      if (Has(c.failing, i)) {
        expected.push_back("fail " + std::to_string(i));
        expected.push_back("run " + std::to_string(i));
      } else {
        expected.push_back("start " + std::to_string(i));
      }
    }
    expected.push_back("run 0");
    EXPECT_EQ(events, expected) << c.count << " " << c.failing;
    for (int32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(records[i].calls, 1) << c.count << " index " << i;
      EXPECT_EQ(records[i].thread == caller, i == 0 || Has(c.failing, i)) << "index " << i;
    }
  }
}

struct BodyFailure {
  int32_t index;
};

TEST(ParallelTest, AThrowingBodyIsRethrownAfterEveryIndexRanAndWasJoined) {
  struct Case {
    int32_t count;
    uint64_t throwing, failing;
    int32_t rethrown;
  };
  const Case cases[] = {
      {1, 1u << 0, 0, 0},             // inline
      {4, 1u << 0, 0, 0},             // the caller throws while every worker still runs
      {4, 1u << 2, 0, 2},             // a worker throws
      {4, 1u << 1 | 1u << 3, 0, 1},   // several workers: the lowest index wins
      {4, 1u << 0 | 1u << 3, 0, 0},   // caller and worker
      {4, 1u << 2, 1u << 2, 2},       // an index without thread throws before the next start
      {64, 1ull << 63, 0, 63},
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    std::vector<int> calls(c.count);
    // Workers finish only after index 0 has ended, so a rethrow that did not wait for them
    // would find calls unset (and ThreadSanitizer would see the race).
    std::atomic<bool> callerDone{false};
    FlakyStart start{c.failing};
    bool caught = false;
    try {
      RunParallelWith(
          c.count,
          [&](int32_t i) {
            if (std::this_thread::get_id() != caller) callerDone.wait(false);
            ++calls[i];
            if (i == 0) {
              callerDone = true;
              callerDone.notify_all();
            }
            if (Has(c.throwing, i)) throw BodyFailure{i};
          },
          start);
    } catch (const BodyFailure& failure) {
      caught = true;
      EXPECT_EQ(failure.index, c.rethrown) << c.count << " " << c.throwing;
    }
    EXPECT_TRUE(caught) << c.count << " " << c.throwing;
    for (int32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(calls[i], 1) << c.count << " " << c.throwing << " index " << i;
    }
  }
}

}  // namespace
