// IRAF as the judge of the batch extraction: IRAF makes an echelle frame (mkechelle) and traces it (apall), our
// engine extracts the frame through IRAF's own aperture database, and apall extracts it too. The simple sums must
// agree order by order; the optimal extraction is reported beside IRAF's variance-weighted one.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::run_iraf;
using telk::testing::ScratchDir;

// IRAF's frame transposed so that the orders run along the rows, as the workbench holds images; apall traces it
// with apertures reaching far into the wings (the mask reader takes the database's low and high as the aperture's
// edges, so both programs sum the same parts of rows; tools/testsupport/iraf_echelle_frames and the main-road
// test check that on apertures that cut through the orders).
const char* kMakeAndTrace =
    "noao\nartdata\n"
    "mkechelle (\"ech\", ncols=120, nlines=256, norders=6, make=yes, list=no, comments=no)\n"
    "imtranspose (\"ech\", \"echt\")\n"
    "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
    "imred\nechelle\n"
    "apall (\"echt\", output=\"\", apertures=\"\", references=\"\", interactive=no, find=yes, recenter=yes, "
    "resize=no, edit=no, trace=yes, fittrace=no, extract=no, review=no, nfind=5, lower=-7., upper=7., "
    "t_function=\"chebyshev\", t_order=4, b_sample=\"-10:-8,8:10\")\n";

std::string apall_extract(const char* output, const char* weights) {
  return std::string("apall (\"echt\", output=\"") + output +
         "\", apertures=\"\", format=\"echelle\", references=\"\", profiles=\"\", interactive=no, find=no, "
         "recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, extras=no, review=no, "
         "background=\"none\", weights=\"" + weights + "\", pfit=\"fit1d\", clean=no, readnoise=0., gain=1., "
         "nsubaps=1)\n";
}

TEST(IrafExtraction, SimpleSumsAgreeWithApallOrderByOrder) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  ScratchDir dir;
  auto traced = run_iraf(kMakeAndTrace, dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  auto extracted = run_iraf(
      std::string("noao\ntwodspec\napextract\n") + apall_extract("iraf_simple", "none") +
          apall_extract("iraf_variance", "variance"),
      dir.path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;

  ExtractionSettings settings;
  settings.SubstBack = "NO";
  settings.ExtractionMaskType = "CENTRAL";
  ExtractImageEngine engine(&settings);
  testing::RecordingRunView view;
  ExtractionJob job;
  job.object = "mkechelle";
  job.image_path = (dir / "echt.fits").string();
  job.mask_path = (dir / "database" / "apecht").string();
  job.settings = &settings;

  settings.Method = "SIMPLE";
  ExtractionOutcome out = engine.extract(job, view);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message << "\n" << engine.run_notes();
  ASSERT_TRUE(std::filesystem::copy_file(out.output_path, dir / "ours_simple.fits"));
  settings.Method = "OPTIMAL";
  out = engine.extract(job, view);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;

  const std::vector<double> ours_simple = orders::testing::row_sums(dir / "ours_simple.fits");
  const std::vector<double> ours_optimal = orders::testing::row_sums(out.output_path);
  const std::vector<double> iraf_simple = orders::testing::row_sums(dir / "iraf_simple.fits");
  const std::vector<double> iraf_variance = orders::testing::row_sums(dir / "iraf_variance.fits");
  ASSERT_EQ(ours_simple.size(), 5u);
  ASSERT_EQ(iraf_simple.size(), 5u);
  ASSERT_EQ(iraf_variance.size(), 5u);
  std::ostringstream report;
  for (std::size_t o = 0; o < 5; ++o) {
    SCOPED_TRACE(o + 1);
    EXPECT_NEAR(ours_simple[o] / iraf_simple[o], 1.0, 0.005)
        << "ours " << ours_simple[o] << ", IRAF " << iraf_simple[o];
    report << "order " << o + 1 << ": simple/apsum " << ours_simple[o] / iraf_simple[o] << ", optimal/variance "
           << ours_optimal[o] / iraf_variance[o] << "; ";
  }
  RecordProperty("ratios", report.str());
  std::printf("%s\n", report.str().c_str());
}

}  // namespace
}  // namespace telk::extraction
