// The writers of data units leave spectra and FDS files to their pair's transaction: a write into one is refused by
// name and changes no byte; every other file is written as before, and so is the writer's own file under
// construction and, under the pair's transaction, the spectrum itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "common/temporary_files.hpp"
#include "numlib/include/fits_io.h"
#include "numlib/include/telk95.h"
#include "numlib/tests/big_endian.hpp"
#include "tools/testsupport/pair_targets.hpp"
#include "tools/testsupport/test_support.hpp"

namespace fits_io_pair_files {

namespace fs = std::filesystem;
using telk::testing::be32;
using telk::testing::be64;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// A writer of two values at byte 8 of a file: its failure text ("" when it wrote), and the bytes a fresh file holds
// afterwards.
struct Writer {
  const char* name;
  std::function<std::string(const fs::path&)> write;
  std::string fresh_bytes;
};

std::string failure_of_call() { return telk95_failed() ? telk95_failure_text() : ""; }

std::vector<Writer> writers() {
  return {
      {"UNIXFITSBODYIO_R4 \"W\"",
       [](const fs::path& p) {
         telk95_clear_failure();
         const std::string name = p.string();
         std::vector<float> v = {1.5f, -2.0f};
         const int32_t H = 8, n1 = 2;
         const int16_t n2 = 1;
         const double one = 1.0, zero = 0.0;
         UNIXFITSBODYIO_R4(&H, v.data(), &n1, &n2, &one, &zero, "W", 1, name.data(),
                           static_cast<int32_t>(name.size()));
         return failure_of_call();
       },
       std::string(8, '\0') + be32(1.5f) + be32(-2.0f)},
      {"UNIXFITSBODYIO_R8 \"W\"",
       [](const fs::path& p) {
         telk95_clear_failure();
         const std::string name = p.string();
         std::vector<double> v = {1.5, -2.0};
         const int32_t H = 8, n1 = 2;
         const int16_t n2 = 1;
         const double one = 1.0, zero = 0.0;
         UNIXFITSBODYIO_R8(&H, v.data(), &n1, &n2, &one, &zero, "W ", 2, name.data(),
                           static_cast<int32_t>(name.size()));
         return failure_of_call();
       },
       std::string(8, '\0') + be64(1.5) + be64(-2.0)},
      {"UNIXIOR4 \"W\"",
       [](const fs::path& p) {
         // The caller writes its 8 header bytes first, as the routine asks.
         if (!fs::exists(p)) write_file(p, std::string(8, '\0'));
         telk95_clear_failure();
         const std::string name = p.string();
         std::vector<uint8_t> head(8), flags = {0};
         std::vector<float> f(2);
         std::vector<int32_t> i = {3, -2};
         const int32_t H = 8, n1 = 2;
         const int16_t n2 = 1;
         const double scale = 1.0;
         UNIXIOR4(head.data(), &H, f.data(), i.data(), flags.data(), &n1, &n2, &scale, "W", 1, name.data(),
                  static_cast<int32_t>(name.size()));
         return failure_of_call();
       },
       std::string(8, '\0') + be32(3.0f) + be32(-2.0f)},
      {"fits_body_io DataMode::Write",
       [](const fs::path& p) {
         std::vector<float> v = {1.5f, -2.0f};
         const telk95::IoResult r = telk95::fits_body_io(p, 8, std::span<float>(v), 1.0, 0.0,
                                                         telk95::DataMode::Write);
         return r ? std::string() : r.message;
       },
       std::string(8, '\0') + be32(1.5f) + be32(-2.0f)},
  };
}

class FitsIoPairFiles : public ::testing::Test {
 protected:
  void TearDown() override { telk95_clear_failure(); }
};

TEST_F(FitsIoPairFiles, WritersRefuseSpectraAndFdsFilesAndWriteOtherFiles) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    telk::testing::expect_pair_targets_refused(w.write, w.fresh_bytes);
  }
}

// The writer's own file under construction (a temporary beside its target, already holding a spectrum's header)
// is filled through the plain routines; a temporary of that name made by another process is a spectrum like any.
TEST_F(FitsIoPairFiles, TheWritersOwnFileUnderConstructionIsWritten) {
  ScratchDir dir;
  const std::string header = telk::testing::pair_target_spectrum().substr(0, 2880);
  const fs::path own = telk::temporary_path_beside(dir / "star.fits", "part");
  const fs::path others = dir / ".star.fits.telk-part-1-0";  // pid 1 is never a test's
  for (const fs::path& p : {own, others}) write_file(p, header);
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    write_file(own, header);
    EXPECT_EQ(w.write(own), "");
    EXPECT_EQ(read_file(own), header.substr(0, 8) + w.fresh_bytes.substr(8) + header.substr(w.fresh_bytes.size()));
    EXPECT_NE(w.write(others), "");
    EXPECT_EQ(read_file(others), header);
  }
}

// Under the pair's transaction a spectrum is written in place: fits_body_write writes what the transaction holds,
// and under another pair's transaction it changes no byte and names the file.
TEST_F(FitsIoPairFiles, FitsBodyWriteWritesOnlyWhatItsTransactionHolds) {
  ScratchDir dir;
  const fs::path star = dir / "star.fits", other = dir / "other.fits";
  const std::string bytes = telk::testing::pair_target_spectrum();
  write_file(star, bytes);
  write_file(other, bytes);
  std::vector<float> v = {7.0f, 2.0f};
  {
    const telk::PairRewrite held(other);
    ASSERT_TRUE(held) << held.problem();
    const telk95::IoResult r = telk95::fits_body_write(held, star, 2880, std::span<float>(v), 1.0, 0.0);
    EXPECT_FALSE(r);
    EXPECT_NE(r.message.find(star.string()), std::string::npos) << r.message;
    EXPECT_EQ(read_file(star), bytes);
  }
  {
    const telk::PairRewrite held(star);
    ASSERT_TRUE(held) << held.problem();
    // BSCALE 2, BZERO 1: stored (v - 1) / 2.
    const telk95::IoResult r = telk95::fits_body_write(held, star, 2880, std::span<float>(v), 2.0, 1.0);
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(read_file(star), bytes.substr(0, 2880) + be32(3.0f) + be32(0.5f) + bytes.substr(2888));
  }
}

}  // namespace fits_io_pair_files
