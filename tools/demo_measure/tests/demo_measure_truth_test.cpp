// demo-measure's reading of the generator's truth: a raw frame whose counts (NAXIS1, NAXIS2, SYNORDS) no int
// holds is no frame of the generator, refused by its name before anything is measured.
#include <gtest/gtest.h>

#include <string>

#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

using telk::testing::built_program;
using telk::testing::run;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// A header-only frame with the given cards after SIMPLE, BITPIX and NAXIS.
std::string frame(const std::string& naxis1, const std::string& naxis2, const std::string& synords) {
  std::string h;
  auto card = [&h](std::string c) {
    c.resize(80, ' ');
    h += c;
  };
  card("SIMPLE  =                    T");
  card("BITPIX  =                  -32");
  card("NAXIS   =                    0");
  card("NAXIS1  = " + naxis1);
  card("NAXIS2  = " + naxis2);
  card("OBJECT  = 'SynStarA'");
  card("SYNVELO =                 12.5");
  card("SYNORDS = " + synords);
  card("END");
  h.resize(2880, ' ');
  return h;
}

TEST(DemoMeasureTruth, CountsNoIntHoldsMakeNoFrame) {
  struct Case {
    const char* naxis1;
    const char* naxis2;
    const char* synords;
  };
  const Case cases[] = {{"1E30", "400", "8"}, {"600", "-1E30", "8"}, {"600", "400", "1E30"}, {"600", "400", "3E9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.naxis1) + " " + c.naxis2 + " " + c.synords);
    ScratchDir dir;
    write_file(dir / "star01.fits", frame(c.naxis1, c.naxis2, c.synords));
    write_file(dir / "star01.lines.txt", "# order centre_px lambda_obs lambda_rest strength sigma_px\n"
                                         "1 300.0 5000.1 5000.0 0.5 1.5\n");
    for (const char* name : {"ThAr.fits", "marks.txt", "a.fits", "b.fits"}) write_file(dir / name, "x");
    const auto r = run({built_program("demo-measure").string(), "--thar", "ThAr.fits", "--marks", "marks.txt",
                        "--frame", "star01.fits", "a.fits", "b.fits"},
                       dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "demo-measure: " + (dir / "star01.fits").string() +
                         " is no echelle-synth star frame with its lines file\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace telk
