// core_count (the cores of the process's affinity mask) and for_each_in_parallel (each index once, on no more
// threads than asked for).
#include "common/parallel.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace telk {
namespace {

TEST(CoreCount, IsTheCountOfTheAffinityMask) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(core_count(), static_cast<std::size_t>(CPU_COUNT(&mask)));
  // A thread held to one of those cores (as taskset -c holds a process) counts one, whatever the machine has.
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  std::size_t held = 0, threads_used = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) held = core_count();
    std::atomic<int> calls{0};
    std::mutex m;
    std::set<std::thread::id> ids;
    for_each_in_parallel(64, [&](std::size_t) {
      ++calls;
      std::lock_guard<std::mutex> lock(m);
      ids.insert(std::this_thread::get_id());
    });
    threads_used = ids.size();
    EXPECT_EQ(calls.load(), 64);
  }).join();
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(threads_used, 1u);  // one core: the calling thread does all the work
}

TEST(ForEachInParallel, EveryIndexOnceOnAtMostTheThreadsAskedFor) {
  for (std::size_t limit : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(limit);
    std::vector<int> hits(200, 0);
    std::mutex m;
    std::set<std::thread::id> ids;
    for_each_in_parallel(
        hits.size(),
        [&](std::size_t k) {
          std::lock_guard<std::mutex> lock(m);
          ++hits[k];
          ids.insert(std::this_thread::get_id());
        },
        limit);
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 200);
    EXPECT_LE(ids.size(), limit);
  }
}

}  // namespace
}  // namespace telk
