// Foldrun and Stashup, the movers of a folder's files: they list what they move under the lock they move it under,
// and a move into a folder on another file system, killed at any step, never leaves a partial file under a final
// name nor a leftover that makes the next run refuse.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/fits_files.hpp"

namespace tt = telk::testing;
namespace fs = std::filesystem;
using telk::utilities::testing::image16;

namespace mover_locks {
namespace {

// A mover started while the test holds the folder's lock, a file renamed meanwhile as Renamo renames it (under the
// lock), then the lock let go: the mover finds the file under its new name and moves it; no false "is not a FITS
// file" sentence, and the exit status of a run that moved what it was asked to.
TEST(MoverLocks, AFileRenamedBeforeTheMoverHasTheLockIsMovedUnderItsNewName) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* moved_to;  // where the renamed file ends
  };
  const std::vector<Case> cases = {
      {"Foldrun", {"OBJECT", "*.fits"}, "BIAS/b.fits"},
      {"Stashup", {"*.fits"}, "bias_b.fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    tt::ScratchDir dir;
    tt::write_file(dir / "a.fits", image16(4, 4, {"OBJECT  = 'BIAS'"}));
    auto lock = std::make_unique<telk::PairRewrite>(dir.path(), telk::PairRewrite::WholeFolder{});
    ASSERT_TRUE(*lock) << lock->problem();
    std::vector<std::string> argv = {tt::built_program(c.program).string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = std::async(std::launch::async, [&] { return tt::run(argv, dir.path()); });
    // The mover waits for the folder (at its turnstile); 10 s at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir / ".telk-pair-writer") && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    }
    ASSERT_TRUE(fs::exists(dir / ".telk-pair-writer")) << "the mover did not wait for the folder";
    fs::rename(dir / "a.fits", dir / "b.fits");
    lock.reset();
    const tt::RunResult r = run.get();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("not a FITS file"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / c.moved_to)) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "b.fits"));
    EXPECT_FALSE(fs::exists(dir / "a.fits"));
  }
}

// What a name holds: "whole" (the bytes given), "absent", or "torn" (anything else).
std::string state_of(const fs::path& file, const std::string& whole) {
  if (!fs::exists(file)) return "absent";
  return tt::read_file(file) == whole ? "whole" : "torn";
}

