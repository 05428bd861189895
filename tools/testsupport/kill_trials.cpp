#include "tools/testsupport/kill_trials.hpp"

#include "tools/testsupport/test_support.hpp"

#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// A text the child holds at `address` (a path it passes to a call), read from its memory.
std::string text_of_child(pid_t pid, std::uint64_t address) {
  std::string text;
  while (text.size() < 4096) {
    errno = 0;
    const long word = ::ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(address + text.size()), nullptr);
    if (errno != 0) break;
    const char* bytes = reinterpret_cast<const char*>(&word);
    for (size_t i = 0; i < sizeof word; ++i) {
      if (bytes[i] == '\0') return text;
      text += bytes[i];
    }
  }
  return text;
}

// The new name of a rename the child is entering (rename, renameat, renameat2), read from its memory; nothing for
// any other call.
std::string new_name_of_rename(pid_t pid, const __ptrace_syscall_info& info) {
  if (info.entry.nr == SYS_rename) return text_of_child(pid, info.entry.args[1]);
  if (info.entry.nr == SYS_renameat || info.entry.nr == SYS_renameat2) return text_of_child(pid, info.entry.args[3]);
  return {};
}

// The path of an open the child is entering with write access or O_CREAT (open, openat, creat); nothing for any
// other call.
std::string path_opened_for_writing(pid_t pid, const __ptrace_syscall_info& info) {
  auto writes = [](std::uint64_t flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0; };
  if (info.entry.nr == SYS_creat) return text_of_child(pid, info.entry.args[0]);
  if (info.entry.nr == SYS_open && writes(info.entry.args[1])) return text_of_child(pid, info.entry.args[0]);
  if (info.entry.nr == SYS_openat && writes(info.entry.args[2])) return text_of_child(pid, info.entry.args[1]);
  return {};
}

// A child that asks to be traced and stops itself at its start (PTRACE_TRACEME, then SIGSTOP), then does `work`
// and exits with its code once run on: its pid, or -1 when it could not be made.
pid_t stopped_child(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::raise(SIGSTOP);
    ::_exit(work());
  }
  return pid;
}

// How a traced child's run to a system call ended.
enum class RunTo {
  stopped,  // it stands at the entry of the call
  ended,    // it ended by itself (`pid` is then -1)
  failed    // it could not be traced (it is killed, and `pid` is -1)
};

// A child stopped at its start (stopped_child) run on from stop to stop until the entry of a system call that
// `stop_at` accepts. `traced` (when given) says whether its tracing began.
RunTo run_to_call(int& pid, long options, const std::function<bool(const __ptrace_syscall_info&)>& stop_at,
                  bool* traced = nullptr) {
  int status = 0;
  auto end_it = [&] {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
    return RunTo::failed;
  };
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0)
    return end_it();
  if (traced) *traced = true;
  long deliver = 0;  // a signal the child received, handed on when it resumes
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver)) != 0) return end_it();
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) return end_it();
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      pid = -1;
      return RunTo::ended;
    }
    if (!WIFSTOPPED(status) || (status >> 16) != 0) continue;  // an event stop (the exec): nothing to hand on
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) return end_it();
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && stop_at(info)) return RunTo::stopped;
  }
}

