// Work shared out among the process's cores: a few threads started for one call and joined before it returns.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace telk {

// The number of cores this process may run on (at least 1): those of its affinity mask, so that a run held to
// fewer cores (taskset, a container's cpuset) starts no more threads than it has cores; the machine's online cores
// when the mask cannot be read.
inline std::size_t core_count() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int allowed = CPU_COUNT(&mask);
    if (allowed > 0) return static_cast<std::size_t>(allowed);
  }
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

// Runs worker() on `threads` threads at once, the calling one included, and returns when all have returned.
// When no further thread is to be had, the ones started and the calling one share the work.
template <class Worker>
void run_on_threads(std::size_t threads, Worker& worker) {
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back([&worker] { worker(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  for (auto& t : pool) t.join();
}

// Calls work(k) for k = 0 .. count-1, shared out among the process's cores (no more threads than calls); each k
// is done by one thread, in ascending order of start.
// `threads`: at most that many threads (0: one per core of the process).
template <class Work>
void for_each_in_parallel(std::size_t count, Work work, std::size_t threads = 0) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k = next++; k < count; k = next++) work(k);
  };
  run_on_threads(std::min(threads > 0 ? threads : core_count(), count), worker);
}

}  // namespace telk
