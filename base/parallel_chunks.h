#pragma once
// Runs body(0) .. body(count - 1) at once: chunk 0 on the calling thread, the others on fresh
// threads, all joined before returning. A thread that cannot be started costs only parallelism:
// its chunk runs on the caller.

#include <system_error>
#include <thread>
#include <vector>

template <typename Body>
void RunChunks(int count, const Body& body) {
  std::vector<std::thread> workers;
  workers.reserve(count > 1 ? count - 1 : 0);
  for (int chunk = 1; chunk < count; ++chunk) {
    try {
      workers.emplace_back(body, chunk);
    } catch (const std::system_error&) {
      body(chunk);
    }
  }
  if (count > 0) body(0);
  for (std::thread& worker : workers) worker.join();
}
