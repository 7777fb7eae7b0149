#pragma once
// Runs body(0) .. body(count - 1) at once and returns when every one of them has returned.
//
// Who runs where: index 0 runs on the calling thread, every other index on a fresh std::thread
// started for this call alone. All threads are started first, in index order, then index 0 runs.
// A thread that cannot be started (std::system_error) costs only parallelism: its index runs on
// the caller at once, before the next thread is started. A count of 1 runs body(0) inline and
// starts nothing; a count of 0 or less runs nothing.
//
// The join before returning is the only synchronisation: bodies write disjoint data, and what
// they share is written by the caller before the call, never during it.
//
// Exceptions: a body that throws, on the caller or on a worker, stops none of the others. Every
// index still runs exactly once and every started thread is joined; then the exception of the
// lowest index that threw is rethrown on the caller (the lowest, not the earliest, so that a
// failing run reports the same error however its threads were scheduled). No exception ever
// leaves a worker's thread function. An exception from starting a thread other than
// std::system_error is passed on once the threads already started are joined; the indices not
// yet begun then do not run.

#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The thread creation RunParallel uses: a plain std::thread running work().
struct StartStdThread {
  template <typename Work>
  std::thread operator()(Work&& work) const {
    return std::thread(std::forward<Work>(work));
  }
};

namespace parallel_detail {

// Joins every thread it holds when it goes out of scope, also when that is by an exception.
struct JoinedThreads {
  std::vector<std::thread> threads;
  JoinedThreads() = default;
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;
  ~JoinedThreads() {
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
};

template <typename Body>
void RunKeepingFailure(const Body& body, int32_t index, std::exception_ptr& failure) noexcept {
  try {
    body(index);
  } catch (...) {
    failure = std::current_exception();
  }
}

}  // namespace parallel_detail

// RunParallel with the thread creation supplied by the caller: startThread(work) returns a
// std::thread running work() or throws std::system_error when no thread can be had. Tests use
// it to make a creation fail.
template <typename Body, typename StartThread>
void RunParallelWith(int32_t count, const Body& body, StartThread&& startThread) {
  if (count <= 1) {
    if (count == 1) body(0);
    return;
  }
  // Each index writes only its own slot; the slots outlive the join below.
  std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
  {
    parallel_detail::JoinedThreads workers;
    workers.threads.reserve(static_cast<size_t>(count - 1));
    for (int32_t i = 1; i < count; ++i) {
      auto work = [&body, &failures, i] {
        parallel_detail::RunKeepingFailure(body, i, failures[i]);
      };
      bool started = false;
      try {
        workers.threads.push_back(startThread(work));
        started = true;
      } catch (const std::system_error&) {
      }
      if (!started) work();
    }
    parallel_detail::RunKeepingFailure(body, 0, failures[0]);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

template <typename Body>
void RunParallel(int32_t count, const Body& body) {
  RunParallelWith(count, body, StartStdThread{});
}
