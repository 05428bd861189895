// The timed flock loop behind the folder locks of spectrum pairs and the EW database's lock.
#include "common/timed_lock.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "tools/testsupport/test_support.hpp"

namespace timed_lock {
namespace {

namespace fs = std::filesystem;

int open_file(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); }

// Holder, busy lock, shared locks, and a lock had after the holder lets go: each try of a busy lock is followed by
// while_busy; a reader that gives way is not let through by a free lock before its wait ends.
TEST(TimedLock, BusyHeldAndSharedOutcomes) {
  telk::testing::ScratchDir dir;
  const fs::path file = dir / "f";
  const int holder = open_file(file);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  {
    int busy_tries = 0;
    telk::TimedLockWait how;
    how.wait = std::chrono::milliseconds(30);
    how.while_busy = [&] { ++busy_tries; };
    const telk::TimedLockOutcome got = telk::take_timed_lock([&] { return open_file(file); }, how);
    EXPECT_EQ(got.state, telk::TimedLockState::busy);
    EXPECT_EQ(got.fd, -1);
    EXPECT_GT(busy_tries, 0);
  }
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);  // now shared: another shared lock is had, an exclusive one is not
  {
    telk::TimedLockWait how;
    how.exclusive = false;
    const telk::TimedLockOutcome got = telk::take_timed_lock([&] { return open_file(file); }, how);
    ASSERT_EQ(got.state, telk::TimedLockState::held);
    EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), -1);  // the other shared lock keeps it out
    ::close(got.fd);
  }
  ::close(holder);
  {
    int asked = 0;
    telk::TimedLockWait how;
    how.exclusive = false;
    how.wait = std::chrono::milliseconds(20);
    how.may_try = [&] { return ++asked > 3; };  // gives way three times, then tries
    const telk::TimedLockOutcome got = telk::take_timed_lock([&] { return open_file(file); }, how);
    ASSERT_EQ(got.state, telk::TimedLockState::held);
    EXPECT_GE(asked, 4);
    ::close(got.fd);
  }
}

// A lock had on a file that its name no longer holds is let go and the name opened again; the file that cannot be
// opened and the lock that the kernel refuses are unavailable, each with its errno.
TEST(TimedLock, ReopensAReplacedFileAndReportsWhyItIsUnavailable) {
  telk::testing::ScratchDir dir;
  const fs::path file = dir / "f";
  int opened = 0, checked = 0;
  telk::TimedLockWait how;
  how.still_wanted = [&](int) { return ++checked > 1; };
  const telk::TimedLockOutcome got = telk::take_timed_lock(
      [&] {
        ++opened;
        return open_file(file);
      },
      how);
  ASSERT_EQ(got.state, telk::TimedLockState::held);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(checked, 2);
  ::close(got.fd);

  const telk::TimedLockOutcome missing =
      telk::take_timed_lock([&] { return ::open((dir / "no" / "f").c_str(), O_RDONLY | O_CLOEXEC); }, {});
  EXPECT_EQ(missing.state, telk::TimedLockState::unavailable);
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.error, ENOENT);

  ::setenv("TELK_TEST_LOCK_FAILS", "1", 1);
  const telk::TimedLockOutcome refused = telk::take_timed_lock([&] { return open_file(file); }, {});
  ::unsetenv("TELK_TEST_LOCK_FAILS");
  EXPECT_EQ(refused.state, telk::TimedLockState::unavailable);
  EXPECT_TRUE(refused.opened);
  EXPECT_EQ(refused.error, ENOLCK);
  EXPECT_EQ(refused.fd, -1);
}

}  // namespace
}  // namespace timed_lock
