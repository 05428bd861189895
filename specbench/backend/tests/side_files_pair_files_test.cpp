// The side files of a spectrum (the EW results, the ".div" records) are written beside it, never over a spectrum
// or an FDS file: a side file's name that is one of them (a spectrum "star.ewR", an FDS file named "star.div") is
// refused by name and keeps every byte; a fresh side file is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "specbench/backend/ew_list_files.hpp"
#include "specbench/backend/ew_result_files.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/pair_targets.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace side_files_pair_files {

namespace fs = std::filesystem;
using telk::testing::read_file;

struct Writer {
  const char* name;
  std::function<Result(const fs::path&)> write;
  std::string fresh;  // what a fresh file holds afterwards
};

std::string divisor_records() {
  std::string bytes(16, '\0');
  const double ratio = 1.5;
  std::memcpy(bytes.data(), &ratio, 8);  // little-endian on this platform
  bytes += "hot.fits" + std::string(248, ' ');
  return bytes + std::string(16, '\0') + std::string(256, ' ');
}

TEST(SideFilesPairFiles, EwResultsAndDivisorRecordsRefuseSpectraAndFdsFiles) {
  const std::string line = "  0.52300  5000.1200    0.05321  512.25  DIRECT  BEST!  star.fits-01\r\n";
  const std::vector<Writer> writers = {
      {"AppendEwResultRecord (.ewR)",
       [](const fs::path& p) { return AppendEwResultRecord(p.string(), fixtures::EwRecord("53.21", false)); },
       std::string("\x01\x00\x00\x00", 4) + kEwResultTitle + "\r\n" +
           EwResultRecordBytes(fixtures::EwRecord("53.21", false))},
      {"AppendEwReportLine (.ew)", [&](const fs::path& p) { return AppendEwReportLine(p.string(), line); },
       std::string(78, '-') + "\r\n  Intensity  Lambda(A)    E.W.(A)  Pixel  Method  Quality  FileName/order\r\n" +
           std::string(78, '-') + "\r\n" + line},
      {"AppendVldLine (.vld)", [&](const fs::path& p) { return AppendVldLine(p.string(), line); },
       std::string(kVldHeader) + line},
      {"WriteDivisorRecord (.div)",
       [](const fs::path& p) { return WriteDivisorRecord(p, 2, 1, DivisorRecord{1.5, 0.0, "hot.fits"}); },
       divisor_records()},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    telk::testing::expect_pair_targets_refused(w.write, w.fresh, "star.ewR", "star.div");
  }
}

// The side file of a spectrum whose own extension is the side file's is the spectrum itself: its EW result is not
// written into it.
TEST(SideFilesPairFiles, TheResultFileOfASpectrumNamedLikeItIsRefused) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "star.ewR";
  const std::string bytes = telk::testing::pair_target_spectrum();
  telk::testing::write_file(spectrum, bytes);
  const std::string side = EwSideFilePath(spectrum.string(), "ewR");
  ASSERT_EQ(side, spectrum.string());
  EXPECT_FALSE(AppendEwResultRecord(side, fixtures::EwRecord("53.21", false)).ok());
  EXPECT_EQ(read_file(spectrum), bytes);
}

}  // namespace side_files_pair_files
}  // namespace telk::specbench
