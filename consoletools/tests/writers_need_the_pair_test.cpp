// The console tools' writer and renamer of a spectrum take the held transaction of its pair (PairRewrite): a call
// without it does not compile (each is asked both ways, so that the check cannot pass because the call is wrong
// for another reason). Under a transaction that is not held they change nothing and say why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "common/spectrum_pair.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "tools/testsupport/pair_held_elsewhere.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::consoletools {
namespace tool_pair_writers {

namespace fs = std::filesystem;

template <typename... A>
concept whole_file_writer = requires(A&&... a) { write_whole_file(std::forward<A>(a)...); };
template <typename... A>
concept renamer = requires(A&&... a) { rename_without_replacing(std::forward<A>(a)...); };

using Held = const PairRewrite&;
using Path = const fs::path&;
using Text = const std::string&;
static_assert(whole_file_writer<Held, Path, Text, std::ostream&>);
static_assert(!whole_file_writer<Path, Text, std::ostream&>);
static_assert(renamer<Held, Text, Text>);
static_assert(!renamer<Text, Text>);

// Another process holds the folder: the tools' writer and renamer, under a transaction that is not held, leave
// the spectrum as it is and say the transaction's problem.
TEST(ToolWritersNeedThePair, ATransactionNotHeldChangesNothing) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits";
  telk::testing::write_file(spectrum, "old bytes");
  {
    const telk::testing::PairHeldElsewhere elsewhere(spectrum);
    const PairRewrite held = elsewhere.taken_here();
    EXPECT_FALSE(held);
    std::ostringstream said;
    EXPECT_FALSE(write_whole_file(held, spectrum, "new bytes", said));
    EXPECT_EQ(said.str(), " >> " + held.problem() + "\n");
    EXPECT_EQ(rename_without_replacing(held, spectrum.string(), (dir / "b.fits").string()), held.problem());
    EXPECT_FALSE(fs::exists(dir / "b.fits"));
  }
  EXPECT_EQ(telk::testing::read_file(spectrum), "old bytes");
}

}  // namespace tool_pair_writers
}  // namespace telk::consoletools
