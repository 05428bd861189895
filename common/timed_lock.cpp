/*
 * Polls a non-blocking flock until a steady-clock deadline, sleeping between busy tries. One
 * descriptor is kept across those tries and is replaced only when still_wanted rejects the file
 * just locked. Only the held outcome hands a descriptor to the caller; a failed wait closes it
 * first.
 */
#include "common/timed_lock.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace telk {

namespace {

int try_flock(int fd, bool exclusive) {
  if (const char* fails = std::getenv("TELK_TEST_LOCK_FAILS"); fails && *fails && *fails != '0') return ENOLCK;
  return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 ? 0 : errno;
}

}  // namespace

TimedLockOutcome take_timed_lock(const std::function<int()>& open_file, const TimedLockWait& how) {
  const auto deadline = std::chrono::steady_clock::now() + how.wait;
  TimedLockOutcome out;
  int fd = -1;
  for (;;) {
    if (fd < 0) {
      fd = open_file();
      if (fd < 0) {
        out.error = errno;
        out.opened = false;
        return out;
      }
    }
    const bool in_time = std::chrono::steady_clock::now() < deadline;
    // With a wait of 0 the deadline has already passed here, so may_try is not asked and the lock
    // is tried directly.
    const bool give_way = in_time && how.may_try && !how.may_try();
    const int error = give_way ? EWOULDBLOCK : try_flock(fd, how.exclusive);
    // A signal interrupted the try: it is repeated at once, without while_busy or the pause.
    if (error == EINTR) continue;
    out.opened = true;
    if (error == 0) {
      if (how.still_wanted && !how.still_wanted(fd)) {
        ::close(fd);
        fd = -1;
        continue;
      }
      out.state = TimedLockState::held;
      out.fd = fd;
      return out;
    }
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      out.state = error == EWOULDBLOCK ? TimedLockState::busy : TimedLockState::unavailable;
      out.error = error;
      return out;
    }
    if (how.while_busy) how.while_busy();
    std::this_thread::sleep_for(how.pause);
  }
}

}  // namespace telk
