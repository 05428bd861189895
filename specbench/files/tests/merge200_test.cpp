// Merging two .200 spectra and their FDS files: orders joined, header kept with the new NAXIS2, every name checked
// before anything is written.
#include "specbench/files/merge200.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/file200.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;

// A fixed calendar time instead of the clock keeps the headers built from it the same on whatever
// day the tests run.
std::tm stamp() { return telk::testing::calendar_time(2026, 1, 1); }

// A .200 file of `orders` rows of `pixels`, pixel j of row k holding base + 1000 k + j, and its FDS file.
void make200(const fs::path& path, int32_t pixels, int32_t orders, int32_t base, int32_t fds_rows) {
  // The FDS row count is separate from the order count so that a caller can make a mismatched
  // pair. FDS values carry an extra 40000000, so with base 0 the first pixel of row 1 is 1001 in
  // the spectrum and 40001001 in the FDS file, and neither can pass for the other.
  std::vector<int32_t> v, w;
  for (int32_t k = 1; k <= orders; ++k)
    for (int32_t j = 1; j <= pixels; ++j) v.push_back(base + 1000 * k + j);
  for (int32_t k = 1; k <= fds_rows; ++k)
    for (int32_t j = 1; j <= pixels; ++j) w.push_back(40000000 + base + 1000 * k + j);
  // A failed ASSERT here returns from this helper only; the calling test records the failure but
  // carries on.
  ASSERT_TRUE(Write200File(telk::PairRewrite(path), path, Spectrum200Header(pixels, orders, "Star", false, stamp()), v).ok());
  ASSERT_TRUE(WriteFdsFile(telk::PairRewrite(FdsNameFor(path)), FdsNameFor(path), w).ok());
}

TEST(Merge200, ThirtyAndTwentyOrdersGiveFifty) {
  telk::testing::ScratchDir dir;
  make200(dir / "a.200", 2048, 30, 0, 30);
  // The base of 5000000 keeps the two inputs apart: values in a.200 end at 32048 and those in
  // b.200 start at 5001001, so swapped or repeated orders would show in the byte comparison.
  make200(dir / "b.200", 2048, 20, 5000000, 20);
  platform::ScriptedDialogs dialogs;
  // A dialog without a scripted answer fails the test with its own text, since a good merge must
  // say nothing.
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << r.text; });
  ASSERT_TRUE(Merge200Files({dir / "a.200", dir / "a.fds", dir / "b.200", dir / "b.fds", dir / "merged.200"}, dialogs));
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  const std::string a = read_file(dir / "a.200"), b = read_file(dir / "b.200"), m = read_file(dir / "merged.200");
  // One 2880-byte header plus 50 rows of 2048 four-byte pixels makes 412480 bytes. Checking this
  // first also keeps the substr offsets below within the file.
  ASSERT_EQ(m.size(), 2880u + 50u * 2048u * 4u);
  std::string header = a.substr(0, 2880);
  std::string naxis2 = "NAXIS2  =                   50          / # pixels/axis";
  // A header card is exactly 80 characters, so the text is padded before it replaces the fifth
  // card at offset 320; a shorter one would shift every card after it.
  naxis2.resize(80, ' ');
  header.replace(80 * 4, 80, naxis2);
  EXPECT_EQ(m.substr(0, 2880), header);
  EXPECT_EQ(m.substr(2880), a.substr(2880) + b.substr(2880));
  // Only merged.200 was named as output; the FDS name beside it follows from that.
  EXPECT_EQ(read_file(dir / "merged.fds"), read_file(dir / "a.fds") + read_file(dir / "b.fds"));
  // Without FDS names the merged file stands alone, without a message.
  ASSERT_TRUE(Merge200Files({dir / "a.200", {}, dir / "a.200", {}, dir / "twice.200"}, dialogs));
  EXPECT_EQ(read_file(dir / "twice.200").substr(2880), a.substr(2880) + a.substr(2880));
  EXPECT_FALSE(fs::exists(dir / "twice.fds"));
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
}

TEST(Merge200, RefusalsWriteNothing) {
  telk::testing::ScratchDir dir;
  make200(dir / "a.200", 2048, 3, 0, 3);
  make200(dir / "n.200", 1024, 2, 0, 2);
  make200(dir / "s.200", 2048, 2, 0, 1);  // its FDS file is one row short
  // The contents are a valid spectrum, so only the file name can cause the refusal.
  telk::testing::write_file(dir / "a.txt", read_file(dir / "a.200"));
  struct Row {
    Merge200Names names;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {{dir / "a.200", {}, {}, {}, dir / "m.200"}, {"Some file(s) name not set"}},
      {{dir / "a.txt", {}, dir / "a.200", {}, dir / "m.200"},
       {"ERROR: Selected File is not of valid type!", "File1 is not 200 type"}},
      {{dir / "a.200", {}, dir / "n.200", {}, dir / "m.200"},
       {"File1 and File2 differ in NAXIS1 (2048, 1024); nothing was merged"}},
      {{dir / "a.200", dir / "a.fds", dir / "s.200", dir / "s.fds", dir / "m.200"},
       {(dir / "s.fds").string() + " is not the FDS file of its spectrum (16384 bytes expected); nothing was merged"}},
      {{dir / "a.200", dir / "a.fds", dir / "a.200", dir / "a.200", dir / "m.200"},
       {"ERROR: Selected File is not of valid type!", "File2 is not FDS type"}},
  };
  for (const Row& r : rows) {
    // The last message labels the row because two rows share the same first message.
    SCOPED_TRACE(r.messages.back());
    platform::ScriptedDialogs dialogs;
    // Dialogs are expected here, so the handler lets them pass and the recorded texts are compared
    // afterwards, in order.
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    EXPECT_FALSE(Merge200Files(r.names, dialogs));
    EXPECT_EQ(dialogs.texts(), r.messages);
    EXPECT_FALSE(fs::exists(dir / "m.200"));
    EXPECT_FALSE(fs::exists(dir / "m.fds"));
  }
}

TEST(Read200Data, CountsBeyondTheFileAreRefusedBeforeAnythingIsRead) {
  // The count a caller takes from NAXIS1 x NAXIS2 may be anything a damaged header holds.
  telk::testing::ScratchDir dir;
  const fs::path path = dir.path() / "a.200";
  ASSERT_TRUE(Write200File(telk::PairRewrite(path), path, Spectrum200Header(3, 2, "Star", false, stamp()), {1, 2, 3, 4, 5, 6}).ok());
  // The file holds six values, so 7 is the first count too many. The huge count times four bytes
  // exceeds the int64 range, and -1 would slip past a check for the upper bound alone.
  for (const int64_t count : {int64_t{7}, int64_t{4000000000000000000}, int64_t{-1}}) {
    Spectrum200Data d;
    const Result r = Read200Data(path, count, d);
    EXPECT_FALSE(r.ok()) << count;
    EXPECT_EQ(r.message(), path.string() + ": the data are shorter than NAXIS1 x NAXIS2 say");
  }
  Spectrum200Data d;
  // Exactly six is the largest count accepted, which shows that the limit itself is not refused.
  ASSERT_TRUE(Read200Data(path, 6, d).ok());
  EXPECT_EQ(d.values, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace telk::specbench