// Lets a held child go and waits for its end: its exit code (-1 when it did not exit by itself or was never held).
int let_go(int& pid, bool held) {
  if (pid <= 0 || !held) return -1;
  ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  int status = 0;
  const bool ended = ::waitpid(pid, &status, 0) == pid;
  pid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Kills a child still running and waits for its end.
void end_child(int& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace

KillOutcome kill_at_system_call(const std::function<void()>& work, int n, int* calls) {
  int pid = stopped_child([&] {
    work();
    return 0;
  });
  if (pid < 0) return KillOutcome::NotTraced;
  int counted = 0;
  // An exec stops the child as an event (not as a SIGTRAP that would then be handed on and end it).
  const RunTo run = run_to_call(pid, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC,
                                [&](const __ptrace_syscall_info& info) {
                                  return changes_files(info.entry.nr) && ++counted == n;
                                });
  if (calls) *calls = counted;
  if (run == RunTo::stopped) {
    end_child(pid);
    return KillOutcome::Killed;
  }
  return run == RunTo::ended ? KillOutcome::Finished : KillOutcome::NotTraced;
}

int count_syncs(const std::function<void()>& work) {
  int pid = stopped_child([&] {
    work();
    return 0;
  });
  if (pid < 0) return -1;
  int syncs = 0;
  const RunTo run =
      run_to_call(pid, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL, [&](const __ptrace_syscall_info& info) {
        if (info.entry.nr == SYS_fsync || info.entry.nr == SYS_fdatasync) ++syncs;
        return false;  // on to the end
      });
  return run == RunTo::ended ? syncs : -1;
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

ProgramHeldAtRename::ProgramHeldAtRename(const std::vector<std::string>& argv, const std::string& folder,
                                         const std::string& name, const std::string& input) {
  // Everything the child needs is made before the fork: it only calls the system from there on.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int in[2];
  if (argv.empty() || ::pipe2(in, O_CLOEXEC) != 0) return;
  if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  ::close(in[1]);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(in[0], 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
    if (::chdir(folder.c_str()) != 0 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::raise(SIGSTOP);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (pid_ < 0) return;
  const RunTo run = run_to_call(
      pid_, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC,
      [&](const __ptrace_syscall_info& info) {
        // the entry of the rename that puts the new file in place, which runs once the child is let go
        const std::string target = new_name_of_rename(pid_, info);
        return !target.empty() && std::filesystem::path(target).filename() == name;
      },
      &traced_);
  held_ = run == RunTo::stopped;
}

ProgramHeldAtRename::~ProgramHeldAtRename() { end_child(pid_); }

int ProgramHeldAtRename::release() { return let_go(pid_, held_); }

HeldAtFirstExclusiveLock::HeldAtFirstExclusiveLock(const std::function<int()>& work, int nth) {
  pid_ = stopped_child(work);
  if (pid_ < 0) return;
  int seen = 0;
  const RunTo run =
      run_to_call(pid_, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL, [&](const __ptrace_syscall_info& info) {
        // the entry of the flock, which runs once the child is let go
        return info.entry.nr == SYS_flock && (info.entry.args[1] & LOCK_EX) != 0 && ++seen == nth;
      });
  held_ = run == RunTo::stopped;
}

HeldAtFirstExclusiveLock::~HeldAtFirstExclusiveLock() { end_child(pid_); }

int HeldAtFirstExclusiveLock::release() { return let_go(pid_, held_); }

OpenedForWriting files_opened_for_writing(const std::function<void()>& work) {
  OpenedForWriting out;
  int pid = stopped_child([&] {
    work();
    return 0;
  });
  if (pid < 0) return out;
  const int child = pid;
  run_to_call(
      pid, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL,
      [&](const __ptrace_syscall_info& info) {
        if (std::string path = path_opened_for_writing(child, info); !path.empty()) out.paths.push_back(path);
        return false;  // on to the end
      },
      &out.traced);
  return out;
}

BesideHeld run_beside_held(const std::function<int()>& work, const std::string& folder,
                           const std::function<bool()>& release, int patience_ms) {
  BesideHeld out;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(work());
  int status = 0;
  bool ended = child < 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  std::error_code ec;
  while (!ended && !std::filesystem::exists(std::filesystem::path(folder) / ".telk-pair-writer", ec) &&
         std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.other_done = release();
  if (child < 0) return out;
  if (!ended) ::waitpid(child, &status, 0);
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool wait_at_turnstile(const std::filesystem::path& folder, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!std::filesystem::exists(folder / ".telk-pair-writer") && std::chrono::steady_clock::now() < deadline)
    ::usleep(2000);
  return std::filesystem::exists(folder / ".telk-pair-writer");
}

CrossingRuns run_crossing(const std::vector<std::string>& first, const std::string& held_name,
                          const std::vector<std::string>& second, const std::filesystem::path& folder,
                          const std::filesystem::path& waited_folder) {
  CrossingRuns out;
  ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "8000", 1);
  ProgramHeldAtRename held(first, folder.string(), held_name);
  ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
  out.traced = held.traced();
  out.held = held.held();
  if (!out.held) return out;
  const pid_t child = ::fork();
  if (child == 0) {
    const auto r = run(second, folder, {}, {"TELK_TEST_PAIR_LOCK_WAIT_MS=8000"});
    ::_exit(r.exit_code == 0 ? 0 : 1);
  }
  out.second_waited = wait_at_turnstile(waited_folder, 10);
  out.first_exit = held.release();
  int status = 0;
  ::waitpid(child, &status, 0);
  out.second_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace telk::testing

namespace telk::testing {

HeldTrialTally trials_beside_held_pair(int trials, const std::filesystem::path& folder,
                                       const std::function<void()>& prepare, const std::function<int()>& work,
                                       const HeldSecondProgram& second, const std::function<std::string()>& state,
                                       const std::string& after_writer, const std::string& after_other,
                                       int patience_ms) {
  HeldTrialTally tally;
  for (int trial = 1; trial <= trials; ++trial) {
    prepare();
    BesideHeld run;
    if (second.pair_writer) {
      StalledPairWriter other(second.pair_writer);
      if (!other.stalled()) {
        tally.untraced = true;
        return tally;
      }
      run = run_beside_held(work, folder.string(), [&] { return other.release(); }, patience_ms);
    } else {
      ProgramHeldAtRename other(second.argv, folder.string(), second.name, second.input);
      if (!other.held()) {
        tally.untraced = true;
        return tally;
      }
      run = run_beside_held(work, folder.string(), [&] { return other.release() == 0; }, patience_ms);
    }
    const std::string loaded = state();
    if (run.other_done && run.exit_code == 0 && loaded == after_writer) {
      ++tally.wrote;
    } else if (run.other_done && run.exit_code == 1 && loaded == after_other) {
      ++tally.refused;
    } else {
      tally.faults.push_back("trial " + std::to_string(trial) + ": the writer " +
                             (run.exit_code == 0   ? std::string("wrote")
                              : run.exit_code == 1 ? std::string("refused by name")
                                                   : "ended with " + std::to_string(run.exit_code)) +
                             (run.other_done ? "" : ", the other program failed") + "; loaded: " + loaded);
    }
  }
  return tally;
}

bool run_second_program_whole(const std::filesystem::path& folder, const HeldSecondProgram& second) {
  if (second.pair_writer) return second.pair_writer();
  ProgramHeldAtRename tool(second.argv, folder.string(), second.name, second.input);
  const bool held = tool.held();
  return tool.release() == 0 && held;
}

}  // namespace telk::testing
