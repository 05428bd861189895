// The image workbench's writers of a spectrum take the held transaction of its pair (PairRewrite): a call without it
// does not compile (each is asked both ways, so that the check cannot pass because the call is wrong for another
// reason). And the batch extraction's output beside another program that holds the spectrum's pair: the output
// waits for the pair and is not lost under the other program's spectrum.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/extraction/extraction_output.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/image_copy_writer.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace extraction_pair_writers {

namespace fs = std::filesystem;

template <typename... A>
concept extracted_orders_writer = requires(imagebench::FitsModule& m, A&&... a) {
  m.WriteExtractedOrdersFits(std::forward<A>(a)...);
};
template <typename... A>
concept image_file_writer = requires(A&&... a) { imagebench::WriteImageFile(std::forward<A>(a)...); };
template <typename... A>
concept strip_writer = requires(A&&... a) { WriteStrip(std::forward<A>(a)...); };

using Held = const PairRewrite&;
using Path = const fs::path&;
using Text = const std::string&;
using Int32 = int32_t&;
using Rows = std::span<const float>;
static_assert(extracted_orders_writer<Held, Path, Int32, int32_t, int16_t, int16_t, Rows, Text, Text, Text, Text, bool,
                                      Text, int16_t>);
static_assert(
    !extracted_orders_writer<Path, Int32, int32_t, int16_t, int16_t, Rows, Text, Text, Text, Text, bool, Text, int16_t>);
static_assert(strip_writer<imagebench::FitsModule&, Held, const ExtractionFiles&, const Matrix<float>&, int, int>);
static_assert(!strip_writer<imagebench::FitsModule&, const ExtractionFiles&, const Matrix<float>&, int, int>);
// The image workbench's Save As of the loaded image (over any FITS file, a spectrum among them), and its other
// whole images.
static_assert(image_file_writer<Held, Path, std::string_view, std::string_view>);
static_assert(!image_file_writer<Path, std::string_view, std::string_view>);

constexpr int kPixels = 40;
constexpr int kOrders = 3;
constexpr int kTrials = 20;

// The spectrum of another program's generation g (PAIRGEN = g), value of pixel p of order k 1000 g + p + k.
std::string other_spectrum(int g) {
  return telk::testing::float_image(
      kPixels, kOrders, [g](int p, int k) { return 1000.0f * static_cast<float>(g) + static_cast<float>(p + k); },
      {telk::testing::value_card("PAIRGEN", std::to_string(g))});
}
std::string other_fds(int g) {
  std::string out;
  for (int i = 0; i < kPixels * kOrders; ++i)
    telk::testing::put32(out, static_cast<uint32_t>(40000000 + 100000 * g + 10 * i), false);
  return out;
}

// The extraction's rows: 100 o + x + 0.5 at column x of order o.
Matrix<float> extracted_rows() {
  Matrix<float> m(static_cast<std::size_t>(kPixels), static_cast<std::size_t>(kOrders));
  for (int o = 1; o <= kOrders; ++o)
    for (int x = 1; x <= kPixels; ++x) m(x, o) = static_cast<float>(100 * o + x) + 0.5f;
  return m;
}

// The first value of the spectrum's data and its PAIRGEN (-1 without).
struct Spectrum {
  float first = 0.0f;
  int generation = -1;
};
Spectrum spectrum_now(const fs::path& path) {
  Spectrum s;
  const fits::HeaderCards h = fits::read_header(path);
  if (!h.ok()) return s;
  s.first = telk::testing::get_float(telk::testing::read_file(path), static_cast<size_t>(h.header_length()));
  s.generation = static_cast<int>(h.number("PAIRGEN").value_or(-1));
  return s;
}

// A pair writer (another program) stopped between its renames of star7_v.fits and its FDS file, generation 1 in
// place of 0; the extraction of star7_v.fits run in a child meanwhile. The pair writer finishes its change, and
// the extraction either writes its spectrum after it (the file holds the extraction's rows) or refuses naming the
// file; never "written" with its spectrum gone under the pair writer's.
TEST(ExtractionOutputBesideAHeldPair, WaitsForThePairAndKeepsItsSpectrum) {
  telk::testing::ScratchDir scratch;
  const fs::path dir = scratch / "night";
  const fs::path spectrum = dir / "star7_v.fits", fds = dir / "star7_v.fds";
  int written = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(dir);
    fs::create_directories(dir);
    telk::testing::write_file(spectrum, other_spectrum(0));
    telk::testing::write_file(fds, other_fds(0));
    telk::testing::StalledPairWriter writer([&] {
      const PairRewrite held(spectrum, fds);
      const std::string bytes = other_spectrum(1);
      return static_cast<bool>(replace_spectrum_and_fds(held, spectrum, fds, other_fds(1), [&](const fs::path& pending) {
        return write_file_atomically(pending, bytes);
      }));
    });
    TELK_REQUIRE(writer.stalled(), telk::testing::kNoProcessTracing);
    const telk::testing::BesideHeld run = telk::testing::run_beside_held(
        [&] {
          imagebench::FitsModule fits{[](std::string_view) {}};
          ExtractionFiles files;
          files.output_name = spectrum.string();
          files.object = "Vega";
          files.mask_type = "CENTRAL";
          files.subst_back = "NO";
          files.method = "SIMPLE";
          files.orders = kOrders;
          const auto out = WriteExtractionFiles(fits, files, extracted_rows(), Matrix<float>(), Matrix<float>());
          if (out.ok()) return 0;
          return out.message().find(spectrum.string()) != std::string::npos ? 1 : 2;
        },
        dir.string(), [&] { return writer.release(); });
    ASSERT_TRUE(run.other_done) << "the pair writer did not finish its change";
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << "the extraction's write: " << run.exit_code;
    const Spectrum now = spectrum_now(spectrum);
    if (run.exit_code == 0) {
      ++written;
      EXPECT_EQ(now.first, 101.5f) << "the extraction said written, but its spectrum is lost (generation "
                                   << now.generation << " stands)";
    } else {
      EXPECT_EQ(now.generation, 1) << "refused, and the pair writer's change is lost";
    }
    const ReadSpectrumPair pair(spectrum);
    EXPECT_TRUE(pair) << pair.problem();
  }
  EXPECT_GT(written, 0);
}

}  // namespace extraction_pair_writers
}  // namespace telk::extraction
