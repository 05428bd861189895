// "--help" of both built programs: each prints its own usage on standard output (line ends LF) and exits 0
// without opening a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "specbench/shell/command_dispatch.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

TEST(ProgramUsage, TelkFitsAndTelk20tPrintTheirOwnText) {
  telk::testing::ScratchDir dir;
  for (const auto& [program, edition] :
       {std::pair{"telk-fits", Edition::Telk30}, std::pair{"telk20t", Edition::Classic}}) {
    SCOPED_TRACE(program);
    std::string want = CommandDispatcher::command_line_help(edition) + "\n";
    std::erase(want, '\r');
    const auto run = telk::testing::run({telk::testing::built_program(program).string(), "--help"}, dir.path(), {},
                                        {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path().string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, want);
  }
  // The first line names the program being run.
  EXPECT_EQ(CommandDispatcher::command_line_help(Edition::Classic).rfind("telk20t [options]", 0), 0u);
}

}  // namespace
}  // namespace telk::specbench
