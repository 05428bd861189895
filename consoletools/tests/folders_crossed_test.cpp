// Two runs of a tool that renames files in two folders, crossing them (one renames in d1 then d2, the other in d2
// then d1): both finish, one after the other, instead of each holding one folder and waiting for the other until
// one of them gives up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace folders_crossed {
namespace {

namespace fs = std::filesystem;
using telk::testing::built_program;
using telk::testing::write_file;

// Renamo "d1/a b.fits" "d2/c d.fits" is held at its first rename (a_b.fits), where it holds what it took; Renamo
// "d2/e f.fits" "d1/g h.fits" is started meanwhile and waits for d1. Once the first goes on, both rename all their
// files. Before, the first held d1 alone and the second took d2 and renamed there before it waited for d1: each
// then held one folder and waited for the other, and the second refused after its wait.
TEST(FoldersCrossed, TwoRenamoRunsCrossingTwoFoldersBothFinish) {
  telk::testing::ScratchDir dir;
  fs::create_directory(dir / "d1");
  fs::create_directory(dir / "d2");
  for (const fs::path name : {"d1/a b.fits", "d2/c d.fits", "d2/e f.fits", "d1/g h.fits"})
    write_file(dir / name, "spectrum " + name.string());
  // Each waits 8 s at most for a folder (far longer than a run takes here): two runs that each held one folder and
  // waited for the other would end with one of them refusing.
  ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "8000", 1);
  telk::testing::ProgramHeldAtRename first({built_program("Renamo").string(), "d1/a b.fits", "d2/c d.fits"},
                                           dir.path().string(), "a_b.fits");
  ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
  TELK_REQUIRE(first.traced(), telk::testing::kNoProcessTracing);
  ASSERT_TRUE(first.held()) << "Renamo did not come to its rename of d1/a b.fits";
  const pid_t second = ::fork();
  if (second == 0) {
    const auto r = telk::testing::run({built_program("Renamo").string(), "d2/e f.fits", "d1/g h.fits"}, dir.path(),
                                      {}, {"TELK_TEST_PAIR_LOCK_WAIT_MS=8000"});
    ::_exit(r.exit_code == 0 ? 0 : 1);
  }
  // The second run waits for d1 (at its turnstile) before the first goes on; 10 s at most.
  const auto waiting = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir / "d1" / ".telk-pair-writer") && std::chrono::steady_clock::now() < waiting)
    ::usleep(2000);
  EXPECT_TRUE(fs::exists(dir / "d1" / ".telk-pair-writer")) << "the second run did not wait for d1";
  EXPECT_EQ(first.release(), 0) << "the first run refused";
  int status = 0;
  ::waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run refused";
  for (const fs::path name : {"d1/a_b.fits", "d2/c_d.fits", "d2/e_f.fits", "d1/g_h.fits"}) {
    SCOPED_TRACE(name.string());
    EXPECT_TRUE(fs::exists(dir / name));
  }
  EXPECT_EQ(telk::testing::read_file(dir / "d1" / "g_h.fits"), "spectrum d1/g h.fits");
}

}  // namespace
}  // namespace folders_crossed
