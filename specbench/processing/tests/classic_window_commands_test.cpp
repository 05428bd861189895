// telk20t's spectrum-window commands: the knots file written from the dispersion marks (rebuilt from the old
// ".dis" file when the marks file is missing), the overwrite question, "Edit *.TXT file" finding exactly what
// "Create" wrote for three- and four-letter extensions and for a name without one, and "Cut edges..." replaying the
// chosen file.
#include "specbench/processing/classic_window_commands.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

std::string le_float(float v) {
  std::string s;
  append_le_int32(s, std::bit_cast<int32_t>(v));
  return s;
}

// The old marks file of three orders (records of 244 bytes): order 1 two marks, order 2 none, order 3 one.
std::string old_dis() {
  std::string bytes;
  auto record = [&](std::vector<std::pair<float, float>> marks) {
    std::string r = le_float(static_cast<float>(marks.size()));
    for (auto [x, y] : marks) r += le_float(x) + le_float(y);
    r.resize(244, '\0');
    bytes += r;
  };
  record({{100.5f, 5000.25f}, {1800.0f, 5050.125f}});
  record({});
  record({{7.0f, 4800.5f}});
  return bytes;
}

constexpr const char* kKnots = "1,\"100.5\",\"5000.25\"\r\n1,\"1800\",\"5050.125\"\r\n3,\"7\",\"4800.5\"\r\n";

TEST(ClassicWindowCommands, KnotsFileCreatedFromOldMarksAndShownUnderTheSameName) {
  struct Case {
    const char* spectrum;
    const char* knots;
  };
  for (const Case& k : {Case{"star.200", "star.txt"}, Case{"star.fits", "star.txt"}, Case{"star", "star.txt"},
                        Case{"v.1.STAR.FTS", "v.1.STAR.txt"}}) {
    SCOPED_TRACE(k.spectrum);
    telk::testing::ScratchDir dir;
    SpectrumRecord r;
    r.OrderCount = 3;
    r.FilePath = (dir / k.spectrum).string();
    const std::string knots = (dir / k.knots).string();
    const std::string dcm = (dir / "star.dcm").string();
    platform::ScriptedDialogs d;

    // Neither marks file nor old file: nothing is written.
    d.answer(platform::Answer::OK);
    EXPECT_FALSE(CreateKnotsTextCommand(r, dcm, d));
    EXPECT_EQ(d.records().back().text, "Dispersion curve file is empty: " + dcm);
    EXPECT_FALSE(std::filesystem::exists(knots));
    d.answer(platform::Answer::OK);
    EXPECT_FALSE(EditKnotsTextCommand(r.FilePath, d, {}));
    EXPECT_EQ(d.records().back().text, "File " + knots + " not found");

    // An empty marks file is rebuilt from the old ".dis" file.
    telk::testing::write_file(dcm, "");
    telk::testing::write_file(dir / "star.dis", old_dis());
    d.answer(platform::Answer::OK);
    EXPECT_TRUE(CreateKnotsTextCommand(r, dcm, d));
    EXPECT_EQ(d.records().back().text, knots + " was made");
    EXPECT_EQ(telk::testing::read_file(knots), kKnots);

    // "Edit" shows that very file.
    std::string shown;
    EXPECT_TRUE(EditKnotsTextCommand(r.FilePath, d, [&](const std::string& p) { shown = p; }));
    EXPECT_EQ(shown, knots);

    // An existing file: No keeps it, Yes replaces it whole.
    telk::testing::write_file(knots, "kept\r\n");
    d.answer(platform::Answer::No);
    EXPECT_FALSE(CreateKnotsTextCommand(r, dcm, d));
    EXPECT_EQ(d.records().back().text, "File " + knots + " exists. Overwrite it ?");
    EXPECT_EQ(d.records().back().buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(telk::testing::read_file(knots), "kept\r\n");
    d.answer(platform::Answer::Yes);
    d.answer(platform::Answer::OK);
    EXPECT_TRUE(CreateKnotsTextCommand(r, dcm, d));
    EXPECT_EQ(telk::testing::read_file(knots), kKnots);
    EXPECT_EQ(d.unanswered_count(), 0u);
  }
}

TEST(ClassicWindowCommands, CutEdgesFileChosenAndReplayed) {
  telk::testing::ScratchDir dir;
  std::filesystem::create_directories(dir / "cuts");
  telk::testing::write_file(dir / "cuts" / "a.cut", "2,-3,\"/data/star.200\"\r\n");
  SpectrumRecord r;
  r.OrderCount = 2;
  r.PixelCount = 10;
  r.Flux.resize(10, 2, 0.0f);
  for (size_t j = 1; j <= 10; ++j) r.Flux(j, 2) = static_cast<float>(j);
  r.DividedFlags.assign(3, 0);
  std::filesystem::path folder = dir / "program";
  platform::ScriptedDialogs d;
  d.answer_cancel();
  EXPECT_EQ(ApplyCutEdgesCommand(r, d, folder), 0);
  EXPECT_EQ(folder, dir / "program");
  const platform::DialogRecord& first = d.records().back();
  EXPECT_EQ(first.caption, "Select a CUT file to apply");
  EXPECT_EQ(first.filter, "All Files (*.*)|*.*|CUT Files(*.cut)|*.cut");
  EXPECT_EQ(first.filter_index, 2);
  EXPECT_EQ(first.folder, dir / "program");
  d.answer_path(dir / "cuts" / "a.cut");
  EXPECT_EQ(ApplyCutEdgesCommand(r, d, folder), 1);
  EXPECT_EQ(folder, dir / "cuts");
  EXPECT_EQ(r.Flux(1, 2), 3.0f);
  EXPECT_EQ(r.Flux(3, 2), 3.0f);
  EXPECT_EQ(r.Flux(4, 2), 4.0f);
}

// A pixel of -1e30 (or any that is no pixel of the order) skips its line with a note; the good lines still apply.
TEST(ClassicWindowCommands, CutEdgesFileSkipsPixelsOutsideTheOrder) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path cut = dir / "hostile.cut";
  telk::testing::write_file(cut, "1,-1e30,\"a\"\r\n1,1e30,\"a\"\r\n1,-9223372036854775808,\"a\"\r\n"
                                 "1,-10,\"a\"\r\n1e30,2,\"a\"\r\n1,-2,\"a\"\r\n");
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = 10;
  r.Flux.resize(10, 1, 0.0f);
  for (size_t j = 1; j <= 10; ++j) r.Flux(j, 1) = static_cast<float>(j);
  r.DividedFlags.assign(2, 0);
  std::filesystem::path folder = dir.path();
  platform::ScriptedDialogs d;
  d.answer_path(cut);
  EXPECT_EQ(ApplyCutEdgesCommand(r, d, folder), 1);
  const std::vector<float> want = {2, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (size_t j = 1; j <= 10; ++j) EXPECT_EQ(r.Flux(j, 1), want[j - 1]) << j;
  const std::string c = cut.string();
  EXPECT_EQ(d.records().back().text,
            c + ", line 1: order 1, pixel -1e30 is not a pixel of an order of this spectrum; skipped\n" +
            c + ", line 2: order 1, pixel 1e30 is not a pixel of an order of this spectrum; skipped\n" +
            c + ", line 3: order 1, pixel -9223372036854775808 is not a pixel of an order of this spectrum; skipped\n" +
            c + ", line 4: order 1, pixel -10 is not a pixel of an order of this spectrum; skipped\n" +
            c + ", line 5: order 1e30, pixel 2 is not a pixel of an order of this spectrum; skipped\n");
}

}  // namespace
}  // namespace telk::specbench
