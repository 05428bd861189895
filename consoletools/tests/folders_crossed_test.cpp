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
  const auto runs = telk::testing::run_crossing({built_program("Renamo").string(), "d1/a b.fits", "d2/c d.fits"},
                                                "a_b.fits",
                                                {built_program("Renamo").string(), "d2/e f.fits", "d1/g h.fits"},
                                                dir.path(), dir / "d1");
  TELK_REQUIRE(runs.traced, telk::testing::kNoProcessTracing);
  ASSERT_TRUE(runs.held) << "Renamo did not come to its rename of d1/a b.fits";
  EXPECT_TRUE(runs.second_waited) << "the second run did not wait for d1";
  EXPECT_EQ(runs.first_exit, 0) << "the first run refused";
  EXPECT_EQ(runs.second_exit, 0) << "the second run refused";
  for (const fs::path name : {"d1/a_b.fits", "d2/c_d.fits", "d2/e_f.fits", "d1/g_h.fits"}) {
    SCOPED_TRACE(name.string());
    EXPECT_TRUE(fs::exists(dir / name));
  }
  EXPECT_EQ(telk::testing::read_file(dir / "d1" / "g_h.fits"), "spectrum d1/g h.fits");
}

}  // namespace
}  // namespace folders_crossed
