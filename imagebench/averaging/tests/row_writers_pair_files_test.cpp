// The row writers of the averaging write into files that are no spectrum and no FDS file (the file a builder
// builds), never into a spectrum or an FDS file in place: those change only with their pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagebench/averaging/spectrum_rows.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"
#include "tools/testsupport/pair_targets.hpp"

namespace telk::imagebench::averaging {
namespace row_writers_pair_files {

namespace fs = std::filesystem;
using telk::testing::read_file;

// Each writer puts order 2 of 2 values behind a header of 8 bytes; `fresh` is what a fresh file then holds.
struct Writer {
  const char* name;
  std::function<Result(const fs::path&)> write;
  std::string fresh;
};

TEST(RowWritersPairFiles, RefuseSpectraAndFdsFilesAndWriteOtherFiles) {
  const std::vector<Writer> writers = {
      {"FileIO_R4 'W'",
       [](const fs::path& p) {
         std::vector<float> row = {1.5f, -2.0f};
         return FileIO_R4(p, 8, 'W', row, 2);
       },
       std::string(16, '\0') + std::string("\x3f\xc0\x00\x00\xc0\x00\x00\x00", 8)},
      {"FileIO4 'W'",
       [](const fs::path& p) {
         std::vector<std::int32_t> row = {70000, -2};
         return FileIO4(p, 8, 'W', row, 2);
       },
       std::string(16, '\0') + std::string("\x70\x11\x01\x00\xfe\xff\xff\xff", 8)},
      {"FileIO2 'W'",
       [](const fs::path& p) {
         std::vector<std::int32_t> row = {300, -2};
         return FileIO2(p, 8, 'W', row, 2);
       },
       std::string(12, '\0') + std::string("\x2c\x01\xfe\xff", 4)},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    telk::testing::expect_pair_targets_refused(w.write, w.fresh, "star.200", "result.200");
  }
}

// A .200 spectrum is a spectrum for the row writers too, and the builder still writes its own result over one,
// under the target's pair, with the rows it was given.
TEST(RowWritersPairFiles, ABuilderReplacesA200SpectrumThatTheRowWritersRefuse) {
  telk::testing::ScratchDir dir;
  const fs::path target = dir / "avg.200";
  const std::string old = testing::int200_spectrum({{1, 2, 3}, {4, 5, 6}});
  telk::testing::write_file(target, old);
  std::vector<std::int32_t> row = {7, 8, 9};
  EXPECT_FALSE(FileIO4(target, 2880, 'W', row, 1).ok());
  EXPECT_EQ(read_file(target), old);
  SpectrumFileBuilder b;
  ASSERT_TRUE(b.begin(target, old.substr(0, 2880), SpectrumKind::Int200, 3, 2));
  ASSERT_TRUE(b.write_row(1, row));
  std::vector<std::int32_t> second = {10, 11, 12};
  ASSERT_TRUE(b.write_row(2, second));
  ASSERT_TRUE(b.commit());
  EXPECT_EQ(read_file(target), testing::int200_spectrum({{7, 8, 9}, {10, 11, 12}}));
}

}  // namespace row_writers_pair_files
}  // namespace telk::imagebench::averaging