// A pair writer making the spectrum s.fits (with s.fds) in the folder a mover moves s.fits into, stopped between
// its two renames (its FDS file in place, its spectrum not yet), while the mover runs; then let go. 20 trials per
// mover: the mover holds the target folder with its own (one object, one lock order), so it waits for the writer
// and then refuses "exists already", naming the file, or refuses by name when the folder stays busy; it never
// says it moved a file that the writer's spectrum then replaces. The writer's pair is whole, and the file moved or
// not is whole somewhere.
TEST(MoverLocks, AMoverWaitsForAWriterOfTheSameNameInItsTargetFolder) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* target;  // the folder s.fits goes into
    std::string keywords;
  };
  const std::vector<Case> cases = {
      {"Foldrun", {"OBJECT", "*.fits"}, "STAR", ""},
      // Two settings (INSTRUME A and B): Stashup asks, then moves s.fits into A and t.fits into B.
      {"Stashup", {"*.fits"}, "A", "INSTRUME\n"},
  };
  constexpr int kMoverTrials = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    tt::ScratchDir dir;
    const fs::path work = dir / "night";
    const fs::path target = work / c.target;
    const std::string ours = image16(8, 8, {"OBJECT  = 'STAR'", "INSTRUME= 'A'"});
    const std::string other = image16(4, 4, {"OBJECT  = 'STAR'", "INSTRUME= 'B'"});
    const std::string written = image16(6, 6, {"OBJECT  = 'WRITTEN'"});
    const std::string written_fds(6 * 6 * 4, '\x07');
    std::vector<std::string> argv = {tt::built_program(c.program).string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int waited = 0;
    for (int trial = 1; trial <= kMoverTrials; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      fs::remove_all(work);
      fs::create_directories(target);
      tt::write_file(work / "s.fits", ours);
      if (!c.keywords.empty()) {
        tt::write_file(work / "t.fits", other);
        tt::write_file(work / "Stashup.keywords", c.keywords);
      }
      tt::StalledPairWriter writer([&] {
        const telk::PairRewrite held(target / "s.fits", target / "s.fds");
        return held && telk::replace_spectrum_and_fds(held, target / "s.fits", target / "s.fds", written_fds,
                                                      [&](const fs::path& pending) {
                                                        return telk::write_file_atomically(pending, written);
                                                      });
      });
      TELK_REQUIRE(writer.stalled(), "the pair writer did not come to its stop");
      const fs::path said = dir / "said";
      const tt::BesideHeld run = tt::run_beside_held(
          [&] {
            const tt::RunResult r = tt::run(argv, work, "y\n", {"TELK_TEST_PAIR_LOCK_WAIT_MS=8000"});
            tt::write_file(said, r.out + r.err);
            return r.exit_code;
          },
          target.string(), [&] { return writer.release(); });
      const std::string out = tt::read_file(said);
      waited += out.find("exists already") != std::string::npos ? 1 : 0;
      ASSERT_TRUE(run.other_done) << "the writer's change was refused: " << out;
      // The writer's pair is in place, whole.
      EXPECT_TRUE(tt::read_file(target / "s.fits") == written) << "the writer's spectrum was replaced\n" << out;
      EXPECT_TRUE(tt::read_file(target / "s.fds") == written_fds);
      const telk::ReadSpectrumPair pair(target / "s.fits");
      EXPECT_TRUE(pair) << pair.problem();
      // The file the mover was asked to move stays whole where it was, and the mover says it was not moved.
      EXPECT_EQ(state_of(work / "s.fits", ours), "whole")
          << "the mover moved s.fits where the writer's spectrum then stood\n" << out;
      EXPECT_EQ(run.exit_code, 1) << out;
      EXPECT_NE(out.find("s.fits not moved"), std::string::npos) << out;
    }
    // The mover came to the writer's folder while the writer held it: it waited there, then found its spectrum.
    EXPECT_EQ(waited, kMoverTrials);

    // A writer that keeps the target folder for longer than the mover waits: the mover refuses, naming the folder,
    // moves nothing, and leaves no folder it made for the run (Stashup's B) behind.
    fs::remove_all(work);
    fs::create_directories(target);
    tt::write_file(work / "s.fits", ours);
    if (!c.keywords.empty()) {
      tt::write_file(work / "t.fits", other);
      tt::write_file(work / "Stashup.keywords", c.keywords);
    }
    tt::StalledPairWriter writer([&] {
      const telk::PairRewrite held(target / "s.fits", target / "s.fds");
      return held && telk::replace_spectrum_and_fds(held, target / "s.fits", target / "s.fds", written_fds,
                                                    [&](const fs::path& pending) {
                                                      return telk::write_file_atomically(pending, written);
                                                    });
    });
    TELK_REQUIRE(writer.stalled(), "the pair writer did not come to its stop");
    const tt::RunResult r = tt::run(argv, work, "y\n", {"TELK_TEST_PAIR_LOCK_WAIT_MS=300"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(" No file moved: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fs::canonical(target).string() + " busy"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" s.fits not moved"), std::string::npos) << r.out;
    EXPECT_EQ(state_of(work / "s.fits", ours), "whole");
    if (!c.keywords.empty()) {
      EXPECT_EQ(state_of(work / "t.fits", other), "whole");
      EXPECT_FALSE(fs::exists(work / "B"));
    }
    ASSERT_TRUE(writer.release());
    EXPECT_TRUE(tt::read_file(target / "s.fits") == written);
  }
}


// In a child process with a mount namespace of its own (of a user namespace of its own where the first is not
// allowed), `mounts` (folders below `dir`) each made a fresh tmpfs, and `trials` run there: its text, or why no
// such mount could be made ("no mount: ..."). The host's mounts never change.
std::string with_tmpfs_mounts(const fs::path& dir, const std::vector<std::string>& mounts,
                              const std::function<std::string()>& trials) {
  const fs::path result = dir / "trials.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto say = [&](const std::string& text) {
      std::ofstream(result, std::ios::binary) << text;
      ::_exit(0);
    };
    if (::unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        say(std::string("no mount: no mount namespace of its own: ") + std::strerror(errno));
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      say(std::string("no mount: mounts cannot be made private: ") + std::strerror(errno));
    for (const std::string& m : mounts) {
      fs::create_directories(dir / m);
      if (::mount("none", (dir / m).c_str(), "tmpfs", 0, "size=16m") != 0)
        say(std::string("no mount: no tmpfs here: ") + std::strerror(errno));
    }
    say(trials());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return fs::exists(result) ? tt::read_file(result) : "the trials' process ended without a word";
}

// Runs `argv` in `folder` with the file `input` on its standard input and its output nowhere, replacing this
// process (the work of a kill trial).
void exec_in(const fs::path& folder, const std::vector<std::string>& argv, const fs::path& input) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int in = ::open(input.c_str(), O_RDONLY);
  const int null = ::open("/dev/null", O_WRONLY);
  if (in < 0 || null < 0 || ::dup2(in, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
      ::chdir(folder.c_str()) != 0)
    ::_exit(126);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// A mover killed at each of its file-changing calls in turn while it moves a.fits into a folder on another file
// system (a tmpfs): the original and the moved file are each whole or absent, never partial, and one at least is
// whole; while the original is left, a second run ends the move (exit 0) without "exists already", and leaves the
// moved file whole and the original gone.
TEST(MoverLocks, AMoveToAnotherFileSystemKilledAtEveryStepLeavesNoTornFile) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* target_folder;  // the folder made a tmpfs
    const char* moved_name;     // a.fits's name there
    std::string keywords;       // Stashup.keywords
  };
  const std::vector<Case> cases = {
      {"Foldrun", {"OBJECT", "*.fits"}, "BIAS", "a.fits", ""},
      // Two settings (INSTRUME A and B) make Stashup ask before it moves the files into folders named after them
      // (a.fits first, as the settings sort); a bias gets its prefix on the way.
      {"Stashup", {"*.fits"}, "A", "bias_a.fits", "INSTRUME\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    tt::ScratchDir dir;
    const fs::path work = dir / "night";
    // Large enough that the copy takes several writes.
    const std::string frame = image16(300, 300, {"OBJECT  = 'BIAS'", "INSTRUME= 'A'"});
    const std::string other = image16(4, 4, {"OBJECT  = 'STAR'", "INSTRUME= 'B'"});
    tt::write_file(dir / "answer", "y\n");
    std::vector<std::string> argv = {tt::built_program(c.program).string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const fs::path original = work / "a.fits", moved = work / c.target_folder / c.moved_name;
    const std::string text = with_tmpfs_mounts(work, {c.target_folder}, [&] {
      auto prepare = [&] {
        std::vector<fs::path> there;
        for (const auto& e : fs::directory_iterator(work))
          if (e.path().filename() != c.target_folder) there.push_back(e.path());
        for (const auto& e : fs::directory_iterator(work / c.target_folder)) there.push_back(e.path());
        for (const fs::path& p : there) fs::remove_all(p);
        tt::write_file(original, frame);
        if (c.program == std::string("Stashup")) {
          tt::write_file(work / "b.fits", other);
          tt::write_file(work / "Stashup.keywords", c.keywords);
        }
      };
      auto snapshot = [&] {
        std::string s = "after the kill: " + state_of(original, frame) + " " + state_of(moved, frame);
        if (fs::exists(original)) {
          const tt::RunResult again = tt::run(argv, work, "y\n");
          s += "; again: exit " + std::to_string(again.exit_code) + " " + state_of(original, frame) + " " +
               state_of(moved, frame);
          if ((again.out + again.err).find("exists already") != std::string::npos) s += " (exists already)";
        }
        return s;
      };
      const std::vector<std::string> seen =
          tt::kill_trials(prepare, [&] { exec_in(work, argv, dir / "answer"); }, snapshot);
      if (seen.empty()) return std::string("no tracing");
      std::string all;
      for (const std::string& s : seen) all += s + "\n";
      return all;
    });
    TELK_REQUIRE(text.rfind("no mount", 0) != 0, text);
    TELK_REQUIRE(text != "no tracing", tt::kNoProcessTracing);
    std::vector<std::string> seen;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      seen.push_back(text.substr(at, end - at));
    ASSERT_GE(seen.size(), 6u) << text;
    int both = 0, copied = 0;
    for (size_t k = 0; k < seen.size(); ++k) {
      SCOPED_TRACE("killed at call " + std::to_string(k + 1) + " of " + std::to_string(seen.size()));
      const std::string& s = seen[k];
      const bool sound = s == "after the kill: whole absent; again: exit 0 absent whole" ||
                         s == "after the kill: whole whole; again: exit 0 absent whole" ||
                         s == "after the kill: absent whole";
      EXPECT_TRUE(sound) << s;
      both += s.rfind("after the kill: whole whole", 0) == 0 ? 1 : 0;
      copied += s.find("absent whole") != std::string::npos ? 1 : 0;
    }
    // Kills fell between the copy's rename and the original's removal (a move the second run ended), and the run
    // that went to its end moved the file.
    EXPECT_GT(both, 0);
    EXPECT_EQ(seen.back(), "after the kill: absent whole");
    EXPECT_EQ(copied, static_cast<int>(seen.size()));
  }
}

}  // namespace
}  // namespace mover_locks
