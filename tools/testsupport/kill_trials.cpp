#include "tools/testsupport/kill_trials.hpp"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace telk::testing {

namespace {

bool changes_files(std::uint64_t nr) {
  switch (nr) {
    case SYS_open: case SYS_openat: case SYS_creat: case SYS_write: case SYS_pwrite64: case SYS_writev:
    case SYS_pwritev: case SYS_pwritev2: case SYS_truncate: case SYS_ftruncate: case SYS_fsync: case SYS_fdatasync:
    case SYS_rename: case SYS_renameat: case SYS_renameat2: case SYS_unlink: case SYS_unlinkat: case SYS_fchmod:
    case SYS_copy_file_range: case SYS_sendfile:
      return true;
    default:
      return false;
  }
}

}  // namespace

KillOutcome kill_at_system_call(const std::function<void()>& work, int n, int* calls) {
  const pid_t pid = ::fork();
  if (pid < 0) return KillOutcome::NotTraced;
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::raise(SIGSTOP);
    work();
    ::_exit(0);
  }
  int status = 0;
  auto give_up = [&] {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return KillOutcome::NotTraced;
  };
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return give_up();
  // An exec stops the child as an event (not as a SIGTRAP that would then be handed on and end it).
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC)) != 0)
    return give_up();
  int counted = 0;
  struct Report {
    int* to;
    const int& counted;
    ~Report() {
      if (to) *to = counted;
    }
  } report{calls, counted};
  long deliver = 0;  // a signal the child received, handed on when it resumes
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver)) != 0) return give_up();
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) return give_up();
    if (WIFEXITED(status) || WIFSIGNALED(status)) return KillOutcome::Finished;
    if (!WIFSTOPPED(status)) continue;
    if ((status >> 16) != 0) continue;  // an event stop (the exec): nothing to hand on
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) return give_up();
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && changes_files(info.entry.nr) && ++counted == n) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return KillOutcome::Killed;
    }
  }
}

std::vector<std::string> kill_trials(const std::function<void()>& prepare, const std::function<void()>& work,
                                     const std::function<std::string()>& snapshot) {
  std::vector<std::string> seen;
  for (int n = 1; n < 100000; ++n) {
    prepare();
    const KillOutcome outcome = kill_at_system_call(work, n);
    if (outcome == KillOutcome::NotTraced) return {};
    seen.push_back(snapshot());
    if (outcome == KillOutcome::Finished) break;
  }
  return seen;
}

StalledPairWriter::StalledPairWriter(const std::function<bool()>& work) {
  static int made = 0;
  stop_ = (std::filesystem::temp_directory_path() /
           ("telk-pair-stop-" + std::to_string(::getpid()) + "-" + std::to_string(++made)))
              .string();
  std::ofstream(stop_).put('\n');
  std::error_code ec;
  std::filesystem::remove(stop_ + ".stalled", ec);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setenv("TELK_TEST_PAIR_STALL", stop_.c_str(), 1);
    ::_exit(work() ? 0 : 1);
  }
  if (pid_ < 0) return;
  // The child reaches the stop, or ends (a writer that never gets that far); a minute at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(stop_ + ".stalled", ec)) {
      stalled_ = true;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

StalledPairWriter::~StalledPairWriter() {
  kill();
  std::error_code ec;
  std::filesystem::remove(stop_, ec);
  std::filesystem::remove(stop_ + ".stalled", ec);
}

bool StalledPairWriter::release() {
  std::error_code ec;
  std::filesystem::remove(stop_, ec);
  if (pid_ <= 0) return false;
  int status = 0;
  const bool ended = ::waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void StalledPairWriter::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace telk::testing
