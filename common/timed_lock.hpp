// A kernel lock (flock) taken with a deadline: tried without blocking until it is had, the deadline passes, or the
// file system says it has no such locks. The one loop behind the folder locks of spectrum pairs and the lock of an
// EW database file; each user brings its own fairness (whether to try now) and its own check of what it locked.
#pragma once

#include <chrono>
#include <functional>

namespace telk {

enum class TimedLockState {
  held,         // the lock is had: `fd` holds it
  busy,         // another holder kept it for all of the wait
  unavailable,  // the file could not be opened, or the kernel refused the lock itself (`error` says why)
};

struct TimedLockOutcome {
  TimedLockState state = TimedLockState::unavailable;
  int fd = -1;     // held: the open descriptor that holds the lock (the caller closes it to let go)
  int error = 0;   // unavailable: the errno of the open or of the lock
  bool opened = false;  // unavailable: whether the file was opened (the lock itself was refused)
};

struct TimedLockWait {
  bool exclusive = true;
  std::chrono::milliseconds wait{0};    // how long a busy lock is tried for (0: once)
  std::chrono::milliseconds pause{2};   // between two tries
  // Before each try while the deadline has not passed: false lets this try go by as if the lock were busy (a
  // reader that gives way to a waiting writer). Empty: always try.
  std::function<bool()> may_try;
  // After each busy try, before the pause (a writer saying that it waits). Empty: nothing.
  std::function<void()> while_busy;
  // Once the lock is had: false when the descriptor is not the file wanted any more (its name now holds another
  // file): it is closed and the file opened and tried again. Empty: always the one wanted.
  std::function<bool(int fd)> still_wanted;
};

// Opens a file with `open_file` (a descriptor, or -1 with errno set) and takes its flock as `how` says. A test sets
// TELK_TEST_LOCK_FAILS to make every lock refused by the kernel (ENOLCK), as a file system without locks does.
TimedLockOutcome take_timed_lock(const std::function<int()>& open_file, const TimedLockWait& how);

}  // namespace telk
