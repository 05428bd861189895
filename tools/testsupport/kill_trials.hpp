// Kill trials of writers: a child process killed with SIGKILL at a chosen system call, for tests that a file is
// never left half written.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace telk::testing {

// What became of a writer run by kill_at_system_call.
enum class KillOutcome {
  Killed,     // killed at the entry of the counted system call, before it ran
  Finished,   // it made fewer such calls and ended by itself
  NotTraced,  // the child could not be traced here (the test should skip)
};
// Runs `work` in a child process traced by this one and kills it with SIGKILL on entry to its `n`-th system call
// that changes files (open, write, pwrite, truncate, fsync, rename, unlink and their kin; n from 1): a kill trial
// that lands on every step of a writer in turn, the same steps on every run. The child never returns from `work`'s
// end by exit handlers (it leaves with _exit), so nothing of the test process runs twice. `work` may replace the
// child by another program (exec): its calls are counted on. `calls`, when given, receives the number of such calls
// counted (n when killed; all of them when the child finished). Calls of other threads of the child are not seen.
KillOutcome kill_at_system_call(const std::function<void()>& work, int n, int* calls = nullptr);
// The fsync and fdatasync calls `work` makes, run to its end in a traced child process as kill_at_system_call
// runs it (calls of other threads of the child are not seen); -1 when the child cannot be traced here.
int count_syncs(const std::function<void()>& work);
// Kill trials of a writer: for n = 1, 2, ... `prepare` puts the files back as they were, `work` runs in a child that
// is killed at its n-th file-changing system call, and `snapshot` records what the files hold then. Ends with the
// run that finishes by itself, whose snapshot comes last. Empty when the child cannot be traced here.
std::vector<std::string> kill_trials(const std::function<void()>& prepare, const std::function<void()>& work,
                                     const std::function<std::string()>& snapshot);

// A writer of a spectrum pair run in a child process and stopped between its two renames (the new FDS file in
// place, the new spectrum not yet; the writer holds its locks there), through the writers' test hook
// TELK_TEST_PAIR_STALL. `work` says whether the writer reported success (the child's exit status).
class StalledPairWriter {
 public:
  explicit StalledPairWriter(const std::function<bool()>& work);
  ~StalledPairWriter();  // a child still running is killed
  StalledPairWriter(const StalledPairWriter&) = delete;
  StalledPairWriter& operator=(const StalledPairWriter&) = delete;
  // Whether the child reached the stop (false when it ended first).
  bool stalled() const { return stalled_; }
  // Lets the child go on and waits for its end: whether it reported success.
  bool release();
  // Kills the child where it stands (SIGKILL) and waits for its end.
  void kill();

 private:
  std::string stop_;
  int pid_ = -1;
  bool stalled_ = false;
};

// A program run in a child process and held at the entry of its first rename onto a file named `name` (the
// rename that puts its new file in place): it has read what it changes and made its new file, and holds whatever
// locks it took, until release() lets the rename go on. Run in `folder` with `input` on its standard input; its
// output goes nowhere (`input` is small: it is written whole before the program starts). traced() is false when no
// child can be traced here; held() is false when the program ended (or could not be traced) before such a rename.
class ProgramHeldAtRename {
 public:
  ProgramHeldAtRename(const std::vector<std::string>& argv, const std::string& folder, const std::string& name,
                      const std::string& input = {});
  ~ProgramHeldAtRename();  // a child still running is killed
  ProgramHeldAtRename(const ProgramHeldAtRename&) = delete;
  ProgramHeldAtRename& operator=(const ProgramHeldAtRename&) = delete;
  bool traced() const { return traced_; }
  bool held() const { return held_; }
  // Lets the child go on and waits for its end: its exit code (-1 when it did not exit by itself or was never held).
  int release();

 private:
  int pid_ = -1;
  bool traced_ = false;
  bool held_ = false;
};

// A function run in a child process and held at the entry of its first exclusive flock (the lock a writer takes
// of a spectrum's folder before it reads what it changes): what the child did before that (a read of the files it
// then changes, in a writer that takes its lock too late) is done, nothing after it. Another program run meanwhile
// changes the files the child has read, or is about to read. `work` gives the child's exit code. held() is false
// when the child could not be traced here, or ended before such a lock. With `nth` the child is held at its nth
// exclusive flock instead (a writer that let go of its folder and takes it again comes to a second one).
class HeldAtFirstExclusiveLock {
 public:
  explicit HeldAtFirstExclusiveLock(const std::function<int()>& work, int nth = 1);
  ~HeldAtFirstExclusiveLock();  // a child still running is killed
  HeldAtFirstExclusiveLock(const HeldAtFirstExclusiveLock&) = delete;
  HeldAtFirstExclusiveLock& operator=(const HeldAtFirstExclusiveLock&) = delete;
  bool held() const { return held_; }
  // Lets the child go on and waits for its end: its exit code (-1 when it did not exit by itself or was never held).
  int release();

