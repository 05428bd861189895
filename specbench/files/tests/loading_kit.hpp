// The fixture of the loader tests that read files a peer made: the kit of files is made once for the suite in a
// folder of its own; each test copies the files it needs into its own folder and loads them into fresh slots of
// its own table, the loader's messages going to `messages`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/spectrum_load_context.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {

// `Kit` says how the files are made (static RunResult make(const path& folder)) and what the tests need of the
// host (static void require(), which skips or fails the test through TELK_REQUIRE).
template <class Kit>
class LoadingKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kit_ = new telk::testing::ScratchDir;
    made_ = new telk::testing::RunResult(Kit::make(kit_->path()));
  }
  static void TearDownTestSuite() {
    delete kit_;
    delete made_;
    kit_ = nullptr;
    made_ = nullptr;
  }
  void SetUp() override {
    Kit::require();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(made_->exit_code, 0) << made_->out << made_->err;
  }
  // The kit's file `name` copied into the test's folder as `as` (by its own name when `as` is empty).
  std::filesystem::path copy(const std::string& name, const std::string& as = "") {
    const std::filesystem::path to = dir.path() / (as.empty() ? name : as);
    std::filesystem::copy_file(kit_->path() / name, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  // `file` loaded into a fresh slot (0 when the loader refused it).
  int16_t load(const std::filesystem::path& file) {
    int16_t slot = slots.append_slot();
    if (!LoadFitsSpectrum(slots, slot, file, context_showing(sink))) return 0;
    return slot;
  }
  // The wavelengths of every pixel of `r`, order after order, in Angstrom.
  static std::vector<double> angstrom(const SpectrumRecord& r) {
    std::vector<double> out;
    for (int o = 1; o <= r.OrderCount; ++o)
      for (int p = 1; p <= r.PixelCount; ++p)
        out.push_back(r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) / 10000.0);
    return out;
  }

  static inline telk::testing::ScratchDir* kit_ = nullptr;
  static inline telk::testing::RunResult* made_ = nullptr;
  telk::testing::ScratchDir dir;
  SpectrumSlots slots;
  std::vector<std::string> messages;
  fits::MessageSink sink = [this](std::string_view t) { messages.emplace_back(t); };
};

// IRAF's multispec images whose apertures are shorter than the image (make_short_apertures: lin.fits, log.fits,
// leg.fits, and the three spectra a1.fits, a2.fits, a3.fits they were made of).
struct ShortApertureKit {
  static constexpr int kWidth = 1200;                       // the image's pixels a line
  static constexpr int kApertures = 3;                      // its lines: apertures 1, 2 and 3
  static constexpr int kLength[kApertures] = {800, 1000, 1200};  // each aperture's own length nw
  static telk::testing::RunResult make(const std::filesystem::path& folder) {
    return telk::testing::make_short_apertures(folder);
  }
  static void require() { TELK_REQUIRE_PEER("irafcl"); }
};
using ShortApertureLoading = LoadingKitTest<ShortApertureKit>;

}  // namespace telk::specbench
