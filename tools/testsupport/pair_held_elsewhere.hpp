// A spectrum's pair held by another process, for tests of what a writer does under a transaction that is not
// held: the child takes the pair's PairRewrite and keeps it until the object ends; taken_here() is a PairRewrite
// of the same pair taken in the test's process meanwhile, which the child's lock refuses after a short wait.
// Header-only: the test support library does not link the suite's common library.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/spectrum_pair.hpp"

namespace telk::testing {

class PairHeldElsewhere {
 public:
  // The pair of `spectrum` (with `fds` as its FDS file where one is named); the child's marks are written beside
  // the spectrum ("stop", which it waits to see gone, and "holding", once it holds the pair).
  explicit PairHeldElsewhere(std::filesystem::path spectrum, std::filesystem::path fds = {})
      : spectrum_(std::move(spectrum)), fds_(std::move(fds)), stop_(spectrum_.parent_path() / "stop") {
    const std::filesystem::path holding = spectrum_.parent_path() / "holding";
    std::ofstream(stop_, std::ios::binary).flush();
    holder_ = ::fork();
    if (holder_ == 0) {
      const PairRewrite other = taken();
      std::ofstream(holding, std::ios::binary).flush();
      while (std::filesystem::exists(stop_)) ::usleep(1000);
      ::_exit(0);
    }
    while (!std::filesystem::exists(holding)) ::usleep(1000);
  }
  // Lets the child go and waits for its end.
  ~PairHeldElsewhere() {
    std::error_code ec;
    std::filesystem::remove(stop_, ec);
    int code = 0;
    if (holder_ > 0) ::waitpid(holder_, &code, 0);
  }
  PairHeldElsewhere(const PairHeldElsewhere&) = delete;
  PairHeldElsewhere& operator=(const PairHeldElsewhere&) = delete;

  // The same pair's transaction taken here, its wait for the child's lock cut to 200 ms: not held.
  PairRewrite taken_here() const {
    ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "200", 1);
    struct Unset {
      ~Unset() { ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS"); }
    } unset;
    return taken();
  }

 private:
  PairRewrite taken() const { return fds_.empty() ? PairRewrite(spectrum_) : PairRewrite(spectrum_, fds_); }

  std::filesystem::path spectrum_;
  std::filesystem::path fds_;
  std::filesystem::path stop_;
  pid_t holder_ = -1;
};

}  // namespace telk::testing