 private:
  int pid_ = -1;
  bool held_ = false;
};

// The files a function run in a child process opens with write access or O_CREAT (open, openat, creat), in the
// order it opens them and as it names them: how often a writer writes a file, whatever it writes. `traced` is false
// when the child could not be traced here. Calls of other threads of the child are not seen.
struct OpenedForWriting {
  bool traced = false;
  std::vector<std::string> paths;
};
OpenedForWriting files_opened_for_writing(const std::function<void()>& work);

// A writer run in a child process beside another program that holds a folder (a StalledPairWriter, a
// ProgramHeldAtRename): once the child waits for the folder (at its turnstile ".telk-pair-writer") or has ended,
// 3 s at most, `release` lets the other program go and says whether it finished its change; then the child's end
// is waited for. `work` gives the child's exit code.
struct BesideHeld {
  int exit_code = -1;  // the child's (-1 when it did not exit by itself)
  bool other_done = false;
};
// `patience_ms` bounds that wait (a writer that first waits as a reader of the folder never comes to the turnstile).
BesideHeld run_beside_held(const std::function<int()>& work, const std::string& folder,
                           const std::function<bool()>& release, int patience_ms = 3000);

// Waits, `seconds` at most, until a program waits for `folder` at its turnstile (".telk-pair-writer"); whether it
// does.
bool wait_at_turnstile(const std::filesystem::path& folder, int seconds);

// Two runs of programs crossing two folders: `first` (argv) is held at its rename onto `held_name`, where it holds
// what it took; `second` is run meanwhile and must come to wait at `waited_folder`'s turnstile (10 s at most); then
// the first goes on. Both run in `folder` and wait 8 s at most for a folder, far longer than a run takes: two runs
// that each held one folder and waited for the other would end with one of them refusing.
struct CrossingRuns {
  bool traced = false;         // the first could be traced here
  bool held = false;           // the first came to its rename
  bool second_waited = false;  // the second waited at the turnstile while the first was held
  int first_exit = -1;
  int second_exit = -1;
};
CrossingRuns run_crossing(const std::vector<std::string>& first, const std::string& held_name,
                          const std::vector<std::string>& second, const std::filesystem::path& folder,
                          const std::filesystem::path& waited_folder);

// What a test of kill trials names when they cannot run here (TELK_REQUIRE(!trials.empty(), kNoProcessTracing)).
inline constexpr const char* kNoProcessTracing = "missing here: tracing a child process (ptrace)";

}  // namespace telk::testing

namespace telk::testing {

// A second program that holds a spectrum's pair while a writer of the same spectrum runs: a pair writer stopped
// between its two renames (`pair_writer`, run in a StalledPairWriter: whether it wrote), or else a program held at
// its first rename onto `name` (`argv`, run in the folder with `input` on its standard input, ProgramHeldAtRename).
struct HeldSecondProgram {
  std::function<bool()> pair_writer;
  std::vector<std::string> argv;
  std::string name;
  std::string input;
};

// Trials of a writer beside a second program that holds the pair the writer replaces: for each trial `prepare`
// puts the folder's files back, the second program is brought to its hold, `work` runs in a child process
// (run_beside_held: it exits 0 when it wrote, 1 when it refused naming the file, else 2) and the second program
// goes on; then `state` says what a reader loads of the pair (a name for its flux and one for its wavelengths).
// A trial is sound when the writer wrote and the pair is `after_writer` (the second change came first, the writer's
// whole pair replaced it), or it refused by name and the pair is `after_other`. `untraced` is set when the second
// program could not be held here (no trial ran). `patience_ms` as for run_beside_held.
struct HeldTrialTally {
  int wrote = 0;    // wrote, and its whole pair is there
  int refused = 0;  // refused by name, and the other program's whole pair is there
  std::vector<std::string> faults;  // each other trial: what the writer said and what a reader loads
  bool untraced = false;
};
HeldTrialTally trials_beside_held_pair(int trials, const std::filesystem::path& folder,
                                       const std::function<void()>& prepare, const std::function<int()>& work,
                                       const HeldSecondProgram& second, const std::function<std::string()>& state,
                                       const std::string& after_writer, const std::string& after_other,
                                       int patience_ms = 3000);

// The second program's whole change alone (nothing held): whether it made it.
bool run_second_program_whole(const std::filesystem::path& folder, const HeldSecondProgram& second);

}  // namespace telk::testing
