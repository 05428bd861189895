// A test suite whose frames IRAF makes once, in its SetUpTestSuite, in a scratch folder that lives until the suite
// ends: the folder, the run's result and the check each case makes before it runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::testing {

// Suite is the deriving fixture itself (each suite keeps its own folder and run). Its SetUpTestSuite sets dir_
// (iraf_scratch_dir(); null where irafcl is not installed) and made_ (the IRAF run); each case then requires irafcl,
// astropy and numpy and that run's success (TELK_REQUIRE_IRAF_RUN).
template <class Suite>
class IrafFrameSuite : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { TELK_REQUIRE_IRAF_RUN(made_); }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }

  static inline std::unique_ptr<ScratchDir> dir_;
  static inline RunResult made_;
};

}  // namespace telk::testing
